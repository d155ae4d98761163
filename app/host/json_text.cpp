// The JSON text writer: strings and numbers appended as the JSON library
// dumps them, so text written here and dumped objects agree to the byte.
#include "app/host/json_text.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/host/host.h"

namespace cv {

void write_json_string(std::string& out, const std::string& s) { write_json_string(out, s.data(), s.size()); }

// The library's own number writer, the one dump() uses.
void write_json_number(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, static_cast<size_t>(end - buf));
}

namespace {

void append_u16(std::string& out, unsigned v) {
  static const char* hex = "0123456789abcdef";
  const char esc[6] = {'\\', 'u', hex[(v >> 12) & 15], hex[(v >> 8) & 15], hex[(v >> 4) & 15], hex[v & 15]};
  out.append(esc, 6);
}

// The code point of a well-formed UTF-8 step of len bytes at p.
unsigned code_point(const unsigned char* p, size_t len) {
  switch (len) {
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    default: return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  }
}

// Ascii: every character outside " " to "~" escaped ("\u00e9", a surrogate
// pair above U+FFFF); otherwise UTF-8 goes out as it is.
template <bool Ascii>
void write_string(std::string& out, const char* s, size_t n) {
  out += '"';
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || (Ascii && c == 0x7F)) append_u16(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Each ill-formed step becomes one U+FFFD, as the library's replace
    // handler writes it.
    const Utf8Step step = utf8_step(s, n, i);
    if constexpr (Ascii) {
      const unsigned cp = step.ok ? code_point(reinterpret_cast<const unsigned char*>(s + i), step.len) : 0xFFFDu;
      if (cp > 0xFFFF) {
        append_u16(out, 0xD800u + ((cp - 0x10000u) >> 10));
        append_u16(out, 0xDC00u + ((cp - 0x10000u) & 0x3FFu));
      } else {
        append_u16(out, cp);
      }
    } else {
      if (step.ok) out.append(s + i, step.len);
      else out += "\xEF\xBF\xBD";
    }
    i += step.len;
  }
  out += '"';
}

}  // namespace

void write_json_string(std::string& out, const char* s, size_t n) { write_string<false>(out, s, n); }

void write_json_ascii(std::string& out, const char* s, size_t n) { write_string<true>(out, s, n); }

}  // namespace cv
