// The period totals of the account statements on rows laid down straight in
// a database file, every figure worked out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/accounts/accounts.h"
#include "app/accounts/statements.h"
#include "app/host/db.h"
#include "app/host/host.h"
#include "app/store/store.h"
#include "support/temp_dir.h"

namespace {

using cv::json;

// Checks period totals and the smaller rules behind the account statements against figures worked
// out by hand. The fixture creates the tables the totals need and offers helpers that insert rows
// as given, with no calculation of their own, so a test must supply amounts that agree with each
// other. Tests lay down rows inside and just outside a period, then ask for its totals. The tests
// of date ranges and arithmetic rules at the end need no database.
class PeriodTotals : public ::testing::Test {
 protected:
  PeriodTotals() {
    db_ = std::make_unique<cv::Db>(dir_ / "inventory.db");
    for (const char* t : {"phones", "phone_repairs", "phone_discounts", "sales", "sale_items", "payments", "returns",
                          "repairs", "expenses", "closings"})
      cv::create_table(*db_, t);
    db_->commit();
  }
  cv::Db& db() { return *db_; }

  int64_t phone(double buy, double repairs = 0, double discounts = 0) {
    db().run("INSERT INTO phones(brand, model, purchase_price) VALUES('Apple', 'iPhone 13', ?)", {buy});
    // Taken before the inserts below, each of which would change the last insert id.
    const int64_t id = db().last_insert_id();
    // An amount of 0 adds no row, so a plain phone(400) has a purchase price and nothing else.
    if (repairs) db().run("INSERT INTO phone_repairs(phone_id, amount) VALUES(?, ?)", {id, repairs});
    if (discounts) db().run("INSERT INTO phone_discounts(phone_id, amount) VALUES(?, ?)", {id, discounts});
    return id;
  }
  int64_t bill(const std::string& date, double subtotal, double discount, double vat_percent, double vat,
               double total) {
    db().run("INSERT INTO sales(invoice_no, date, subtotal, discount, vat_percent, vat_amount, total) "
             "VALUES('INV-' || (SELECT count(*) + 1 FROM sales), ?, ?, ?, ?, ?, ?)",
             {date, subtotal, discount, vat_percent, vat, total});
    return db().last_insert_id();
  }
  void item(int64_t sale, int64_t phone, double price) {
    db().run("INSERT INTO sale_items(sale_id, phone_id, price) VALUES(?, ?, ?)", {sale, phone, price});
  }
  void run(const std::string& sql, const cv::Params& params) { db().run(sql, params); }

