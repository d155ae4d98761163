// The seven sale reports over HTTP: the range rule, each kind's rows and
// totals, what staff are not shown, and returns' refunds in the due figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;
using cvtest::today;

// Objects compared without regard to the order of their keys.
nlohmann::json plain(const json& j) { return nlohmann::json::parse(j.dump()); }

// Searches depth first. An object is checked for the key itself, then the values of objects and
// arrays are searched in turn, so a key nested inside a list of rows is found too. Scalars end the
// recursion with false.
bool has_key_anywhere(const json& j, const std::string& key) {
  if (j.is_object() && j.contains(key)) return true;
  if (j.is_structured())
    for (const auto& v : j)
      if (has_key_anywhere(v, key)) return true;
  return false;
}

// Fixture for the report tests. GoogleTest builds a new fixture object for each test, so each one
// works with its own Program. The helpers go through the HTTP API where they can and write to the
// database directly only for what they cannot set up that way.
class Reports : public ::testing::Test {
 protected:
  Program p;

  int64_t phone(const std::string& brand, const std::string& model, double buy, double sell,
                const std::string& imei = "") {
    // The IMEI is sent only when a test gives one; otherwise the field is left out of the request
    // rather than sent empty.
    json fields = {{"brand", brand}, {"model", model}, {"purchase_price", buy}, {"sale_price", sell}};
    if (!imei.empty()) fields["imei1"] = imei;
    return cvtest::add_phone(p, fields);
  }
  // Sells the handsets on one bill and returns the response, whose id and invoice_no the tests use
  // later. The status is checked with EXPECT because ASSERT can only be used in functions that
  // return void.
  json sell(const std::vector<int64_t>& phones, const json& changes = json::object()) {
    json body = {{"phone_ids", phones}, {"confirm_loss", true}};
    // Keys in changes replace the defaults of the same name and add the others, so a test names
    // only what matters to it, such as the date or the VAT rate.
    body.update(changes);
    auto a = p.post("/api/sales", body);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json_body();
  }
  // A return of a sold handset, placed on the given day (returns are made today).
  void give_back(int64_t phone_id, double refund, const std::string& day = "") {
    auto a = p.post("/api/returns", {{"phone_id", phone_id}, {"refund_amount", refund}, {"reason", "Faulty"}});
    ASSERT_EQ(a.status, 200) << a.body;
    // The refund belongs to the day stored on the return, so a test with a fixed range must move
    // it there. The id comes from the response just received.
    if (!day.empty()) p.exec("UPDATE returns SET date=? WHERE id=?", {day, a.json_body()["id"]});
  }
  // Only for requests that should succeed. Tests of a refused or unmatched request call p.get
  // themselves, because this helper expects status 200.
  json report(const std::string& query, const std::map<std::string, std::string>& headers = {}) {
    auto a = p.get("/api/sale_reports?" + query, headers);
    EXPECT_EQ(a.status, 200) << query << " " << a.body;
    return a.json_body();
  }
  std::string staff_token() { return cvtest::staff_token(p); }
};

