// The daily safety copy of the database: one per calendar day, made by the
// day's first start, keeping the 14 newest earlier copies.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "app/host/host.h"
#include "app/host/startup.h"

namespace fs = std::filesystem;

namespace cv {

// Through SQLite's backup interface: the copy includes what is committed in
// the write-ahead log, which a copy of the file alone would miss. Written
// under a temporary name and renamed, so a copy cut short never looks like a
// whole one.
bool copy_database(const std::string& from, const std::string& to) {
  const std::string part = to + ".part";
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  bool done = false;
  if (sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_open_v2(part.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(src, 5000);
    if (sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main")) {
      const int rc = sqlite3_backup_step(b, -1);
      done = sqlite3_backup_finish(b) == SQLITE_OK && rc == SQLITE_DONE;
    }
    // The copy is one file on its own: no log beside it.
    if (done) done = sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(src);
  sqlite3_close(dst);
  std::error_code ec;
  if (done) fs::rename(part, to, ec);
  if (!done || ec) {
    fs::remove(part, ec);
    return false;
  }
  return true;
}

void daily_backup(const std::string& db_path, const std::string& backups_dir) {
  try {
    std::error_code ec;
    if (!fs::exists(db_path, ec)) return;
    fs::create_directories(backups_dir, ec);
    if (ec) return;
    // The copies are the whole shop: its owner's alone, like the database.
    // Copies made by older builds were readable by everyone.
    const auto private_file = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(backups_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    for (const auto& entry : fs::directory_iterator(backups_dir, ec)) {
      std::error_code perm;
      if (entry.is_regular_file(perm)) fs::permissions(entry.path(), private_file, fs::perm_options::replace, perm);
    }

    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &tm);
    const fs::path target = fs::path(backups_dir) / (std::string("inventory-") + day + ".db");
    if (fs::exists(target, ec)) return;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups_dir, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.size() > 14) {
      for (size_t i = 0; i + 14 < names.size(); ++i) {
        std::error_code rm;
        fs::remove(fs::path(backups_dir) / names[i], rm);  // a copy that will not go is skipped
      }
    }

    if (!copy_database(db_path, target.string())) return;
    fs::permissions(target, private_file, fs::perm_options::replace, ec);
    struct stat st{};
    if (::stat(db_path.c_str(), &st) == 0) {
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    }
  } catch (...) {
    // A backup that fails never stops the shop from opening.
  }
}

}  // namespace cv
