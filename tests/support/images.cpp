// PNG header reading and zbarimg runs behind images.h.
#include "support/images.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/temp_dir.h"

namespace cvtest {

Size png_size(const std::string& png) {
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // EXPECT does not stop the function, so short input still gets here; the height ends at byte 24.
  if (png.size() < 24) return {-1, -1};
  auto be32 = [&](size_t at) {
    int n = 0;
    // The cast keeps bytes above 127 from turning negative and spoiling the sum: 00 00 01 2C gives
    // 300.
    for (size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(png[at + i]);
    return n;
  };
  return {be32(16), be32(20)};
}

std::string scan_barcodes(const std::vector<std::string>& pngs) {
  TempDir dir;
  std::string cmd = "zbarimg --raw -q";
  for (size_t i = 0; i < pngs.size(); ++i) {
    const std::string file = dir / (std::to_string(i) + ".png");
    // The temporary stream closes at the end of this statement, so the image is fully written
    // before zbarimg starts.
    std::ofstream(file, std::ios::binary) << pngs[i];
    cmd += " '" + file + "'";
  }
  std::string out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

}  // namespace cvtest
