// The sales endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::sales {

// Every handler takes the request's context and returns a Reply, for refusals as well as results,
// so one signature serves them all when they are registered.
Reply create_sale(Ctx& ctx);
Reply list_sales(Ctx& ctx);
Reply get_sale(Ctx& ctx);
Reply edit_sale(Ctx& ctx);
Reply delete_sale(Ctx& ctx);
Reply list_returns(Ctx& ctx);
Reply add_return(Ctx& ctx);
Reply list_dues(Ctx& ctx);
Reply collect_due(Ctx& ctx);
Reply list_customers(Ctx& ctx);
Reply add_customer(Ctx& ctx);
Reply get_customer(Ctx& ctx);
Reply delete_customer(Ctx& ctx);
Reply sale_reports(Ctx& ctx);
Reply get_lists(Ctx& ctx);

}  // namespace cv::sales
