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

// How one run of a helper program went.
struct RunResult {
  bool started = false;    // the program could be started at all
  bool timed_out = false;  // it outlived its limit and was killed
  int exit_code = -1;      // its exit status; -1 when it did not end by itself
  std::string error;       // why it could not be started (the system's text)
  std::string out;         // what it wrote on standard output
  std::string err;         // what it wrote on standard error
  bool ok() const { return started && !timed_out && exit_code == 0; }
  // A one-line account of a failure: the start error, the time-out, the
  // error output, or the exit status, in that order of preference.
  std::string failure() const;
};

// Runs argv[0] (searched on the PATH when it has no "/") with the arguments
// argv[1..], never through a shell, feeding it input on standard input (none:
// an empty input). Its process group is killed once limit_seconds have passed
// since the start, whatever it does with its output; the call returns at the
// latest shortly after that.
RunResult run(const std::vector<std::string>& argv, double limit_seconds, const std::string& input = "");

// A program started in the background, its output discarded, for a caller
// that watches something else (a file it writes) and stops it. The process
// group is stopped and reaped when the object goes, at the latest.
class Background {
 public:
  // Starts argv as run() does; started() and error() tell how that went.
  explicit Background(const std::vector<std::string>& argv);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  // Whether it has ended (and been reaped).
  bool finished();
  // Asks it to end, waits up to grace_seconds, then kills what is left of its
  // process group; it is reaped when this returns.
  void stop(double grace_seconds);

 private:
  int pid_ = -1;
  bool reaped_ = false;
  std::string error_;
};

// Opens a file in the system's viewer (xdg-open, or open on macOS): the
// opener's failure within limit_seconds is returned as text; an opener still
// running then is the viewer itself and is left to the user (reaped when it
// ends). Empty when it started well.
std::string open_for_viewing(const std::vector<std::string>& argv, double limit_seconds);

// The full path of an executable file called name in a folder of the PATH;
// empty when there is none.
std::string find_on_path(const std::string& name);

// The Chromium-family browsers to try, in order: CELVANO_CHROME when set, the
// system's usual install places, then msedge, google-chrome, chrome,
// chromium, chromium-browser and brave on the PATH.
std::vector<std::string> chrome_candidates();
// The first candidate that is an existing file; empty when none is.
std::string find_chrome();

// Whether a native app window can be shown on this system.
bool native_window_available();

// Brings the native window forward; false when there is none.
bool activate_native_window();

// Hands the server over to a native window (macOS, Windows): creates it and
// runs its event loop; returns only when no window could be made.
bool run_native_window(int port);

}  // namespace cv::platform
