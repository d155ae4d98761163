// The one reader for request numbers: what it takes, what it refuses and
// the sentence it refuses with.
#include <gtest/gtest.h>

#include <cmath>

#include "app/host/fields.h"

namespace {

using cv::json;

// The VAT rule spans 0 to 100 with both ends taken. Text is trimmed before it is read, so " 100 "
// gives 100, while "inf", "nan" and the overflowing "1e309" are refused although a C-style parser
// would read them.
TEST(Fields, NumbersAreTakenOnlyFiniteAndInRange) {
  cv::NumberRule vat{"VAT", 0, 100, "", "", ""};
  struct Case {
    json value;
    bool taken;
    double read;
  };
  const Case cases[] = {
      {json(5), true, 5},
      {json("7.5"), true, 7.5},
      {json(" 100 "), true, 100},
      {json(0), true, 0},
      {json(-99), false, 0},
      {json(100.0001), false, 0},
      {json(1e308), false, 0},
      {json("1e309"), false, 0},
      {json("inf"), false, 0},
      {json("nan"), false, 0},
      {json("abc"), false, 0},
      {json(nullptr), false, 0},
      {json::array({5}), false, 0},
  };
  for (const auto& c : cases) {
    // -1 lies outside 0 to 100, so it cannot be mistaken for a value that was read.
    double out = -1;
    auto refusal = cv::read_number(c.value, vat, out);
    EXPECT_EQ(!refusal.has_value(), c.taken) << c.value.dump();
    if (c.taken) {
      EXPECT_EQ(out, c.read) << c.value.dump();
    } else {
      EXPECT_EQ(out, -1) << "a refused value leaves the field alone: " << c.value.dump();
      EXPECT_EQ(refusal->status, 400);
      EXPECT_EQ(refusal->body["error"], "VAT must be a number from 0 to 100.") << c.value.dump();
    }
  }
}

TEST(Fields, WholeNumbersNeverWrapOrOverflow) {
  cv::NumberRule days{"Warranty days", 0, 3650, "", "", ""};
  struct Case {
    json value;
    bool taken;
    int64_t read;
  };
  const Case cases[] = {
      {json(365), true, 365},
      {json("30"), true, 30},
      {json(2147483647), false, 0},
      {json(18446744073709551615ull), false, 0},  // above the signed range: must not read as -1
      {json("-1"), false, 0},
      {json("99999999999999999999"), false, 0},
      {json(1e300), false, 0},
  };
  for (const auto& c : cases) {
    // -7 is outside the rule and also differs from -1, which 18446744073709551615 (2^64 - 1) would
    // become if it wrapped. A wrapped read therefore shows up as a changed out.
    int64_t out = -7;
    auto refusal = cv::read_whole(c.value, days, out);
    EXPECT_EQ(!refusal.has_value(), c.taken) << c.value.dump();
    EXPECT_EQ(out, c.taken ? c.read : -7) << c.value.dump();
  }
  // These two take no range, so no upper bound can catch the wrap for them; they must give nullopt
  // themselves.
  EXPECT_EQ(cv::whole_of(json(18446744073709551615ull)), std::nullopt);
  EXPECT_EQ(cv::id_of(json(18446744073709551615ull)), std::nullopt);
}

}  // namespace