TEST_F(Reports, RangeDefaultsToThisMonthAndTakesWellFormedDaysOnly) {
  // The first eight characters of the date are the year and month with their dashes: 2026-05-14
  // gives 2026-05- and so 2026-05-01.
  const std::string now = today(), first = now.substr(0, 8) + "01";
  auto a = p.get("/api/sale_reports");
  ASSERT_EQ(a.status, 200) << a.body;
  const json plain_call = a.json_body();
  EXPECT_EQ(plain_call["kind"], "invoices");
  EXPECT_EQ(plain_call["from"], first);
  EXPECT_EQ(plain_call["to"], now);
  EXPECT_TRUE(plain_call.contains("invoices") && plain_call.contains("totals"));

  struct Case { std::string query, from, to; };
  // In order: a proper range, a reversed one that is put right, and days with spaces around them
  // (%20) that are trimmed. Next come malformed or empty days, each replaced by its own default.
  // In the last case the missing end becomes today, which lies before 2099, so the two ends are
  // swapped.
  const Case cases[] = {
      {"from=2026-02-01&to=2026-02-28", "2026-02-01", "2026-02-28"},
      {"from=2026-02-28&to=2026-02-01", "2026-02-01", "2026-02-28"},
      {"from=%202026-02-01%20&to=2026-02-28%20", "2026-02-01", "2026-02-28"},
      {"from=2026-2-1&to=28.02.2026", first, now},
      {"from=2026-02-01T00&to=", first, now},
      {"from=2099-01-01", now, "2099-01-01"},
  };
  for (const auto& c : cases) {
    const json r = report("kind=net&" + c.query);
    EXPECT_EQ(r["from"], c.from) << c.query;
    EXPECT_EQ(r["to"], c.to) << c.query;
  }
  for (const char* kind : {"detail", "items", "summary", "invoices", "net", "collection", "profit"})
    EXPECT_EQ(report(std::string("kind=") + kind)["kind"], kind);
  for (const char* kind : {"bogus", "sales"}) {
    auto refused = p.get(std::string("/api/sale_reports?kind=") + kind);
    EXPECT_EQ(refused.status, 400) << kind;
    EXPECT_EQ(refused.json_body()["error"], "Unknown report.") << kind;
  }
}

// The same handset is sold, returned and sold again, so one IMEI belongs to two bills. The later
// Nokia bill is newer than both but does not match, which shows that the search picks the newest
// match and not simply the newest bill. No range is sent, although the bills date from 2025.
TEST_F(Reports, DetailFindsTheNewestBillByInvoiceOrImeiWhateverTheRange) {
  const int64_t handset = phone("Apple", "iPhone 15", 800, 1000, "356789012345678");
  const json first = sell({handset}, {{"date", "2025-01-05"}, {"vat_percent", 0}});
  give_back(handset, 0);
  const json second = sell({handset}, {{"date", "2025-02-05"}, {"vat_percent", 0}, {"amount_paid", 600}});
  sell({phone("Nokia", "3310", 50, 80)}, {{"date", "2025-03-01"}});
  // Booked after both sales. The item's cost below includes it (800 + 40 = 840), while the bill's
  // profit stays at 1000 - 800 = 200.
  p.exec("INSERT INTO phone_repairs(phone_id, amount) VALUES(?, 40)", {handset});

  // The query is only the last five digits of the IMEI, so a part of the number is enough to
  // match.
  json sale = report("kind=detail&q=45678")["sale"];
  EXPECT_EQ(sale["id"], second["id"]) << "the newest bill that sold the handset";
  ASSERT_EQ(sale["items"].size(), 1u);
  EXPECT_EQ(sale["items"][0]["imei1"], "356789012345678");
  EXPECT_EQ(sale["items"][0]["cost"], 840.0);
  ASSERT_EQ(sale["payments"].size(), 1u);
  EXPECT_EQ(sale["payments"][0]["amount"], 600.0);
  // The handset's return belongs to the first bill and must not show up on the second one.
  EXPECT_EQ(sale["returns"], json::array());
  EXPECT_EQ(sale["profit"], 200.0);

  std::string invoice = first["invoice_no"];
  // The invoice number is sent in lower case to check that the search ignores case. The parameter
  // is unsigned char because tolower is undefined for negative char values.
  std::transform(invoice.begin(), invoice.end(), invoice.begin(), [](unsigned char ch) { return std::tolower(ch); });
  sale = report("kind=detail&q=" + invoice)["sale"];
  EXPECT_EQ(sale["id"], first["id"]);
  ASSERT_EQ(sale["returns"].size(), 1u);
  EXPECT_EQ(sale["returns"][0]["reason"], "Faulty");

  auto missing = p.get("/api/sale_reports?kind=detail&q=999999");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json_body()["error"], "No invoice or IMEI matches '999999'.");

  // Without a query: a pick list of the 50 newest bills of any date.
  {
    // A second connection to the program's database. The rows must be committed before the request
    // below, or the program would not see them.
    cv::Db db(p.db_path());
    // Together with the three bills above this makes 55, more than the list's limit of 50. The
    // last one inserted is P-51 with a total of 51.
    for (int i = 0; i < 52; ++i)
      db.run("INSERT INTO sales(invoice_no, date, customer_name, total) VALUES(?, '2020-01-01', 'Ali', ?)",
             {"P-" + std::to_string(i), i});
    const json newest = db.last_insert_id();
    db.run("INSERT INTO sale_items(sale_id, price) VALUES(?, 1), (?, 2)", {newest, newest});
    db.commit();
  }
  // A query of one space counts as no query. The 2020 bills come before those of 2025 because the
  // list is ordered by id, not by date.
  const json list = report("kind=detail&q=%20")["list"];
  ASSERT_EQ(list.size(), 50u);
  // The id is copied from the row itself, so the invoice number is what identifies the bill here.
  // The n of 2 is the number of its items; the next bill has none and is still listed with 0.
  EXPECT_EQ(plain(list[0]), plain({{"id", list[0]["id"]}, {"invoice_no", "P-51"}, {"date", "2020-01-01"},
                                   {"customer_name", "Ali"}, {"total", 51.0}, {"n", 2}}));
  EXPECT_EQ(list[1]["n"], 0);
  for (size_t i = 1; i < list.size(); ++i) EXPECT_GT(list[i - 1]["id"], list[i]["id"]);
}

