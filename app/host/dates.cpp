// Local dates and moments as the shop stores them: text compared as text.
#include <ctime>

#include "app/host/host.h"

namespace cv {

std::string local_format(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string now_moment() { return local_format("%Y-%m-%d %H:%M"); }
std::string today() { return local_format("%Y-%m-%d"); }

std::optional<int64_t> parse_moment(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M", &tm);
  if (!end || *end != '\0') return std::nullopt;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == -1) return std::nullopt;
  return static_cast<int64_t>(t);
}

}  // namespace cv
