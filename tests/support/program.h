// Runs the built program for HTTP tests: a temporary data folder, a free
// port, a fake browser opener on the PATH, and a small JSON client.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "support/temp_dir.h"

namespace cvtest {

using json = nlohmann::ordered_json;

struct Answer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  json json_body() const;
  std::string header(const std::string& name) const;
};

struct Exit {
  int status = -1;  // exit status, or -1 when it had to be killed
  std::string out;  // stdout and stderr together
};

// The environment every started program gets: its data folder, a home
// folder <dir>/home, and a PATH whose xdg-open only writes the address it
// was asked to open into <dir>/opened.txt.
std::map<std::string, std::string> base_env(const std::string& data_dir);

// Runs the program (the built one unless program names another copy) to its
// end, or kills it after limit_seconds.
Exit run_to_end(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                double limit_seconds = 30, const std::string& program = "");

// The built program's path.
std::string program_path();

int free_port();
// Today on the machine's clock as "%Y-%m-%d".
std::string today();
std::string read_file(const std::string& path);

// The program serving on a port until the object goes.
class Program {
 public:
  // Starts with data folder dir (a fresh one when empty) and waits until
  // /api/health answers.
  explicit Program(std::map<std::string, std::string> extra_env = {}, std::vector<std::string> args = {},
                   std::string data_dir = "");
  ~Program();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& data_dir() const { return data_dir_; }
  std::string db_path() const { return data_dir_ + "/inventory.db"; }
  // What the program printed so far.
  std::string output() const;
  // Sends the console interrupt (SIGINT).
  void interrupt() const;
  // Waits for the process to end; its exit status, or nothing on time-out.
  std::optional<int> wait_exit(double limit_seconds);

  Answer get(const std::string& path, const std::map<std::string, std::string>& headers = {}) const;
  Answer send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& content_type = "application/json",
              const std::map<std::string, std::string>& headers = {}) const;
  Answer post(const std::string& path, const json& body) const { return send("POST", path, body.dump()); }
  Answer put(const std::string& path, const json& body) const { return send("PUT", path, body.dump()); }
  Answer del(const std::string& path) const { return send("DELETE", path, ""); }

  // Straight at the shop's database beside the program, for setting a case
  // up and checking what an answer left behind. Each call is a connection
  // of its own; exec commits and gives the new row's id.
  json rows(const std::string& sql, const cv::Params& params = {}) const;
  json row(const std::string& sql, const cv::Params& params = {}) const;  // the first row, or null
  json scalar(const std::string& sql, const cv::Params& params = {}) const;
  int64_t exec(const std::string& sql, const cv::Params& params = {}) const;

 private:
  std::unique_ptr<TempDir> own_dir_;
  std::string data_dir_;
  std::string log_path_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool exited_ = false;
};

}  // namespace cvtest
