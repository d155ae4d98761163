// The Chromium-family browsers the program can use: for the app window at
// start-up and for turning print pages into PDF. Tried in a fixed order.
#include <cstdlib>
#include <filesystem>

#include "app/host/platform.h"

namespace cv::platform {

namespace {

// An unset variable reads as empty text, so callers need one test for both unset and empty.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

#if defined(_WIN32)
// The PATH search on Windows: ';' between folders, ".exe" on the names.
std::string search_path(const std::string& name) {
  const std::string p = env("PATH");
  size_t i = 0;
  // With "C:\a;C:\b" the first pass takes i=0, j=4 and the second starts at i=5, finds no ';' and
  // ends the loop. After a trailing ';' i equals the size, where substr still gives empty text.
  while (i <= p.size()) {
    size_t j = p.find(';', i);
    const std::string dir = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
    std::error_code ec;
    // An empty entry would otherwise test the root of the current drive. With ec, a folder that
    // cannot be read counts as a miss instead of throwing.
    if (!dir.empty() && std::filesystem::is_regular_file(dir + "\\" + name + ".exe", ec))
      return dir + "\\" + name + ".exe";
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return "";
}
#else
std::string search_path(const std::string& name) { return find_on_path(name); }
#endif

}  // namespace

// The order is the preference, since find_chrome takes the first path that is a file. The fixed
// paths are added unchecked, and one may appear again through PATH.
std::vector<std::string> chrome_candidates() {
  std::vector<std::string> out;
  // First in the list, so a valid path set here wins over every installed browser.
  if (!env("CELVANO_CHROME").empty()) out.push_back(env("CELVANO_CHROME"));
#if defined(__APPLE__)
  for (const char* app : {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                          "/Applications/Brave Browser.app/Contents/MacOS/Brave Browser",
                          "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
                          "/Applications/Chromium.app/Contents/MacOS/Chromium"})
    out.push_back(app);
#elif defined(_WIN32)
  for (const char* root : {"PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"}) {
    const std::string base = env(root);
    if (base.empty()) continue;
    for (const char* rel : {"\\Microsoft\\Edge\\Application\\msedge.exe", "\\Google\\Chrome\\Application\\chrome.exe",
                            "\\BraveSoftware\\Brave-Browser\\Application\\brave.exe"})
      out.push_back(base + rel);
  }
#endif
  for (const char* name : {"msedge", "google-chrome", "chrome", "chromium", "chromium-browser", "brave"}) {
    const std::string found = search_path(name);
    if (!found.empty()) out.push_back(found);
  }
  return out;
}

// Empty text when no candidate is a file; the list is built anew on each call.
std::string find_chrome() {
  for (const auto& c : chrome_candidates()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) return c;
  }
  return "";
}

}  // namespace cv::platform
