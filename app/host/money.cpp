// Money rounding and number texts. glibc's printf rounds correctly on the
// double's exact binary value, so "%.2f" already rounds ties to even the way
// the shop's figures need (10.125 gives 10.12, 2.675 gives 2.67).
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "app/host/host.h"

namespace cv {

double round_places(double x, int places) {
  if (!std::isfinite(x)) return x;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", places, x);
  double r = std::strtod(buf, nullptr);
  return r == 0 ? 0.0 : r;  // no "-0.0" in answers
}

// Rounded on every row of the accounts, so it has a quick path. The exact
// x * 100 rounded to a whole n, divided back, is what the text rounding
// gives (n / 100.0 is the double nearest n hundredths, as strtod of the text
// is) whenever the computed x * 100 is clear of a half by more than its
// error: below a million it is off by under 2e-8. Near-ties, larger amounts
// and values that are not finite go through the text.
double round2(double x) {
  if (std::fabs(x) < 1e6) {
    const double y = x * 100, whole = std::floor(y), frac = y - whole;
    if (std::fabs(frac - 0.5) > 1e-6) {
      const double n = frac < 0.5 ? whole : whole + 1;
      return n == 0 ? 0.0 : n / 100;  // no "-0.0" in answers
    }
  }
  return round_places(x, 2);
}

std::string fixed2(double x) { return fmt::format("{:.2f}", round2(x)); }

std::string money_text(double x) {
  std::string plain = fixed2(x);
  const bool negative = !plain.empty() && plain[0] == '-';
  if (negative) plain.erase(0, 1);
  const size_t dot = plain.find('.');
  std::string whole = plain.substr(0, dot), out;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  return (negative ? "-" : "") + out + plain.substr(dot);
}

std::string num_text(double x) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace cv
