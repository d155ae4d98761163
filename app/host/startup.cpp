// Start-up: the order in which the program comes up, the port rules and the
// single-instance hand-over.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/host/host.h"
#include "app/host/platform.h"
#include "app/host/startup.h"

namespace cv {

namespace {

// Starts at 1 to skip the program's own name and matches whole arguments, so "--networks" does not
// count as "--network".
bool has_arg(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

// An unset variable and an empty one look the same to the caller, so an empty CELVANO_HOST falls
// back to the default address in serve.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The process ends at once on a console interrupt: nothing depends on an
// orderly stop, SQLite rolls back any unfinished transaction at next open.
void stop_now(int) { ::_exit(0); }

const char* PORT_DIALOG_TITLE = "Celvano Pro cannot start";

void port_dialog(int port) {
  platform::alert("Port " + std::to_string(port) +
                      " is being used by another program.\n\nClose that program (or restart the computer) and open "
                      "Celvano Pro again.",
                  PORT_DIALOG_TITLE);
}

void print_banner(bool network, int port, const std::vector<std::string>& lan_ips) {
  const std::string rule(60, '=');
  std::printf("%s\n", rule.c_str());
  std::printf("  Celvano Pro %s is starting...\n", APP_VERSION);
  if (network) {
    std::printf("  NETWORK MODE: other laptops can connect.\n");
    for (const auto& ip : lan_ips) std::printf("  Other laptops open:  http://%s:%d\n", ip.c_str(), port);
    std::printf("  This computer opens: http://127.0.0.1:%d\n", port);
  } else {
    std::printf("  App window opening... (fallback: http://127.0.0.1:%d)\n", port);
    std::printf("  Tip: run with --network to use it from another laptop\n");
  }
  std::printf("%s\n", rule.c_str());
  std::fflush(stdout);
}

// The default port stands in this text as a literal; it has to change together with the one in
// port_from_env.
void print_help() {
  std::printf(
      "Usage: celvano [--check] [--network]\n"
      "       celvano --help | --version\n"
      "\n"
      "%s %s: the shop's back office and point of sale, served on http://127.0.0.1:5001.\n"
      "\n"
      "Options:\n"
      "  --check      create or upgrade the database, print CHECK-OK, the build and the\n"
      "               database path, and exit\n"
      "  --network    serve other computers on the local network too\n"
      "  --help       print this text and exit\n"
      "  --version    print the version and the build, and exit\n"
      "\n"
      "Environment:\n"
      "  CELVANO_NETWORK=1         the same as --network\n"
      "  CELVANO_PORT              port (default 5001)\n"
      "  CELVANO_HOST              address to bind\n"
      "  CELVANO_DATA_DIR          data folder\n"
      "  CELVANO_DB                database file\n"
      "  CELVANO_OWNER_PASSWORD    the first owner's password, read when a new database is created\n"
      "  CELVANO_CHROME            the browser that turns print pages into PDF\n"
      "  CELVANO_RENDER_TIMEOUT    seconds a print page may take to render (default 40)\n",
      APP_NAME, APP_VERSION);
}

// Runs on its own thread while serve blocks in the listen loop. It probes up to 150 times with 200
// ms between tries, about 30 seconds of pauses plus the probes themselves, then gives up silently
// and leaves the server running.
void open_when_ready(int port) {
  for (int i = 0; i < 150; ++i) {
    if (server_alive(port, 0.6)) {
      platform::open_interface(port);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

// Blanks and tabs around the number and one leading plus are accepted: " +8080 " gives 8080. "-1",
// "80a", "++80" and "70000" all give 5001, as does an unset or blank value.
int port_from_env(const char* value) {
  if (!value) return 5001;
  std::string v = value;
  size_t b = v.find_first_not_of(" \t"), e = v.find_last_not_of(" \t");
  if (b == std::string::npos) return 5001;
  v = v.substr(b, e - b + 1);
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    if (v[0] == '-' || v.size() == 1) return 5001;
    v = v.substr(1);
  }
  // The length limit comes before std::stoi so that a long run of digits cannot overflow and
  // throw. Leading zeros count towards it: "000080" gives 80, "0000080" gives 5001.
  if (v.empty() || v.size() > 6) return 5001;
  for (char c : v)
    if (c < '0' || c > '9') return 5001;
  int port = std::stoi(v);
  return (port < 1 || port > 65535) ? 5001 : port;
}

bool port_in_use(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = false;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    // The socket is non-blocking, so the connect may still be under way; the wait for it is capped
    // at one second, and a time-out counts as not in use.
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 1000) == 1) {
      // A refused connection also wakes the poll, so readiness proves nothing by itself. SO_ERROR
      // holds the outcome, and 0 means connected.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      connected = err == 0;
    }
  }
  ::close(fd);
  return connected;
}

std::optional<int> find_free_local_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system pick a free port, and getsockname then reads back which one. The socket
  // is closed before returning, so another program may take the port before serve binds it; the
  // bind check there covers that.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<int> port;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Splits the limit into whole seconds and microseconds: 0.6 becomes 0 and about 600000. The limit
// holds for connecting, reading and writing separately, so one call can last longer than
// limit_seconds.
static void set_limits(httplib::Client& cli, double limit_seconds) {
  const time_t sec = static_cast<time_t>(limit_seconds);
  const time_t usec = static_cast<time_t>((limit_seconds - sec) * 1e6);
  cli.set_connection_timeout(sec, usec);
  cli.set_read_timeout(sec, usec);
  cli.set_write_timeout(sec, usec);
}

bool server_alive(int port, double limit_seconds) {
  httplib::Client cli("127.0.0.1", port);
  set_limits(cli, limit_seconds);
  auto res = cli.Get("/api/health");
  // res is empty when no reply came, so it must be tested before its status is read.
  return res && res->status == 200;
}

// False covers no reply as well as the 409 and 500 of the activate endpoint; serve then turns to
// the browser.
bool activate_existing_window(int port) {
  httplib::Client cli("127.0.0.1", port);
  set_limits(cli, 2.0);
  auto res = cli.Post("/api/app/activate", "", "application/json");
  return res && res->status == 200;
}

// The order matters. The file mask is set before init_paths and the database step, so that what
// they create gets at most 0700 for folders and 0600 for files. sqlite3_config takes effect only
// before SQLite is initialised, so nothing may open a database ahead of this call. An empty result
// means the start goes on.
std::optional<int> prepare(int argc, char** argv) {
  // Asked about the program, it answers and touches nothing else.
  if (has_arg(argc, argv, "--help") || has_arg(argc, argv, "-h")) {
    print_help();
    return 0;
  }
  if (has_arg(argc, argv, "--version")) {
    std::printf("%s %s (build %s)\n", APP_NAME, APP_VERSION, APP_BUILD);
    return 0;
  }
  // Every folder and file the program makes (the data folder, the database
  // and its log companions, the backups, photos) is its owner's alone.
  ::umask(077);
  // SQLite keeps memory statistics under one process-wide mutex by default;
  // with many request threads that mutex is a queue of its own.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  std::signal(SIGINT, stop_now);
  std::signal(SIGTERM, stop_now);
  // Writing to a connection the other side has closed then returns an error instead of ending the
  // whole process.
  std::signal(SIGPIPE, SIG_IGN);
  // Line buffering makes each message appear at once even when the output goes to a pipe or a
  // file. It has to be set before the first output on this path.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  init_paths();
  return std::nullopt;
}

// Turns an exception from the step into a message and false. Only types derived from
// std::exception are caught; others pass through to the caller.
bool bring_up_database(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "STARTUP-FAILED: the database at %s could not be brought up to date (%s).\n",
                 paths().db_path.c_str(), e.what());
    return false;
  }
}

