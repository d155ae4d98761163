// The audit trail and phone history helpers, and the theme-name cleaning
// behind the application icon.
#include <gtest/gtest.h>

#include <memory>

#include <regex>
#include <string>

#include "app/host/db.h"
#include "app/store/store.h"
#include "support/temp_dir.h"

namespace {

using cv::json;

// Used with regex_match, so the whole text must fit and a moment with seconds would fail. It
// checks the shape alone, not whether the month or hour exists.
const std::regex MOMENT("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}");

// A database with the two record tables, in a folder removed afterwards.
class Records : public ::testing::Test {
 protected:
  // The commit ends the set-up, so a test that calls rollback() undoes its own rows and keeps the
  // tables, and in_transaction() later tells about the test's own writes.
  Records() {
    db_ = std::make_unique<cv::Db>(dir_ / "inventory.db");
    cv::create_table(*db_, "audit");
    cv::create_table(*db_, "phone_events");
    cv::create_table(*db_, "settings");
    db_->commit();
  }
  cv::Db& db() { return *db_; }

 private:
  cvtest::TempDir dir_;  // goes after the database it holds
  std::unique_ptr<cv::Db> db_;
};

// Takes a string rather than a char so that a character of several UTF-8 bytes can be repeated
// whole.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Records, AuditDetailIsCutToFiveHundredCharacters) {
  struct Case {
    std::string detail;
    std::string stored;
  };
  // The multi-byte cases tell a cut by characters from a cut by bytes. 499 letters and two
  // accented ones are 501 characters in 503 bytes; 500 characters in 501 bytes are kept, and no
  // character is split.
  const Case cases[] = {
      {"", ""},
      {repeat("a", 500), repeat("a", 500)},
      {repeat("a", 800), repeat("a", 500)},
      {repeat("b", 499) + "\xc3\xa9\xc3\xa9", repeat("b", 499) + "\xc3\xa9"},  // characters, not bytes
      {repeat("\xd8\xb4", 800), repeat("\xd8\xb4", 500)},
      {repeat("\xf0\x9f\x93\xb1", 501), repeat("\xf0\x9f\x93\xb1", 500)},
  };
  for (const auto& c : cases) {
    // Leaves one row at a time in the table, so the scalar query below can't pick up the row of an
    // earlier case.
    db().run("DELETE FROM audit");
    cv::audit_log(db(), "phone.edit", c.detail);
    EXPECT_EQ(db().scalar("SELECT detail FROM audit"), c.stored) << c.detail.size() << " bytes";
  }
}

TEST_F(Records, AuditOutsideARequestIsBySystemAndLeftToTheCaller) {
  cv::audit_log(db(), "settings");
  auto rows = db().all("SELECT * FROM audit");
  ASSERT_EQ(rows.size(), 1u);
  // SQL NULL comes back as JSON null. The detail left out of the call is stored as an empty text
  // instead.
  EXPECT_EQ(rows[0]["user_id"], nullptr);
  EXPECT_EQ(rows[0]["username"], "system");
  EXPECT_EQ(rows[0]["action"], "settings");
  EXPECT_EQ(rows[0]["detail"], "");
  EXPECT_TRUE(std::regex_match(rows[0]["created_at"].get<std::string>(), MOMENT));
  // Written inside the caller's transaction, which decides its fate.
  EXPECT_TRUE(db().in_transaction());
  // If audit_log had committed by itself, the row would survive this rollback and the count would
  // be 1.
  db().rollback();
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM audit"), 0);
}

TEST_F(Records, AuditFailureNeverFailsTheOperation) {
  // Stays uncommitted while the audit write fails. Finding the value after the commit shows that
  // the failure neither threw nor rolled back the caller's work.
  db().run("INSERT INTO settings(key, value) VALUES('shop_name', 'Mobile Hub')");
  db().run("DROP TABLE audit");
  EXPECT_NO_THROW(cv::audit_log(db(), "settings", "shop settings updated"));
  db().commit();
  EXPECT_EQ(db().scalar("SELECT value FROM settings WHERE key='shop_name'"), "Mobile Hub");

  // A refused row (here by a check the trail table carries) is dropped alone.
  db().script("CREATE TABLE audit(id INTEGER PRIMARY KEY, user_id INTEGER, username TEXT, action TEXT,"
              " detail TEXT CHECK (length(detail) < 5), created_at TEXT)");
  db().run("INSERT INTO settings(key, value) VALUES('vat_percent', '5')");
  // The detail has 22 characters, so the check of fewer than 5 refuses the row. The final count of
  // 0 confirms that the failing path was really taken.
  EXPECT_NO_THROW(cv::audit_log(db(), "settings", "too long for the check"));
  db().commit();
  EXPECT_EQ(db().scalar("SELECT value FROM settings WHERE key='vat_percent'"), "5");
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM audit"), 0);
}

TEST_F(Records, PhoneEventsAreWrittenInTheCallersTransaction) {
  cv::log_event(db(), 7, "created");
  cv::log_event(db(), 7, "sold", "INV-1001");
  EXPECT_TRUE(db().in_transaction());
  db().commit();
  // Written after the commit and then rolled back, so two rows remain, both for phone 7.
  cv::log_event(db(), 8, "created");
  db().rollback();

  auto rows = db().all("SELECT phone_id, event, details, created_at FROM phone_events ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["phone_id"], 7);
  EXPECT_EQ(rows[0]["event"], "created");
  EXPECT_EQ(rows[0]["details"], "");
  EXPECT_EQ(rows[1]["event"], "sold");
  EXPECT_EQ(rows[1]["details"], "INV-1001");
  for (const auto& r : rows) EXPECT_TRUE(std::regex_match(r["created_at"].get<std::string>(), MOMENT));
}

// Unwanted characters are dropped first, and what is left must equal a known theme, otherwise the
// result is empty. " glass-dark!" loses its space and exclamation mark and is found, while
// "aurora" needs no cleaning and is still turned down.
TEST(ThemeName, KeepsLowerCaseLettersDigitsAndDashesOfAKnownTheme) {
  struct Case {
    const char* raw;
    const char* clean;
  };
  const Case cases[] = {
      {"noir", "noir"},
      {"noir ", "noir"},
      {" glass-dark!", "glass-dark"},
      {"deep forest", ""},       // "deepforest" is no theme
      {"Noir", ""},              // capitals are dropped, not lowered: "oir"
      {"NOIR", ""},
      {"n\xc3\xb6ir", ""},       // "nir"
      {"sky!!!!!!!!!!!!!!!!!!!!!!!!!!!!", "sky"},  // dropped before the cut
      {"persian-midnight-extra-long", ""},         // cut to 24, then unknown
      {"", ""},
      {"aurora", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::clean_theme(c.raw), c.clean) << "'" << c.raw << "'";

  ASSERT_EQ(cv::theme_icons().size(), 21u);
  // Each listed name must pass through the cleaning unchanged. A theme named with a capital or an
  // underscore would fail here, since it could never be chosen.
  for (const auto& t : cv::theme_icons()) EXPECT_EQ(cv::clean_theme(t), t);
}

}  // namespace
