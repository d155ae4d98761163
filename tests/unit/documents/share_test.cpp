// Phone numbers in the form a chat link needs, and the WhatsApp links.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/documents/documents.h"

namespace {

// Checks how a typed phone number becomes bare international digits, and how a number and a
// message become a chat link. Both tests run tables of inputs through one call each, and the link
// cases show the same number rules at work.
TEST(NormPhone, InternationalDigitsWithTheDefaultCountryCode) {
  struct Case {
    std::string raw, cc, number;
  };
  // "(050) 123-4567" is stripped to 0501234567, loses its leading 0 and gains 971. After "+" a
  // zero is kept, and a lone "0" leaves nothing, so no bare country code comes back.
  const Case cases[] = {
      {"050 123 4567", "971", "971501234567"},
      {"0501234567", "971", "971501234567"},
      {"(050) 123-4567", "971", "971501234567"},
      {"+971 50 123 4567", "971", "971501234567"},
      {"00971501234567", "971", "971501234567"},
      {"971501234567", "971", "971501234567"},
      {"501234567", "971", "971501234567"},
      {"  +44 20 7946 0958  ", "971", "442079460958"},  // "+": already international
      {"+0501", "971", "0501"},
      {"0044 20 7946 0958", "971", "442079460958"},
      {"07946 0958", "+44", "4479460958"},  // only the code's digits count
      {"000", "971", "0"},                  // "00" is the international prefix
      {"0", "971", ""},
      {"", "971", ""},
      {"n/a", "971", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::norm_phone(c.raw, c.cc), c.number) << c.raw << " / " << c.cc;
}

TEST(WaLink, NumberAndPercentEncodedText) {
  struct Case {
    std::string raw, text;
    std::optional<std::string> link;
  };
  // Spaces become %20 and a line break %0A, while "/" and "~" stay as they are. Empty text still
  // gives a link; a number without digits gives none.
  const Case cases[] = {
      {"0501234567", "Hi", "https://wa.me/971501234567?text=Hi"},
      {"+44 20 7946 0958", "*Total: AED 1.00*\nPaid \xe2\x9c\x85 a/b~c_d-e&f=g?+%",
       "https://wa.me/442079460958?text=%2ATotal%3A%20AED%201.00%2A%0APaid%20%E2%9C%85%20a/b~c_d-e%26f%3Dg%3F%2B%25"},
      {"0501234567", "", "https://wa.me/971501234567?text="},
      {"", "Hi", std::nullopt},
      {"call me", "Hi", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::wa_link(c.raw, c.text, "971"), c.link) << c.raw << " / " << c.text;
}

}  // namespace
