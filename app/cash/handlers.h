// The cash endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::cash {

// Declares functions of one shape: each takes the request's Ctx by reference and returns a Reply,
// which lets the route table hold them side by side as plain handlers.
Reply list_expenses(Ctx& ctx);
Reply add_expense(Ctx& ctx);
Reply delete_expense(Ctx& ctx);

Reply list_drawer(Ctx& ctx);
Reply add_drawer(Ctx& ctx);
Reply attach_slip(Ctx& ctx);
Reply get_slip(Ctx& ctx);
Reply delete_drawer(Ctx& ctx);

Reply list_capital(Ctx& ctx);
Reply add_capital(Ctx& ctx);
Reply repay_capital(Ctx& ctx);
Reply delete_capital(Ctx& ctx);
Reply delete_repayment(Ctx& ctx);

Reply get_closing(Ctx& ctx);
Reply save_closing(Ctx& ctx);
Reply cash_view(Ctx& ctx);

Reply scoreboard(Ctx& ctx);
Reply audit_view(Ctx& ctx);

}  // namespace cv::cash
