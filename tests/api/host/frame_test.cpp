// The request frame: failure pages, the body limit, caching headers, JSON
// whatever the Content-Type, interface files and serving many at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/host/db.h"
#include "support/program.h"

namespace {

using cvtest::Program;

// A program of each test's own, so that no test sees another's settings or
// audit rows.
class Frame : public ::testing::Test {
 protected:
  Program program_;
};

const char* NO_CACHE = "no-store, no-cache, must-revalidate, max-age=0";

TEST_F(Frame, UnhandledFailuresGetTheServersOwnHtmlPage) {
  struct Case { std::string method, path, body; int status; };
  const Case cases[] = {
      {"GET", "/no-such-file.txt", "", 404},
      {"GET", "/api/no-such-route", "", 404},
      {"PUT", "/api/health", "{}", 405},
      {"DELETE", "/api/settings", "", 405},
      {"PUT", "/api/settings", "{not json", 400},
      {"PUT", "/api/settings", "", 400},
      {"PUT", "/api/settings", "[1, 2]", 500},
  };
  for (const auto& c : cases) {
    auto a = c.method == "GET" ? program_.get(c.path) : program_.send(c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(a.header("Content-Type").rfind("text/html", 0), 0u) << c.method << " " << c.path;
    EXPECT_NE(a.body.find(std::to_string(c.status)), std::string::npos) << a.body;
    EXPECT_EQ(a.header("Cache-Control"), NO_CACHE);
    EXPECT_EQ(a.header("Pragma"), "no-cache");
  }
}

TEST_F(Frame, BodyOverTheLimitIsRefusedBeforeTheEndpointRuns) {
  // A settings save of exactly the limit is served; one byte more is not.
  // The bulk is white space, which JSON allows and settings values do not
  // count: each value has a length limit of its own.
  const size_t limit = 12582912;
  const std::string fits_head = "{\"shop_tagline\":\"a\"", over_head = "{\"shop_tagline\":\"b\"", tail = "}";
  std::string fits = fits_head + std::string(limit - fits_head.size() - tail.size(), ' ') + tail;
  ASSERT_EQ(fits.size(), limit);
  EXPECT_EQ(program_.send("PUT", "/api/settings", fits).status, 200);

  std::string over = over_head + std::string(limit - over_head.size() - tail.size() + 1, ' ') + tail;
  auto a = program_.send("PUT", "/api/settings", over);
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(a.header("Content-Type").rfind("text/html", 0), 0u);
  cv::Db db(program_.db_path());
  EXPECT_EQ(db.scalar("SELECT substr(value, 1, 1) FROM settings WHERE key='shop_tagline'"), "a");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM audit WHERE action='settings'"), 1);
}

TEST_F(Frame, JsonIsReadWhateverTheContentType) {
  auto a = program_.send("PUT", "/api/settings", R"({"shop_name":"Plain Text Shop"})", "text/plain");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.json_body()["shop_name"], "Plain Text Shop");
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  EXPECT_EQ(a.header("Cache-Control"), "") << "JSON answers carry no caching headers";
}

TEST_F(Frame, IndexAndHtmlInterfaceFilesAreNeverCached) {
  auto index = program_.get("/");
  ASSERT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("Celvano Pro"), std::string::npos);
  EXPECT_EQ(index.header("Cache-Control"), NO_CACHE);

  // Interface files are served from "templates" beside the program.
  namespace fs = std::filesystem;
  const fs::path templates = fs::path(cvtest::program_path()).parent_path() / "templates";
  const std::string stem = "frame-test-" + std::to_string(::getpid());
  std::ofstream(templates / (stem + ".html")) << "<p>page</p>";
  std::ofstream(templates / (stem + ".js")) << "export const x = 1;";
  auto html = program_.get("/" + stem + ".html");
  auto js = program_.get("/" + stem + ".js");
  fs::remove(templates / (stem + ".html"));
  fs::remove(templates / (stem + ".js"));
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.body, "<p>page</p>");
  EXPECT_EQ(html.header("Cache-Control"), NO_CACHE);
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.header("Cache-Control"), "");
  EXPECT_EQ(program_.get("/../CMakeCache.txt").status, 404);
}

TEST_F(Frame, SlowClientsDoNotBlockOtherRequests) {
  // Twenty connections that send half a request and stall each hold a worker;
  // the till's next request must still be answered at once.
  std::vector<int> stalled;
  for (int i = 0; i < 20; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(program_.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const char partial[] = "GET /api/health HTTP/1.1\r\nHost: x\r\n";
    ASSERT_GT(::write(fd, partial, sizeof partial - 1), 0);
    stalled.push_back(fd);
  }
  auto start = std::chrono::steady_clock::now();
  auto a = program_.get("/api/health");
  auto took = std::chrono::steady_clock::now() - start;
  for (int fd : stalled) ::close(fd);
  EXPECT_EQ(a.status, 200);
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST(Lifecycle, ShutdownAnswersThenEndsWithStatusZero) {
  Program p;
  auto a = p.post("/api/shutdown", cvtest::json::object());
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.json_body()["ok"], true);
  EXPECT_EQ(p.wait_exit(10), 0);
}

TEST(Lifecycle, ConsoleInterruptEndsWithStatusZero) {
  Program p;
  ASSERT_EQ(p.get("/api/health").status, 200);
  p.interrupt();
  EXPECT_EQ(p.wait_exit(10), 0);
}

TEST(Lifecycle, WindowActivationWithoutNativeWindow) {
  Program p;
  auto a = p.post("/api/app/activate", cvtest::json::object());
  EXPECT_EQ(a.status, 409);
  auto j = a.json_body();
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["window"], false);
}

}  // namespace
