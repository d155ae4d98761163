// The photos folder: see photo_files.h.
#include "app/host/photo_files.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/host/host.h"

namespace cv {

namespace fs = std::filesystem;

bool plain_file_name(const std::string& name) {
  if (name.empty() || name.size() > 120 || name.front() == '.' || name.find("..") != std::string::npos) return false;
  // The unsigned type matters: std::isalnum is undefined for the negative values a plain char can
  // give for bytes above 0x7F.
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

bool write_photo_file(const std::string& name, const std::string& bytes) {
  if (!plain_file_name(name)) return false;
  std::error_code ec;
  const fs::path dir = paths().photos_dir;
  // The result goes unchecked because a folder that could not be made shows up below as a stream
  // that failed to open.
  fs::create_directories(dir, ec);
  const fs::path target = dir / name, partial = dir / (name + ".part");
  {
    std::ofstream out(partial, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk can still fail here; the stream is tested only
    // afterwards.
    out.close();
    if (!out) {
      fs::remove(partial, ec);
      return false;
    }
  }
  // Both names share one folder, so this is a rename within it, and an existing target is
  // replaced.
  fs::rename(partial, target, ec);
  if (ec) fs::remove(partial, ec);
  return !ec;
}

bool photo_file_taken(const std::string& name) {
  std::error_code ec;
  const fs::path dir = paths().photos_dir;
  // A leftover ".part" also counts, since a write under that name would overwrite it.
  return fs::exists(dir / name, ec) || fs::exists(dir / (name + ".part"), ec);
}

std::optional<std::string> read_photo_file(const std::string& name) {
  if (!plain_file_name(name)) return std::nullopt;
  const fs::path file = fs::path(paths().photos_dir) / name;
  std::error_code ec;
  // Turns away folders too, whose names can pass the plain-name check.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void remove_photo_file(const std::string& name) {
  if (!plain_file_name(name)) return;
  std::error_code ec;
  fs::remove(fs::path(paths().photos_dir) / name, ec);
}

}  // namespace cv
