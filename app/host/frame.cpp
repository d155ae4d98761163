// The request frame: route matching, access, the request context, JSON
// answers and the server's own failure pages.
#include "app/host/frame.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <sys/socket.h>

#include "app/host/compression.h"
#include "app/host/connections.h"
#include "app/host/host.h"

namespace cv {

namespace {

thread_local const json* tl_user = nullptr;

// The request user for request_user() while a handler runs, however it ends.
struct RequestUser {
  explicit RequestUser(const json& user) { tl_user = user.is_null() ? nullptr : &user; }
  ~RequestUser() { tl_user = nullptr; }
  RequestUser(const RequestUser&) = delete;
  RequestUser& operator=(const RequestUser&) = delete;
};

// A route path split into segments; each segment is a literal, or a literal
// prefix, one "<name>" and a literal suffix.
struct Segment {
  std::string prefix, name, suffix;
  bool rest = false;     // "<*name>": this and every following segment
  bool numeric = false;  // "<int:name>": digits only
  bool is_var() const { return !name.empty(); }
};

struct CompiledRoute {
  const Route* route;
  std::vector<Segment> segments;
};

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') i = 1;
  while (true) {
    size_t j = path.find('/', i);
    out.push_back(path.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

CompiledRoute compile(const Route& r) {
  CompiledRoute c{&r, {}};
  for (const auto& part : split_path(r.path)) {
    Segment s;
    size_t open = part.find('<'), close = part.find('>');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      s.prefix = part.substr(0, open);
      s.name = part.substr(open + 1, close - open - 1);
      s.suffix = part.substr(close + 1);
      if (!s.name.empty() && s.name[0] == '*') {
        s.name.erase(0, 1);
        s.rest = true;
      } else if (s.name.rfind("int:", 0) == 0) {
        s.name.erase(0, 4);
        s.numeric = true;
      }
    } else {
      s.prefix = part;
    }
    c.segments.push_back(s);
  }
  return c;
}

bool match(const CompiledRoute& c, const std::vector<std::string>& parts, std::map<std::string, std::string>& values) {
  const bool rest = !c.segments.empty() && c.segments.back().rest;
  if (rest ? parts.size() < c.segments.size() : parts.size() != c.segments.size()) return false;
  for (size_t i = 0; i < c.segments.size(); ++i) {
    const Segment& s = c.segments[i];
    if (s.rest) {
      std::string joined = parts[i];
      for (size_t k = i + 1; k < parts.size(); ++k) joined += "/" + parts[k];
      if (joined.empty()) return false;
      values[s.name] = joined;
      return true;
    }
    const std::string& p = parts[i];
    if (!s.is_var()) {
      if (p != s.prefix) return false;
      continue;
    }
    if (p.size() <= s.prefix.size() + s.suffix.size()) return false;
    if (p.compare(0, s.prefix.size(), s.prefix) != 0) return false;
    if (p.compare(p.size() - s.suffix.size(), s.suffix.size(), s.suffix) != 0) return false;
    std::string value = p.substr(s.prefix.size(), p.size() - s.prefix.size() - s.suffix.size());
    if (s.numeric && value.find_first_not_of("0123456789") != std::string::npos) return false;
    values[s.name] = std::move(value);
  }
  return true;
}

// Pieces of a streamed answer are about this large.
constexpr size_t STREAM_PIECE = 256 * 1024;
// Whole answers from this size on that go out plain are handed over without
// a copy.
constexpr size_t LARGE_BODY = 64 * 1024;

// The server library compresses an answer itself whenever the request's
// Accept-Encoding names br or gzip: brotli at its slowest quality (11),
// seconds for a list of phones, and gzip or br even over a coding the
// answer already has. So the header is taken out of its sight and kept under
// this name, and the frame alone compresses. The two hooks that run before
// the library would compress move it: before routing, and on failure (for
// requests that never reached routing).
constexpr const char* KEPT_ACCEPT_ENCODING = "X-Celvano-Accept-Encoding";

void hide_accept_encoding(const httplib::Request& req) {
  // The library's request object is not const; it hands it to its hooks as such.
  auto& headers = const_cast<httplib::Request&>(req).headers;
  auto [from, to] = headers.equal_range("Accept-Encoding");
  if (from == to) return;
  std::string all;
  for (auto it = from; it != to; ++it) all += (all.empty() ? "" : ",") + it->second;
  headers.erase(from, to);
  headers.erase(KEPT_ACCEPT_ENCODING);
  headers.emplace(KEPT_ACCEPT_ENCODING, all);
}

// The coding an answer of this type and size goes out in to req: Identity
// (plain) for types not worth compressing, small answers, clients that
// accept none of the program's codings, and range requests, whose offsets
// count the plain bytes.
Coding coding_for(const httplib::Request& req, const std::string& type, size_t size) {
  if (!compressible_type(type) || size < MIN_COMPRESSED_BYTES || req.has_header("Range")) return Coding::Identity;
  return accepted_coding(req.get_header_value(KEPT_ACCEPT_ENCODING));
}

// A body the server holds whole, compressed (or not) after routing.
void hold_whole(httplib::Response& res, std::string&& body, const std::string& type) {
  res.body = std::move(body);
  res.headers.erase("Content-Type");
  res.set_header("Content-Type", type);
}

// A streamed answer: its first piece is read before anything is sent, so
// that one that ends within it goes out whole; a longer one is compressed
// piece by piece as it is read.
void send_stream(const httplib::Request& req, httplib::Response& res, Reply&& r, const std::string& type) {
  auto plain = std::make_shared<std::string>();
  bool more = true;
  while (more && plain->size() < STREAM_PIECE) more = r.stream(*plain);
  if (!more) {
    r.stream = nullptr;
    hold_whole(res, std::move(*plain), type);
    return;
  }
  const Coding coding = coding_for(req, type, plain->size());
  std::shared_ptr<Encoder> encoder;
  if (coding != Coding::Identity) {
    encoder = std::make_shared<Encoder>(coding);
    res.set_header("Content-Encoding", coding_name(coding));
  }
  auto stream = std::make_shared<std::function<bool(std::string&)>>(std::move(r.stream));
  auto coded = std::make_shared<std::string>();
  res.set_chunked_content_provider(type, [stream, plain, encoder, coded](size_t, httplib::DataSink& sink) {
    try {
      // The first call sends the piece read ahead.
      bool more = true;
      while (more && plain->size() < STREAM_PIECE) more = (*stream)(*plain);
      if (!more) *stream = nullptr;  // the answer's connection goes back before the last piece is sent
      const std::string* out = plain.get();
      if (encoder) {
        coded->clear();
        encoder->add(*plain, *coded, !more);
        out = coded.get();
      }
      if (!out->empty() && !sink.write(out->data(), out->size())) return false;
      plain->clear();
      if (!more) sink.done();
      return true;
    } catch (const std::exception& e) {
      // The status is already sent: cutting the answer short is all that is left.
      std::fprintf(stderr, "Answer failed while it was sent: %s\n", e.what());
      return false;
    }
  });
}

void send(const httplib::Request& req, httplib::Response& res, Reply&& r) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);
  const std::string type = r.content_type.empty() ? "application/json" : r.content_type;
  if (r.stream) {
    send_stream(req, res, std::move(r), type);
    return;
  }
  auto body = std::make_shared<std::string>(
      r.content_type.empty() ? r.body.dump(-1, ' ', false, json::error_handler_t::replace) : std::move(r.raw));
  if (body->size() < LARGE_BODY || coding_for(req, type, body->size()) != Coding::Identity) {
    hold_whole(res, std::move(*body), type);
    return;
  }
  // Large plain bodies are handed over without a copy.
  res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(body->data() + offset, std::min(length, body->size() - offset));
  });
}

