// The test harness behind program.h.
#include "support/program.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/host/startup.h"

extern char** environ;

namespace fs = std::filesystem;

namespace cvtest {

namespace {

// A test writing to a connection the program has closed (over its cap of
// connections, or a body it refused) gets an error, not a signal that ends
// the whole test binary.
const bool sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  // The value has no use of its own; initialising the constant is what makes the call run. An
  // ignored signal stays ignored across exec, so spawned programs start with SIGPIPE ignored too.
  return true;
}();

// Spawns the program with a full environment of our own; output to log.
pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::string& log_path, const std::string& program = "") {
  std::vector<std::string> argv_s = {program.empty() ? program_path() : program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // The pointers are taken once argv_s is complete, because a later insertion could move the
  // strings they point into.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string key = kv.substr(0, eq);
    // CELVANO_ settings from the developer's shell are dropped so they cannot change a test's
    // outcome; CELVANO_BIN stays.
    if (key.rfind("CELVANO_", 0) == 0 && key != "CELVANO_BIN") continue;
    merged[key] = kv.substr(eq + 1);
  }
  // The caller's values replace inherited ones, and the map keeps one entry per name.
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_s;
  for (const auto& [k, v] : merged) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order in the child: stdout must be on the log before stderr is
  // duplicated from it. Both then share one open file, so their lines keep the order they were
  // written in.
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  // posix_spawn takes argv[0] as a path without searching PATH, and returns the error number
  // instead of setting errno.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + argv_s[0]);
  return pid;
}

// Polls every 20 ms, and at least once even with a limit of 0. Death by a signal becomes 128 plus
// its number, so SIGKILL (9) gives 137. On time-out the child is still running and the caller must
// deal with it.
std::optional<int> wait_for(pid_t pid, double limit_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Answer to_answer(const httplib::Result& res) {
  Answer a;
  // Without a response the status stays 0, which no HTTP answer carries.
  if (!res) return a;
  a.status = res->status;
  a.body = res->body;
  for (const auto& [k, v] : res->headers) a.headers[k] = v;
  return a;
}

}  // namespace

std::string program_path() {
  const char* bin = std::getenv("CELVANO_BIN");
  if (!bin || !*bin) throw std::runtime_error("CELVANO_BIN is not set");
  return bin;
}

json Answer::json_body() const { return json::parse(body); }

