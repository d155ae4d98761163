// Code 128 labels: the symbol table, the code set B encoder, the PNG drawing
// (libgd with FreeType for the printed code) and the label endpoint.
#include <gd.h>
#include <gdfontl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/host/host.h"
#include "app/stock/handlers.h"
#include "app/stock/stock.h"

namespace cv {

// Bar and space widths in modules, alternately bar and space starting with a
// bar (ISO/IEC 15417). Values 103 to 105 are Start A, B and C; 106 is the
// stop, whose seventh element is its closing bar.
const char* const CODE128_PATTERNS[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",  //   0
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",  //  10
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  //  20
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",  //  30
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",  //  40
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",  //  50
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",  //  60
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",  //  70
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",  //  80
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",  //  90
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",                             // 100
};

namespace {

constexpr int START_B = 104;
constexpr int STOP = 106;
constexpr int TEXT_BAND = 26;
constexpr int TEXT_GAP = 2;
constexpr double FONT_SIZE = 20;

// Sizes are asked for in pixels, so FreeType is told 72 dots per inch (one
// point is one pixel) instead of libgd's default 96.
gdFTStringExtra pixel_sizes() {
  gdFTStringExtra ex{};
  ex.flags = gdFTEX_RESOLUTION;
  ex.hdpi = 72;
  ex.vdpi = 72;
  return ex;
}

// The font cache must be set up before threads draw text concurrently.
void setup_font_cache() {
  static std::once_flag once;
  std::call_once(once, [] { gdFontCacheSetup(); });
}

// The first label font that opens at the label size, or '' for the built-in
// bitmap font. Chosen once: the fonts of a machine do not change while the
// program runs.
const std::string& label_font() {
  static const std::string chosen = [] {
    const char* windir = std::getenv("WINDIR");
    const std::vector<std::string> candidates = {
        std::string(windir && *windir ? windir : "C:\\Windows") + "/Fonts/arial.ttf",
        "/System/Library/Fonts/Supplemental/Arial.ttf",
        "/System/Library/Fonts/Helvetica.ttc",
        "/Library/Fonts/Arial.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
    for (const auto& path : candidates) {
      int brect[8];
      gdFTStringExtra ex = pixel_sizes();
      if (!gdImageStringFTEx(nullptr, brect, 0, const_cast<char*>(path.c_str()), FONT_SIZE, 0, 0, 0,
                             const_cast<char*>("0"), &ex))
        return path;
    }
    return std::string();
  }();
  return chosen;
}

void draw_text(gdImagePtr im, const std::string& text, int image_width, int top, int color) {
  const std::string& font = label_font();
  if (!font.empty()) {
    int brect[8];
    gdFTStringExtra ex = pixel_sizes();
    char* fontlist = const_cast<char*>(font.c_str());
    char* s = const_cast<char*>(text.c_str());
    int width = static_cast<int>(text_length(text)) * 8;
    int ink_left = 0, ink_top = -static_cast<int>(FONT_SIZE);
    if (!gdImageStringFTEx(nullptr, brect, 0, fontlist, FONT_SIZE, 0, 0, 0, s, &ex)) {
      width = brect[2] - brect[0];
      ink_left = brect[0];
      ink_top = std::min(brect[5], brect[7]);
    }
    // brect is measured with the baseline at y = 0: shift so the ink's left
    // and top edges land where the label wants them. Its top is rounded
    // towards the baseline, and the partly covered row above it is drawn, so
    // the baseline goes one row lower to keep the gap under the bars clear.
    const int x = (image_width - width) / 2 - ink_left;
    const int baseline = top - ink_top + 1;
    ex = pixel_sizes();
    if (!gdImageStringFTEx(im, brect, color, fontlist, FONT_SIZE, 0, x, baseline, s, &ex)) return;
  }
  gdFontPtr f = gdFontGetLarge();
  const int width = static_cast<int>(text.size()) * f->w;
  gdImageString(im, f, (image_width - width) / 2, top,
                reinterpret_cast<unsigned char*>(const_cast<char*>(text.c_str())), color);
}

}  // namespace

std::vector<int> code128_values(const std::string& text) {
  std::vector<int> values{START_B};
  int sum = START_B;
  int position = 0;
  for (unsigned char c : text) {
    if (c < 32 || c > 126) continue;
    const int v = c - 32;
    values.push_back(v);
    sum += v * ++position;
  }
  values.push_back(sum % 103);
  values.push_back(STOP);
  return values;
}

std::string barcode_png(const std::string& text, int module_width, int height, bool show_text, int quiet_zone) {
  module_width = std::max(module_width, 1);
  height = std::max(height, 1);
  quiet_zone = std::max(quiet_zone, 0);

  std::vector<int> widths;
  int modules = 2 * quiet_zone;
  for (int v : code128_values(text))
    for (const char* w = CODE128_PATTERNS[v]; *w; ++w) {
      widths.push_back(*w - '0');
      modules += *w - '0';
    }

  const int image_width = std::max(modules * module_width, 1);
  const int image_height = height + (show_text ? TEXT_BAND : 0);
  gdImagePtr im = gdImageCreate(image_width, image_height);
  if (!im) throw std::runtime_error("barcode image could not be created");
  gdImageColorAllocate(im, 255, 255, 255);  // the first colour is the background
  const int black = gdImageColorAllocate(im, 0, 0, 0);

  int x = quiet_zone * module_width;
  bool bar = true;
  for (int w : widths) {
    const int px = w * module_width;
    if (bar) gdImageFilledRectangle(im, x, 0, x + px - 1, height - 1, black);
    x += px;
    bar = !bar;
  }

  if (show_text && !text.empty()) {
    setup_font_cache();
    draw_text(im, text, image_width, height + TEXT_GAP, black);
  }

  int size = 0;
  void* png = gdImagePngPtr(im, &size);
  gdImageDestroy(im);
  if (!png) throw std::runtime_error("barcode image could not be written as PNG");
  std::string bytes(static_cast<const char*>(png), static_cast<size_t>(size));
  gdFree(png);
  return bytes;
}

namespace stock {

namespace {

// The label size asked for: a whole number clamped to 120..1600, 400 when
// absent or unreadable.
int label_pixels(const std::string& raw) {
  const std::string t = trim(raw);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return 400;
  long long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 400;
    n = std::min(n * 10 + (t[i] - '0'), 1000000LL);  // anything this large clamps alike
  }
  if (negative) n = -n;
  return static_cast<int>(std::clamp(n, 120LL, 1600LL));
}

}  // namespace

Reply phone_barcode(Ctx& ctx) {
  const auto id = path_id(ctx.path_value("id"));
  if (!id) return refuse(404, "not found");
  const auto phone = ctx.db().one("SELECT id, code FROM phones WHERE id=?", {*id});
  if (!phone) return refuse(404, "not found");

  const int pixels = label_pixels(ctx.query("pixels"));
  const int bar_height = std::max(pixels / 3, 60);
  const int module_width = pixels < 700 ? 3 : 4;
  std::string code = str_of(*phone, "code");
  if (code.empty()) code = fmt_phone_code(*id);

  Reply r;
  r.content_type = "image/png";
  r.raw = barcode_png(code, module_width, bar_height, true, 10);
  return r;
}

}  // namespace stock

}  // namespace cv
