// Setting a shop up over HTTP for a test, and checking what a request left
// behind: phones, a signed-in staff member, snapshots of tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/program.h"

namespace cvtest {

using Headers = std::map<std::string, std::string>;

// An IMEI no other call in this test binary has given out.
std::string next_imei();

// Adds a phone through POST /api/phones: an Apple iPhone 13 with a fresh
// IMEI and no prices, with fields put over that. Its id; a test failure and
// -1 when refused.
int64_t add_phone(const Program& p, const json& fields = json::object());

// Adds a staff account with this name and password and signs it in; the
// session token, empty (with a test failure) when either step is refused.
std::string staff_token(const Program& p, const std::string& username = "sara",
                        const std::string& password = "pass1234");

// The headers that send a request as the holder of token.
Headers with_token(const std::string& token);

// Every row of each table, by table name, in rowid order: taken before and
// after a request to show that it changed nothing.
json snapshot(const Program& p, const std::vector<std::string>& tables);

// One request of a pair sent at the same moment.
struct Call {
  std::string method, path;
  json body = json::object();
};
// Sends both calls at the same moment (two threads, each with its own
// client, released together); their answers in the same order.
std::pair<Answer, Answer> at_once(const Program& p, const Call& first, const Call& second);

}  // namespace cvtest
