// The live trial balance on small shops laid down row by row in a temporary
// database, each figure worked out by hand: where a row lands, which side
// each balance goes on, and the balancing line when the books do not tie.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/accounts/accounts.h"
#include "app/cash/cash.h"
#include "app/host/db.h"
#include "app/host/host.h"
#include "app/store/store.h"
#include "support/temp_dir.h"

namespace {

using cv::json;

constexpr const char* DAY = "2025-03-10";

class TrialBalance : public ::testing::Test {
 protected:
  TrialBalance() {
    db_ = std::make_unique<cv::Db>(dir_ / "inventory.db");
    cv::init_db(*db_);
    db_->commit();
  }

  cv::Db& db() { return *db_; }
  int64_t exec(const std::string& sql, const cv::Params& params = {}) {
    db().run(sql, params);
    const int64_t id = db().last_insert_id();
    db().commit();
    return id;
  }

  int64_t phone(double buy, const std::string& status = "In Stock", const std::string& supplier = "Gulf Mobiles") {
    const int64_t n = db().scalar("SELECT count(*) + 1 FROM phones").get<int64_t>();
    std::string code = "#";
    code += std::to_string(n);
    return exec("INSERT INTO phones(brand, model, code, imei1, purchase_price, status, supplier) "
                "VALUES('Apple', 'iPhone 13', ?, ?, ?, ?, ?)",
                {code, "35000000000000" + std::to_string(n), buy, status, supplier});
  }
  // A stock payment as the ledger books it: from the drawer it also takes
  // the cash out of (or, for a discount, back into) the drawer.
  void stock_payment(const std::string& source, double amount, const std::string& kind = "phone") {
    const int64_t id = exec("INSERT INTO stock_payments(date, ref, kind, source, amount) VALUES(?, 'PH-1', ?, ?, ?)",
                            {DAY, kind, source, amount});
    if (source == "Drawer")
      exec("INSERT INTO drawer(date, kind, amount, method, reason, ref, dtype) VALUES(?, ?, ?, 'Cash', 'Stock', ?, ?)",
           {DAY, amount < 0 ? "in" : "out", std::abs(amount), "sp#" + std::to_string(id),
            amount < 0 ? "paidin" : "paidout"});
  }
  int64_t bill(double total, double vat = 0, double vat_percent = 0, const std::string& customer = "Omar") {
    const int64_t n = db().scalar("SELECT count(*) + 1 FROM sales").get<int64_t>();
    return exec("INSERT INTO sales(invoice_no, date, customer_name, subtotal, vat_percent, vat_amount, total) "
                "VALUES(?, ?, ?, ?, ?, ?, ?)",
                {"INV-" + std::to_string(n), DAY, customer, total - vat, vat_percent, vat, total});
  }
  void line(int64_t sale, int64_t phone_id, double price) {
    exec("INSERT INTO sale_items(sale_id, phone_id, brand, model, imei1, price) "
         "SELECT ?, id, brand, model, imei1, ? FROM phones WHERE id = ?",
         {sale, price, phone_id});
    exec("UPDATE phones SET status = 'Sold' WHERE id = ?", {phone_id});
  }
  void pay(int64_t sale, double amount, const std::string& method = "Cash") {
    exec("INSERT INTO payments(sale_id, amount, date, method) VALUES(?, ?, ?, ?)", {sale, amount, DAY, method});
  }
  void drawer(const std::string& kind, double amount, const std::string& dtype, const std::string& ref = "") {
    exec("INSERT INTO drawer(date, kind, amount, method, reason, ref, dtype) VALUES(?, ?, ?, 'Cash', 'Tea', ?, ?)",
         {DAY, kind, amount, ref, dtype});
  }

  json tb() { return cv::acc_tb(db()); }

