// The stock routes.
#include "app/stock/handlers.h"
#include "app/stock/stock.h"

namespace cv {

// Builds the table that ties each stock request, by HTTP method and path pattern, to the access
// level it needs and the handler that answers it. Deleting one phone, deleting in bulk and
// updating prices in bulk need Access::Owner; the other entries ask for Access::Login. The same
// path may stand more than once with different methods, as the qc path does for GET and PUT.
std::vector<Route> stock_routes() {
  using namespace stock;
  // The name inside a placeholder is part of the contract with the handler: get_qc and put_qc read
  // "<int:id>" through path_value("id"), so renaming it here means changing them too.
  return {
      {"GET", "/api/phones", Access::Login, list_phones},
      {"GET", "/api/phones/models", Access::Login, phone_models},
      {"GET", "/api/phones/filters", Access::Login, phone_filters},
      {"POST", "/api/phones", Access::Login, add_phone},
      {"POST", "/api/phones/bulk", Access::Login, bulk_add},
      {"POST", "/api/phones/bulk-delete", Access::Owner, bulk_delete},
      {"PUT", "/api/phones/<int:id>", Access::Login, edit_phone},
      {"PUT", "/api/phones/<int:id>/battery", Access::Login, set_battery},
      {"DELETE", "/api/phones/<int:id>", Access::Owner, delete_phone},
      {"GET", "/api/phones/code/<*code>", Access::Login, lookup},
      {"GET", "/api/phones/<int:id>/barcode.png", Access::Login, phone_barcode},
      {"GET", "/api/phones/<int:id>/qc", Access::Login, get_qc},
      {"PUT", "/api/phones/<int:id>/qc", Access::Login, put_qc},
      {"GET", "/api/models", Access::Login, world_models},
      {"GET", "/api/brands", Access::Login, brands},
      {"GET", "/api/demand", Access::Login, demand},
      {"POST", "/api/prices/update", Access::Owner, update_prices},
  };
}

}  // namespace cv
