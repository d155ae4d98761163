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
  };
}

}  // namespace cv
