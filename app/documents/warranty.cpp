// The warranty lookup: the sales a customer's phone number, name, bill
// number or part of an IMEI finds, each with its items and the days of
// warranty left.
#include <chrono>

#include "app/documents/documents.h"
#include "app/documents/handlers.h"
#include "app/host/host.h"

namespace cv {

namespace {

constexpr int LOOKUP_LIMIT = 30;

// The day number of a real "%Y-%m-%d" date, or nothing.
std::optional<int64_t> day_of(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year{std::stoi(text.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
                           day{static_cast<unsigned>(std::stoi(text.substr(8, 2)))}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd).time_since_epoch().count();
}

// The text as a LIKE pattern that finds it anywhere, its own "%", "_" and
// "\" matching themselves (with ESCAPE '\').
std::string contains_pattern(const std::string& text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

}  // namespace

namespace documents {

Reply warranty_lookup(Ctx& ctx) {
  const std::string q = trim(ctx.query("q"));
  if (q.empty()) return ok(json::array());
  Db& db = ctx.db();
  const std::string like = contains_pattern(q);
  Rows sales = db.all(
      "SELECT * FROM sales s WHERE s.customer_phone LIKE ?1 ESCAPE '\\' OR s.customer_name LIKE ?1 ESCAPE '\\' "
      "OR s.invoice_no LIKE ?1 ESCAPE '\\' "
      "OR EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_id = s.id AND i.imei1 LIKE ?1 ESCAPE '\\') "
      "ORDER BY s.id DESC LIMIT ?2",
      {like, LOOKUP_LIMIT});
  const bool owner = is_owner(ctx);
  const auto now = day_of(today());
  json out = json::array();
  for (Row& s : sales) {
    // Sale items carry no cost of their own; the bill's profit is the
    // owner's alone.
    if (!owner) s.erase("profit");
    s["items"] = bill_items(db, int_of(s, "id"));
    const auto until = day_of(str_of(s, "warranty_until"));
    s["warranty_left"] = until && now ? json(*until - *now) : json(nullptr);
    out.push_back(std::move(s));
  }
  return ok(out);
}

}  // namespace documents

}  // namespace cv
