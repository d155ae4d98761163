// The live trial balance of a shop built through the API over two months:
// stock in by every path and paid from every source, sales in cash and by
// card with a balance left, a return and the same handset sold again,
// repairs, expenses, drawer movements, capital and a loan paid back. The
// books tie to the cent, the money balances agree with the cash view, and
// the balances match sums worked out here from what was sent.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/accounts/accounts.h"
#include "app/host/db.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

json post_ok(const Program& p, const std::string& path, const json& body) {
  const auto a = p.post(path, body);
  EXPECT_EQ(a.status, 200) << path << " " << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

int64_t phone(const Program& p, const std::string& model, double buy, const std::string& supplier,
              const std::string& source) {
  return cvtest::add_phone(p, {{"model", model}, {"purchase_price", buy}, {"supplier", supplier},
                               {"payment_source", source}});
}

// The trial balance as the accounts page gets it, worked out on the shop's
// database file.
json trial_balance(const Program& p) {
  cv::Db db(p.db_path());
  return cv::acc_tb(db);
}

json line_of(const json& tb, const std::string& key) {
  for (const auto& g : tb["groups"])
    for (const auto& l : g["lines"])
      if (l["key"] == key) return l;
  return nullptr;
}

TEST(TrialBalanceShop, TwoMonthsOfTradeTieToTheCent) {
  Program p;
  // January: capital, stock, two bills, running costs, a repair.
  post_ok(p, "/api/capital", {{"source", "Own funds"}, {"account", "Bank"}, {"amount", 10000}, {"date", "2025-01-02"}});
  const int64_t loan = post_ok(p, "/api/capital", {{"source", "Loan"}, {"account", "Drawer"}, {"amount", 3000},
                                                   {"person", "Hadi"}, {"date", "2025-01-02"}})["id"];
  post_ok(p, "/api/capital", {{"source", "Partner"}, {"account", "Outside"}, {"amount", 2000}, {"person", "Rami"},
                              {"date", "2025-01-02"}});

  const int64_t a = phone(p, "iPhone 13", 800, "Gulf Mobiles", "Drawer");
  const int64_t b = phone(p, "iPhone 15", 1200, "Ali Phones", "Bank");
  const int64_t c = phone(p, "iPhone 12", 500, "Gulf Mobiles", "Partner");
  phone(p, "iPhone 11", 300, "gulf  mobiles", "");  // not paid yet
  post_ok(p, "/api/phone-repairs", {{"phone_id", a}, {"part", "Battery"}, {"amount", 50}, {"source", "Drawer"}});
  post_ok(p, "/api/phone-discounts", {{"phone_id", b}, {"reason", "Scratch"}, {"amount", 20}, {"source", "Bank"}});
  const int64_t star = post_ok(p, "/api/suppliers", {{"name", "Star Mobiles"}})["id"];
  post_ok(p, "/api/purchases",
          {{"supplier_id", star},
           {"date", "2025-01-05"},
           {"payment_source", "Outside"},
           {"lines", json::array({{{"brand", "Nokia"},
                                   {"model", "X30"},
                                   {"purchase_price", 400},
                                   {"quantity", 2},
                                   {"imeis", {cvtest::next_imei(), cvtest::next_imei()}}}})}});
  const int64_t shipment =
      post_ok(p, "/api/shipments",
              {{"supplier", "Gulf Traders"},
               {"date", "2025-01-06"},
               {"lines", json::array({{{"brand", "Apple"}, {"model", "iPhone 14"}, {"quantity", 1}, {"buy_price", 250}}})}})
          ["id"];
  post_ok(p, "/api/shipments/" + std::to_string(shipment) + "/receive", {{"payment_source", "Bank"}});

  const std::string id_a = std::to_string(a), id_b = std::to_string(b), id_c = std::to_string(c);
  post_ok(p, "/api/sales", {{"phone_ids", {a}}, {"prices", {{id_a, 1000}}}, {"date", "2025-01-10"}});
  const json s2 = post_ok(p, "/api/sales", {{"phone_ids", {b, c}},
                                            {"prices", {{id_b, 1500}, {id_c, 700}}},
                                            {"customer_name", "Omar"},
                                            {"payment_method", "Card"},
                                            {"amount_paid", 2000},
                                            {"date", "2025-01-15"}});
  ASSERT_EQ(s2["total"], 2310.0);
  post_ok(p, "/api/expenses", {{"amount", 1000}, {"category", "Rent"}, {"date", "2025-01-31"}});
  post_ok(p, "/api/drawer", {{"kind", "out"}, {"reason", "Cleaning"}, {"amount", 40}, {"date", "2025-01-12"}});
  post_ok(p, "/api/drawer", {{"dtype", "deposit"}, {"amount", 500}, {"date", "2025-01-20"}});
  const int64_t job = post_ok(p, "/api/repairs", {{"customer_name", "Lina"}, {"issue", "Screen"}, {"advance", 100},
                                                  {"date_in", "2025-01-20"}})["id"];

  // February: the handset returned from the card bill and sold again for
  // cash without VAT, the repair delivered, another one taken in, the loan
  // partly paid back, cash paid in and a small expense.
  post_ok(p, "/api/returns", {{"phone_id", c}, {"refund_amount", 735}});
  post_ok(p, "/api/sales", {{"phone_ids", {c}}, {"prices", {{id_c, 750}}}, {"vat_percent", 0}, {"date", "2025-02-05"}});
  ASSERT_EQ(p.put("/api/repairs/" + std::to_string(job), {{"status", "Delivered"}, {"final_cost", 250}}).status, 200);
  post_ok(p, "/api/repairs", {{"customer_name", "Yara"}, {"issue", "Port"}, {"advance", 60}, {"date_in", "2025-02-15"}});
  const std::string repay = "/api/capital/" + std::to_string(loan) + "/repay";
  post_ok(p, repay, {{"amount", 1000}, {"date", "2025-02-20"}});
  post_ok(p, repay, {{"amount", 500}, {"account", "Bank"}, {"date", "2025-02-21"}});
  post_ok(p, "/api/drawer", {{"kind", "in"}, {"reason", "Owner top-up"}, {"amount", 200}, {"date", "2025-02-01"}});
  post_ok(p, "/api/expenses", {{"amount", 15}, {"category", "Staff"}, {"date", "2025-02-11"}});

  const json tb = trial_balance(p);
  const json s = tb["summary"];

  // Worked out from what was sent above.
  const double cash = (1050 + 750)        // cash bills
                      + (100 + 150 + 60)  // repair advances and the balance collected
                      - 800 - 50          // stock and a repair cost from the drawer
                      + 3000 - 1000       // the loan in, part of it back
                      - 40 - 500 + 200    // paid out, banked, paid in
                      - (1000 + 15);      // cash expenses
  const double bank = (2000 - 735)              // card payment less the refund
                      + 500 + 10000 - 500       // deposit, capital, loan repaid
                      - 1200 + 20 - 250;        // stock, a discount back, the shipment
  const double outside = 2000 - 800;
  const double owed = 2310 - 2000;  // the refund on the return is not owed again
  const double on_hand = 300 + 2 * 400 + 250;
  const double cost_of_sales = (800 + 50) + (1200 - 20) + 500 + 500 - 500;
  const double payable = 300;  // the one handset nobody paid for
  const double vat = 50 + 110 - 35;
  const double revenue = 1000 + 2200 - 700 + 750;

  EXPECT_EQ(s["cash"], cash);
  EXPECT_EQ(s["bank"], bank);
  EXPECT_EQ(s["outside"], outside);
  EXPECT_EQ(s["ar"], owed);
  EXPECT_EQ(s["inventory"], on_hand);
  EXPECT_EQ(s["cogs"], cost_of_sales);
  EXPECT_EQ(s["ap"], payable);
  EXPECT_EQ(s["vat"], vat);
  EXPECT_EQ(s["sales_revenue"], revenue);
  EXPECT_EQ(s["repair_revenue"], 250.0);
  EXPECT_EQ(s["repair_deposits"], 60.0);
  EXPECT_EQ(s["loans"], 1500.0);
  EXPECT_EQ(s["owner_capital"], 10000.0);
  EXPECT_EQ(s["partner_capital"], 2000.0);
  EXPECT_EQ(s["other_in"], 200.0);
  EXPECT_EQ(s["other_out"], 40.0);
  EXPECT_EQ(s["expenses"], 1015.0);
  EXPECT_EQ(line_of(tb, "partner_stock")["credit"], 500.0);

  // Profit over all time, from the period totals: sales without VAT less
  // the return, the repair, less the cost of what was sold and the expenses.
  const double net_profit = (revenue + 250) - cost_of_sales - 1015;
  EXPECT_EQ(s["net_profit"], net_profit);
  EXPECT_EQ(s["assets"], cash + bank + outside + owed + on_hand);
  EXPECT_EQ(s["liabilities"], payable + vat + 60 + 1500 + 500);
  // Cash paid out that is no expense stands outside the profit: it leaves
  // the equity, and the check ties.
  EXPECT_EQ(s["equity"], 10000 + 2000 + 200 - 40 + net_profit);
  EXPECT_EQ(s["balance_check"], 0.0);

  // Debits and credits tie without a balancing line, although the returned
  // handset stands on two bills.
  const double debits = cash + bank + outside + owed + on_hand + cost_of_sales + 1015 + 40;
  EXPECT_EQ(tb["totals"], json({{"debit", debits}, {"credit", debits}, {"diff", 0.0}}));
  EXPECT_EQ(s["balanced"], true);
  EXPECT_EQ(s["duplicate_devices"], 1);
  EXPECT_EQ(line_of(tb, "variance"), nullptr);

  // Both months are in: the books are not bound to a period.
  std::vector<std::string> dates;
  const json revenue_line = line_of(tb, "sales_revenue");
  for (const auto& e : revenue_line["entries"])
    if (e["label"] != "Return / refund") dates.push_back(e["date"]);
  EXPECT_EQ(dates, (std::vector<std::string>{"2025-01-10", "2025-01-15", "2025-02-05"}));
  // Suppliers by their loose key: both spellings of Gulf Mobiles are one.
  std::vector<std::pair<std::string, double>> received;
  const json payable_line = line_of(tb, "ap");
  for (const auto& e : payable_line["entries"])
    if (e["label"].get<std::string>().rfind("Stock received - ", 0) == 0) received.emplace_back(e["label"], e["amount"]);
  EXPECT_EQ(received, (std::vector<std::pair<std::string, double>>{{"Stock received - Gulf Mobiles", 1600.0},
                                                                   {"Stock received - Ali Phones", 1200.0},
                                                                   {"Stock received - Star Mobiles", 800.0},
                                                                   {"Stock received - Gulf Traders", 250.0}}));

  // The cash view says the same of the money on the same rows.
  const json view = p.get("/api/cash").json_body();
  EXPECT_EQ(view["cash_on_hand"], s["cash"]);
  EXPECT_EQ(view["in_bank"], s["bank"]);
  EXPECT_EQ(view["outside_funds"], s["outside"]);
  EXPECT_EQ(view["outstanding"], s["ar"]);
  EXPECT_EQ(view["loans_open"], s["loans"]);
}

// An account's entries a page at a time, in the account's order, for the
// owner only.
TEST(TrialBalanceShop, EntriesComeInPages) {
  Program p;
  p.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 130) "
         "INSERT INTO drawer(date, kind, amount, method, reason, ref, dtype) "
         "SELECT '2025-03-' || printf('%02d', 1 + i % 28), 'out', i, 'Cash', 'Tea ' || i, '', 'paidout' FROM n");
  // By date, then by id: the 28th day's rows come last.
  std::vector<std::string> order;
  for (const auto& r : p.rows("SELECT reason FROM drawer ORDER BY date, id")) order.push_back(r["reason"]);

  // Pages walked through meet every entry once, in order.
  std::vector<std::string> walked;
  for (int offset = 0; offset < 130; offset += 50) {
    const auto a = p.get("/api/accounts/entries?key=other_out&limit=50&offset=" + std::to_string(offset));
    ASSERT_EQ(a.status, 200) << a.body;
    const json page = a.json_body();
    EXPECT_EQ(page["key"], "other_out");
    EXPECT_EQ(page["label"], "Other Cash Paid Out");
    EXPECT_EQ(page["count"], 130);
    EXPECT_EQ(page["offset"], offset);
    EXPECT_EQ(page["limit"], 50);
    for (const auto& e : page["rows"]) walked.push_back(e["label"]);
  }
  EXPECT_EQ(walked, order);

  // The page from where the trial balance's line starts is that line's
  // entries; with no limit, a page is 100.
  const json line = line_of(trial_balance(p), "other_out");
  ASSERT_TRUE(line.is_object());
  EXPECT_EQ(line["entries_from"], 30);
  const auto tail = p.get("/api/accounts/entries?key=other_out&offset=30");
  ASSERT_EQ(tail.status, 200) << tail.body;
  EXPECT_EQ(tail.json_body()["limit"], 100);
  EXPECT_EQ(tail.json_body()["rows"], line["entries"]);

  struct Refusal {
    const char* query;
    int status;
    std::string error;
  };
  const Refusal refusals[] = {
      {"key=nothing", 404, "No account nothing in the trial balance."},
      {"key=variance", 404, "No account variance in the trial balance."},  // the books tie
      {"", 404, "No account  in the trial balance."},
      {"key=cash&limit=0", 400, ""},
  };
  for (const auto& r : refusals) {
    const auto a = p.get(std::string("/api/accounts/entries?") + r.query);
    EXPECT_EQ(a.status, r.status) << r.query;
    if (!r.error.empty()) {
      EXPECT_EQ(a.json_body()["error"], r.error) << r.query;
    }
  }
  const auto staff = p.get("/api/accounts/entries?key=cash", cvtest::with_token(cvtest::staff_token(p)));
  EXPECT_EQ(staff.status, 403);
}

}  // namespace
