// Multipart form uploads for HTTP tests, and the files under tests/fixtures.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/program.h"

namespace cvtest {

// The bytes of tests/fixtures/<name>.
std::string fixture(const std::string& name);

// A zip archive of the given entries (name, content), deflated at level, made
// by libzip in memory: crafted workbooks.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries, int level = 6);

// POSTs a multipart form: one file part (left out when field is empty) and
// the text fields beside it.
Answer upload(const Program& p, const std::string& path, const std::string& field, const std::string& filename,
              const std::string& content, const std::map<std::string, std::string>& fields = {},
              const std::map<std::string, std::string>& headers = {});

}  // namespace cvtest
