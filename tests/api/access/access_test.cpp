// Users, sign-in and sessions over HTTP: the login wall, tokens and their
// lifetime, the two access levels, account rules, the owner-PIN check, the
// sign-in throttle, callers from other computers and PINs kept in the clear
// by older databases.
//
// Every PIN or password that is set or checked costs a PBKDF2 run of about
// 0.3 s, so the shops below are built with as few of them as the case needs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>

#include "app/host/db.h"
#include "support/program.h"

namespace {

using cvtest::Answer;
using cvtest::json;
using cvtest::Program;
using Headers = std::map<std::string, std::string>;

// Refusal texts are compared whole by expect_refusal, so a message reworded in the program has to
// be reworded here too. Wrong PIN and wrong password have separate texts, which lets the sign-in
// cases tell which of the two was checked.
const char* SIGN_IN = "Please sign in with your name and PIN.";
const char* OWNERS_ONLY = "Owners only. Ask the shop owner.";
const char* WRONG_PIN = "Wrong username or PIN.";
const char* WRONG_PASSWORD = "Wrong username or password.";
// The locked answer to a sign-in has status 401, just as a wrong PIN has, so only this text tells
// the lock from a failed check.
const char* THROTTLED = "Too many failed sign-ins for this name. Wait 5 minutes, then try again.";
const char* BAD_PIN = "PIN must be 4-6 digits.";
const char* OWN_ROLE = "You cannot change your own role or deactivate yourself.";
const char* OWN_DELETE = "You cannot delete your own login.";
const char* NO_USER = "User not found.";
const char* CURRENT_WRONG = "Current password is wrong.";
const char* NAME_LENGTH = "Username must be 3-20 characters.";

// Used with regex_match, so the whole column must fit: method, round count, a 16-character salt
// and the 32-byte digest as 64 lower-case hex digits. The round count is left open so that raising
// it does not break the tests.
const std::regex HASH_TEXT("pbkdf2:sha256:[0-9]+\\$[A-Za-z0-9]{16}\\$[0-9a-f]{64}");

// SHA-256 worked out here with OpenSSL directly, not with the program's helper.
std::string sha256_of(const std::string& text) {
  // The buffer has room for the longest digest OpenSSL knows; n comes back as 32 for SHA-256,
  // which makes 64 hex characters below.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    // High half first: the byte 0x3f gives '3' (63 >> 4) and then 'f' (63 & 15). The digits must
    // be lower case, because the result is compared with the sessions table as text.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// An empty token means that no X-Token header is sent at all, which is how the tests make a
// request without a session. A GET drops the body, so the {} that callers pass in its place has no
// effect.
Answer call(const Program& p, const std::string& method, const std::string& path, const json& body = json::object(),
            const std::string& token = "") {
  Headers h;
  if (!token.empty()) h["X-Token"] = token;
  if (method == "GET") return p.get(path, h);
  return p.send(method, path, body.dump(), "application/json", h);
}

// The same request arriving from another computer: a socket bound to
// 127.0.0.2, so the server sees that address as the caller's.
Answer from_other_computer(const Program& p, const std::string& method, const std::string& path,
                           const json& body = json::object(), const std::string& token = "") {
  // Goes back untouched when the socket, bind or connect fails or when the reply is not HTTP/1.1
  // with a complete head. The callers compare the status first, so a broken connection shows up
  // there as a failed expectation.
  Answer a;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return a;
  // After 30 seconds without data recv gives an error and the read loop ends, so a server that
  // stays silent fails the case instead of hanging the run.
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(p.port()));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return a;
  }
  const std::string payload = method == "GET" ? "" : body.dump();
  // "Connection: close" is what ends the reading below: the loop collects until the server closes
  // the socket, and on a connection kept open it would sit there until the receive timeout.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) + "\r\nConnection: close\r\n";
  if (!token.empty()) req += "X-Token: " + token + "\r\n";
  // The length is in bytes, taken from the dumped text that is really sent. With too large a
  // number the server would wait for the rest of the body, with too small a one it would read
  // cut-off JSON.
  if (method != "GET") req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n";
  req += "\r\n" + payload;
  // One send may take only part of the request, so the loop goes on from what was accepted.
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
  // would end the whole test process. After an error, a reply that is already there is still read.
  for (size_t sent = 0; sent < req.size();) {
    const ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[4096];
  // Zero means the server has closed the connection, a negative value an error or the timeout;
  // both end the loop with what has arrived so far.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
  ::close(fd);
  const size_t head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return a;
  // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 401 Unauthorized" the three characters
  // from index 9 are 401. The body starts after the four characters of the blank line and is taken
  // as it came, with no decoding of chunks.
  a.status = std::stoi(raw.substr(9, 3));
  a.body = raw.substr(head_end + 4);
  return a;
}

// Opens a connection of its own to the shop's database file for each call, so it sees what the
// running program has committed. The SQL must yield a number: where a table may be empty, the
// query wraps its MAX in COALESCE to get 0 and not null.
int64_t count(const Program& p, const std::string& sql, const cv::Params& params = {}) {
  cv::Db db(p.db_path());
  return db.scalar(sql, params).get<int64_t>();
}

// Accounts, sessions and the audit trail as they stand: what a refusal must
// leave exactly as it found.
json accounts(const Program& p) {
  // The fixed order makes two snapshots comparable with ==, and SELECT * brings every column of an
  // account or session into the comparison. Audit entries are only counted, so a snapshot shows
  // that one was added but not what it says.
  return {{"users", p.rows("SELECT * FROM users ORDER BY id")},
          {"sessions", p.rows("SELECT * FROM sessions ORDER BY token")},
          {"audit", count(p, "SELECT COUNT(*) FROM audit")}};
}

// Relies on a new shop holding an account named owner. A test that renames it has to take the id
// beforehand.
int64_t owner_id(const Program& p) { return count(p, "SELECT id FROM users WHERE username='owner'"); }

std::string user_path(int64_t id) { return "/api/users/" + std::to_string(id); }

// Without a token the request counts as the owner only while the login wall is down, which is why
// the tests add their accounts before they raise it. The checks are EXPECTs because GoogleTest's
// ASSERT macros cannot be used in a function that returns a value; -1 stands for no account.
int64_t add_user(const Program& p, const json& body, const std::string& token = "") {
  auto a = call(p, "POST", "/api/users", body, token);
  EXPECT_EQ(a.status, 200) << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body()["id"].get<int64_t>() : -1;
}

// Each success leaves a session row and an audit entry behind, so snapshots meant to show that
// nothing changed are taken after it. On failure the empty string makes call() send no token at
// all.
std::string sign_in(const Program& p, const json& body) {
  auto a = p.post("/api/login", body);
  EXPECT_EQ(a.status, 200) << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body()["token"].get<std::string>() : "";
}

void expect_refusal(const Answer& a, int status, const std::string& error, const std::string& what = "") {
  EXPECT_EQ(a.status, status) << what << " " << a.body;
  // Parsing without exceptions turns an answer that is not JSON into a discarded value, which is
  // no object. The case then fails with the body printed, where value() would have thrown and cut
  // the test short. A missing error field reads as "" and fails the comparison.
  const json body = json::parse(a.body, nullptr, false);
  if (!body.is_object()) {
    ADD_FAILURE() << what << ": not a JSON object: " << a.body;
    return;
  }
  EXPECT_EQ(body.value("error", ""), error) << what;
}

void expect_me(const Answer& a, const std::string& username, const std::string& role, const std::string& what = "") {
  // An ASSERT in a helper leaves only the helper. It keeps a refusal's body from being read for a
  // name and role, while the calling test carries on with its next step.
  ASSERT_EQ(a.status, 200) << what << " " << a.body;
  EXPECT_EQ(a.json_body()["username"], username) << what;
  EXPECT_EQ(a.json_body()["role"], role) << what;
}

// Local time as the sessions table writes it, minutes ago.
std::string moment_minutes_ago(int minutes) {
  // Worked out in seconds: 24 h 1 min is 1441 minutes, or 86460 seconds. The format below then
  // drops the seconds, so a moment at 12:00:59 is written as 12:00.
  const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(minutes) * 60;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// Moments have minute precision: keep clear of the turn of a minute so a
// session aged 23 h 59 min cannot cross 24 h while the request travels.
void keep_clear_of_minute_turn() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // At second 50 this sleeps 11 s and at second 59 it sleeps 2 s, landing about one second into
  // the next minute either way. At second 49 or earlier it returns at once, with more than ten
  // seconds left for the requests.
  if (tm.tm_sec >= 50) std::this_thread::sleep_for(std::chrono::seconds(61 - tm.tm_sec));
}

// One shop is followed through the wall going up and coming down, so the steps depend on their
// order: the refusals run before any sign-in, and the single session and login entry expected
// later hold only because exactly one sign-in has succeeded by then.
TEST(LoginWall, OwnerPinTurnsSignInOnAndTheTokenWorksInHeaderOrQuery) {
  Program p;
  const int64_t owner = owner_id(p);
  // Out of the box nobody signs in: a request without a token is the owner.
  expect_me(p.get("/api/me"), "owner", "owner");

  ASSERT_EQ(p.put(user_path(owner), {{"pin", "4321"}}).status, 200);
  // The PIN goes in as typed but may only be found as a hash: the plain column has to be blank
  // afterwards.
  auto stored = p.rows("SELECT pin, pin_hash FROM users WHERE id=?", {owner})[0];
  EXPECT_EQ(stored["pin"], "");
  EXPECT_TRUE(std::regex_match(stored["pin_hash"].get<std::string>(), HASH_TEXT)) << stored.dump();

  // No token, an empty one and an unknown one are all refused alike. The login_required flag is
  // checked separately because expect_refusal looks only at the status and the error text.
  for (const char* path : {"/api/me", "/api/users", "/api/me?token=", "/api/me?token=not-a-session"}) {
    auto a = p.get(path);
    expect_refusal(a, 401, SIGN_IN, path);
    EXPECT_EQ(a.json_body()["login_required"], true) << path;
  }
  // The list of names has to stay readable without a token while the wall is up, since it is asked
  // for before anyone has signed in.
  EXPECT_EQ(p.get("/api/login-users").status, 200);

  auto in = p.post("/api/login", {{"username", "owner"}, {"pin", "4321"}});
  ASSERT_EQ(in.status, 200) << in.body;
  const std::string token = in.json_body()["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_EQ(in.json_body()["username"], "owner");
  EXPECT_EQ(in.json_body()["role"], "owner");

  // The table keeps the token's digest, never the token.
  auto sessions = p.rows("SELECT * FROM sessions");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["token"], sha256_of(token));
  EXPECT_EQ(sessions[0]["user_id"], owner);
  EXPECT_TRUE(std::regex_match(sessions[0]["created_at"].get<std::string>(),
                               std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d")));
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM sessions WHERE token=?", {token}), 0);
  auto audit = p.rows("SELECT user_id, username, detail FROM audit WHERE action='login'");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["user_id"], owner);
  EXPECT_EQ(audit[0]["username"], "owner");
  EXPECT_EQ(audit[0]["detail"], "owner");

  expect_me(p.get("/api/me", {{"X-Token", token}}), "owner", "owner", "header");
  expect_me(p.get("/api/me?token=" + token), "owner", "owner", "query");
  // The header wins when both are there, even when only the query is good.
  std::string other = token;
  // Only the first character changes, and to another hex digit ("7f..." becomes "af...", "a1..."
  // becomes "b1..."). Length and alphabet stay right, so the refusal must come from the token
  // being unknown and not from its form.
  other[0] = token[0] == 'a' ? 'b' : 'a';
  expect_refusal(p.get("/api/me?token=" + token, {{"X-Token", other}}), 401, SIGN_IN, "bad header");
  // The stored digest itself is no token.
  expect_refusal(p.get("/api/me", {{"X-Token", sha256_of(token)}}), 401, SIGN_IN, "digest as token");

  // A write never takes its token from the address (addresses end up in
  // histories and logs): behind the wall it is a request without a session.
  const json before_writes = accounts(p);
  // Each of these would go through with a session: the old password and the PIN are the right
  // ones, and the logout would remove the only session row. A refusal together with an unchanged
  // snapshot therefore shows that the token in the address was not used.
  for (const auto& [method, path, body] : std::vector<std::tuple<std::string, std::string, json>>{
           {"POST", "/api/logout", json::object()},
           {"PUT", "/api/me/password", {{"old", "owner-pass"}, {"new", "stolen-pass"}}},
           {"PUT", user_path(owner), {{"pin", "1111"}}},
           {"POST", "/api/pin/check", {{"pin", "4321"}}},
       }) {
    auto a = p.send(method, path + "?token=" + token, body.dump());
    expect_refusal(a, 401, SIGN_IN, method + " " + path + "?token=");
    EXPECT_EQ(accounts(p), before_writes) << method << " " << path;
  }
  expect_me(p.get("/api/me", {{"X-Token", token}}), "owner", "owner", "after query logout");
  ASSERT_EQ(call(p, "POST", "/api/logout", json::object(), token).status, 200);
  // The table is empty because the session just signed out was the only one; the token in the
  // address had not removed it earlier.
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM sessions"), 0);
  expect_refusal(p.get("/api/me", {{"X-Token", token}}), 401, SIGN_IN, "after header logout");

  // Removing the owner's PIN takes the wall down again, without a restart.
  const std::string again = sign_in(p, {{"username", "owner"}, {"password", "owner-pass"}});
  // Taking the PIN away is itself a request behind the wall, so it needs the fresh session. Once
  // both PIN columns are blank, a request without a token is the owner again.
  ASSERT_EQ(call(p, "PUT", user_path(owner), {{"pin", ""}}, again).status, 200);
  EXPECT_EQ(p.rows("SELECT pin, pin_hash FROM users WHERE id=?", {owner})[0], json({{"pin", ""}, {"pin_hash", ""}}));
  expect_me(p.get("/api/me"), "owner", "owner", "PIN removed");
}

TEST(LoginWall, OnlyAnOwnersPinOrRequireLoginExactlyOneRaiseIt) {
  Program p;
  // PIN hash texts are only tested for being blank here, so any text will do.
  struct Case {
    // Named in the failure messages, since the cases all send the same request.
    const char* what;
    std::vector<std::string> setup;
    bool wall;
  };
  const Case cases[] = {
      {"require_login true", {"UPDATE settings SET value='true' WHERE key='require_login'"}, false},
      {"require_login 0", {"UPDATE settings SET value='0' WHERE key='require_login'"}, false},
      {"require_login 1.0", {"UPDATE settings SET value='1.0' WHERE key='require_login'"}, false},
      {"blank owner PIN", {"UPDATE users SET pin='  ', pin_hash='  ' WHERE username='owner'"}, false},
      {"staff PIN", {"INSERT INTO users(username, role, active, pin, pin_hash) VALUES('sam', 'staff', 1, '', 'x')"}, false},
      {"disabled owner's PIN",
       {"INSERT INTO users(username, role, active, pin, pin_hash) VALUES('old', 'owner', 0, '', 'x')"}, false},
      {"second owner's PIN",
       {"INSERT INTO users(username, role, active, pin, pin_hash) VALUES('zed', 'owner', 1, '', 'x')"}, true},
      {"owner PIN still as typed", {"UPDATE users SET pin='1234' WHERE username='owner'"}, true},
      {"require_login 1", {"UPDATE settings SET value='1' WHERE key='require_login'"}, true},
  };
  // The cases and the reset below change this setting with UPDATE, which does nothing when the row
  // is missing. The row is therefore put in first.
  p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES('require_login', '')");
  for (const auto& c : cases) {
    // Back to a shop without a wall: setting blank, owner account alone, both PIN columns empty.
    // Without this reset, a case that raises the wall would decide the result of those after it.
    // The program is not restarted, so the wall has to follow the database as it is at each
    // request.
    p.exec("UPDATE settings SET value='' WHERE key='require_login'");
    p.exec("DELETE FROM users WHERE username!='owner'");
    p.exec("UPDATE users SET pin='', pin_hash=''");
    for (const auto& sql : c.setup) p.exec(sql);
    auto a = p.get("/api/me");
    if (c.wall) {
      expect_refusal(a, 401, SIGN_IN, c.what);
    } else {
      expect_me(a, "owner", "owner", c.what);
    }
  }

  // The owner switches it on through the settings, a number being read as its text.
  p.exec("UPDATE settings SET value='' WHERE key='require_login'");
  // The last case left require_login at 1. Both switches are cleared so that the PUT, which
  // carries no token, still counts as the owner and can raise the wall itself.
  p.exec("UPDATE users SET pin='', pin_hash=''");
  ASSERT_EQ(p.put("/api/settings", {{"require_login", 1}}).status, 200);
  expect_refusal(p.get("/api/me"), 401, SIGN_IN, "require_login set to 1");
}

TEST(Sessions, LastLessThanTwentyFourHours) {
  Program p;
  // The wall is raised by the setting and not by a PIN, which costs no PBKDF2 run. With it up, a
  // token that opens nothing is answered with 401.
  p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES('require_login', '1')");
  const int64_t owner = owner_id(p);
  keep_clear_of_minute_turn();
  struct Case {
    const char* token;
    std::string created_at;
    // Tells whether the row holds the token's SHA-256, as the program writes it, or the token
    // itself. row_stays tells whether the row is still there after the request.
    bool stored_as_digest;
    bool works;
    bool row_stays;
  };
  // The limit lies at 1440 minutes: a session aged 1441 is refused and its row removed by that
  // same request, while one aged 1439 works and stays. A start time that cannot be read does not
  // count as expired.
  const Case cases[] = {
      {"aged-24h01m", moment_minutes_ago(24 * 60 + 1), true, false, false},
      {"aged-23h59m", moment_minutes_ago(23 * 60 + 59), true, true, true},
      {"unreadable-time", "last Tuesday", true, true, true},
      // A row holding a token as typed opens nothing: tokens are looked up by digest.
      {"kept-as-typed", moment_minutes_ago(5), false, false, true},
  };
  for (const auto& c : cases) {
    // What goes into the table and is counted at the end; the request below sends the plain token
    // in all four cases. In the last one the two are equal, and the lookup by digest finds
    // nothing.
    const std::string key = c.stored_as_digest ? sha256_of(c.token) : c.token;
    p.exec("INSERT INTO sessions(token, user_id, created_at) VALUES(?, ?, ?)", {key, owner, c.created_at});
    auto a = p.get("/api/me", {{"X-Token", c.token}});
    if (c.works) {
      expect_me(a, "owner", "owner", c.token);
    } else {
      expect_refusal(a, 401, SIGN_IN, c.token);
    }
    EXPECT_EQ(count(p, "SELECT COUNT(*) FROM sessions WHERE token=?", {key}), c.row_stays ? 1 : 0) << c.token;
  }
}

TEST(AccessLevels, StaffStaysStaffAndRoleAndActiveAreReadOnEveryRequest) {
  Program p;
  const int64_t owner = owner_id(p);
  const int64_t sam = add_user(p, {{"username", "sam"}, {"password", "sam-pass"}});
  // This one token is used to the end of the test. Role and active flag change underneath it with
  // no new sign-in, so each new answer shows that they are read from the account and not fixed in
  // the session.
  const std::string staff = sign_in(p, {{"username", "sam"}, {"password", "sam-pass"}});

  // The wall is off, yet a staff token is that staff member, not the owner.
  expect_me(call(p, "GET", "/api/me", {}, staff), "sam", "staff");
  const json before = accounts(p);
  const json settings_before = p.rows("SELECT * FROM settings ORDER BY key");
  struct Case {
    const char* method;
    std::string path;
    json body;
  };
  // Reading, adding, editing, deleting and settings, each refused by role. Among them are a staff
  // member's try to make himself an owner and one to delete the owner, so the snapshots afterwards
  // have to match exactly.
  const Case owner_routes[] = {
      {"GET", "/api/users", json::object()},
      {"POST", "/api/users", {{"username", "eve"}}},
      {"PUT", user_path(sam), {{"role", "owner"}}},
      {"DELETE", user_path(owner), json::object()},
      {"PUT", "/api/settings", {{"shop_name", "Sam's"}}},
  };
  for (const auto& c : owner_routes) expect_refusal(call(p, c.method, c.path, c.body, staff), 403, OWNERS_ONLY, c.path);
  EXPECT_EQ(accounts(p), before);
  EXPECT_EQ(p.rows("SELECT * FROM settings ORDER BY key"), settings_before);
  EXPECT_EQ(p.get("/api/users").status, 200);  // no token: the owner

  // A new role counts from the next request; an unknown one is ignored.
  ASSERT_EQ(p.put(user_path(sam), {{"role", "owner"}}).status, 200);
  EXPECT_EQ(call(p, "GET", "/api/users", {}, staff).status, 200);
  // The unknown role is sent while sam is an owner. If it fell back to staff, the count below
  // would be 0; since it is ignored, the answer is 200 and the role stays owner.
  ASSERT_EQ(p.put(user_path(sam), {{"role", "manager"}}).status, 200);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM users WHERE id=? AND role='owner'", {sam}), 1);
  ASSERT_EQ(p.put(user_path(sam), {{"role", "staff"}}).status, 200);
  expect_refusal(call(p, "GET", "/api/users", {}, staff), 403, OWNERS_ONLY, "back to staff");

  // With the wall up, disabling the account stops its token at once; the
  // session row stays and works again when the account is enabled.
  p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES('require_login', '1')");
  // From here on a request without a token is refused, so the owner needs a session to send the
  // edits below.
  const std::string boss = sign_in(p, {{"username", "owner"}, {"password", "owner-pass"}});
  struct Active {
    json value;
    int stored;
  };
  // The value is read by its truth: 2 and the non-empty text "0" store 1, while 0, "" and null
  // store 0. Expected results alternate between 0 and 1, so a value that was ignored would leave
  // the previous state and be noticed.
  const Active values[] = {{false, 0}, {true, 1}, {0, 0}, {2, 1}, {"", 0}, {"0", 1}, {nullptr, 0}, {1, 1}};
  for (const auto& v : values) {
    ASSERT_EQ(call(p, "PUT", user_path(sam), {{"active", v.value}}, boss).status, 200) << v.value.dump();
    EXPECT_EQ(count(p, "SELECT active FROM users WHERE id=?", {sam}), v.stored) << v.value.dump();
    auto a = call(p, "GET", "/api/me", {}, staff);
    if (v.stored) {
      expect_me(a, "sam", "staff", v.value.dump());
    } else {
      expect_refusal(a, 401, SIGN_IN, v.value.dump());
    }
    // The count stays at 1 through enabling and disabling alike: the account's flag decides
    // whether the token works, and the session row is not touched.
    EXPECT_EQ(count(p, "SELECT COUNT(*) FROM sessions WHERE user_id=?", {sam}), 1) << v.value.dump();
  }
}

TEST(SignIn, PinOrPasswordPathAndTheirRefusals) {
  Program p;
  const int64_t owner = owner_id(p);
  // All accounts are prepared before the owner gets a PIN, because these requests carry no token
  // and would be refused once the wall is up.
  add_user(p, {{"username", "kim"}, {"pin", "5678"}});
  const int64_t old = add_user(p, {{"username", "old"}, {"password", "old-pass"}});
  ASSERT_EQ(p.put(user_path(old), {{"active", false}}).status, 200);
  ASSERT_EQ(p.put(user_path(owner), {{"pin", "4321"}}).status, 200);

  struct Case {
    // A password that is not empty is checked in place of the PIN: the right PIN beside a wrong
    // password is refused with the password text. An empty password lets the PIN decide, and with
    // neither the password text comes back. Names and PINs are trimmed, but "Owner" is not
    // "owner". Unknown names and disabled accounts get the same text as a wrong secret.
    json body;
    const char* name;   // signed in as, or nullptr for a refusal
    const char* role;
    const char* error;
  };
  // Failures count towards the throttle per name: successes are spread so no
  // name reaches five.
  const Case cases[] = {
      {{{"username", "owner"}, {"pin", "4321"}, {"password", "owner-pass"}}, "owner", "owner", nullptr},
      {{{"username", "owner"}, {"pin", "4321"}, {"password", "wrong"}}, nullptr, nullptr, WRONG_PASSWORD},
      {{{"username", "owner"}, {"pin", "4321"}, {"password", ""}}, "owner", "owner", nullptr},
      {{{"username", "owner"}, {"pin", "1234"}}, nullptr, nullptr, WRONG_PIN},
      {{{"username", "owner"}}, nullptr, nullptr, WRONG_PASSWORD},
      {{{"username", " owner "}, {"pin", " 4321 "}}, "owner", "owner", nullptr},
      {{{"username", "Owner"}, {"pin", "4321"}}, nullptr, nullptr, WRONG_PIN},
      {{{"username", "nobody"}, {"password", "owner-pass"}}, nullptr, nullptr, WRONG_PASSWORD},
      {{{"username", "kim"}, {"pin", "5678"}}, "kim", "staff", nullptr},
      {{{"username", "kim"}, {"password", ""}}, nullptr, nullptr, WRONG_PASSWORD},
      {{{"username", "old"}, {"password", "old-pass"}}, nullptr, nullptr, WRONG_PASSWORD},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, since a successful one adds a session and an audit entry.
    const json before = accounts(p);
    auto a = p.post("/api/login", c.body);
    if (c.name) {
      ASSERT_EQ(a.status, 200) << c.body.dump() << " " << a.body;
      EXPECT_EQ(a.json_body()["username"], c.name) << c.body.dump();
      EXPECT_EQ(a.json_body()["role"], c.role) << c.body.dump();
      expect_me(call(p, "GET", "/api/me", {}, a.json_body()["token"]), c.name, c.role, c.body.dump());
      // A sign-in adds one row and leaves earlier sessions in place, so the same account may be
      // signed in several times.
      EXPECT_EQ(count(p, "SELECT COUNT(*) FROM sessions"), static_cast<int64_t>(before["sessions"].size()) + 1);
      auto audit = p.rows("SELECT user_id, username, action, detail FROM audit ORDER BY id DESC LIMIT 1");
      const int64_t id = count(p, "SELECT id FROM users WHERE username=?", {c.name});
      EXPECT_EQ(audit, json::array({{{"user_id", id}, {"username", c.name}, {"action", "login"}, {"detail", c.name}}}))
          << c.body.dump();
      EXPECT_EQ(count(p, "SELECT COUNT(*) FROM audit"), before["audit"].get<int64_t>() + 1) << c.body.dump();
    } else {
      expect_refusal(a, 401, c.error, c.body.dump());
      EXPECT_EQ(accounts(p), before) << c.body.dump();
    }
  }
}

TEST(Pins, FourToSixDigitsKeptWithTheirLeadingZeros) {
  Program p;
  const int64_t kim = add_user(p, {{"username", "kim"}});
  const json before = accounts(p);
  // One reason each: a letter, too short, too long, a space inside (trimming removes only the
  // ends), a sign, and characters outside ASCII. Each goes both to an edit and to a new account,
  // and "lee" must not come into being through any of them.
  for (const char* pin : {"12a4", "123", "1234567", "12 34", "-1234", "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4"}) {
    expect_refusal(p.put(user_path(kim), {{"pin", pin}}), 400, BAD_PIN, std::string("PUT ") + pin);
    expect_refusal(p.post("/api/users", {{"username", "lee"}, {"pin", pin}}), 400, BAD_PIN, std::string("POST ") + pin);
  }
  EXPECT_EQ(accounts(p), before);

  struct Case {
    json pin;
    // The cases build on one another. "42" must not open what "0042" opens, so the PIN is not kept
    // as a number; after that each case tries the PIN of the one before, which has to be dead once
    // it is replaced or, with null, removed.
    const char* opens;  // a PIN that signs in afterwards, or none
    const char* not_opens;
  };
  const Case cases[] = {
      {"0042", "0042", "42"},
      {" 987654 ", "987654", "0042"},
      {nullptr, nullptr, "987654"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(p.put(user_path(kim), {{"pin", c.pin}}).status, 200) << c.pin.dump();
    EXPECT_EQ(count(p, "SELECT COUNT(*) FROM users WHERE id=? AND pin=''", {kim}), 1) << c.pin.dump();
    auto listed = p.get("/api/users").json_body();
    // Accounts are listed by id, so index 0 is the owner and index 1 is kim. The list can be read
    // without a token because kim is staff and her PIN raises no wall.
    EXPECT_EQ(listed[1]["has_pin"], c.opens ? 1 : 0) << c.pin.dump();
    if (c.opens) {
      auto a = p.post("/api/login", {{"username", "kim"}, {"pin", c.opens}});
      EXPECT_EQ(a.status, 200) << c.pin.dump() << " " << a.body;
    }
    expect_refusal(p.post("/api/login", {{"username", "kim"}, {"pin", c.not_opens}}), 401, WRONG_PIN, c.pin.dump());
  }
}

TEST(Users, AddChecksInOrderAndDefaultsToStaff) {
  Program p;
  const json before = accounts(p);
  struct Refused {
    json body;
    std::string error;
  };
  // Several bodies are wrong in more than one way, and the expected text shows which check comes
  // first: name length, then password, then PIN, then whether the name is taken. " ab " has four
  // characters but two after trimming, and the long name has 21. A taken name with the PIN "12"
  // still gets the PIN text.
  const Refused refused[] = {
      {{{"username", " ab "}, {"password", "x"}, {"pin", "1"}}, NAME_LENGTH},
      {{{"username", "abcdefghijklmnopqrstu"}}, NAME_LENGTH},
      {json::object(), NAME_LENGTH},
      {{{"username", "carol"}, {"password", "abc"}, {"pin", "1"}}, "Password must be at least 4 characters."},
      {{{"username", "carol"}, {"password", "   "}}, "Password must be at least 4 characters."},
      {{{"username", "owner"}, {"role", "boss"}, {"pin", "12"}}, BAD_PIN},
      {{{"username", "owner"}}, "Username 'owner' is already taken."},
      {{{"username", "  owner  "}, {"role", "owner"}}, "Username 'owner' is already taken."},
  };
  for (const auto& c : refused) expect_refusal(p.post("/api/users", c.body), 400, c.error, c.body.dump());
  EXPECT_EQ(accounts(p), before);

  struct Added {
    json body;
    // What must be stored and answered after trimming the name and defaulting the role.
    std::string name, role;
  };
  // Twenty characters in forty bytes: accepted only if the limit of 20 counts characters and not
  // bytes.
  const std::string twenty_letters = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                     "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  // Only the exact text "owner" gives that role; "Owner" and null become staff. The account mgr is
  // an owner without a PIN, so the wall stays down and the following requests, which carry no
  // token, still go through.
  const Added added[] = {
      {{{"username", "Owner"}}, "Owner", "staff"},  // names differ by letter case
      {{{"username", " mgr "}, {"role", "owner"}}, "mgr", "owner"},
      {{{"username", "clerk"}, {"role", "Owner"}}, "clerk", "staff"},
      {{{"username", twenty_letters}, {"role", nullptr}}, twenty_letters, "staff"},
      {{{"username", "abc"}, {"password", "abcd"}}, "abc", "staff"},
  };
  for (const auto& c : added) {
    auto a = p.post("/api/users", c.body);
    ASSERT_EQ(a.status, 200) << c.body.dump() << " " << a.body;
    EXPECT_EQ(a.json_body()["username"], c.name);
    EXPECT_EQ(a.json_body()["role"], c.role);
    const int64_t id = a.json_body()["id"];
    auto row = p.rows("SELECT username, role, active, pin, pin_hash FROM users WHERE id=?", {id});
    ASSERT_EQ(row.size(), 1u) << c.body.dump();
    EXPECT_EQ(row[0]["username"], c.name);
    EXPECT_EQ(row[0]["role"], c.role);
    EXPECT_EQ(row[0]["active"], 1);
    auto audit = p.rows("SELECT username, detail FROM audit WHERE action='user.add' ORDER BY id DESC LIMIT 1");
    ASSERT_EQ(audit.size(), 1u);
    // For example "mgr (owner)". The entry's username is the one who added the account, here the
    // owner standing in for a request without a token.
    EXPECT_EQ(audit[0]["detail"], c.name + " (" + c.role + ")");
    EXPECT_EQ(audit[0]["username"], "owner");
  }
  // One entry for each account in the list above; the refused requests before it have left none.
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM audit WHERE action='user.add'"), 5);
  // Only the account given a password has one.
  for (const auto& u : p.get("/api/login-users").json_body())
    EXPECT_EQ(u["has_password"], u["username"] == "owner" || u["username"] == "abc") << u.dump();
}

TEST(Users, OwnAccountAndUnknownIdsAreRefusedLeavingEverythingAsItWas) {
  Program p;
  const int64_t owner = owner_id(p);
  const int64_t sam = add_user(p, {{"username", "sam"}});
  // Sessions are written straight into the table, which costs no PBKDF2 run. With one for each
  // account, the checks can show that a refusal touches neither and that a deletion removes only
  // the right one.
  p.exec("INSERT INTO sessions(token, user_id, created_at) VALUES(?, ?, ?)",
         {sha256_of("sam-session"), sam, moment_minutes_ago(1)});
  p.exec("INSERT INTO sessions(token, user_id, created_at) VALUES(?, ?, ?)",
         {sha256_of("own-session"), owner, moment_minutes_ago(1)});
  const std::string own = user_path(owner);
  const std::string sam_path = user_path(sam);
  const json before = accounts(p);
  struct Case {
    const char* method;
    std::string path;
    json body;
    int status;
    std::string error;
  };
  // On one's own account the mere presence of role or active is refused, even when the value would
  // change nothing (an owner set to owner) or is null. The valid PIN sent along in the third case
  // must not be stored either.
  const Case cases[] = {
      {"PUT", own, {{"role", "owner"}}, 400, OWN_ROLE},
      {"PUT", own, {{"active", true}}, 400, OWN_ROLE},
      {"PUT", own, {{"role", nullptr}, {"pin", "1234"}}, 400, OWN_ROLE},
      {"PUT", "/api/users/9999", {{"pin", "1234"}}, 404, NO_USER},
      {"PUT", sam_path, {{"password", "abc"}}, 400, "Password must be at least 4 characters."},
      // The password would be stored before the PIN is checked: nothing may stay.
      {"PUT", sam_path, {{"password", "long-enough"}, {"pin", "12a4"}}, 400, BAD_PIN},
      {"DELETE", own, json::object(), 400, OWN_DELETE},
      {"DELETE", "/api/users/9999", json::object(), 404, NO_USER},
  };
  for (const auto& c : cases) {
    expect_refusal(call(p, c.method, c.path, c.body), c.status, c.error, std::string(c.method) + " " + c.path + " " + c.body.dump());
    EXPECT_EQ(accounts(p), before) << c.method << " " << c.path << " " << c.body.dump();
  }

  // Their own PIN and password remain the owner's to change; an empty password changes nothing.
  ASSERT_EQ(p.put(own, {{"pin", nullptr}, {"password", ""}}).status, 200);
  EXPECT_EQ(p.rows("SELECT password_hash FROM users WHERE id=?", {owner})[0]["password_hash"],
            before["users"][0]["password_hash"]);
  // Made an owner before being deleted: only one's own login is protected, not the role. Having no
  // PIN, sam does not raise the wall, so the deletion needs no token.
  ASSERT_EQ(p.put(sam_path, {{"role", "owner"}}).status, 200);
  ASSERT_EQ(p.del(sam_path).status, 200);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM users WHERE id=?", {sam}), 0);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM sessions WHERE user_id=?", {sam}), 0);
  // The owner's session outlives both the deletion of sam and the edit of the owner's account, in
  // which neither PIN nor password really changed.
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM sessions WHERE user_id=?", {owner}), 1);

  auto audit = p.rows(
      "SELECT user_id, username, action, detail FROM audit WHERE action IN ('user.edit', 'user.delete') ORDER BY id");
  const std::string sam_ref = "user#" + std::to_string(sam);
  // Refused requests leave no entry, while the edit that changed nothing does. Entries name the
  // account by id, so the last one still makes sense after the row is gone.
  const json expected = json::array({
      {{"user_id", owner}, {"username", "owner"}, {"action", "user.edit"}, {"detail", "user#" + std::to_string(owner)}},
      {{"user_id", owner}, {"username", "owner"}, {"action", "user.edit"}, {"detail", sam_ref}},
      {{"user_id", owner}, {"username", "owner"}, {"action", "user.delete"}, {"detail", sam_ref}},
  });
  EXPECT_EQ(audit, expected);

  // The same id written another way is still the owner's own login.
  const json now = accounts(p);
  // With id 1 the path ends in "01". Compared as text that is not the owner's id, so the check has
  // to work on the number, or the owner could delete the login in use.
  expect_refusal(p.del("/api/users/0" + std::to_string(owner)), 400, OWN_DELETE, "own id with a leading zero");
  EXPECT_EQ(accounts(p), now);
}

TEST(Me, PasswordAndNameChangesNeedTheCurrentPassword) {
  Program p;
  const int64_t owner = owner_id(p);
  add_user(p, {{"username", "sam"}});
  // Adding sam has already written an entry. Remembering the newest id lets the query at the end
  // see only what the cases below wrote.
  const int64_t last_audit = count(p, "SELECT COALESCE(MAX(id), 0) FROM audit");

  struct Case {
    const char* path;
    json body;
    std::string error;  // empty: accepted
  };
  // The cases depend on their order: the fourth changes the password, so from then on "owner-pass"
  // is wrong and "new-pass" is needed. A refused case changes nothing and leaves the state for the
  // next one as it was.
  const Case cases[] = {
      {"/api/me/password", {{"old", "nope"}, {"new", "abcd"}}, CURRENT_WRONG},
      {"/api/me/password", {{"new", "abcd"}}, CURRENT_WRONG},
      {"/api/me/password", {{"old", "owner-pass"}, {"new", "abc"}}, "New password must be at least 4 characters."},
      {"/api/me/password", {{"old", "owner-pass"}, {"new", "new-pass"}}, ""},
      // The old password, and a bad name: the password is checked first.
      {"/api/me/username", {{"password", "owner-pass"}, {"username", "ab"}}, CURRENT_WRONG},
      {"/api/me/username", {{"password", "new-pass"}, {"username", " ab "}}, NAME_LENGTH},
      {"/api/me/username", {{"password", "new-pass"}, {"username", "sam"}}, "Username 'sam' is already taken."},
      {"/api/me/username", {{"password", "new-pass"}, {"username", " boss "}}, ""},
  };
  for (const auto& c : cases) {
    // Taken inside the loop because the two accepted changes move the state on.
    const json before = accounts(p);
    auto a = p.put(c.path, c.body);
    if (c.error.empty()) {
      EXPECT_EQ(a.status, 200) << c.path << " " << c.body.dump() << " " << a.body;
    } else {
      expect_refusal(a, 400, c.error, std::string(c.path) + " " + c.body.dump());
      EXPECT_EQ(accounts(p), before) << c.path << " " << c.body.dump();
    }
  }
  // The account is now called boss and a request without a token still reaches it, so it is not
  // looked up by the name "owner".
  expect_me(p.get("/api/me"), "boss", "owner");
  auto audit = p.rows("SELECT user_id, username, action, detail FROM audit WHERE id>?", {last_audit});
  ASSERT_EQ(audit.size(), 1u) << audit.dump();  // a password change leaves no entry
  EXPECT_EQ(audit[0]["action"], "user.rename");
  EXPECT_EQ(audit[0]["detail"], "user#" + std::to_string(owner) + " -> boss");
  EXPECT_EQ(audit[0]["user_id"], owner);
  EXPECT_EQ(sign_in(p, {{"username", "boss"}, {"password", "new-pass"}}).size(), 64u);
  expect_refusal(p.post("/api/login", {{"username", "boss"}, {"password", "owner-pass"}}), 401, WRONG_PASSWORD);

  // With no active owner account the request is the built-in owner, which has
  // no password to confirm: both changes are refused, not failed.
  p.exec("UPDATE users SET active=0 WHERE id=?", {owner});
  expect_me(p.get("/api/me"), "owner", "owner", "built-in owner");
  const json before = accounts(p);
  expect_refusal(p.put("/api/me/password", {{"old", ""}, {"new", "abcd"}}), 400, CURRENT_WRONG, "built-in password");
  expect_refusal(p.put("/api/me/username", {{"password", ""}, {"username", "newname"}}), 400, CURRENT_WRONG, "built-in name");
  EXPECT_EQ(accounts(p), before);
}

TEST(OwnerPin, ConfirmsOnlyAnActiveOwnersPin) {
  Program p;
  add_user(p, {{"username", "amy"}, {"pin", "5555"}});
  // Made an owner only once disabled: an active owner's PIN would raise the wall.
  const int64_t gone = add_user(p, {{"username", "gone"}, {"pin", "7777"}});
  ASSERT_EQ(p.put(user_path(gone), {{"active", 0}, {"role", "owner"}}).status, 200);
  add_user(p, {{"username", "zed"}, {"role", "owner"}, {"pin", "2468"}});  // the wall goes up here
  // A staff session asks on purpose: confirming an owner's PIN needs a signed-in caller but not an
  // owner.
  const std::string staff = sign_in(p, {{"username", "amy"}, {"pin", "5555"}});

  struct Case {
    json body;
    int status;
    const char* error;  // nullptr: confirmed
  };
  // A missing or blank PIN is a bad request (400), a wrong one a refusal (403). There are three
  // wrong tries here, fewer than the five after which this check locks, so the right PIN at the
  // end is still looked at.
  const Case cases[] = {
      {json::object(), 400, "Enter the owner PIN."},
      {{{"pin", "   "}}, 400, "Enter the owner PIN."},
      {{{"pin", "1111"}}, 403, "Wrong owner PIN."},
      {{{"pin", "5555"}}, 403, "Wrong owner PIN."},  // a staff PIN
      {{{"pin", "7777"}}, 403, "Wrong owner PIN."},  // a disabled owner's PIN
      {{{"pin", " 2468 "}}, 200, nullptr},
  };
  for (const auto& c : cases) {
    auto a = call(p, "POST", "/api/pin/check", c.body, staff);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << " " << a.body;
    // With an unexpected status the body may have another shape, so its fields are not read and
    // the next case goes on.
    if (a.status != c.status) continue;
    const json b = a.json_body();
    EXPECT_EQ(b["ok"], c.error == nullptr) << c.body.dump();
    if (c.error) {
      EXPECT_EQ(b["error"], c.error) << c.body.dump();
    } else {
      // The answer names the owner whose PIN matched. The account called owner has no PIN in this
      // shop, so it can only be zed.
      EXPECT_EQ(b["by"], "zed");
    }
  }

  // The sign-in list: active accounts, owners first, and nothing secret.
  auto listed = p.get("/api/login-users");
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body.find("pbkdf2"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& u : listed.json_body()) {
    names.push_back(u["username"]);
    // The exact number of fields makes a newly added one fail here, so that nothing joins this
    // list, which is open without a token, unnoticed.
    EXPECT_EQ(u.size(), 4u) << u.dump();
    EXPECT_EQ(u["has_pin"], u["username"] != "owner") << u.dump();
    EXPECT_EQ(u["has_password"], u["username"] == "owner") << u.dump();
  }
  // The disabled account "gone" is missing even though it is an owner, and amy comes last as staff
  // although she was added before zed.
  EXPECT_EQ(names, (std::vector<std::string>{"owner", "zed", "amy"}));

  // The owners' list: every account by id, PIN as 1 or 0, nothing secret.
  const std::string boss = sign_in(p, {{"username", "owner"}, {"password", "owner-pass"}});
  auto all = call(p, "GET", "/api/users", {}, boss);
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body.find("pbkdf2"), std::string::npos);
  struct Expected {
    const char* username;
    const char* role;
    int active, has_pin;
  };
  // In the order the accounts were made, which is the order of their ids. Unlike the sign-in list
  // this one keeps the disabled account, and its has_pin is still 1.
  const Expected expected[] = {{"owner", "owner", 1, 0}, {"amy", "staff", 1, 1}, {"gone", "owner", 0, 1}, {"zed", "owner", 1, 1}};
  const json users = all.json_body();
  // Has to stop the test on a mismatch: the loop uses the same index for expected, which would be
  // read past its end if more users came back.
  ASSERT_EQ(users.size(), std::size(expected));
  for (size_t i = 0; i < users.size(); ++i) {
    const json& u = users[i];
    EXPECT_EQ(u.size(), 6u) << u.dump();
    EXPECT_TRUE(u.contains("id") && u.contains("created_at")) << u.dump();
    EXPECT_EQ(u["username"], expected[i].username);
    EXPECT_EQ(u["role"], expected[i].role) << u.dump();
    EXPECT_EQ(u["active"], expected[i].active) << u.dump();
    EXPECT_EQ(u["has_pin"], expected[i].has_pin) << u.dump();
  }
}

