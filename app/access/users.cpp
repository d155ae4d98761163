// Accounts and sign-in: the endpoints that list, add, change and remove
// users, sign in and out, and confirm an owner's PIN.
//
// PINs are secrets like passwords: a PIN is kept only as its hash text in
// pin_hash, never as typed. Sign-in is throttled per account and address so
// a four-digit PIN cannot be guessed by trying them all.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "app/access/access.h"
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

namespace {

// Five failures within 15 minutes lock that account for that address for
// five minutes; a success clears the record.
class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int MAX_FAILURES = 5;
  static constexpr auto WINDOW = std::chrono::minutes(15);
  static constexpr auto LOCK = std::chrono::minutes(5);

  bool locked(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.locked_until > Clock::now();
  }
  void failed(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = Clock::now();
    Entry& e = entries_[key];
    while (!e.failures.empty() && now - e.failures.front() > WINDOW) e.failures.pop_front();
    e.failures.push_back(now);
    if (static_cast<int>(e.failures.size()) >= MAX_FAILURES) {
      e.locked_until = now + LOCK;
      e.failures.clear();
    }
  }
  void succeeded(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(key);
  }

 private:
  struct Entry {
    std::deque<Clock::time_point> failures;
    Clock::time_point locked_until{};
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

SignInThrottle& throttle() {
  static SignInThrottle t;
  return t;
}

bool is_pin(const std::string& pin) {
  if (pin.size() < 4 || pin.size() > 6) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

bool has_secret(const Row& r, const char* key) { return !trim(str_of(r, key)).empty(); }

Reply bad(const std::string& text) { return refuse(400, text); }

Reply login_users(Ctx&) {
  try {
    Db db(pooled, paths().db_path);
    const bool hashed = db.has_column("users", "pin_hash");
    json out = json::array();
    for (const auto& r : db.all("SELECT * FROM users WHERE active=1 ORDER BY CASE WHEN role='owner' THEN 0 ELSE 1 END, id")) {
      out.push_back({{"username", r["username"]},
                     {"role", r["role"]},
                     {"has_pin", has_secret(r, "pin") || (hashed && has_secret(r, "pin_hash"))},
                     {"has_password", has_secret(r, "password_hash")}});
    }
    return ok(std::move(out));
  } catch (const std::exception& e) {
    return refuse(500, e.what());
  }
}

Reply login(Ctx& ctx) {
  const json& body = ctx.object_body();
  const std::string username = trim(field_text(body, "username"));
  const std::string pin = trim(field_text(body, "pin"));
  const std::string password = field_text(body, "password");
  const bool by_pin = !pin.empty() && password.empty();

  const std::string key = username + "\n" + ctx.remote_addr();
  if (throttle().locked(key))
    return refuse(401, "Too many failed sign-ins for this name. Wait 5 minutes, then try again.");

  Db db(pooled, paths().db_path);
  auto account = db.one("SELECT * FROM users WHERE username=? AND active=1", {username});
  const bool good = account && (by_pin ? pin_matches(*account, pin) : cv_verify(str_of(*account, "password_hash"), password));
  if (!good) {
    throttle().failed(key);
    return refuse(401, by_pin ? "Wrong username or PIN." : "Wrong username or password.");
  }
  throttle().succeeded(key);

  const std::string token = random_hex(32);
  db.run("INSERT INTO sessions(token, user_id, created_at) VALUES(?, ?, ?)", {sha256_hex(token), (*account)["id"], now_moment()});
  audit_log_as(db, *account, "login", str_of(*account, "username"));
  db.commit();
  return ok({{"token", token}, {"username", (*account)["username"]}, {"role", (*account)["role"]}});
}

Reply logout(Ctx& ctx) {
  const std::string token = ctx.header("X-Token");
  if (!token.empty()) {
    ctx.db().run("DELETE FROM sessions WHERE token=?", {sha256_hex(token)});
    ctx.db().commit();
  }
  return ok({{"ok", true}});
}

Reply me(Ctx& ctx) { return ok({{"username", ctx.user["username"]}, {"role", ctx.user["role"]}}); }

bool current_password_ok(const Ctx& ctx, const std::string& password) {
  return cv_verify(ctx.user.value("password_hash", std::string()), password);
}

Reply rename_me(Ctx& ctx) {
  const json& body = ctx.object_body();
  if (!current_password_ok(ctx, field_text(body, "password"))) return bad("Current password is wrong.");
  const std::string name = trim(field_text(body, "username"));
  const size_t len = text_length(name);
  if (len < 3 || len > 20) return bad("Username must be 3-20 characters.");
  Db& db = ctx.db();
  if (db.one("SELECT 1 FROM users WHERE username=? AND id!=?", {name, ctx.user["id"]}))
    return bad("Username '" + name + "' is already taken.");
  db.run("UPDATE users SET username=? WHERE id=?", {name, ctx.user["id"]});
  audit_log(db, "user.rename", "user#" + ctx.user["id"].dump() + " -> " + name);
  db.commit();
  return ok({{"username", name}});
}

Reply change_my_password(Ctx& ctx) {
  const json& body = ctx.object_body();
  if (!current_password_ok(ctx, field_text(body, "old"))) return bad("Current password is wrong.");
  const std::string fresh = field_text(body, "new");
  if (text_length(fresh) < 4) return bad("New password must be at least 4 characters.");
  ctx.db().run("UPDATE users SET password_hash=? WHERE id=?", {cv_hash(fresh), ctx.user["id"]});
  ctx.db().commit();
  return ok({{"ok", true}});
}

Reply list_users(Ctx& ctx) {
  json out = json::array();
  const bool hashed = ctx.db().has_column("users", "pin_hash");
  for (const auto& r : ctx.db().all("SELECT * FROM users ORDER BY id")) {
    const bool pin = has_secret(r, "pin") || (hashed && has_secret(r, "pin_hash"));
    out.push_back({{"id", r["id"]},
                   {"username", r["username"]},
                   {"role", r["role"]},
                   {"active", r["active"]},
                   {"created_at", r["created_at"]},
                   {"has_pin", pin ? 1 : 0}});
  }
  return ok(std::move(out));
}

Reply add_user(Ctx& ctx) {
  const json& body = ctx.object_body();
  const std::string name = trim(field_text(body, "username"));
  const size_t len = text_length(name);
  if (len < 3 || len > 20) return bad("Username must be 3-20 characters.");
  const std::string password = field_text(body, "password");
  if (!password.empty() && text_length(password) < 4) return bad("Password must be at least 4 characters.");
  std::string role = field_text(body, "role");
  if (role != "owner" && role != "staff") role = "staff";
  const std::string pin = trim(field_text(body, "pin"));
  if (!pin.empty() && !is_pin(pin)) return bad("PIN must be 4-6 digits.");
  Db& db = ctx.db();
  if (db.one("SELECT 1 FROM users WHERE username=?", {name})) return bad("Username '" + name + "' is already taken.");

  db.run("INSERT INTO users(username, password_hash, role, active, created_at, pin, pin_hash) VALUES(?, ?, ?, 1, ?, '', ?)",
         {name, password.empty() ? "" : cv_hash(password), role, now_moment(), pin.empty() ? "" : cv_hash(pin)});
  const int64_t id = db.last_insert_id();
  db.commit();
  audit_log(db, "user.add", name + " (" + role + ")");
  db.commit();
  return ok({{"id", id}, {"username", name}, {"role", role}});
}

std::optional<Row> user_by_path(Ctx& ctx) {
  auto id = path_id(ctx.path_value("uid"));
  if (!id) return std::nullopt;
  return ctx.db().one("SELECT * FROM users WHERE id=?", {*id});
}

Reply edit_user(Ctx& ctx) {
  const json& body = ctx.object_body();
  auto account = user_by_path(ctx);
  if (!account) return refuse(404, "User not found.");
  const json id = (*account)["id"];
  if (id == ctx.user["id"] && (body.contains("active") || body.contains("role")))
    return bad("You cannot change your own role or deactivate yourself.");
  Db& db = ctx.db();
  const std::string password = field_text(body, "password");
  if (!password.empty()) {
    if (text_length(password) < 4) return bad("Password must be at least 4 characters.");
    db.run("UPDATE users SET password_hash=? WHERE id=?", {cv_hash(password), id});
  }
  if (body.contains("pin")) {
    const std::string pin = trim(field_text(body, "pin"));
    if (!pin.empty() && !is_pin(pin)) return bad("PIN must be 4-6 digits.");
    db.run("UPDATE users SET pin='', pin_hash=? WHERE id=?", {pin.empty() ? "" : cv_hash(pin), id});
  }
  if (body.contains("active")) db.run("UPDATE users SET active=? WHERE id=?", {truthy(body["active"]) ? 1 : 0, id});
  if (body.contains("role")) {
    const std::string role = field_text(body, "role");
    if (role == "owner" || role == "staff") db.run("UPDATE users SET role=? WHERE id=?", {role, id});
  }
  audit_log(db, "user.edit", "user#" + id.dump());
  db.commit();
  return ok({{"ok", true}});
}

Reply delete_user(Ctx& ctx) {
  auto account = user_by_path(ctx);
  if (path_id(ctx.path_value("uid")) == ctx.user["id"].get<int64_t>()) return bad("You cannot delete your own login.");
  if (!account) return refuse(404, "User not found.");
  const json id = (*account)["id"];
  Db& db = ctx.db();
  db.run("DELETE FROM sessions WHERE user_id=?", {id});
  db.run("DELETE FROM users WHERE id=?", {id});
  audit_log(db, "user.delete", "user#" + id.dump());
  db.commit();
  return ok({{"ok", true}});
}

Reply check_owner_pin(Ctx& ctx) {
  const json& body = ctx.object_body();
  const std::string pin = trim(field_text(body, "pin"));
  if (pin.empty()) return refuse(400, "Enter the owner PIN.", {{"ok", false}});
  for (const auto& owner : ctx.db().all("SELECT * FROM users WHERE role='owner' AND active=1 ORDER BY id")) {
    if (pin_matches(owner, pin)) return ok({{"ok", true}, {"by", owner["username"]}});
  }
  return refuse(403, "Wrong owner PIN.", {{"ok", false}});
}

}  // namespace

std::vector<Route> access_routes() {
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
