// The account statements over HTTP: who may ask, the period asked for, and a
// shop built through the API with rows in the period and the one before it,
// every statement line checked against sums worked out here by hand.
#include <gtest/gtest.h>

#include <string>

#include "app/accounts/calendar.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

// The day n days before today.
std::string days_ago(int n) {
  // Goes through day numbers so that the step back crosses month and year ends correctly. The
  // dereference relies on today() giving a real day.
  return cv::calendar::day_text(*cv::calendar::day_number(cvtest::today()) - n);
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. On any status but 200 the failure is recorded with path and body, and the caller
// gets an empty object instead of the error's body.
json get_ok(const Program& p, const std::string& path) {
  auto a = p.get(path);
  EXPECT_EQ(a.status, 200) << path << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// The same contract as get_ok: a refused post is recorded as a failure together with the body
// sent, and an empty object comes back.
json post_ok(const Program& p, const std::string& path, const json& body) {
  auto a = p.post(path, body);
  EXPECT_EQ(a.status, 200) << path << " " << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// Checks the staff refusal first, then how the asked period is read: defaults, trimming, swapping,
// the period before it, and dates that do not exist.
TEST(Statements, OwnerOnlyAndThePeriodAsked) {
  Program p;
  const std::string token = cvtest::staff_token(p);
  auto staff = p.get("/api/accounts", cvtest::with_token(token));
  EXPECT_EQ(staff.status, 403) << staff.body;

  const std::string today = cvtest::today();
  // Built from the year in today's text, so the default start follows the calendar and is not
  // fixed to one year.
  const std::string jan1 = today.substr(0, 4) + "-01-01";
  struct Case {
    std::string query, from, to;
  } cases[] = {
      {"", jan1, today},
      {"?from=&to=", jan1, today},
      // The wrong shape takes the default, the first of January this year,
      // which comes after the end asked for: the two are swapped.
      {"?from=2025/01/01&to=2025-03-10", "2025-03-10", jan1},
      {"?from=%202025-03-10%20&to=2025-01-05", "2025-01-05", "2025-03-10"},  // trimmed, then swapped
      {"?from=2024-02-29&to=2024-02-29", "2024-02-29", "2024-02-29"},
  };
  // The third case holds while the current year is later than 2025: only then does the default
  // start fall after 2025-03-10 and get swapped to the end.
  for (const auto& c : cases) {
    const json a = get_ok(p, "/api/accounts" + c.query);
    EXPECT_EQ(a["from"], c.from) << c.query;
    EXPECT_EQ(a["to"], c.to) << c.query;
  }
  // The period before has the same number of days and ends the day before the start. A single day,
  // 29 February, is therefore preceded by the single day 28 February.
  const json leap = get_ok(p, "/api/accounts?from=2024-02-29&to=2024-02-29");
  EXPECT_EQ(leap["prev_from"], "2024-02-28");
  EXPECT_EQ(leap["prev_to"], "2024-02-28");
  // March has 31 days, so the period before ends on 28 February and needs 31 days as well: 28 in
  // February and 29, 30 and 31 January.
  const json jan = get_ok(p, "/api/accounts?from=2025-03-01&to=2025-03-31");
  EXPECT_EQ(jan["prev_from"], "2025-01-29");
  EXPECT_EQ(jan["prev_to"], "2025-02-28");
  EXPECT_EQ(jan["home"], "AED");

  // These have the right shape but name no real day. Unlike the wrong shape above, which falls
  // back to the default, they are refused, whether the bad day is the start or the end.
  for (const char* q : {"?from=2025-02-30&to=2025-03-10", "?from=2025-01-01&to=2025-13-01"}) {
    auto bad = p.get(std::string("/api/accounts") + q);
    EXPECT_EQ(bad.status, 400) << q;
    const std::string day = std::string(q).find("02-30") != std::string::npos ? "2025-02-30" : "2025-13-01";
    EXPECT_EQ(bad.json_body()["error"], "The date " + day + " is not a real day.");
  }
}

// A change is measured against the period before. With no bills there the base is zero, so each
// change listed must be null rather than zero or an endless percentage.
TEST(Statements, WithoutBillsBeforeThePeriodEveryChangeOnBillsIsNull) {
  Program p;
  // Written straight into the table to get a bill without any phone on it. The stored profit of 40
  // differs from the 100 the bill earns without a cost, which shows which of the two a figure
  // uses. In the new database this row gets id 1.
  p.exec("INSERT INTO sales(invoice_no, date, subtotal, vat_percent, vat_amount, total, profit) "
         "VALUES('INV-1', '2025-03-10', 100, 0, 0, 100, 40)");
  const json a = get_ok(p, "/api/accounts?from=2025-03-01&to=2025-03-31");
  EXPECT_EQ(a["metrics"]["bills"], 1);
  EXPECT_EQ(a["prev"]["bills"], 0);
  for (const char* k : {"gross", "net_sales", "bills", "units", "avg_bill"}) EXPECT_TRUE(a["net"]["delta"][k].is_null()) << k;
  for (const char* k : {"gross_profit", "margin", "units", "cogs"}) EXPECT_TRUE(a["gp"]["delta"][k].is_null()) << k;
  EXPECT_TRUE(a["pl"]["summary"]["delta"]["revenue"].is_null());
  EXPECT_EQ(a["gp"]["best_bill_id"], 1);
  // The only bill made money. A worst bill is null here and in the shop below, where no bill is at
  // a loss either; LongLedger has a loss and gets one named.
  EXPECT_TRUE(a["gp"]["worst_bill_id"].is_null());
  // The month of the bill is the only month with bills: best and worst.
  EXPECT_EQ(a["pl"]["summary"]["best_month"]["month"], "2025-03");
  EXPECT_EQ(a["pl"]["summary"]["worst_month"]["month"], "2025-03");
  // Six months, ending with the month in which the period ends: October 2024 to March 2025. Months
  // without bills are still listed.
  const json& monthly = a["pl"]["monthly"];
  ASSERT_EQ(monthly.size(), 6u);
  EXPECT_EQ(monthly[0]["month"], "2024-10");
  EXPECT_EQ(monthly[5], json({{"month", "2025-03"},
                              {"label", "Mar"},
                              {"revenue", 100.0},
                              {"gross_profit", 100.0},  // no phone on it: no cost
                              {"expenses", 0.0},
                              {"net_profit", 100.0},
                              {"bills", 1}}));
}

// A shop built through the API. The period is the last 10 days; the period
// before holds one bill and one expense.
class ShopStatements : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so every test starts with its own program
  // and runs SetUp again; nothing carries over between tests.
  Program p;
  // Ids the tests compare with later. The other phones are needed only while the shop is built and
  // stay local to SetUp.
  int64_t s1 = 0, s2 = 0, s3 = 0, p3 = 0;
  json a;

  // Gives 0 if the sale was refused, since post_ok then answers an empty object; the failure
  // itself is already recorded there.
  int64_t sell(const json& body) { return post_ok(p, "/api/sales", body).value("id", int64_t{0}); }

  // Phones come first, then the costs put on them, then the sales, then the return of a sold
  // phone. Rows are dated relative to today, so the shop fits the periods on whatever day the
  // tests run.
  void SetUp() override {
    using cvtest::add_phone;
    const int64_t p1 = add_phone(p, {{"purchase_price", 800}, {"supplier", "Ali Traders"}});
    const int64_t p2 =
        add_phone(p, {{"brand", "Samsung"}, {"model", "S22"}, {"purchase_price", 350}, {"supplier", " ali  traders"}});
    // Without brand, model or supplier the helper's defaults apply: the statements show this phone
    // as an Apple with no supplier recorded.
    p3 = add_phone(p, {{"purchase_price", 600}});
    const int64_t p4 = add_phone(p, {{"brand", "Xiaomi"}, {"model", "12"}, {"purchase_price", 200}});
    add_phone(p, {{"purchase_price", 500}});  // in stock, no price: sold iPhone 13s give it one
    add_phone(p, {{"brand", "Nokia"}, {"model", "105"}, {"purchase_price", 40}, {"sale_price", 60}});
    add_phone(p, {{"brand", "Oppo"}, {"model", "A5"}, {"purchase_price", 100}});  // never sold: its cost
    // The repair adds to the phone's cost and the discount lowers it: 800 + 50 - 20 = 830. Both
    // are in place before the sale, so the profit stored with the bill counts 830.
    post_ok(p, "/api/phone-repairs", {{"phone_id", p1}, {"part", "LCD"}, {"amount", 50}, {"source", "Drawer"}});
    post_ok(p, "/api/phone-discounts", {{"phone_id", p1}, {"reason", "Other"}, {"amount", 20}, {"source", "Drawer"}});

    // 1500 less 100, with 5 % VAT on 1400: 1470, of which 1000 paid.
    s1 = sell({{"phone_ids", {p1, p2}},
               {"prices", {{std::to_string(p1), 1000}, {std::to_string(p2), 500}}},
               {"discount", 100},
               {"vat_percent", 5},
               {"amount_paid", 1000},
               {"date", days_ago(2)}});
    // 900 with 5 % VAT is 945. No amount paid is given and the bill counts as paid in full, by
    // card.
    s2 = sell({{"phone_ids", {p3}},
               {"prices", {{std::to_string(p3), 900}}},
               {"vat_percent", 5},
               {"payment_method", "Card"},
               {"date", cvtest::today()}});
    // Fifteen days ago lies in the period before, which runs from 19 to 10 days ago. This bill of
    // 300 with a cost of 200 is the base of every change checked below.
    s3 = sell({{"phone_ids", {p4}}, {"prices", {{std::to_string(p4), 300}}}, {"vat_percent", 0}, {"date", days_ago(15)}});
    // The refund includes VAT at the rate of the bill: 105 / 1.05 = 100 net and 5 VAT. It is less
    // than the 945 paid, while the whole cost of 600 goes back to stock.
    post_ok(p, "/api/returns", {{"phone_id", p3}, {"refund_amount", 105}, {"reason", "Faulty"}});  // today, on s2

    // Three repairs for three cases: one delivered with a final cost counts that cost (300), one
    // never delivered counts nothing, and one delivered without a final cost counts the advance
    // kept (50).
    const json fixed = post_ok(p, "/api/repairs", {{"customer_name", "Rami"}, {"issue", "Screen"}, {"advance", 100}});
    post_ok(p, "/api/repairs", {{"customer_name", "Lina"}, {"issue", "Not delivered"}, {"advance", 20}});
    const json kept = post_ok(p, "/api/repairs", {{"customer_name", "Omar"}, {"issue", "Gave up"}, {"advance", 50}});
    EXPECT_EQ(p.put("/api/repairs/" + std::to_string(fixed["id"].get<int64_t>()),
                    {{"status", "Delivered"}, {"final_cost", 300}})
                  .status,
              200);
    EXPECT_EQ(p.put("/api/repairs/" + std::to_string(kept["id"].get<int64_t>()), {{"status", "Delivered"}}).status, 200);

    // 400 + 20 + 30.5 = 450.5 falls in the period. The padded " Tea " must join the other Tea
    // entry, and the 100 of twelve days ago belongs to the period before.
    post_ok(p, "/api/expenses", {{"amount", 400}, {"category", "Rent"}, {"date", days_ago(1)}});
    post_ok(p, "/api/expenses", {{"amount", 20}, {"category", "Tea"}, {"date", days_ago(3)}});
    post_ok(p, "/api/expenses", {{"amount", 30.5}, {"category", " Tea "}, {"date", cvtest::today()}});
    post_ok(p, "/api/expenses", {{"amount", 100}, {"category", "Rent"}, {"date", days_ago(12)}});
    p.exec("INSERT INTO closings(date, diff) VALUES(?, -5)", {days_ago(1)});

    // Both ends count, so nine days ago up to today makes ten days. The answer is read once, after
    // all rows exist, and the tests check parts of it.
    a = get_ok(p, "/api/accounts?from=" + days_ago(9) + "&to=" + cvtest::today());
  }
};

TEST_F(ShopStatements, PeriodTotalsOfBothPeriods) {
  EXPECT_EQ(a["prev_from"], days_ago(19));
  EXPECT_EQ(a["prev_to"], days_ago(10));
  const json& m = a["metrics"];
  // Cost of all three phones sold, 1780, with the returned one still in it; its 600 is taken off
  // separately wherever the cost of sales is needed.
  const double phone_cost = (800 + 50 - 20) + 350 + 600;
  // Totals less VAT give 2300, less the net refund of 100, plus repairs of 350: 2550.
  const double net_sales = (1470 + 945) - (70 + 45) - 100 + (300 + 50);
  // 2550 - (1780 - 600) = 1370. Less the expenses of 450.5 this leaves a net profit of 919.5. The
  // margins are shares of net sales: 1370 / 2550 is 53.7 % and 919.5 / 2550 is 36.1 %.
  const double gp = net_sales - (phone_cost - 600);
  const std::pair<const char*, double> figures[] = {
      {"bills", 2},           {"gross_incl_vat", 1470 + 945}, {"vat", 70 + 45},        {"gross", 1400 + 900},
      {"subtotal", 1500 + 900}, {"discounts", 100},           {"units", 3},            {"phone_cost", phone_cost},
      {"returns_n", 1},       {"returns_gross", 105},         {"returns_net", 100},    {"returns_vat", 5},
      {"returns_cost", 600},  {"repairs_n", 2},               {"repair_income", 350},  {"net_sales", net_sales},
      {"cogs", phone_cost - 600}, {"gross_profit", gp},       {"expenses_n", 3},       {"expenses", 450.5},
      {"net_profit", gp - 450.5}, {"avg_bill", 1150},         {"margin", 53.7},        {"net_margin", 36.1},
      {"payments_n", 3},      {"collected", 1000 + 945 - 105}, {"collected_cash", 1000}, {"collected_other", 840},
      {"closing_n", 1},       {"closing_diff", -5},
  };
  for (const auto& [k, v] : figures) EXPECT_DOUBLE_EQ(m[k].get<double>(), v) << k;
  // Makes the table complete: a metric added to the answer without a figure here fails the test.
  // Note that the three payments are 1000, 945 and the refund as -105, and that repair advances
  // are not part of the money collected.
  EXPECT_EQ(m.size(), std::size(figures));

  const json& prev = a["prev"];
  EXPECT_EQ(prev["bills"], 1);
  EXPECT_EQ(prev["gross"], 300.0);
  EXPECT_EQ(prev["cogs"], 200.0);
  EXPECT_EQ(prev["expenses"], 100.0);
  // 300 - 200 - 100 = 0. This zero is why the profit and loss test expects no change for net
  // profit.
  EXPECT_EQ(prev["net_profit"], 0.0);
}

TEST_F(ShopStatements, NetSales) {
  const json& n = a["net"];
  EXPECT_EQ(n["gross"], 2300.0);
  EXPECT_EQ(n["net_sales"], 2550.0);
  // s1 owes 470; s2 owes nothing: the refund paid back is not owed again.
  EXPECT_EQ(n["due"], 470.0);
  EXPECT_EQ(n["due_n"], 1);
  // Gross less what is still owed: 2300 - 470.
  EXPECT_EQ(n["settled"], 1830.0);
  EXPECT_EQ(n["collection_rate"], 79.6);  // 1830 / 2300
  EXPECT_EQ(n["return_rate"], 4.3);       // 100 / 2300
  // Ordered by sale: 1400 before 900. The gross profit test expects the opposite order, because s2
  // earned 300 and s1 only 220.
  EXPECT_EQ(n["top_bill_ids"], json({s1, s2}));
  EXPECT_EQ(n["prev"], a["prev"]);
  EXPECT_EQ(n["delta"], json({{"gross", 666.7},      // (2300 - 300) / 300
                              {"net_sales", 750.0},  // (2550 - 300) / 300
                              {"bills", 100.0},
                              {"units", 200.0},
                              {"avg_bill", 283.3}}));  // (1150 - 300) / 300

  // 1400 / 1500 of each price: 933.33 and 466.67; s2 has no discount.
  EXPECT_EQ(n["by_brand"], json({{{"name", "Apple"}, {"units", 2}, {"revenue", 1833.33}, {"cogs", 1430.0},
                                  {"gp", 403.33}, {"margin", 22.0}},
                                 {{"name", "Samsung"}, {"units", 1}, {"revenue", 466.67}, {"cogs", 350.0},
                                  {"gp", 116.67}, {"margin", 25.0}}}));
  // Both spellings of the supplier are one supplier, named as first met.
  ASSERT_EQ(n["by_supplier"].size(), 2u);
  // The first supplier's revenue is both lines of s1 after the discount, 933.33 + 466.67 = 1400.
  // The phone on s2 was added without a supplier and still gets a named group.
  EXPECT_EQ(n["by_supplier"][0]["name"], "Ali Traders");
  EXPECT_EQ(n["by_supplier"][0]["revenue"], 1400.0);
  EXPECT_EQ(n["by_supplier"][1]["name"], "No supplier recorded");
  // s1 was sold without naming a payment method and is counted as Cash.
  EXPECT_EQ(n["by_method"][0]["method"], "Cash");
  EXPECT_EQ(n["by_method"][0]["revenue"], 1400.0);
  EXPECT_EQ(n["by_method"][1]["method"], "Card");
  // Neither bill names a customer, so both fall into one walk-in group. Its units and revenue are
  // those sold, before the return.
  EXPECT_EQ(n["by_customer"], json({{{"name", "Walk-in"}, {"phone", ""}, {"bills", 2}, {"units", 3},
                                     {"revenue", 2300.0}, {"due", 470.0}}}));
  // Today holds s2, its return and both delivered repairs: 900 - 100 + 350 = 1150. The card
  // payment less the refund gives 945 - 105 = 840.
  const json& today = n["by_day"][0];  // newest first
  EXPECT_EQ(today["date"], cvtest::today());
  EXPECT_EQ(today["gross"], 900.0);
  EXPECT_EQ(today["returns_net"], 100.0);
  EXPECT_EQ(today["repair_income"], 350.0);
  EXPECT_EQ(today["net_sales"], 1150.0);
  EXPECT_EQ(today["collected"], 840.0);
  EXPECT_EQ(today["gp"], 300.0 + 500 + 350);  // the bill's profit, the return's effect, the repairs
}

// Units and bills keep the returned phone and its bill, so the averages divide by 3 and 2. The
// change in margin is relative and taken from the rounded margins: (53.7 - 33.3) / 33.3 = 61.3 %,
// where unrounded ones would give 61.2.
TEST_F(ShopStatements, GrossProfitWithTheStockStillOnTheShelf) {
  const json& g = a["gp"];
  EXPECT_EQ(g["gross_profit"], 1370.0);
  EXPECT_EQ(g["cogs"], 1180.0);
  EXPECT_EQ(g["avg_unit_gp"], 456.67);  // 1370 / 3
  EXPECT_EQ(g["avg_bill_gp"], 685.0);
  // Stored profits: 1000 - 830 + 500 - 350 - 100 and 900 - 600.
  EXPECT_EQ(g["recorded_profit"], 520.0);
  // The three parts add up to the gross profit: 520 from phones, 350 from repairs and 500 from the
  // return make 1370.
  EXPECT_EQ(g["phone_gp"], 520.0);
  EXPECT_EQ(g["service_gp"], 350.0);
  EXPECT_EQ(g["returns_effect"], 500.0);  // 600 back to stock, 100 out of revenue
  EXPECT_EQ(g["best_bill_id"], s2);
  EXPECT_TRUE(g["worst_bill_id"].is_null());
  EXPECT_EQ(g["loss_bills"], 0);
  EXPECT_EQ(g["top_bill_ids"], json({s2, s1}));
  EXPECT_EQ(g["loss_bill_ids"], json::array());
  // Against 300 of sales and 200 of cost before: margin 33.3 -> 53.7.
  EXPECT_EQ(g["delta"], json({{"gross_profit", 1270.0}, {"margin", 61.3}, {"units", 200.0}, {"cogs", 490.0}}));
  // The returned iPhone keeps the 900 it sold at as its tag; the other
  // iPhone counts the average of the 1000 and 900 its model sold for, the
  // Nokia its tag, the Oppo (never sold) its cost.
  ASSERT_EQ(p.scalar("SELECT sale_price FROM phones WHERE id=?", {p3}), 900.0);
  // Tagged counts the returned iPhone and the Nokia, estimated the other iPhone. The Oppo, taken
  // at cost, is in neither, so the two need not add up to the units. Potential is 2010 - 1240 =
  // 770.
  EXPECT_EQ(g["stock"], json({{"units", 4},
                              {"cost", 600.0 + 500 + 40 + 100},
                              {"retail", 900.0 + 950 + 60 + 100},
                              {"tagged", 2},
                              {"estimated", 1},
                              {"potential", 770.0},
                              {"margin", 38.3}}));  // 770 / 2010
}

TEST_F(ShopStatements, ProfitAndLoss) {
  const json& pl = a["pl"];
  // Only expenses of the period itself are grouped; the Rent of 100 from the period before must
  // not raise the 400.
  ASSERT_EQ(pl["expense_lines"].size(), 2u);
  EXPECT_EQ(pl["expense_lines"][0]["category"], "Rent");
  EXPECT_EQ(pl["expense_lines"][0]["amount"], 400.0);
  EXPECT_EQ(pl["expense_lines"][1]["category"], "Tea");
  EXPECT_EQ(pl["expense_lines"][1]["n"], 2);
  EXPECT_EQ(pl["expense_lines"][1]["amount"], 50.5);
  EXPECT_EQ(pl["expense_lines"][1]["entries"].size(), 2u);
  // Signed amounts that add up to the revenue in the summary: 2400 - 100 - 100 + 350 = 2550.
  EXPECT_EQ(pl["revenue_lines"],
            json({{{"key", "phone_sales"}, {"label", "Phone sales (before discount)"}, {"amount", 2400.0}},
                  {{"key", "discounts"}, {"label", "Bill discounts"}, {"amount", -100.0}},
                  {{"key", "returns"}, {"label", "Returns & refunds (ex-VAT)"}, {"amount", -100.0}},
                  {{"key", "repairs"}, {"label", "Repair & service income"}, {"amount", 350.0}}}));
  // The same for costs: 1780 - 600 = 1180.
  EXPECT_EQ(pl["cost_lines"],
            json({{{"key", "device_cost"}, {"label", "Cost of devices sold"}, {"amount", 1780.0}},
                  {{"key", "returned_cost"}, {"label", "Less: cost of returned devices"}, {"amount", -600.0}}}));
  const json& s = pl["summary"];
  EXPECT_EQ(s["revenue"], 2550.0);
  EXPECT_EQ(s["cogs"], 1180.0);
  EXPECT_EQ(s["gross_profit"], 1370.0);
  EXPECT_EQ(s["expenses"], 450.5);
  EXPECT_EQ(s["net_profit"], 919.5);
  EXPECT_EQ(s["expense_ratio"], 17.7);  // 450.5 / 2550
  // The revenue at which gross profit just covers the expenses. The margin goes in unrounded: with
  // 53.7 % the result would be 838.92.
  EXPECT_EQ(s["breakeven"], 838.52);    // 450.5 / (1370 / 2550)
  EXPECT_EQ(s["avg_profit_bill"], 459.75);
  // The till difference is shown beside the profit and is not part of it: net profit stays 919.5,
  // not 914.5.
  EXPECT_EQ(s["cash_over_short"], json({{"closing_diff", -5.0}, {"closing_n", 1}}));
  // The period before made nothing net: no change to give.
  EXPECT_EQ(s["delta"], json({{"revenue", 750.0}, {"gross_profit", 1270.0}, {"net_profit", nullptr}, {"expenses", 350.5}}));

  // Every row of both periods lies in the last six months.
  double revenue = 0, net_profit = 0;
  // Summed over all months instead of checked month by month, because rows up to fifteen days old
  // may or may not cross a month end, depending on the day the test runs.
  int64_t bills = 0;
  for (const auto& mo : pl["monthly"]) {
    revenue += mo["revenue"].get<double>();
    net_profit += mo["net_profit"].get<double>();
    bills += mo["bills"].get<int64_t>();
  }
  EXPECT_EQ(bills, 3);
  EXPECT_DOUBLE_EQ(revenue, 2550 + 300);
  EXPECT_DOUBLE_EQ(net_profit, 919.5 + 0);
  EXPECT_EQ(pl["monthly"][5]["month"], cvtest::today().substr(0, 7));
}

TEST_F(ShopStatements, TheLedgerToDrillInto) {
  const json& l = a["ledger"];
  ASSERT_EQ(l["bills"].size(), 2u);
  // The earlier date comes first, so s1 leads although both bills were entered on the same day.
  const json& b = l["bills"][0];
  EXPECT_EQ(b["id"], s1);
  EXPECT_EQ(b["date"], days_ago(2));
  EXPECT_EQ(b["vat"], 70.0);
  EXPECT_EQ(b["gross"], 1400.0);
  EXPECT_EQ(b["paid"], 1000.0);
  EXPECT_EQ(b["due"], 470.0);
  EXPECT_EQ(b["cost"], 1180.0);
  EXPECT_EQ(b["units"], 2);
  EXPECT_EQ(b["profit"], 220.0);
  // Worked out anew from the rows, 1400 - 1180, beside the profit stored with the sale. The two
  // agree here because the costs were there before the sale.
  EXPECT_EQ(b["calc_profit"], 220.0);
  EXPECT_EQ(b["margin"], 15.7);
  ASSERT_EQ(b["items"].size(), 2u);
  const json& i = b["items"][0];
  EXPECT_EQ(i["purchase_price"], 800.0);
  EXPECT_EQ(i["repairs"], 50.0);
  EXPECT_EQ(i["discounts"], 20.0);
  EXPECT_EQ(i["cost"], 830.0);
  // The bill's discount is spread over its lines by price: 1000 * 1400 / 1500 = 933.33, and less
  // the cost of 830 this leaves 103.33.
  EXPECT_EQ(i["net_price"], 933.33);
  EXPECT_EQ(i["profit"], 103.33);
  EXPECT_EQ(i["phone_supplier"], "Ali Traders");
  EXPECT_EQ(b["items"][1]["net_price"], 466.67);
  // Paid is net of the refund, 945 - 105, yet nothing is due: the returned amount lowers what the
  // bill asks for as well.
  EXPECT_EQ(l["bills"][1]["paid"], 840.0);
  EXPECT_EQ(l["bills"][1]["due"], 0.0);

  ASSERT_EQ(l["returns"].size(), 1u);
  const json& r = l["returns"][0];
  EXPECT_EQ(r["sale_id"], s2);
  EXPECT_EQ(r["vat_percent"], 5.0);
  EXPECT_EQ(r["refund_net"], 100.0);
  EXPECT_EQ(r["refund_vat"], 5.0);
  EXPECT_EQ(r["cost"], 600.0);
  EXPECT_EQ(r["profit_effect"], 500.0);
  // The return was posted without a method; the row shows the one of its bill.
  EXPECT_EQ(r["payment_method"], "Card");

  // The undelivered repair is left out. The balance is the income less the advance: 300 - 100 for
  // the first, nothing for the second.
  ASSERT_EQ(l["repairs"].size(), 2u);
  EXPECT_EQ(l["repairs"][0]["income"], 300.0);
  EXPECT_EQ(l["repairs"][0]["balance"], 200.0);
  EXPECT_EQ(l["repairs"][1]["income"], 50.0);  // the advance kept
  EXPECT_EQ(l["repairs"][1]["balance"], 0.0);
  EXPECT_EQ(l["expenses"].size(), 3u);
  ASSERT_EQ(l["payments"].size(), 3u);
  EXPECT_EQ(l["payments"][0]["invoice_no"], p.scalar("SELECT invoice_no FROM sales WHERE id=?", {s1}));

  // A page reads the phones' costs of its own rows only, and answers the
  // same rows: a bill's lines with their costs, a return with its device's.
  for (const char* list : {"bills", "returns", "repairs", "expenses", "payments"}) {
    // Leaves out the end of the period, which then defaults to today and so matches the statements
    // in a.
    const json page = get_ok(p, "/api/accounts/ledger?from=" + days_ago(9) + "&list=" + list);
    EXPECT_EQ(page["rows"], l[list]) << list;
    EXPECT_EQ(page["count"], l[list].size()) << list;
  }
}

// A month of 105 bills laid down so that the ledger's order (by date, then
// id) runs against the ids: bill i is dated 105 - i minutes after the start,
// so the ledger reads ids 105, 104, ..., 1. Bill 1 has the largest sale and
// profit and bill 3 a loss: both are named by the statements, yet both lie
// beyond the first 100 rows.
class LongLedger : public ::testing::Test {
 protected:
  Program p;
  // Has no leading "?" or "&", so that it can start a query or be joined to one.
  const std::string month = "from=2025-03-01&to=2025-03-31";

  // Rows are inserted directly to fix ids and times. Bill 105 is dated 00:00 and bill 1 is 104
  // minutes later, at 01:44. Each sale is 100 + i with no VAT and no phone.
  void SetUp() override {
    p.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105) "
           "INSERT INTO sales(id, invoice_no, date, subtotal, vat_percent, vat_amount, total, profit) "
           "SELECT i, 'INV-' || i, printf('2025-03-10 %02d:%02d', (105 - i) / 60, (105 - i) % 60), "
           "100 + i, 0, 0, 100 + i, 10 FROM n");
    p.exec("UPDATE sales SET subtotal = 5000, total = 5000, profit = 1000 WHERE id = 1");
    // The sale of 103 stays as it is, so only the stored profit makes this bill a loss. Naming it
    // as the worst shows that the choice follows the stored profit.
    p.exec("UPDATE sales SET profit = -50 WHERE id = 3");
    // Bill 1 gets no payment, so its whole 5000 stays due.
    for (int sale : {2, 50, 104})
      p.exec("INSERT INTO payments(sale_id, amount, date, method) VALUES(?, 10, '2025-03-11', 'Cash')", {sale});
    // The later day is inserted first, so an order by id would differ from the order by date.
    p.exec("INSERT INTO expenses(date, category, amount) VALUES('2025-03-02', 'Tea', 7), ('2025-03-01', 'Rent', 30)");
    // Must show up in neither the count nor the rows.
    p.exec("INSERT INTO expenses(date, category, amount) VALUES('2025-04-01', 'Rent', 30)");  // after the month
  }

  // Extra paging has to begin with "&". It goes through get_ok and so expects status 200; refusals
  // are asked for directly.
  json page(const std::string& list, const std::string& paging = "") {
    return get_ok(p, "/api/accounts/ledger?" + month + "&list=" + list + paging);
  }
};

