// The buying endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::buying {

Reply list_purchases(Ctx& ctx);
Reply get_purchase(Ctx& ctx);
Reply add_purchase(Ctx& ctx);
Reply delete_purchase(Ctx& ctx);

Reply list_shipments(Ctx& ctx);
Reply add_shipment(Ctx& ctx);
Reply get_shipment(Ctx& ctx);
Reply edit_shipment(Ctx& ctx);
Reply receive_into_stock(Ctx& ctx);
Reply take_back_shipment(Ctx& ctx);
Reply delete_shipment(Ctx& ctx);

}  // namespace cv::buying
