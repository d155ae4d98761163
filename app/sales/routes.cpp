// The sales routes.
#include "app/sales/handlers.h"
#include "app/sales/sales.h"

namespace cv {

// Ties each HTTP method and path to its handler and the access it needs. Access is set per method,
// not per path: a bill at /api/sales/<int:sid> can be read with Login, while changing or deleting
// it takes Owner. Returns and dues are Owner throughout, and customers need Owner only for
// deletion.
std::vector<Route> sales_routes() {
  using namespace sales;
  return {
      {"POST", "/api/sales", Access::Login, create_sale},
      {"GET", "/api/sales", Access::Login, list_sales},
      {"GET", "/api/sales/<int:sid>", Access::Login, get_sale},
      {"PUT", "/api/sales/<int:sid>", Access::Owner, edit_sale},
      {"DELETE", "/api/sales/<int:sid>", Access::Owner, delete_sale},
      {"GET", "/api/returns", Access::Owner, list_returns},
      {"POST", "/api/returns", Access::Owner, add_return},
      {"GET", "/api/dues", Access::Owner, list_dues},
      {"POST", "/api/dues/collect", Access::Owner, collect_due},
      {"GET", "/api/customers", Access::Login, list_customers},
      {"POST", "/api/customers", Access::Login, add_customer},
      {"GET", "/api/customers/<int:cid>", Access::Login, get_customer},
      {"DELETE", "/api/customers/<int:cid>", Access::Owner, delete_customer},
      {"GET", "/api/sale_reports", Access::Login, sale_reports},
      {"GET", "/api/lists", Access::Login, get_lists},
  };
}

}  // namespace cv
