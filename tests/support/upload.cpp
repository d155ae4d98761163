// Multipart form uploads for HTTP tests, and the files under tests/fixtures.
#include "support/upload.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace cvtest {

// Builds request bodies and archives in memory, so a test can upload crafted content without
// writing it to disk. zip_of gives the archive as a string of bytes, which can be passed to upload
// as the file's content.
std::string fixture(const std::string& name) { return read_file(std::string(CELVANO_FIXTURES) + "/" + name); }

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries, int level) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  // zip_close releases the archive's reference to the source; this extra one keeps the buffer
  // alive to be read back, until zip_source_free.
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr);
  for (const auto& [name, content] : entries) {
    // The final 0 leaves the bytes with entries. libzip reads them at zip_close, so they must live
    // until then.
    zip_source_t* s = zip_source_buffer(za, content.data(), content.size(), 0);
    const zip_int64_t i = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level));
  }
  EXPECT_EQ(zip_close(za), 0);
  zip_source_open(out);
  // Seeking to the end gives the size for the string; the second seek goes back for the read.
  zip_source_seek(out, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(static_cast<size_t>(size), '\0');
  zip_source_read(out, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&err);
  return bytes;
}

Answer upload(const Program& p, const std::string& path, const std::string& field, const std::string& filename,
              const std::string& content, const std::map<std::string, std::string>& fields,
              const std::map<std::string, std::string>& headers) {
  const std::string boundary = "----celvanoUploadBoundary7f3a";
  std::string body;
  for (const auto& [name, value] : fields)
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  if (!field.empty())
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
  // The closing boundary has two more dashes, and is written even for a form without parts.
  body += "--" + boundary + "--\r\n";
  return p.send("POST", path, body, "multipart/form-data; boundary=" + boundary, headers);
}

}  // namespace cvtest
