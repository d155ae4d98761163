// The buying routes: purchase bills and shipments.
#include "app/buying/buying.h"
#include "app/buying/handlers.h"

namespace cv {

// Builds the table pairing each purchase and shipment endpoint, by HTTP method and path, with the
// handler that answers it; every entry is marked Access::Owner.
std::vector<Route> buying_routes() {
  using namespace buying;
  // The placeholder's name matters: find_shipment reads it with path_value("id"), so renaming it
  // in a shipment path means changing that lookup too.
  return {
      {"GET", "/api/purchases", Access::Owner, list_purchases},
      {"GET", "/api/purchases/<int:id>", Access::Owner, get_purchase},
      {"POST", "/api/purchases", Access::Owner, add_purchase},
      {"DELETE", "/api/purchases/<int:id>", Access::Owner, delete_purchase},
      {"GET", "/api/shipments", Access::Owner, list_shipments},
      {"POST", "/api/shipments", Access::Owner, add_shipment},
      {"GET", "/api/shipments/<int:id>", Access::Owner, get_shipment},
      {"PUT", "/api/shipments/<int:id>", Access::Owner, edit_shipment},
      {"POST", "/api/shipments/<int:id>/receive", Access::Owner, receive_into_stock},
      {"POST", "/api/shipments/<int:id>/unreceive", Access::Owner, take_back_shipment},
      {"DELETE", "/api/shipments/<int:id>", Access::Owner, delete_shipment},
  };
}

}  // namespace cv
