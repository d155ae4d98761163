// The operating system behind one interface: dialogs, the browser, the LAN
// addresses and the native window. Linux has no native window; macOS and
// Windows builds compile their own platform file.
#pragma once

#include <string>
#include <vector>

namespace cv::platform {

// Shows a failure dialog the user sees even when no window ever opens; on a
// system without dialogs the console gets "title: message".
void alert(const std::string& message, const std::string& title = "Celvano Pro");

// Opens http://127.0.0.1:<port> in the default browser; failures are ignored.
// With wait, returns only once the opener has finished (the caller is about
// to exit); otherwise the opener runs in the background.
void open_local_browser(int port, bool wait = false);

// Shows the interface once the server answers: an app window where the
// system has one (Windows), else the default browser.
void open_interface(int port);

// The computer's IPv4 addresses on the local network, loopback left out.
std::vector<std::string> list_lan_ips();

// Runs a program with its arguments (no shell), collecting what it prints on
// standard output; killed after limit_seconds. True when it ended by itself
// with status 0.
bool run_program(const std::vector<std::string>& argv, double limit_seconds, std::string& out);

// Hands a link or a folder to the system's default handler: `open` on macOS,
// the shell's open action on Windows, xdg-open elsewhere. True when it was
// handed over; otherwise note says why ('' when there is no handler).
bool open_with_system(const std::string& target, std::string& note);

// Whether a native app window can be shown on this system.
bool native_window_available();

// Brings the native window forward; false when there is none.
bool activate_native_window();

// Hands the server over to a native window (macOS, Windows): creates it and
// runs its event loop; returns only when no window could be made.
bool run_native_window(int port);

}  // namespace cv::platform
