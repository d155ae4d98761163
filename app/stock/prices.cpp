// Bulk sell-price updates for one brand and/or model: a preview of what
// would change, or the change itself with a history line per phone and one
// audit line, all in the request's one transaction.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/stock/handlers.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv::stock {

namespace {

// The price modes: the amount becomes the price, is added, taken off, or
// added or taken off as a percentage.
enum class PriceMode { Set, Add, Sub, PctAdd, PctSub };
constexpr std::pair<const char*, PriceMode> PRICE_MODES[] = {{"set", PriceMode::Set},
                                                             {"add", PriceMode::Add},
                                                             {"sub", PriceMode::Sub},
                                                             {"pct_add", PriceMode::PctAdd},
                                                             {"pct_sub", PriceMode::PctSub}};

// How many changes a preview shows.
constexpr size_t SAMPLE_SIZE = 5;

double new_price(PriceMode mode, double old, double amount) {
  double p = amount;
  switch (mode) {
    case PriceMode::Set: p = amount; break;
    case PriceMode::Add: p = old + amount; break;
    case PriceMode::Sub: p = old - amount; break;
    case PriceMode::PctAdd: p = old * (1 + amount / 100); break;
    case PriceMode::PctSub: p = old * (1 - amount / 100); break;
  }
  // Never below 0, and never past the money ceiling, so that updates
  // repeated on the same phones cannot grow a price without bound.
  return round2(std::clamp(p, 0.0, MONEY_MAX));
}

// The amount as the audit line shows it: the shortest text that reads back
// as the same number, without a trailing ".0" (10, 12.5).
std::string general_text(double x) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general);
  return std::string(buf, res.ptr);
}

struct PriceChange {
  int64_t id;
  double old_price, new_price;
};

}  // namespace

Reply update_prices(Ctx& ctx) {
  const json& body = ctx.object_body(true);
  const std::string brand = trim(field_text(body, "brand"));
  const std::string model = trim(field_text(body, "model"));
  if (brand.empty() && model.empty()) return refuse(400, "Choose a brand (and/or model) first.");
  const std::string mode_text = given(body, "mode") ? trim(field_text(body, "mode")) : "set";
  const auto mode_it = std::find_if(std::begin(PRICE_MODES), std::end(PRICE_MODES),
                                    [&](const auto& m) { return mode_text == m.first; });
  if (mode_it == std::end(PRICE_MODES)) return refuse(400, "Unknown price mode.");
  const PriceMode mode = mode_it->second;
  NumberRule rule{"Amount", -MONEY_MAX, MONEY_MAX, "Amount must be a number.", "Amount must be a number.",
                  "Amount must be a number."};
  double amount = 0;
  if (auto r = read_number(body, "amount", rule, 0, amount)) return *r;
  // Left out, the phones in stock; sent empty, phones of every status.
  const std::string status = present(body, "status") ? trim(field_text(body, "status")) : "In Stock";
  if (auto r = too_long({{brand, TEXT_NAME, "Brand"}, {model, TEXT_NAME, "Model"}, {status, TEXT_SHORT, "Status"}}))
    return *r;
  const bool dry_run = body.contains("dry_run") && truthy(body["dry_run"]);

  std::string where = " WHERE 1=1";
  Params params;
  if (!status.empty()) {
    where += " AND status = ?";
    params.push_back(status);
  }
  if (!brand.empty()) {
    where += " AND brand = ? COLLATE NOCASE";
    params.push_back(brand);
  }
  if (!model.empty()) {
    where += " AND model = ? COLLATE NOCASE";
    params.push_back(model);
  }

  // Every change is worked out before anything is written; the request's
  // write transaction holds the prices still until it ends.
  Db& db = ctx.db();
  int64_t matched = 0;
  std::vector<PriceChange> changes;
  json sample = json::array();
  {
    Query q(db, "SELECT id, brand, model, code, sale_price FROM phones" + where + " ORDER BY id", params);
    while (q.step()) {
      ++matched;
      const double old_price = q.is_null(4) ? 0 : q.num_at(4);
      const double price = new_price(mode, old_price, amount);
      if (std::fabs(price - old_price) < 0.005) continue;
      changes.push_back({q.int_at(0), old_price, price});
      if (sample.size() < SAMPLE_SIZE)
        sample.push_back({{"brand", q.value_at(1)},
                          {"model", q.value_at(2)},
                          {"code", q.value_at(3)},
                          {"old", old_price},
                          {"new", price}});
    }
  }
  const int64_t count = static_cast<int64_t>(changes.size());
  if (dry_run) return ok({{"count", count}, {"matched", matched}, {"sample", std::move(sample)}});

  for (const PriceChange& c : changes) {
    db.run("UPDATE phones SET sale_price = ? WHERE id = ?", {c.new_price, c.id});
    log_event(db, c.id, "price_updated",
              "Sell price " + fixed2(c.old_price) + " -> " + fixed2(c.new_price) + " (bulk update)");
  }
  if (count > 0)
    audit_log(db, "prices.update",
              (brand.empty() ? "*" : brand) + " " + (model.empty() ? "*" : model) + " mode=" + mode_text +
                  " amount=" + general_text(amount) + " status=" + status + " -> " + std::to_string(count) +
                  " phone(s)");
  db.commit();
  return ok({{"ok", true}, {"updated", count}, {"matched", matched}});
}

}  // namespace cv::stock