TEST(SignIn, FiveFailuresLockThatNameFromThatAddress) {
  Program p;
  add_user(p, {{"username", "sam"}, {"pin", "5555"}});
  ASSERT_EQ(p.put(user_path(owner_id(p)), {{"pin", "4321"}}).status, 200);

  for (int i = 0; i < 5; ++i)
    expect_refusal(p.post("/api/login", {{"username", "owner"}, {"pin", "0000"}}), 401, WRONG_PIN, "failure " + std::to_string(i + 1));
  const json before = accounts(p);
  // Right PIN, right password and the name with spaces around it are all refused. The lock
  // therefore covers both ways of signing in and goes by the trimmed name.
  const json locked_out[] = {
      {{"username", "owner"}, {"pin", "4321"}},
      {{"username", "owner"}, {"password", "owner-pass"}},
      {{"username", " owner "}, {"pin", "4321"}},
  };
  for (const auto& body : locked_out) expect_refusal(p.post("/api/login", body), 401, THROTTLED, body.dump());
  EXPECT_EQ(accounts(p), before);  // no session, no audit entry

  // Another name from here, and the same name from another computer, still sign in.
  sign_in(p, {{"username", "sam"}, {"pin", "5555"}});
  auto remote = from_other_computer(p, "POST", "/api/login", {{"username", "owner"}, {"pin", "4321"}});
  EXPECT_EQ(remote.status, 200) << remote.body;

  // A success clears the count: four failures, a success, one more failure.
  for (int i = 0; i < 4; ++i) expect_refusal(p.post("/api/login", {{"username", "sam"}, {"pin", "0000"}}), 401, WRONG_PIN);
  sign_in(p, {{"username", "sam"}, {"pin", "5555"}});
  expect_refusal(p.post("/api/login", {{"username", "sam"}, {"pin", "0000"}}), 401, WRONG_PIN);
  // If the success had not cleared the count, the four failures and the later one would make five,
  // and this sign-in would be answered with the throttle text.
  sign_in(p, {{"username", "sam"}, {"pin", "5555"}});
}

