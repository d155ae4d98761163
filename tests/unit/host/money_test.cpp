// The money and number-text rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <random>

#include "app/host/host.h"

namespace {

TEST(Money, RoundsTiesToEvenOnTheExactDouble) {
  struct Case { double in, out; };
  const Case cases[] = {
      {10.125, 10.12},  // exactly representable tie: to even
      {10.135, 10.13},  // 10.135 is stored just below the tie
      {2.675, 2.67},    // stored just below 2.675
      {1.005, 1.0},     // stored just below 1.005
      {0.125, 0.12},    {0.375, 0.38},  {-10.125, -10.12},
      {445.004, 445.0}, {1470.0, 1470.0}, {1e15 + 0.25, 1e15 + 0.25},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::round2(c.in), c.out) << c.in;
  EXPECT_FALSE(std::signbit(cv::round2(-0.001)));  // no "-0.0"
  EXPECT_EQ(cv::round_places(1 / 0.2723, 8), 3.67242012);
}

// round2 takes a quick path away from ties; it must give the very double
// that the correctly rounded text gives, on amounts as the shop makes them
// (cents, sums of cents, shares of a discount, refunds less VAT) and on
// arbitrary doubles of every size.
TEST(Money, QuickRoundingAgreesWithTheText) {
  std::mt19937_64 rng(20261215);
  std::uniform_int_distribution<int64_t> cents(-200000000, 200000000);
  std::uniform_real_distribution<double> any(-2e6, 2e6);
  auto check = [](double x) {
    const double want = cv::round_places(x, 2), got = cv::round2(x);
    ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << std::setprecision(17) << x;
  };
  for (int i = 0; i < 300000; ++i) {
    const double c = static_cast<double>(cents(rng)) / 100;
    check(c);
    check(c * 3 / 7);
    check(c / 1.05);
    check(c + 0.005);
    check(any(rng));
  }
}

TEST(Money, ShortestNumberText) {
  EXPECT_EQ(cv::num_text(1050.0), "1050.0");
  EXPECT_EQ(cv::num_text(3.6725), "3.6725");
  EXPECT_EQ(cv::num_text(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
