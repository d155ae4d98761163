// The audit trail (who did what) and the phone history (what happened to a
// handset). Both write inside the caller's transaction and never commit.
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

// Cuts a text to at most n characters, counting UTF-8 characters, not bytes.
static std::string first_chars(const std::string& s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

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
