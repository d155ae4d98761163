// The host's own endpoints: health, window activation, shutdown and the
// interface's start page.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdio>
#include <thread>

#include "app/host/host.h"
#include "app/host/platform.h"
#include "app/host/startup.h"

namespace cv {

namespace {

// Doubles as the probe behind server_alive, which looks at the status alone, so this must stay a
// plain 200 that needs no login.
Reply health(Ctx&) { return ok({{"ok", true}, {"app", APP_NAME}, {"version", APP_VERSION}, {"build", APP_BUILD}}); }

Reply activate(Ctx& ctx) {
  if (!ctx.from_loopback()) return refuse(403, "Local request only.");
  // The statuses tell the cases apart: 409 means there is no native window to show, 500 means
  // there is one but showing it failed. activate_existing_window takes both as a no, and the
  // second start then opens the browser.
  if (!platform::native_window_available()) {
    Reply r = ok({{"ok", false}, {"window", false}});
    r.status = 409;
    return r;
  }
  if (!platform::activate_native_window()) {
    std::fprintf(stderr, "WINDOW-ACTIVATE-FAILED: the window could not be shown\n");
    Reply r = ok({{"ok", false}, {"window", true}});
    r.status = 500;
    return r;
  }
  return ok({{"ok", true}, {"window", true}});
}

Reply shutdown(Ctx&) {
  // The exit waits 800 ms on its own thread so that the reply below can reach the caller first.
  // _exit runs no destructors and flushes no stdio buffers, hence the explicit fflush.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::fflush(stdout);
    ::_exit(0);
  }).detach();
  return ok({{"ok", true}});
}

// The interface's start page, from the program's own folder.
Reply index_page(Ctx&) {
  // Opened afresh on each request, so a replaced index.html shows without a restart.
  std::ifstream in(paths().base_dir + "/index.html", std::ios::binary);
  if (!in) {
    Reply r;
    r.status = 404;
    r.content_type = "text/html; charset=utf-8";
    r.raw = failure_page(404);
    return r;
  }
  Reply r;
  r.content_type = "text/html; charset=utf-8";
  r.raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

}  // namespace

std::vector<Route> host_routes() {
  return {
      {"GET", "/api/health", Access::Public, health},
      {"POST", "/api/app/activate", Access::Loopback, activate},
      {"POST", "/api/shutdown", Access::Login, shutdown},
      {"GET", "/", Access::Public, index_page},
  };
}

}  // namespace cv
