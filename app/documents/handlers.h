// The documents endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::documents {

Reply bill_pdf(Ctx& ctx);
Reply share_bill(Ctx& ctx);
Reply share_due(Ctx& ctx);
Reply share_repair(Ctx& ctx);
Reply share_warranty(Ctx& ctx);
Reply share_daily(Ctx& ctx);
Reply open_whatsapp(Ctx& ctx);
Reply send_bill(Ctx& ctx);
Reply warranty_lookup(Ctx& ctx);

}  // namespace cv::documents
