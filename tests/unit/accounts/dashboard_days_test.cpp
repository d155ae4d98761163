// The dashboard's days on a chosen today: the week around it, the bills of
// the day by their exact date, and the charts and periods by the day a
// bill's date starts with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/accounts/accounts.h"
#include "app/host/db.h"
#include "app/store/store.h"
#include "support/temp_dir.h"

namespace {

using cv::json;

// Checks the dashboard figures for a today given as text, so the results do not depend on the
// machine's clock. Each test gets a fresh database in its own temporary folder, lays down bills
// with bill() and reads the whole answer through on(). Bills are written straight into the tables,
// so totals and profits are exactly what the test states and need no matching items.
class DashboardDays : public ::testing::Test {
 protected:
  DashboardDays() {
    db_ = std::make_unique<cv::Db>(dir_ / "inventory.db");
    cv::init_db(*db_);
  }

  void bill(const std::string& date, double total, double profit) {
    // The number comes from the count of bills so far, so the first is INV-1 and each insert gets
    // a new one.
    db_->run("INSERT INTO sales(invoice_no, date, total, profit) VALUES('INV-' || (SELECT count(*) + 1 FROM sales), "
             "?, ?, ?)",
             {date, total, profit});
    db_->commit();
  }

  json on(const std::string& today) { return cv::dashboard_figures(*db_, today, true); }