// Has to follow bring_up_database, since CHECK-OK is printed without another look at the database.
// An empty result means the flag is absent and serving follows.
std::optional<int> check_only(int argc, char** argv) {
  if (!has_arg(argc, argv, "--check")) return std::nullopt;
  std::printf("CHECK-OK %s %s\n", APP_BUILD, paths().db_path.c_str());
  return 0;
}

// Returns 0 after handing over to a running copy or when listening ends, and 3 when no port could
// be had.
int serve(int argc, char** argv, const std::vector<Route>& routes, const AccessCheck& check) {
  std::printf("SYNC-UNAVAILABLE: live sync is not part of this build\n");

  const bool network = has_arg(argc, argv, "--network") || env("CELVANO_NETWORK") == "1";
  std::string host = env("CELVANO_HOST");
  // CELVANO_HOST wins over both defaults. It changes just the bind address: the banner, the LAN
  // address list and the opening of the window still follow the network flag.
  if (host.empty()) host = network ? "0.0.0.0" : "127.0.0.1";
  int port = port_from_env(std::getenv("CELVANO_PORT"));

  // A taken port has two meanings. If the health endpoint answers there, a copy is already
  // running, so its window is raised, or failing that the browser opened, and this process ends.
  // Otherwise a stranger holds the port and a free one is used.
  if (port_in_use(port)) {
    if (server_alive(port)) {
      if (activate_existing_window(port)) {
        std::printf("Celvano Pro is already running - window restored.\n");
      } else {
        std::printf("Celvano Pro is already running - opening it in the browser.\n");
        platform::open_local_browser(port, true);
      }
      return 0;
    }
    auto free_port = find_free_local_port();
    if (!free_port) {
      platform::alert("Celvano Pro could not find a free local port.\n\nRestart the computer and open Celvano Pro again.",
                      PORT_DIALOG_TITLE);
      return 3;
    }
    std::printf("Port %d is used by another program; using port %d instead.\n", port, *free_port);
    // From here on the replacement port is the one that counts: for the banner, the server's own
    // addresses, the bind and the window.
    port = *free_port;
  }

  std::vector<std::string> own_hosts = network ? platform::list_lan_ips() : std::vector<std::string>{};
  print_banner(network, port, own_hosts);
  own_hosts.push_back(host);

  auto server = make_server(routes, own_address(port, own_hosts), check);
  // Binding comes before the opener thread starts, so a failure here ends with the dialog and no
  // window pointing at a dead port.
  if (!server->bind_to_port(host, port)) {
    std::printf("STARTUP-FAILED: could not use port %d (%s). Close the other program using it and reopen.\n", port,
                std::strerror(errno));
    port_dialog(port);
    return 3;
  }
  // Started before the listen call because that call blocks. In network mode nothing is opened,
  // and the banner's addresses serve instead.
  if (!network) std::thread(open_when_ready, port).detach();
  // Blocks until the server stops listening. An interrupt, SIGTERM and the shutdown endpoint leave
  // through _exit, so they do not reach the lines below.
  server->listen_after_bind();
  // Closing the last connection folds the write-ahead log back into the file.
  Db::close_idle(paths().db_path);
  return 0;
}

}  // namespace cv
