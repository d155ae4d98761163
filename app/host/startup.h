// Start-up: the steps main() takes in order, and the pieces the tests use.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// CELVANO_PORT as a port: anything that is not a whole number from 1 to
// 65535 means 5001.
int port_from_env(const char* value);

// A consistent copy of the database at from, as committed, written to the
// file to as one database on its own (no log beside it); false when it could
// not be made, with nothing left at to.
bool copy_database(const std::string& from, const std::string& to);

// Makes the day's copy of the database in the backups folder and prunes the
// folder; every failure is silent.
void daily_backup(const std::string& db_path, const std::string& backups_dir);

bool port_in_use(int port);
std::optional<int> find_free_local_port();
bool server_alive(int port, double limit_seconds = 2.0);
bool activate_existing_window(int port);

// The start-up steps, in the order main() takes them.
// 1. Answers --help and --version (the exit code: the program is done);
//    otherwise readies the process (file mask, signals, console) and fixes
//    the paths.
std::optional<int> prepare(int argc, char** argv);
// 2. Runs the step that creates or upgrades the shop's database; false after
//    printing why it failed.
bool bring_up_database(const std::function<void()>& step);
// 3. With --check, prints CHECK-OK, the build and the database path: the
//    exit code.
std::optional<int> check_only(int argc, char** argv);
// 4. Serves the routes until the process ends, after the port rules and the
//    banner; check decides who may pass each route's access level. The exit
//    code.
int serve(int argc, char** argv, const std::vector<Route>& routes, const AccessCheck& check);

// The host's own endpoints: health, window activation, shutdown, the start page.
std::vector<Route> host_routes();

}  // namespace cv
