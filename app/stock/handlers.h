// The stock endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::stock {

// Gives the stock handlers one common shape: each takes the request context by reference and
// returns a Reply, so the code that registers the routes can treat them all alike.
Reply list_phones(Ctx& ctx);
Reply phone_models(Ctx& ctx);
Reply phone_filters(Ctx& ctx);
Reply add_phone(Ctx& ctx);
Reply bulk_add(Ctx& ctx);
Reply edit_phone(Ctx& ctx);
Reply set_battery(Ctx& ctx);
Reply delete_phone(Ctx& ctx);
Reply bulk_delete(Ctx& ctx);
Reply lookup(Ctx& ctx);
Reply phone_barcode(Ctx& ctx);
Reply get_qc(Ctx& ctx);
Reply put_qc(Ctx& ctx);
Reply world_models(Ctx& ctx);
Reply brands(Ctx& ctx);
Reply demand(Ctx& ctx);
Reply update_prices(Ctx& ctx);

}  // namespace cv::stock
