// How the server reads requests off its connections: a deadline for each
// request's head and body, a limit on their sizes, an idle limit between the
// requests of a kept-alive connection and a cap on the connections of one
// client address, so that a slow or hostile client never holds up the till.
#pragma once

#include <cstddef>
#include <memory>

namespace httplib { class Server; }

namespace cv {

// Limits of one request and one connection.
inline constexpr size_t MAX_HEAD_BYTES = 64 * 1024;   // request line and headers
inline constexpr size_t MAX_HEADER_LINES = 100;
inline constexpr int HEAD_DEADLINE_S = 10;            // from the request's first byte
inline constexpr int REQUEST_DEADLINE_S = 60;         // head and body together
inline constexpr int IDLE_LIMIT_S = 5;                // between requests of one connection
inline constexpr size_t REQUESTS_PER_CONNECTION = 100;
inline constexpr int CONNECTIONS_PER_ADDRESS = 32;
inline constexpr int WORKERS = 128;

// A server whose connections are read under the limits above; body_limit is
// the most a body may hold (chunked framing may add up to 1 MiB on the wire).
std::unique_ptr<httplib::Server> new_guarded_server(size_t body_limit);

// Called once the running request's head is read: from here on its body is
// read, under the body limit.
void request_head_read();
// Whether the running request was cut short because its head or its body
// went over the limit.
bool request_head_too_large();
bool request_body_too_large();
// The running request's connection closes after its answer (its body was
// left unread, so the next bytes on it are not a request).
void close_after_answer();

}  // namespace cv
