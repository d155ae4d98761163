// The purchasing endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::purchasing {

Reply list_repairs(Ctx& ctx);
Reply add_repair(Ctx& ctx);
Reply delete_repair(Ctx& ctx);
Reply list_discounts(Ctx& ctx);
Reply add_discount(Ctx& ctx);
Reply delete_discount(Ctx& ctx);

// Shipments (shipments.cpp).
Reply list_shipments(Ctx& ctx);
Reply add_shipment(Ctx& ctx);
Reply get_shipment(Ctx& ctx);
Reply edit_shipment(Ctx& ctx);
Reply receive_into_stock(Ctx& ctx);
Reply take_back_shipment(Ctx& ctx);
Reply delete_shipment(Ctx& ctx);

}  // namespace cv::purchasing
