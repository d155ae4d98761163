// The access routes: sign-in and the user accounts.
#include "app/access/access.h"
#include "app/access/handlers.h"

namespace cv {

// The two Public routes run without ctx.user, because check_access returns before setting it for
// that level, so their handlers must not read it.
std::vector<Route> access_routes() {
  using namespace access;
  // The placeholder must keep the name uid, since edit_user and delete_user ask for the path value
  // by that name.
  return {
      {"GET", "/api/login-users", Access::Public, login_users},
      {"POST", "/api/login", Access::Public, login},
      {"POST", "/api/logout", Access::Login, logout},
      {"GET", "/api/me", Access::Login, me},
      {"PUT", "/api/me/username", Access::Login, rename_me},
      {"PUT", "/api/me/password", Access::Login, change_my_password},
      {"POST", "/api/pin/check", Access::Login, check_owner_pin},
      {"GET", "/api/users", Access::Owner, list_users},
      {"POST", "/api/users", Access::Owner, add_user},
      {"PUT", "/api/users/<int:uid>", Access::Owner, edit_user},
      {"DELETE", "/api/users/<int:uid>", Access::Owner, delete_user},
  };
}

}  // namespace cv
