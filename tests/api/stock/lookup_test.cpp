// Looking a phone up by what was scanned or typed (stock code, legacy code,
// IMEI or serial) and the phone's file that comes back, whole for the owner
// and without costs for staff.
#include <gtest/gtest.h>

#include <string>

#include "app/host/db.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::Answer;
using cvtest::json;
using cvtest::Program;

const char* A_IMEI1 = "356938035643809";
const char* A_IMEI2 = "356938035643817";

// What only the owner may see of a phone's file.
const char* const OWNER_ONLY[] = {"purchase_price", "purchase_price_orig", "purchase_currency", "sale",
                                  "return",         "repairs",             "repair_total",      "discounts",
                                  "discount_total", "net_cost"};

json add(const Program& p, const json& body) {
  auto a = p.post("/api/phones", body);
  EXPECT_EQ(a.status, 200) << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// An object compared by its keys and values, not by the order of its keys.
nlohmann::json same_keys(const json& object) { return nlohmann::json::parse(object.dump()); }

void post_ok(const Program& p, const std::string& path, const json& body) {
  auto a = p.post(path, body);
  EXPECT_EQ(a.status, 200) << path << " " << body.dump() << " " << a.body;
}

// A shop with: phone A (#00001, two IMEIs, a serial with slashes), phone B
// (a serial with many digits in it), a legacy-coded phone and a newer row
// that carries A's second IMEI as its first.
struct Shop {
  int64_t a, b, legacy, newer;
};

Shop stock_shop(const Program& p) {
  Shop s{};
  s.a = add(p, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"imei1", A_IMEI1}, {"serial", "SN/77/ab"},
                {"purchase_price", 1000}, {"sale_price", 1400}})["id"];
  s.b = add(p, {{"brand", "Samsung"}, {"model", "A54"}, {"serial", "R58N123456789"}})["id"];
  s.legacy = p.exec("INSERT INTO phones(code, brand, model) VALUES('CV-AB3K9Z', 'Nokia', '3310')");
  s.newer =
      p.exec("INSERT INTO phones(code, brand, model, imei1, imei2) VALUES('#00009', 'Apple', 'X', ?, '')", {A_IMEI2});
  p.exec("UPDATE phones SET imei2=? WHERE id=?", {A_IMEI2, s.a});
  return s;
}

TEST(Lookup, FindsAPhoneByCodeImeiOrSerial) {
  Program p;
  const Shop s = stock_shop(p);
  const struct {
    std::string path;
    int64_t id;
  } cases[] = {
      {"%2300001", s.a},
      {"1", s.a},
      {"00001", s.a},
      {"cv-ab3k9z", s.legacy},
      {"CV-AB3K9Z", s.legacy},
      // A scanned IMEI makes a code key no phone has; the IMEI step finds it.
      {A_IMEI1, s.a},
      // Shared by two rows: the newest one.
      {A_IMEI2, s.newer},
      // Serials, whatever their letter case, "/" included.
      {"SN/77/ab", s.a},
      {"sn/77/AB", s.a},
      {"r58n123456789", s.b},
  };
  for (const auto& c : cases) {
    auto a = p.get("/api/phones/code/" + c.path);
    ASSERT_EQ(a.status, 200) << c.path << " " << a.body;
    EXPECT_EQ(a.json_body()["id"], c.id) << c.path;
  }
  for (const std::string text : {"ZZZ-NOPE", "12345678", "CV-ZZZZZZ", "SN/77"}) {
    auto a = p.get("/api/phones/code/" + text);
    EXPECT_EQ(a.status, 404) << text;
    EXPECT_EQ(a.json_body().value("error", ""), "No phone found for '" + text + "'. Check the code and try again.");
  }
}

