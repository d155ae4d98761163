// The CSV reader of the import: the text decoded (UTF-16 by its mark, UTF-8
// with or without one, else Latin-1), the delimiter found among comma,
// semicolon and tab, and the records tokenised by libcsv into rows.
#include <csv.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/host/host.h"
#include "app/stock/import.h"

namespace cv::stock {

namespace {

void put_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 after its two-byte mark; nothing when it does not decode (an odd
// byte, a lone surrogate).
std::optional<std::string> from_utf16(std::string_view b, bool little) {
  if (b.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(b.size());
  auto unit = [&](size_t i) {
    const unsigned lo = static_cast<unsigned char>(b[i]), hi = static_cast<unsigned char>(b[i + 1]);
    return little ? lo | (hi << 8) : (lo << 8) | hi;
  };
  for (size_t i = 2; i < b.size(); i += 2) {
    unsigned u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= b.size()) return std::nullopt;
      const unsigned low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    put_utf8(out, u);
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_step(s.data(), s.size(), i);
    if (!step.ok) return false;
    i += step.len;
  }
  return true;
}

std::string decode(std::string_view b) {
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE) {
    if (auto t = from_utf16(b, true)) return *t;
    throw std::runtime_error("bad UTF-16");
  }
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF) {
    if (auto t = from_utf16(b, false)) return *t;
    throw std::runtime_error("bad UTF-16");
  }
  if (b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  if (valid_utf8(b)) return std::string(b);
  std::string out;
  out.reserve(b.size() * 2);
  for (unsigned char c : b) put_utf8(out, c);
  return out;
}

// The delimiter of the first 4000 characters: of comma, semicolon and tab,
// the one found the same number of times (at least once) on the most lines,
// quoted text not counted; comma on a tie or when none is found.
char detect_delimiter(const std::string& text) {
  size_t end = 0;
  for (size_t chars = 0; end < text.size() && chars < 4000; ++chars)
    end += utf8_step(text.data(), text.size(), end).len;
  const std::array<char, 3> candidates = {',', ';', '\t'};
  std::array<std::map<size_t, size_t>, 3> lines_with_count;  // per candidate: count on a line -> lines
  std::array<size_t, 3> on_line = {0, 0, 0};
  bool quoted = false, line_has_text = false;
  auto end_line = [&] {
    if (line_has_text)
      for (size_t k = 0; k < 3; ++k)
        if (on_line[k]) ++lines_with_count[k][on_line[k]];
    on_line = {0, 0, 0};
    line_has_text = false;
  };
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') {
      end_line();
      continue;
    }
    line_has_text = true;
    for (size_t k = 0; k < 3; ++k)
      if (c == candidates[k]) ++on_line[k];
  }
  end_line();
  char best = ',';
  size_t best_lines = 0;
  for (size_t k = 0; k < 3; ++k) {
    size_t most = 0;
    for (const auto& [count, lines] : lines_with_count[k]) most = std::max(most, lines);
    if (most > best_lines) best = candidates[k], best_lines = most;
  }
  return best;
}

struct Records {
  SheetRows* out;
  size_t keep;
  SheetRow row;
  size_t fields = 0;
  int last_end = 0;  // the character that ended the record before
  bool keeping() const { return out->rows.size() < keep; }
};

void on_field(void* s, size_t len, void* data) {
  auto* r = static_cast<Records*>(data);
  if (r->keeping() && len) {
    std::string t = trim(std::string(static_cast<const char*>(s), len));
    if (!t.empty()) r->row.cells[r->fields] = std::move(t);
  }
  ++r->fields;
}

void on_record(int end, void* data) {
  auto* r = static_cast<Records*>(data);
  // A line end reads as "\r\n" or as either alone; the "\n" of "\r\n" ends
  // no record of its own.
  const bool second_half = r->fields == 0 && end == '\n' && r->last_end == '\r';
  r->last_end = end;
  if (second_half) return;
  r->row.number = r->out->last = ++r->out->count;
  if (r->keeping()) r->out->rows.push_back(std::move(r->row));
  r->row.cells.clear();
  r->fields = 0;
}

int only_blank(unsigned char c) { return c == ' '; }

}  // namespace

SheetRows csv_rows(std::string_view bytes, size_t keep) {
  SheetRows out;
  const std::string text = decode(bytes);
  csv_parser p;
  if (csv_init(&p, CSV_REPALL_NL) != 0) throw std::runtime_error("csv_init");
  csv_set_delim(&p, static_cast<unsigned char>(detect_delimiter(text)));
  csv_set_space_func(&p, only_blank);
  Records r{&out, keep, {}, 0, 0};
  const size_t done = csv_parse(&p, text.data(), text.size(), on_field, on_record, &r);
  // libcsv reads an opening quote that never closes as a field running to
  // the end of the file; that is a broken file, not one long cell. (State 2
  // is libcsv's "field begun".)
  const bool open_quote = p.quoted && p.pstate == 2;
  const bool failed = done != text.size() || open_quote || csv_fini(&p, on_field, on_record, &r) != 0;
  csv_free(&p);
  if (failed) {
    out = SheetRows{};
    out.refusal = IMPORT_UNREADABLE;
  }
  return out;
}

}  // namespace cv::stock
