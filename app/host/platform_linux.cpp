// The platform layer on Linux and other Unix systems: console dialogs,
// xdg-open for the browser, ifconfig for the LAN addresses, no native window.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app/host/platform.h"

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

void open_interface(int port) { open_local_browser(port); }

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
