// Civil dates to day numbers and back (the proleptic Gregorian calendar).
#include "app/accounts/calendar.h"

#include <cctype>
#include <cstdio>

namespace cv::calendar {

namespace {

// Counts years from March, so that a leap day falls at the end of its year, in eras of 400 years
// or 146097 days. 1970-01-01 becomes year 1969, era 4, day 135080 of that era; 584388 + 135080 -
// 719468 gives 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Rounds down for negative years too: January of year 0 counts as year -1, which must fall in
  // era -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static const unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : DAYS[m - 1];
}

}  // namespace

bool ymd_shape(const std::string& t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  // The cast matters because isdigit is undefined for negative char values.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

std::optional<int64_t> day_number(const std::string& t) {
  if (!ymd_shape(t)) return std::nullopt;
  const int64_t y = std::stoi(t.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(t.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(t.substr(8, 2)));
  // The month is checked first, since days_in_month uses it as a table index.
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  return days_from_civil(y, m, d);
}

// Reverses days_from_civil, with the same March-based years and eras.
std::string day_text(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the era's leap days before dividing by 365. On its last day, 146096, this gives
  // 145999 / 365 = 399; without the final term it would spill into year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

// Adding 7 after the first remainder keeps days before 1970 in range: -1 gives 9 % 7 = 2, a
// Wednesday.
int weekday(int64_t day) {
  // 1970-01-01 was a Thursday (3 counting from Monday 0).
  return static_cast<int>(((day % 7) + 7 + 3) % 7);
}

const char* month_short(int month) {
  static const char* const NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? NAMES[month - 1] : "";
}

std::string day_month(int64_t day) {
  const std::string t = day_text(day);
  return t.substr(8, 2) + " " + month_short(std::stoi(t.substr(5, 2)));
}

std::string month_end(int year, int month) {
  char buf[32];
  // A month outside 1 to 12 borrows January's length to keep the table index valid, but is printed
  // as given.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02u", year, month,
                days_in_month(year, static_cast<unsigned>(month < 1 || month > 12 ? 1 : month)));
  return buf;
}

}  // namespace cv::calendar
