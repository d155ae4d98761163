// Customer repair jobs over HTTP: numbering, the status flow to delivery
// with its money, photos kept under the program's own names, refusals that
// leave the database and the photos folder as they were, changes made at the
// same moment, and who may do what.
#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

const std::string PNG_BYTES = std::string("\x89PNG\r\n\x1a\n", 8) + "png body";
const std::string JPEG_BYTES = "\xFF\xD8\xFF\xE0jpeg body";
const std::string HEIC_BYTES = std::string("\0\0\0\x18" "ftypheic", 12) + "heic body";
const std::string BOUNDARY = "----celvanoRepairBoundary";

json snapshot(const Program& p) { return cvtest::snapshot(p, {"repairs", "repair_photos", "audit", "settings"}); }

json post_ok(const Program& p, const std::string& path, const json& body) {
  auto a = p.post(path, body);
  EXPECT_EQ(a.status, 200) << path << " " << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

json put_ok(const Program& p, const std::string& path, const json& body) {
  auto a = p.put(path, body);
  EXPECT_EQ(a.status, 200) << path << " " << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

int64_t add_job(const Program& p, const json& fields = json::object()) {
  json body = {{"customer_name", "Ali"}, {"issue", "Cracked screen"}};
  body.update(fields);
  return post_ok(p, "/api/repairs", body).value("id", int64_t{-1});
}

std::string job_path(int64_t id) { return "/api/repairs/" + std::to_string(id); }

// A multipart form: one file part (skipped when field is empty) and an
// optional kind text part.
std::string form(const std::string& field, const std::string& filename, const std::string& content,
                 const std::string& kind = "") {
  std::string body;
  if (!kind.empty())
    body += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"kind\"\r\n\r\n" + kind + "\r\n";
  if (!field.empty())
    body += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
  return body + "--" + BOUNDARY + "--\r\n";
}

cvtest::Answer upload(const Program& p, int64_t id, const std::string& filename, const std::string& content,
                      const std::string& kind = "", const std::string& field = "photo",
                      const cvtest::Headers& headers = {}) {
  return p.send("POST", job_path(id) + "/photos", form(field, filename, content, kind),
                "multipart/form-data; boundary=" + BOUNDARY, headers);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(dir)) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

bool stored_name(const std::string& name, int64_t id, const std::string& kind, const std::string& ext) {
  return std::regex_match(name, std::regex("RP" + std::to_string(id) + "_" + kind + "_[0-9a-f]{8}\\" + ext));
}

TEST(RepairJobs, FromIntakeToDeliveryWithNumbersAndMoney) {
  Program p;
  const json first = post_ok(p, "/api/repairs",
                             {{"customer_name", " Ali "}, {"customer_phone", " 0501234567 "}, {"brand", "Apple"},
                              {"model", "iPhone 12"}, {"imei", "356789012345678"}, {"issue", " Cracked screen "},
                              {"est_cost", "350"}, {"advance", 100.125}, {"date_in", "2024-05-01"},
                              {"notes", " Keep the case "}, {"technician", " Sam "}});
  EXPECT_EQ(first["job_no"], "RP-1001");
  const int64_t id = first["id"];
  EXPECT_EQ(p.row("SELECT job_no, date_in, customer_name, customer_phone, issue, notes, technician, status, "
                  "est_cost, advance, final_cost, date_out FROM repairs WHERE id=?",
                  {id}),
            json({{"job_no", "RP-1001"}, {"date_in", "2024-05-01"}, {"customer_name", "Ali"},
                  {"customer_phone", "0501234567"}, {"issue", "Cracked screen"}, {"notes", "Keep the case"},
                  {"technician", "Sam"}, {"status", "Received"}, {"est_cost", 350.0}, {"advance", 100.12},
                  {"final_cost", 0.0}, {"date_out", ""}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='repair.add'"), "RP-1001 Apple iPhone 12");
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='repair_next'"), "1002");

  // A number already taken (by a job from another shop computer) is passed over.
  p.exec("INSERT INTO repairs(job_no, customer_name, issue, status) VALUES('RP-1002', 'Elsewhere', 'x', 'Received')");
  const json second = post_ok(p, "/api/repairs", {{"customer_name", "Huda"}, {"issue", "Battery"}, {"advance", ""}});
  EXPECT_EQ(second["job_no"], "RP-1003");
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='repair_next'"), "1004");
  EXPECT_EQ(p.row("SELECT date_in, advance, est_cost FROM repairs WHERE id=?", {second["id"]}),
            json({{"date_in", cvtest::today()}, {"advance", 0.0}, {"est_cost", 0.0}}));

  const std::string path = job_path(id);
  for (const char* status : {"Diagnosing", "Repairing", "Ready"}) {
    EXPECT_EQ(put_ok(p, path, {{"status", status}}), json({{"ok", true}, {"status", status}}));
    EXPECT_EQ(p.scalar("SELECT date_out FROM repairs WHERE id=?", {id}), "") << status;
  }
  EXPECT_EQ(put_ok(p, path, {{"status", "Delivered"}, {"final_cost", "450.505"}}),
            json({{"ok", true}, {"status", "Delivered"}}));
  EXPECT_EQ(p.row("SELECT status, final_cost, advance, date_out FROM repairs WHERE id=?", {id}),
            json({{"status", "Delivered"}, {"final_cost", 450.5}, {"advance", 100.12}, {"date_out", cvtest::today()}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='repair.edit' ORDER BY id DESC LIMIT 1"),
            "RP-1001 -> Delivered");

  // Delivered again later keeps the first day of delivery.
  p.exec("UPDATE repairs SET date_out='2024-05-03' WHERE id=?", {id});
  put_ok(p, path, {{"status", "Ready"}});
  put_ok(p, path, {{"status", "Delivered"}});
  EXPECT_EQ(p.row("SELECT status, final_cost, date_out FROM repairs WHERE id=?", {id}),
            json({{"status", "Delivered"}, {"final_cost", 450.5}, {"date_out", "2024-05-03"}}));

  // Empty texts keep what is stored; sent ones are trimmed; no status keeps it.
  EXPECT_EQ(put_ok(p, path, {{"customer_phone", ""}, {"issue", "  "}, {"customer_name", " Ali Hassan "}})["status"],
            "Delivered");
  EXPECT_EQ(p.row("SELECT customer_name, customer_phone, issue FROM repairs WHERE id=?", {id}),
            json({{"customer_name", "Ali Hassan"}, {"customer_phone", "0501234567"}, {"issue", "Cracked screen"}}));

  put_ok(p, job_path(second["id"]), {{"status", "Cancelled"}, {"advance", ""}});
  auto ids = [&](const std::string& q) {
    json out = json::array();
    for (const auto& r : p.get("/api/repairs" + q).json_body()) out.push_back(r["id"]);
    return out;
  };
  const int64_t other = p.scalar("SELECT id FROM repairs WHERE job_no='RP-1002'");
  EXPECT_EQ(ids(""), json({second["id"], other, id}));
  EXPECT_EQ(ids("?status=Delivered"), json({id}));
  EXPECT_EQ(ids("?status=Cancelled"), json({second["id"]}));
  EXPECT_EQ(ids("?status=delivered"), json::array());
  EXPECT_EQ(p.get("/api/repairs").json_body()[2]["photos"], json::array());
}

TEST(RepairJobs, RefusalsChangeNothing) {
  Program p;
  const int64_t id = add_job(p, {{"est_cost", 100}, {"advance", 20}});
  const std::string path = job_path(id);
  struct Case {
    std::string method, path;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"POST", "/api/repairs", {{"issue", "Screen"}}, 400, "Customer name is required."},
      {"POST", "/api/repairs", {{"customer_name", "  "}, {"issue", "Screen"}}, 400, "Customer name is required."},
      {"POST", "/api/repairs", {{"customer_name", "Ali"}, {"issue", " "}}, 400, "Describe the problem."},
      {"POST", "/api/repairs", {{"customer_name", "Ali"}, {"issue", "x"}, {"est_cost", "abc"}}, 400,
       "Costs must be numbers."},
      {"POST", "/api/repairs", {{"customer_name", "Ali"}, {"issue", "x"}, {"est_cost", -5}, {"advance", "ten"}}, 400,
       "Costs must be numbers."},
      {"POST", "/api/repairs", {{"customer_name", "Ali"}, {"issue", "x"}, {"advance", "inf"}}, 400,
       "Costs must be numbers."},
      {"POST", "/api/repairs", {{"customer_name", "Ali"}, {"issue", "x"}, {"est_cost", -1}}, 400,
       "Costs cannot be negative."},
      {"POST", "/api/repairs", {{"customer_name", "Ali"}, {"issue", "x"}, {"advance", "-0.01"}}, 400,
       "Costs cannot be negative."},
      {"POST", "/api/repairs", {{"customer_name", std::string(201, 'a')}, {"issue", "x"}}, 400,
       "The customer name can be at most 200 characters."},
      {"PUT", "/api/repairs/999", {{"status", "Ready"}}, 404, "Ticket not found."},
      {"PUT", path, {{"status", "Lost"}}, 400, "Bad status."},
      {"PUT", path, {{"status", "delivered"}}, 400, "Bad status."},
      {"PUT", path, {{"est_cost", "abc"}}, 400, "Costs must be numbers."},
      {"PUT", path, {{"status", "Delivered"}, {"final_cost", "lots"}}, 400, "Costs must be numbers."},
      // Money on a job is never negative, on intake or later.
      {"PUT", path, {{"status", "Delivered"}, {"final_cost", -10}}, 400, "Costs cannot be negative."},
      {"PUT", path, {{"advance", -1}}, 400, "Costs cannot be negative."},
      {"PUT", path, {{"notes", std::string(2001, 'n')}}, 400, "The notes can be at most 2,000 characters."},
  };
  for (const auto& c : cases) {
    const json before = snapshot(p);
    auto a = p.send(c.method, c.path, c.body.dump());
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body.dump() << " " << a.body;
    EXPECT_EQ(a.json_body().value("error", ""), c.error) << c.body.dump();
    EXPECT_EQ(snapshot(p), before) << c.body.dump();
  }
}

TEST(RepairPhotos, TwoPhotosOnOneJobTheirFilesAndTheJobsDeletion) {
  Program p;
  const std::string photos = p.data_dir() + "/photos";
  const int64_t id = add_job(p);
  const int64_t other = add_job(p);

  auto a = upload(p, id, "scan.PNG", PNG_BYTES, "after");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string png = a.json_body()["file"];
  EXPECT_TRUE(stored_name(png, id, "after", ".png")) << png;
  EXPECT_EQ(a.json_body()["kind"], "after");
  // A JPEG sent under a phone's HEIC name is kept as the JPEG it is; a kind
  // off the list counts as "before".
  a = upload(p, id, "IMG_1.HEIC", JPEG_BYTES, "sideways");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string jpg = a.json_body()["file"];
  EXPECT_TRUE(stored_name(jpg, id, "before", ".jpg")) << jpg;
  EXPECT_EQ(a.json_body()["kind"], "before");
  EXPECT_EQ(cvtest::read_file(photos + "/" + png), PNG_BYTES);
  EXPECT_EQ(cvtest::read_file(photos + "/" + jpg), JPEG_BYTES);
  EXPECT_EQ(files_in(photos).size(), 2u);
  EXPECT_EQ(p.scalar("SELECT group_concat(detail, '|') FROM audit WHERE action='repair.photo'"),
            "RP-1001 after|RP-1001 before");

  const json listed = p.get("/api/repairs").json_body();
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_EQ(listed[1]["photos"].size(), 2u);
  EXPECT_EQ(listed[1]["photos"][0]["filename"], png);
  EXPECT_EQ(listed[1]["photos"][0]["kind"], "after");
  EXPECT_EQ(listed[1]["photos"][1]["filename"], jpg);
  EXPECT_EQ(listed[0]["photos"], json::array());

  // Anyone signed in may fetch a photo, with its type and no sniffing.
  const auto staff = cvtest::with_token(cvtest::staff_token(p));
  auto got = p.get("/api/repair-photos/" + png, staff);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.header("Content-Type"), "image/png");
  EXPECT_EQ(got.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(got.body, PNG_BYTES);
  EXPECT_EQ(p.get("/api/repair-photos/" + jpg).header("Content-Type"), "image/jpeg");
  for (const std::string bad : {"..%2Finventory.db", "..%5Cinventory.db", "a%5Cb.png", "%2E%2E", "nothing.png"}) {
    auto refused = p.get("/api/repair-photos/" + bad);
    EXPECT_EQ(refused.status, 404) << bad;
    EXPECT_EQ(refused.json_body().value("error", ""), "Not found") << bad;
  }

  // A third photo, and one on another job that must stay.
  ASSERT_EQ(upload(p, id, "c.jpeg", JPEG_BYTES, "after").status, 200);
  EXPECT_TRUE(stored_name(
      p.scalar("SELECT filename FROM repair_photos ORDER BY id DESC LIMIT 1").get<std::string>(), id, "after", ".jpeg"));
  a = upload(p, other, "d.gif", "GIF89a gif body");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string kept = a.json_body()["file"];
  EXPECT_EQ(files_in(photos).size(), 4u);

  EXPECT_EQ(p.del(job_path(id)).json_body(), json({{"ok", true}}));
  EXPECT_EQ(files_in(photos), std::vector<std::string>{kept});
  EXPECT_EQ(p.scalar("SELECT count(*) FROM repair_photos WHERE repair_id=?", {id}), 0);
  EXPECT_EQ(p.scalar("SELECT count(*) FROM repairs WHERE id=?", {id}), 0);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='repair.delete'"), "ticket#" + std::to_string(id));
  EXPECT_EQ(p.del("/api/repairs/999").json_body(), json({{"ok", true}}));
}

TEST(RepairPhotos, RefusedUploadsLeaveNoFileAndHostileNamesGiveNothingButAType) {
  Program p;
  const std::string photos = p.data_dir() + "/photos";
  const int64_t id = add_job(p);
  struct Refusal {
    int64_t job;
    std::string field, filename, content;
    int status;
    std::string error;
  } refusals[] = {
      {999, "photo", "a.png", PNG_BYTES, 404, "Ticket not found."},
      {id, "other", "a.png", PNG_BYTES, 400, "Choose a photo first."},
      {id, "", "", "", 400, "Choose a photo first."},
      {id, "photo", "", PNG_BYTES, 400, "Choose a photo first."},
      {id, "photo", "IMG_2.HEIC", HEIC_BYTES, 400, "Only JPEG, PNG, WebP or GIF photos can be kept."},
      {id, "photo", "page.jpg", "<html><script>alert(1)</script>", 400,
       "Only JPEG, PNG, WebP or GIF photos can be kept."},
      {id, "photo", "empty.png", "", 400, "Only JPEG, PNG, WebP or GIF photos can be kept."},
  };
  for (const auto& r : refusals) {
    const json before = snapshot(p);
    auto a = upload(p, r.job, r.filename, r.content, "after", r.field);
    EXPECT_EQ(a.status, r.status) << r.filename << " " << a.body;
    EXPECT_EQ(a.json_body().value("error", ""), r.error) << r.filename;
    EXPECT_EQ(snapshot(p), before) << r.filename;
    EXPECT_EQ(files_in(photos), std::vector<std::string>{}) << r.filename;
  }

  // A file over the limit is refused whole, whether its length is told up
  // front or it comes in chunks.
  const std::string big = JPEG_BYTES + std::string(12582912, 'x');
  const json before = snapshot(p);
  EXPECT_EQ(upload(p, id, "big.jpg", big).status, 413);
  {
    const std::string body = form("photo", "big.jpg", big);
    httplib::Client cli("127.0.0.1", p.port());
    cli.set_read_timeout(30, 0);
    auto res = cli.Post(
        job_path(id) + "/photos",
        [&](size_t offset, httplib::DataSink& sink) {
          const size_t n = std::min<size_t>(1 << 20, body.size() - offset);
          sink.write(body.data() + offset, n);
          if (offset + n == body.size()) sink.done();
          return true;
        },
        "multipart/form-data; boundary=" + BOUNDARY);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413) << res->body.substr(0, 200);
    EXPECT_EQ(json::parse(res->body, nullptr, false).value("error", ""), "The photo is too large: 12 MB at most.");
  }
  EXPECT_EQ(snapshot(p), before);
  EXPECT_EQ(files_in(photos), std::vector<std::string>{});

  // A name that tries to leave the folder, or to name the shop's database,
  // lands in the photos folder under the program's own name.
  const auto db_size = std::filesystem::file_size(p.db_path());
  auto a = upload(p, id, "../../inventory.db", JPEG_BYTES);
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string first = a.json_body()["file"];
  EXPECT_TRUE(stored_name(first, id, "before", ".jpg")) << first;
  a = upload(p, id, "..\\..\\evil.png", PNG_BYTES, "after");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string second = a.json_body()["file"];
  EXPECT_TRUE(stored_name(second, id, "after", ".png")) << second;
  EXPECT_EQ(files_in(photos).size(), 2u);
  EXPECT_EQ(cvtest::read_file(photos + "/" + first), JPEG_BYTES);
  EXPECT_EQ(std::filesystem::file_size(p.db_path()), db_size);
  EXPECT_EQ(p.scalar("SELECT count(*) FROM repair_photos"), 2);
  EXPECT_FALSE(std::filesystem::exists(p.data_dir() + "/evil.png"));
}

TEST(RepairJobs, ChangesAtTheSameMomentAreNeitherLostNorNumberedTwice) {
  Program p;
  const auto [a, b] = cvtest::at_once(p, {"POST", "/api/repairs", {{"customer_name", "Ali"}, {"issue", "Screen"}}},
                                      {"POST", "/api/repairs", {{"customer_name", "Huda"}, {"issue", "Battery"}}});
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_NE(a.json_body()["job_no"], b.json_body()["job_no"]);
  EXPECT_EQ(p.scalar("SELECT group_concat(job_no) FROM (SELECT job_no FROM repairs ORDER BY job_no)"),
            "RP-1001,RP-1002");
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='repair_next'"), "1003");

  // Delivery with its price and a note written at the same moment: whichever
  // lands second still keeps what the first one wrote.
  for (int round = 0; round < 3; ++round) {
    const std::string path = job_path(add_job(p, {{"advance", 50}}));
    const auto [deliver, note] =
        cvtest::at_once(p, {"PUT", path, {{"status", "Delivered"}, {"final_cost", 300}}},
                        {"PUT", path, {{"status", "Ready"}, {"notes", "Screen fitted"}}});
    EXPECT_EQ(deliver.status, 200) << deliver.body;
    EXPECT_EQ(note.status, 200) << note.body;
    const json row = p.row("SELECT status, final_cost, advance, notes, date_out FROM repairs WHERE job_no=?",
                           {"RP-" + std::to_string(1003 + round)});
    EXPECT_EQ(row["final_cost"], 300.0);
    EXPECT_EQ(row["advance"], 50.0);
    EXPECT_EQ(row["notes"], "Screen fitted");
    EXPECT_EQ(row["date_out"], cvtest::today());
    EXPECT_TRUE(row["status"] == "Delivered" || row["status"] == "Ready") << row.dump();
  }
  EXPECT_EQ(p.scalar("SELECT count(*) FROM audit WHERE action='repair.edit'"), 6);
}

TEST(RepairJobs, PagesReadTheSameJobsAsTheWholeListWithTheirStatusCounts) {
  Program p;
  for (int i = 0; i < 7; ++i)
    add_job(p, {{"customer_name", i % 2 ? "Omar" : "Sara"}, {"brand", "Apple"}, {"model", "iPhone " + std::to_string(i)}});
  const int64_t ready = p.scalar("SELECT max(id) FROM repairs").get<int64_t>();
  put_ok(p, job_path(ready), {{"status", "Ready"}});

  json whole = p.get("/api/repairs?q=sara").json_body();
  ASSERT_EQ(whole.size(), 4u);
  json pages = json::array();
  for (int offset = 0; offset < 6; offset += 3) {
    auto a = p.get("/api/repairs?q=sara&limit=3&offset=" + std::to_string(offset));
    ASSERT_EQ(a.status, 200) << a.body;
    const json r = a.json_body();
    EXPECT_EQ(r["count"], 4);
    EXPECT_EQ(r["statuses"], json({{"Ready", 1}, {"Received", 3}}));
    for (const auto& job : r["rows"]) pages.push_back(job);
  }
  EXPECT_EQ(pages, whole);
  EXPECT_EQ(p.get("/api/repairs?status=Ready&limit=10").json_body()["rows"].size(), 1u);
  EXPECT_EQ(p.get("/api/repairs?q=iphone%203").json_body().size(), 1u);
  EXPECT_EQ(p.get("/api/repairs?q=%27%20OR%201=1--").json_body().size(), 0u);
  for (const char* bad : {"/api/repairs?limit=0", "/api/repairs?limit=1001", "/api/repairs?limit=5&offset=-1"})
    EXPECT_EQ(p.get(bad).status, 400) << bad;
}

TEST(RepairJobs, StaffMayFetchPhotosButNotTouchJobs) {
  Program p;
  const int64_t id = add_job(p);
  const std::string photo = upload(p, id, "a.png", PNG_BYTES).json_body().value("file", "");
  ASSERT_FALSE(photo.empty());
  const auto staff = cvtest::with_token(cvtest::staff_token(p));
  const json before = snapshot(p);
  EXPECT_EQ(p.get("/api/repairs", staff).status, 403);
  const json body = {{"customer_name", "Ali"}, {"issue", "x"}, {"status", "Delivered"}};
  EXPECT_EQ(p.send("POST", "/api/repairs", body.dump(), "application/json", staff).status, 403);
  EXPECT_EQ(p.send("PUT", job_path(id), body.dump(), "application/json", staff).status, 403);
  EXPECT_EQ(p.send("DELETE", job_path(id), "", "application/json", staff).status, 403);
  EXPECT_EQ(upload(p, id, "b.png", PNG_BYTES, "", "photo", staff).status, 403);
  EXPECT_EQ(snapshot(p), before);
  EXPECT_EQ(files_in(p.data_dir() + "/photos").size(), 1u);
  EXPECT_EQ(p.get("/api/repair-photos/" + photo, staff).status, 200);
  // With sign-in required, a photo is for signed-in users only.
  p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES('require_login', '1')");
  EXPECT_EQ(p.get("/api/repair-photos/" + photo).status, 401);
  EXPECT_EQ(p.get("/api/repair-photos/" + photo, staff).status, 200);
}

}  // namespace
