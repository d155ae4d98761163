// The documents routes: the bill download, the share links, sending a bill
// through a chat app, the warranty lookup, the public pages and the
// customer display.
#include "app/documents/documents.h"
#include "app/documents/handlers.h"

namespace cv {

std::vector<Route> documents_routes() {
  using namespace documents;
  return {
      {"GET", "/api/bill/<int:sid>.pdf", Access::Login, bill_pdf},
      {"GET", "/api/share/bill/<int:sid>", Access::Login, share_bill},
      {"GET", "/api/share/due/<int:sid>", Access::Login, share_due},
      {"GET", "/api/share/repair/<int:rid>", Access::Login, share_repair},
      {"GET", "/api/share/warranty/<int:sid>", Access::Login, share_warranty},
      {"GET", "/api/share/daily", Access::Owner, share_daily},
      {"POST", "/api/share/open-whatsapp", Access::Login, open_whatsapp},
      {"POST", "/api/bill/<int:sid>/send", Access::Login, send_bill},
      {"GET", "/api/warranty/lookup", Access::Login, warranty_lookup},
      // Customer-facing: the stock code, the job number or the display key
      // is what lets them in.
      {"GET", "/p/<*code>", Access::Public, public_phone},
      {"GET", "/r/<*job>", Access::Public, public_repair},
      {"GET", "/display", Access::Public, page_display},
      {"GET", "/api/display", Access::Public, api_display},
      {"POST", "/api/display/push", Access::Login, api_display_push},
      {"POST", "/api/display/clear", Access::Login, api_display_clear},
      {"POST", "/api/bill/<int:sid>/print", Access::Login, print_bill},
      {"POST", "/api/print/html", Access::Login, print_html},
      {"GET", "/api/printers", Access::Login, printers},
      {"POST", "/api/printer/test", Access::Login, printer_test},
  };
}

}  // namespace cv
