// The server's connections: each is read through a stream of our own that
// holds every request to a deadline and a size, and the keep-alive loop that
// serves one connection's requests in turn. The HTTP parsing stays the
// server library's; only the reading of the socket is ours.
#include "app/host/connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WRITE_WAIT_MS = 5000;
// Room for the framing of a chunked body on top of the body limit.
constexpr size_t CHUNK_FRAMING_ROOM = 1024 * 1024;
// After an answer to a request whose body was left unread, the bytes still
// on their way are read and dropped this long at most before the connection
// closes, so the client reads the answer instead of a reset.
constexpr int LINGER_MS = 100;
constexpr size_t LINGER_BYTES = 256 * 1024;

// Waits until the socket is ready for events; false on time-out or error.
bool wait_for(int sock, short events, int ms) {
  pollfd p{sock, events, 0};
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    int rc = ::poll(&p, 1, std::max(ms, 0));
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
    ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
  }
}

std::string address_text(const sockaddr_storage& ss) {
  char buf[INET6_ADDRSTRLEN] = "";
  if (ss.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
  else if (ss.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr, buf, sizeof buf);
  return buf;
}

int port_of(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
  return 0;
}

void peer_of(int sock, std::string& ip, int& port) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return;
  ip = address_text(ss);
  port = port_of(ss);
}

// The client's address as counted for the cap: an IPv4 address the same
// whether it came over IPv4 or as an IPv4-mapped IPv6 address.
std::string client_key(int sock) {
  std::string ip;
  int port = 0;
  peer_of(sock, ip, port);
  if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos) ip.erase(0, 7);
  return ip;
}

// One connection's seat in the count of its client address's connections.
class AddressSeat {
 public:
  explicit AddressSeat(std::string key) : key_(std::move(key)) {
    std::lock_guard lock(m());
    int& n = counts()[key_];
    granted_ = n < CONNECTIONS_PER_ADDRESS;
    if (granted_) ++n;
  }
  ~AddressSeat() {
    if (!granted_) return;
    std::lock_guard lock(m());
    auto it = counts().find(key_);
    if (it != counts().end() && --it->second <= 0) counts().erase(it);
  }
  AddressSeat(const AddressSeat&) = delete;
  AddressSeat& operator=(const AddressSeat&) = delete;
  bool granted() const { return granted_; }

 private:
  static std::mutex& m() {
    static std::mutex mutex;
    return mutex;
  }
  static std::unordered_map<std::string, int>& counts() {
    static auto* map = new std::unordered_map<std::string, int>();  // lives as long as the program
    return *map;
  }
  std::string key_;
  bool granted_ = false;
};

