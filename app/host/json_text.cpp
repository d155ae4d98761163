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

void write_json_string(std::string& out, const char* s, size_t n) {
  static const char* hex = "0123456789abcdef";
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
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Each ill-formed step becomes one U+FFFD, as the library's replace
    // handler writes it.
    const Utf8Step step = utf8_step(s, n, i);
    if (step.ok) out.append(s + i, step.len);
    else out += "\xEF\xBF\xBD";
    i += step.len;
  }
  out += '"';
}

}  // namespace cv
