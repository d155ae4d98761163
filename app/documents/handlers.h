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

// The customer-facing pages and the customer display.
Reply public_phone(Ctx& ctx);
Reply public_repair(Ctx& ctx);
Reply page_display(Ctx& ctx);
Reply api_display(Ctx& ctx);
Reply api_display_push(Ctx& ctx);
Reply api_display_clear(Ctx& ctx);

// Printing (printing.cpp).
Reply print_bill(Ctx& ctx);
Reply print_html(Ctx& ctx);
Reply printers(Ctx& ctx);
Reply printer_test(Ctx& ctx);

}  // namespace cv::documents