TEST_F(LongLedger, TheStatementsAnswerTheFirstRowsAndTheBillsTheyName) {
  const json a = get_ok(p, "/api/accounts?" + month);
  // Counts of the whole month, not of the rows sent along, so a reader can tell that more bills
  // remain.
  EXPECT_EQ(a["ledger_n"], (json{{"bills", 105}, {"returns", 0}, {"repairs", 0}, {"expenses", 2}, {"payments", 3}}));
  // Every figure still counts all the bills.
  EXPECT_EQ(a["metrics"]["bills"], 105);
  EXPECT_EQ(a["gp"]["best_bill_id"], 1);
  EXPECT_EQ(a["gp"]["worst_bill_id"], 3);
  EXPECT_EQ(a["net"]["top_bill_ids"][0], 1);

  const json& bills = a["ledger"]["bills"];
  // The first 100 rows are ids 105 down to 6. Bills 3 and 1 are added because the statements name
  // them, and they too follow ledger order: 102 in all.
  ASSERT_EQ(bills.size(), 102u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bills[i]["id"], 105 - i) << i;
  EXPECT_EQ(bills[100]["id"], 3);
  EXPECT_EQ(bills[101]["id"], 1);
  EXPECT_EQ(bills[101]["gross"], 5000.0);
  EXPECT_EQ(bills[101]["due"], 5000.0);
  EXPECT_EQ(bills[100]["profit"], -50.0);
  ASSERT_EQ(a["ledger"]["payments"].size(), 3u);
  ASSERT_EQ(a["ledger"]["expenses"].size(), 2u);
  EXPECT_EQ(a["ledger"]["expenses"][0]["category"], "Rent");  // the earlier day first
}

