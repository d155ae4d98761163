// The fixed lists the interface offers as choices, served from the very
// tables the rules check against, so a screen never offers what the program
// would refuse or read differently. Sales is the lowest layer that sees them
// all.
#include "app/purchasing/purchasing.h"
#include "app/sales/handlers.h"
#include "app/sales/sales.h"
#include "app/stock/stock.h"

namespace cv::sales {

Reply get_lists(Ctx&) {
  return ok({
      {"phone_statuses", PHONE_STATUSES},
      {"qc_items", QC_ITEMS},
      {"pay_sources", PAY_SOURCES},
      {"repair_parts", REPAIR_PARTS},
      {"discount_reasons", DISCOUNT_REASONS},
      {"return_conditions", RETURN_CONDITIONS},
  });
}

}  // namespace cv::sales
