// Repair photos: files taken before and after a repair, kept in the photos
// folder under names the program makes, one repair_photos row each, and
// served back to anyone signed in.
#include <httplib.h>  // the uploaded file of a multipart request

#include <cctype>
#include <filesystem>

#include "app/host/host.h"
#include "app/host/photo_files.h"
#include "app/host/secrets.h"
#include "app/repairs/handlers.h"
#include "app/store/store.h"

namespace cv::repairs {

namespace {

namespace fs = std::filesystem;

// The largest photo kept: what one request may carry at most, however its
// body is framed on the wire.
inline constexpr size_t PHOTO_MAX_BYTES = MAX_CONTENT_LENGTH;

// The image types a photo may be, by the signature its bytes start with.
struct ImageType {
  const char* ext;  // the stored file's extension
  const char* media_type;
  const char* alias;  // a second extension for the same type, or ""
};
const ImageType JPEG = {".jpg", "image/jpeg", ".jpeg"};
const ImageType PNG = {".png", "image/png", ""};
const ImageType WEBP = {".webp", "image/webp", ""};
const ImageType GIF = {".gif", "image/gif", ""};
const ImageType* const IMAGE_TYPES[] = {&JPEG, &PNG, &WEBP, &GIF};

bool starts_with(const std::string& bytes, size_t at, const std::string& sig) {
  return bytes.size() >= at + sig.size() && bytes.compare(at, sig.size(), sig) == 0;
}

// What the bytes are, or nothing when they are none of the kept types.
const ImageType* image_type_of(const std::string& bytes) {
  if (starts_with(bytes, 0, "\xFF\xD8\xFF")) return &JPEG;
  if (starts_with(bytes, 0, std::string("\x89PNG\r\n\x1a\n", 8))) return &PNG;
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return &WEBP;
  if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return &GIF;
  return nullptr;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The sent name's extension when it names the type the bytes are (".jpeg"
// stays ".jpeg"); the type's own extension otherwise. Nothing else of the
// sent name is used.
std::string stored_extension(const std::string& sent_name, const ImageType& type) {
  const std::string ext = lower(fs::path(sent_name).extension().string());
  return *type.alias && ext == type.alias ? ext : type.ext;
}

const char* media_type_of(const std::string& ext) {
  for (const ImageType* t : IMAGE_TYPES)
    if (ext == t->ext || (*t->alias && ext == t->alias)) return t->media_type;
  return "application/octet-stream";
}

}  // namespace

void remove_photo_files(const std::vector<std::string>& names) {
  for (const auto& name : names) remove_photo_file(name);
}

Reply add_photo(Ctx& ctx) {
  Db& db = ctx.db();
  auto job = db.one("SELECT id, job_no FROM repairs WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!job) return refuse(404, TICKET_NOT_FOUND);
  if (!ctx.req.has_file("photo")) return refuse(400, "Choose a photo first.");
  const auto file = ctx.req.get_file_value("photo");
  if (file.filename.empty()) return refuse(400, "Choose a photo first.");
  if (file.content.size() > PHOTO_MAX_BYTES) return refuse(413, "The photo is too large: 12 MB at most.");
  const ImageType* type = image_type_of(file.content);
  if (!type) return refuse(400, "Only JPEG, PNG, WebP or GIF photos can be kept.");
  const std::string kind_sent = ctx.req.has_file("kind") ? ctx.req.get_file_value("kind").content : "";
  const std::string kind = kind_sent == "after" ? "after" : "before";

  // The stored name is the program's own; the sent name gives at most the
  // spelling of the extension of the type the bytes are.
  const int64_t id = int_of(*job, "id");
  std::string name;
  do name = "RP" + std::to_string(id) + "_" + kind + "_" + random_hex(4) + stored_extension(file.filename, *type);
  while (photo_file_taken(name));
  if (!write_photo_file(name, file.content)) return refuse(500, "The photo could not be saved on this computer.");
  try {
    db.run("INSERT INTO repair_photos(repair_id, kind, filename, created_at) VALUES(?, ?, ?, ?)",
           {id, kind, name, now_moment()});
    audit_log(db, "repair.photo", str_of(*job, "job_no") + " " + kind);
    db.commit();
  } catch (...) {
    // No row names the file: it would be an orphan.
    remove_photo_file(name);
    throw;
  }
  return ok({{"ok", true}, {"file", name}, {"kind", kind}});
}

Reply get_photo(Ctx& ctx) {
  const std::string name = ctx.path_value("fname");
  auto bytes = read_photo_file(name);
  if (!bytes) return refuse(404, "Not found");
  Reply r;
  r.raw = std::move(*bytes);
  r.content_type = media_type_of(lower(fs::path(name).extension().string()));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

}  // namespace cv::repairs