TEST_F(LongLedger, PagesGoOnInLedgerOrderWithTheSameRows) {
  const json a = get_ok(p, "/api/accounts?" + month);
  const json first = page("bills");
  EXPECT_EQ(first["list"], "bills");
  EXPECT_EQ(first["from"], "2025-03-01");
  EXPECT_EQ(first["to"], "2025-03-31");
  EXPECT_EQ(first["count"], 105);
  EXPECT_EQ(first["offset"], 0);
  // No limit was asked for, so this is the default.
  EXPECT_EQ(first["limit"], 100);
  ASSERT_EQ(first["rows"].size(), 100u);
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(first["rows"][i], a["ledger"]["bills"][i]) << i;

  // A hundred rows end at id 6, so the next three are 5, 4 and 3. The count of extra rows in the
  // statements must not shift this offset.
  const json rest = page("bills", "&offset=100&limit=3");
  ASSERT_EQ(rest["rows"].size(), 3u);
  EXPECT_EQ(rest["rows"][0]["id"], 5);
  EXPECT_EQ(rest["rows"][1]["id"], 4);
  EXPECT_EQ(rest["rows"][2], a["ledger"]["bills"][100]);  // bill 3, as the statements answered it
  // Offset 104 is the last of 105 rows, bill 1. One further is past the end and answers an empty
  // list, not an error.
  EXPECT_EQ(page("bills", "&offset=104")["rows"][0], a["ledger"]["bills"][101]);
  EXPECT_EQ(page("bills", "&offset=105")["rows"], json::array());

  // Count stays the total of the list even when the page holds a single row.
  for (const char* list : {"payments", "expenses"}) {
    const json one = page(list, "&offset=1&limit=1");
    EXPECT_EQ(one["count"], a["ledger_n"][list]) << list;
    ASSERT_EQ(one["rows"].size(), 1u) << list;
    EXPECT_EQ(one["rows"][0], a["ledger"][list][1]) << list;
  }
  EXPECT_EQ(page("returns")["count"], 0);
  EXPECT_EQ(page("repairs")["rows"], json::array());
}

