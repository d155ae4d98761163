// Which coding an answer goes out in: Accept-Encoding as clients write it,
// and the media types worth compressing.
#include <gtest/gtest.h>

#include "app/host/compression.h"

namespace {

using cv::Coding;

// Checks two decisions about answers: which coding to pick from the client's header, and whether a
// media type is worth compressing. Each test runs a table of header values through one function,
// without a server.
TEST(Compression, TheCodingFollowsTheClientsAcceptEncoding) {
  struct Case {
    const char* header;
    Coding coding;
  };
  // The highest q wins and a missing q counts as 1; ties go to zstd, then br, then gzip. "*"
  // stands for codings not named, so "zstd;q=0, *;q=0.5" gives br. An unreadable or too large q
  // rules its coding out: with "zstd;q=2, gzip;q=0.1" gzip is chosen.
  const Case cases[] = {
      {"", Coding::Identity},
      {"identity", Coding::Identity},
      {"deflate", Coding::Identity},
      {"gzip", Coding::Gzip},
      {"x-gzip", Coding::Gzip},
      {"br", Coding::Brotli},
      {"zstd", Coding::Zstd},
      {"gzip, deflate, br, zstd", Coding::Zstd},  // Chromium, Firefox
      {"gzip, deflate, br", Coding::Brotli},       // Safari
      {"GZIP ; Q=1", Coding::Gzip},
      {"gzip;q=0", Coding::Identity},
      {"gzip;q=0.000, deflate", Coding::Identity},
      {"zstd;q=0, gzip, br", Coding::Brotli},
      {"gzip;q=0.5, br;q=0.8", Coding::Brotli},
      {"br;q=0.5, gzip", Coding::Gzip},
      {"br;level=5;q=0.2, gzip;q=0.1", Coding::Brotli},
      {"*", Coding::Zstd},
      {"*;q=0", Coding::Identity},
      {"gzip;q=0, *", Coding::Zstd},
      {"zstd;q=0, *;q=0.5", Coding::Brotli},
      {"zstd;q=0, br;q=0, *", Coding::Gzip},
      {"identity, gzip;q=0.5", Coding::Identity},
      {"identity;q=0.1, gzip", Coding::Gzip},
      {"gzip;q=abc", Coding::Identity},
      {"zstd;q=2, gzip;q=0.1", Coding::Gzip},
      {",, gzip ,", Coding::Gzip},
  };
  // Names are compared instead of enum values so that a failure prints readable text.
  for (const auto& c : cases)
    EXPECT_EQ(cv::coding_name(cv::accepted_coding(c.header)), std::string(cv::coding_name(c.coding))) << c.header;
}

TEST(Compression, OnlyTextAndJsonAreCompressed) {
  struct Case {
    const char* type;
    bool compressed;
  };
  // Parameters after ";" do not affect the match, and an empty type is left uncompressed.
  const Case cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"text/html; charset=utf-8", true},
      {"text/javascript", true},
      {"text/css", true},
      {"image/png", false},
      {"application/pdf", false},
      {"application/octet-stream", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::compressible_type(c.type), c.compressed) << c.type;
}

}  // namespace
