// The documents routes: the bill download and the share links.
#include "app/documents/documents.h"
#include "app/documents/handlers.h"

namespace cv {

std::vector<Route> documents_routes() {
  using namespace documents;
  return {
      {"GET", "/api/bill/<int:sid>.pdf", Access::Login, bill_pdf},
      {"GET", "/api/share/bill/<int:sid>", Access::Login, share_bill},
      {"POST", "/api/bill/<int:sid>/print", Access::Login, print_bill},
      {"POST", "/api/print/html", Access::Login, print_html},
      {"GET", "/api/printers", Access::Login, printers},
      {"POST", "/api/printer/test", Access::Login, printer_test},
  };
}

}  // namespace cv
