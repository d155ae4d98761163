// Who is asking: sessions, the login wall and the two access levels.
//
// Session tokens are secrets: the table keeps only their SHA-256 digest, so
// a copy of the database (a backup, a restore code) opens no session.
#include "app/access/access.h"

#include <httplib.h>

#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

std::string request_token(const Ctx& ctx) {
  std::string token = ctx.header("X-Token");
  // Image and PDF links cannot send a header, so reads may carry the token in
  // the address; a write never does, because addresses end up in browser
  // histories and logs.
  if (token.empty() && (ctx.req.method == "GET" || ctx.req.method == "HEAD")) token = ctx.query("token");
  return token;
}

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
  Db db(pooled, paths().db_path);
  auto row = db.one("SELECT * FROM users WHERE role='owner' AND active=1 ORDER BY id LIMIT 1");
  if (!row) return std::nullopt;
  return *row;
}

std::optional<json> current_user(const Ctx& ctx) {
  const std::string token = request_token(ctx);
  if (token.empty()) return std::nullopt;
  const std::string digest = sha256_hex(token);
  Db db(pooled, paths().db_path);
  auto session = db.one("SELECT token, user_id, created_at FROM sessions WHERE token=?", {digest});
  if (!session || !same_secret(str_of(*session, "token"), digest)) return std::nullopt;
  if (auto created = parse_moment(str_of(*session, "created_at"))) {
    const int64_t age = static_cast<int64_t>(std::time(nullptr)) - *created;
    if (age >= SESSION_HOURS * 3600) {
      db.run("DELETE FROM sessions WHERE token=?", {digest});
      db.commit();
      return std::nullopt;
    }
  }
  auto user = db.one("SELECT * FROM users WHERE id=? AND active=1", {(*session)["user_id"]});
  if (!user) return std::nullopt;
  return *user;
}

bool owner_pin_set(Db& db) {
  std::string sql = "SELECT 1 FROM users WHERE role='owner' AND active=1 AND (TRIM(COALESCE(pin, '')) != ''";
  if (db.has_column("users", "pin_hash")) sql += " OR TRIM(COALESCE(pin_hash, '')) != ''";
  sql += ") LIMIT 1";
  return db.one(sql).has_value();
}

bool portal_lock_on(const Ctx& ctx) {
  // Other computers on the shop's network always sign in.
  if (!ctx.from_loopback()) return true;
  try {
    Db db(pooled, paths().db_path);
    if (setting(db, "require_login") == "1") return true;
    return owner_pin_set(db);
  } catch (...) {
    return true;  // when the accounts cannot be read, nobody gets in unasked
  }
}

std::optional<Reply> check_access(Access level, Ctx& ctx) {
  if (level == Access::Public || level == Access::Loopback) return std::nullopt;
  if (auto user = current_user(ctx)) {
    ctx.user = *user;
  } else {
    if (portal_lock_on(ctx)) return refuse(401, "Please sign in with your name and PIN.", {{"login_required", true}});
    auto owner = owner_fallback();
    ctx.user = owner ? *owner : builtin_owner();
  }
  if (level == Access::Owner && !is_owner(ctx))
    return refuse(403, "Owners only. Ask the shop owner.");
  return std::nullopt;
}

bool pin_matches(const json& account, const std::string& pin) {
  const std::string plain = trim(account.value("pin", std::string()));
  if (!plain.empty()) return same_secret(plain, pin);
  const json hash = account.value("pin_hash", json(nullptr));
  if (hash.is_string() && !trim(hash.get<std::string>()).empty()) {
    try {
      return cv_verify(hash.get<std::string>(), pin);
    } catch (...) {
      return false;
    }
  }
  return false;
}

std::string username_of(Db& db, const json& user_id) {
  if (user_id.is_null() || user_id == json(0) || user_id == json("")) return "Owner";
  json name = db.scalar("SELECT username FROM users WHERE id=?", {user_id});
  return name.is_string() ? name.get<std::string>() : "Owner";
}

}  // namespace cv