std::string Answer::header(const std::string& name) const {
  // The map is sorted by exact spelling, so a lookup that ignores case has to walk it.
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

std::map<std::string, std::string> base_env(const std::string& data_dir) {
  const std::string bin = data_dir + "/.fakebin";
  fs::create_directories(bin);
  const std::string opener = bin + "/xdg-open";
  // The script must be executable, or the PATH search would pass over it and reach a real
  // xdg-open.
  if (!fs::exists(opener)) {
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> \"" << data_dir << "/opened.txt\"\n";
    fs::permissions(opener, fs::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  // A home of its own: bills and prints are saved in its Documents folder,
  // which must never be the real one of whoever runs the tests.
  return {{"CELVANO_DATA_DIR", data_dir},
          {"HOME", data_dir + "/home"},
          {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
          {"CELVANO_OWNER_PASSWORD", "owner-pass"}};
}

Exit run_to_end(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                double limit_seconds, const std::string& program) {
  TempDir logs;
  const std::string log = logs / "out.txt";
  pid_t pid = spawn(args, env, log, program);
  Exit e;
  auto status = wait_for(pid, limit_seconds);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  } else {
    e.status = *status;
  }
  // Read after the child has ended, so nothing is still being written, and before logs deletes its
  // folder on return. A killed run keeps what it printed up to then.
  e.out = read_file(log);
  return e;
}

int free_port() {
  auto p = cv::find_free_local_port();
  if (!p) throw std::runtime_error("no free port");
  return *p;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened gives an empty string, so output() can be called before there is
  // a log.
  ss << in.rdbuf();
  return ss.str();
}

Program::Program(std::map<std::string, std::string> extra_env, std::vector<std::string> args, std::string data_dir) {
  if (data_dir.empty()) {
    own_dir_ = std::make_unique<TempDir>();
    data_dir = own_dir_->path();
  }
  data_dir_ = data_dir;
  log_path_ = data_dir_ + "/.program-output.txt";
  auto env = base_env(data_dir_);
  if (!extra_env.count("CELVANO_PORT")) env["CELVANO_PORT"] = std::to_string(free_port());
  // Applied after base_env and the chosen port, so a test can override either.
  for (const auto& [k, v] : extra_env) env[k] = v;
  port_ = std::stoi(env["CELVANO_PORT"]);
  pid_ = spawn(args, env, log_path_);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // The program may have moved to another port: read it from its output.
    const std::string out = output();
    auto moved = out.find("using port ");
    // "using port " is 11 characters long, so the number starts at moved + 11; stoi stops at the
    // first character that is no digit.
    if (moved != std::string::npos) port_ = std::stoi(out.substr(moved + 11));
    httplib::Client probe("127.0.0.1", port_);
    // 300000 microseconds: a probe gives up after 0.3 s, so the loop soon gets back to checking
    // the log and the child.
    probe.set_connection_timeout(0, 300000);
    probe.set_read_timeout(0, 300000);
    auto res = probe.Get("/api/health");
    if (res && res->status == 200) return;
    // A limit of 0 just checks. A child that has died is reaped here, and its output goes into the
    // exception.
    if (wait_for(pid_, 0)) {
      exited_ = true;
      throw std::runtime_error("the program ended at start-up:\n" + output());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the program did not answer in time:\n" + output());
}

Program::~Program() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Program::interrupt() const { ::kill(pid_, SIGINT); }

std::string Program::output() const { return read_file(log_path_); }

std::optional<int> Program::wait_exit(double limit_seconds) {
  auto r = wait_for(pid_, limit_seconds);
  // Once reaped, the pid may be given to another process, so the destructor must not signal it.
  if (r) exited_ = true;
  return r;
}

Answer Program::get(const std::string& path, const std::map<std::string, std::string>& headers) const {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(30, 0);
  httplib::Headers h(headers.begin(), headers.end());
  return to_answer(cli.Get(path.c_str(), h));
}

Answer Program::send(const std::string& method, const std::string& path, const std::string& body,
                     const std::string& content_type, const std::map<std::string, std::string>& headers) const {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(30, 0);
  httplib::Headers h(headers.begin(), headers.end());
  if (method == "POST") return to_answer(cli.Post(path.c_str(), h, body, content_type.c_str()));
  if (method == "PUT") return to_answer(cli.Put(path.c_str(), h, body, content_type.c_str()));
  if (method == "DELETE") return to_answer(cli.Delete(path.c_str(), h, body, content_type.c_str()));
  if (method == "PATCH") return to_answer(cli.Patch(path.c_str(), h, body, content_type.c_str()));
  throw std::runtime_error("unknown method " + method);
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

json Program::rows(const std::string& sql, const cv::Params& params) const {
  cv::Db db(db_path());
  return json(db.all(sql, params));
}

json Program::row(const std::string& sql, const cv::Params& params) const {
  cv::Db db(db_path());
  auto r = db.one(sql, params);
  return r ? *r : json(nullptr);
}

json Program::scalar(const std::string& sql, const cv::Params& params) const {
  cv::Db db(db_path());
  return db.scalar(sql, params);
}

int64_t Program::exec(const std::string& sql, const cv::Params& params) const {
  cv::Db db(db_path());
  db.run(sql, params);
  const int64_t id = db.last_insert_id();
  // The commit comes before db closes, so that the running program's own connection can see the
  // change.
  db.commit();
  return id;
}

}  // namespace cvtest
