// The purchasing endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::purchasing {

// Each handler takes the request context and returns the reply; the first six are defined in
// phone_costs.cpp, the supplier ones in suppliers.cpp.
Reply list_repairs(Ctx& ctx);
Reply add_repair(Ctx& ctx);
Reply delete_repair(Ctx& ctx);
Reply list_discounts(Ctx& ctx);
Reply add_discount(Ctx& ctx);
Reply delete_discount(Ctx& ctx);

Reply list_suppliers(Ctx& ctx);
Reply add_supplier(Ctx& ctx);
Reply edit_supplier(Ctx& ctx);
Reply delete_supplier(Ctx& ctx);
Reply supplier_stock_ins(Ctx& ctx);

}  // namespace cv::purchasing
