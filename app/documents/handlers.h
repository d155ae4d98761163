// The documents endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::documents {

Reply bill_pdf(Ctx& ctx);
Reply share_bill(Ctx& ctx);

// Printing (printing.cpp).
Reply print_bill(Ctx& ctx);
Reply print_html(Ctx& ctx);
Reply printers(Ctx& ctx);
Reply printer_test(Ctx& ctx);

}  // namespace cv::documents
