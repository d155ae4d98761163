// Currencies: the home currency, the currency list with rates and the rules
// that turn an amount typed in another currency into home money. A currency
// without a usable rate is refused, never guessed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// The home currency code: the setting "currency", trimmed and upper-cased;
// "AED" when absent or empty.
std::string fx_home();

// The multiplier from a currency to home money, or the refusal text.
struct FxRate {
  std::optional<double> multiplier;
  std::string refusal;
};
FxRate fx_rate(Db& db, const std::string& code);

// The currency a request's amounts were typed in (the body's "currency").
struct RequestCurrency {
  std::string code;
  double multiplier = 1.0;
  std::optional<Reply> refusal;  // 400 with the rate lookup's text
};
RequestCurrency req_currency(Db& db, const json& body);
// The same rule for the currency stock was bought in.
RequestCurrency req_buy_currency(Db& db, const json& body);

// The currency list for the interface: home and every rate with its flags.
json fx_list(Db& db);

// GET of a JSON document: the system curl first (it uses the operating
// system's certificates), then the built-in client. Throws with the reason.
json http_json(const std::string& url, double limit_seconds = 15);

// The rate service's base address: CELVANO_FX_URL, or the public service.
std::string fx_service_base();

std::vector<Route> currency_routes();

}  // namespace cv