// A socket read with a buffer of its own, under the running request's
// deadline and size limits.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(int sock, size_t body_limit) : sock_(sock), body_limit_(body_limit + CHUNK_FRAMING_ROOM) {}

  // Waits up to seconds for the next request's first byte.
  bool wait_for_request(int seconds) const { return off_ < len_ || wait_for(sock_, POLLIN, seconds * 1000); }

  void start_request() {
    start_ = Clock::now();
    in_body_ = head_over_ = body_over_ = close_ = false;
    head_used_ = body_used_ = 0;
  }
  void head_read() { in_body_ = true; }
  void close_after() { close_ = true; }
  bool must_close() const { return close_ || head_over_ || body_over_; }
  bool head_over() const { return head_over_; }
  bool body_over() const { return body_over_; }

  // Reads and drops what the client still sends, briefly, before closing.
  void linger() {
    ::shutdown(sock_, SHUT_WR);
    const auto until = Clock::now() + std::chrono::milliseconds(LINGER_MS);
    size_t dropped = 0;
    char scrap[16 * 1024];
    while (dropped < LINGER_BYTES) {
      const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (ms <= 0 || !wait_for(sock_, POLLIN, ms)) break;
      ssize_t n = ::recv(sock_, scrap, sizeof scrap, 0);
      if (n <= 0) break;
      dropped += static_cast<size_t>(n);
    }
  }

  bool is_readable() const override { return off_ < len_ || wait_for(sock_, POLLIN, remaining_ms()); }

  bool is_writable() const override {
    if (!wait_for(sock_, POLLOUT, WRITE_WAIT_MS)) return false;
    // A peer that has closed reads as end of file at once.
    if (wait_for(sock_, POLLIN, 0)) {
      char probe;
      if (::recv(sock_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
    }
    return true;
  }

  ssize_t read(char* ptr, size_t size) override {
    size_t& used = in_body_ ? body_used_ : head_used_;
    const size_t limit = in_body_ ? body_limit_ : MAX_HEAD_BYTES;
    if (used >= limit) {
      (in_body_ ? body_over_ : head_over_) = true;
      return -1;
    }
    size = std::min(size, limit - used);
    if (off_ == len_) {
      if (!wait_for(sock_, POLLIN, remaining_ms())) return -1;
      ssize_t n;
      do n = ::recv(sock_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_ + off_, n);
    off_ += n;
    used += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { peer_of(sock_, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return;
    ip = address_text(ss);
    port = port_of(ss);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Time left for the running request: its head, then head and body together.
  int remaining_ms() const {
    const auto deadline = start_ + std::chrono::seconds(in_body_ ? REQUEST_DEADLINE_S : HEAD_DEADLINE_S);
    return static_cast<int>(
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  }

  int sock_;
  size_t body_limit_;
  char buf_[16 * 1024];
  size_t off_ = 0, len_ = 0;
  Clock::time_point start_ = Clock::now();
  bool in_body_ = false, head_over_ = false, body_over_ = false, close_ = false;
  size_t head_used_ = 0, body_used_ = 0;
};

thread_local GuardedStream* tl_stream = nullptr;

// The running request's stream for the frame's calls above, for as long as
// the request is served on this thread.
struct Running {
  explicit Running(GuardedStream* s) { tl_stream = s; }
  ~Running() { tl_stream = nullptr; }
};

void refuse_busy(int sock) {
  static const std::string body = "{\"error\":\"Too many connections from this computer. Close some windows and try again.\"}";
  const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(size_t body_limit) : body_limit_(body_limit) {
    // Asked for once the socket listens, before the first accept: the
    // library listens with a queue of 5, which a burst of connections (a
    // browser opening several, a busy computer slow to accept) overflows,
    // costing each dropped one a second's wait to connect.
    new_task_queue = [this] {
      ::listen(svr_sock_, SOMAXCONN);
      return new httplib::ThreadPool(WORKERS);
    };
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool ret = false;
    {
      AddressSeat seat(client_key(sock));
      if (!seat.granted()) {
        refuse_busy(sock);
      } else {
        GuardedStream strm(sock, body_limit_);
        for (size_t n = 0; n < REQUESTS_PER_CONNECTION && svr_sock_ != INVALID_SOCKET; ++n) {
          if (!strm.wait_for_request(IDLE_LIMIT_S)) break;
          strm.start_request();
          bool closed = false;
          {
            Running running(&strm);
            ret = process_request(strm, n + 1 == REQUESTS_PER_CONNECTION, closed, nullptr);
          }
          if (strm.must_close()) {
            strm.linger();
            break;
          }
          if (!ret || closed) break;
        }
      }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
  }

  size_t body_limit_;
};

}  // namespace

std::unique_ptr<httplib::Server> new_guarded_server(size_t body_limit) {
  auto svr = std::make_unique<GuardedServer>(body_limit);
  // What the answers' Keep-Alive header tells the client; the loop above
  // keeps to the same figures.
  svr->set_keep_alive_max_count(REQUESTS_PER_CONNECTION);
  svr->set_keep_alive_timeout(IDLE_LIMIT_S);
  return svr;
}

void request_head_read() {
  if (tl_stream) tl_stream->head_read();
}
bool request_head_too_large() { return tl_stream && tl_stream->head_over(); }
bool request_body_too_large() { return tl_stream && tl_stream->body_over(); }
void close_after_answer() {
  if (tl_stream) tl_stream->close_after();
}

}  // namespace cv
