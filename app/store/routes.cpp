// The store routes: the shop's settings and the interface's appearance.
#include "app/store/handlers.h"
#include "app/store/store.h"

namespace cv {

std::vector<Route> store_routes() {
  using namespace store;
  return {
      {"GET", "/api/settings", Access::Login, get_settings},
      {"PUT", "/api/settings", Access::Owner, put_settings},
      {"PUT", "/api/appearance", Access::Login, put_appearance},
      {"GET", "/api/app-icon", Access::Loopback, get_app_icon},
      {"POST", "/api/app-icon", Access::Loopback, post_app_icon},
  };
}

}  // namespace cv
