// Running helper programs on Linux and macOS: never through a shell, each in
// a process group of its own so that a time-out ends everything it started,
// with its standard output and error collected and its input fed from memory.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/host/platform.h"

extern char** environ;

namespace cv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A pipe whose ends no other child inherits: each end is closed on exec
// unless a spawn action hands it over as a standard stream.
bool make_pipe(int fds[2]) {
#if defined(__linux__)
  return ::pipe2(fds, O_CLOEXEC) == 0;
#else
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
#endif
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts argv with the given descriptors as its standard streams (-1: the
// null device) in a new process group. The child keeps no other descriptor
// of this process (sockets, database files, other children's pipes).
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err, std::string& error) {
  if (argv.empty() || argv[0].empty()) {
    error = "no program named";
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int streams[3] = {in, out, err};
  for (int i = 0; i < 3; ++i) {
    if (streams[i] >= 0) posix_spawn_file_actions_adddup2(&actions, streams[i], i);
    else posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // The program ignores SIGPIPE for its sockets; a child starts with the
  // default, as a program run from a shell would.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = std::strerror(rc);
    return -1;
  }
  return pid;
}

// Kills the child's whole process group and reaps the child.
void kill_and_reap(pid_t pid, int* status) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// A helper's error output as one line: trimmed, line breaks made blanks.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  size_t a = out.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  out = out.substr(a, out.find_last_not_of(' ') - a + 1);
  std::string squeezed;
  for (char c : out)
    if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
  return squeezed;
}

}  // namespace

std::string RunResult::failure() const {
  if (!started) return error.empty() ? "could not start" : error;
  if (timed_out) return "no answer in time";
  const std::string e = one_line(err);
  if (!e.empty()) return e;
  if (exit_code >= 0) return "exit status " + std::to_string(exit_code);
  return "ended by a signal";
}

RunResult run(const std::vector<std::string>& argv, double limit_seconds, const std::string& input) {
  RunResult r;
  int out_p[2] = {-1, -1}, err_p[2] = {-1, -1}, in_p[2] = {-1, -1};
  if (!make_pipe(out_p) || !make_pipe(err_p) || (!input.empty() && !make_pipe(in_p))) {
    r.error = std::strerror(errno);
    for (int* p : {out_p, err_p, in_p}) close_fd(p[0]), close_fd(p[1]);
    return r;
  }
  const pid_t pid = spawn(argv, in_p[0], out_p[1], err_p[1], r.error);
  close_fd(out_p[1]);
  close_fd(err_p[1]);
  close_fd(in_p[0]);
  if (pid < 0) {
    close_fd(out_p[0]);
    close_fd(err_p[0]);
    close_fd(in_p[1]);
    return r;
  }
  r.started = true;
  if (in_p[1] >= 0) ::fcntl(in_p[1], F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + std::chrono::duration<double>(limit_seconds);
  size_t written = 0;
  int status = 0;
  bool ended = false;
  char buf[8192];
  // Read and write until the child has ended; its output may close early
  // (or stay open in a grandchild), so the child's end, not the pipes',
  // decides, and the deadline holds throughout.
  while (!ended) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_p[0] >= 0) fds[n++] = {out_p[0], POLLIN, 0};
    if (err_p[0] >= 0) fds[n++] = {err_p[0], POLLIN, 0};
    if (in_p[1] >= 0) fds[n++] = {in_p[1], POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill_and_reap(pid, &status);
      r.timed_out = true;
      break;
    }
    // Poll in short steps so that a child that closed its streams but goes
    // on running is still noticed when it ends.
    const int wait_ms = static_cast<int>(std::min<long long>(left, n ? 100 : 20));
    if (n) {
      if (::poll(fds, n, wait_ms) < 0) continue;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_p[1]) {
        if (fds[i].revents & (POLLERR | POLLHUP)) {
          close_fd(in_p[1]);
          continue;
        }
        const ssize_t w = ::write(in_p[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR) close_fd(in_p[1]);
        if (written >= input.size()) close_fd(in_p[1]);
        continue;
      }
      int& fd = fds[i].fd == out_p[0] ? out_p[0] : err_p[0];
      std::string& sink = fds[i].fd == out_p[0] ? r.out : r.err;
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) sink.append(buf, static_cast<size_t>(got));
      else if (got == 0 || (errno != EAGAIN && errno != EINTR)) close_fd(fd);
    }
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) ended = true;
  }
  // Whatever the child wrote before it ended is still in the pipes.
  for (int* fd : {&out_p[0], &err_p[0]}) {
    if (*fd < 0) continue;
    ::fcntl(*fd, F_SETFL, O_NONBLOCK);
    std::string& sink = fd == &out_p[0] ? r.out : r.err;
    ssize_t got;
    while ((got = ::read(*fd, buf, sizeof buf)) > 0) sink.append(buf, static_cast<size_t>(got));
  }
  close_fd(out_p[0]);
  close_fd(err_p[0]);
  close_fd(in_p[1]);
  if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

bool run_program(const std::vector<std::string>& argv, double limit_seconds, std::string& out) {
  RunResult r = run(argv, limit_seconds);
  out += r.out;
  return r.ok();
}

Background::Background(const std::vector<std::string>& argv) { pid_ = spawn(argv, -1, -1, -1, error_); }

Background::~Background() {
  if (pid_ > 0 && !reaped_) stop(0);
}

bool Background::finished() {
  if (pid_ <= 0 || reaped_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

void Background::stop(double grace_seconds) {
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::duration<double>(grace_seconds);
  while (Clock::now() < deadline) {
    if (finished()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Helpers it started may outlive it: the group goes in any case.
  ::kill(-pid_, SIGKILL);
  if (!reaped_) {
    int status = 0;
    kill_and_reap(pid_, &status);
    reaped_ = true;
  }
}

std::string open_for_viewing(const std::vector<std::string>& argv, double limit_seconds) {
  std::string error;
  const pid_t pid = spawn(argv, -1, -1, -1, error);
  if (pid < 0) return error;
  const auto deadline = Clock::now() + std::chrono::duration<double>(limit_seconds);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
      return WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "ended by a signal";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: the viewer the user is looking at. Reap it when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return "";
}

std::string find_on_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const char* path = std::getenv("PATH");
  const std::string p = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    const std::string dir = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!dir.empty()) {
      const std::string full = dir + "/" + name;
      struct stat st{};
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
    }
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return "";
}

}  // namespace cv::platform