// A missing list is treated as an unknown one with an empty name, and a date that does not exist
// is refused as in the statements.
TEST_F(LongLedger, PageRefusals) {
  const std::string lists = ". Lists: bills, returns, repairs, expenses, payments.";
  struct Case {
    std::string query, error;
  } cases[] = {
      {month + "&list=phones", "Unknown list: phones" + lists},
      {month, "Unknown list: " + lists},
      {"from=2025-02-30&list=bills", "The date 2025-02-30 is not a real day."},
      {month + "&list=bills&limit=0", ""},
      {month + "&list=bills&offset=-1", ""},
  };
  for (const auto& c : cases) {
    auto r = p.get("/api/accounts/ledger?" + c.query);
    EXPECT_EQ(r.status, 400) << c.query << " " << r.body;
    // An empty expected text means that only the status is checked, as for the limit of 0 and the
    // negative offset.
    if (!c.error.empty()) {
      EXPECT_EQ(r.json_body()["error"], c.error) << c.query;
    }
  }
  // A query that is valid for the owner, so the 403 can only come from who is asking.
  auto staff = p.get("/api/accounts/ledger?" + month + "&list=bills", cvtest::with_token(cvtest::staff_token(p)));
  EXPECT_EQ(staff.status, 403) << staff.body;
}

}  // namespace