TEST_F(Reports, StaffSeeNoCostOrProfitAnywhere) {
  const int64_t a = phone("Apple", "iPhone 15", 800, 1000, "356789012345678");
  const int64_t b = phone("Samsung", "S24", 350, 500);
  // No date is given, so the reports below must find this bill in their default range.
  sell({a, b}, {{"discount", 100}, {"amount_paid", 500}});
  const std::map<std::string, std::string> staff = {{"X-Token", staff_token()}};

  for (const char* query : {"kind=detail", "kind=detail&q=45678", "kind=items", "kind=summary", "kind=invoices",
                            "kind=net", "kind=collection", "kind=profit"}) {
    const json r = report(query, staff);
    // Looks for the key and not its value, so a cost sent as null or zero would fail as well.
    EXPECT_FALSE(has_key_anywhere(r, "cost")) << query << " " << r.dump();
    EXPECT_FALSE(has_key_anywhere(r, "profit")) << query << " " << r.dump();
  }
  const json masked = report("kind=profit", staff);
  // Staff get only the range and the masked flag from the profit report, with no totals or models.
  // The first day is copied from the response, as the range test already covers it.
  EXPECT_EQ(plain(masked), plain({{"kind", "profit"}, {"from", masked["from"]}, {"to", today()}, {"masked", true}}));
  // Revenue is the sum of the item prices, 1000 + 500; the bill's discount of 100 is not taken
  // off.
  EXPECT_EQ(plain(report("kind=items", staff)["totals"]), plain({{"units", 2}, {"revenue", 1500.0}}));
  EXPECT_EQ(report("kind=detail&q=45678", staff)["sale"]["items"].size(), 2u);
}

TEST_F(Reports, ItemsCarryTheirNetCost) {
  const int64_t a = phone("Apple", "iPhone 15", 800, 1000);
  const int64_t b = phone("Samsung", "S24", 350, 500);
  const int64_t c = phone("Nokia", "3310", 50, 80);
  // Repairs add to a handset's cost and phone discounts reduce it: 800 + 100 + 20 - 30 = 890.
  p.exec("INSERT INTO phone_repairs(phone_id, amount) VALUES(?, 100), (?, 20)", {a, a});
  p.exec("INSERT INTO phone_discounts(phone_id, amount) VALUES(?, 30)", {a});
  const json bill = sell({a, b}, {{"date", "2026-05-10"}, {"customer_name", "Ali"}, {"customer_phone", "0501"}});
  sell({c}, {{"date", "2026-05-20"}});
  // Sold the day before the range starts, so it must not appear in the rows or the totals.
  sell({phone("Apple", "iPhone 15", 700, 900)}, {{"date", "2026-04-30"}});

  const json r = report("kind=items&from=2026-05-01&to=2026-05-31");
  ASSERT_EQ(r["items"].size(), 3u);
  std::vector<double> costs;
  for (const auto& item : r["items"]) costs.push_back(item["cost"]);
  // The Nokia bill of 20 May comes first. Within the bill of 10 May the Samsung (350) was added
  // after the iPhone (890), so it is listed before it.
  EXPECT_EQ(costs, (std::vector<double>{50, 350, 890})) << "newest bill first, then newest item";
  const json& first = r["items"][2];
  EXPECT_EQ(first["invoice_no"], bill["invoice_no"]);
  EXPECT_EQ(first["date"], "2026-05-10");
  EXPECT_EQ(first["customer_name"], "Ali");
  EXPECT_EQ(first["brand"], "Apple");
  EXPECT_EQ(first["price"], 1000.0);
  for (const char* key : {"id", "model", "color", "storage", "grade", "imei1"}) EXPECT_TRUE(first.contains(key)) << key;
  EXPECT_EQ(plain(r["totals"]), plain({{"units", 3}, {"revenue", 1580.0}, {"cost", 1290.0}, {"profit", 290.0}}));
}