// Run on every answer once the library has set its length, before its head
// is written: an answer of a compressible type says that it varies with
// Accept-Encoding, and a body held whole (an interface file, a failure page,
// an answer of the frame) is compressed here, the one place that does, when
// it should be. A streamed answer was compressed as it was set up.
void encode_body(const httplib::Request& req, httplib::Response& res) {
  const std::string type = res.get_header_value("Content-Type");
  if (!compressible_type(type)) return;
  if (!res.has_header("Vary")) res.set_header("Vary", "Accept-Encoding");
  if (res.body.empty() || res.has_header("Content-Encoding")) return;
  const Coding coding = coding_for(req, type, res.body.size());
  if (coding == Coding::Identity) return;
  try {
    res.body = compress(coding, res.body);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Answer sent plain: %s\n", e.what());
    return;
  }
  res.set_header("Content-Encoding", coding_name(coding));
  res.headers.erase("Content-Length");
  res.set_header("Content-Length", std::to_string(res.body.size()));
}

void send_page(httplib::Response& res, int status) {
  res.status = status;
  res.set_content(failure_page(status), "text/html; charset=utf-8");
}

class Router {
 public:
  Router(const std::vector<Route>& routes, AccessCheck check) : routes_(routes), check_(std::move(check)) {
    for (const auto& r : routes_) compiled_.push_back(compile(r));
    // A literal segment wins over a variable one ("/api/phones/bulk" before
    // "/api/phones/<id>"), whatever order the tables list them in.
    std::stable_sort(compiled_.begin(), compiled_.end(), [](const CompiledRoute& a, const CompiledRoute& b) {
      return specificity(a) > specificity(b);
    });
  }