 private:
  cvtest::TempDir dir_;  // goes after the database it holds
  std::unique_ptr<cv::Db> db_;
};

// The line of an account, or null when the trial balance leaves it out.
json line_of(const json& tb, const std::string& key) {
  for (const auto& g : tb["groups"])
    for (const auto& l : g["lines"])
      if (l["key"] == key) return l;
  return nullptr;
}

// Each entry of a line as (label, amount), in order.
using Labels = std::vector<std::pair<std::string, double>>;
Labels labels(const json& line) {
  Labels out;
  for (const auto& e : line["entries"]) out.emplace_back(e["label"].get<std::string>(), e["amount"].get<double>());
  return out;
}

void expect_side(const json& tb, const std::string& key, double debit, double credit) {
  const json l = line_of(tb, key);
  ASSERT_TRUE(l.is_object()) << key << " is not listed";
  EXPECT_EQ(l["debit"], debit) << key;
  EXPECT_EQ(l["credit"], credit) << key;
}

TEST_F(TrialBalance, AnEmptyShopHasNoLinesAndBalances) {
  const json t = tb();
  EXPECT_EQ(t["groups"], json::array());
  EXPECT_EQ(t["totals"], json({{"debit", 0.0}, {"credit", 0.0}, {"diff", 0.0}}));
  EXPECT_EQ(t["summary"]["balanced"], true);
  EXPECT_EQ(t["summary"]["accounts"], 0);
  EXPECT_EQ(t["summary"]["variance"], 0.0);
  EXPECT_EQ(t["as_at"], t["summary"]["as_at"]);
}

TEST_F(TrialBalance, APhoneBoughtFromTheDrawerAndSoldForCashBalancesWithoutAVariance) {
  const int64_t ph = phone(800);
  stock_payment("Drawer", 800);
  json t = tb();
  expect_side(t, "inventory", 800, 0);
  expect_side(t, "cash", 0, 800);
  expect_side(t, "ap", 0, 0);  // received 800, paid 800: listed with its entries
  EXPECT_EQ(labels(line_of(t, "ap")),
            (Labels{{"Stock received - Gulf Mobiles", 800.0}, {"Paid suppliers - Drawer", -800.0}}));
  EXPECT_TRUE(line_of(t, "other_out").is_null()) << "a stock payment is not other cash paid out";
  EXPECT_EQ(t["totals"], json({{"debit", 800.0}, {"credit", 800.0}, {"diff", 0.0}}));

  const int64_t s = bill(1050, 50, 5);
  line(s, ph, 1000);
  pay(s, 1050);
  t = tb();
  EXPECT_EQ(line_of(t, "inventory"), nullptr);
  expect_side(t, "cogs", 800, 0);
  expect_side(t, "sales_revenue", 0, 1000);
  expect_side(t, "vat", 0, 50);
  expect_side(t, "cash", 250, 0);
  EXPECT_EQ(labels(line_of(t, "cogs")), (Labels{{"Device sold - Apple iPhone 13", 800.0}}));
  EXPECT_EQ(line_of(t, "cogs")["entries"][0]["sub"], "INV-1 - 350000000000001");
  EXPECT_EQ(t["totals"], json({{"debit", 1050.0}, {"credit", 1050.0}, {"diff", 0.0}}));
  EXPECT_EQ(line_of(t, "variance"), nullptr);
  EXPECT_EQ(t["summary"]["balanced"], true);
  EXPECT_EQ(t["summary"]["duplicate_devices"], 0);
  // The groups come in their fixed order, each with its own sums.
  json names = json::array();
  for (const auto& g : t["groups"]) names.push_back(g["name"]);
  EXPECT_EQ(names, json({"Assets", "Cost of sales", "Liabilities", "Income"}));
  EXPECT_EQ(t["groups"][3]["credit"], 1000.0);
}

TEST_F(TrialBalance, ADeviceOnTwoBillsIsNamedOnTheBalancingLine) {
  const int64_t ph = phone(700);
  stock_payment("Drawer", 700);
  exec("INSERT INTO phone_repairs(phone_id, amount) VALUES(?, 150)", {ph});
  stock_payment("Drawer", 150, "repair");
  // Net cost 850, sold twice.
  for (int i = 0; i < 2; ++i) {
    const int64_t s = bill(1000);
    line(s, ph, 1000);
    pay(s, 1000);
  }
  // Debits: cash 1150 + cost 1700; credits: revenue 2000. The second sale's
  // cost is the whole difference.
  const json t = tb();
  EXPECT_EQ(t["summary"]["duplicate_devices"], 1);
  EXPECT_EQ(t["summary"]["variance_duplicate_cost"], 850.0);
  EXPECT_EQ(t["summary"]["variance"], 850.0);
  const json v = line_of(t, "variance");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v["group"], "Capital & equity");
  EXPECT_EQ(v["credit"], 850.0);
  EXPECT_EQ(labels(v), (Labels{{"Same device on 2 bills - Apple iPhone 13", 850.0}}));
  EXPECT_EQ(v["entries"][0]["ref"], "#1");
  EXPECT_EQ(v["entries"][0]["sub"], "#1");
  EXPECT_EQ(v["entries"][0]["kind"], "device");
  EXPECT_EQ(t["totals"], json({{"debit", 2850.0}, {"credit", 2850.0}, {"diff", 0.0}}));
  EXPECT_EQ(t["summary"]["balanced"], true);
}

