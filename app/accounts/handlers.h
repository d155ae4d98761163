// The accounts endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::accounts {

Reply dashboard(Ctx& ctx);
Reply statements(Ctx& ctx);
Reply reports(Ctx& ctx);
Reply insights(Ctx& ctx);

}  // namespace cv::accounts
