// The purchasing routes: repair costs and supplier discounts on a phone.
#include "app/purchasing/handlers.h"
#include "app/purchasing/purchasing.h"

namespace cv {

std::vector<Route> purchasing_routes() {
  using namespace purchasing;
  return {
      {"GET", "/api/phone-repairs", Access::Owner, list_repairs},
      {"POST", "/api/phone-repairs", Access::Owner, add_repair},
      {"DELETE", "/api/phone-repairs/<int:id>", Access::Owner, delete_repair},
      {"GET", "/api/phone-discounts", Access::Owner, list_discounts},
      {"POST", "/api/phone-discounts", Access::Owner, add_discount},
      {"DELETE", "/api/phone-discounts/<int:id>", Access::Owner, delete_discount},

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