  cvtest::TempDir dir_;
  // Declared after dir_, so it is destroyed first and the database is closed before its folder is
  // removed.
  std::unique_ptr<cv::Db> db_;
};

TEST_F(DashboardDays, TheWeekRunsMondayToSundayAndOnlyDaysAfterTodayAreFuture) {
  struct Case {
    std::string today, monday;
    int future;
  };
  const Case cases[] = {
      {"2025-03-09", "2025-03-03", 0},  // a Sunday
      {"2025-03-03", "2025-03-03", 6},  // a Monday
      {"2025-03-05", "2025-03-03", 4},
      {"2025-01-01", "2024-12-30", 4},  // the week starts in the year before
  };
  for (const auto& c : cases) {
    const json week = on(c.today)["week"];
    ASSERT_EQ(week.size(), 7u) << c.today;
    EXPECT_EQ(week[0]["d"], c.monday) << c.today;
    int future = 0;
    for (const auto& d : week) {
      // The flag adds as 0 or 1. Dates written as year, month, day sort as text in calendar order,
      // so the next check can compare strings.
      future += d["future"].get<bool>();
      EXPECT_EQ(d["future"].get<bool>(), d["d"].get<std::string>() > c.today) << d.dump();
    }
    EXPECT_EQ(future, c.future) << c.today;
  }
}

TEST_F(DashboardDays, AShopWithNoBillsAnswersZerosInEverySeries) {
  const json d = on("2025-03-09");
  EXPECT_EQ(d["sales_count"], 0);
  EXPECT_EQ(d["monthly"], json::array());
  EXPECT_EQ(d["today"], json({{"d", "2025-03-09"}, {"c", 0}, {"t", 0}, {"hi", 0}, {"lo", 0}}));
  // Each series has a fixed length, with empty periods filled by zeros; monthly above holds no
  // entry without bills.
  EXPECT_EQ(d["series"]["day"].size(), 14u);
  EXPECT_EQ(d["series"]["week"].size(), 12u);
  EXPECT_EQ(d["series"]["month"].size(), 12u);
  EXPECT_EQ(d["series"]["year"].size(), 5u);
  for (const auto& [name, list] : d["series"].items())
    for (const auto& e : list) {
      EXPECT_EQ(e["rev"], 0) << name << e.dump();
      EXPECT_EQ(e["gp"], 0) << name << e.dump();
    }
  // The 1st to the 9th of March: the list stops at today.
  EXPECT_EQ(d["month_days"].size(), 9u);
  EXPECT_EQ(d["next_invoice"], "INV-1001");
}

TEST_F(DashboardDays, ABillWithATimeCountsOnItsDayButNotInTodayOrTheWeek) {
  bill("2025-03-04 10:15", 300, 50);
  bill("2025-03-04", 100, 20);
  bill("2025-03-02", 40, 4);    // the Sunday before this week
  bill("2024-12-31", 1000, 9);  // last year
  const json d = on("2025-03-04");

  // The 300 bill has a time after its date and does not equal "2025-03-04", so the 100 bill is the
  // one counted.
  EXPECT_EQ(d["today"], json({{"d", "2025-03-04"}, {"c", 1}, {"t", 100}, {"hi", 100}, {"lo", 100}}));
  EXPECT_EQ(d["week"][0], json({{"d", "2025-03-03"}, {"t", 0}, {"c", 0}, {"future", false}}));
  EXPECT_EQ(d["week"][1], json({{"d", "2025-03-04"}, {"t", 100}, {"c", 1}, {"future", false}}));
  EXPECT_EQ(d["week"][2]["future"], true);

  const json pl = d["pl_periods"];
  EXPECT_EQ(pl["day"]["lbl"], "Today");
  // Here both bills of the 4th count: 300 + 100 = 400, with profit 50 + 20 = 70.
  EXPECT_EQ(pl["day"]["rev"], 400);
  EXPECT_EQ(pl["day"]["gp"], 70);
  // No items were laid down, yet units is 2, one for each bill.
  EXPECT_EQ(pl["day"]["units"], 2);
  EXPECT_EQ(pl["week"]["rev"], 400);
  // The bill of 2 March joins in: 400 + 40 = 440. It is in this month but before this week's
  // Monday.
  EXPECT_EQ(pl["month"]["rev"], 440);
  EXPECT_EQ(pl["month"]["units"], 3);
  EXPECT_EQ(pl["year"]["lbl"], "This year");
  // 50 + 20 + 4 = 74; the profit of 9 belongs to 2024.
  EXPECT_EQ(pl["year"]["gp"], 74);

  const json s = d["series"];
  EXPECT_EQ(s["day"][13], json({{"k", "2025-03-04"}, {"lbl", "04 Mar"}, {"rev", 400}, {"gp", 70}}));
  EXPECT_EQ(s["day"][11], json({{"k", "2025-03-02"}, {"lbl", "02 Mar"}, {"rev", 40}, {"gp", 4}}));
  // Fourteen days ending on 4 March begin 13 days earlier, on 19 February.
  EXPECT_EQ(s["day"][0]["k"], "2025-02-19");
  // This week is cut at today; last week ran Monday to Sunday.
  EXPECT_EQ(s["week"][11], json({{"k", "2025-03-03"}, {"lbl", "03 Mar"}, {"rev", 400}, {"gp", 70}}));
  EXPECT_EQ(s["week"][10], json({{"k", "2025-02-24"}, {"lbl", "24 Feb"}, {"rev", 40}, {"gp", 4}}));
  // Eleven weeks before Monday 3 March, across the turn of the year.
  EXPECT_EQ(s["week"][0]["k"], "2024-12-16");
  EXPECT_EQ(s["week"][9]["rev"], 0);
  EXPECT_EQ(s["month"][11], json({{"k", "2025-03"}, {"lbl", "Mar 25"}, {"rev", 440}, {"gp", 74}}));
  // January had no bills but keeps its place with zeros, so December is at index 8.
  EXPECT_EQ(s["month"][9], json({{"k", "2025-01"}, {"lbl", "Jan 25"}, {"rev", 0}, {"gp", 0}}));
  EXPECT_EQ(s["month"][8], json({{"k", "2024-12"}, {"lbl", "Dec 24"}, {"rev", 1000}, {"gp", 9}}));
  EXPECT_EQ(s["month"][0]["k"], "2024-04");
  EXPECT_EQ(s["year"][4], json({{"k", "2025"}, {"lbl", "2025"}, {"rev", 440}, {"gp", 74}}));
  EXPECT_EQ(s["year"][3]["rev"], 1000);
  EXPECT_EQ(s["year"][0]["k"], "2021");

  EXPECT_EQ(d["month_days"], json({{{"d", "2025-03-01"}, {"rev", 0}},
                                   {{"d", "2025-03-02"}, {"rev", 40}},
                                   {{"d", "2025-03-03"}, {"rev", 0}},
                                   {{"d", "2025-03-04"}, {"rev", 400}}}));
  // January and February are missing here, as the list has months with bills and no others.
  EXPECT_EQ(d["monthly"], json({{{"m", "2024-12"}, {"t", 1000}, {"c", 1}}, {{"m", "2025-03"}, {"t", 440}, {"c", 3}}}));
}

TEST_F(DashboardDays, MonthlyKeepsTheSixLatestMonthsWithBillsOldestFirst) {
  for (const char* month : {"2024-01", "2024-03", "2024-04", "2024-07", "2024-08", "2024-11", "2025-02"})
    bill(std::string(month) + "-10", 10, 1);
  const json monthly = on("2025-03-04")["monthly"];
  // Seven months have bills, so the oldest, 2024-01, drops out.
  ASSERT_EQ(monthly.size(), 6u);
  EXPECT_EQ(monthly[0]["m"], "2024-03");
  EXPECT_EQ(monthly[5]["m"], "2025-02");
}

TEST_F(DashboardDays, TheSixNewestBillsAndTheEightLatestHandsetsNewestItemFirst) {
  for (int i = 0; i < 7; ++i) bill("2025-03-01", 10 + i, 1);
  // Five handsets on the second bill, four on the last: the last bill's come
  // first, its newest item at the top, and the list stops at 8.
  for (int64_t sale : {2, 7, 2, 7, 2, 7, 2, 7, 2})
    db_->run("INSERT INTO sale_items(sale_id, phone_id, brand, model, price) VALUES(?, 0, 'Apple', 'X', "
             "(SELECT count(*) + 1 FROM sale_items))",
             {sale});
  db_->commit();
  const json d = on("2025-03-04");
  // All seven bills share a date, so the id settles the order: 7 down to 2, with bill 1 left out.
  ASSERT_EQ(d["recent_sales"].size(), 6u);
  EXPECT_EQ(d["recent_sales"][0]["id"], 7);
  EXPECT_EQ(d["recent_sales"][5]["id"], 2);
  std::vector<double> prices;
  for (const auto& item : d["per_phone"]) prices.push_back(item["price"].get<double>());
  // Prices number the items 1 to 9 as inserted: bill 7 holds 2, 4, 6, 8 and bill 2 holds 1, 3, 5,
  // 7, 9. Listing bill 7 first and stopping at eight drops price 1.
  EXPECT_EQ(prices, std::vector<double>({8, 6, 4, 2, 9, 7, 5, 3}));
  // A phone that is not there costs 0.
  EXPECT_EQ(d["per_phone"][0]["cost"], 0);
  EXPECT_EQ(d["per_phone"][0]["profit"], 8);
}

}  // namespace
