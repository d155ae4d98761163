// The fixed lists the interface offers as choices, served from the very
// tables the rules check against, so a screen never offers what the program
// would refuse or read differently. Sales is the lowest layer that sees them
// all.
#include "app/purchasing/purchasing.h"
#include "app/sales/handlers.h"
#include "app/sales/sales.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv::sales {

namespace {

// The shop details a new shop starts with as samples, which bills would print
// until the owner writes the real ones: the interface compares against these.
const char* const SAMPLE_DETAILS[] = {"shop_address", "shop_phone", "shop_email", "shop_trn"};

json sample_defaults() {
  json out = json::object();
  for (const char* key : SAMPLE_DETAILS) out[key] = setting_default(key);
  return out;
}

}  // namespace

Reply get_lists(Ctx&) {
  return ok({
      {"phone_statuses", PHONE_STATUSES},
      {"qc_items", QC_ITEMS},
      {"pay_sources", PAY_SOURCES},
      {"repair_parts", REPAIR_PARTS},
      {"discount_reasons", DISCOUNT_REASONS},
      {"return_conditions", RETURN_CONDITIONS},
      {"setting_defaults", sample_defaults()},
  });
}

}  // namespace cv::sales
