// The owner's reports and insights over HTTP, on rows laid down straight in
// the database so that every figure can be worked out by hand: stock and
// sales by model, the day book, the all-time profit and loss, what
// customers owe and its ageing; selling times, dead stock and reorders.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

// The day some days before today: by UTC for the receivables' ages, which
// count to now in UTC, and by the local clock for the insights.
std::string day_before(int days, bool utc) {
  // Steps back in whole days of 86400 seconds from the present moment; the time of day is then
  // dropped by the format.
  const std::time_t at = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  if (utc) gmtime_r(&at, &tm);
  else localtime_r(&at, &tm);
  // A date in this form takes 10 characters and the closing null, so 16 is enough. Returning the
  // buffer builds a string from it before it goes out of scope.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A phone is "New" unless the caller says otherwise, which matters to the count by condition.
int64_t phone(const Program& p, const std::string& brand, const std::string& model, const std::string& status,
              double buy, double sale, const std::string& condition = "New") {
  return p.exec("INSERT INTO phones(code, brand, model, status, purchase_price, sale_price, condition) "
                "VALUES('#' || (SELECT count(*) + 1 FROM phones), ?, ?, ?, ?, ?, ?)",
                {brand, model, status, buy, sale, condition});
}

// Bills are numbered INV-1, INV-2 and so on in the order they are made, so a test can name an
// invoice by its position. A null user makes a bill with no seller.
int64_t bill(const Program& p, const std::string& date, double total, double profit, const json& user = nullptr) {
  return p.exec("INSERT INTO sales(invoice_no, date, total, profit, user_id, customer_name, customer_phone) "
                "VALUES('INV-' || (SELECT count(*) + 1 FROM sales), ?, ?, ?, ?, 'Cust', '050')",
                {date, total, profit, user});
}

// Unlike the bill, the payment carries its own date, so money can arrive on another day than the
// sale.
void pay(const Program& p, int64_t sale, double amount, const std::string& date, const std::string& method = "Cash") {
  p.exec("INSERT INTO payments(sale_id, amount, date, method) VALUES(?, ?, ?, ?)", {sale, amount, date, method});
}

// The brand and model are written on the line itself, so a sale can be grouped by them even when
// phone_id points to no phone.
void item(const Program& p, int64_t sale, int64_t phone_id, const std::string& brand, const std::string& model,
          double price) {
  p.exec("INSERT INTO sale_items(sale_id, phone_id, brand, model, price) VALUES(?, ?, ?, ?, ?)",
         {sale, phone_id, brand, model, price});
}

// Returns an empty object when the status is wrong, after recording the failure with the path and
// body.
json get_ok(const Program& p, const std::string& path) {
  auto a = p.get(path);
  EXPECT_EQ(a.status, 200) << path << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

TEST(OwnerReports, StockAndTheHandsetsSoldByBrandAndModel) {
  Program p;
  const int64_t a = phone(p, "Apple", "iPhone 13", "In Stock", 1000, 1500);
  phone(p, "Apple", "iPhone 13", "In Stock", 900, 1200);
  // With no model and no condition this phone still counts for its brand (300 towards Apple's
  // cost, 400 towards its retail) and appears under an empty condition.
  phone(p, "Apple", "", "In Stock", 300, 400, "");
  phone(p, "Samsung", "S23", "In Stock", 800, 1000, "Used");
  const int64_t sold_a = phone(p, "Apple", "iPhone 13", "Sold", 1100, 1500);
  const int64_t sold_s = phone(p, "Samsung", "A54", "Sold", 200, 900);
  p.exec("INSERT INTO phone_repairs(phone_id, amount) VALUES(?, 100)", {a});
  // The sold phone's discount must not reach the stock figures; it lowers the cost of that sale
  // from 1100 to 1000.
  p.exec("INSERT INTO phone_discounts(phone_id, amount) VALUES(?, 30), (?, 100)", {a, sold_a});
  const std::string t = cvtest::today();
  // The first bill stores a profit of 400, yet sales_by_model expects 500, so the figure must come
  // from the line's price and the phone's cost, not from the bill.
  const int64_t b1 = bill(p, t, 1575, 400), b2 = bill(p, t, 945, 700);
  item(p, b1, sold_a, "Apple", "iPhone 13", 1500);
  item(p, b2, sold_s, "Samsung", "A54", 900);

  const json r = get_ok(p, "/api/reports");
  // Apple's costs: 1000 + 100 - 30, 900 and 300.
  EXPECT_EQ(r["by_brand"], json({{{"brand", "Apple"}, {"units", 3}, {"cost", 2270}, {"retail", 3100}, {"pot_profit", 830}},
                                 {{"brand", "Samsung"}, {"units", 1}, {"cost", 800}, {"retail", 1000}, {"pot_profit", 200}}}));
  EXPECT_EQ(r["by_status"], json({{{"status", "In Stock"}, {"c", 4}}, {{"status", "Sold"}, {"c", 2}}}));
  // Sold phones are counted too: the four "New" are two in stock and two sold, and the three
  // groups add up to all six phones.
  EXPECT_EQ(r["by_condition"], json({{{"condition_", ""}, {"c", 1}}, {{"condition_", "New"}, {"c", 4}},
                                     {{"condition_", "Used"}, {"c", 1}}}));
  // The plain buy price, and the phone with no model left out.
  EXPECT_EQ(r["stock_by_model"], json({{{"brand", "Apple"}, {"model", "iPhone 13"}, {"units", 2}, {"cost", 1900}, {"retail", 2700}},
                                       {{"brand", "Samsung"}, {"model", "S23"}, {"units", 1}, {"cost", 800}, {"retail", 1000}}}));
  // By revenue the iPhone leads; by profit at the cost now (1100 - 100 and
  // 200) the Samsung does.
  EXPECT_EQ(r["top_profit"], json({{{"brand", "Apple"}, {"model", "iPhone 13"}, {"times", 1}, {"revenue", 1500}},
                                   {{"brand", "Samsung"}, {"model", "A54"}, {"times", 1}, {"revenue", 900}}}));
  EXPECT_EQ(r["sales_by_model"],
            json({{{"brand", "Samsung"}, {"model", "A54"}, {"units", 1}, {"revenue", 900}, {"cost", 200}, {"profit", 700}},
                  {{"brand", "Apple"}, {"model", "iPhone 13"}, {"units", 1}, {"revenue", 1500}, {"cost", 1000}, {"profit", 500}}}));
}

TEST(OwnerReports, WhatCustomersOweAgedByDays) {
  Program p;
  const std::string today = day_before(0, true);
  // Declarators are evaluated from left to right, so the ids and invoice numbers follow this
  // order: "forty" is INV-2, and "undated" has the highest id. Reordering them would change the
  // expected list below.
  const int64_t paid = bill(p, today, 1575, 0), forty = bill(p, day_before(40, true), 945, 0),
                fresh = bill(p, today, 300, 0), returned = bill(p, today, 420, 0),
                old = bill(p, day_before(100, true), 50, 0), over = bill(p, "2024-05-05", 100, 0),
                sixty = bill(p, day_before(61, true), 1.005, 0), undated = bill(p, "soon", 7, 0);
  pay(p, paid, 1575, today);
  pay(p, forty, 745, today);
  // Paid and then refunded, this bill has payments adding up to 0 against a total of 420; the
  // returns row keeps it from counting as owing.
  pay(p, returned, 420, today);
  pay(p, returned, -420, today);
  p.exec("INSERT INTO returns(sale_id, refund_amount, date) VALUES(?, 420, ?)", {returned, today});
  pay(p, over, 130, "2024-05-05");

  const json r = get_ok(p, "/api/reports");
  // 200 + 300 + 50 + 1 (1.005 is a shade under, as a double) + 7 owed, 30 overpaid; the
  // returned bill's refund is not owed again.
  EXPECT_EQ(r["dues_total"], 528);
  // The paid, the returned and the overpaid bill are left out, which leaves five of the eight. The
  // size is asserted because the checks below index into the list.
  const json owing = r["receivables"];
  ASSERT_EQ(owing.size(), 5u) << owing.dump();
  // The newest id comes first, not the oldest debt. A date that cannot be read gives an age of 0
  // instead of dropping the bill.
  EXPECT_EQ(owing[0]["id"], undated);
  EXPECT_EQ(owing[0]["age"], 0);
  EXPECT_EQ(owing[1]["id"], sixty);
  EXPECT_EQ(owing[1]["balance"], 1);
  EXPECT_EQ(owing[1]["age"], 61);
  EXPECT_EQ(owing[2]["id"], old);
  EXPECT_EQ(owing[3]["id"], fresh);
  EXPECT_EQ(owing[3]["age"], 0);
  EXPECT_EQ(owing[4], json({{"id", forty},
                            {"invoice_no", "INV-2"},
                            {"date", day_before(40, true)},
                            {"customer_name", "Cust"},
                            {"customer_phone", "050"},
                            {"total", 945},
                            {"balance", 200},
                            {"age", 40}}));
  // The 307 is the fresh 300 plus the undated 7, and 61 days is the first age in its band. The
  // bands add up to 558, which is 30 more than dues_total, because the overpayment is not set
  // against them.
  EXPECT_EQ(r["aging"], json({{"0-30", 307}, {"31-60", 200}, {"61-90", 1}, {"90+", 50}}));
}

TEST(OwnerReports, TheDayBookTheAllTimeProfitAndLossAndTheSplits) {
  Program p;
  const std::string t = cvtest::today();
  // Called for its side effect: it leaves a user named sara, whose id is read back on the next
  // line.
  cvtest::staff_token(p, "sara");
  const json sara = p.scalar("SELECT id FROM users WHERE username = 'sara'");
  // Inserting and then deleting the user yields an id that belongs to nobody, as on a bill whose
  // seller was removed.
  const int64_t ghost = p.exec("INSERT INTO users(username, role) VALUES('ghost', 'staff')");
  p.exec("DELETE FROM users WHERE id = ?", {ghost});
  // The second bill's date carries a time, and it must still fall on the day t.
  const int64_t b1 = bill(p, t, 1575, 500, sara), b2 = bill(p, t + " 18:30", 300, 10, sara);
  bill(p, "2024-02-01", 420, 20);
  bill(p, "2024-02-01", 80, 6, ghost);
  // The day book goes by the payment's own date: of the second bill's money, 20 belongs to today
  // and 100 to 2024-02-01. Today's cash is therefore 1000 + 20 in two payments.
  pay(p, b1, 1000, t);
  pay(p, b1, 575, t, "Card");
  pay(p, b2, 20, t + " 18:31");
  pay(p, b2, 100, "2024-02-01");
  p.exec("INSERT INTO expenses(date, category, amount) VALUES(?, 'Tea', 5), (?, 'Tea', 7), ('2024-02-01', 'Rent', 500)",
         {t, t});
  // RP-3 has a date and a cost of 999 but is not delivered, so it must appear neither in the day
  // book nor in the repairs income of 150 + 80 = 230.
  p.exec("INSERT INTO repairs(job_no, status, final_cost, date_out) VALUES('RP-1', 'Delivered', 150, ?), "
         "('RP-2', 'Delivered', 80, '2024-02-01'), ('RP-3', 'Ready', 999, ?)",
         {t, t});
  p.exec("INSERT INTO returns(sale_id, refund_amount, date) VALUES(?, 100, ?)", {b1, t});

  json r = get_ok(p, "/api/reports");
  EXPECT_EQ(r["day_book"], json({{"date", t},
                                 {"sales_n", 2},
                                 {"sales_total", 1875},
                                 {"payments", {{{"method", "Cash"}, {"n", 2}, {"t", 1020}},
                                               {{"method", "Card"}, {"n", 1}, {"t", 575}}}},
                                 {"exp_n", 2},
                                 {"exp_total", 12},
                                 {"repairs_n", 1},
                                 {"repairs_total", 150}}));
  // 536 + 230 - 512 - 100.
  EXPECT_EQ(r["pl"], json({{"income", 2375},
                           {"gross_profit", 536},
                           {"expenses", 512},
                           {"repairs_income", 230},
                           {"refunds", 100},
                           {"net", 154}}));
  // The largest sum leads, not the largest number of entries: one Rent of 500 stands before two
  // Teas of 5 + 7.
  EXPECT_EQ(r["by_category"], json({{{"category", "Rent"}, {"n", 1}, {"t", 500}}, {{"category", "Tea"}, {"n", 2}, {"t", 12}}}));
  // The bills of no seller and of one since removed are the owner's.
  EXPECT_EQ(r["sales_by_user"], json({{{"who", "sara"}, {"n", 2}, {"t", 1875}}, {{"who", "Owner"}, {"n", 2}, {"t", 500}}}));

  // The %20 at both ends are encoded spaces; they are trimmed, and the date comes back without
  // them.
  r = get_ok(p, "/api/reports?date=%202024-02-01%20");
  EXPECT_EQ(r["day_book"], json({{"date", "2024-02-01"},
                                 {"sales_n", 2},
                                 {"sales_total", 500},
                                 {"payments", {{{"method", "Cash"}, {"n", 1}, {"t", 100}}}},
                                 {"exp_n", 1},
                                 {"exp_total", 500},
                                 {"repairs_n", 1},
                                 {"repairs_total", 80}}));
  // An empty date counts as none given and means today.
  EXPECT_EQ(get_ok(p, "/api/reports?date=")["day_book"]["date"], t);
}

TEST(OwnerReports, OnlyARealDayAndOnlyTheOwner) {
  Program p;
  // A day that does not exist, missing zeros, a word, a thirteenth month and a time after the
  // date. Spaces around a date are accepted, but anything following it is not.
  for (const char* date : {"2025-02-30", "2025-2-3", "yesterday", "2025-13-01", "2025-03-04%2010:15"}) {
    auto a = p.get(std::string("/api/reports?date=") + date);
    EXPECT_EQ(a.status, 400) << date;
    // Reading through value() gives an empty string when the key is missing, so the check fails
    // with a message instead of throwing.
    EXPECT_EQ(a.json_body().value("error", ""), "The date must be a real day written YYYY-MM-DD.") << date;
  }
  const auto staff = cvtest::with_token(cvtest::staff_token(p));
  for (const char* path : {"/api/reports", "/api/insights"}) EXPECT_EQ(p.get(path, staff).status, 403) << path;
}

TEST(Insights, WhenTheShopSellsByWeekdayAndHour) {
  Program p;
  struct Bill {
    std::string date, created_at;
    double total;
  };
  const Bill bills[] = {
      {"2025-03-03", "2025-03-03 09:15", 100},    // Monday, 09:00
      {"2025-03-03", "2025-03-03 07:59", 30},     // before opening: the weekday only
      {"2025-03-04", "2025-03-04 23:10", 50},     // after closing: the weekday only
      {"2025-03-04 10:15", "", 0.125},           // Tuesday by its first 10 characters; no hour
      {"2025-03-09", "2025-03-09 22:59", 70.5},   // Sunday, 22:00
      {"2025-03-09", "2025-03-09 22:01", 0.125},  // rounded to even after each addition
      {"someday", "2025-03-05 12:00", 999},       // no day, so no hour either
  };
  for (const auto& b : bills)
    p.exec("INSERT INTO sales(invoice_no, date, created_at, total) VALUES('INV-' || (SELECT count(*) + 1 FROM sales), "
           "?, ?, ?)",
           {b.date, b.created_at, b.total});
  const json r = get_ok(p, "/api/insights");
  // The seven days are listed from Monday even when nothing was sold. Tuesday is 50 + 0.125 =
  // 50.125, a sum a double holds exactly, so rounding half to even gives 50.12 and not 50.13.
  EXPECT_EQ(r["by_weekday"], json({{{"day", "Mon"}, {"n", 2}, {"t", 130}},
                                   {{"day", "Tue"}, {"n", 2}, {"t", 50.12}},
                                   {{"day", "Wed"}, {"n", 0}, {"t", 0}},
                                   {{"day", "Thu"}, {"n", 0}, {"t", 0}},
                                   {{"day", "Fri"}, {"n", 0}, {"t", 0}},
                                   {{"day", "Sat"}, {"n", 0}, {"t", 0}},
                                   {{"day", "Sun"}, {"n", 2}, {"t", 70.62}}}));
  // One slot for each hour from 08:00 to 22:00, fifteen in all, empty ones included. The hour
  // comes from created_at: the bill dated "2025-03-04 10:15" has none and adds nothing to 10:00.
  const json hours = r["by_hour"];
  ASSERT_EQ(hours.size(), 15u);
  EXPECT_EQ(hours[0], json({{"hour", "08:00"}, {"n", 0}, {"t", 0}}));
  EXPECT_EQ(hours[1], json({{"hour", "09:00"}, {"n", 1}, {"t", 100}}));
  EXPECT_EQ(hours[14], json({{"hour", "22:00"}, {"n", 2}, {"t", 70.62}}));
  // Six bills have a weekday but three have an hour in the list: 09:15, 22:59 and 22:01. The sum
  // shows that no other bill slipped into a slot unchecked above.
  int64_t counted = 0;
  for (const auto& h : hours) counted += h["n"].get<int64_t>();
  EXPECT_EQ(counted, 3);
}

TEST(Insights, DeadStockFromTheLimitOn) {
  Program p;
  // No prices are given, which is why the row checked at the end of the test shows 0 for both.
  auto in_stock = [&](const std::string& purchase_date, const std::string& created_at,
                      const std::string& status = "In Stock") {
    return p.exec("INSERT INTO phones(code, brand, model, status, purchase_date, created_at, imei1) VALUES('#' || "
                  "(SELECT count(*) + 1 FROM phones), 'Apple', 'iPhone 13', ?, ?, ?, '3500')",
                  {status, purchase_date, created_at});
  };
  const int64_t at_limit = in_stock(day_before(45, false), "");
  // The purchase date wins over the day the phone was added: it is 44 days old, not 300, and so
  // one day short of the limit.
  const int64_t short_of = in_stock(day_before(44, false), day_before(300, false) + " 10:00");
  // With an empty purchase date the age is taken from created_at, 100 days. The unreadable
  // purchase date on the next phone gets no such fallback.
  const int64_t by_added = in_stock("", day_before(100, false) + " 10:00");
  in_stock("last spring", day_before(300, false));  // not a date: age 0
  in_stock(day_before(400, false), "", "Sold");

  struct Case {
    std::string setting;
    int64_t limit;
    std::vector<int64_t> dead;
  };
  // The longest in stock comes first, so by_added with 100 days precedes at_limit with 45. A phone
  // is dead once its age reaches the limit: 44 lets short_of in, and 101 leaves out even the 100
  // days.
  const Case cases[] = {
      {"45", 45, {by_added, at_limit}},
      {"many", 45, {by_added, at_limit}},
      {"44", 44, {by_added, at_limit, short_of}},
      {"101", 101, {}},
  };
  for (const auto& c : cases) {
    p.exec("UPDATE settings SET value = ? WHERE key = 'dead_days'", {c.setting});
    const json r = get_ok(p, "/api/insights");
    EXPECT_EQ(r["dead_days"], c.limit) << c.setting;
    std::vector<int64_t> ids;
    for (const auto& d : r["dead"]) ids.push_back(d["id"].get<int64_t>());
    EXPECT_EQ(ids, c.dead) << c.setting;
  }
  // The loop ended with a limit of 101 and an empty list, so the setting goes back to 45 before
  // the second entry, at_limit, is read.
  p.exec("UPDATE settings SET value = '45' WHERE key = 'dead_days'");
  const json dead = get_ok(p, "/api/insights")["dead"][1];
  EXPECT_EQ(dead, json({{"id", at_limit},
                        {"brand", "Apple"},
                        {"model", "iPhone 13"},
                        {"imei1", "3500"},
                        {"sale_price", 0},
                        {"purchase_price", 0},
                        {"purchase_date", day_before(45, false)},
                        {"created_at", ""},
                        {"days", 45}}));
}

TEST(Insights, ModelsThatRunOutWithinTwoWeeksSoonestFirst) {
  Program p;
  struct Model {
    std::string model;
    int sold, in_stock, days_ago;
  };
  // Weeks left is the stock divided by the weekly sales, and a model is listed at up to two weeks.
  // W has no stock, so it would be listed at 0.0 if its sales of 31 days ago still counted.
  const Model models[] = {
      {"X", 5, 2, 3},   // 2 / (5 / 4.33) = 1.7 weeks
      {"Y", 5, 3, 3},   // 2.6 weeks: enough
      {"Z", 1, 0, 0},   // none left: 0.0
      {"V", 5, 1, 30},  // sold on the first day counted: 0.9
      {"W", 5, 0, 31},  // sold before the 30 days
  };
  for (const auto& m : models) {
    const int64_t s = bill(p, day_before(m.days_ago, false), 1, 0);
    // Phone id 0 links the line to no phone, so the sales must be matched to the stock by brand
    // and model.
    for (int i = 0; i < m.sold; ++i) item(p, s, 0, "Apple", m.model, 1);
    for (int i = 0; i < m.in_stock; ++i) phone(p, "Apple", m.model, "In Stock", 1, 1);
  }
  // This phone and the next must not count as stock of Apple's X. Either one would raise it from 2
  // to 3, which is 2.6 weeks, and X would drop out of the list like Y.
  phone(p, "Apple", "X", "Sold", 1, 1);
  phone(p, "Samsung", "X", "In Stock", 1, 1);  // another brand's X
  // Ordered by weeks left, not by units sold: Z with a single sale comes first because none
  // remain.
  EXPECT_EQ(get_ok(p, "/api/insights")["reorder"],
            json({{{"brand", "Apple"}, {"model", "Z"}, {"sold_30d", 1}, {"stock", 0}, {"weeks_left", 0.0}},
                  {{"brand", "Apple"}, {"model", "V"}, {"sold_30d", 5}, {"stock", 1}, {"weeks_left", 0.9}},
                  {{"brand", "Apple"}, {"model", "X"}, {"sold_30d", 5}, {"stock", 2}, {"weeks_left", 1.7}}}));
}

}  // namespace
