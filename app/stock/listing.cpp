// Reading the stock: the phone list with its filters and pages, the phones
// grouped by model, and the short lists the filter boxes offer.
#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>

#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/stock/handlers.h"
#include "app/stock/stock.h"

namespace cv::stock {

namespace {

// Columns matched exactly by the query argument of the same name.
const char* const EXACT_FILTERS[] = {"status", "brand", "model", "condition", "grade"};

// The filter boxes' lists: the column and the answer's key for its list.
// The order of the columns is that of the facet index (see lookup_indexes).
const std::pair<const char*, const char*> FILTER_LISTS[] = {
    {"brand", "brands"}, {"status", "statuses"}, {"condition", "conditions"}, {"grade", "grades"}};

// The phones a request's query arguments keep: a WHERE clause with its
// parameters and the order the list uses, or the refusal of a price range
// that is not numbers.
struct PhoneFilter {
  std::string where = " WHERE 1=1";
  Params params;
  std::string order;
  std::optional<Reply> refusal;
};

PhoneFilter phone_filter(const Ctx& ctx) {
  PhoneFilter f;
  const std::string q = trim(ctx.query("q"));
  if (!q.empty()) {
    f.where += " AND (brand LIKE ? OR model LIKE ? OR imei1 LIKE ? OR imei2 LIKE ? OR serial LIKE ? OR color LIKE ? OR "
               "supplier LIKE ? OR code LIKE ?)";
    for (int i = 0; i < 8; ++i) f.params.push_back("%" + q + "%");
  }
  for (const char* k : EXACT_FILTERS) {
    const std::string v = ctx.query(k);
    if (!v.empty()) {
      f.where += std::string(" AND ") + k + "=?";
      f.params.push_back(v);
    }
  }
  // Staff filter on the sale price whatever they ask: a range on the buy
  // price would tell them what phones cost.
  const std::string column = is_owner(ctx) && ctx.query("price_field") == "cost" ? "purchase_price" : "sale_price";
  for (const auto& [arg, op] : {std::pair{"min_price", ">="}, std::pair{"max_price", "<="}}) {
    const std::string raw = ctx.query(arg);
    if (raw.empty()) continue;
    auto bound = number_of(json(raw));
    if (!bound) {
      f.refusal = refuse(400, "Price range must be numbers.");
      return f;
    }
    f.where += " AND " + column + " IS NOT NULL AND " + column + " > 0 AND " + column + " " + op + " ?";
    f.params.push_back(*bound);
  }
  const std::string view = ctx.query("view");
  if (view == "with_price") f.where += " AND sale_price IS NOT NULL AND sale_price > 0";
  if (view == "without_price") f.where += " AND (sale_price IS NULL OR sale_price <= 0)";
  f.order = view == "date_wise" ? " ORDER BY purchase_date DESC, id DESC" : " ORDER BY id DESC";
  return f;
}

// The phones columns to select: all of them for the owner; for staff the
// same columns with the cost ones emptied.
std::string listed_columns(const Ctx& ctx, Db& db) {
  if (is_owner(ctx)) return "*";
  std::string columns;
  for (const auto& c : db.columns("phones")) {
    if (!columns.empty()) columns += ", ";
    const bool cost = std::find_if(std::begin(COST_FIELDS), std::end(COST_FIELDS),
                                   [&](const char* k) { return c == k; }) != std::end(COST_FIELDS);
    columns += cost ? "NULL AS " + c : "\"" + c + "\"";
  }
  return columns;
}

}  // namespace

Reply list_phones(Ctx& ctx) {
  PhoneFilter f = phone_filter(ctx);
  if (f.refusal) return *f.refusal;
  const Paging page = read_paging(ctx);
  if (page.refusal) return *page.refusal;
  Db& db = ctx.db();
  const std::string select = "SELECT " + listed_columns(ctx, db) + " FROM phones" + f.where + f.order;
  if (!page.limit) {
    // Without a limit the answer is the whole list (from the offset on), streamed.
    if (!page.offset) return rows_answer(select, std::move(f.params));
    Params params = f.params;
    params.push_back(*page.offset);
    return rows_answer(select + " LIMIT -1 OFFSET ?", std::move(params));
  }
  const json count = db.scalar("SELECT COUNT(*) FROM phones" + f.where, f.params);
  const int64_t offset = page.offset.value_or(0);
  Params params = f.params;
  params.push_back(*page.limit);
  params.push_back(offset);
  json rows = json::array();
  for (auto& r : db.all(select + " LIMIT ? OFFSET ?", params)) rows.push_back(std::move(r));
  return ok({{"rows", std::move(rows)}, {"count", count}, {"offset", offset}, {"limit", *page.limit}});
}

Reply phone_models(Ctx& ctx) {
  const PhoneFilter f = phone_filter(ctx);
  if (f.refusal) return *f.refusal;
  const bool owner = is_owner(ctx);
  // A phone without a price takes no part in the price range.
  std::string sql =
      "SELECT brand, model, COUNT(*) AS count, MIN(CASE WHEN sale_price > 0 THEN sale_price END) AS min_price, "
      "MAX(CASE WHEN sale_price > 0 THEN sale_price END) AS max_price, TOTAL(sale_price) AS sale_total";
  if (owner) sql += ", TOTAL(purchase_price) AS cost";
  sql += " FROM phones" + f.where + " GROUP BY brand, model ORDER BY count DESC, brand, model";
  json models = json::array();
  for (auto& r : ctx.db().all(sql, f.params)) {
    r["sale_total"] = round2(num_of(r, "sale_total"));
    if (owner) r["cost"] = round2(num_of(r, "cost"));
    models.push_back(std::move(r));
  }
  return ok(models);
}

Reply phone_filters(Ctx& ctx) {
  // One pass over a covering index of the four columns gives every
  // combination with its count; each list is folded from those. A value
  // that is empty or blanks only is no choice.
  constexpr size_t N = std::size(FILTER_LISTS);
  std::map<std::string, std::pair<json, int64_t>> lists[N];
  Query q(ctx.db(), "SELECT brand, status, condition, grade, COUNT(*) FROM phones GROUP BY brand, status, condition, grade");
  while (q.step()) {
    const int64_t count = q.int_at(4);
    for (size_t i = 0; i < N; ++i) {
      if (q.is_null(static_cast<int>(i))) continue;
      const std::string text = q.text_at(static_cast<int>(i));
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      auto& entry = lists[i][text];
      if (entry.second == 0) entry.first = q.value_at(static_cast<int>(i));
      entry.second += count;
    }
  }
  json out = json::object();
  for (size_t i = 0; i < N; ++i) {
    const std::string column = FILTER_LISTS[i].first;
    json list = json::array();
    for (const auto& [text, entry] : lists[i]) list.push_back({{column, entry.first}, {"count", entry.second}});
    out[FILTER_LISTS[i].second] = std::move(list);
  }
  return ok(std::move(out));
}

}  // namespace cv::stock
