// Accounts and sign-in: the endpoints that list, add, change and remove
// users, sign in and out, and confirm an owner's PIN.
//
// PINs are secrets like passwords: a PIN is kept only as its hash text in
// pin_hash, never as typed. Sign-in is throttled per account and address,
// and the owner-PIN check per asking account and address, so a four-digit
// PIN cannot be guessed by trying them all.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "app/access/access.h"
#include "app/access/handlers.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

namespace {

// The longest name, password or PIN any endpoint here reads: far beyond any
// real one, and short enough that nothing typed can weigh on the program.
constexpr size_t MAX_FIELD = 200;

// Failed tries per key (an account's name, or the account asking for an
// owner's PIN, together with the caller's address). A try counts the moment
// it is let through, before its secret is checked, so that tries sent all
// at once cannot all be checked before the lock sets in: the fifth try within
// 15 minutes locks the key for five minutes; a success clears the key.
// Entries that no longer count are dropped, and the map never holds more than
// MAX_ENTRIES keys, so failed tries cannot fill the memory.
class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int MAX_TRIES = 5;
  static constexpr auto WINDOW = std::chrono::minutes(15);
  static constexpr auto LOCK = std::chrono::minutes(5);
  static constexpr size_t MAX_ENTRIES = 10000;

  bool locked(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.locked_until > Clock::now();
  }
  // Counts one try; false (and nothing counted) while the key is locked.
  bool admit(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      if (entries_.size() >= MAX_ENTRIES) make_room(now);
      it = entries_.emplace(key, Entry{}).first;
    }
    Entry& e = it->second;
    if (e.locked_until > now) return false;
    forget_old(e, now);
    e.tries.push_back(now);
    if (static_cast<int>(e.tries.size()) >= MAX_TRIES) {
      e.locked_until = now + LOCK;
      e.tries.clear();
    }
    return true;
  }
  void succeeded(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(key);
  }

 private:
  struct Entry {
    std::deque<Clock::time_point> tries;
    Clock::time_point locked_until{};
  };
  static void forget_old(Entry& e, Clock::time_point now) {
    while (!e.tries.empty() && now - e.tries.front() > WINDOW) e.tries.pop_front();
  }
  static Clock::time_point last_use(const Entry& e) {
    return e.tries.empty() ? e.locked_until - LOCK : std::max(e.tries.back(), e.locked_until - LOCK);
  }
  // Drops every entry that no longer counts; when all still count, the one
  // used longest ago goes.
  void make_room(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      forget_old(it->second, now);
      if (it->second.tries.empty() && it->second.locked_until <= now)
        it = entries_.erase(it);
      else
        ++it;
    }
    if (entries_.size() < MAX_ENTRIES) return;
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (last_use(it->second) < last_use(oldest->second)) oldest = it;
    entries_.erase(oldest);
  }

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

Throttle& sign_in_throttle() {
  static Throttle t;
  return t;
}

Throttle& owner_pin_throttle() {
  static Throttle t;
  return t;
}

const char* SIGN_IN_LOCKED = "Too many failed sign-ins for this name. Wait 5 minutes, then try again.";
const char* OWNER_PIN_LOCKED = "Too many wrong owner PINs. Wait 5 minutes, then try again.";

bool is_pin(const std::string& pin) {
  if (pin.size() < 4 || pin.size() > 6) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

bool has_secret(const Row& r, const char* key) { return !trim(str_of(r, key)).empty(); }

Reply bad(const std::string& text) { return refuse(400, text); }

// A refusal when a text is longer than MAX_FIELD characters.
std::optional<Reply> too_long(const std::string& text, const char* what) {
  if (text.size() <= MAX_FIELD || text_length(text) <= MAX_FIELD) return std::nullopt;
  return bad(std::string(what) + " is too long (at most " + std::to_string(MAX_FIELD) + " characters).");
}

// Ends the account's sessions, all but the one this request came with (a
// new password or PIN shuts out whoever signed in with the old one).
void end_other_sessions(Ctx& ctx, const json& user_id) {
  const std::string token = request_token(ctx);
  ctx.db().run("DELETE FROM sessions WHERE user_id=? AND token!=?", {user_id, token.empty() ? "" : sha256_hex(token)});
}

// One account read on a connection of its own, without the request's write
// transaction: secrets are checked and hashed (a third of a second each)
// before that transaction begins, so that no sale waits on them.
std::optional<Row> read_account(const std::string& sql, const Params& params) {
  Db db(pooled, paths().db_path);
  return db.one(sql, params);
}

bool current_password_ok(const Ctx& ctx, const std::string& password) {
  return password.size() <= 4 * MAX_FIELD && cv_verify(ctx.user.value("password_hash", std::string()), password);
}

// Whether the request user's password is still the one checked before the
// write transaction began.
bool password_unchanged(Ctx& ctx) {
  return ctx.db().scalar("SELECT password_hash FROM users WHERE id=?", {ctx.user["id"]}) ==
         json(ctx.user.value("password_hash", std::string()));
}

std::optional<Row> user_by_path(Ctx& ctx) {
  auto id = path_id(ctx.path_value("uid"));
  if (!id) return std::nullopt;
  return ctx.db().one("SELECT * FROM users WHERE id=?", {*id});
}

}  // namespace

