// The port rule: anything but a whole number from 1 to 65535 means 5001.
#include <gtest/gtest.h>

#include "app/host/startup.h"

TEST(Port, FromEnvironment) {
  struct Case { const char* value; int port; };
  const Case cases[] = {{nullptr, 5001}, {"", 5001},      {"abc", 5001},   {"0", 5001},  {"65536", 5001},
                        {"-1", 5001},    {"80x", 5001},   {"8080", 8080},  {"1", 1},     {"65535", 65535},
                        {" 6000 ", 6000}, {"99999999999", 5001}, {"50.5", 5001}};
  for (const auto& c : cases) EXPECT_EQ(cv::port_from_env(c.value), c.port) << (c.value ? c.value : "(unset)");
}
