// The share answers (the chat text of a bill, a balance reminder, a repair
// update, a warranty card and the owner's daily report, each with its
// WhatsApp link), opening a link on the shop computer, sending a bill through
// a chat app and the warranty lookup.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/documents/documents.h"
#include "app/host/db.h"
#include "app/host/host.h"
#include "app/store/store.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

// A query value read back: %XX as its byte, everything else as it is.
std::string percent_decode(const std::string& s) {
  // A plus sign stays a plus sign, so a link that wrote blanks as "+" would not decode to the
  // expected text.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs two characters after the percent sign; one too close to the end is copied as it is.
    // "%2A" becomes "*". Two characters that do not begin as a hex number make stoi throw.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Together with the loop's own step this passes the percent sign and both digits.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Gives each test its own program and data, with helpers that make a bill and read its share
// answers. GoogleTest builds a new fixture object per test, so settings and bills do not carry
// over.
class ShareBill : public ::testing::Test {
 protected:
  Program p;

  void set(const std::string& key, const std::string& value) const {
    p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", {key, value});
  }
  // A bill for two phones made at the till, part paid, to this customer number.
  int64_t sale(const std::string& customer_phone) const {
    // The figures used by the later tests start here: 1000 + 450 - 50 discount = 1400, with 5% VAT
    // 1470, of which 600 is paid and 870 remains due. The second phone has no IMEI, which the
    // warranty card must cope with.
    const int64_t a = cvtest::add_phone(p, {{"brand", "Samsung"}, {"model", "S23"}, {"sale_price", 1000}});
    const int64_t b = cvtest::add_phone(p, {{"model", "iPhone 12"}, {"imei1", ""}, {"sale_price", 450}});
    const auto made = p.post("/api/sales", {{"phone_ids", {a, b}}, {"vat_percent", 5}, {"discount", 50},
                                            {"customer_name", "Sara"}, {"customer_phone", customer_phone},
                                            {"amount_paid", 600}, {"warranty_days", 30}});
    // A failed sale is reported but does not stop the test. The id is then -1 if the answer holds
    // none, and the checks that use it fail in turn.
    EXPECT_EQ(made.status, 200) << made.body;
    return made.json_body().value("id", int64_t{-1});
  }
  // The bill's chat text as the program's bill text rule writes it.
  std::string bill_text(int64_t sid) const {
    // Opens the running program's database from the test process and calls the same text rule that
    // the program is built on. Comparing with it shows that the share answer uses that rule; it
    // does not check the wording by itself.
    cv::Db db(p.db_path());
    const auto s = db.one("SELECT * FROM sales WHERE id=?", {sid});
    return s ? cv::bill_text(db, *s, cv::bill_items(db, sid), cv::settings_of(db)) : "";
  }
  // The id belongs to the table that the kind names: a sale for bill, due and warranty, a repair
  // for repair.
  json share(int64_t sid, const std::string& kind = "bill") const {
    const auto a = p.get("/api/share/" + kind + "/" + std::to_string(sid));
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json_body();
  }
  json settings() const {
    json out = json::object();
    for (const auto& r : p.rows("SELECT key, value FROM settings")) out[r["key"].get<std::string>()] = r["value"];
    return out;
  }
};

// What the program asked the system to open, line by line, leaving out the
// interface's own address that start-up opens.
std::string opened_by_request(const Program& p) {
  const std::string all = cvtest::read_file(p.data_dir() + "/opened.txt");
  // Must end with a newline, since the lines compared with it below keep theirs.
  const std::string own = "http://127.0.0.1:" + std::to_string(p.port()) + "\n";
  std::string out;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    // Moves the end past the newline, or to the end of the text when the last line has none. It is
    // therefore beyond the start each time, and the loop ends.
    end = end == std::string::npos ? all.size() : end + 1;
    const std::string line = all.substr(at, end - at);
    if (line != own) out += line;
    at = end;
  }
  return out;
}

// The link of a share answer holds the text and goes to the number.
void expect_link(const json& got, const std::string& number) {
  // A failed ASSERT leaves this helper only; the calling test goes on with its next check.
  ASSERT_TRUE(got["url"].is_string()) << got.dump();
  const std::string url = got["url"].get<std::string>();
  const std::string head = "https://wa.me/" + number + "?text=";
  ASSERT_TRUE(url.starts_with(head)) << url;
  EXPECT_EQ(percent_decode(url.substr(head.size())), got["text"].get<std::string>());
  EXPECT_EQ(got["has_phone"], true);
}

