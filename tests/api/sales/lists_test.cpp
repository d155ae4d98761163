// The fixed lists the interface offers: the program's own tables and the
// sample shop details a new shop starts with, to anyone signed in.
#include <gtest/gtest.h>

#include "app/purchasing/purchasing.h"
#include "app/sales/sales.h"
#include "app/stock/stock.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

TEST(Lists, TheProgramsOwnTablesToAnyoneSignedIn) {
  Program p;
  // The sample shop details are what a new shop holds before anyone edits them.
  json samples = json::object();
  for (const char* key : {"shop_address", "shop_phone", "shop_email", "shop_trn"}) {
    samples[key] = p.scalar("SELECT value FROM settings WHERE key=?", {key});
    EXPECT_FALSE(samples[key].get<std::string>().empty()) << key;
  }
  const json tables = {
      {"phone_statuses", cv::PHONE_STATUSES},     {"qc_items", cv::QC_ITEMS},
      {"pay_sources", cv::PAY_SOURCES},           {"repair_parts", cv::REPAIR_PARTS},
      {"discount_reasons", cv::DISCOUNT_REASONS}, {"return_conditions", cv::RETURN_CONDITIONS},
      {"setting_defaults", samples},
  };
  const auto owner = p.get("/api/lists");
  ASSERT_EQ(owner.status, 200) << owner.body;
  EXPECT_EQ(owner.json_body(), tables);

  const std::string token = cvtest::staff_token(p);
  p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES('require_login', '1')");
  EXPECT_EQ(p.get("/api/lists").status, 401);
  const auto staff = p.get("/api/lists", cvtest::with_token(token));
  ASSERT_EQ(staff.status, 200) << staff.body;
  EXPECT_EQ(staff.json_body(), tables);
}

}  // namespace