TEST_F(TrialBalance, TheSameDeviceOnceWithAnUnexplainedDifference) {
  // Sold twice, and 30 paid over a bill's total, which nothing owes back.
  const int64_t ph = phone(800);
  stock_payment("Drawer", 800);
  for (int i = 0; i < 2; ++i) {
    const int64_t s = bill(1000);
    line(s, ph, 1000);
    pay(s, i == 0 ? 1030 : 1000);
  }
  // Debits: cash 1230 + cost 1600; credits: revenue 2000.
  const json t = tb();
  const json v = line_of(t, "variance");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v["credit"], 830.0);
  EXPECT_EQ(labels(v), (Labels{{"Same device on 2 bills - Apple iPhone 13", 800.0},
                             {"Other stock / data difference", 30.0}}));
  EXPECT_EQ(v["entries"][1]["kind"], "adjustment");
  EXPECT_EQ(t["summary"]["variance"], 830.0);
  EXPECT_EQ(t["totals"], json({{"debit", 2830.0}, {"credit", 2830.0}, {"diff", 0.0}}));
}

// An expense paid by card or transfer leaves the bank; one paid in cash (or
// with no method) leaves the drawer. Either way the books tie.
TEST_F(TrialBalance, AnExpenseLeavesTheAccountItWasPaidFrom) {
  struct Case {
    const char* method;
    const char* from;  // the money account that pays
  };
  for (const Case& c : {Case{"Card", "bank"}, Case{"Transfer", "bank"}, Case{"Cash", "cash"}, Case{"", "cash"}}) {
    SCOPED_TRACE(c.method);
    for (const char* table : {"capital", "drawer", "expenses"}) exec(std::string("DELETE FROM ") + table);
    exec("INSERT INTO capital(date, source, person, account, amount) VALUES(?, 'Own funds', 'Sami', 'Bank', 500)",
         {DAY});
    drawer("in", 200, "paidin");
    const int64_t id = exec("INSERT INTO expenses(date, category, amount, method, notes) VALUES(?, ?, 30, ?, 'Hosting')",
                            {DAY, "Web", c.method});
    const json t = tb();
    const bool bank = std::string(c.from) == "bank";
    EXPECT_EQ(t["summary"]["bank"], bank ? 470.0 : 500.0);
    EXPECT_EQ(t["summary"]["cash"], bank ? 200.0 : 170.0);
    const json from = line_of(t, c.from);
    ASSERT_TRUE(from.is_object());
    json e;
    for (const auto& entry : from["entries"])
      if (entry["kind"] == "expense") e = entry;
    EXPECT_EQ(e, json({{"label", "Web"}, {"sub", "Hosting"}, {"amount", -30.0}, {"date", DAY},
                       {"ref", "exp#" + std::to_string(id)}, {"kind", "expense"}}));
    expect_side(t, "exp:Web", 30, 0);
    EXPECT_EQ(line_of(t, "variance"), nullptr);
    EXPECT_EQ(t["totals"], json({{"debit", 700.0}, {"credit", 700.0}, {"diff", 0.0}}));
  }
}

// Equity holds what the owner put in less what left the drawer for no
// expense, so the balance check comes to 0 when the books tie.
TEST_F(TrialBalance, TheBalanceCheckTiesWithCashPaidOut) {
  const int64_t cap = exec("INSERT INTO capital(date, source, person, account, amount) "
                           "VALUES(?, 'Own funds', 'Sami', 'Drawer', 1000)",
                           {DAY});
  drawer("in", 1000, "paidin", "cap#" + std::to_string(cap));
  drawer("out", 50, "paidout");
  drawer("in", 20, "paidin");
  exec("INSERT INTO expenses(date, category, amount, method) VALUES(?, 'Rent', 100, 'Cash')", {DAY});
  const json s = tb()["summary"];
  EXPECT_EQ(s["other_out"], 50.0);
  EXPECT_EQ(s["net_profit"], -100.0);
  EXPECT_EQ(s["assets"], 870.0);  // the drawer: 1000 - 50 + 20 - 100
  EXPECT_EQ(s["liabilities"], 0.0);
  EXPECT_EQ(s["equity"], 1000 + 20 - 50 - 100.0);
  EXPECT_EQ(s["balance_check"], 0.0);
  EXPECT_EQ(s["balanced"], true);
}