// The amounts are chosen so that the two orders differ: Apple leads by units (3 to 1), Samsung by
// revenue (3200 to 3000). Model rows use item prices and costs alone, so neither the bill's
// discount nor the returns change them; those count only in the profit report's totals.
TEST_F(Reports, SummaryAndProfitGroupByModel) {
  const int64_t s24 = phone("Samsung", "S24", 2500, 3200);
  p.exec("INSERT INTO phone_repairs(phone_id, amount) VALUES(?, 50)", {s24});
  const int64_t iphone = phone("Apple", "iPhone 15", 800, 1000);
  sell({iphone, phone("Apple", "iPhone 15", 800, 1100)},
       {{"date", "2026-06-05"}, {"discount", 100}});  // 2000.00 and VAT 100.00
  sell({phone("Apple", "iPhone 15", 800, 900), s24}, {{"date", "2026-06-06"}, {"vat_percent", 0}});  // 4100.00
  sell({phone("Apple", "iPhone 15", 100, 200)}, {{"date", "2026-07-01"}});
  give_back(s24, 1000, "2026-06-20");
  give_back(iphone, 1050, "2026-06-21");  // 1000.00 and VAT 50.00
  const std::string june = "from=2026-06-01&to=2026-06-30";

  const json apple = {{"brand", "Apple"}, {"model", "iPhone 15"}, {"units", 3}, {"revenue", 3000.0}, {"cost", 2400.0}, {"profit", 600.0}};
  const json samsung = {{"brand", "Samsung"}, {"model", "S24"}, {"units", 1}, {"revenue", 3200.0}, {"cost", 2550.0}, {"profit", 650.0}};
  EXPECT_EQ(plain(report("kind=summary&" + june)["summary"]), plain(json::array({apple, samsung}))) << "most units first";

  const json profit = report("kind=profit&" + june);
  EXPECT_EQ(plain(profit["models"]), plain(json::array({samsung, apple}))) << "largest revenue first";
  // Income and refunds without VAT; the returned handsets' costs (2550 and
  // 800) come off the 4950 of those sold. 2500 / 4100 is 60.97..%: one decimal.
  EXPECT_EQ(plain(profit["totals"]), plain({{"income", 6100.0}, {"refunds", 2000.0}, {"net_sales", 4100.0},
                                            {"cost", 1600.0}, {"profit", 2500.0}, {"margin", 61.0}}));

  // With no sales there is nothing to divide by, so the margin must be 0, and models must be an
  // empty array rather than null.
  const json empty = report("kind=profit&from=2020-01-01&to=2020-01-31");
  EXPECT_EQ(empty["totals"]["margin"], 0.0);
  EXPECT_EQ(empty["models"], json::array());
}

