// The currency list and rates: saving, removing, conversion refusals and the
// live refresh against a fake rate service on 127.0.0.1.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/host/db.h"
#include "support/program.h"

namespace {

using cvtest::json;
using cvtest::Program;

// A stand-in for the public rate service: answers whatever the test sets.
class FakeRateService {
 public:
  // The route is set and the port bound before the thread starts, so url() already gives the real
  // port when the constructor returns. Any free port is taken, which lets several tests run side
  // by side.
  FakeRateService() {
    server_.Get(R"(/v6/latest/([A-Z]+))", [this](const httplib::Request& req, httplib::Response& res) {
      last_path_ = req.path;
      last_agent_ = req.get_header_value("User-Agent");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeRateService() {
    // Stopping makes the listening call return, so the join can finish. Joining first would wait
    // forever, and destroying a thread that was not joined ends the process.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Call this between requests: the body is a plain string that the server thread reads without a
  // lock.
  void answer(int status, const std::string& body) {
    status_ = status;
    body_ = body;
  }
  // Written by the server thread during a request, so read them only once the program's reply is
  // back.
  std::string last_path_, last_agent_;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> status_{200};
  std::string body_ = "{}";
};

// The list must hold "rates". A code that is not listed gives null, so a comparison on its fields
// fails without ending the test run.
json rate_of(const json& list, const std::string& code) {
  for (const auto& r : list["rates"])
    if (r["code"] == code) return r;
  return nullptr;
}

class Fx : public ::testing::Test {
 protected:
  // The program gets the fake service's address through its environment, so the service has to be
  // running first. That is why the program is built here through a pointer. Being declared last,
  // it is also destroyed first, while the service still answers.
  void SetUp() override { program_ = std::make_unique<Program>(std::map<std::string, std::string>{{"CELVANO_FX_URL", service_.url()}}); }
  Program& p() { return *program_; }
  FakeRateService service_;
  std::unique_ptr<Program> program_;
};

TEST_F(Fx, SavingARateChecksEveryFieldInOrder) {
  struct Case { json body; std::string error; };
  // The refusals cover the form of the code, then the home currency, then whether the rate is a
  // number, then its range. The home check ignores case, "nan" is not accepted as a number, and
  // 2e9 is refused with the same message as zero.
  const Case refused[] = {
      {{{"code", "US"}, {"rate", 3.6}}, "Currency code must be 3 letters, e.g. USD, PKR, GBP."},
      {{{"code", "U1D"}, {"rate", 3.6}}, "Currency code must be 3 letters, e.g. USD, PKR, GBP."},
      {{{"code", "aed"}, {"rate", 1}}, "AED is your home currency - it is always 1.00."},
      {{{"code", "USD"}, {"rate", "abc"}}, "Rate must be a number, e.g. 3.6725."},
      {{{"code", "USD"}}, "Rate must be a number, e.g. 3.6725."},
      {{{"code", "USD"}, {"rate", "nan"}}, "Rate must be a number, e.g. 3.6725."},
      {{{"code", "USD"}, {"rate", 0}}, "Rate must be more than zero."},
      {{{"code", "USD"}, {"rate", -2}}, "Rate must be more than zero."},
      {{{"code", "USD"}, {"rate", 2e9}}, "Rate must be more than zero."},
  };
  for (const auto& c : refused) {
    auto a = p().put("/api/fx", c.body);
    EXPECT_EQ(a.status, 400) << c.body.dump();
    EXPECT_EQ(a.json_body()["error"], c.error) << c.body.dump();
  }
  cv::Db db(p().db_path());
  // USD is in the seed list with rate 0, so 0 here means that none of the refused rates was
  // stored.
  EXPECT_EQ(db.scalar("SELECT rate FROM fx_rates WHERE code='USD'"), 0.0);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM audit WHERE action LIKE 'fx%'"), 0);

  // A lower-case code with a blank is saved upper-cased, keeping its name.
  auto a = p().put("/api/fx", {{"code", "usd "}, {"rate", "3.6725"}});
  ASSERT_EQ(a.status, 200) << a.body;
  json usd = rate_of(a.json_body(), "USD");
  // The rate was sent as text and comes back as a number.
  EXPECT_EQ(usd["rate"], 3.6725);
  EXPECT_EQ(usd["name"], "US Dollar");
  EXPECT_EQ(usd["base"], "AED");
  EXPECT_EQ(usd["usable"], true);
  EXPECT_EQ(usd["stale"], false);
  EXPECT_EQ(db.scalar("SELECT detail FROM audit WHERE action='fx'"), "USD=3.6725 per AED");
  // A code outside the seed list may be added; without a name it is its own.
  a = p().put("/api/fx", {{"code", "XAU"}, {"rate", 250}});
  EXPECT_EQ(rate_of(a.json_body(), "XAU")["name"], "XAU");
}

TEST_F(Fx, ListMarksHomeUsableAndStaleRates) {
  ASSERT_EQ(p().put("/api/fx", {{"code", "USD"}, {"rate", 3.6725}}).status, 200);
  auto list = p().get("/api/fx").json_body();
  EXPECT_EQ(list["home"], "AED");
  // The seed list alone, home included; setting the USD rate changed a row and added none.
  EXPECT_EQ(list["rates"].size(), 155u);
  EXPECT_EQ(rate_of(list, "AED")["usable"], true);
  EXPECT_EQ(rate_of(list, "AED")["home"], true);
  EXPECT_EQ(rate_of(list, "EUR")["usable"], false) << "never set";

  // A new home currency turns the AED-based rates stale; USD needs no rate.
  ASSERT_EQ(p().put("/api/settings", {{"currency", "usd"}}).status, 200);
  list = p().get("/api/fx").json_body();
  EXPECT_EQ(list["home"], "USD");
  EXPECT_EQ(rate_of(list, "USD")["usable"], true);
  EXPECT_EQ(rate_of(list, "USD")["stale"], true) << "its own old row still names AED";
  // AED was usable only as the home currency. Once USD takes over, it needs a rate like the
  // others.
  EXPECT_EQ(rate_of(list, "AED")["usable"], false);
}

TEST_F(Fx, RemovingACurrencyInUseIsRefused) {
  cv::Db db(p().db_path());
  db.run("INSERT INTO sales(invoice_no, currency) VALUES('INV-1', 'USD')");
  db.run("INSERT INTO phones(code, purchase_currency) VALUES('#00001', 'GBP')");
  db.run("INSERT INTO phones(code, purchase_currency) VALUES('#00002', 'GBP')");
  db.run("INSERT INTO shipments(currency) VALUES('EUR')");
  // The program reads through its own connection, so it sees these rows only after the commit.
  db.commit();
  struct Case { std::string code; int status; std::string error; };
  const Case cases[] = {
      {"US", 400, "Unknown currency."},
      {"aed", 400, "You cannot remove your home currency."},
      {"USD", 400, "USD is used by 1 sales. It has to stay so those records still make sense."},
      {"GBP", 400, "GBP is used by 2 stock items. It has to stay so those records still make sense."},
      {"EUR", 200, ""},  // shipments do not count
      {"QQQ", 200, ""},  // no row is no error
  };
  for (const auto& c : cases) {
    auto a = p().del("/api/fx/" + c.code);
    EXPECT_EQ(a.status, c.status) << c.code;
    if (c.status == 400) {
      EXPECT_EQ(a.json_body()["error"], c.error);
    }
  }
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM fx_rates WHERE code IN ('USD', 'GBP')"), 2);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM fx_rates WHERE code='EUR'"), 0);
  // The oldest delete entry is the one for EUR, which shows that the four refusals before it wrote
  // nothing to the audit.
  EXPECT_EQ(db.scalar("SELECT detail FROM audit WHERE action='fx.delete' ORDER BY id LIMIT 1"), "EUR");
}

TEST_F(Fx, LiveRefreshStoresInverseRatesAndListsMissingOnes) {
  cv::Db db(p().db_path());
  // The service's answer below leaves JPY out, so this row shows what happens to a rate that
  // cannot be refreshed.
  db.run("UPDATE fx_rates SET rate=0.5, base='AED', updated='2026-01-01 10:00' WHERE code='JPY'");
  db.commit();
  // The service quotes units per AED while the table keeps AED per unit, so each rate is turned
  // over. Of these, only USD and EUR can be used: zero, negative, text that is no number and null
  // are all passed over.
  service_.answer(200, R"({"result":"success","time_last_update_utc":"Tue, 15 Dec 2026 00:00:01 +0000",
    "rates":{"AED":1,"USD":0.2723,"EUR":"0.25","GBP":0,"INR":-3,"PKR":"lots","CNY":null}})");
  auto a = p().post("/api/fx/refresh", json::object());
  ASSERT_EQ(a.status, 200) << a.body;
  json j = a.json_body();
  EXPECT_EQ(service_.last_path_, "/v6/latest/AED");
  EXPECT_EQ(service_.last_agent_, "CelvanoPro/9.5");
  // 1 / 0.2723, rounded to 8 decimals. EUR came as the text "0.25" and gives 1 / 0.25 = 4.
  EXPECT_EQ(rate_of(j, "USD")["rate"], 3.67242012);
  EXPECT_EQ(rate_of(j, "EUR")["rate"], 4.0);
  EXPECT_EQ(j["updated"], 2);
  EXPECT_EQ(j["fetched_at"], "Tue, 15 Dec 2026 00:00:01 +0000");
  // 155 currencies, less the home currency and the two updated. The four with unusable values
  // count as missing too.
  ASSERT_EQ(j["missing"].size(), 152u);
  EXPECT_EQ(j["missing"][0], "AFN") << "in the table's order, home left out";
  // A currency the service cannot price keeps its old rate and base.
  EXPECT_EQ(rate_of(j, "JPY")["rate"], 0.5);
  EXPECT_EQ(rate_of(j, "JPY")["updated"], "2026-01-01 10:00");
  EXPECT_EQ(db.scalar("SELECT detail FROM audit WHERE action='fx.refresh'"), "2 rates from 127.0.0.1 (AED base)");
}

TEST_F(Fx, RateServiceFailuresChangeNothing) {
  struct Case { int status; std::string body, error_start; };
  // The first two are valid JSON without usable rates and get a fixed message. A page that is not
  // JSON and a server error both count as not reaching the service.
  const Case cases[] = {
      {200, R"({"result":"error","error-type":"unsupported-code"})",
       "The rate service sent back something unusable. Type the rates in by hand."},
      {200, R"({"result":"success","rates":[1,2]})",
       "The rate service sent back something unusable. Type the rates in by hand."},
      {200, "<html>not json</html>", "Could not reach the rate service ("},
      {500, "oops", "Could not reach the rate service ("},
  };
  for (const auto& c : cases) {
    service_.answer(c.status, c.body);
    auto a = p().post("/api/fx/refresh", json::object());
    EXPECT_EQ(a.status, 502) << c.body;
    // Finding the text at position 0 means the message starts with it. Only the start is compared
    // because the unreachable message goes on with a detail in brackets.
    EXPECT_EQ(a.json_body()["error"].get<std::string>().rfind(c.error_start, 0), 0u) << a.body;
  }
  cv::Db db(p().db_path());
  // The seed rates are all 0, so any other value would come from a failed refresh.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM fx_rates WHERE rate != 0"), 0);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM audit"), 0);

  // A home currency that is not three letters (the settings endpoint refuses
  // one now; an older build stored it) cannot be looked up at all.
  p().exec("UPDATE settings SET value='DIRHAM' WHERE key='currency'");
  auto a = p().post("/api/fx/refresh", json::object());
  // A 400 and not a 502, because the setting is at fault and not the service.
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.json_body()["error"],
            "Your home currency setting is not a 3-letter code, so live rates cannot be looked up.");
}

TEST_F(Fx, BuiltInClientServesWhenSystemCurlFails) {
  // A curl on the PATH that always fails: the built-in client takes over.
  const std::string fakebin = p().data_dir() + "/.fakebin";
  // The stream is a temporary, so the script is written out and closed by the end of this
  // statement. The folder must already exist, since opening a file does not create it.
  std::ofstream(fakebin + "/curl") << "#!/bin/sh\nexit 7\n";
  // Without the execute permission the script could not be run as curl.
  std::filesystem::permissions(fakebin + "/curl", std::filesystem::perms::owner_all);
  service_.answer(200, R"({"result":"success","rates":{"USD":0.25}})");
  auto a = p().post("/api/fx/refresh", json::object());
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(rate_of(a.json_body(), "USD")["rate"], 4.0);
  // The built-in client sends the same agent name that the ordinary refresh is expected to send.
  EXPECT_EQ(service_.last_agent_, "CelvanoPro/9.5");
}

}  // namespace