TEST(LoginWall, OtherComputersAlwaysSignIn) {
  Program p;
  // There is neither a PIN nor require_login in this shop, so the caller's address is the only
  // thing that can cause the refusals below.
  expect_me(p.get("/api/me"), "owner", "owner", "this computer");
  for (const char* path : {"/api/me", "/api/users"}) {
    auto a = from_other_computer(p, "GET", path);
    ASSERT_EQ(a.status, 401) << path << " " << a.body;
    EXPECT_EQ(a.json_body()["error"], SIGN_IN);
    EXPECT_EQ(a.json_body()["login_required"], true);
  }
  EXPECT_EQ(from_other_computer(p, "GET", "/api/login-users").status, 200);
  auto in = from_other_computer(p, "POST", "/api/login", {{"username", "owner"}, {"password", "owner-pass"}});
  ASSERT_EQ(in.status, 200) << in.body;
  auto me = from_other_computer(p, "GET", "/api/me", {}, in.json_body()["token"]);
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(me.json_body()["username"], "owner");
}

TEST(Upgrade, PinsKeptAsTypedMoveToTheirHash) {
  // Declared before the programs so that it is destroyed after them; both runs and the edit in
  // between work on the same directory.
  cvtest::TempDir dir;
  {
    Program first({}, {}, dir.path());
    // The first run is only there to create the database. It has to be gone before the file is
    // edited, so the test waits for its exit and stops if that does not come within 30 seconds.
    first.interrupt();
    ASSERT_TRUE(first.wait_exit(30).has_value());
  }
  {
    cv::Db db(dir / "inventory.db");
    // Puts the rows in the state of an older database: PIN in the plain column, hash blank. The
    // spaces around 9876 are deliberate, as the sign-in at the end uses "9876" and works only if
    // the PIN was trimmed before hashing. Commit and closing come before the second start.
    db.run("UPDATE users SET pin='1234', pin_hash='' WHERE username='owner'");
    db.run("INSERT INTO users(username, role, active, pin, pin_hash, password_hash) VALUES('sam', 'staff', 1, ' 9876 ', '', '')");
    db.commit();
  }
  Program p({}, {}, dir.path());
  // Read before any request is sent: the PINs have to be moved when the program starts, not at the
  // first sign-in.
  for (const auto& u : p.rows("SELECT username, pin, pin_hash FROM users ORDER BY id")) {
    EXPECT_EQ(u["pin"], "") << u.dump();
    EXPECT_TRUE(std::regex_match(u["pin_hash"].get<std::string>(), HASH_TEXT)) << u.dump();
  }
  expect_refusal(p.get("/api/me"), 401, SIGN_IN, "owner PIN hashed");
  const std::string token = sign_in(p, {{"username", "owner"}, {"pin", "1234"}});
  // The moved hash has to serve both places that check a PIN, the sign-in above and the owner-PIN
  // check here.
  auto check = call(p, "POST", "/api/pin/check", {{"pin", "1234"}}, token);
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(check.json_body()["by"], "owner");
  sign_in(p, {{"username", "sam"}, {"pin", "9876"}});
}