 private:
  cvtest::TempDir dir_;  // goes after the database it holds
  std::unique_ptr<cv::Db> db_;
};

TEST_F(PeriodTotals, EveryFigureOfAMonthWithRowsJustOutsideItLeftOut) {
  const int64_t p1 = phone(800, 50, 20), p2 = phone(400), p3 = phone(300);
  // 1500 - 100 = 1400, 5 % of that is 70, and the total is 1470. The time after the date must not
  // keep the bill out.
  const int64_t a = bill("2025-03-05 10:30", 1500, 100, 5, 70, 1470);
  item(a, p1, 1000);  // net cost 830
  item(a, p2, 500);
  // Late on the last day: compared as plain text with "2025-03-31" this date would sort after the
  // end, yet it has to count.
  const int64_t b = bill("2025-03-31 23:59", 300, 0, 5, 15, 315);
  item(b, p3, 300);
  const int64_t e = bill("2025-03-10", 200, 0, 0, 0, 200);
  item(e, 99, 200);  // a phone deleted since costs 0
  item(bill("2025-04-01", 999, 0, 0, 0, 999), p2, 999);
  // The last minute before the period, as the bill of 1 April above is the first day after it.
  bill("2025-02-28 23:59", 50, 0, 0, 0, 50);

  const std::string ret = "INSERT INTO returns(sale_id, phone_id, date, refund_amount) VALUES(?, ?, ?, ?)";
  run(ret, {b, p3, "2025-03-31", 105});  // 100 without the 5 % VAT
  run(ret, {e, 99, "2025-03-11 09:00", 105});  // no VAT on its bill: all net
  run(ret, {b, p3, "2025-04-01", 105});

  const std::string rep = "INSERT INTO repairs(job_no, status, date_out, final_cost, advance) VALUES(?, ?, ?, ?, ?)";
  run(rep, {"R1", "Delivered", "2025-03-20", 0, 50});  // the advance is the income
  // The final cost of 300 is the income; the advance of 100 is part of it and not added. With the
  // 50 of R1 that makes 350.
  run(rep, {"R2", "Delivered", "2025-03-21 12:00", 300, 100});
  // Not delivered, so it earns nothing although its date is in the period.
  run(rep, {"R3", "Ready", "2025-03-21", 300, 0});
  run(rep, {"R4", "Delivered", "2025-04-02", 300, 0});

  const std::string exp = "INSERT INTO expenses(date, amount, category) VALUES(?, ?, 'Rent')";
  run(exp, {"2025-03-02", 40});
  run(exp, {"2025-03-15", 60.5});
  run(exp, {"2025-04-01", 1000});

  const std::string pay = "INSERT INTO payments(sale_id, date, amount, method) VALUES(?, ?, ?, ?)";
  run(pay, {a, "2025-03-05 10:30", 1470, "Cash"});
  run(pay, {b, "2025-03-31", 315, "Card"});
  // A refund is a negative payment: it lowers the cash to 1470 - 105 = 1365 and still counts as
  // one of the 3 payments.
  run(pay, {b, "2025-03-31", -105, "Cash"});
  run(pay, {b, "2025-04-01", 50, "Cash"});

  const std::string clo = "INSERT INTO closings(date, diff) VALUES(?, ?)";
  run(clo, {"2025-03-05", -5});
  run(clo, {"2025-03-06", 2.5});
  run(clo, {"2025-03-01x", 100});  // read by its first 10 characters: in
  run(clo, {"2025-04-01", 7});

  const json m = cv::acc_metrics(db(), "2025-03-01", "2025-03-31");
  // Phone cost is 830 + 400 + 300 + 0 = 1530. The returned p3 takes 300 back off, leaving cogs of
  // 1230, and 2045 - 1230 = 815 gross profit. Expenses of 100.5 bring the net profit to 714.5.
  // Closings add up to -5 + 2.5 + 100 = 97.5.
  EXPECT_EQ(m, json({
                   {"bills", 3},
                   {"gross_incl_vat", 1985.0},
                   {"vat", 85.0},
                   {"gross", 1900.0},
                   {"subtotal", 2000.0},
                   {"discounts", 100.0},
                   {"units", 4},
                   {"phone_cost", 1530.0},
                   {"returns_n", 2},
                   {"returns_gross", 210.0},
                   {"returns_net", 205.0},
                   {"returns_vat", 5.0},
                   {"returns_cost", 300.0},
                   {"repairs_n", 2},
                   {"repair_income", 350.0},
                   {"net_sales", 2045.0},  // 1900 - 205 + 350
                   {"cogs", 1230.0},
                   {"gross_profit", 815.0},
                   {"expenses_n", 2},
                   {"expenses", 100.5},
                   {"net_profit", 714.5},
                   {"avg_bill", 633.33},  // 1900 / 3
                   {"margin", 39.9},      // 815 / 2045
                   {"net_margin", 34.9},  // 714.5 / 2045
                   {"payments_n", 3},
                   {"collected", 1680.0},
                   {"collected_cash", 1365.0},
                   {"collected_other", 315.0},
                   {"closing_n", 3},
                   {"closing_diff", 97.5},
               }))
      << m.dump(1);

  // All of time, as the trial balance asks: every bill, none left over.
  const json all = cv::acc_metrics(db(), "1000-01-01", "9999-12-31");
  // The three March bills plus those of 28 February and 1 April. The last two carry no VAT, so
  // their totals of 50 and 999 go into gross unchanged.
  EXPECT_EQ(all["bills"], 5);
  EXPECT_EQ(all["gross"], 1900.0 + 999 + 50);
  EXPECT_EQ(all["returns_n"], 3);
}

TEST_F(PeriodTotals, EmptyPeriodIsAllZeroWithoutDividingByZero) {
  // No rows exist at all, so the average and both margins would have 0 as their divisor.
  const json m = cv::acc_metrics(db(), "2025-01-01", "2025-12-31");
  for (const char* k : {"bills", "units", "gross", "net_sales", "avg_bill", "margin", "net_margin", "net_profit"})
    EXPECT_EQ(m[k], 0) << k;
}

TEST_F(PeriodTotals, SeveralPeriodsInOnePassEachCountTheirOwnDays) {
  const int64_t p = phone(100);
  for (const char* day : {"2025-01-31 22:00", "2025-02-01", "2025-02-28", "2025-03-01"})
    item(bill(day, 200, 0, 0, 0, 200), p, 200);
  // The periods are out of order and overlap on purpose: results come back in the order asked, and
  // a bill counts in each period that holds its day.
  const auto sums = cv::accounts::period_sums(db(), cv::phone_costs_now(db()),
                                              {{"2025-02-01", "2025-02-28"},
                                               {"2025-01-01", "2025-01-31"},
                                               {"2025-01-31", "2025-03-01"},
                                               {"2025-03-02", "2025-03-31"}});
  ASSERT_EQ(sums.size(), 4u);
  EXPECT_EQ(sums[0].bills, 2);
  EXPECT_EQ(sums[1].bills, 1);
  // The third period spans all four days, including the one with a time on its first day. The same
  // phone is on four bills at a cost of 100, so phone_cost is 400.
  EXPECT_EQ(sums[2].bills, 4);
  EXPECT_EQ(sums[2].units, 4);
  EXPECT_DOUBLE_EQ(sums[2].phone_cost, 400);
  EXPECT_EQ(sums[3].bills, 0);
}

TEST(StatementPeriod, DefaultsShapesAndTheComparisonPeriod) {
  using cv::accounts::acc_range;
  struct Case {
    std::string from, to, want_from, want_to;
  } cases[] = {
      {"", "", "2025-01-01", "2025-06-15"},
      {"2025/01/01", "", "2025-01-01", "2025-06-15"},
      {" 2025-03-01 ", "2025-02-01", "2025-02-01", "2025-03-01"},
      {"2024-02-29", "2024-02-29", "2024-02-29", "2024-02-29"},
  };
  // With today as 2025-06-15, an empty start becomes 1 January and an empty end becomes today.
  // Slashes turn into dashes, spaces are trimmed, and a start later than the end is swapped with
  // it.
  for (const auto& c : cases) {
    const auto r = acc_range(c.from, c.to, "2025-06-15");
    EXPECT_EQ(r.error, "") << c.from;
    EXPECT_EQ(r.period.from, c.want_from) << c.from;
    EXPECT_EQ(r.period.to, c.want_to) << c.from;
  }
  // An impossible day gives an error naming it, whether it is the start or, as in the next check,
  // the end.
  EXPECT_EQ(acc_range("2025-02-30", "2025-03-10", "2025-06-15").error, "The date 2025-02-30 is not a real day.");
  EXPECT_EQ(acc_range("2025-01-01", "2025-00-10", "2025-06-15").error, "The date 2025-00-10 is not a real day.");

  // 166 days each: 2025-01-01 to 2025-06-15 against 2024-07-19 to 2024-12-31.
  const auto prev = cv::accounts::acc_prev_range({"2025-01-01", "2025-06-15"});
  EXPECT_EQ(prev.from, "2024-07-19");
  EXPECT_EQ(prev.to, "2024-12-31");
  // A single day is compared with the day before it, here across a month end.
  const auto one = cv::accounts::acc_prev_range({"2025-03-01", "2025-03-01"});
  EXPECT_EQ(one.from, "2025-02-28");
  EXPECT_EQ(one.to, "2025-02-28");
}

TEST(StatementRules, ChangeRefundScalingAndBreakeven) {
  using namespace cv::accounts;
  EXPECT_EQ(acc_pct(150, 100), 50.0);
  EXPECT_EQ(acc_pct(50, -100), 150.0);  // against the size of the previous value
  // (1 - 3) / 3 is -66.67 %, rounded to one decimal.
  EXPECT_EQ(acc_pct(1, 3), -66.7);
  // A previous value of 0.005 or less in size counts as nothing to compare with and gives null;
  // 0.006 below already gives a percentage.
  EXPECT_TRUE(acc_pct(100, 0.005).is_null());
  EXPECT_TRUE(acc_pct(100, -0.004).is_null());
  EXPECT_EQ(acc_pct(100, 0.006), 1666566.7);

  // 105 / 1.05 = 100. A rate of zero or below leaves the refund as it is.
  EXPECT_DOUBLE_EQ(refund_net(105, 5), 100);
  EXPECT_DOUBLE_EQ(refund_net(105, 0), 105);
  EXPECT_DOUBLE_EQ(refund_net(105, -5), 105);

  // Subtotal 1500, discount 100, VAT 70, total 1470: 1400 / 1500 of each price.
  const double f = net_factor(1470, 70, 1500);
  EXPECT_EQ(cv::round2(1000 * f), 933.33);
  EXPECT_EQ(cv::round2(500 * f), 466.67);
  // A subtotal of 0 cannot be divided by, so prices are left unscaled.
  EXPECT_EQ(net_factor(50, 0, 0), 1.0);

  // 1000 / 4000 is a quarter, and 400 / 0.25 = 1600. Null follows when the second figure is not
  // positive or the third is 0.
  EXPECT_EQ(breakeven(400, 1000, 4000), 1600.0);
  EXPECT_TRUE(breakeven(400, 0, 4000).is_null());
  EXPECT_TRUE(breakeven(400, -10, 4000).is_null());
  EXPECT_TRUE(breakeven(400, 10, 0).is_null());
}

}  // namespace
