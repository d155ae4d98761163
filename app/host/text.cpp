// Small text rules shared by every subsystem.
#include <cmath>
#include <cstdlib>

#include "app/host/frame.h"
#include "app/host/host.h"

namespace cv {

// Turns loose text and JSON values into the forms the program stores, compares and prints:
// trimmed, cut by characters, made valid UTF-8, escaped for HTML or read as numbers. The functions
// share no state. Counting and cutting look only at whether a byte continues a character, while
// cleaning goes through a strict decoder step. The number readers return an empty optional for
// input they cannot read, so a caller can tell that from a real zero.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

size_t text_length(const std::string& s) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped, so "é" (C3 A9) counts as one.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string first_chars(const std::string& s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The cut falls just before the lead byte of character n + 1, so no character is split: n =
      // 2 on "aéb" keeps three bytes.
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

// The length returned is at least 1 even for a bad byte, so a loop that adds it moves on. For E2
// 82 41 it is 2 and not ok, and 41 is then read as a letter of its own.
Utf8Step utf8_step(const char* s, size_t n, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, true};
  size_t len = 0;
  // The narrower ranges refuse overlong forms (after E0 and F0), surrogates (after ED) and code
  // points above U+10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  if (len == 0) return {1, false};
  size_t k = 1;
  for (; k < len && i + k < n; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  return {k, k == len};
}

std::string utf8_clean(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_step(s.data(), s.size(), i);
    if (step.ok) out.append(s, i, step.len);
    else out += "\xEF\xBF\xBD";
    i += step.len;
  }
  return out;
}

std::string brand_model(const std::string& brand, const std::string& model) {
  // The outer trim drops the joining blank when brand or model is empty.
  return trim(trim(brand) + " " + trim(model));
}

std::string upper(std::string s) {
  // Only ASCII letters change; the bytes of longer characters pass through untouched.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string digits_only(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string html_escape(const std::string& s) {
  const std::string clean = utf8_clean(s);
  std::string out;
  out.reserve(clean.size() + clean.size() / 8);
  for (char c : clean) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string field_text(const json& body, const char* key) {
  if (!body.is_object()) return "";
  auto it = body.find(key);
  // A missing key and a null both read as empty text.
  if (it == body.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "True" : "False";
  if (it->is_number_float()) return num_text(it->get<double>());
  return it->dump();
}

bool truthy(const json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<int64_t>() != 0;
  if (v.is_number()) return v.get<double>() != 0;
  // Text counts by being non-empty, so "0" is true.
  if (v.is_string()) return !v.get<std::string>().empty();
  return !v.empty();
}

std::optional<int64_t> whole_of(const json& v) {
  // An unsigned JSON integer above the signed range would wrap to a negative.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Checked before the cast, which is undefined for a double outside the integer's range. The
    // cast drops the fraction: 2.9 gives 2.
    if (!std::isfinite(d) || std::fabs(d) > 9e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (!v.is_string()) return std::nullopt;
  const std::string t = trim(v.get<std::string>());
  size_t start = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  // At most 18 digits fit a signed 64-bit integer without overflow, so stoll below cannot throw. A
  // sign alone is refused.
  if (t.size() == start || t.size() - start > 18 || t.find_first_not_of("0123456789", start) != std::string::npos)
    return std::nullopt;
  const int64_t n = std::stoll(t.substr(start));
  return t[0] == '-' ? -n : n;
}

std::optional<int64_t> path_id(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(text);
}

std::optional<double> number_of(const json& v) {
  double d;
  if (v.is_boolean()) {
    d = v.get<bool>() ? 1 : 0;
  } else if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const std::string t = trim(v.get<std::string>());
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    d = std::strtod(t.c_str(), &end);
    // The whole text must be a number: "12abc" stops at "a" and is refused.
    if (end != t.c_str() + t.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // strtod also accepts "inf" and "nan", which are refused here.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace cv
