// The PDF writer: escaping, the line limit, the file's structure, and the
// result read back by qpdf and pdftotext.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/documents/documents.h"
#include "tests/support/pdf_check.h"

namespace {

using cv::BillLine;

// Checks the PDF builder at two levels: how one string is escaped, and the bytes of a whole
// document. The layout tests cut the content stream out of the built text and count or compare its
// operators, using generated lines that carry their own number. The structure test follows the
// file's offsets from the trailer to the cross-reference table and on to the objects. The last
// test compares what an outside reader gives back. The notice is held in escaped form, as it
// stands in the stream.
const std::string NOTICE = "... \\(continued on printed copy\\)";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The content stream between "stream\n" and "\nendstream".
std::string stream_of(const std::string& pdf) {
  // The first "stream\n" is the opening keyword, since "endstream" comes after it, and 7 is the
  // length of that marker. Both markers must be present.
  const size_t from = pdf.find("stream\n") + 7;
  return pdf.substr(from, pdf.find("\nendstream") - from);
}

std::vector<BillLine> numbered(int n) {
  std::vector<BillLine> lines;
  for (int i = 1; i <= n; ++i) lines.push_back({"Line " + std::to_string(i), 10, i % 2 == 0});
  return lines;
}

TEST(PdfStr, EscapesAndReplacesCharacters) {
  struct Case {
    std::string in, out;
  };
  // A valid character outside printable ASCII becomes one "?" whatever its length, while the
  // invalid pair C0 80 gives two. After the lone E2, the "(" is still read by itself and escaped.
  const Case cases[] = {
      {"Plain text 123 ~!@#$%^&*{}[]<>/", "Plain text 123 ~!@#$%^&*{}[]<>/"},
      {"a(b)c\\d", "a\\(b\\)c\\\\d"},
      {"((x))", "\\(\\(x\\)\\)"},
      {"tab\tline\nend\r", "tab?line?end?"},
      {std::string("nul\0x", 5), "nul?x"},
      {"\x7f", "?"},
      {"caf\xc3\xa9 \xe2\x82\xac 5", "caf? ? 5"},                                // é, €
      {"\xd9\x85\xd8\xaa\xd8\xac\xd8\xb1 \xd8\xa7\xd9\x84\xd9\x87\xd8\xa7\xd8\xaa\xd9\x81", "???? ??????"},  // Arabic
      {"ok \xe2\x9c\x85 \xf0\x9f\x99\x8f", "ok ? ?"},                        // emoji of 3 and 4 bytes
      {"\xe2\x9c", "?"},                                                     // broken off at the end
      {"\xc0\x80 a\xe2(", "?? a?\\("},                                       // overlong form; broken by "("
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::pdf_str(c.in), c.out) << c.in;
}

TEST(PdfDoc, ContentStreamOfLines) {
  const std::string stream = stream_of(cv::pdf_doc({{"Shop (Main)", 17, true}, {"a\\b", 9, false}}));
  EXPECT_EQ(stream,
            "BT\n15 TL\n50 790 Td\n"
            "/F2 17 Tf\n(Shop \\(Main\\)) Tj\nT*\n"
            "/F1 9 Tf\n(a\\\\b) Tj\nT*\n"
            "ET");
  EXPECT_EQ(stream_of(cv::pdf_doc({})), "BT\n15 TL\n50 790 Td\nET");
}

TEST(PdfDoc, AtMostFortySevenLinesThenTheNotice) {
  struct Case {
    int lines;
    size_t shown;
    bool notice;
  };
  for (const Case c : {Case{0, 0, false}, Case{1, 1, false}, Case{47, 47, false}, Case{48, 47, true},
                       Case{60, 47, true}}) {
    const std::string stream = stream_of(cv::pdf_doc(numbered(c.lines)));
    EXPECT_EQ(count_of(stream, "T*"), c.shown) << c.lines;
    EXPECT_EQ(count_of(stream, " Tf\n"), c.shown) << c.lines;
    // The notice adds a Tj but neither a Tf nor a T*, so 48 lines give 47 of those and 48 Tj.
    EXPECT_EQ(count_of(stream, ") Tj"), c.shown + (c.notice ? 1 : 0)) << c.lines;
    if (c.shown) {
      EXPECT_NE(stream.find("(Line " + std::to_string(c.shown) + ") Tj\nT*"), std::string::npos);
    }
    EXPECT_EQ(stream.find("(Line " + std::to_string(c.shown + 1) + ")"), std::string::npos) << c.lines;
    // The notice stays in the last font chosen and moves to no further line.
    if (c.notice) {
      EXPECT_TRUE(stream.ends_with("(Line 47) Tj\nT*\n(" + NOTICE + ") Tj\nET")) << stream;
    } else {
      EXPECT_EQ(stream.find("continued"), std::string::npos);
    }
  }
}

TEST(PdfDoc, HeaderObjectsAndTrailer) {
  const std::string pdf = cv::pdf_doc(numbered(3));
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                              "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
                              "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]"
                              "/Resources<</Font<</F1 5 0 R/F2 6 0 R>>>>/Contents 4 0 R>>\nendobj\n4 0 obj\n"));
  EXPECT_NE(pdf.find("\nendstream\nendobj\n"
                     "5 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>\nendobj\n"
                     "6 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold/Encoding/WinAnsiEncoding>>\nendobj\n"
                     "xref\n0 7\n0000000000 65535 f \n"),
            std::string::npos);
  const std::string stream = stream_of(pdf);
  // The length covers the bytes between the two markers, without the line break before
  // "endstream".
  EXPECT_NE(pdf.find("<</Length " + std::to_string(stream.size()) + ">>\nstream\n"), std::string::npos);

  const std::regex tail("trailer\n<</Size 7/Root 1 0 R>>\nstartxref\n(\\d+)\n%%EOF\n$");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pdf, m, tail));
  const size_t xref = std::stoul(m[1]);
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);

  // Six entries of 20 bytes, each pointing at its object's number line.
  const size_t first = xref + std::string("xref\n0 7\n0000000000 65535 f \n").size();
  for (int i = 0; i < 6; ++i) {
    const std::string entry = pdf.substr(first + 20 * i, 20);
    ASSERT_TRUE(std::regex_match(entry, std::regex("\\d{10} 00000 n \n"))) << entry;
    const std::string head = std::to_string(i + 1) + " 0 obj\n";
    // The first ten digits are a byte offset from the start of the file, and the object's number
    // line must begin exactly there.
    EXPECT_EQ(pdf.compare(std::stoul(entry.substr(0, 10)), head.size(), head), 0) << i + 1;
  }
  EXPECT_EQ(pdf.compare(first + 120, 8, "trailer\n"), 0);
}

TEST(PdfDoc, ReadersAcceptAndReadBack) {
  std::vector<BillLine> lines = {{"Shop (Main) \\ Co", 17, true},
                                 {"", 9, false},
                                 {"\xd9\x85\xd8\xaa\xd8\xac\xd8\xb1 caf\xc3\xa9", 10, false}};
  // The three lines above use up three of the 47 places, so only 44 of the 50 numbered ones fit.
  // The empty line takes a place but is not among the lines read back, and the reader undoes the
  // escaping.
  std::vector<std::string> expected = {"Shop (Main) \\ Co", "???? caf?"};
  for (const auto& l : numbered(50)) lines.push_back(l);
  for (int i = 1; i <= 44; ++i) expected.push_back("Line " + std::to_string(i));
  expected.push_back("... (continued on printed copy)");

  EXPECT_EQ(cvtest::pdf_lines(cv::pdf_doc(lines)), expected);
  EXPECT_EQ(cvtest::pdf_lines(cv::pdf_doc({})), std::vector<std::string>{});
}

}  // namespace
