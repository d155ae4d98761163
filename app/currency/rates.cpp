// Rate lookup, request currencies and the currency list.
#include "app/currency/currency.h"
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

namespace {

// Decides which exchange rate applies to an amount. The request functions clean the code and ask
// fx_rate, which answers with a multiplier or a refusal text that they wrap in a 400 reply.
// fx_list judges every row by the same conditions to set its flags, so a change to the rule in one
// has to be made in the other.
double rate_number(const Row& row) {
  auto n = number_of(row.value("rate", json(0)));
  return n ? *n : 0;
}

}  // namespace

std::string fx_home() {
  Db db(pooled, paths().db_path);
  // A setting made of spaces trims to empty and so falls back as well.
  std::string home = upper(trim(setting(db, "currency")));
  return home.empty() ? "AED" : home;
}

FxRate fx_rate(Db& db, const std::string& raw_code) {
  const std::string home = fx_home();
  const std::string code = upper(trim(raw_code));
  // An empty code means home money, so requests that name no currency work without any saved rate.
  if (code.empty() || code == home) return {1.0, ""};
  auto row = db.one("SELECT * FROM fx_rates WHERE code=?", {code});
  if (!row)
    return {std::nullopt, code + " is not in your currency list yet. Add it in Settings \u2192 Currencies & exchange rates."};
  const double rate = rate_number(*row);
  if (rate <= 0)
    return {std::nullopt, "No exchange rate saved for " + code +
                              " yet. Set it in Settings \u2192 Currencies & exchange rates (or press \u2018Fetch live "
                              "rates\u2019)."};
  const std::string base = str_of(*row, "base");
  const std::string clean_base = upper(trim(base));
  // A rate is good only for the home currency it was saved under. A row with an empty base passes
  // as if it were saved for the present one.
  if (!clean_base.empty() && clean_base != home)
    return {std::nullopt, "The " + code + " rate was saved when your home currency was " + base + ", not " + home +
                              ". Update it in Settings \u2192 Currencies & exchange rates."};
  return {rate, ""};
}

RequestCurrency req_currency(Db& db, const json& body) {
  const std::string code = upper(trim(field_text(body, "currency")));
  const std::string home = fx_home();
  // Checked here as well as in fx_rate so that an empty code comes back as the home code.
  if (code.empty() || code == home) return {home, 1.0, std::nullopt};
  FxRate r = fx_rate(db, code);
  // The multiplier is 0 here, so callers must look at refusal before they convert anything.
  if (!r.multiplier) return {code, 0, refuse(400, r.refusal)};
  return {code, *r.multiplier, std::nullopt};
}

RequestCurrency req_buy_currency(Db& db, const json& body) { return req_currency(db, body); }

json fx_list(Db& db) {
  const std::string home = fx_home();
  json rates = json::array();
  for (auto& r : db.all("SELECT code, name, rate, base, updated FROM fx_rates ORDER BY code")) {
    const std::string code = str_of(r, "code");
    const std::string base = upper(trim(str_of(r, "base")));
    const bool is_home = code == home;
    // With home AED, a USD row with rate 3.67 and base "PKR" gets usable false and stale true;
    // with an empty base it gets usable true and stale false.
    r["usable"] = is_home || (rate_number(r) > 0 && (base.empty() || base == home));
    r["stale"] = !base.empty() && base != home;
    r["home"] = is_home;
    rates.push_back(std::move(r));
  }
  return {{"home", home}, {"rates", rates}};
}

}  // namespace cv
