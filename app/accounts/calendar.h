// Calendar arithmetic on the shop's "%Y-%m-%d" day texts, for periods,
// weeks and months of the accounts. Day numbers count from 1970-01-01.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cv::calendar {

// Four digits, a hyphen, two digits, a hyphen, two digits.
bool ymd_shape(const std::string& text);
// The day number of a real date in that shape ("2025-02-30" is none).
std::optional<int64_t> day_number(const std::string& text);
// The "%Y-%m-%d" text of a day number.
std::string day_text(int64_t day);
// Monday 0 to Sunday 6.
int weekday(int64_t day);
// "Jan" to "Dec" for months 1 to 12.
const char* month_short(int month);
// A day as "%d %b" ("04 Mar"), the charts' label.
std::string day_month(int64_t day);
// The last day of a month as "%Y-%m-%d".
std::string month_end(int year, int month);

}  // namespace cv::calendar
