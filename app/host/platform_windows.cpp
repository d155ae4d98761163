// The platform layer on Windows: MessageBoxW dialogs, the shell's browser,
// the LAN address learnt from a UDP socket, and the checks the app window
// needs (WebView2 runtime in the registry, the desktop work area). Compiled
// only on Windows.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/host/host.h"
#include "app/host/platform.h"

namespace cv::platform {

namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The registry's word on the WebView2 runtime: a "pv" value that is neither
// empty nor "0.0.0.0" under one of the three client keys.
[[maybe_unused]] bool webview2_installed() {
  const wchar_t* tail = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  struct Key { HKEY root; std::wstring prefix; };
  const Key keys[] = {{HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\"},
                      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\"},
                      {HKEY_CURRENT_USER, L"SOFTWARE\\"}};
  for (const auto& k : keys) {
    HKEY h;
    if (RegOpenKeyExW(k.root, (k.prefix + tail).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) continue;
    wchar_t value[128];
    DWORD size = sizeof value, type = 0;
    LONG rc = RegQueryValueExW(h, L"pv", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(h);
    if (rc == ERROR_SUCCESS && type == REG_SZ) {
      std::wstring pv(value, size / sizeof(wchar_t));
      while (!pv.empty() && pv.back() == L'\0') pv.pop_back();
      if (!pv.empty() && pv != L"0.0.0.0") return true;
    }
  }
  return false;
}

// The designed window size, kept inside 92 % of the desktop work area.
std::pair<int, int> window_geometry() {
  int w = 1440, h = 900;
  RECT area;
  if (SystemParametersInfoW(48 /* SPI_GETWORKAREA */, 0, &area, 0)) {
    w = std::min(1440, static_cast<int>((area.right - area.left) * 0.92));
    h = std::min(900, static_cast<int>((area.bottom - area.top) * 0.92));
  }
  return {w, h};
}

// A chromeless browser window on the local address: the fallback when no
// native window can be made.
bool open_app_window_browser(int port) {
  const auto [w, h] = window_geometry();
  std::error_code ec;
  const std::string profile = (std::filesystem::path(paths().db_path).parent_path() / "edge-app").string();
  const bool have_profile = std::filesystem::create_directories(profile, ec) || std::filesystem::is_directory(profile);
  for (const auto& exe : chrome_candidates()) {
    if (!std::filesystem::is_regular_file(exe, ec)) continue;
    std::wstring cmd = L"\"" + wide(exe) + L"\"";
    if (have_profile) cmd += L" \"--user-data-dir=" + wide(profile) + L"\"";
    cmd += L" --app=http://127.0.0.1:" + std::to_wstring(port) + L" --window-size=" + std::to_wstring(w) + L"," +
           std::to_wstring(h) + L" --no-first-run --no-default-browser-check";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      return true;
    }
  }
  return false;
}

}  // namespace

void alert(const std::string& message, const std::string& title) {
  if (MessageBoxW(nullptr, wide(message).c_str(), wide(title).c_str(), 48) == 0)
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

void open_local_browser(int port, bool wait) {
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port);
  (void)wait;  // the shell hands the address over at once
  ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void open_interface(int port) {
  if (!open_app_window_browser(port)) open_local_browser(port);
}

bool open_with_system(const std::string& target, std::string& note) {
  note.clear();
  // ShellExecuteW answers a value above 32 when the shell took the target.
  const auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc > 32) return true;
  note = "The shell could not open it (code " + std::to_string(rc) + ").";
  return false;
}

std::vector<std::string> list_lan_ips() {
  std::vector<std::string> ips;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return ips;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    inet_pton(AF_INET, "8.8.8.8", &to.sin_addr);  // nothing is sent: connect only picks the route
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      sockaddr_in local{};
      int len = sizeof local;
      char text[INET_ADDRSTRLEN];
      if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
          inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) && std::string(text).rfind("127.", 0) != 0)
        ips.push_back(text);
    }
    closesocket(s);
  }
  WSACleanup();
  return ips;
}

bool run_program(const std::vector<std::string>& argv, double limit_seconds, std::string& out) {
  std::wstring cmd;
  for (const auto& a : argv) cmd += (cmd.empty() ? L"\"" : L" \"") + wide(a) + L"\"";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end, write_end;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return false;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const bool started =
      CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return false;
  }
  std::thread reader([&] {
    char buf[4096];
    DWORD n;
    while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  });
  const bool finished = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(limit_seconds * 1000)) == WAIT_OBJECT_0;
  if (!finished) TerminateProcess(pi.hProcess, 1);
  reader.join();
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(read_end);
  return finished && code == 0;
}

// The native WebView2 window needs a window library this build does not
// carry (webview2_installed() tells whether the runtime is there); the
// app-window browser stands in for it (open_interface).
bool native_window_available() { return false; }
bool activate_native_window() { return false; }
bool run_native_window(int) { return false; }

}  // namespace cv::platform