TEST(Lookup, TheOwnerGetsThePhonesWholeFile) {
  Program p;
  const Shop s = stock_shop(p);
  post_ok(p, "/api/phone-repairs", {{"phone_id", s.a}, {"part", "LCD"}, {"amount", 150}, {"source", "Drawer"}});
  post_ok(p, "/api/phone-repairs", {{"phone_id", s.a}, {"part", "Battery"}, {"amount", 50.25}, {"source", "Bank"}});
  post_ok(p, "/api/phone-discounts",
          {{"phone_id", s.a}, {"reason", "Wrong Grade"}, {"amount", 40}, {"source", "Bank"}});

  auto a = p.get("/api/phones/code/%2300001");
  ASSERT_EQ(a.status, 200) << a.body;
  const json file = a.json_body();
  EXPECT_EQ(file["code"], "#00001");
  EXPECT_EQ(file["purchase_price"], 1000.0);
  ASSERT_EQ(file["repairs"].size(), 2u);
  EXPECT_EQ(file["repairs"][0]["part"], "Battery") << "newest first";
  EXPECT_EQ(file["repairs"][1]["part"], "LCD");
  EXPECT_EQ(file["repair_total"], 200.25);
  ASSERT_EQ(file["discounts"].size(), 1u);
  EXPECT_EQ(file["discounts"][0]["reason"], "Wrong Grade");
  EXPECT_EQ(file["discount_total"], 40.0);
  EXPECT_EQ(file["net_cost"], 1160.25);
  ASSERT_EQ(file["events"].size(), 4u);
  const char* order[] = {"created", "repair_cost", "repair_cost", "discount_received"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(file["events"][i]["event"], order[i]) << "oldest first";
  EXPECT_EQ(file["events"][1]["details"], "LCD 150.00 AED from Drawer");
  EXPECT_TRUE(file["sale"].is_null());
  EXPECT_TRUE(file["return"].is_null());

  // No check yet: every item empty and the verdict pending.
  const json& qc = file["qc"];
  ASSERT_TRUE(qc["items"].is_object()) << qc.dump();
  EXPECT_EQ(qc["items"].size(), 8u);
  for (const auto& [item, state] : qc["items"].items()) EXPECT_EQ(state, "") << item;
  EXPECT_EQ(qc["remarks"], "");
  EXPECT_EQ(qc["checked_by"], "");
  EXPECT_EQ(qc["verdict"], "pending");

  EXPECT_EQ(same_keys(file["settings"]), same_keys(p.get("/api/settings").json_body()));

  // The newest sale by its id, whatever order its lines were written in; the
  // newest return.
  {
    cv::Db db(p.db_path());
    db.run("INSERT INTO sales(id, invoice_no) VALUES(7, 'INV-7'), (4, 'INV-4')");
    db.run("INSERT INTO sale_items(sale_id, phone_id) VALUES(7, ?), (4, ?)", {s.a, s.a});
    db.run("INSERT INTO returns(phone_id, sale_id, reason) VALUES(?, 4, 'first'), (?, 7, 'second')", {s.a, s.a});
    db.commit();
  }
  const json sold = p.get("/api/phones/code/1").json_body();
  EXPECT_EQ(sold["sale"]["invoice_no"], "INV-7");
  EXPECT_EQ(sold["return"]["reason"], "second");
}

TEST(Lookup, StaffSeeNoCostsSalesOrHistoryDetails) {
  Program p;
  const Shop s = stock_shop(p);
  post_ok(p, "/api/phone-repairs", {{"phone_id", s.a}, {"part", "LCD"}, {"amount", 150}, {"source", "Drawer"}});
  p.exec("INSERT INTO sales(id, invoice_no) VALUES(3, 'INV-3')");
  p.exec("INSERT INTO sale_items(sale_id, phone_id) VALUES(3, ?)", {s.a});
  const std::string token = cvtest::staff_token(p);
  ASSERT_FALSE(token.empty());

  auto a = p.get("/api/phones/code/%2300001", {{"X-Token", token}});
  ASSERT_EQ(a.status, 200) << a.body;
  const json file = a.json_body();
  EXPECT_EQ(file["id"], s.a);
  EXPECT_EQ(file["sale_price"], 1400.0);
  for (const char* k : OWNER_ONLY) EXPECT_FALSE(file.contains(k)) << k;
  ASSERT_EQ(file["events"].size(), 2u);
  for (const auto& e : file["events"]) {
    EXPECT_FALSE(e["event"].get<std::string>().empty());
    EXPECT_EQ(e["details"], "") << e.dump();
  }
  EXPECT_EQ(file["qc"]["verdict"], "pending");
  EXPECT_EQ(same_keys(file["settings"]), same_keys(p.get("/api/settings", {{"X-Token", token}}).json_body()));

  // The owner still gets everything.
  const json whole = p.get("/api/phones/code/%2300001").json_body();
  for (const char* k : OWNER_ONLY) EXPECT_TRUE(whole.contains(k)) << k;
}

}  // namespace