// Each line answers the newest 100 of its entries, in the account's order,
// with the balance and the count over all of them.
TEST_F(TrialBalance, ALineAnswersItsNewest100Entries) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 130) "
       "INSERT INTO drawer(date, kind, amount, method, reason, ref, dtype) "
       "SELECT ?, 'out', i, 'Cash', 'Tea ' || i, '', 'paidout' FROM n",
       {DAY});
  const json t = tb();
  for (const char* key : {"other_out", "cash"}) {
    SCOPED_TRACE(key);
    const json l = line_of(t, key);
    ASSERT_TRUE(l.is_object());
    EXPECT_EQ(l["entries_n"], 130);
    EXPECT_EQ(l["entries_from"], 30);
    ASSERT_EQ(l["entries"].size(), 100u);
    EXPECT_EQ(l["entries"][0]["label"], "Tea 31");
    EXPECT_EQ(l["entries"][0]["amount"], -31.0);
    EXPECT_EQ(l["entries"][99]["label"], "Tea 130");
    EXPECT_EQ(l["amount"], key == std::string("cash") ? -8515.0 : 8515.0);  // 1 + 2 + ... + 130
  }
  // A line with fewer entries gives them all.
  exec("INSERT INTO expenses(date, category, amount, method) VALUES(?, 'Rent', 100, 'Card')", {DAY});
  const json rent = line_of(tb(), "exp:Rent");
  EXPECT_EQ(rent["entries_n"], 1);
  EXPECT_EQ(rent["entries_from"], 0);
  EXPECT_EQ(labels(rent), (Labels{{"Rent", 100.0}}));
}

// The balancing line names every device sold twice, however many there are.
TEST_F(TrialBalance, TheVarianceLineKeepsAllItsEntries) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 101) "
       "INSERT INTO phones(brand, model, code, purchase_price, status, supplier) "
       "SELECT 'Nokia', 'X' || i, '#' || i, 10, 'Sold', 'Gulf Mobiles' FROM n");
  const int64_t s = bill(0);
  for (int twice = 0; twice < 2; ++twice)
    exec("INSERT INTO sale_items(sale_id, phone_id, brand, model, price) SELECT ?, id, brand, model, 0 FROM phones "
         "ORDER BY id",
         {s});
  // Debits: cost 2 x 1010; credits: payable 1010.
  const json t = tb();
  const json v = line_of(t, "variance");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v["credit"], 1010.0);
  EXPECT_EQ(v["entries_n"], 101);
  EXPECT_EQ(v["entries_from"], 0);
  ASSERT_EQ(v["entries"].size(), 101u);
  EXPECT_EQ(v["entries"][100]["label"], "Same device on 2 bills - Nokia X101");
  EXPECT_EQ(t["summary"]["duplicate_devices"], 101);
}

TEST_F(TrialBalance, WhatCustomersStillOwe) {
  struct Case {
    const char* what;
    double total, paid, refunded;  // a refund is paid back on a return of the whole bill's value
    double owed;
    double unexplained;  // what no account holds: the shop owes an overpaying customer
  };
  const Case cases[] = {
      {"200.00 still due", 1000, 800, 0, 200, 0},
      {"paid in full", 1000, 1000, 0, 0, 0},
      {"overpaid owes nothing", 1000, 1100, 0, 0, 100},
      {"a refund on a return is not owed again", 1000, 1000, 500, 0, 0},
      {"part paid, part returned", 1000, 600, 300, 400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* table : {"sales", "payments", "returns"}) exec(std::string("DELETE FROM ") + table);
    const int64_t s = bill(c.total);
    pay(s, c.paid);
    if (c.refunded > 0) {
      pay(s, -c.refunded);
      exec("INSERT INTO returns(sale_id, date, refund_amount) VALUES(?, ?, ?)", {s, DAY, c.refunded});
    }
    const json t = tb();
    const json ar = line_of(t, "ar");
    if (c.owed == 0) {
      EXPECT_EQ(ar, nullptr);
    } else {
      ASSERT_TRUE(ar.is_object());
      EXPECT_EQ(ar["debit"], c.owed);
      EXPECT_EQ(labels(ar), (Labels{{"Invoice balance", c.owed}}));
      EXPECT_EQ(ar["entries"][0]["sub"], "INV-1 - Omar");
    }
    // No devices in play: cash, receivable, revenue and refunds tie.
    EXPECT_EQ(t["totals"]["diff"], 0.0);
    EXPECT_EQ(t["summary"]["variance"], c.unexplained);
  }
}