TEST_F(Reports, InvoicesShowPaidAndDuePerBill) {
  const json main = sell({phone("Apple", "iPhone 15", 800, 1000), phone("Samsung", "S24", 350, 500)},
                         {{"date", "2026-07-10"}, {"discount", 100}, {"amount_paid", 500}, {"customer_name", "Ali"},
                          {"customer_phone", "0501234567"}});
  // 1500 less the discount of 100 is 1400, and VAT of 5% makes 1470. The later figures rest on
  // this total, so the test stops here if it is wrong. The profit below leaves VAT out: 1400 -
  // 1150 = 250.
  ASSERT_EQ(main["total"], 1470.0);
  const json card = sell({phone("Nokia", "3310", 100, 500)}, {{"date", "2026-07-01"}, {"vat_percent", 0}, {"payment_method", "Card"}});
  p.exec("INSERT INTO payments(sale_id, amount, date) VALUES(?, 600, '2026-07-02')", {card["id"]});  // overpaid
  // The stored date carries a time. As text it sorts after 2026-07-31, so a plain comparison with
  // the last day would lose this bill.
  p.exec("INSERT INTO sales(id, invoice_no, date, total) VALUES(500, 'LATE-1', '2026-07-31 23:59', 80)");
  // One bill on the day before the range and one on the day after it; both must be left out.
  p.exec("INSERT INTO sales(invoice_no, date, total) VALUES('JUN-1', '2026-06-30', 50), ('AUG-1', '2026-08-01', 60)");

  const json r = report("kind=invoices&from=2026-07-01&to=2026-07-31");
  ASSERT_EQ(r["invoices"].size(), 3u);
  std::vector<json> ids;
  for (const auto& row : r["invoices"]) ids.push_back(row["id"]);
  EXPECT_EQ(ids, (std::vector<json>{500, main["id"], card["id"]})) << "newest date first";
  EXPECT_EQ(plain(r["invoices"][1]),
            plain({{"id", main["id"]}, {"invoice_no", main["invoice_no"]}, {"date", "2026-07-10"}, {"customer_name", "Ali"},
                   {"payment_method", "Cash"}, {"total", 1470.0}, {"profit", 250.0}, {"paid", 500.0}, {"n", 2},
                   {"due", 970.0}}));
  // The bill was made without amount_paid and counted as paid in full, so the 500 and the extra
  // 600 add up to 1100.
  EXPECT_EQ(r["invoices"][2]["paid"], 1100.0);
  EXPECT_EQ(r["invoices"][2]["due"], -600.0) << "an overpaid bill shows a negative due";
  EXPECT_EQ(r["invoices"][0]["due"], 80.0);
  EXPECT_EQ(r["invoices"][0]["n"], 0);
  // The negative due is included in the sum: 970 - 600 + 80 = 450.
  EXPECT_EQ(plain(r["totals"]), plain({{"count", 3}, {"total", 2050.0}, {"paid", 1600.0}, {"due", 450.0}}));
}

// The January bill is outside the range, but the 300 collected on it in February is inside. The
// invoice rows and still_due follow the bill's date, whereas by_method and received_in_period
// follow the payment's date.
TEST_F(Reports, CollectionSeparatesBillsOfTheRangeFromMoneyReceivedInIt) {
  const json old = sell({phone("Apple", "iPhone 15", 500, 1000)}, {{"date", "2026-01-10"}, {"vat_percent", 0}, {"amount_paid", 200}});
  const json bill = sell({phone("Samsung", "S24", 500, 1000)},
                         {{"date", "2026-02-10"}, {"vat_percent", 0}, {"amount_paid", 400}, {"payment_method", "Card"}});
  struct Pay { json sale; double amount; const char* method; const char* date; };
  for (const Pay& pay : {Pay{old["id"], 300, "Cash", "2026-02-05"}, Pay{bill["id"], 250, "Card", "2026-02-15"},
                         Pay{old["id"], 100, "Cash", "2026-03-01"}}) {
    auto a = p.post("/api/dues/collect", {{"sale_id", pay.sale}, {"amount", pay.amount}, {"method", pay.method}, {"date", pay.date}});
    ASSERT_EQ(a.status, 200) << a.body;
  }

  const json r = report("kind=collection&from=2026-02-01&to=2026-02-28");
  ASSERT_EQ(r["invoices"].size(), 1u);
  EXPECT_EQ(plain(r["invoices"][0]), plain({{"id", bill["id"]}, {"invoice_no", bill["invoice_no"]}, {"date", "2026-02-10"},
                                            {"customer_name", ""}, {"total", 1000.0}, {"paid", 650.0}, {"due", 350.0}}));
  // Card holds the 400 paid with the sale and the 250 collected later; Cash holds only the 300 of
  // 5 February. The 200 of January and the 100 of March fall outside. Together that is the 950
  // received in the period.
  EXPECT_EQ(plain(r["by_method"]), plain(json::array({{{"method", "Card"}, {"n", 2}, {"t", 650.0}},
                                                      {{"method", "Cash"}, {"n", 1}, {"t", 300.0}}})));
  EXPECT_EQ(plain(r["totals"]), plain({{"net_sales", 1000.0}, {"collected_on_these", 650.0}, {"still_due", 350.0},
                                       {"received_in_period", 950.0}}));
}

