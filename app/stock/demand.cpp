// The demand list: the models that sold most in the last days and have no
// unit left in stock, so the shop knows what to buy again.
#include <algorithm>
#include <ctime>
#include <set>

#include "app/host/host.h"
#include "app/stock/handlers.h"
#include "app/stock/stock.h"

namespace cv::stock {

namespace {

constexpr int64_t DAYS_DEFAULT = 60, DAYS_MIN = 7, DAYS_MAX_BACK = 365;
// How many of the best sellers are looked at, and how many are answered.
constexpr int64_t GROUPS_READ = 200;
constexpr size_t ITEMS_MAX = 50;

// The days asked for: a whole number held to 7 to 365; 60 when it does not read.
int64_t demand_days(const std::string& raw) {
  const std::string text = trim(raw);
  if (auto n = whole_of(json(text))) return std::clamp(*n, DAYS_MIN, DAYS_MAX_BACK);
  // Digits too many for a whole number are still far past one end.
  const size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos)
    return text[0] == '-' ? DAYS_MIN : DAYS_MAX_BACK;
  return DAYS_DEFAULT;
}

// Today's date days back, "%Y-%m-%d" (counted at noon, clear of any clock change).
std::string days_back(int64_t days) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_mday -= static_cast<int>(days);
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

Reply demand(Ctx& ctx) {
  const int64_t days = ctx.has_query("days") ? demand_days(ctx.query("days")) : DAYS_DEFAULT;
  const std::string cutoff = days_back(days);
  Db& db = ctx.db();

  // Brand and model in lower case (SQLite's lower, on both sides) of every
  // model that has a unit in stock.
  std::set<std::pair<std::string, std::string>> in_stock;
  {
    Query q(db,
            "SELECT DISTINCT lower(COALESCE(brand, '')), lower(COALESCE(model, '')) FROM phones WHERE status = 'In "
            "Stock'");
    while (q.step()) in_stock.emplace(q.text_at(0), q.text_at(1));
  }

  json items = json::array();
  Query q(db,
          "SELECT si.brand, si.model, COUNT(*) AS sold, MAX(s.date) AS last_sold, lower(COALESCE(si.brand, '')), "
          "lower(si.model) FROM sale_items si JOIN sales s ON s.id = si.sale_id WHERE s.date >= ? AND si.model IS "
          "NOT NULL AND si.model <> '' GROUP BY si.brand, si.model ORDER BY sold DESC, last_sold DESC, si.brand, "
          "si.model LIMIT ?",
          {cutoff, GROUPS_READ});
  while (items.size() < ITEMS_MAX && q.step()) {
    if (in_stock.count({q.text_at(4), q.text_at(5)})) continue;
    items.push_back({{"brand", q.value_at(0)},
                     {"model", q.value_at(1)},
                     {"sold", q.int_at(2)},
                     {"last_sold", q.value_at(3)},
                     {"stock", 0}});
  }
  return ok({{"days", days}, {"items", std::move(items)}});
}

}  // namespace cv::stock
