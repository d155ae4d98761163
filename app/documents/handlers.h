// The documents endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::documents {

Reply bill_pdf(Ctx& ctx);
Reply share_bill(Ctx& ctx);

}  // namespace cv::documents
