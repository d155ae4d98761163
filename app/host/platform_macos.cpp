// The platform layer on macOS: dialogs through osascript, the browser
// through open, LAN addresses from ifconfig. Compiled only on macOS.
#include <cstdio>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/host/platform.h"

namespace cv::platform {

void alert(const std::string& message, const std::string& title) {
  // The message goes in as a quoted string literal, never as script text.
  const std::string script = "display dialog " + nlohmann::json(message).dump() + " with title " +
                             nlohmann::json(title).dump() + " buttons {\"OK\"} default button 1";
  std::string ignored;
  if (!run_program({"osascript", "-e", script}, 30, ignored))
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

void open_local_browser(int port, bool wait) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto open = [url] {
    std::string ignored;
    run_program({"open", url}, 30, ignored);
  };
  if (wait) open();
  else std::thread(open).detach();
}

void open_interface(int port) { open_local_browser(port); }

bool open_with_system(const std::string& target, std::string& note) {
  note.clear();
  std::string ignored;
  if (run_program({"open", target}, 15, ignored)) return true;
  note = "open could not open it.";
  return false;
}

std::vector<std::string> list_lan_ips() {
  std::vector<std::string> ips;
  std::string out;
  run_program({"ifconfig"}, 5, out);
  static const std::regex line_re(R"(^\s*inet\s+(\d+\.\d+\.\d+\.\d+))");
  size_t i = 0;
  while (i < out.size()) {
    size_t j = out.find('\n', i);
    std::string line = out.substr(i, j == std::string::npos ? std::string::npos : j - i);
    std::smatch m;
    if (std::regex_search(line, m, line_re) && m[1].str().rfind("127.", 0) != 0) ips.push_back(m[1].str());
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return ips;
}

// The native window needs a web-view library this build does not carry: the
// program serves the browser instead.
bool native_window_available() { return false; }
bool activate_native_window() { return false; }
bool run_native_window(int) { return false; }

}  // namespace cv::platform