// Tries four ways of writing the customer's number against the link, with 44 set as the shop's
// default country code, and checks both the text and its encoding in the address.
TEST_F(ShareBill, TextOfTheBillAndLinkToTheCustomer) {
  set("shop_name", "Phone Hub");
  set("default_cc", "44");
  struct Case {
    std::string customer_phone;
    json number;  // the link's number, or null for no link
  };
  // A leading 0 gives way to the default code: 079460958 becomes 44 and 79460958. A number that
  // begins with + or 00 already has its country code, so just that prefix and the blanks go.
  // Without a number there is a text but no link.
  const Case cases[] = {
      {"07946 0958", "4479460958"},
      {"+971 50 123 4567", "971501234567"},
      {"0044 20 7946 0958", "442079460958"},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const int64_t sid = sale(c.customer_phone);
    const json got = share(sid);
    const std::string text = bill_text(sid);
    // Checks the opening words and an item line by hand, because the expected text comes from the
    // program's own rule and would otherwise follow any change in it.
    ASSERT_TRUE(text.starts_with("*Phone Hub*\nBill INV-")) << text;
    ASSERT_NE(text.find("- Samsung S23 ("), std::string::npos) << text;
    EXPECT_EQ(got["text"], text);
    EXPECT_EQ(got["has_phone"], !c.number.is_null());
    if (c.number.is_null()) {
      EXPECT_TRUE(got["url"].is_null()) << got.dump();
      continue;
    }
    const std::string url = got["url"].get<std::string>();
    const std::string head = "https://wa.me/" + c.number.get<std::string>() + "?text=";
    ASSERT_TRUE(url.starts_with(head)) << url;
    // Pins the encoding itself: an asterisk is %2A, a blank is %20 and a line break is %0A, while
    // the hyphen stays as it is.
    EXPECT_TRUE(url.starts_with(head + "%2APhone%20Hub%2A%0ABill%20INV-")) << url;
    // Searches from the end of the head for a character outside the allowed set. A raw "&" would
    // end the text parameter early, and raw bytes beyond ASCII would not belong in an address.
    EXPECT_EQ(url.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-~/%", head.size()),
              std::string::npos)
        << url;
    EXPECT_EQ(percent_decode(url.substr(head.size())), text);
  }
}

TEST_F(ShareBill, MissingBillAndSignInRequired) {
  const auto missing = p.get("/api/share/bill/999999");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json_body(), json({{"error", "Not found"}}));

  const int64_t sid = sale("0501234567");
  // The token is made before sign-in is required and must still work afterwards.
  const std::string token = cvtest::staff_token(p);
  set("require_login", "1");
  EXPECT_EQ(p.get("/api/share/bill/" + std::to_string(sid)).status, 401);
  const auto staff = p.get("/api/share/bill/" + std::to_string(sid), cvtest::with_token(token));
  EXPECT_EQ(staff.status, 200) << staff.body;
  // This test sets no default country code, so the leading 0 is replaced by 971.
  EXPECT_EQ(staff.json_body()["url"].get<std::string>().rfind("https://wa.me/971501234567?text=", 0), 0u);
}

}  // namespace

