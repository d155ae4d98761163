// The daily safety copy of the database: one per calendar day, made by the
// day's first start, keeping the 14 newest earlier copies.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "app/host/host.h"
#include "app/host/startup.h"

namespace fs = std::filesystem;

namespace cv {

void daily_backup(const std::string& db_path, const std::string& backups_dir) {
  try {
    std::error_code ec;
    if (!fs::exists(db_path, ec)) return;
    fs::create_directories(backups_dir, ec);
    if (ec) return;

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

    if (!fs::copy_file(db_path, target, fs::copy_options::none, ec) || ec) return;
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
