// The audit trail (who did what) and the phone history (what happened to a
// handset). Both write inside the caller's transaction and never commit.
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

void audit_log(Db& db, const std::string& action, const std::string& detail) {
  const json* user = request_user();
  audit_log_as(db, user ? *user : json(nullptr), action, detail);
}

void audit_log_as(Db& db, const json& user, const std::string& action, const std::string& detail) {
  try {
    json user_id = nullptr;
    std::string username = "system";
    if (user.is_object()) {
      user_id = user.value("id", json(nullptr));
      username = user.value("username", std::string("system"));
    }
    db.run("INSERT INTO audit(user_id, username, action, detail, created_at) VALUES(?, ?, ?, ?, ?)",
           {user_id, username, action, first_chars(detail, 500), now_moment()});
  } catch (...) {
    // Auditing never makes the operation it records fail.
  }
}

void log_event(Db& db, int64_t phone_id, const std::string& event, const std::string& details) {
  db.run("INSERT INTO phone_events(phone_id, event, details, created_at) VALUES(?, ?, ?, ?)",
         {phone_id, event, details, now_moment()});
}

}  // namespace cv
