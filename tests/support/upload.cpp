// Multipart form uploads for HTTP tests, and the files under tests/fixtures.
#include "support/upload.h"

namespace cvtest {

std::string fixture(const std::string& name) { return read_file(std::string(CELVANO_FIXTURES) + "/" + name); }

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
  body += "--" + boundary + "--\r\n";
  return p.send("POST", path, body, "multipart/form-data; boundary=" + boundary, headers);
}

}  // namespace cvtest