// A refund counts on the day of the return, not the day of the sale. 12 August therefore needs a
// row of its own with no bills and a negative net, while 10 August keeps its full 1500.
TEST_F(Reports, NetListsReturnDaysWithoutBills) {
  const int64_t a = phone("Apple", "iPhone 15", 500, 1000);
  sell({a}, {{"date", "2026-08-10"}, {"vat_percent", 0}});
  sell({phone("Samsung", "S24", 200, 500)}, {{"date", "2026-08-10"}, {"vat_percent", 0}});
  give_back(a, 400, "2026-08-12");

  const json r = report("kind=net&from=2026-08-01&to=2026-08-31");
  EXPECT_EQ(plain(r["days"]),
            plain(json::array({{{"date", "2026-08-12"}, {"n", 0}, {"gross", 0.0}, {"refunds", 400.0}, {"net", -400.0}},
                               {{"date", "2026-08-10"}, {"n", 2}, {"gross", 1500.0}, {"refunds", 0.0}, {"net", 1500.0}}})));
  EXPECT_EQ(plain(r["totals"]), plain({{"invoices", 2}, {"gross", 1500.0}, {"refunds", 400.0}, {"net", 1100.0}}));
}

// Money paid back for a returned handset is not owed again by the customer:
// the due figures count a return's refund with the bill's payments.
TEST_F(Reports, RefundsOfReturnsAreNotDueAgain) {
  struct Case { double paid, refund, shown_paid, due; };
  // Each handset sells for 1000. In the second case 500 - 300 leaves 200 shown as paid; the due is
  // 1000 - 200 - 300 = 500, where ignoring the refund would claim 800. In the first case ignoring
  // it would claim the whole 1000 again.
  const Case cases[] = {
      {1000, 1000, 0, 0},
      {500, 300, 200, 500},
  };
  std::vector<json> bills;
  for (const auto& c : cases) {
    const int64_t handset = phone("Apple", "iPhone 15", 500, 1000);
    bills.push_back(sell({handset}, {{"vat_percent", 0}, {"amount_paid", c.paid}})["id"]);
    give_back(handset, c.refund);
  }
  const json invoices = report("kind=invoices");
  const json collection = report("kind=collection");
  for (size_t i = 0; i < bills.size(); ++i) {
    // Both reports must give the same paid and due for a bill, so one set of checks runs on each.
    for (const json* r : {&invoices, &collection}) {
      const auto& rows = (*r)["invoices"];
      // Rows are found by bill id, so the test does not depend on their order. The check that
      // follows must stop the test when the row is missing, since the iterator is dereferenced
      // next.
      auto row = std::find_if(rows.begin(), rows.end(), [&](const json& x) { return x["id"] == bills[i]; });
      ASSERT_NE(row, rows.end()) << (*r)["kind"];
      EXPECT_EQ((*row)["paid"], cases[i].shown_paid) << (*r)["kind"] << " bill " << i;
      EXPECT_EQ((*row)["due"], cases[i].due) << (*r)["kind"] << " bill " << i;
    }
  }
  EXPECT_EQ(invoices["totals"]["due"], 500.0);
  EXPECT_EQ(collection["totals"]["still_due"], 500.0);
  EXPECT_EQ(collection["totals"]["collected_on_these"], 200.0);
}

}  // namespace
