// The health probe on a freshly started program.
#include <gtest/gtest.h>

#include "support/program.h"

namespace {

TEST(Health, NamesTheProgram) {
  cvtest::Program p;
  auto a = p.get("/api/health");
  ASSERT_EQ(a.status, 200);
  auto j = a.json_body();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["app"], "Celvano Pro");
  EXPECT_EQ(j["version"], "12.9.2");
  EXPECT_EQ(j["build"], "12.9.2-glass-drop-20261027");
}

}  // namespace
