// The program as a hostile or careless client meets it: pages of other web
// sites, addresses that do not name the program, clients that stall, bodies
// and heads far too large, a second copy on the same port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/program.h"

namespace {

using cvtest::json;
using cvtest::Program;
using Clock = std::chrono::steady_clock;

// A raw connection to the program from a chosen loopback address.
int connect_from(const Program& p, const char* source = "127.0.0.1") {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the source port stays 0 and the system picks a free one.
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &src.sin_addr);
  // Binding before connecting fixes the address the program sees as the client's; without it the
  // system would choose one.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(p.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Returns false as soon as the connection no longer takes data, which callers use as a sign that
// the program has closed it.
bool send_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, hence the offset. Without MSG_NOSIGNAL, writing to a
    // closed connection would raise SIGPIPE and end the whole test process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Everything the program sends until it closes or limit_ms pass.
std::string read_until_closed(int fd, int limit_ms) {
  std::string out;
  const auto until = Clock::now() + std::chrono::milliseconds(limit_ms);
  char buf[8192];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Worked out anew each round, so an answer arriving in small pieces cannot stretch the total
    // past limit_ms.
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    // Time can run out between the loop test and this call; a negative timeout would make poll
    // wait without limit, so at least 1 ms is passed.
    if (::poll(&p, 1, std::max(ms, 1)) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // 0 is an orderly close and a negative value an error such as a reset; either way, what came
    // before is kept and returned.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string host_of(const Program& p) { return "127.0.0.1:" + std::to_string(p.port()); }

int status_of(const std::string& answer) {
  // 0 stands for no answer or one that does not start as HTTP/1.1. The prefix is 9 characters
  // long, so "HTTP/1.1 413 ..." yields 413.
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(answer.substr(9, 3));
}

int64_t table_count(const Program& p, const char* table) {
  // A table name cannot be a bound parameter, so it is joined into the text; pass only literals.
  return p.scalar(std::string("SELECT COUNT(*) FROM ") + table).get<int64_t>();
}

TEST(Limits, PagesOfOtherSitesAndForeignHostNamesAreRefusedBeforeAnyEndpoint) {
  Program p;
  const std::string own = "http://" + host_of(p);
  // One phone in stock gives the bulk delete below something to remove; the count of 1 after the
  // loop shows that it did not.
  ASSERT_EQ(p.post("/api/phones", {{"brand", "Apple"}, {"model", "iPhone 12"}, {"imei1", "356789012345678"}}).status,
            200);
  const json new_owner = {{"username", "intruder"}, {"password", "secret12"}, {"role", "owner"}};
  struct Case {
    const char* what;
    std::string method, path;
    json body;
    std::map<std::string, std::string> headers;
    int status;
  };
  // The look-alike host begins with the program's full address and port, so comparing only the
  // start of the origin would let it through. The neighbouring port shows that the same host alone
  // is not enough.
  const Case cases[] = {
      {"cross-site form post", "POST", "/api/users", new_owner, {{"Origin", "http://evil.example"}}, 403},
      {"cross-site delete of all stock", "POST", "/api/phones/bulk-delete", {{"all", true}},
       {{"Origin", "https://evil.example"}}, 403},
      {"referer of another site", "POST", "/api/users", new_owner, {{"Referer", "http://evil.example/page"}}, 403},
      {"opaque origin", "POST", "/api/users", new_owner, {{"Origin", "null"}}, 403},
      {"own host on another port", "POST", "/api/users", new_owner,
       {{"Origin", "http://127.0.0.1:" + std::to_string(p.port() + 1)}}, 403},
      {"look-alike host", "POST", "/api/users", new_owner,
       {{"Origin", "http://127.0.0.1:" + std::to_string(p.port()) + ".evil.example"}}, 403},
      {"dns rebinding", "POST", "/api/users", new_owner, {{"Host", "rebind.example:" + std::to_string(p.port())}}, 403},
      {"dns rebinding read", "GET", "/api/phones", nullptr, {{"Host", "rebind.example:" + std::to_string(p.port())}},
       403},
      {"rebinding for an interface file", "GET", "/index.html", nullptr, {{"Host", "rebind.example"}}, 403},
  };
  for (const auto& c : cases) {
    // A web page may send text/plain to another site without a preflight request, so the browser
    // would not hold these back and the program has to refuse them itself.
    auto a = c.method == "GET" ? p.get(c.path, c.headers) : p.send(c.method, c.path, c.body.dump(), "text/plain", c.headers);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_FALSE(a.json_body().value("error", std::string()).empty()) << c.what << ": " << a.body;
  }
  // The status alone would not show that the endpoint never ran; the missing user does.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM users WHERE username='intruder'"), 0);
  EXPECT_EQ(table_count(p, "phones"), 1);

  // The program's own pages, under any of its names, and clients that are
  // not web pages, pass.
  const std::map<std::string, std::string> own_pages[] = {
      {{"Origin", own}},
      {{"Origin", "http://localhost:" + std::to_string(p.port())}},
      {{"Referer", own + "/"}},
      {},
  };
  int n = 0;
  for (const auto& headers : own_pages) {
    // Name and number change with n, so no customer repeats an earlier one.
    json customer = {{"name", "Walk-in " + std::to_string(n)}, {"phone", "05000000" + std::to_string(n)}};
    ++n;
    EXPECT_EQ(p.send("POST", "/api/customers", customer.dump(), "text/plain", headers).status, 200) << n;
  }
  EXPECT_EQ(p.get("/api/health", {{"Host", "localhost:" + std::to_string(p.port())}}).status, 200);
  EXPECT_EQ(p.get("/api/health", {{"Host", "[::1]:" + std::to_string(p.port())}}).status, 200);
}

TEST(Limits, StalledClientsFromOneAddressNeverHoldUpASaleFromAnother) {
  Program p;
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(p.post("/api/phones", {{"brand", "Nokia"}, {"model", "3310"}, {"sale_price", 100}, {"imei1", "35000000000000" + std::to_string(i)}})
                  .status,
              200);
  auto ids = p.rows("SELECT id FROM phones ORDER BY id");
  // Times one whole sale. Each k must be used once, since it sells the phone at that index: 0 to 2
  // without load, 3 to 5 with it.
  auto sale_ms = [&](int k) {
    const auto start = Clock::now();
    auto a = p.post("/api/sales", {{"phone_ids", {ids[k]["id"]}}, {"payment_method", "Cash"}});
    EXPECT_EQ(a.status, 200) << a.body;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  int64_t plain = 0;
  // The slowest of three sales is the baseline, so one quick run does not make the limit below too
  // strict.
  for (int k = 0; k < 3; ++k) plain = std::max(plain, sale_ms(k));

  // 200 connections from another address, each sending one header line now
  // and then and never finishing its request.
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    int fd = connect_from(p, "127.0.0.2");
    ASSERT_GE(fd, 0);
    send_all(fd, "POST /api/sales HTTP/1.1\r\nHost: " + host_of(p) + "\r\n");
    slow.push_back(fd);
  }
  // Gives the program time to take in the waiting connections before the first loaded sale is
  // timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int64_t loaded = 0;
  for (int k = 3; k < 6; ++k) {
    // A fresh header line before each sale keeps the connections active. The result is ignored
    // because the program may already have closed some of them.
    for (int fd : slow) send_all(fd, "X-Slow: 1\r\n");
    loaded = std::max(loaded, sale_ms(k));
  }
  for (int fd : slow) ::close(fd);
  // Compares worst with worst: if the slowest plain sale took 20 ms, the slowest loaded one may
  // take 120.
  EXPECT_LE(loaded, plain + 100) << "without stalled clients " << plain << " ms";
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE status='Sold'"), 6);
}

TEST(Limits, ARequestHeadTrickledInIsCutOffAtItsDeadline) {
  Program p;
  int fd = connect_from(p);
  ASSERT_GE(fd, 0);
  send_all(fd, "GET /api/health HTTP/1.1\r\nHost: " + host_of(p) + "\r\n");
  const auto start = Clock::now();
  bool closed = false;
  // A new line goes out about once a second, so a timeout that restarts with each line received
  // would never fire. Thirty rounds last well beyond the 15 seconds allowed below.
  for (int i = 0; i < 30 && !closed; ++i) {
    if (!send_all(fd, "X-Slow: 1\r\n")) closed = true;
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 1000) > 0) {
      char buf[512];
      closed = ::recv(fd, buf, sizeof buf, 0) >= 0;  // an answer or the end
    }
  }
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST(Limits, OversizedBodiesAndHeadsAreRefusedHoweverTheyAreSent) {
  Program p;
  // Ends without the blank line that closes a head, so each request below can add its own headers
  // first.
  const std::string head = "POST /api/customers HTTP/1.1\r\nHost: " + host_of(p) + "\r\nContent-Type: application/json\r\n";

  // A body of 64 MiB of name, sent with its length or in chunks, is read no
  // further than the limit while the client is still sending.
  for (bool chunked : {true, false}) {
    int fd = connect_from(p);
    ASSERT_GE(fd, 0);
    std::string answer;
    // Reads while the main thread is still sending, because the refusal may come in the middle of
    // the body. It uses fd and answer by reference, so it must be joined before the socket is
    // closed or the answer is read.
    std::thread reader([&] { answer = read_until_closed(fd, 30000); });
    const std::string piece(1 << 20, 'a');
    char size_line[32];
    // Chunk sizes are written in hexadecimal: 1 << 20 bytes becomes "100000".
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    const size_t total = 64u << 20;
    size_t sent = 0;
    // The opening of the JSON goes in two small chunks, of 7 and 2 bytes, so the large name starts
    // inside a chunked body already under way.
    bool ok = chunked ? send_all(fd, head + "Transfer-Encoding: chunked\r\n\r\n7\r\n{\"name\"\r\n2\r\n:\"\r\n")
                      : send_all(fd, head + "Content-Length: " + std::to_string(total + 12) + "\r\n\r\n{\"name\":\"");
    while (ok && sent < total) {
      ok = send_all(fd, chunked ? size_line + piece + "\r\n" : piece);
      sent += piece.size();
    }
    // The closing part is sent only if every piece went through; after a failed send the program
    // has already stopped listening.
    if (ok) send_all(fd, chunked ? "2\r\n\"}\r\n0\r\n\r\n" : "\"}");
    reader.join();
    ::close(fd);
    EXPECT_EQ(status_of(answer), 413) << chunked << " " << answer.substr(0, 200);
    // Socket buffers take in data the program never reads, so the bound lies well above the 12 MiB
    // body limit yet clearly below the 64 MiB on offer.
    EXPECT_LT(sent, 40u << 20) << "the program read on past the limit";
  }
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  std::string many_lines, big_line;
  for (int i = 0; i < 150; ++i) many_lines += "X-Line-" + std::to_string(i) + ": 1\r\n";
  // About 160000 bytes in only 20 lines, so the size of the head is tested apart from the number
  // of its lines.
  for (int i = 0; i < 20; ++i) big_line += "X-Big-" + std::to_string(i) + ": " + std::string(8000, 'b') + "\r\n";
  // Apart from the first, these requests carry a correct length for their two-byte body, so the
  // refusal comes from the named fault. "1e3" begins with a digit, so a parser that stops at the
  // first odd character would read it as 1.
  const Case cases[] = {
      {"length not a number", head + "Content-Length: 1e3\r\n\r\n{}", 400},
      {"compressed body", head + "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}", 415},
      {"too many header lines", head + many_lines + "Content-Length: 2\r\n\r\n{}", 431},
      {"head too large", head + big_line + "Content-Length: 2\r\n\r\n{}", 431},
  };
  for (const auto& c : cases) {
    int fd = connect_from(p);
    ASSERT_GE(fd, 0);
    send_all(fd, c.request);
    const std::string answer = read_until_closed(fd, 5000);
    ::close(fd);
    EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 200);
  }
  // Covers the large bodies as well as the four short requests: none may have stored a customer.
  EXPECT_EQ(table_count(p, "customers"), 0);
  EXPECT_EQ(p.get("/api/health").status, 200);
}

TEST(Limits, ASecondListenerCannotShareTheProgramsPort) {
  Program p;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(p.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No listen is needed, as the bind itself must fail. Linux lets two sockets share a listening
  // port only when both set SO_REUSEPORT, so asking for it here is not enough.
  const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  EXPECT_NE(rc, 0);
}

}  // namespace

namespace {

TEST(Limits, ALongRefusalKeepsItsJsonBody) {
  // Answers over 64 KiB are handed to the server without a copy; a refusal
  // that echoes a long text must still reach the client as the refusal.
  Program p;
  ASSERT_EQ(p.post("/api/phones", {{"brand", "Nokia"}, {"model", "105"}, {"sale_price", 50}, {"imei1", "351111111111111"}})
                .status,
            200);
  auto sale = p.post("/api/sales", {{"phone_ids", {p.scalar("SELECT id FROM phones")}}, {"payment_method", "Cash"}});
  ASSERT_EQ(sale.status, 200) << sale.body;
  // 70000 characters exceed 64 KiB (65536) on their own, before the rest of the refusal is added.
  const std::string key(70000, '7');
  // The trailing x keeps the key from being a number, so it cannot name a phone and comes back in
  // the error text.
  auto a = p.put("/api/sales/" + sale.json_body()["id"].dump(), {{"prices", {{key + "x", 10}}}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  ASSERT_GT(a.body.size(), 64u * 1024);
  // Finding the whole key shows that the long text was neither cut short nor replaced on its way
  // out.
  EXPECT_NE(a.json_body().value("error", std::string()).find(key), std::string::npos);
}

}  // namespace
