// The platform layer on Linux and other Unix systems: console dialogs,
// xdg-open for the browser, ifconfig for the LAN addresses, no native window.
#include <spawn.h>
#include <sys/select.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app/host/platform.h"

extern char** environ;

namespace cv::platform {

namespace {

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    std::string dir = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!dir.empty()) {
      std::string full = dir + "/" + name;
      if (::access(full.c_str(), X_OK) == 0) return full;
    }
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return "";
}

}  // namespace

bool run_program(const std::vector<std::string>& argv, double limit_seconds, std::string& out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
  char buf[4096];
  while (true) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fds[0], &set);
    struct timeval tv{0, 200000};
    int ready = ::select(fds[0] + 1, &set, nullptr, nullptr, &tv);
    if (ready > 0) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, n);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void alert(const std::string& message, const std::string& title) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

void open_local_browser(int port, bool wait) {
  std::string opener = find_on_path("xdg-open");
  if (opener.empty()) return;
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto open = [opener, url] {
    std::string ignored;
    run_program({opener, url}, 30, ignored);
  };
  if (wait) open();
  else std::thread(open).detach();
}

std::vector<std::string> list_lan_ips() {
  std::vector<std::string> ips;
  try {
    std::string out;
    run_program({"ifconfig"}, 5, out);
    static const std::regex line_re(R"(^\s*inet\s+(?:addr:)?(\d+\.\d+\.\d+\.\d+))");
    size_t i = 0;
    while (i < out.size()) {
      size_t j = out.find('\n', i);
      std::string line = out.substr(i, j == std::string::npos ? std::string::npos : j - i);
      std::smatch m;
      if (std::regex_search(line, m, line_re) && m[1].str().rfind("127.", 0) != 0) ips.push_back(m[1].str());
      if (j == std::string::npos) break;
      i = j + 1;
    }
  } catch (...) {
  }
  return ips;
}

bool native_window_available() { return false; }
bool activate_native_window() { return false; }
bool run_native_window(int) { return false; }

}  // namespace cv::platform
