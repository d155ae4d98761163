// Reading the program's label images in tests: the PNG header's size, and
// the codes an independent scanner (zbarimg) reads from them.
#pragma once

#include <string>
#include <vector>

namespace cvtest {

struct Size {
  int width, height;
};

// Width and height from the PNG header (signature, IHDR length and type, then
// two big-endian numbers); a test failure when the bytes are no PNG.
Size png_size(const std::string& png);

// What zbarimg reads from the images, one decoded text per line in the
// order given.
std::string scan_barcodes(const std::vector<std::string>& pngs);

}  // namespace cvtest