namespace access {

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
  const std::string raw_name = field_text(body, "username");
  const std::string raw_pin = field_text(body, "pin");
  const std::string password = field_text(body, "password");
  if (auto r = too_long(raw_name, "Username")) return *r;
  if (auto r = too_long(raw_pin, "PIN")) return *r;
  if (auto r = too_long(password, "Password")) return *r;
  const std::string username = trim(raw_name);
  const std::string pin = trim(raw_pin);
  const bool by_pin = !pin.empty() && password.empty();
  const char* wrong = by_pin ? "Wrong username or PIN." : "Wrong username or password.";

  const std::string key = username + "\n" + ctx.remote_addr();
  if (sign_in_throttle().locked(key)) return refuse(401, SIGN_IN_LOCKED);
  auto account = read_account("SELECT * FROM users WHERE username=? AND active=1", {username});
  // Only names of accounts are counted: a name nobody has opens nothing, and
  // keeping it would let made-up names fill the throttle.
  if (!account) return refuse(401, wrong);
  if (!sign_in_throttle().admit(key)) return refuse(401, SIGN_IN_LOCKED);
  const bool good = by_pin ? pin_matches(*account, pin) : cv_verify(str_of(*account, "password_hash"), password);
  if (!good) return refuse(401, wrong);
  sign_in_throttle().succeeded(key);

