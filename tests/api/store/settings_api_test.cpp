// Saving the shop's settings and the interface's appearance, and the
// application icon that follows the saved theme.
#include <gtest/gtest.h>

#include <string>

#include "app/host/db.h"
#include "support/program.h"

namespace {

using cvtest::json;

// The settings table as the program left it.
json stored_settings(const cvtest::Program& p) {
  // Reads the database file directly instead of asking the API, so the tests can hold an answer
  // against what was really stored.
  cv::Db db(p.db_path());
  json out = json::object();
  for (const auto& r : db.all("SELECT key, value FROM settings ORDER BY key")) out[r["key"].get<std::string>()] = r["value"];
  return out;
}

// Rebuilds the object with its keys in std::map order, to match the ORDER BY key of
// stored_settings. A comparison of the two then does not hinge on the order in which the answer
// listed its pairs. Nested values are copied as they are.
json sorted(const json& object) {
  json out = json::object();
  std::map<std::string, json> keys;
  for (const auto& item : object.items()) keys[item.key()] = item.value();
  for (const auto& [k, v] : keys) out[k] = v;
  return out;
}

// Runs a query that gives one number. The database is opened anew on each call, so the result
// reflects what requests have committed up to then.
int64_t count(const cvtest::Program& p, const std::string& sql) {
  cv::Db db(p.db_path());
  return db.scalar(sql).get<int64_t>();
}

// All cases run against one program, so settings pile up from case to case, and each answer must
// match the whole table and not just the pair that was sent.
TEST(SettingsApi, SavesEveryPairAsTextAndAnswersTheWholeMap) {
  cvtest::Program p;
  struct Case {
    json body;
    const char* key;
    const char* stored;
  };
  // A country code keeps only its digits, so "+1 (0)" becomes 10; with no digits, or with the five
  // of 12345, 971 is stored. Numbers become their shortest text (30.0 gives 30), blanks around
  // numbers and the currency go, and the currency is put in capitals. A key such as my_note is
  // stored unchanged.
  const Case cases[] = {
      {{{"default_cc", "+4-4"}}, "default_cc", "44"},
      {{{"default_cc", "12345"}}, "default_cc", "971"},
      {{{"default_cc", "none"}}, "default_cc", "971"},
      {{{"default_cc", ""}}, "default_cc", "971"},
      {{{"default_cc", "+1 (0)"}}, "default_cc", "10"},
      {{{"default_cc", 44}}, "default_cc", "44"},
      {{{"vat_percent", 5}}, "vat_percent", "5"},
      {{{"vat_percent", 5.5}}, "vat_percent", "5.5"},
      {{{"vat_percent", "7"}}, "vat_percent", "7"},
      {{{"invoice_next", 1002}}, "invoice_next", "1002"},
      {{{"low_stock_limit", " 8 "}}, "low_stock_limit", "8"},
      {{{"warranty_default_days", 30.0}}, "warranty_default_days", "30"},
      {{{"loyalty_value", "0.25"}}, "loyalty_value", "0.25"},
      {{{"currency", " usd"}}, "currency", "USD"},
      {{{"my_note", "Closed on Fridays"}}, "my_note", "Closed on Fridays"},
  };
  // Starts at zero because a fresh program has no such audit row yet; each save in the loop must
  // then add exactly one.
  int64_t audits = 0;
  for (const auto& c : cases) {
    auto a = p.put("/api/settings", c.body);
    // Stops the test on a refused save, since the running audit count would be out of step for the
    // cases after it.
    ASSERT_EQ(a.status, 200) << c.body.dump();
    const json saved = stored_settings(p);
    EXPECT_EQ(saved[c.key], c.stored) << c.body.dump();
    EXPECT_EQ(sorted(a.json_body()), saved) << c.body.dump();
    // Without the login wall every request is the owner's.
    EXPECT_EQ(count(p, "SELECT COUNT(*) FROM audit WHERE action='settings' AND detail='shop settings updated' "
                       "AND username='owner' AND user_id=(SELECT id FROM users WHERE username='owner')"),
              ++audits);
  }

  // Several pairs at once, and the reading endpoint agrees.
  auto a = p.put("/api/settings", {{"shop_name", "Mobile Hub"}, {"shop_phone", "+971 4 000 0000"}});
  ASSERT_EQ(a.status, 200);
  auto got = p.get("/api/settings");
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.json_body()["shop_name"], "Mobile Hub");
  EXPECT_EQ(got.json_body()["shop_phone"], "+971 4 000 0000");
  EXPECT_EQ(sorted(got.json_body()), stored_settings(p));
}

