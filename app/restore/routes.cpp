// The restore routes: every one is the owner's.
#include "app/restore/handlers.h"
#include "app/restore/restore.h"

namespace cv {

std::vector<Route> restore_routes() {
  using namespace restore;
  return {
      {"GET", "/api/vault/status", Access::Owner, vault_status},
      {"POST", "/api/vault/setup", Access::Owner, vault_setup},
      {"POST", "/api/vault/verify", Access::Owner, vault_verify},
      {"POST", "/api/vault/export", Access::Owner, vault_export},
      {"POST", "/api/vault/import", Access::Owner, vault_import},
  };
}

}  // namespace cv