namespace {

// A sale at the till of fresh phones at these prices, with the body's fields.
int64_t sell(const Program& p, const std::vector<double>& prices, json fields) {
  // Adds a new phone for each price, so no sale meets a phone sold earlier. The fields are taken
  // by value because the ids are written into them.
  json ids = json::array();
  for (double price : prices) ids.push_back(cvtest::add_phone(p, {{"sale_price", price}}));
  fields["phone_ids"] = ids;
  const auto made = p.post("/api/sales", fields);
  EXPECT_EQ(made.status, 200) << made.body;
  return made.json_body().value("id", int64_t{-1});
}

// Builds up one day of trade and checks each text word for word. The parts share their sales, so
// an amount changed early on also alters the reminders and the daily report at the end.
TEST_F(ShareBill, ReminderRepairWarrantyAndDailyReport) {
  set("shop_name", "Phone Hub");
  set("shop_phone", "04 123 4567");
  set("shop_address", "Deira, Dubai");
  const std::string day = cvtest::today();

  // Before any sale today: no top seller, and no owner number to link to.
  const json empty_day = p.get("/api/share/daily").json_body();
  // With no sales the report still prints every line, with zero amounts and a dash for the top
  // seller.
  EXPECT_EQ(empty_day["text"], "*Phone Hub - DAILY REPORT* 📊\n" + day +
                                   "\nBills: 0 | Revenue: *AED 0.00*\nProfit: *AED 0.00*\n"
                                   "Dues collected: AED 0.00 | Dues outstanding: AED 0.00\n"
                                   "Repairs ready for pickup: 0\nTop seller: -");
  EXPECT_TRUE(empty_day["url"].is_null());
  EXPECT_EQ(empty_day["has_phone"], false);

  // 1470 owed on INV A, 600 paid at the till, 100 collected later.
  const int64_t a = sale("0501234567");
  const json a_row = p.row("SELECT * FROM sales WHERE id=?", {a});
  // Raises the amount paid on this bill from 600 to 700, which leaves 770 of 1470 due. It is also
  // the 100 that the daily report counts as collected.
  ASSERT_EQ(p.post("/api/dues/collect", {{"sale_id", a}, {"amount", 100}}).status, 200);
  // No customer and no warranty.
  const int64_t b = sell(p, {300}, {{"vat_percent", 0}, {"amount_paid", 100}, {"warranty_days", 0}});
  // Paid in full, then one of its two phones returned with 525 paid back:
  // nothing is owed on it, though its payments fall short of its total.
  const int64_t c = sell(p, {500, 500}, {{"vat_percent", 5}, {"amount_paid", 1050}, {"customer_name", "Lina"}});
  const json c_phone = p.row("SELECT phone_id FROM sale_items WHERE sale_id=? ORDER BY id LIMIT 1", {c});
  // 525 is one phone's 500 with its 5% VAT. The payments fall from 1050 to 525 while the bill's
  // total stays 1050.
  const auto returned = p.post("/api/returns", {{"phone_id", c_phone["phone_id"]}, {"refund_amount", 525}});
  ASSERT_EQ(returned.status, 200) << returned.body;

  struct Reminder {
    int64_t sid;
    std::string text;
    std::string number;  // '' for no link
  };
  const std::string inv_a = a_row["invoice_no"], date_a = a_row["date"];
  const json b_row = p.row("SELECT invoice_no, date FROM sales WHERE id=?", {b});
  const json c_row = p.row("SELECT invoice_no, date FROM sales WHERE id=?", {c});
  // The second bill has no customer, so the greeting uses a general name and there is no link; 300
  // - 100 leaves 200. The third has a name but no number. Taking its payments from its total would
  // give 525, yet the reminder must say 0.00 after the return.
  const Reminder reminders[] = {
      {a,
       "Hello Sara, this is *Phone Hub* 🙏\nFriendly reminder: *AED 770.00* is still due on bill " + inv_a + " (" +
           date_a + "). Paid so far: AED 700.00.\nThank you!",
       "971501234567"},
      {b,
       "Hello valued customer, this is *Phone Hub* 🙏\nFriendly reminder: *AED 200.00* is still due on bill " +
           b_row["invoice_no"].get<std::string>() + " (" + b_row["date"].get<std::string>() +
           "). Paid so far: AED 100.00.\nThank you!",
       ""},
      {c,
       "Hello Lina, this is *Phone Hub* 🙏\nFriendly reminder: *AED 0.00* is still due on bill " +
           c_row["invoice_no"].get<std::string>() + " (" + c_row["date"].get<std::string>() +
           "). Paid so far: AED 525.00.\nThank you!",
       ""},
  };
  for (const auto& r : reminders) {
    const json got = share(r.sid, "due");
    EXPECT_EQ(got["text"], r.text);
    // Without a number the whole answer is compared, so a further field in it would fail as well.
    if (r.number.empty()) EXPECT_EQ(got, json({{"text", r.text}, {"url", nullptr}, {"has_phone", false}}));
    else expect_link(got, r.number);
  }

  // Warranty cards: the sale's items with their IMEIs, the date or the shop's policy.
  const json w_a = share(a, "warranty");
  const json items_a = p.rows("SELECT imei1 FROM sale_items WHERE sale_id=? ORDER BY id", {a});
  // The IMEI is read from the sale's items, since the test did not choose it. The phone sold
  // without one shows a dash.
  EXPECT_EQ(w_a["text"], "*Phone Hub - DIGITAL WARRANTY CARD* 🛡️\nCustomer: Sara\nBill " + inv_a + " - " + date_a +
                             "\n- Samsung S23 | IMEI " + items_a[0]["imei1"].get<std::string>() +
                             "\n- Apple iPhone 12 | IMEI -\n*Warranty valid until: " +
                             a_row["warranty_until"].get<std::string>() + "*\nQuestions? Call 04 123 4567");
  expect_link(w_a, "971501234567");
  // This bill was sold with zero warranty days, so the card refers to the shop's policy instead of
  // naming a date.
  EXPECT_NE(share(b, "warranty")["text"].get<std::string>().find("\n*Warranty valid until: as per shop policy*\n"),
            std::string::npos);

  // Repair updates follow the job's status and money.
  const auto job = p.post("/api/repairs", {{"customer_name", "Omar"}, {"customer_phone", "050 999 8888"},
                                           {"brand", "Samsung"}, {"model", "A54"}, {"issue", "Screen"},
                                           {"est_cost", 300}, {"advance", 100}});
  ASSERT_EQ(job.status, 200) << job.body;
  const int64_t rid = job.json_body()["id"];
  const std::string job_no = job.json_body()["job_no"];
  struct Step {
    json change;
    std::string text;
  };
  // The changes add up on one job. The first text mentions no money. Ready then shows the estimate
  // less the advance, 300 - 100 = 200. Last, the final cost of 250 takes the estimate's place and
  // an advance of 300 exceeds it, so the balance stops at 0.00.
  const Step steps[] = {
      {{{"status", "Repairing"}},
       "Update from *Phone Hub*: your Samsung A54 (" + job_no +
           ") is now: *Repairing*. We will message you when it is ready. 🙏"},
      {{{"status", "Ready"}},
       "Good news Omar! ✅ Your Samsung A54 (" + job_no +
           ") is REPAIRED and ready for pickup at *Phone Hub*.\nBalance due: *AED 200.00*\nDeira, Dubai"},
      {{{"final_cost", 250}, {"advance", 300}},
       "Good news Omar! ✅ Your Samsung A54 (" + job_no +
           ") is REPAIRED and ready for pickup at *Phone Hub*.\nBalance due: *AED 0.00*\nDeira, Dubai"},
  };
  for (const auto& s : steps) {
    ASSERT_EQ(p.put("/api/repairs/" + std::to_string(rid), s.change).status, 200);
    const json got = share(rid, "repair");
    EXPECT_EQ(got["text"], s.text);
    expect_link(got, "971509998888");
  }

  // The day: three bills, what they made, 100 collected later (the refund
  // paid back is no collection), what is owed by the due rule, one repair
  // ready, the owner the top seller.
  set("owner_whatsapp", "+44 7700 900123");
  // SQLite's total() gives a floating-point sum, and 0.0 where sum() would give null for no rows.
  const json sums = p.row("SELECT total(total) AS t, total(profit) AS pr FROM sales WHERE date=?", {day});
  // The returned phone does not lower the day's revenue: the third bill still counts with its full
  // 1050, which makes 2820.
  ASSERT_EQ(sums["t"], 1470.0 + 300 + 1050);
  const json daily = p.get("/api/share/daily").json_body();
  // Outstanding dues are 770 + 200 + 0 = 970, the same balances as in the reminders. The profit is
  // taken from the stored sales because its parts are not worked out in this test.
  EXPECT_EQ(daily["text"], "*Phone Hub - DAILY REPORT* 📊\n" + day + "\nBills: 3 | Revenue: *AED 2820.00*\n" +
                               "Profit: *AED " + cv::fixed2(sums["pr"].get<double>()) + "*\n" +
                               "Dues collected: AED 100.00 | Dues outstanding: AED 970.00\n"
                               "Repairs ready for pickup: 1\nTop seller: owner (AED 2820.00)");
  expect_link(daily, "447700900123");

  // Missing records, and who may ask.
  for (const std::string kind : {"due", "repair", "warranty"}) {
    const auto missing = p.get("/api/share/" + kind + "/999999");
    EXPECT_EQ(missing.status, 404) << kind;
    EXPECT_EQ(missing.json_body(), json({{"error", "Not found"}})) << kind;
  }
  const std::string token = cvtest::staff_token(p);
  set("require_login", "1");
  // The token is accepted but staff may not read the owner's report, hence 403. The request
  // without a token on the next line gets 401.
  EXPECT_EQ(p.get("/api/share/daily", cvtest::with_token(token)).status, 403);
  EXPECT_EQ(p.get("/api/share/due/" + std::to_string(a)).status, 401);
  for (const std::string kind : {"due", "warranty"})
    EXPECT_EQ(p.get("/api/share/" + kind + "/" + std::to_string(a), cvtest::with_token(token)).status, 200) << kind;
  EXPECT_EQ(p.get("/api/share/repair/" + std::to_string(rid), cvtest::with_token(token)).status, 200);
}

// Follows one bill from refused requests through normal and simultaneous sends to a folder that
// cannot be made. The count of opened folders depends on every send before it.
TEST_F(ShareBill, SendSavesThePdfInTheBillsFolderAndOpensIt) {
  const int64_t sid = sale("0501234567");
  const std::string invoice = p.scalar("SELECT invoice_no FROM sales WHERE id=?", {sid});
  const std::string home = p.data_dir() + "/home";
  const std::string dir = home + "/Documents/Orvanta Bills";

  struct Refusal {
    std::string path;
    json body;
    int status;
    std::string error;
  };
  const std::string keys = "Unknown app. Use one of: botim, telegram, wechat, whatsapp";
  // The app is checked before the bill: an unknown app on a missing bill answers 400, and just a
  // known app gets as far as 404. An app that is not text gets the same message as an unknown
  // name.
  const Refusal refusals[] = {
      {"/api/bill/" + std::to_string(sid) + "/send", {{"app", "signal"}}, 400, keys},
      {"/api/bill/" + std::to_string(sid) + "/send", {{"app", 5}}, 400, keys},
      {"/api/bill/999999/send", {{"app", "nope"}}, 400, keys},
      {"/api/bill/999999/send", {{"app", "whatsapp"}}, 404, "Not found"},
  };
  for (const auto& r : refusals) {
    const auto a = p.post(r.path, r.body);
    EXPECT_EQ(a.status, r.status) << r.body.dump();
    EXPECT_EQ(a.json_body(), json({{"error", r.error}})) << r.body.dump();
  }
  // Runs before the first good send, so it shows that refused requests did not create the folder.
  EXPECT_FALSE(std::filesystem::exists(dir));

  // The same file the download gives, under the bill's number.
  const std::string pdf = p.get("/api/bill/" + std::to_string(sid) + ".pdf").body;
  struct Send {
    json body;
    std::string app, label;
  };
  // The app's name is taken in any case and with blanks around it, and a body without one means
  // WhatsApp. The answer returns the plain key and the label separately.
  const Send sends[] = {{{{"app", "Telegram"}}, "telegram", "Telegram"},
                        {json::object(), "whatsapp", "WhatsApp"},
                        {{{"app", " BOTIM "}}, "botim", "Botim"}};
  for (const auto& s : sends) {
    const auto a = p.post("/api/bill/" + std::to_string(sid) + "/send", s.body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json_body(), json({{"ok", true},
                                   {"path", dir + "/" + invoice + ".pdf"},
                                   {"app", s.app},
                                   {"label", s.label},
                                   {"opened", true},
                                   {"clipboard", false},
                                   {"dir", dir},
                                   {"note", ""},
                                   {"download", "/api/bill/" + std::to_string(sid) + ".pdf"}}));
    // Each send writes to the same path again. Byte equality also requires that making the PDF
    // twice gives the same bytes, so a time of printing inside it would fail here.
    EXPECT_EQ(cvtest::read_file(dir + "/" + invoice + ".pdf"), pdf);
  }
  // Two sends of one bill at the same moment each write a whole file.
  const std::string send_path = "/api/bill/" + std::to_string(sid) + "/send";
  // Both requests have no body at all and so take the default app. They aim at one path, where
  // writes that mixed would give a file different from the download.
  const auto [first, second] = cvtest::at_once(p, {"POST", send_path}, {"POST", send_path});
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(cvtest::read_file(dir + "/" + invoice + ".pdf"), pdf);
  // One file, nothing half-written left beside it; the folder was opened each time.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  // Five lines for three single sends and two simultaneous ones. The folder is what gets opened,
  // not the PDF itself.
  EXPECT_EQ(opened_by_request(p), dir + "\n" + dir + "\n" + dir + "\n" + dir + "\n" + dir + "\n");

  // A number of other characters only saves under bill-<id>; a bills folder
  // that cannot be made is a failure with its reason.
  p.exec("UPDATE sales SET invoice_no='//' WHERE id=?", {sid});
  // An invoice number of slashes leaves nothing usable for a file name, and used as it is it would
  // change the path.
  const auto odd = p.post("/api/bill/" + std::to_string(sid) + "/send", json::object());
  ASSERT_EQ(odd.status, 200) << odd.body;
  EXPECT_EQ(odd.json_body()["path"], dir + "/bill-" + std::to_string(sid) + ".pdf");
  std::filesystem::remove_all(home + "/Documents");
  // The temporary stream closes at the end of the statement, so a plain file named Documents is in
  // place before the request and no folder can be made under it.
  std::ofstream(home + "/Documents") << "not a folder";
  const auto failed = p.post("/api/bill/" + std::to_string(sid) + "/send", json::object());
  EXPECT_EQ(failed.status, 500);
  // Only the beginning is compared, because the reason after it comes from the system.
  EXPECT_TRUE(failed.json_body()["error"].get<std::string>().starts_with("Could not save the PDF: ")) << failed.body;
}

// Makes three sales that differ in name, number and warranty date, then searches them by each kind
// of text. The second name holds a percent sign and an underscore, which SQL's LIKE would read as
// wildcards.
TEST_F(ShareBill, WarrantyLookupFindsSalesWithItemsAndDaysLeft) {
  const int64_t a = sale("0501234567");
  const int64_t b = sell(p, {700}, {{"customer_name", "100% Mobile_Care"}, {"customer_phone", "0559990000"},
                                   {"warranty_days", 0}});
  p.exec("UPDATE sales SET warranty_until='2020-01-01' WHERE id=?", {b});
  const int64_t c = sell(p, {50}, {{"customer_name", "Rami"}});
  // A date that cannot be read must give no number of days, instead of a wrong one or an error.
  p.exec("UPDATE sales SET warranty_until='soon' WHERE id=?", {c});
  // An IMEI whose middle no other number of the test holds.
  p.exec("UPDATE sale_items SET imei1='356938035643809' WHERE sale_id=? AND imei1 <> ''", {a});
  const std::string inv_b = p.scalar("SELECT invoice_no FROM sales WHERE id=?", {b});
  // Both dates count from midnight, so the difference is a whole number of days and the cast loses
  // nothing. It is negative, since the date has passed.
  const int64_t days_to_2020 =
      p.scalar("SELECT CAST(julianday('2020-01-01') - julianday(?) AS INTEGER)", {cvtest::today()});

  struct Case {
    std::string q;
    std::vector<int64_t> sales;  // newest first
  };
  // "%" and "_" must match just the sale that contains them; as wildcards they would find all
  // three. Letters match in any case, so "sara" finds Sara. A search of blanks gives an empty
  // list, not every sale.
  const Case cases[] = {
      {"8035643", {a}},
      {"sara", {a}},
      {"0559", {b}},
      {inv_b, {b}},
      {"100%", {b}},
      {"%", {b}},
      {"_", {b}},
      {"e_C", {b}},
      {"INV-", {c, b, a}},
      {"  ", {}},
      {"nobody", {}},
  };
  for (const auto& c : cases) {
    // The encoding lets "%" and blanks arrive as part of the search text instead of being read as
    // part of the address.
    const auto got = p.get("/api/warranty/lookup?q=" + httplib::detail::encode_query_param(c.q));
    ASSERT_EQ(got.status, 200) << got.body;
    std::vector<int64_t> ids;
    for (const auto& s : got.json_body()) ids.push_back(s["id"]);
    // The ids are collected in the order of the answer, so this checks newest first as well as
    // which sales were found.
    EXPECT_EQ(ids, c.sales) << c.q;
  }

  const json found = p.get("/api/warranty/lookup?q=INV-").json_body();
  ASSERT_EQ(found.size(), 3u);
  // The results run from newest to oldest, so index 2 is the first sale with its 30 days, index 1
  // the expired one and index 0 the one with the unreadable date.
  EXPECT_EQ(found[2]["warranty_left"], 30);
  // An expired warranty keeps its negative count of days and is not raised to zero.
  EXPECT_EQ(found[1]["warranty_left"], days_to_2020);
  EXPECT_TRUE(found[0]["warranty_left"].is_null());
  EXPECT_EQ(found[2]["items"], p.rows("SELECT * FROM sale_items WHERE sale_id=? ORDER BY id", {a}));
  EXPECT_EQ(found[2]["customer_name"], "Sara");
  for (const auto& s : found) EXPECT_TRUE(s.contains("profit"));

  // Staff see the same sales without their profit.
  const std::string token = cvtest::staff_token(p);
  // Sign-in is not required in this test, yet a staff token is enough to have the profit left out.
  const json staff = p.get("/api/warranty/lookup?q=INV-", cvtest::with_token(token)).json_body();
  ASSERT_EQ(staff.size(), 3u);
  for (size_t i = 0; i < staff.size(); ++i) {
    // Removes the profit from a copy of the owner's answer, so staff must get every other field
    // unchanged.
    json owner_view = found[i];
    owner_view.erase("profit");
    EXPECT_EQ(staff[i], owner_view);
  }
}

// The remote address of a request from another computer: the first network
// address the program prints in network mode, or '' when there is none.
std::string lan_host(const Program& p) {
  const std::string out = p.output();
  const std::string mark = "Other laptops open:  http://";
  const size_t at = out.find(mark);
  // An empty result tells the caller that there is no other address to try, and the test is then
  // skipped at that point.
  if (at == std::string::npos) return "";
  const size_t from = at + mark.size();
  // Takes the rest of the line after the mark, which the caller splits into host and port.
  return out.substr(from, out.find('\n', from) - from);
}

// Sends good and bad links from this computer first and then a good one through the network
// address. The record of opened links must hold a single line throughout.
TEST(ShareOpen, OpensOnlyWhatsAppLinksAndOnlyForThisComputer) {
  // Network mode is needed for the last part, which connects through an address other than
  // loopback.
  Program p({}, {"--network"});
  const std::string link = "https://wa.me/971501234567?text=%2AHi%2A%0AThanks";
  const auto good = p.post("/api/share/open-whatsapp", {{"url", link}});
  ASSERT_EQ(good.status, 200) << good.body;
  EXPECT_EQ(good.json_body(), json({{"opened", true}, {"note", ""}}));
  EXPECT_EQ(opened_by_request(p), link + "\n");

  // Covers another host, letters in the number, plain http, an address where wa.me is merely the
  // user part before the real host, a text that looks like a program option, and an empty one.
  const std::string bad[] = {"https://evil.example/971501234567?text=x", "https://wa.me/97150abc?text=x",
                             "http://wa.me/971501234567", "https://wa.me@evil.example/1", "--help", ""};
  for (const auto& url : bad) {
    const auto a = p.post("/api/share/open-whatsapp", {{"url", url}});
    EXPECT_EQ(a.status, 400) << url;
    EXPECT_EQ(a.json_body(), json({{"error", "Invalid WhatsApp link."}})) << url;
  }
  EXPECT_EQ(opened_by_request(p), link + "\n");

  // From another computer nothing is opened, even a good link.
  const std::string host = lan_host(p);
  // Skipping leaves the test at once, so the checks that need no network stand before it.
  if (host.empty()) GTEST_SKIP() << "this machine has no network address besides loopback";
  const std::string token = cvtest::staff_token(p);
  const size_t colon = host.rfind(':');
  httplib::Client remote(host.substr(0, colon), std::stoi(host.substr(colon + 1)));
  // The client runs on the same machine but connects to its network address, so the program sees a
  // caller that is not loopback. The token belongs to staff.
  auto res = remote.Post("/api/share/open-whatsapp", {{"X-Token", token}}, json({{"url", link}}).dump(),
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  // The request is not an error: it answers 200 and says that nothing was opened, without the note
  // that a local request gets.
  EXPECT_EQ(json::parse(res->body), json({{"opened", false}}));
  EXPECT_EQ(opened_by_request(p), link + "\n");
}

}  // namespace
