// The master code: a password of the owner's own, kept as a password-hash
// text in the one row of vault, apart from the settings and every sign-in.
// Making a restore code always needs it; loading one needs it once it is set.
#include "app/host/fields.h"
#include "app/host/secrets.h"
#include "app/host/host.h"
#include "app/restore/handlers.h"
#include "app/restore/restore.h"
#include "app/store/store.h"

namespace cv {

namespace {

constexpr size_t MASTER_MIN = 6;

const char* SHORT_MASTER = "Master code must be at least 6 characters.";
const char* WRONG_CURRENT = "Your current master code is wrong.";

}  // namespace

std::string vault_master_hash(Db& db) {
  return str_of(db.one("SELECT master_hash FROM vault WHERE id=1").value_or(json::object()), "master_hash");
}

bool vault_check(const std::string& master_hash, const std::string& typed) {
  if (master_hash.empty()) return false;
  try {
    return cv_verify(master_hash, trim(typed));
  } catch (...) {
    return false;
  }
}

namespace restore {

Reply vault_status(Ctx& ctx) {
  return ok({{"has_master", !vault_master_hash(ctx.db()).empty()}, {"prefix", VAULT_PREFIX}});
}

Reply vault_setup(Ctx& ctx) {
  const json& body = ctx.object_body(true);
  const std::string code = trim(field_text(body, "password"));
  if (text_length(code) < MASTER_MIN) return refuse(400, SHORT_MASTER);
  if (auto r = too_long(code, TEXT_NAME, "The master code")) return *r;
  const std::string hashed = cv_hash(code);  // before the writer turn: hashing takes a while
  Db& db = ctx.db();
  const std::string stored = vault_master_hash(db);
  if (!stored.empty() && !vault_check(stored, field_text(body, "current"))) return refuse(403, WRONG_CURRENT);

  const std::string now = now_moment();
  db.run(
      "INSERT INTO vault(id, master_hash, created_at, updated_at) VALUES(1, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET master_hash=excluded.master_hash, updated_at=excluded.updated_at, "
      "created_at=CASE WHEN COALESCE(vault.created_at, '')='' THEN excluded.created_at ELSE vault.created_at END",
      {hashed, now, now});
  audit_log(db, "vault.setup", "owner master code set");
  db.commit();
  return ok({{"ok", true}, {"has_master", true}});
}

Reply vault_verify(Ctx& ctx) {
  const json& body = ctx.object_body(true);
  Db& db = ctx.db();
  const std::string stored = vault_master_hash(db);
  db.rollback();  // a check writes nothing: no writer waits on the hashing
  if (stored.empty()) return refuse(400, "No master code set yet.", {{"ok", false}});
  if (!vault_check(stored, field_text(body, "password"))) return refuse(403, WRONG_MASTER, {{"ok", false}});
  return ok({{"ok", true}});
}

}  // namespace restore

}  // namespace cv
