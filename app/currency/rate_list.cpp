// The currency list's endpoints: the list, saving and removing a rate, and
// live rates from the rate service.
#include <cmath>

#include "app/currency/currency.h"
#include "app/currency/handlers.h"
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

namespace {

// Serves and edits the table of exchange rates. Each handler that changes it checks its input
// first, writes the change with an audit entry, commits once and answers with the fresh list from
// fx_list, so the interface needs no second request. Each saved rate carries the home currency it
// was made for in base, which fx_rate later compares with the current one.
bool three_letters(const std::string& code) {
  if (code.size() != 3) return false;
  // Only A to Z pass, so the code must be upper-cased before the call: "usd" fails, "USD" passes.
  for (char c : code)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

// Cuts the scheme and anything from the port or path on, so the audit entry names just the host.
// Without "://" the search starts at 0.
std::string host_of(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/:?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

namespace currency {

Reply list_rates(Ctx& ctx) { return ok(fx_list(ctx.db())); }

Reply save_rate(Ctx& ctx) {
  const json& body = ctx.object_body();
  const std::string code = upper(trim(field_text(body, "code")));
  if (!three_letters(code)) return refuse(400, "Currency code must be 3 letters, e.g. USD, PKR, GBP.");
  const std::string home = fx_home();
  if (code == home) return refuse(400, home + " is your home currency - it is always 1.00.");
  std::string name = first_chars(trim(field_text(body, "name")), 60);
  auto rate = number_of(body.value("rate", json(nullptr)));
  if (!rate) return refuse(400, "Rate must be a number, e.g. 3.6725.");
  if (*rate <= 0 || *rate > 1e9) return refuse(400, "Rate must be more than zero.");
  Db& db = ctx.db();
  // An empty name keeps the one already stored, so changing only the rate does not lose it; a new
  // currency without a name is called by its code.
  if (name.empty()) {
    json stored = db.scalar("SELECT name FROM fx_rates WHERE code=?", {code});
    name = stored.is_string() && !stored.get<std::string>().empty() ? stored.get<std::string>() : code;
  }
  // The upsert makes adding and editing the same request. base is rewritten along with the rate,
  // which makes a rate left from an earlier home currency usable again.
  db.run(
      "INSERT INTO fx_rates(code, name, rate, base, updated) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(code) DO UPDATE SET name=excluded.name, rate=excluded.rate, base=excluded.base, "
      "updated=excluded.updated",
      {code, name, *rate, home, now_moment()});
  audit_log(db, "fx", code + "=" + num_text(*rate) + " per " + home);
  db.commit();
  return ok(fx_list(db));
}

Reply remove_rate(Ctx& ctx) {
  const std::string code = upper(trim(ctx.path_value("code")));
  if (!three_letters(code)) return refuse(400, "Unknown currency.");
  if (code == fx_home()) return refuse(400, "You cannot remove your home currency.");
  Db& db = ctx.db();
  // The label is the noun put after the count in the refusal, as in "USD is used by 3 sales".
  struct Use { const char* sql; const char* what; };
  const Use uses[] = {{"SELECT COUNT(*) FROM purchases WHERE currency=?", "purchase bills"},
                      {"SELECT COUNT(*) FROM sales WHERE currency=?", "sales"},
                      {"SELECT COUNT(*) FROM phones WHERE purchase_currency=?", "stock items"}};
  // Stops at the first table that still uses the code, so the refusal names one kind of record
  // even when several hold it.
  for (const auto& use : uses) {
    int64_t n = db.scalar(use.sql, {code}).get<int64_t>();
    if (n > 0)
      return refuse(400, code + " is used by " + std::to_string(n) + " " + use.what +
                             ". It has to stay so those records still make sense.");
  }
  // A code without a row deletes nothing and still gets the list as its answer.
  db.run("DELETE FROM fx_rates WHERE code=?", {code});
  audit_log(db, "fx.delete", code);
  db.commit();
  return ok(fx_list(db));
}

Reply refresh_rates(Ctx& ctx) {
  const std::string home = fx_home();
  if (!three_letters(home))
    return refuse(400, "Your home currency setting is not a 3-letter code, so live rates cannot be looked up.");
  const std::string base = fx_service_base();
  json answer;
  try {
    // The fetch comes before any write, so a failed or unusable answer leaves the saved rates as
    // they were.
    answer = http_json(base + "/v6/latest/" + home);
  } catch (const std::exception& e) {
    return refuse(502, std::string("Could not reach the rate service (") + e.what() +
                           "). Check the internet, or type the rates in by hand.");
  }
  // The order matters: value() throws on anything but an object, so is_object() has to be tested
  // first, and "rates" is looked at only once it is known to exist.
  if (!answer.is_object() || answer.value("result", json(nullptr)) != json("success") || !answer.contains("rates") ||
      !answer["rates"].is_object())
    return refuse(502, "The rate service sent back something unusable. Type the rates in by hand.");

  const json& rates = answer["rates"];
  Db& db = ctx.db();
  const std::string now = now_moment();
  int updated = 0;
  json missing = json::array();
  for (const auto& r : db.all("SELECT code FROM fx_rates ORDER BY rowid")) {
    const std::string code = str_of(r, "code");
    // A row for the home currency is passed over: it counts neither as updated nor as missing.
    if (code == home) continue;
    std::optional<double> value;
    // contains() has to come first, because [] on a const json object needs the key to exist.
    if (rates.contains(code)) value = number_of(rates[code]);
    // A currency the service does not know keeps its old rate and base and is reported in
    // "missing". The test also keeps zero out of the division below.
    if (!value || *value <= 0) {
      missing.push_back(code);
      continue;
    }
    // The service tells how much foreign money one unit of home buys, while the table holds home
    // money per foreign unit, hence the inverse: an answer of 0.25 is stored as 4.0.
    db.run("UPDATE fx_rates SET rate=?, base=?, updated=? WHERE code=?", {round_places(1.0 / *value, 8), home, now, code});
    ++updated;
  }
  audit_log(db, "fx.refresh", std::to_string(updated) + " rates from " + host_of(base) + " (" + home + " base)");
  db.commit();

  json out = fx_list(db);
  out["updated"] = updated;
  // The service's own time stamp is preferred; the moment of this request stands in when it is
  // absent or empty.
  const json stamp = answer.value("time_last_update_utc", json(nullptr));
  out["fetched_at"] = stamp.is_string() && !stamp.get<std::string>().empty() ? stamp : json(now);
  out["missing"] = missing;
  return ok(std::move(out));
}

}  // namespace currency

}  // namespace cv
