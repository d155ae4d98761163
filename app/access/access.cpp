// Access levels. Until sign-in exists every request that reaches a declared
// level is served as the owner: the first active owner account, or the
// built-in owner record.
#include "app/access/access.h"

#include "app/host/host.h"

namespace cv {

json builtin_owner() {
  json u = json::object();
  u["id"] = 1;
  u["username"] = "owner";
  u["password_hash"] = "";
  u["role"] = "owner";
  u["active"] = 1;
  u["pin"] = "";
  return u;
}

std::optional<json> owner_fallback() {
  Db db(paths().db_path);
  auto row = db.one("SELECT * FROM users WHERE role='owner' AND active=1 ORDER BY id LIMIT 1");
  if (!row) return std::nullopt;
  return *row;
}

std::optional<Reply> check_access(Access level, Ctx& ctx) {
  if (level == Access::Public || level == Access::Loopback) return std::nullopt;
  auto owner = owner_fallback();
  ctx.user = owner ? *owner : builtin_owner();
  return std::nullopt;
}

}  // namespace cv