TEST(SettingsApi, BodiesThatAreNotObjectsStoreNothing) {
  cvtest::Program p;
  const json before = stored_settings(p);
  const int64_t audits = count(p, "SELECT COUNT(*) FROM audit");
  struct Case {
    const char* body;
    int status;
  };
  // Valid JSON that is not an object answers 500, while text that does not parse, the empty body
  // included, answers 400.
  const Case cases[] = {{"[1]", 500}, {"\"shop\"", 500}, {"null", 500}, {"{\"shop_name\": ", 400}, {"", 400}};
  for (const auto& c : cases) {
    // The body goes out as raw text, because a json value could not carry the cut-off object or
    // the empty body.
    auto a = p.send("PUT", "/api/settings", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    // rfind with position 0 is a prefix test, so a charset after the type is accepted.
    EXPECT_EQ(a.header("Content-Type").rfind("text/html", 0), 0u) << c.body;
  }
  EXPECT_EQ(stored_settings(p), before);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM audit"), audits);
}

TEST(SettingsApi, AppearanceStoresOnlyTheLookKeys) {
  cvtest::Program p;
  const int64_t audits = count(p, "SELECT COUNT(*) FROM audit");
  // Two look keys mixed with two others: the request succeeds and the others are dropped without
  // an error. The number 2 is stored as the text "2".
  auto a = p.put("/api/appearance", {{"cv_theme", "noir"}, {"shop_name", "X"}, {"cv_glass", 2}, {"theme", "sky"}});
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.json_body(), json({{"ok", true}}));
  const json s = stored_settings(p);
  EXPECT_EQ(s["cv_theme"], "noir");
  EXPECT_EQ(s["cv_glass"], "2");
  EXPECT_EQ(s["shop_name"], "Celvano Pro");
  // Uses contains because reading a missing key with [] is not allowed on a const object.
  EXPECT_FALSE(s.contains("theme"));
  EXPECT_FALSE(s.contains("cv_accent"));

  // A null body counts as nothing to save here, whereas /api/settings answers 500 to it.
  auto empty = p.send("PUT", "/api/appearance", "null");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json_body(), json({{"ok", true}}));
  EXPECT_EQ(stored_settings(p), s);
  // The count was taken before both requests, so neither the saving one nor the empty one may
  // leave an audit row.
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM audit"), audits);
}

