// Day numbers, weekdays, month ends and chart labels of the accounts'
// calendar, on days worked out by hand from 1970-01-01 (day 0, a Thursday).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/accounts/calendar.h"

namespace {

namespace cal = cv::calendar;

TEST(Calendar, RealDaysHaveNumbersAndEverythingElseHasNone) {
  struct Case {
    std::string text;
    std::optional<int64_t> day;
  };
  const Case cases[] = {
      {"1970-01-01", 0},
      {"1969-12-31", -1},
      {"2000-02-29", 11016},  // 2000-01-01 is day 10957; a century leap year
      {"2024-02-29", 19782},  // 2024-01-01 is day 19723
      {"2024-03-01", 19783},
      {"2025-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},  // a century that is not a leap year
      {"2025-04-31", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"2025-01-00", std::nullopt},
      {"2025-1-05", std::nullopt},
      {"2025-03-04 10:15", std::nullopt},
      {"abcd-ef-gh", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cal::day_number(c.text), c.day) << c.text;
    if (c.day) {
      EXPECT_EQ(cal::day_text(*c.day), c.text);
    }
  }
}

TEST(Calendar, WeekdaysCountFromMonday) {
  struct Case {
    std::string day;
    int weekday;
  };
  const Case cases[] = {{"1970-01-01", 3}, {"1969-12-31", 2}, {"2025-03-03", 0},
                        {"2025-03-04", 1}, {"2025-03-09", 6}, {"2024-02-29", 3}};
  for (const auto& c : cases) EXPECT_EQ(cal::weekday(*cal::day_number(c.day)), c.weekday) << c.day;
}

TEST(Calendar, MonthEndsAndLabels) {
  EXPECT_EQ(cal::month_end(2024, 2), "2024-02-29");
  EXPECT_EQ(cal::month_end(2025, 2), "2025-02-28");
  EXPECT_EQ(cal::month_end(2000, 2), "2000-02-29");
  EXPECT_EQ(cal::month_end(2100, 2), "2100-02-28");
  EXPECT_EQ(cal::month_end(2025, 4), "2025-04-30");
  EXPECT_EQ(cal::month_end(2025, 12), "2025-12-31");
  EXPECT_EQ(cal::day_month(19782), "29 Feb");
  EXPECT_EQ(cal::day_month(*cal::day_number("2025-12-05")), "05 Dec");
  EXPECT_STREQ(cal::month_short(1), "Jan");
  EXPECT_STREQ(cal::month_short(13), "");
}

}  // namespace
