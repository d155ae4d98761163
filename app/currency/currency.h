// Currencies: the home currency, the currency list with rates and the rules
// that turn an amount typed in another currency into home money.
#pragma once

#include <vector>

namespace cv {

struct SeedCurrency {
  const char* code;  // three-letter ISO 4217 code
  const char* name;  // usual English name
};

// FX_SEED: the 155 currencies every shop's list starts with, ordered by code.
const std::vector<SeedCurrency>& fx_seed();

}  // namespace cv
