// The request frame: what every endpoint runs in. A route table entry names
// the method, the path, the declared access level and the handler; the frame
// checks access, gives the handler its request context (body, path values,
// a lazily opened database connection, the request user) and turns the
// handler's reply into the HTTP answer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/host/db.h"

namespace httplib { struct Request; class Server; }

namespace cv {

inline constexpr size_t MAX_CONTENT_LENGTH = 12582912;

enum class Access {
  Public,    // anyone who can reach the port
  Loopback,  // the handler compares the caller's address itself
  Login,     // login_required
  Owner,     // owner_required
};

// A handler's answer: JSON with a status, or raw bytes of a media type.
struct Reply {
  int status = 200;
  json body;
  std::string raw;           // used when content_type is set
  std::string content_type;  // empty means JSON
  std::vector<std::pair<std::string, std::string>> headers;
  // A body too large to hold whole, written piece by piece after the handler
  // has returned: each call appends the next piece to out and returns false
  // after the last one. Sent as a JSON answer (chunked) unless content_type
  // says otherwise.
  std::function<bool(std::string& out)> stream;
};

Reply ok(json body);
// A streamed answer reading from db, or, when the file has no write-ahead
// log (where a reader that waits on a slow client would hold every writer
// up), the same answer read whole at once.
Reply stream_or_whole(Db& db, Reply r);
// The rows of one query as a JSON array, streamed: read from a connection of
// the answer's own while they are sent, so no list is ever held whole.
Reply rows_answer(std::string sql, Params params = {});
// A refusal: {"error": text} plus any extra keys.
Reply refuse(int status, const std::string& error, json extra = json::object());

// Thrown by Ctx::body() when the body is not JSON: answered with the 400 page.
struct BadJsonBody : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Ctx {
 public:
  Ctx(const httplib::Request& req, std::map<std::string, std::string> path_values);
  ~Ctx();

  // The request's connection, opened on first use and closed (rolling back
  // whatever was not committed) when the request ends.
  Db& db();
  // The body read as JSON whatever the Content-Type says.
  const json& body();
  // The body as an object; null counts as empty when null_is_empty. Any
  // other non-object body is an unexpected failure (500).
  const json& object_body(bool null_is_empty = false);

  const std::string& path_value(const std::string& name) const;
  std::string query(const std::string& name) const;
  bool has_query(const std::string& name) const;
  std::string header(const std::string& name) const;
  const std::string& remote_addr() const;
  // Whether the caller is this computer (127.0.0.1, ::1 or ::ffff:127.0.0.1).
  bool from_loopback() const;
  // Whether the request may write (any method but GET and HEAD). Its
  // connection then opens the write transaction at its first use, so every
  // check the handler makes holds until it commits.
  bool writes() const;

  const httplib::Request& req;
  // The request user handed over by the access check: a users row, or the
  // built-in owner record; null for public routes.
  json user;

 private:
  std::map<std::string, std::string> path_values_;
  std::unique_ptr<Db> db_;
  std::optional<json> body_;
};

using Handler = std::function<Reply(Ctx&)>;

struct Route {
  std::string method;
  // Segments may hold "<name>" ("/api/bill/<sid>.pdf"), "<int:name>" (digits
  // only) or, last, "<*name>" (the rest of the path, "/" included).
  std::string path;
  Access access;
  Handler handler;
};

// A body field as text: strings as they are, numbers as written, true and
// false as "True" and "False", null or absent as ''.
std::string field_text(const json& body, const char* key);
// Whether a body value counts as true: true, a non-zero number, a non-empty
// text, list or object.
bool truthy(const json& v);
// A body value read as a number: a JSON number or a text that reads as one;
// nothing for anything else, NaN and infinities included.
std::optional<double> number_of(const json& v);

// A body value read as a whole number: a JSON integer, a JSON number cut to
// its whole part, or a text of digits (with an optional sign); nothing else.
std::optional<int64_t> whole_of(const json& v);
// A path value as a record id: digits only.
std::optional<int64_t> path_id(const std::string& text);

// Whether the request user has the role "owner" (staff never see costs).
bool is_owner(const Ctx& ctx);

// The request user of the running request, for helpers that record who did
// something (the audit trail); null outside a request.
const json* request_user();
// That user's id, or null outside a request or for the built-in owner record.
json request_user_id();

// Whether an address is this computer's own loopback.
bool is_loopback_address(const std::string& addr);

// The addresses the program answers as itself: its port and the host names a
// browser may use for it (127.0.0.1, localhost and [::1] always; in network
// mode the computer's network addresses too).
struct OwnAddress {
  int port = 0;
  std::vector<std::string> hosts;
};
OwnAddress own_address(int port, const std::vector<std::string>& extra_hosts = {});

// Decides whether a request may pass a route's declared access level and
// sets ctx.user; a refusal when it may not. Run before the handler.
using AccessCheck = std::function<std::optional<Reply>(Access, Ctx&)>;

// Builds the server: routes, interface files, failure pages, the request
// limits and the checks that only pages of the program itself may drive it.
std::unique_ptr<httplib::Server> make_server(const std::vector<Route>& routes, const OwnAddress& own,
                                             AccessCheck check);

// The short HTML page the server answers for failures no endpoint handles.
std::string failure_page(int status);

}  // namespace cv
