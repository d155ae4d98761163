// Phone labels (read back by zbarimg) and quality checks over HTTP. Phones
// are written straight into the database so these tests need no other
// stock endpoint.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "app/stock/stock.h"
#include "support/images.h"
#include "support/program.h"

namespace {

using cvtest::json;
using cvtest::Program;

// Each test with a program of its own: phone codes and audit rows never
// meet another test's.
class LabelsAndChecks : public ::testing::Test {
 protected:
  Program& p() { return program_; }

  // Writes over a connection of its own to the program's database, so the row must be committed
  // before the id is handed out, or the next request would not find the phone.
  int64_t add_phone(const std::string& code) {
    cv::Db db(p().db_path());
    db.run("INSERT INTO phones(code, brand, model) VALUES(?,?,?)", {code, "Apple", "iPhone 12"});
    const int64_t id = db.last_insert_id();
    db.commit();
    return id;
  }
  json qc_row_count(int64_t id) {
    cv::Db db(p().db_path());
    return db.scalar("SELECT COUNT(*) FROM qc WHERE phone_id=?", {id});
  }
  // The checks are EXPECT because a fatal ASSERT needs a function that returns void; after a bad
  // answer the body is still returned and the caller's own checks go on.
  std::string label(int64_t id, const std::string& query = "") {
    auto a = p().get("/api/phones/" + std::to_string(id) + "/barcode.png" + query);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "image/png");
    return a.body;
  }
  json qc(int64_t id) { return p().get("/api/phones/" + std::to_string(id) + "/qc").json_body(); }
  cvtest::Answer save_qc(int64_t id, const json& body) {
    return p().put("/api/phones/" + std::to_string(id) + "/qc", body);
  }

  Program program_;
};

TEST_F(LabelsAndChecks, LabelsScanAsThePhonesCode) {
  // The first three end in check values 44, 43 and 42.
  const std::vector<std::string> codes = {"#00014", "#00023", "#00032", "#00001", "#100000", "CV-AB3K9Z"};
  // The check value stands second from the end, before the stop symbol. For "#00014" the start
  // value 104 plus each character's value times its position gives 104 + 3*1 + 16*2 + 16*3 + 16*4
  // + 17*5 + 20*6 = 456, and 456 mod 103 is 44.
  for (auto [code, check] : {std::pair{"#00014", 44}, {"#00023", 43}, {"#00032", 42}})
    EXPECT_EQ(cv::code128_values(code).rbegin()[1], check) << code;

  std::vector<std::string> pngs;
  std::string expected;
  for (const auto& code : codes) {
    pngs.push_back(label(add_phone(code)));
    expected += code + "\n";
  }
  // A phone without a code is labelled with its id.
  const int64_t uncoded = add_phone("");
  // Five digits are a minimum: id 7 reads "#00007" and id 100000 would read "#100000".
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "#%05lld", static_cast<long long>(uncoded));
  pngs.push_back(label(uncoded));
  expected += std::string(fallback) + "\n";

  EXPECT_EQ(cvtest::scan_barcodes(pngs), expected);
}

TEST_F(LabelsAndChecks, LabelSizeFollowsPixels) {
  // Six characters plus the start and check symbols take 8 * 11 = 88 modules and the stop symbol
  // 13, which makes 101; the other 20 are the space beside the bars.
  const int64_t id = add_phone("#00002");  // 121 modules wide
  struct Case {
    std::string query;
    int module_width, bar_height;
  };
  // Values that are not whole numbers give the same size as no argument. Whole ones give bars a
  // third as high, rounded down (699 / 3 = 233), kept between 60 and 533, and the modules widen
  // from 3 to 4 pixels between 699 and 700. The last value does not fit in 64 bits and still gets
  // the upper limit, not the default.
  const Case cases[] = {
      {"", 3, 133},           {"?pixels=abc", 3, 133}, {"?pixels=12.5", 3, 133},
      {"?pixels=50", 3, 60},  {"?pixels=-9", 3, 60},   {"?pixels=699", 3, 233},
      {"?pixels=700", 4, 233}, {"?pixels=5000", 4, 533}, {"?pixels=99999999999999999999", 4, 533},
  };
  std::vector<std::string> pngs;
  std::string expected;
  for (const auto& c : cases) {
    pngs.push_back(label(id, c.query));
    const cvtest::Size s = cvtest::png_size(pngs.back());
    EXPECT_EQ(s.width, 121 * c.module_width) << c.query;
    EXPECT_EQ(s.height, c.bar_height + 26) << c.query;
    expected += "#00002\n";
  }
  EXPECT_EQ(cvtest::scan_barcodes(pngs), expected);
}

