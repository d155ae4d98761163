// The documents routes: the bill download and the share links.
#include "app/documents/documents.h"
#include "app/documents/handlers.h"

namespace cv {

std::vector<Route> documents_routes() {
  using namespace documents;
  return {
      {"GET", "/api/bill/<int:sid>.pdf", Access::Login, bill_pdf},
      {"GET", "/api/share/bill/<int:sid>", Access::Login, share_bill},
  };
}

}  // namespace cv