  void dispatch(const httplib::Request& req, httplib::Response& res) const {
    // A chunked body is only known whole once read.
    if (req.body.size() > MAX_CONTENT_LENGTH) {
      close_after_answer();
      send_page(res, 413);
      return;
    }
    const auto parts = split_path(req.path);
    bool path_known = false;
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const auto& c : compiled_) {
      std::map<std::string, std::string> values;
      if (!match(c, parts, values)) continue;
      path_known = true;
      if (c.route->method != method) continue;
      serve(*c.route, req, res, std::move(values));
      return;
    }
    send_page(res, path_known ? 405 : 404);
  }

 private:
  void serve(const Route& route, const httplib::Request& req, httplib::Response& res,
             std::map<std::string, std::string> values) const {
    try {
      Ctx ctx(req, std::move(values));
      if (auto refusal = check_(route.access, ctx)) {
        send(req, res, std::move(*refusal));
        return;
      }
      Reply reply;
      {
        RequestUser as(ctx.user);
        reply = route.handler(ctx);
      }
      send(req, res, std::move(reply));
    } catch (const BadJsonBody&) {
      send_page(res, 400);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Request failed: %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      send_page(res, 500);
    }
  }

  // Literal segments count most; a rest-of-path segment least.
  static int specificity(const CompiledRoute& c) {
    int score = 0;
    for (const auto& s : c.segments) score += s.rest ? -1000 : !s.is_var() ? 10 : s.numeric ? 1 : 0;
    return score;
  }

  std::vector<Route> routes_;
  AccessCheck check_;
  std::vector<CompiledRoute> compiled_;
};

bool is_html(const httplib::Response& res) {
  auto ct = res.get_header_value("Content-Type");
  return ct.rfind("text/html", 0) == 0;
}

}  // namespace

Reply ok(json body) {
  Reply r;
  r.body = std::move(body);
  return r;
}

Reply stream_or_whole(Db& db, Reply r) {
  if (!r.stream || db.write_ahead()) return r;
  std::string whole;
  while (r.stream(whole)) {
  }
  r.stream = nullptr;
  r.raw = std::move(whole);
  if (r.content_type.empty()) r.content_type = "application/json";
  return r;
}

Reply rows_answer(std::string sql, Params params) {
  struct State {
    Db db{pooled, paths().db_path};
    std::optional<Query> query;
    bool first = true;
  };
  auto state = std::make_shared<State>();
  // Prepared now, so a query that cannot run fails before anything is sent.
  state->query.emplace(state->db, sql, params);
  Reply r;
  r.stream = [state](std::string& out) {
    out += state->first ? "[" : "";
    for (int n = 0; n < 256; ++n) {
      if (!state->query->step()) {
        out += ']';
        return false;
      }
      if (!state->first) out += ',';
      state->first = false;
      state->query->write_row(out);
    }
    return true;
  };
  return stream_or_whole(state->db, std::move(r));
}

Reply refuse(int status, const std::string& error, json extra) {
  Reply r;
  r.status = status;
  r.body = json::object();
  r.body["error"] = error;
  for (auto it = extra.begin(); it != extra.end(); ++it) r.body[it.key()] = it.value();
  return r;
}