// Ids that are not digits never reach the handler (the router's 404 page);
// digits too long for an id are no phone.
TEST_F(LabelsAndChecks, LabelOfAMissingPhoneIsNotFound) {
  for (const std::string id : {"999999", "12345678901234567890"}) {
    auto a = p().get("/api/phones/" + id + "/barcode.png");
    EXPECT_EQ(a.status, 404) << id;
    EXPECT_EQ(a.json_body(), (json{{"error", "not found"}})) << id;
  }
  for (const std::string id : {"abc", "-1"}) EXPECT_EQ(p().get("/api/phones/" + id + "/barcode.png").status, 404) << id;
}

// Marks are given in the fixed order of the names, so a case can be written as eight short
// strings; at() throws when fewer are passed.
json marks(const std::vector<std::string>& eight) {
  const char* names[] = {"Display", "Speaker", "Mic", "Battery", "Camera", "Touch", "WiFi", "Network"};
  json out = json::object();
  for (size_t i = 0; i < 8; ++i) out[names[i]] = eight.at(i);
  return out;
}

TEST_F(LabelsAndChecks, PhoneWithoutCheckReadsEmptyAndPending) {
  const int64_t id = add_phone("#00500");
  const json expected = {{"phone_id", id},       {"items", marks({"", "", "", "", "", "", "", ""})},
                         {"remarks", ""},        {"checked_by", ""},
                         {"checked_at", ""},     {"verdict", "pending"}};
  EXPECT_EQ(qc(id), expected);
}

// Saved one after another on the same phone: each save replaces every mark.
TEST_F(LabelsAndChecks, SavedMarksAndVerdict) {
  const int64_t id = add_phone("#00501");
  const std::string P = "pass", F = "fail", _ = "";
  struct Case {
    json items;
    std::vector<std::string> stored;
    std::string verdict;
  };
  // One fail decides the verdict even when other items are empty; passed needs all eight, and
  // anything else is pending. Marks are trimmed and lowercased, but item names must match exactly:
  // "wifi" is ignored, which leaves WiFi empty. Null counts as an empty mark.
  const Case cases[] = {
      {marks({" PASS ", "Pass", "pass", "pass\t", "pass", "pass", "pass", "pass"}), {P, P, P, P, P, P, P, P}, "passed"},
      {{{"Display", "pass"}}, {P, _, _, _, _, _, _, _}, "pending"},
      {marks({P, P, P, P, P, P, P, _}), {P, P, P, P, P, P, P, _}, "pending"},
      {{{"Camera", " FAIL"}}, {_, _, _, _, F, _, _, _}, "failed"},
      {marks({P, P, P, P, P, P, P, F}), {P, P, P, P, P, P, P, F}, "failed"},
      {{{"Display", P}, {"Speaker", P}, {"Mic", P}, {"Battery", P}, {"Camera", P}, {"Touch", P}, {"wifi", P}, {"Network", P}},
       {P, P, P, P, P, P, _, P},
       "pending"},
      {{{"Display", nullptr}, {"Mic", ""}}, {_, _, _, _, _, _, _, _}, "pending"},
  };
  // The order of the cases matters: the first fills all eight items, so the second, which sends
  // Display alone, shows that items left out are cleared.
  for (const auto& c : cases) {
    auto a = save_qc(id, {{"items", c.items}, {"remarks", "ok"}});
    ASSERT_EQ(a.status, 200) << c.items.dump() << a.body;
    EXPECT_EQ(a.json_body(), (json{{"ok", true}, {"verdict", c.verdict}})) << c.items.dump();
    const json got = qc(id);
    EXPECT_EQ(got["items"], marks(c.stored)) << c.items.dump();
    EXPECT_EQ(got["verdict"], c.verdict) << c.items.dump();
  }
  EXPECT_EQ(qc_row_count(id), 1);
}