  // The account may have changed while its secret was checked.
  Db& db = ctx.db();
  auto now = db.one("SELECT * FROM users WHERE id=? AND active=1", {(*account)["id"]});
  if (!now || *now != *account) return refuse(401, wrong);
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

Reply rename_me(Ctx& ctx) {
  const json& body = ctx.object_body();
  if (!current_password_ok(ctx, field_text(body, "password"))) return bad("Current password is wrong.");
  const std::string name = trim(field_text(body, "username"));
  const size_t len = text_length(name);
  if (len < 3 || len > 20) return bad("Username must be 3-20 characters.");
  Db& db = ctx.db();
  if (!password_unchanged(ctx)) return bad("Current password is wrong.");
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
  if (auto r = too_long(fresh, "New password")) return *r;
  const std::string hash = cv_hash(fresh);
  if (!password_unchanged(ctx)) return bad("Current password is wrong.");
  ctx.db().run("UPDATE users SET password_hash=? WHERE id=?", {hash, ctx.user["id"]});
  end_other_sessions(ctx, ctx.user["id"]);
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
  if (auto r = too_long(password, "Password")) return *r;
  std::string role = field_text(body, "role");
  if (role != "owner" && role != "staff") role = "staff";
  const std::string pin = trim(field_text(body, "pin"));
  if (!pin.empty() && !is_pin(pin)) return bad("PIN must be 4-6 digits.");
  const std::string taken = "Username '" + name + "' is already taken.";
  const char* find = "SELECT 1 FROM users WHERE username=?";
  if (read_account(find, {name})) return bad(taken);
  const std::string password_hash = password.empty() ? "" : cv_hash(password);
  const std::string pin_hash = pin.empty() ? "" : cv_hash(pin);

  Db& db = ctx.db();
  if (db.one(find, {name})) return bad(taken);
  db.run("INSERT INTO users(username, password_hash, role, active, created_at, pin, pin_hash) VALUES(?, ?, ?, 1, ?, '', ?)",
         {name, password_hash, role, now_moment(), pin_hash});
  const int64_t id = db.last_insert_id();
  db.commit();
  audit_log(db, "user.add", name + " (" + role + ")");
  db.commit();
  return ok({{"id", id}, {"username", name}, {"role", role}});
}

Reply edit_user(Ctx& ctx) {
  const json& body = ctx.object_body();
  const auto uid = path_id(ctx.path_value("uid"));
  auto account = uid ? read_account("SELECT * FROM users WHERE id=?", {*uid}) : std::nullopt;
  if (!account) return refuse(404, "User not found.");
  const json id = (*account)["id"];
  if (id == ctx.user["id"] && (sent(body, "active") || sent(body, "role")))
    return bad("You cannot change your own role or deactivate yourself.");
  const std::string password = field_text(body, "password");
  if (!password.empty() && text_length(password) < 4) return bad("Password must be at least 4 characters.");
  if (auto r = too_long(password, "Password")) return *r;
  const bool pin_given = sent(body, "pin");
  const std::string pin = pin_given ? trim(field_text(body, "pin")) : "";
  if (!pin.empty() && !is_pin(pin)) return bad("PIN must be 4-6 digits.");
  const std::string password_hash = password.empty() ? "" : cv_hash(password);
  const std::string pin_hash = pin.empty() ? "" : cv_hash(pin);

  Db& db = ctx.db();
  auto now = db.one("SELECT * FROM users WHERE id=?", {id});
  if (!now) return refuse(404, "User not found.");
  // A new password or PIN, or a PIN taken away, ends the account's sessions.
  bool secret_changed = !password.empty();
  if (!password.empty()) db.run("UPDATE users SET password_hash=? WHERE id=?", {password_hash, id});
  if (pin_given) {
    secret_changed = secret_changed || !pin.empty() || has_secret(*now, "pin") || has_secret(*now, "pin_hash");
    db.run("UPDATE users SET pin='', pin_hash=? WHERE id=?", {pin_hash, id});
  }
  if (sent(body, "active")) db.run("UPDATE users SET active=? WHERE id=?", {truthy(body["active"]) ? 1 : 0, id});
  if (sent(body, "role")) {
    const std::string role = field_text(body, "role");
    if (role == "owner" || role == "staff") db.run("UPDATE users SET role=? WHERE id=?", {role, id});
  }
  if (secret_changed) end_other_sessions(ctx, id);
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

// Approvals given and not yet used, by token, with the moment they lapse.
// Only a right owner PIN adds one, so the map stays small; lapsed ones are
// dropped whenever one is added.
class Approvals {
 public:
  using Clock = std::chrono::steady_clock;
  std::string grant() {
    std::string token = random_hex(16);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    for (auto it = lapse_.begin(); it != lapse_.end();) it = it->second <= now ? lapse_.erase(it) : std::next(it);
    if (lapse_.size() >= 1000) lapse_.erase(lapse_.begin());
    lapse_[token] = now + std::chrono::minutes(APPROVAL_MINUTES);
    return token;
  }
  bool take(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lapse_.find(token);
    if (it == lapse_.end()) return false;
    const bool live = it->second > Clock::now();
    lapse_.erase(it);
    return live;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> lapse_;
};

Approvals& approvals() {
  static Approvals a;
  return a;
}

// Writes nothing: the owners are read on a connection of their own, so the
// PIN checks never run inside a write transaction.
Reply check_owner_pin(Ctx& ctx) {
  const json& body = ctx.object_body();
  const std::string raw = field_text(body, "pin");
  if (auto r = too_long(raw, "PIN")) return *r;
  const std::string pin = trim(raw);
  if (pin.empty()) return refuse(400, "Enter the owner PIN.", {{"ok", false}});
  const std::string key = ctx.user.value("id", json(nullptr)).dump() + "\n" + ctx.remote_addr();
  if (!owner_pin_throttle().admit(key)) return refuse(403, OWNER_PIN_LOCKED, {{"ok", false}});
  Db db(pooled, paths().db_path);
  for (const auto& owner : db.all("SELECT * FROM users WHERE role='owner' AND active=1 ORDER BY id")) {
    if (pin_matches(owner, pin)) {
      owner_pin_throttle().succeeded(key);
      return ok({{"ok", true}, {"by", owner["username"]}, {"approval", approvals().grant()}});
    }
  }
  return refuse(403, "Wrong owner PIN.", {{"ok", false}});
}

}  // namespace access

bool take_owner_approval(const std::string& token) { return !token.empty() && access::approvals().take(token); }

}  // namespace cv