const json* request_user() { return tl_user; }

json request_user_id() { return tl_user ? tl_user->value("id", json(nullptr)) : json(nullptr); }

bool is_owner(const Ctx& ctx) { return ctx.user.is_object() && ctx.user.value("role", std::string()) == "owner"; }

Ctx::Ctx(const httplib::Request& r, std::map<std::string, std::string> path_values)
    : req(r), path_values_(std::move(path_values)) {}

Ctx::~Ctx() = default;

Db& Ctx::db() {
  if (!db_) {
    db_ = std::make_unique<Db>(pooled, paths().db_path, 5000);
    if (writes()) db_->begin_write();
  }
  return *db_;
}

const json& Ctx::body() {
  if (!body_) {
    try {
      body_ = json::parse(req.body);
    } catch (const json::parse_error&) {
      throw BadJsonBody("the request body is not JSON");
    }
  }
  return *body_;
}

const json& Ctx::object_body(bool null_is_empty) {
  const json& b = body();
  if (b.is_object()) return b;
  if (b.is_null() && null_is_empty) {
    body_ = json::object();
    return *body_;
  }
  throw std::runtime_error("the request body is not a JSON object");
}

const std::string& Ctx::path_value(const std::string& name) const {
  static const std::string empty;
  auto it = path_values_.find(name);
  return it == path_values_.end() ? empty : it->second;
}

std::string Ctx::query(const std::string& name) const { return req.get_param_value(name); }
bool Ctx::has_query(const std::string& name) const { return req.has_param(name); }
std::string Ctx::header(const std::string& name) const { return req.get_header_value(name); }
const std::string& Ctx::remote_addr() const { return req.remote_addr; }

bool Ctx::from_loopback() const { return is_loopback_address(req.remote_addr); }

bool Ctx::writes() const { return req.method != "GET" && req.method != "HEAD"; }

bool is_loopback_address(const std::string& a) { return a == "127.0.0.1" || a == "::1" || a == "::ffff:127.0.0.1"; }

std::string failure_page(int status) {
  const char* title = "Error";
  const char* text = "Something went wrong.";
  switch (status) {
    case 400: title = "Bad Request"; text = "The request could not be read. It must carry a JSON body."; break;
    case 404: title = "Not Found"; text = "The requested address was not found on this server."; break;
    case 405: title = "Method Not Allowed"; text = "This address does not take that method."; break;
    case 403: title = "Forbidden"; text = "This request was refused."; break;
    case 413: title = "Request Entity Too Large"; text = "The request is larger than the server accepts."; break;
    case 415: title = "Unsupported Media Type"; text = "The request body must be sent as it is, not compressed."; break;
    case 431: title = "Request Header Fields Too Large"; text = "The request's headers are larger than the server accepts."; break;
    case 500: title = "Internal Server Error"; text = "The server met an unexpected error. Nothing was saved."; break;
    default: break;
  }
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + std::to_string(status) + " " +
         title + "</title></head><body><h1>" + title + "</h1><p>" + text + "</p></body></html>\n";
}

OwnAddress own_address(int port, const std::vector<std::string>& extra_hosts) {
  OwnAddress own;
  own.port = port;
  own.hosts = {"127.0.0.1", "localhost", "[::1]"};
  for (const auto& h : extra_hosts) {
    if (h.empty() || h == "0.0.0.0" || h == "::") continue;
    own.hosts.push_back(h.find(':') != std::string::npos && h.front() != '[' ? "[" + h + "]" : h);
  }
  return own;
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether a Host header names the program: one of its host names with its
// port (without one only on port 80).
bool own_host(const OwnAddress& own, const std::string& host_header) {
  const std::string host = lower(host_header);
  const std::string port = ":" + std::to_string(own.port);
  for (const auto& h : own.hosts) {
    if (host == h + port) return true;
    if (own.port == 80 && host == h) return true;
  }
  return false;
}

// The scheme, host and port at the start of an address ("http://a:1/x" gives
// "http://a:1").
std::string origin_of(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t path = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, path);
}