TEST_F(LabelsAndChecks, BadMarkIsRefusedAndTheCheckStays) {
  const int64_t id = add_phone("#00502");
  ASSERT_EQ(save_qc(id, {{"items", marks({"pass", "pass", "fail", "", "pass", "", "", ""})}, {"remarks", "cracked mic"}}).status, 200);
  const json before = qc(id);
  struct Case {
    json items;
    std::string error;
  };
  // The error names the first bad item in the fixed item order, not in the order sent: Camera goes
  // before Display in the second case, yet Display is reported. Numbers and booleans are refused,
  // not turned into text.
  const Case cases[] = {
      {{{"Camera", "ok"}}, "Bad QC value for Camera."},
      {{{"Camera", "ok"}, {"Display", "x"}}, "Bad QC value for Display."},
      {{{"Touch", "passed"}}, "Bad QC value for Touch."},
      {{{"Network", 1}}, "Bad QC value for Network."},
      {{{"Mic", true}}, "Bad QC value for Mic."},
  };
  for (const auto& c : cases) {
    // Each refused save also carries new remarks, so one written in part would show in the
    // comparison below; checked_at holds whole minutes and might not differ.
    auto a = save_qc(id, {{"items", c.items}, {"remarks", "changed"}});
    EXPECT_EQ(a.status, 400) << c.items.dump();
    EXPECT_EQ(a.json_body(), (json{{"error", c.error}})) << c.items.dump();
  }
  EXPECT_EQ(qc(id), before);
}

TEST_F(LabelsAndChecks, CheckRecordsRemarksWhoAndWhen) {
  const int64_t id = add_phone("#00503");
  std::string long_remarks;
  // 301 characters make 602 bytes, and the 600 expected back are 300 whole characters. The spaces
  // in front must be trimmed before the cut, or they would use up part of the room.
  for (int i = 0; i < 301; ++i) long_remarks += "\xC3\xA9";  // é, two bytes each
  ASSERT_EQ(save_qc(id, {{"items", {{"Display", "fail"}}}, {"remarks", "  " + long_remarks + " \n"}}).status, 200);

  const json got = qc(id);
  EXPECT_EQ(got["remarks"], long_remarks.substr(0, 600));
  EXPECT_EQ(got["checked_by"], "owner");
  EXPECT_TRUE(std::regex_match(got["checked_at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")))
      << got["checked_at"];

  ASSERT_EQ(save_qc(id, {{"items", json::object()}, {"remarks", "  screen fine "}}).status, 200);
  EXPECT_EQ(qc(id)["remarks"], "screen fine");

  cv::Db db(p().db_path());
  // The space before the percent sign ends the id, so phone 1 does not also match phone 12.
  // Ordering by id puts the rows in the order of the saves.
  const auto audit = db.all("SELECT username, detail FROM audit WHERE action='qc' AND detail LIKE ? ORDER BY id",
                            {"phone#" + std::to_string(id) + " %"});
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0]["detail"], "phone#" + std::to_string(id) + " failed");
  EXPECT_EQ(audit[1]["detail"], "phone#" + std::to_string(id) + " pending");
  EXPECT_EQ(audit[1]["username"], "owner");
}

TEST_F(LabelsAndChecks, CheckOfAMissingPhoneIsNotFound) {
  for (const std::string id : {"999999", "12345678901234567890"}) {
    const std::string path = "/api/phones/" + id + "/qc";
    for (const auto& a : {p().get(path), p().put(path, {{"items", {{"Display", "pass"}}}})}) {
      EXPECT_EQ(a.status, 404) << id;
      EXPECT_EQ(a.json_body(), (json{{"error", "Not found"}})) << id;
    }
  }
  // A refused save must not leave a check behind for a phone that does not exist.
  EXPECT_EQ(qc_row_count(999999), 0);
}

}  // namespace
