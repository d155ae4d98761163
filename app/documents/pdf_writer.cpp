// The PDF writer: one A4 page of text lines in the two standard Helvetica
// fonts, written by hand so that a bill needs no document library and comes
// out byte for byte the same on every platform.
#include <fmt/format.h>

#include "app/documents/documents.h"
#include "app/host/host.h"

namespace cv {

namespace {

// Lines past this many are replaced by CONTINUED; the page holds no more at
// a 15-point leading from the top margin.
constexpr size_t MAX_LINES = 47;
constexpr const char* CONTINUED = "... (continued on printed copy)";

// The objects after the content stream's: fonts F1 and F2 are referenced
// from the page by these numbers.
constexpr const char* CATALOG = "<</Type/Catalog/Pages 2 0 R>>";
constexpr const char* PAGES = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
constexpr const char* PAGE =
    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</Font<</F1 5 0 R/F2 6 0 R>>>>/Contents 4 0 R>>";
constexpr const char* FONT_REGULAR = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";
constexpr const char* FONT_BOLD = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold/Encoding/WinAnsiEncoding>>";

std::string content_stream(const std::vector<BillLine>& lines) {
  std::string s = "BT\n15 TL\n50 790 Td";
  size_t written = 0;
  for (const auto& line : lines) {
    if (written == MAX_LINES) {
      // The notice keeps whatever font the last line chose.
      s += fmt::format("\n({}) Tj", pdf_str(CONTINUED));
      break;
    }
    s += fmt::format("\n/F{} {} Tf\n({}) Tj\nT*", line.bold ? 2 : 1, line.size, pdf_str(line.text));
    ++written;
  }
  s += "\nET";
  return s;
}

}  // namespace

std::string pdf_str(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\\' || c == '(' || c == ')') out += '\\';
      out += (c >= 32 && c <= 126) ? static_cast<char>(c) : '?';
      ++i;
      continue;
    }
    // One "?" per character (or broken sequence), not per byte.
    i += utf8_step(text.data(), text.size(), i).len;
    out += '?';
  }
  return out;
}

std::string pdf_doc(const std::vector<BillLine>& lines) {
  const std::string stream = content_stream(lines);
  const std::string objects[] = {
      CATALOG,
      PAGES,
      PAGE,
      fmt::format("<</Length {}>>\nstream\n{}\nendstream", stream.size(), stream),
      FONT_REGULAR,
      FONT_BOLD,
  };
  constexpr size_t count = std::size(objects);

  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < count; ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }

  const size_t xref_at = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", count + 1);
  for (size_t at : offsets) out += fmt::format("{:010d} 00000 n \n", at);
  out += fmt::format("trailer\n<</Size {}/Root 1 0 R>>\nstartxref\n{}\n%%EOF\n", count + 1, xref_at);
  return out;
}

}  // namespace cv
