// The Code 128 encoder and the label drawing: symbol values, the width table
// read back by an independent scanner (zbarimg), image size and text band.
#include <gtest/gtest.h>

#include <gd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/stock/stock.h"
#include "support/images.h"

namespace {

using cvtest::png_size;
using cvtest::Size;

using Image = std::unique_ptr<gdImage, decltype(&gdImageDestroy)>;
Image load(const std::string& png) {
  return Image(gdImageCreateFromPngPtr(static_cast<int>(png.size()), const_cast<char*>(png.data())), gdImageDestroy);
}

bool dark(gdImagePtr im, int x, int y) {
  const int c = gdImageGetPixel(im, x, y);
  return gdImageRed(im, c) + gdImageGreen(im, c) + gdImageBlue(im, c) < 384;
}

int dark_pixels(gdImagePtr im, int top, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < gdImageSX(im); ++x) n += dark(im, x, y);
  return n;
}

TEST(Code128, StockCodeValuesAndCheck) {
  EXPECT_EQ(cv::code128_values("#00001"), (std::vector<int>{104, 3, 16, 16, 16, 16, 17, 21, 106}));
  EXPECT_EQ(cv::code128_values(""), (std::vector<int>{104, 1, 106}));
  // Characters outside printable ASCII are not encoded, and do not take a
  // position in the check sum.
  EXPECT_EQ(cv::code128_values("Caf\xC3\xA9 1"), cv::code128_values("Caf 1"));
  EXPECT_EQ(cv::code128_values("\t~"), (std::vector<int>{104, 94, 95, 106}));
}

TEST(Code128, TableEntriesAreElevenModulesAndTheStopThirteen) {
  for (int v = 0; v < 107; ++v) {
    const std::string p = cv::CODE128_PATTERNS[v];
    int sum = 0;
    for (char c : p) sum += c - '0';
    EXPECT_EQ(p.size(), v == 106 ? 7u : 6u) << v;
    EXPECT_EQ(sum, v == 106 ? 13 : 11) << v;
  }
  EXPECT_STREQ(cv::CODE128_PATTERNS[106], "2331112");
  EXPECT_STREQ(cv::CODE128_PATTERNS[104], "211214");
}

// Every entry a data or check symbol can use, scanned by a reader that knows
// the published table: one label with all printable characters as data, and
// for each check value 0..102 a stock code that ends in it.
TEST(Code128, EveryTableEntryScans) {
  std::vector<std::string> texts;
  std::string all_printable;
  for (char c = '!'; c <= '~'; ++c) all_printable += c;
  texts.push_back("A " + all_printable);
  std::set<int> checks;
  for (int n = 0; checks.size() < 103 && n < 100000; ++n) {
    const std::string code = cv::fmt_phone_code(n);
    const auto values = cv::code128_values(code);
    if (checks.insert(values[values.size() - 2]).second) texts.push_back(code);
  }
  ASSERT_EQ(checks.size(), 103u);

  std::vector<std::string> pngs;
  std::string expected;
  for (const auto& text : texts) {
    pngs.push_back(cv::barcode_png(text));
    expected += text + "\n";
  }
  EXPECT_EQ(cvtest::scan_barcodes(pngs), expected);
}

TEST(BarcodePng, SizeFollowsModulesAndTextBand) {
  struct Case {
    std::string text;
    int module_width, height;
    bool show_text;
    int quiet_zone;
    Size size;
  };
  const Case cases[] = {
      {"#00001", 3, 110, true, 10, {363, 136}},  // 9 symbols: 8*11 + 13 + 20 modules
      {"#00001", 4, 233, true, 10, {484, 259}},
      {"#00001", 3, 110, false, 10, {363, 110}},
      {"#00001", 2, 60, true, 0, {202, 86}},
      {"#100000", 3, 110, true, 10, {396, 136}},
      {"Caf\xC3\xA9", 1, 50, true, 10, {88, 76}},  // the accented letter has no symbol
  };
  for (const auto& c : cases) {
    const Size s = png_size(cv::barcode_png(c.text, c.module_width, c.height, c.show_text, c.quiet_zone));
    EXPECT_EQ(s.width, c.size.width) << c.text << " " << c.module_width;
    EXPECT_EQ(s.height, c.size.height) << c.text << " " << c.module_width;
  }
}

TEST(BarcodePng, BarsFillTheirRowsAndQuietZonesStayWhite) {
  auto im = load(cv::barcode_png("#00001"));
  ASSERT_TRUE(im);
  const int bar_bottom = 109;
  // Start B opens with a two-module bar right after the ten-module quiet zone.
  for (int y : {0, bar_bottom}) {
    EXPECT_FALSE(dark(im.get(), 29, y));
    EXPECT_TRUE(dark(im.get(), 30, y));
    EXPECT_TRUE(dark(im.get(), 35, y));
    EXPECT_FALSE(dark(im.get(), 36, y));
  }
  for (int x = 0; x < 30; ++x) EXPECT_FALSE(dark(im.get(), x, 50)) << x;
  for (int x = 363 - 30; x < 363; ++x) EXPECT_FALSE(dark(im.get(), x, 50)) << x;
  // The text starts two rows below the bars.
  EXPECT_EQ(dark_pixels(im.get(), 110, 112), 0);
  EXPECT_GT(dark_pixels(im.get(), 112, 114), 0);
}

TEST(BarcodePng, TextIsPrintedCentredUnderTheBars) {
  auto shown = load(cv::barcode_png("#00001"));
  auto hidden = load(cv::barcode_png("#00001", 3, 110, false));
  auto blank = load(cv::barcode_png("", 3, 110, true));
  ASSERT_TRUE(shown && hidden && blank);
  EXPECT_GT(dark_pixels(shown.get(), 110, 136), 0);
  EXPECT_EQ(gdImageSY(blank.get()), 136);
  EXPECT_EQ(dark_pixels(blank.get(), 110, 136), 0);

  int left = gdImageSX(shown.get()), right = -1;
  for (int y = 110; y < 136; ++y)
    for (int x = 0; x < gdImageSX(shown.get()); ++x)
      if (dark(shown.get(), x, y)) left = std::min(left, x), right = std::max(right, x);
  EXPECT_LE(std::abs((left + right) - (gdImageSX(shown.get()) - 1)), 4) << left << ".." << right;
  EXPECT_GT(right - left, 6 * 8);  // a 20-pixel font, not the small built-in one
}

TEST(BarcodePng, AccentedLetterIsPrintedThoughNotEncoded) {
  auto with = load(cv::barcode_png("Caf\xC3\xA9"));
  auto without = load(cv::barcode_png("Caf"));
  ASSERT_TRUE(with && without);
  ASSERT_EQ(gdImageSX(with.get()), gdImageSX(without.get()));
  for (int x = 0; x < gdImageSX(with.get()); ++x)
    ASSERT_EQ(dark(with.get(), x, 0), dark(without.get(), x, 0)) << x;
  EXPECT_GT(dark_pixels(with.get(), 110, 136), dark_pixels(without.get(), 110, 136));
}

}  // namespace
