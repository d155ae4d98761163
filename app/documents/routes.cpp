// The documents routes: the bill download.
#include "app/documents/documents.h"
#include "app/documents/handlers.h"

namespace cv {

std::vector<Route> documents_routes() {
  using namespace documents;
  return {
      {"GET", "/api/bill/<int:sid>.pdf", Access::Login, bill_pdf},
  };
}

}  // namespace cv
