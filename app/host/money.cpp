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

double round2(double x) { return round_places(x, 2); }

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