const char* PIN_CHECK_LOCKED = "Too many wrong owner PINs. Wait 5 minutes, then try again.";

// Sixty wrong tries sent at once, as a script guessing PINs would: each try
// is counted before its PIN is checked, so only the first five are checked
// and the lock answers the rest; the right PIN is refused too until the lock
// ends, while another name, or another account asking, is not held up.
TEST(Throttle, TriesSentAllAtOnceAreCountedBeforeTheirPinIsChecked) {
  Program p;
  const int64_t owner = owner_id(p);
  add_user(p, {{"username", "amy"}, {"pin", "5555"}});
  add_user(p, {{"username", "bob"}, {"pin", "6666"}});
  ASSERT_EQ(p.put(user_path(owner), {{"pin", "4321"}}).status, 200);
  // Two staff sessions, because wrong tries at the owner-PIN check are counted by the account
  // asking. Both are opened before the flood, outside the snapshots.
  const std::string amy = sign_in(p, {{"username", "amy"}, {"pin", "5555"}});
  const std::string bob = sign_in(p, {{"username", "bob"}, {"pin", "6666"}});

  struct Case {
    const char* path;
    json wrong, right;
    std::string token, other_token;  // the asking session, and one whose tries are counted apart
    json other_right;
    // Shared by wrong and locked answers: 401 for the sign-in, 403 for the PIN check. Only the
    // error text tells them apart, which is why the answers are sorted by text below.
    int status;
    const char *wrong_error, *locked_error;
  };
  const Case cases[] = {
      {"/api/login", {{"username", "owner"}, {"pin", "0000"}}, {{"username", "owner"}, {"pin", "4321"}}, "", "",
       {{"username", "bob"}, {"pin", "6666"}}, 401, WRONG_PIN, THROTTLED},
      {"/api/pin/check", {{"pin", "0000"}}, {{"pin", "4321"}}, amy, bob, {{"pin", "4321"}}, 403, "Wrong owner PIN.",
       PIN_CHECK_LOCKED},
  };
  for (const auto& c : cases) {
    const json before = accounts(p);
    constexpr int TRIES = 60;
    // Given its full size before the threads start. Each thread writes only its own element and
    // the vector does not grow meanwhile, so no lock is needed; the results are read after the
    // joins.
    std::vector<Answer> answers(TRIES);
    std::vector<std::thread> senders;
    for (int i = 0; i < TRIES; ++i)
      senders.emplace_back([&, i] {
        // A connection the machine drops under sixty at once, or one over
        // the program's cap of connections per address (503), is sent again.
        for (int round = 0; round < 50 && (answers[i].status == 0 || answers[i].status == 503); ++round) {
          // Up to 50 rounds with 20 ms between them, so a sender waits about a second in all
          // before giving up. A status that is still 0 or 503 then fails the check below.
          if (round) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          answers[i] = call(p, "POST", c.path, c.wrong, c.token);
        }
      });
    for (auto& t : senders) t.join();
    int wrong = 0, locked = 0;
    for (const auto& a : answers) {
      const json body = json::parse(a.body, nullptr, false);
      const std::string error = body.is_object() ? body.value("error", "") : "";
      EXPECT_EQ(a.status, c.status) << c.path << " " << a.body;
      // The comparison adds 1 or 0. Of the 60 answers exactly 5 must say wrong and 55 locked; if
      // the count were raised only after the slow PIN check, many tries would slip through
      // together and more than five would say wrong.
      wrong += error == c.wrong_error;
      locked += error == c.locked_error;
    }
    EXPECT_EQ(wrong, 5) << c.path;
    EXPECT_EQ(locked, TRIES - 5) << c.path;
    EXPECT_EQ(accounts(p), before) << c.path;

    expect_refusal(call(p, "POST", c.path, c.right, c.token), c.status, c.locked_error, std::string(c.path) + " right PIN");
    EXPECT_EQ(accounts(p), before) << c.path;
    // The same moment, but another name for the sign-in and another account for the PIN check. The
    // sign-in adds a session and an audit entry, so the next case takes its own snapshot.
    EXPECT_EQ(call(p, "POST", c.path, c.other_right, c.other_token).status, 200) << c.path << " counted apart";
  }
}

