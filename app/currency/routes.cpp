// The currency routes.
#include "app/currency/currency.h"
#include "app/currency/handlers.h"

namespace cv {

// Maps the currency paths to their handlers. Reading the list takes a login; saving, removing and
// refreshing rates take the owner.
std::vector<Route> currency_routes() {
  using namespace currency;
  return {
      {"GET", "/api/fx", Access::Login, list_rates},
      {"PUT", "/api/fx", Access::Owner, save_rate},
      {"DELETE", "/api/fx/<code>", Access::Owner, remove_rate},
      {"POST", "/api/fx/refresh", Access::Owner, refresh_rates},
  };
}

}  // namespace cv