TEST_F(TrialBalance, ARepairDepositUntilTheJobIsDelivered) {
  const int64_t job = exec("INSERT INTO repairs(job_no, date_in, customer_name, status, advance) "
                           "VALUES('RP-1', '2025-03-01', 'Lina', 'Received', 100)");
  json t = tb();
  expect_side(t, "cash", 100, 0);
  expect_side(t, "repair_deposits", 0, 100);
  EXPECT_EQ(line_of(t, "repair_revenue"), nullptr);
  EXPECT_EQ(line_of(t, "repair_deposits")["entries"][0]["date"], "2025-03-01");

  exec("UPDATE repairs SET status = 'Delivered', final_cost = 300, date_out = '2025-03-05 16:20' WHERE id = ?", {job});
  t = tb();
  expect_side(t, "cash", 300, 0);
  EXPECT_EQ(labels(line_of(t, "cash")), (Labels{{"Repair advance", 100.0}, {"Repair balance collected", 200.0}}));
  expect_side(t, "repair_revenue", 0, 300);
  EXPECT_EQ(line_of(t, "repair_revenue")["entries"][0]["date"], "2025-03-05");
  EXPECT_EQ(line_of(t, "repair_deposits"), nullptr);
  EXPECT_EQ(t["summary"]["repair_deposits"], 0.0);
  EXPECT_EQ(t["summary"]["balanced"], true);
}

TEST_F(TrialBalance, ADrawerPaidOutIsOtherCashButAStockPaymentIsNot) {
  phone(50);
  stock_payment("Drawer", 50);
  drawer("out", 50, "paidout");
  json t = tb();
  expect_side(t, "other_out", 50, 0);
  EXPECT_EQ(labels(line_of(t, "other_out")), (Labels{{"Tea", -50.0}}));
  expect_side(t, "cash", 0, 100);

  // A deposit moves cash to the bank; a paid-in with no ref is other cash in,
  // capital into the drawer and a supplier refund are not.
  drawer("out", 70, "deposit");
  drawer("in", 300, "paidin");
  const int64_t cap = exec("INSERT INTO capital(date, source, person, account, amount) "
                           "VALUES(?, 'Own funds', 'Sami', 'Drawer', 1000)",
                           {DAY});
  drawer("in", 1000, "paidin", "cap#" + std::to_string(cap));
  stock_payment("Drawer", -20, "discount");
  t = tb();
  expect_side(t, "other_out", 50, 0);
  expect_side(t, "bank", 70, 0);
  expect_side(t, "other_in", 0, 300);
  EXPECT_EQ(labels(line_of(t, "other_in")), (Labels{{"Tea", 300.0}}));
  expect_side(t, "owner_capital", 0, 1000);
  // -50 - 50 - 70 + 300 + 1000 + 20
  expect_side(t, "cash", 1150, 0);
}

// A supplier discount lowers what the stock cost and what is owed for it,
// whether the supplier pays it back or only takes it off the bill.
TEST_F(TrialBalance, SupplierDiscountsKeepTheBooksTied) {
  const int64_t paid = phone(800), unpaid = phone(400, "In Stock", "Ali Phones");
  stock_payment("Bank", 800);
  exec("INSERT INTO phone_discounts(phone_id, amount) VALUES(?, 50)", {paid});
  stock_payment("Bank", -50, "discount");
  exec("INSERT INTO phone_discounts(phone_id, amount) VALUES(?, 30)", {unpaid});
  const json t = tb();
  expect_side(t, "inventory", 750 + 370, 0);
  expect_side(t, "bank", 0, 750);
  expect_side(t, "ap", 0, 370);
  EXPECT_EQ(labels(line_of(t, "ap")), (Labels{{"Stock received - Gulf Mobiles", 800.0},
                                            {"Discounts received - Gulf Mobiles", -50.0},
                                            {"Stock received - Ali Phones", 400.0},
                                            {"Discounts received - Ali Phones", -30.0},
                                            {"Paid suppliers - Bank", -800.0},
                                            {"Paid suppliers - Bank", 50.0}}));
  EXPECT_EQ(t["totals"], json({{"debit", 1120.0}, {"credit", 1120.0}, {"diff", 0.0}}));
  EXPECT_EQ(line_of(t, "variance"), nullptr);
}

