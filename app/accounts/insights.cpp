// The owner's insights: when the shop sells (by weekday and by the hour a
// bill was made), which phones have sat in stock too long, and which models
// will run out within two weeks at the pace of the last 30 days.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <utility>

#include "app/accounts/accounts.h"
#include "app/accounts/calendar.h"
#include "app/accounts/figures.h"
#include "app/accounts/handlers.h"
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv::accounts {

namespace {

const char* const WEEKDAYS[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr int FIRST_HOUR = 8, LAST_HOUR = 22;
// Weeks in a month, for turning 30 days of sales into a weekly pace.
constexpr double WEEKS_PER_MONTH = 4.33;
constexpr double REORDER_WEEKS = 2;

struct Tally {
  int64_t n = 0;
  double t = 0;
  void add(double total) {
    ++n;
    t = round2(t + total);
  }
};

// The hour of a "%Y-%m-%d %H:%M" moment from its 12th and 13th characters,
// or -1 when they are not two digits.
int hour_of(const std::string& moment) {
  if (moment.size() < 13) return -1;
  const char a = moment[11], b = moment[12];
  if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b))) return -1;
  return (a - '0') * 10 + (b - '0');
}

void selling_times(Db& db, json& out) {
  std::array<Tally, 7> days{};
  std::array<Tally, LAST_HOUR - FIRST_HOUR + 1> hours{};
  Query q(db, "SELECT date, created_at, total FROM sales");
  while (q.step()) {
    const auto day = calendar::day_number(q.text_at(0).substr(0, 10));
    if (!day) continue;
    days[static_cast<size_t>(calendar::weekday(*day))].add(q.num_at(2));
    const int hour = hour_of(q.text_at(1));
    if (hour >= FIRST_HOUR && hour <= LAST_HOUR) hours[static_cast<size_t>(hour - FIRST_HOUR)].add(q.num_at(2));
  }
  json by_weekday = json::array(), by_hour = json::array();
  for (size_t i = 0; i < days.size(); ++i)
    by_weekday.push_back({{"day", WEEKDAYS[i]}, {"n", days[i].n}, {"t", days[i].t}});
  for (size_t i = 0; i < hours.size(); ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%02d:00", FIRST_HOUR + static_cast<int>(i));
    by_hour.push_back({{"hour", label}, {"n", hours[i].n}, {"t", hours[i].t}});
  }
  out["by_weekday"] = std::move(by_weekday);
  out["by_hour"] = std::move(by_hour);
}

using StockCounts = std::map<std::pair<std::string, std::string>, int64_t>;  // brand, model

// Phones in stock whose age (from the day bought, or the day added when no
// purchase date is written) has reached the limit, oldest first; the same
// pass counts the phones in stock by brand and model.
json dead_stock(Db& db, int64_t now, int64_t limit, StockCounts& stock) {
  std::vector<std::pair<int64_t, json>> dead;
  Query q(db,
          "SELECT id, brand, model, imei1, sale_price, purchase_price, purchase_date, created_at FROM phones "
          "WHERE status = 'In Stock'");
  while (q.step()) {
    ++stock[{q.text_at(1), q.text_at(2)}];
    const std::string bought = q.text_at(6);
    const auto day = calendar::day_number((bought.empty() ? q.text_at(7) : bought).substr(0, 10));
    const int64_t age = day ? now - *day : 0;
    if (age < limit) continue;
    json phone = q.row();
    phone["days"] = age;
    dead.emplace_back(age, std::move(phone));
  }
  std::stable_sort(dead.begin(), dead.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  json out = json::array();
  for (auto& [age, phone] : dead) out.push_back(std::move(phone));
  return out;
}

// Models sold in the last 30 days whose stock lasts less than two weeks at
// that pace, the soonest gone first.
json reorder(Db& db, int64_t now, const StockCounts& stock_of) {
  struct Entry {
    double weeks;
    json row;
  };
  std::vector<Entry> list;
  Query q(db,
          "SELECT si.brand, si.model, count(*) AS n FROM sales s JOIN sale_items si ON si.sale_id = s.id "
          "WHERE s.date >= ? GROUP BY si.brand, si.model ORDER BY si.brand, si.model",
          {calendar::day_text(now - 30)});
  while (q.step()) {
    const int64_t n = q.int_at(2);
    auto in_stock = stock_of.find({q.text_at(0), q.text_at(1)});
    const int64_t stock = in_stock == stock_of.end() ? 0 : in_stock->second;
    const double pace = static_cast<double>(n) / WEEKS_PER_MONTH;
    const double weeks = pace == 0 ? 99.0 : round_places(static_cast<double>(stock) / pace, 1);
    if (weeks >= REORDER_WEEKS) continue;
    list.push_back({weeks, {{"brand", q.value_at(0)},
                            {"model", q.value_at(1)},
                            {"sold_30d", n},
                            {"stock", stock},
                            {"weeks_left", weeks}}});
  }
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.weeks < b.weeks; });
  json out = json::array();
  for (auto& e : list) out.push_back(std::move(e.row));
  return out;
}

}  // namespace

Reply insights(Ctx& ctx) {
  Db& db = ctx.db();
  const int64_t now = *calendar::day_number(today());
  const int64_t dead_days = whole_setting(settings_of(db), "dead_days", 45);
  json out = json::object();
  selling_times(db, out);
  StockCounts stock;
  out["dead"] = dead_stock(db, now, dead_days, stock);
  out["reorder"] = reorder(db, now, stock);
  out["dead_days"] = dead_days;
  return ok(std::move(out));
}

}  // namespace cv::accounts
