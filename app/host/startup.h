// Start-up pieces shared by the entry point and the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// CELVANO_PORT as a port: anything that is not a whole number from 1 to
// 65535 means 5001.
int port_from_env(const char* value);

// Makes the day's copy of the database in the backups folder and prunes the
// folder; every failure is silent.
void daily_backup(const std::string& db_path, const std::string& backups_dir);

bool port_in_use(int port);
std::optional<int> find_free_local_port();
bool server_alive(int port, double limit_seconds = 2.0);
bool activate_existing_window(int port);

// Every route of the program, from every subsystem.
std::vector<Route> all_routes();
std::vector<Route> host_routes();

}  // namespace cv
