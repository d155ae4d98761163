// The currency endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::currency {

Reply list_rates(Ctx& ctx);
Reply save_rate(Ctx& ctx);
Reply remove_rate(Ctx& ctx);
Reply refresh_rates(Ctx& ctx);

}  // namespace cv::currency