TEST(Throttle, FailedSignInsWithHugeNamesHoldNoMemory) {
  Program p;
  // Resident memory of the program, not of the test, from Linux's /proc. A line such as "VmRSS:
  // 51200 kB" loses its six-character label, and stol skips the blanks and stops before the unit,
  // giving 51200.
  auto rss_kb = [&] {
    std::ifstream status("/proc/" + std::to_string(p.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1L;
  };
  // One connection kept open, so one server thread (and one heap) serves
  // every try and what is measured is what the program keeps.
  httplib::Client cli("127.0.0.1", p.port());
  cli.set_keep_alive(true);
  cli.set_read_timeout(30, 0);
  // 256 << 10 is 262144 characters. The number put behind it makes every name different, so a
  // table of failures by name would get a new entry for each try.
  const std::string name(256 << 10, 'n');
  auto try_name = [&](int i) {
    const std::string body = json({{"username", name + std::to_string(i)}, {"pin", "0000"}}).dump();
    auto res = cli.Post("/api/login", body, "application/json");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 400) << i;
    EXPECT_EQ(json::parse(res->body, nullptr, false).value("error", ""), "Username is too long (at most 200 characters).");
  };
  // The first tries settle the heap that each request's own copies of its
  // body come from; from then on memory may only grow by what is kept.
  for (int i = 0; i < 50; ++i) try_name(i);
  const long before = rss_kb();
  // 400 names of 256 KB are 102400 KB, or 100 MB. Keeping them would go past either of the limits
  // below, while ordinary movement of the heap stays under them.
  for (int i = 50; i < 450; ++i) try_name(i);
  const long grown_mb = (rss_kb() - before) / 1024;
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer holds freed memory back for a while.
  const long allowed_mb = 90;
#else
  const long allowed_mb = 30;
#endif
  EXPECT_LT(grown_mb, allowed_mb) << "400 failed names of 256 KB each (100 MB)";
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM sessions"), 0);
}

TEST(Users, OverlongNamesPasswordsAndPinsAreRefusedLeavingEverythingAsItWas) {
  Program p;
  const int64_t sam = add_user(p, {{"username", "sam"}});
  // One character over the limit of 200, where huge is 3 MB. It consists of digits, so as a PIN it
  // is wrong by its length alone.
  const std::string long_text(201, '7');
  const std::string huge(3 << 20, 'x');
  struct Case {
    const char* method;
    std::string path;
    json body;
    int status;
    std::string error;
  };
  const std::string NAME_TOO_LONG = "Username is too long (at most 200 characters).";
  const std::string PASSWORD_TOO_LONG = "Password is too long (at most 200 characters).";
  const std::string PIN_TOO_LONG = "PIN is too long (at most 200 characters).";
  // Which text comes back depends on the rule of the place. Where a name or PIN is set, the usual
  // rules (3-20 characters, 4-6 digits) already refuse it; a sign-in has its own length texts; an
  // overlong current password is simply the wrong one. The role sent along with the huge password
  // must not be stored.
  const Case cases[] = {
      {"POST", "/api/login", {{"username", long_text}, {"pin", "1234"}}, 400, NAME_TOO_LONG},
      {"POST", "/api/login", {{"username", huge}, {"password", "x"}}, 400, NAME_TOO_LONG},
      {"POST", "/api/login", {{"username", "owner"}, {"password", long_text}}, 400, PASSWORD_TOO_LONG},
      {"POST", "/api/login", {{"username", "owner"}, {"pin", huge}}, 400, PIN_TOO_LONG},
      {"POST", "/api/users", {{"username", "carol"}, {"password", long_text}}, 400, PASSWORD_TOO_LONG},
      {"POST", "/api/users", {{"username", huge}}, 400, NAME_LENGTH},
      {"PUT", user_path(sam), {{"password", huge}, {"role", "owner"}}, 400, PASSWORD_TOO_LONG},
      {"PUT", user_path(sam), {{"pin", huge}}, 400, BAD_PIN},
      {"PUT", "/api/me/password", {{"old", "owner-pass"}, {"new", long_text}}, 400,
       "New password is too long (at most 200 characters)."},
      {"PUT", "/api/me/password", {{"old", huge}, {"new", "abcd"}}, 400, CURRENT_WRONG},
      {"PUT", "/api/me/username", {{"password", "owner-pass"}, {"username", huge}}, 400, NAME_LENGTH},
      {"POST", "/api/pin/check", {{"pin", long_text}}, 400, PIN_TOO_LONG},
  };
  for (const auto& c : cases) {
    // The body is cut to 60 characters, or a failure would print up to 3 MB of it.
    const std::string what = std::string(c.method) + " " + c.path + " " + c.body.dump().substr(0, 60);
    const json before = accounts(p);
    expect_refusal(call(p, c.method, c.path, c.body), c.status, c.error, what);
    EXPECT_EQ(accounts(p), before) << what;
  }
  // At the limit, counted in characters: 200 two-byte letters make a password.
  std::string at_limit;
  // Makes 400 bytes, which a limit counted in bytes would refuse. The account is then signed in
  // to, so the sign-in has to count the same way as the form that set the password.
  for (int i = 0; i < 200; ++i) at_limit += "\xc3\xa9";
  add_user(p, {{"username", "dee"}, {"password", at_limit}});
  sign_in(p, {{"username", "dee"}, {"password", at_limit}});
}

// A new password or PIN ends the account's other sessions: whoever signed
// in with the old one is out. The session that made the change stays.
TEST(Sessions, ANewPasswordOrPinEndsTheAccountsOtherSessions) {
  Program p;
  const int64_t owner = owner_id(p);
  // Given both a password and a PIN, because the cases below change the one and then remove the
  // other.
  const int64_t sam = add_user(p, {{"username", "sam"}, {"password", "sam-pass"}, {"pin", "1111"}});
  // The keys are the plain tokens and also the names shown in failures. A std::map is walked in
  // key order, so the names kept come out as owner-1, owner-2, sam-1, sam-2, and the expected
  // lists must be written in that order.
  const std::map<std::string, int64_t> sessions = {{"sam-1", sam}, {"sam-2", sam}, {"owner-1", owner}, {"owner-2", owner}};
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    json body;
    std::string sender;  // the session sending the change, or none
    int status;
    std::vector<std::string> kept;
  };
  const std::vector<std::string> all = {"owner-1", "owner-2", "sam-1", "sam-2"};
  // The order matters. The first case needs sam's first password, and even setting the same one
  // again ends sam-2. The case with no PIN to take relies on the earlier removal. The owner's PIN
  // comes last because it raises the wall, after which the change sent without a session would be
  // refused.
  const Case cases[] = {
      {"own new password", "PUT", "/api/me/password", {{"old", "sam-pass"}, {"new", "sam-pass"}}, "sam-1", 200,
       {"owner-1", "owner-2", "sam-1"}},
      {"staff PIN set by the owner", "PUT", user_path(sam), {{"pin", "2222"}}, "owner-1", 200, {"owner-1", "owner-2"}},
      {"staff PIN removed by the owner", "PUT", user_path(sam), {{"pin", ""}}, "owner-1", 200, {"owner-1", "owner-2"}},
      {"staff password set by the owner", "PUT", user_path(sam), {{"password", "other-pass"}}, "", 200, {"owner-1", "owner-2"}},
      {"role only", "PUT", user_path(sam), {{"role", "staff"}, {"active", 1}}, "owner-1", 200, all},
      {"no PIN taken from an account without one", "PUT", user_path(sam), {{"pin", nullptr}}, "owner-1", 200, all},
      {"a refused change", "PUT", user_path(sam), {{"password", "abc"}}, "owner-1", 400, all},
      {"owner's own PIN from an own session", "PUT", user_path(owner), {{"pin", "4321"}}, "owner-1", 200,
       {"owner-1", "sam-1", "sam-2"}},
  };
  for (const auto& c : cases) {
    // Each case starts from the same four sessions, planted by digest with no sign-in, so what an
    // earlier change ended does not count against a later one.
    p.exec("DELETE FROM sessions");
    for (const auto& [name, user] : sessions)
      p.exec("INSERT INTO sessions(token, user_id, created_at) VALUES(?, ?, ?)", {sha256_of(name), user, moment_minutes_ago(1)});
    auto a = call(p, c.method, c.path, c.body, c.sender);
    EXPECT_EQ(a.status, c.status) << c.what << " " << a.body;
    std::vector<std::string> kept;
    // Looks for each session by its digest in the table instead of sending a request with it, so
    // the result does not depend on the wall or on the account's role.
    for (const auto& [name, user] : sessions)
      if (count(p, "SELECT COUNT(*) FROM sessions WHERE token=?", {sha256_of(name)}) == 1) kept.push_back(name);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

}  // namespace
