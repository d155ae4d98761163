// Where the program and the shop's data live.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/host/host.h"

namespace fs = std::filesystem;

namespace cv {

namespace {

Paths g_paths;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string home_dir() {
  std::string h = env("HOME");
  return h.empty() ? "/" : h;
}

std::string program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path().string();
  return exe.parent_path().string();
}

// Copies a file and keeps its access and modification times.
bool copy_keeping_times(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec) return false;
  struct stat st{};
  if (::stat(from.c_str(), &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
  }
  return true;
}

// The shop's data is its owner's alone: the data folder, the database with
// its log companions and the backups folder are opened up to nobody else.
// New files get this from the process's file mode mask (set at start-up);
// this narrows what an older build left readable to others.
void keep_private(const fs::path& path, fs::perms perms) {
  std::error_code ec;
  if (fs::exists(path, ec)) fs::permissions(path, perms, fs::perm_options::replace, ec);
}

}  // namespace

std::string expand_path(const std::string& p) {
  std::string out = p;
  if (!out.empty() && out[0] == '~' && (out.size() == 1 || out[1] == '/')) out = home_dir() + out.substr(1);
  std::error_code ec;
  fs::path abs = fs::absolute(out, ec);
  return (ec ? fs::path(out) : abs).lexically_normal().string();
}

std::string documents_dir() { return (fs::path(home_dir()) / "Documents").string(); }

std::string celvano_data_dir() {
  std::string dir = env("CELVANO_DATA_DIR");
  if (!dir.empty()) return expand_path(dir);
#if defined(__APPLE__)
  return home_dir() + "/Library/Application Support/CelvanoPro";
#elif defined(_WIN32)
  std::string root = env("LOCALAPPDATA");
  if (root.empty()) root = home_dir();
  return (fs::path(root) / "CelvanoPro" / "data").string();
#else
  std::string root = env("XDG_DATA_HOME");
  if (root.empty()) root = home_dir() + "/.local/share";
  return (fs::path(root) / "CelvanoPro").string();
#endif
}

std::string default_db_path() {
  std::string explicit_db = env("CELVANO_DB");
  if (!explicit_db.empty()) {
    std::string p = expand_path(explicit_db);
    std::error_code ec;
    fs::create_directories(fs::path(p).parent_path(), ec);
    return p;
  }
  const fs::path fallback = fs::path(program_dir()) / "inventory.db";
  const fs::path data = celvano_data_dir();
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) return fallback.string();
  const fs::path db = data / "inventory.db";
  // Installs from before the data folder kept the shop beside the program.
  if (!fs::exists(db) && fs::exists(fallback)) {
    if (!copy_keeping_times(fallback, db)) return fallback.string();
  }
  return db.string();
}

void init_paths() {
  g_paths.base_dir = program_dir();
  g_paths.data_dir = celvano_data_dir();
  g_paths.db_path = default_db_path();
  fs::path parent = fs::path(g_paths.db_path).parent_path();
  g_paths.photos_dir = (parent / "photos").string();
  g_paths.backups_dir = (parent / "backups").string();

  const fs::perms folder = fs::perms::owner_all;
  const fs::perms file = fs::perms::owner_read | fs::perms::owner_write;
  // Only the data folder is narrowed: a database named by CELVANO_DB may sit
  // in a folder that is not the program's to close.
  if (fs::path(g_paths.db_path).parent_path() == fs::path(g_paths.data_dir)) keep_private(g_paths.data_dir, folder);
  for (const char* companion : {"", "-wal", "-shm", "-journal"}) keep_private(g_paths.db_path + companion, file);
  keep_private(g_paths.backups_dir, folder);
}

const Paths& paths() { return g_paths; }

}  // namespace cv
