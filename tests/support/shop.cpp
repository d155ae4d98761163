// The shop set-up helpers behind shop.h.
#include "support/shop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace cvtest {

// Prepares a shop through the program's HTTP API and reads its tables straight from the database
// file. Refused requests are reported with EXPECT, which lets the helper carry on and return -1 or
// an empty token to its caller. The IMEI counter is atomic, so threads can draw numbers at the
// same time.
std::string next_imei() {
  static std::atomic<int> serial{0};
  char imei[16];
  // 359 and twelve padded digits make 15 characters, which with the terminator fill the buffer:
  // the first is 359000000000001.
  std::snprintf(imei, sizeof imei, "359%012d", ++serial);
  return imei;
}

int64_t add_phone(const Program& p, const json& fields) {
  json body = {{"brand", "Apple"}, {"model", "iPhone 13"}, {"imei1", next_imei()}, {"purchase_price", 0}, {"sale_price", 0}};
  body.update(fields);
  const Answer a = p.post("/api/phones", body);
  EXPECT_EQ(a.status, 200) << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body().value("id", int64_t{-1}) : -1;
}

std::string staff_token(const Program& p, const std::string& username, const std::string& password) {
  const Answer added = p.post("/api/users", {{"username", username}, {"password", password}, {"role", "staff"}});
  EXPECT_EQ(added.status, 200) << added.body;
  const Answer in = p.post("/api/login", {{"username", username}, {"password", password}});
  EXPECT_EQ(in.status, 200) << in.body;
  return in.status == 200 ? in.json_body().value("token", std::string()) : "";
}

Headers with_token(const std::string& token) { return {{"X-Token", token}}; }

json snapshot(const Program& p, const std::vector<std::string>& tables) {
  cv::Db db(p.db_path());
  json s = json::object();
  // The name is pasted into the SQL, so it must be a plain table name.
  for (const auto& t : tables) s[t] = db.all("SELECT * FROM " + t + " ORDER BY rowid");
  return s;
}

std::pair<Answer, Answer> at_once(const Program& p, const Call& first, const Call& second) {
  Answer answers[2];
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  auto fire = [&](int i, const Call& c) {
    ++ready;
    while (!go) std::this_thread::yield();
    answers[i] = p.send(c.method, c.path, c.method == "DELETE" ? "" : c.body.dump());
  };
  std::thread a(fire, 0, first), b(fire, 1, second);
  while (ready < 2) std::this_thread::yield();
  // Released once both threads are spinning, so thread start-up time does not separate the
  // requests.
  go = true;
  a.join();
  b.join();
  return {answers[0], answers[1]};
}

}  // namespace cvtest