// Whether the page a request came from is one of the program's own: its
// Origin, or without one its Referer, names the program. A request with
// neither (not sent by a web page) passes.
bool own_page(const OwnAddress& own, const httplib::Request& req) {
  std::string from = req.get_header_value("Origin");
  if (from.empty()) from = req.get_header_value("Referer");
  if (from.empty()) return true;
  const std::string origin = lower(origin_of(from));
  const std::string prefix = "http://";
  return origin.rfind(prefix, 0) == 0 && own_host(own, origin.substr(prefix.size()));
}

void refuse_now(const httplib::Request& req, httplib::Response& res, int status, const std::string& text) {
  send(req, res, refuse(status, text));
}

// Everything checked once the head is read, before any endpoint or file is
// served and before the body is read: the caller, the page it came from and
// the size and form of the body.
httplib::Server::HandlerResponse before_routing(const OwnAddress& own, const httplib::Request& req,
                                                httplib::Response& res) {
  using R = httplib::Server::HandlerResponse;
  request_head_read();
  hide_accept_encoding(req);
  if (req.headers.size() > MAX_HEADER_LINES) {
    close_after_answer();
    send_page(res, 431);
    return R::Handled;
  }
  if (!own_host(own, req.get_header_value("Host"))) {
    close_after_answer();
    refuse_now(req, res, 403, "Refused: this address does not name Celvano Pro. Open it at http://127.0.0.1:" +
                             std::to_string(own.port) + ".");
    return R::Handled;
  }
  if (!own_page(own, req)) {
    close_after_answer();
    refuse_now(req, res, 403, "Refused: this request came from a page of another web site.");
    return R::Handled;
  }
  const std::string encoding = lower(req.get_header_value("Content-Encoding"));
  if (!encoding.empty() && encoding != "identity") {
    close_after_answer();
    send_page(res, 415);
    return R::Handled;
  }
  // A length over the limit is left to the server library, which answers
  // 413 after dropping the body as it is read, no further than the limit.
  const std::string length = req.get_header_value("Content-Length");
  if (req.has_header("Content-Length") &&
      (length.empty() || length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos)) {
    close_after_answer();
    send_page(res, 400);
    return R::Handled;
  }
  return R::Unhandled;
}

}  // namespace

std::unique_ptr<httplib::Server> make_server(const std::vector<Route>& routes, const OwnAddress& own,
                                             AccessCheck check) {
  auto svr = new_guarded_server(MAX_CONTENT_LENGTH);
  auto router = std::make_shared<Router>(routes, std::move(check));

  // Small answers go out at once instead of waiting on delayed ACKs (~40 ms).
  svr->set_tcp_nodelay(true);
  svr->set_payload_max_length(MAX_CONTENT_LENGTH);
  // One program per port: the library's default adds SO_REUSEPORT, which
  // would let a second copy listen beside this one.
  svr->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  svr->set_pre_routing_handler(
      [own](const httplib::Request& req, httplib::Response& res) { return before_routing(own, req, res); });

  const std::string templates = (std::filesystem::path(paths().base_dir) / "templates").string();
  if (std::filesystem::is_directory(templates)) svr->set_mount_point("/", templates);

  auto handler = [router](const httplib::Request& req, httplib::Response& res) { router->dispatch(req, res); };
  svr->Get(".*", handler);
  svr->Post(".*", handler);
  svr->Put(".*", handler);
  svr->Delete(".*", handler);
  svr->Patch(".*", handler);
  svr->Options(".*", handler);

  // Failures that no endpoint answered (no route, a body too large or that
  // could not be read) get the server's own page; an answer the frame made
  // (it always names its type) stays as it is.
  httplib::Server::HandlerWithResponse on_error = [](const httplib::Request& req, httplib::Response& res) {
    hide_accept_encoding(req);
    if (!res.body.empty() || res.has_header("Content-Type")) return httplib::Server::HandlerResponse::Unhandled;
    if (request_head_too_large()) res.status = 431;
    else if (request_body_too_large()) res.status = 413;
    res.set_content(failure_page(res.status), "text/html; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  };
  svr->set_error_handler(on_error);
  svr->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    send_page(res, 500);
  });
  svr->set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    encode_body(req, res);
    if (is_html(res)) {
      res.set_header("Cache-Control", "no-store, no-cache, must-revalidate, max-age=0");
      res.set_header("Pragma", "no-cache");
    }
  });
  return svr;
}

}  // namespace cv
