// The purchasing routes: repair costs and supplier discounts on a phone, and
// the supplier book.
#include "app/purchasing/handlers.h"
#include "app/purchasing/purchasing.h"

namespace cv {

// Builds the table that ties each purchasing method and path to its handler, all of them at owner
// access. main joins it with the other subsystems' tables and hands the result to the frame. The
// handlers ask for the path value "id", so the patterns must keep that name.
std::vector<Route> purchasing_routes() {
  using namespace purchasing;
  return {
      {"GET", "/api/phone-repairs", Access::Owner, list_repairs},
      {"POST", "/api/phone-repairs", Access::Owner, add_repair},
      {"DELETE", "/api/phone-repairs/<int:id>", Access::Owner, delete_repair},
      {"GET", "/api/phone-discounts", Access::Owner, list_discounts},
      {"POST", "/api/phone-discounts", Access::Owner, add_discount},
      {"DELETE", "/api/phone-discounts/<int:id>", Access::Owner, delete_discount},
      {"GET", "/api/suppliers", Access::Owner, list_suppliers},
      {"POST", "/api/suppliers", Access::Owner, add_supplier},
      {"PUT", "/api/suppliers/<int:id>", Access::Owner, edit_supplier},
      {"DELETE", "/api/suppliers/<int:id>", Access::Owner, delete_supplier},
      {"GET", "/api/suppliers/<int:id>/stock-ins", Access::Owner, supplier_stock_ins},
  };
}

}  // namespace cv