// The cash, bank and outside balances agree with the cash view on the same
// rows, with every kind of money movement in the shop.
TEST_F(TrialBalance, MoneyBalancesAgreeWithTheCashView) {
  const int64_t a = phone(500), b = phone(300, "In Stock", "Ali Phones"), c = phone(200);
  stock_payment("Drawer", 500);
  stock_payment("Bank", 300);
  stock_payment("Outside", 200);
  stock_payment("Partner", 90, "repair");
  stock_payment("Bank", -15, "discount");
  stock_payment("Outside", -5, "discount");
  const int64_t s1 = bill(1050, 50, 5), s2 = bill(420, 20, 5);
  line(s1, a, 1000);
  line(s2, b, 400);
  pay(s1, 600, "Cash");
  pay(s1, 450, "Card");
  pay(s2, 100, "");
  pay(s2, 200, "Transfer");
  pay(s2, -105, "Cash");
  exec("INSERT INTO returns(sale_id, phone_id, date, refund_amount) VALUES(?, ?, ?, 105)", {s2, b, DAY});
  exec("INSERT INTO repairs(job_no, date_in, status, advance) VALUES('RP-1', ?, 'Received', 40)", {DAY});
  exec("INSERT INTO repairs(job_no, date_in, status, advance, final_cost, date_out) "
       "VALUES('RP-2', ?, 'Delivered', 60, 250, ?)",
       {DAY, DAY});
  drawer("out", 25, "paidout");
  drawer("in", 35, "paidin");
  drawer("out", 400, "deposit");
  exec("INSERT INTO expenses(date, category, amount, method) VALUES(?, 'Rent', 90, 'Cash')", {DAY});
  exec("INSERT INTO expenses(date, category, amount, method) VALUES(?, 'Web', 12, 'Card')", {DAY});
  for (const char* account : {"Drawer", "Bank", "Outside"}) {
    const int64_t cap = exec("INSERT INTO capital(date, source, person, account, amount) VALUES(?, 'Loan', 'Hadi', ?, 700)",
                             {DAY, account});
    if (std::string(account) == "Drawer") drawer("in", 700, "paidin", "cap#" + std::to_string(cap));
    const int64_t rep = exec("INSERT INTO capital_repayments(capital_id, date, person, account, amount) "
                             "VALUES(?, ?, 'Hadi', ?, 100)",
                             {cap, DAY, account});
    if (std::string(account) == "Drawer") drawer("out", 100, "paidout", "repay#" + std::to_string(rep));
  }
  exec("INSERT INTO capital(date, source, person, account, amount) VALUES(?, 'Partner', 'Rami', 'Bank', 1500)", {DAY});
  (void)c;

  const json s = tb()["summary"];
  const cv::CashPosition pos = cv::cash_position(db());
  EXPECT_EQ(s["cash"], cv::round2(pos.cash_on_hand));
  EXPECT_EQ(s["bank"], cv::round2(pos.in_bank));
  EXPECT_EQ(s["outside"], cv::round2(pos.outside));
  EXPECT_EQ(s["loans"], cv::round2(pos.loans_open));
  EXPECT_EQ(s["ar"], cv::round2(pos.outstanding));
  // And by hand. Cash: -500 + 600 + 100 - 105 + 40 + 60 + 190 - 25 + 35 - 400 - 90 + 700 - 100.
  EXPECT_EQ(s["cash"], 505.0);
  // Bank: 450 + 200 + 400 - 300 + 15 - 12 + 700 - 100 + 1500.
  EXPECT_EQ(s["bank"], 2853.0);
  // Outside: capital 700, stock 200, a discount of 5 back.
  EXPECT_EQ(s["outside"], 505.0);
  // Loans: 3 x 700 - 3 x 100.
  EXPECT_EQ(s["loans"], 1800.0);
  EXPECT_EQ(s["partner_capital"], 1500.0);
  EXPECT_EQ(s["other_out"], 25.0);
  EXPECT_EQ(s["other_in"], 35.0);
  expect_side(tb(), "partner_stock", 0, 90);
}

}  // namespace