// Too long, not a number where the shop reads one, or a home currency that is
// not in the currency list: refused whole, before anything is stored.
TEST(SettingsApi, ValuesTheShopCannotRunOnAreRefusedStoringNothing) {
  cvtest::Program p;
  auto repeat = [](const std::string& part, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += part;
    return out;
  };
  const std::string e_acute = "\xc3\xa9";  // one character, two bytes
  struct Case {
    const char* path;
    json body;
    std::string error;  // empty: saved
  };
  // Several bodies put a valid pair beside the bad one, so a save that stopped halfway would show
  // up as a changed table. Lengths sit one past the limit where possible: 101 for a name, 2001 and
  // 201 for values. A list is measured as a whole: two strings of 1000 fit singly but exceed 2000
  // together.
  const Case cases[] = {
      {"/api/settings", {{"shop_tagline", "saved first?"}, {repeat("k", 101), "x"}},
       "A setting name is too long (at most 100 characters)."},
      {"/api/settings", {{"shop_tagline", "saved first?"}, {"shop_name", repeat("n", 2001)}},
       "The setting 'shop_name' is too long (at most 2000 characters)."},
      {"/api/settings", {{"invoice_notes", repeat("w", 3 * 1024 * 1024)}},
       "The setting 'invoice_notes' is too long (at most 2000 characters)."},
      {"/api/settings", {{"my_list", json::array({repeat("a", 1000), repeat("b", 1000)})}},
       "The setting 'my_list' is too long (at most 2000 characters)."},
      {"/api/appearance", {{"cv_theme", "noir"}, {"cv_accent", repeat("#", 201)}},
       "The setting 'cv_accent' is too long (at most 200 characters)."},
      {"/api/appearance", {{"cv_icons", repeat("i", 12 * 1024 * 1024 - 100)}},
       "The setting 'cv_icons' is too long (at most 200 characters)."},
      {"/api/settings", {{"shop_tagline", "saved first?"}, {"vat_percent", "abc"}}, "VAT % must be a number from 0 to 100."},
      {"/api/settings", {{"vat_percent", 100.5}}, "VAT % must be a number from 0 to 100."},
      {"/api/settings", {{"vat_percent", ""}}, "VAT % must be a number from 0 to 100."},
      {"/api/settings", {{"loyalty_earn", -1}}, "Money per loyalty point must be a number from 0 to 1,000,000,000,000."},
      {"/api/settings", {{"loyalty_value", "1e999"}}, "Value of one loyalty point must be a number from 0 to 1,000,000,000,000."},
      {"/api/settings", {{"warranty_default_days", "5.5"}}, "Warranty days must be a whole number from 0 to 3,650."},
      {"/api/settings", {{"dead_days", 0}}, "Slow-stock days must be a whole number from 1 to 3,650."},
      {"/api/settings", {{"low_stock_limit", "few"}}, "Low-stock limit must be a whole number from 0 to 1,000,000."},
      {"/api/settings", {{"invoice_next", 0}}, "Next bill number must be a whole number from 1 to 1,000,000,000,000."},
      {"/api/settings", {{"shop_tagline", "saved first?"}, {"currency", "XYZ"}},
       "The home currency must be a three-letter code from your currency list (Settings \u2192 Currencies & exchange rates)."},
      {"/api/settings", {{"currency", ""}},
       "The home currency must be a three-letter code from your currency list (Settings \u2192 Currencies & exchange rates)."},
      // Characters are counted, not bytes; keys the endpoint ignores are not measured.
      {"/api/settings", {{repeat("k", 100), repeat(e_acute, 2000)}}, ""},
      {"/api/appearance", {{"cv_accent", repeat(e_acute, 200)}, {"shop_name", repeat("n", 5000)}}, ""},
  };
  for (const auto& c : cases) {
    // The label is cut to 80 bytes of the body, as some bodies run to megabytes.
    const std::string what = std::string(c.path) + " " + c.body.dump().substr(0, 80);
    // Taken anew for each case, because the accepted cases at the end do change the table.
    const json before = stored_settings(p);
    const int64_t audits = count(p, "SELECT COUNT(*) FROM audit");
    auto a = p.put(c.path, c.body);
    if (c.error.empty()) {
      ASSERT_EQ(a.status, 200) << what << " " << a.body.substr(0, 200);
      const json after = stored_settings(p);
      // shop_name is left out because the appearance endpoint ignores it; the check after the loop
      // proves it kept its old value.
      for (const auto& item : c.body.items()) {
        if (item.key() != "shop_name") {
          EXPECT_EQ(after[item.key()], item.value()) << what;
        }
      }
      EXPECT_EQ(after["shop_name"], before["shop_name"]) << what;
      continue;
    }
    EXPECT_EQ(a.status, 400) << what << " " << a.body.substr(0, 200);
    // A missing error field reads as "", which cannot match, since only cases with a message get
    // here.
    EXPECT_EQ(a.json_body().value("error", ""), c.error) << what;
    EXPECT_EQ(stored_settings(p), before) << what;
    EXPECT_EQ(count(p, "SELECT COUNT(*) FROM audit"), audits) << what;
  }
}

TEST(SettingsApi, AppIconFollowsTheCleanedTheme) {
  cvtest::Program p;
  auto first = p.get("/api/app-icon");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.json_body(), json({{"theme", "porcelain"}}));

  struct Case {
    json theme;
    const char* applied;
  };
  // Trailing blanks are trimmed but capitals matter, so "Noir" falls back to porcelain just as
  // unknown, empty and null themes do.
  const Case cases[] = {
      {"noir ", "noir"}, {"Noir", "porcelain"}, {"no-such-theme", "porcelain"},
      {"deep-forest", "deep-forest"}, {"", "porcelain"}, {nullptr, "porcelain"},
  };
  for (const auto& c : cases) {
    auto a = p.post("/api/app-icon", {{"theme", c.theme}});
    ASSERT_EQ(a.status, 200) << c.theme;
    // Only a macOS window can change its icon.
    EXPECT_EQ(a.json_body(), json({{"ok", false}, {"theme", c.applied}})) << c.theme;

    // Saves the same raw theme and reads it back through the icon endpoint, which must clean it
    // exactly as the POST did. With deep-forest saved just before the empty theme, porcelain
    // cannot be a leftover.
    p.put("/api/appearance", {{"cv_theme", c.theme}});
    EXPECT_EQ(p.get("/api/app-icon").json_body()["theme"], c.applied) << c.theme;
  }
  // A null body is handled like a missing theme, not as an error.
  auto no_body = p.send("POST", "/api/app-icon", "null");
  EXPECT_EQ(no_body.status, 200);
  EXPECT_EQ(no_body.json_body(), json({{"ok", false}, {"theme", "porcelain"}}));
}

}  // namespace
