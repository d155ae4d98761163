// The platform layer on Linux and other Unix systems: console dialogs,
// xdg-open for the browser, the kernel's interface list for the LAN
// addresses, no native window.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/host/platform.h"

namespace cv::platform {

void alert(const std::string& message, const std::string& title) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

void open_local_browser(int port, bool wait) {
  std::string opener = find_on_path("xdg-open");
  if (opener.empty()) return;
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  // xdg-open may run the browser itself until it is closed: the browser is
  // left to the user, never ended with the opener's time limit.
  auto open = [opener, url] { open_for_viewing({opener, url}, 30); };
  if (wait) open();
  else std::thread(open).detach();
}

void open_interface(int port) { open_local_browser(port); }

bool open_with_system(const std::string& target, std::string& note) {
  note.clear();
  const std::string opener = find_on_path("xdg-open");
  if (opener.empty()) return false;
  // The handler xdg-open starts may run until the user closes it: it is
  // left running, never ended with the time limit.
  const std::string failed = open_for_viewing({opener, target}, 15);
  if (failed.empty()) return true;
  note = "xdg-open could not open it: " + failed;
  return false;
}

std::vector<std::string> list_lan_ips() {
  // Read from the kernel's own interface list: a tool such as ifconfig is not
  // on every system, and without these addresses other computers could not
  // be told where to connect, nor would the program answer them.
  std::vector<std::string> ips;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return ips;
  for (ifaddrs* a = all; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char buf[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
    const std::string ip = buf;
    if (!ip.empty() && ip.rfind("127.", 0) != 0 && std::find(ips.begin(), ips.end(), ip) == ips.end()) ips.push_back(ip);
  }
  ::freeifaddrs(all);
  return ips;
}

bool native_window_available() { return false; }
bool activate_native_window() { return false; }
bool run_native_window(int) { return false; }

}  // namespace cv::platform
