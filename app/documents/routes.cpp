// The documents routes: the bill download, the share links, the public
// pages and the customer display.
#include "app/documents/documents.h"
#include "app/documents/handlers.h"

namespace cv {

std::vector<Route> documents_routes() {
  using namespace documents;
  return {
      {"GET", "/api/bill/<int:sid>.pdf", Access::Login, bill_pdf},
      {"GET", "/api/share/bill/<int:sid>", Access::Login, share_bill},
      // Customer-facing: the stock code, the job number or the display key
      // is what lets them in.
      {"GET", "/p/<*code>", Access::Public, public_phone},
      {"GET", "/r/<*job>", Access::Public, public_repair},
      {"GET", "/display", Access::Public, page_display},
      {"GET", "/api/display", Access::Public, api_display},
      {"POST", "/api/display/push", Access::Login, api_display_push},
      {"POST", "/api/display/clear", Access::Login, api_display_clear},
  };
}

}  // namespace cv
