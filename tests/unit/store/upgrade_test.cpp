// init_db on real database files: a new shop, a second start, and databases
// left by older builds.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/access/access.h"
#include "app/host/db.h"
#include "app/store/store.h"
#include "support/temp_dir.h"

namespace {

using cv::json;

// A database file in a folder of its own, removed with the folder.
class DbFile {
 public:
  // Gives the same path at each call, so a test can close its connection and open the same file
  // again.
  std::string path() const { return dir_ / "inventory.db"; }

 private:
  // Tests declare the DbFile before the Db, so the connection is destroyed first and the folder
  // after it.
  cvtest::TempDir dir_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope instead of setting it. Only the pointer to the
  // name is kept, so the name must outlive the object; a string literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the environment changes.
    if (const char* old = getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  // Empty means the variable was not set at all, which the destructor restores with unsetenv; a
  // variable set to an empty text is put back as such.
  std::optional<std::string> old_;
};

// Used with regex_match, so the whole text must have this shape, down to the minute and with no
// seconds. It checks digits, not ranges: 2026-99-99 99:99 would match too.
const std::regex MOMENT("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}");

// Every schema object and every row, per table, to compare two states.
std::map<std::string, std::string> dump(cv::Db& db) {
  std::map<std::string, std::string> out;
  // sqlite_master also lists sqlite_sequence once a table uses AUTOINCREMENT, so the id counters
  // are part of the compared state.
  for (const auto& o : db.all("SELECT type, name, sql FROM sqlite_master ORDER BY type, name")) {
    const std::string name = o["name"].get<std::string>();
    std::string text = o.dump();
    // Table names cannot be bound as parameters, hence the quoted name in the text. Ordering by
    // rowid gives equal tables equal text, and SELECT * makes an added column show up as a
    // difference.
    if (o["type"] == "table") text += json(db.all("SELECT * FROM \"" + name + "\" ORDER BY rowid")).dump();
    // The type is part of the key, so a trigger and a table with the same name would not overwrite
    // each other.
    out[o["type"].get<std::string>() + " " + name] = text;
  }
  return out;
}

// Equal sizes plus every old key found in the new map mean that both hold the same keys, so added
// and dropped objects are both noticed. The ASSERT lines leave only this helper; the calling test
// goes on.
void expect_same(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [name, text] : before) {
    auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name;
    EXPECT_EQ(text, it->second) << name;
  }
}

// Returns text values as they are and wraps anything else in angle brackets. A missing key and a
// stored NULL both give "<null>", and a value stored as the number 5 would give "<5>", so neither
// passes for ordinary text.
std::string setting_of(cv::Db& db, const std::string& key) {
  json v = db.scalar("SELECT value FROM settings WHERE key=?", {key});
  return v.is_string() ? v.get<std::string>() : "<" + v.dump() + ">";
}

// Leaves out SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings along,
// which the written-out list does not contain.
std::set<std::string> user_tables(cv::Db& db) {
  std::set<std::string> out;
  for (const auto& r : db.all("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"))
    out.insert(r["name"].get<std::string>());
  return out;
}

// Every table a new shop has, with its columns in order: written out here,
// not read from the definitions that create them.
const std::map<std::string, std::vector<std::string>> SHOP_COLUMNS = {
    {"phones", {"id", "brand", "model", "variant", "imei1", "imei2", "serial", "storage", "ram", "color", "condition",
      "battery_health", "warranty", "purchase_price", "sale_price", "supplier", "purchase_date", "status", "notes",
      "created_at", "sold_at", "code", "grade", "purchase_currency", "purchase_price_orig", "fx_rate", "payment_source",
      "payment_person", "payment_id", "created_by"}},
    {"phone_events", {"id", "phone_id", "event", "details", "created_at"}},
    {"qc", {"phone_id", "display", "speaker", "mic", "battery", "camera", "touch", "wifi", "network", "remarks",
      "checked_by", "checked_at"}},
    {"sales", {"id", "invoice_no", "date", "customer_name", "customer_phone", "payment_method", "subtotal", "discount",
      "vat_percent", "vat_amount", "total", "profit", "notes", "created_at", "user_id", "customer_id", "points_earned",
      "points_redeemed", "warranty_days", "warranty_until", "footer_note", "currency", "fx_rate"}},
    {"sale_items", {"id", "sale_id", "phone_id", "brand", "model", "imei1", "price", "color", "storage", "grade"}},
    {"payments", {"id", "sale_id", "amount", "date", "method", "notes", "user_id", "created_at"}},
    {"returns", {"id", "phone_id", "sale_id", "date", "reason", "condition_after", "refund_amount", "notes",
      "created_at"}},
    {"customers", {"id", "name", "phone", "points", "total_spent", "visits", "created_at"}},
    {"loyalty_tx", {"id", "customer_id", "sale_id", "points", "kind", "created_at"}},
    {"suppliers", {"id", "name", "phone", "email", "address", "trn", "notes", "created_at"}},
    {"purchases", {"id", "bill_no", "supplier_id", "date", "subtotal", "discount", "total", "notes", "user_id",
      "created_at", "currency", "fx_rate", "subtotal_orig", "discount_orig", "total_orig", "payment_source",
      "payment_person"}},
    {"purchase_items", {"id", "purchase_id", "phone_id", "buy_price", "buy_price_orig"}},
    {"shipments", {"id", "ship_no", "supplier", "date", "status", "currency", "fx_rate", "total", "total_orig", "units",
      "notes", "lines", "user_id", "received_at", "created_at", "payment_source", "payment_person"}},
    {"shipment_items", {"id", "shipment_id", "phone_id", "brand", "model", "buy_price"}},
    {"stock_payments", {"id", "date", "ref", "kind", "source", "person", "amount", "user_id", "created_at"}},
    {"phone_repairs", {"id", "phone_id", "date", "part", "notes", "amount", "source", "person", "ref", "user_id",
      "created_at"}},
    {"phone_discounts", {"id", "phone_id", "date", "reason", "notes", "amount", "source", "person", "ref", "user_id",
      "created_at"}},
    {"expenses", {"id", "date", "category", "amount", "method", "notes", "user_id", "created_at"}},
    {"drawer", {"id", "date", "kind", "amount", "method", "reason", "ref", "user_id", "created_at", "dtype", "slip"}},
    {"closings", {"id", "date", "expected_cash", "counted_cash", "diff", "card_total", "notes", "user_id",
      "created_at"}},
    {"capital", {"id", "date", "source", "person", "account", "amount", "notes", "user_id", "created_at"}},
    {"capital_repayments", {"id", "capital_id", "date", "person", "account", "amount", "notes", "user_id",
      "created_at"}},
    {"repairs", {"id", "job_no", "date_in", "customer_name", "customer_phone", "brand", "model", "imei", "issue",
      "status", "est_cost", "advance", "final_cost", "date_out", "notes", "user_id", "created_at", "technician"}},
    {"repair_photos", {"id", "repair_id", "kind", "filename", "created_at"}},
    {"users", {"id", "username", "password_hash", "role", "active", "created_at", "pin", "pin_hash"}},
    {"sessions", {"token", "user_id", "created_at"}},
    {"settings", {"key", "value"}},
    {"audit", {"id", "user_id", "username", "action", "detail", "created_at"}},
    {"fx_rates", {"code", "name", "rate", "base", "updated"}},
    {"vault", {"id", "master_hash", "created_at", "updated_at"}},
    {"display_state", {"id", "payload", "updated"}},
    {"ai_config", {"id", "provider", "api_key", "model", "base_url", "updated_at"}},
    {"ai_reports", {"id", "username", "text", "created_at"}},
};

TEST(InitDb, NewDatabaseHasEveryTableAndItsSeedRows) {
  DbFile f;
  cv::Db db(f.path());
  cv::init_db(db);

  std::set<std::string> expected_tables;
  for (const auto& [table, columns] : SHOP_COLUMNS) {
    expected_tables.insert(table);
    // Compares vectors, so the order of the columns counts here, unlike in the upgrade test, where
    // added columns may stand elsewhere.
    EXPECT_EQ(db.columns(table), columns) << table;
  }
  // Comparing whole sets fails for a table too many as well as for one missing. A table added to
  // the schema therefore has to be added to SHOP_COLUMNS too.
  EXPECT_EQ(user_tables(db), expected_tables);
  for (const char* index : {"idx_phones_code", "idx_customers_phone", "idx_phone_repairs_phone", "idx_phone_discounts_phone"})
    EXPECT_TRUE(db.one("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?", {index})) << index;

  // These are 20 of the 34 keys. The others, apart from display_key, are covered only by the row
  // count below, so a changed default among them would not fail here.
  const std::map<std::string, std::string> settings = {
      {"shop_name", "Celvano Pro"}, {"shop_tagline", "FUTURE OF MOBILE RETAIL"}, {"currency", "AED"},
      {"vat_percent", "5"}, {"invoice_prefix", "INV"}, {"invoice_next", "1001"}, {"sticker_warranty", "0"},
      {"sticker_size", "medium"}, {"low_stock_limit", "5"}, {"phone_next", "1"}, {"screen_lock_minutes", "never"},
      {"repair_next", "1001"}, {"owner_whatsapp", ""}, {"default_cc", "971"}, {"loyalty_earn", "50"},
      {"loyalty_value", "1"}, {"dead_days", "45"}, {"warranty_default_days", "365"}, {"shipment_next", "1"},
      {"phonecode_seq_v1", "1"},
  };
  for (const auto& [key, value] : settings) EXPECT_EQ(setting_of(db, key), value) << key;
  // The key is drawn at random, so only its form can be tested: eight lower-case hex digits. A
  // missing key reads as "<null>" and fails the match.
  EXPECT_TRUE(std::regex_match(setting_of(db, "display_key"), std::regex("[0-9a-f]{8}")));
  // 24 base keys, 9 from later steps and the display key; nothing else.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM settings"), 34);

  auto users = db.all("SELECT * FROM users");
  // Stops the test if there is not exactly one user, since the lines below read users[0].
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]["username"], "owner");
  EXPECT_EQ(users[0]["role"], "owner");
  EXPECT_EQ(users[0]["active"], 1);
  EXPECT_EQ(users[0]["pin"], "");
  EXPECT_TRUE(std::regex_match(users[0]["created_at"].get<std::string>(), MOMENT));
  // Tests the form only: a round count, a salt of 16 letters or digits, and 64 hex digits, which
  // are the 32 bytes of a SHA-256 result. The round count may change without breaking the test.
  EXPECT_TRUE(std::regex_match(users[0]["password_hash"].get<std::string>(),
                               std::regex("pbkdf2:sha256:\\d+\\$[A-Za-z0-9]{16}\\$[0-9a-f]{64}")));

  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM fx_rates"), 155);
  // The same count as above, now with conditions: if 155 rows exist and 155 meet them, every row
  // does. GLOB is used because it tells upper from lower case, which LIKE by default does not for
  // these letters.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM fx_rates WHERE code GLOB '[A-Z][A-Z][A-Z]' AND name != '' "
                      "AND rate = 0 AND base = '' AND updated = ''"),
            155);

  // Comparing the dumped text pins the number of rows, the column order and the value types at
  // once: an id stored as text would print as "1" with quotes.
  EXPECT_EQ(json(db.all("SELECT * FROM vault")).dump(),
            R"([{"id":1,"master_hash":"","created_at":"","updated_at":""}])");
  EXPECT_EQ(json(db.all("SELECT * FROM display_state")).dump(), R"([{"id":1,"payload":"{}","updated":""}])");
  EXPECT_EQ(json(db.all("SELECT * FROM ai_config")).dump(),
            R"([{"id":1,"provider":"","api_key":"","model":"","base_url":"","updated_at":""}])");
}

TEST(InitDb, NewRowsTakeTheColumnDefaults) {
  DbFile f;
  cv::Db db(f.path());
  cv::init_db(db);
  struct Case {
    const char* table;
    const char* column;
    // Held as json so that one list can carry texts, numbers and null, the last meaning that the
    // column has no default.
    json value;
  };
  const Case cases[] = {
      {"phones", "brand", ""},           {"phones", "condition", "New"},      {"phones", "status", "In Stock"},
      {"phones", "purchase_price", 0.0}, {"phones", "fx_rate", 1.0},         {"phones", "payment_id", nullptr},
      {"phones", "code", ""},            {"sales", "payment_method", "Cash"}, {"sales", "vat_percent", 5.0},
      {"sales", "footer_note", nullptr}, {"sales", "user_id", nullptr},      {"sales", "points_earned", 0},
      {"sales", "fx_rate", 1.0},         {"payments", "method", "Cash"},      {"returns", "condition_after", "In Stock"},
      {"shipments", "status", "Pending"}, {"shipments", "lines", "[]"},      {"shipments", "units", 0},
      {"expenses", "method", "Cash"},    {"drawer", "method", "Cash"},        {"drawer", "dtype", ""},
      {"capital", "source", "Own funds"}, {"capital", "account", "Drawer"},  {"capital_repayments", "account", "Drawer"},
      {"repairs", "status", "Received"}, {"users", "role", "staff"},         {"users", "active", 1},
      {"users", "pin", ""},              {"customers", "points", 0},          {"phone_repairs", "amount", 0.0},
      {"phone_discounts", "reason", ""}, {"fx_rates", "rate", 0.0},           {"audit", "user_id", nullptr},
  };
  // One new row per table; keyed tables need a key of their own.
  std::map<std::string, std::string> row_of;
  // The inserts run in a pass of their own because several cases share a table: phones has many
  // cases but gets one row, whose WHERE condition is kept in row_of for the second pass.
  for (const auto& c : cases) {
    const std::string table = c.table;
    if (row_of.count(table)) continue;
    if (table == "fx_rates") {
      db.run("INSERT INTO fx_rates(code) VALUES('ZZZ')");
      row_of[table] = "code='ZZZ'";
    } else {
      // A users row is given a name of its own, while the other tables are filled from their
      // defaults alone.
      db.run("INSERT INTO " + table + (table == "users" ? "(username) VALUES('defaults')" : " DEFAULT VALUES"));
      // The id must be read straight after the insert, before the next table's insert replaces it.
      // Looking the row up by its own id matters for users, where the seeded owner is already
      // present.
      row_of[table] = "rowid=" + std::to_string(db.last_insert_id());
    }
  }
  for (const auto& c : cases) {
    const json got = db.scalar(std::string("SELECT ") + c.column + " FROM " + c.table + " WHERE " + row_of[c.table]);
    EXPECT_EQ(got, c.value) << c.table << "." << c.column;
  }
}

TEST(InitDb, NewDatabaseRefusesDuplicatesAndSecondSingleRows) {
  DbFile f;
  cv::Db db(f.path());
  cv::init_db(db);
  // Each statement sets just the column that must be unique and leaves the rest to the defaults.
  const char* twice[] = {
      "INSERT INTO sales(invoice_no) VALUES('INV-1001')",
      "INSERT INTO repairs(job_no) VALUES('RP-1001')",
      "INSERT INTO users(username) VALUES('Sara')",
      "INSERT INTO closings(date) VALUES('2026-03-01')",
      "INSERT INTO phones(code) VALUES('#00007')",
      "INSERT INTO customers(phone) VALUES('0501234567')",
  };
  for (const char* sql : twice) {
    // The first run has to succeed; it proves that the statement itself is valid, so the failure
    // of the second can only come from the repeated value.
    EXPECT_NO_THROW(db.run(sql)) << sql;
    EXPECT_ANY_THROW(db.run(sql)) << sql;
  }
  // User names are compared exactly: another letter case is another name.
  EXPECT_NO_THROW(db.run("INSERT INTO users(username) VALUES('sara')"));
  // One insert is enough here, as init_db has already created the owner.
  EXPECT_ANY_THROW(db.run("INSERT INTO users(username) VALUES('owner')"));
  // Id 2 is not taken in these tables, so the refusal comes from a rule on the id itself and not
  // from a duplicate key.
  for (const char* table : {"vault", "display_state", "ai_config"})
    EXPECT_ANY_THROW(db.run(std::string("INSERT INTO ") + table + "(id) VALUES(2)")) << table;

  // Ids are never handed out again after a delete.
  db.run("DELETE FROM phones");
  // The rows get rising ids in the order written, so the highest id belongs to Oppo.
  db.run("INSERT INTO phones(brand, code) VALUES('Apple', '#00001'), ('Nokia', '#00002'), ('Oppo', '#00003')");
  const json last = db.scalar("SELECT MAX(id) FROM phones");
  // The highest id is the one to delete: without AUTOINCREMENT, SQLite would take the largest
  // remaining id plus one and hand it out again. If Oppo had id 4, Vivo must get 5, not 4.
  db.run("DELETE FROM phones WHERE id=?", {last});
  db.run("INSERT INTO phones(brand, code) VALUES('Vivo', '#00004')");
  EXPECT_EQ(db.scalar("SELECT id FROM phones WHERE brand='Vivo'"), last.get<int64_t>() + 1);
  // A query that finds no row gives null, so this confirms that Oppo is really gone.
  EXPECT_EQ(db.scalar("SELECT id FROM phones WHERE brand='Oppo'"), nullptr);
}

TEST(InitDb, FirstOwnerGetsTheInstallationPasswordWhenLongEnough) {
  struct Case {
    const char* env;
    bool verifies;
  };
  // The last two cases fix the limit: four characters are accepted, three are not. With "abc" the
  // owner row is still created, but its hash does not verify against that text.
  const Case cases[] = {{"till-4242", true}, {"abcd", true}, {"abc", false}};
  for (const auto& c : cases) {
    // Has to be set before init_db, which creates the owner and its hash. Each case also uses a
    // new file, so no owner from the previous case is present.
    ScopedEnv env("CELVANO_OWNER_PASSWORD", c.env);
    DbFile f;
    cv::Db db(f.path());
    cv::init_db(db);
    const json hash = db.scalar("SELECT password_hash FROM users WHERE username='owner'");
    ASSERT_TRUE(hash.is_string()) << c.env;
    EXPECT_EQ(cv::cv_verify(hash.get<std::string>(), c.env), c.verifies) << c.env;
  }
}

TEST(InitDb, SecondStartChangesNothing) {
  DbFile f;
  cv::Db db(f.path());
  cv::init_db(db);
  // The dump holds the password hash, the display key and the id counters as well, so a second
  // start that replaced one of them with a new value would show up.
  const auto first = dump(db);
  cv::init_db(db);
  // The display key is drawn again but the first one stays.
  expect_same(first, dump(db));
}

TEST(InitDb, RepairsTheCountryCodeAtEveryStart) {
  DbFile f;
  cv::Db db(f.path());
  cv::init_db(db);
  struct Case {
    std::optional<std::string> stored;  // nothing: the key is absent
    const char* after;
  };
  // The cases mark out the rule: one to four digits are kept, and blanks around them are tolerated
  // and not trimmed. Five digits, a plus sign, letters or a blank between digits lead to 971.
  const Case cases[] = {
      {"+971", "971"}, {"12345", "971"}, {"", "971"},    {"abc", "971"},   {"4 4", "971"},
      {std::nullopt, "971"}, {"44", "44"},  {"0044", "0044"}, {" 44 ", " 44 "}, {"1", "1"},
  };
  for (const auto& c : cases) {
    // Removing the row first lets one loop body serve both the stored values and the absent key,
    // which is simply not inserted again.
    db.run("DELETE FROM settings WHERE key='default_cc'");
    if (c.stored) db.run("INSERT INTO settings(key, value) VALUES('default_cc', ?)", {*c.stored});
    db.commit();
    cv::init_db(db);
    EXPECT_EQ(setting_of(db, "default_cc"), c.after) << c.stored.value_or("(absent)");
  }
  // A NULL value differs from the absent key above: the row exists, so adding missing keys alone
  // would not repair it.
  db.run("UPDATE settings SET value=NULL WHERE key='default_cc'");
  db.commit();
  cv::init_db(db);
  EXPECT_EQ(setting_of(db, "default_cc"), "971");
}

TEST(InitDb, SeedCurrenciesComeBackWithoutTouchingKeptOnes) {
  DbFile f;
  cv::Db db(f.path());
  cv::init_db(db);
  db.run("DELETE FROM fx_rates WHERE code='JPY'");
  // Every column except the code is changed, so a seed step that overwrote existing rows would be
  // noticed in whichever column it touched.
  db.run("UPDATE fx_rates SET name='Dollar', rate=3.6725, base='AED', updated='2026-01-02 10:00' WHERE code='USD'");
  db.commit();
  cv::init_db(db);
  EXPECT_EQ(json(db.all("SELECT rate, base, updated FROM fx_rates WHERE code='JPY'")).dump(),
            R"([{"rate":0.0,"base":"","updated":""}])");
  EXPECT_EQ(json(db.all("SELECT name, rate, base, updated FROM fx_rates WHERE code='USD'")).dump(),
            R"([{"name":"Dollar","rate":3.6725,"base":"AED","updated":"2026-01-02 10:00"}])");
  // Deleting JPY left 154 rows; the total is right again only if that one came back and nothing
  // was added twice.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM fx_rates"), 155);
}

// The tables an early build kept, with only the columns that build had.
const char* OLD_DATABASE = R"sql(
CREATE TABLE phones(id INTEGER PRIMARY KEY AUTOINCREMENT, brand TEXT, model TEXT, imei1 TEXT, status TEXT, code TEXT);
INSERT INTO phones VALUES(4, 'Apple', 'iPhone 11', '356000000000004', 'In Stock', 'CV-ABCDEF');
INSERT INTO phones VALUES(9, 'Samsung', 'S21', '356000000000009', 'Sold', '');
INSERT INTO phones VALUES(12, 'Nokia', '3310', '356000000000012', 'In Stock', 'CV-XYZ234');
CREATE TABLE sales(id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_no TEXT UNIQUE, date TEXT, total REAL);
INSERT INTO sales VALUES(1, 'INV-1001', '2019-03-02', 1050.5);
CREATE TABLE drawer(id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT, kind TEXT, amount REAL);
INSERT INTO drawer VALUES(1, '2019-03-02', 'in', 100), (2, '2019-03-02', 'out', 40), (3, '2019-03-02', 'float', 5);
CREATE TABLE phone_repairs(id INTEGER PRIMARY KEY AUTOINCREMENT, phone_id INTEGER, cost REAL, description TEXT);
INSERT INTO phone_repairs VALUES(1, 4, 25, 'screen');
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);
INSERT INTO settings VALUES('default_cc', '+971'), ('shop_name', 'Mobile Hub'), ('phone_next', '57');
)sql";

TEST(InitDb, UpgradesAnOldDatabase) {
  DbFile f;
  cv::Db db(f.path());
  // The old tables must exist before init_db runs, so that it meets them as an upgrade and not as
  // a new shop.
  db.script(OLD_DATABASE);
  db.commit();
  cv::init_db(db);

  // All three phones are renumbered in order of id, whether they had a code or not. The gaps
  // between ids 4, 9 and 12 do not carry over into the codes.
  EXPECT_EQ(json(db.all("SELECT id, code FROM phones ORDER BY id")).dump(),
            R"([{"id":4,"code":"#00001"},{"id":9,"code":"#00002"},{"id":12,"code":"#00003"}])");
  // The stored 57 is replaced: codes 1 to 3 have been given out, so 4 is next. This counter and
  // default_cc are existing settings that the upgrade does change.
  EXPECT_EQ(setting_of(db, "phone_next"), "4");
  // Marks the renumbering as done; the next test shows that later starts then leave the codes
  // alone.
  EXPECT_EQ(setting_of(db, "phonecode_seq_v1"), "1");
  EXPECT_EQ(setting_of(db, "shop_name"), "Mobile Hub");  // existing values are never changed
  EXPECT_EQ(setting_of(db, "default_cc"), "971");

  // The old database has no payments table. Its one sale gets a payment over the full total of
  // 1050.5, so that it counts as paid.
  auto payments = db.all("SELECT * FROM payments");
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0]["sale_id"], 1);
  EXPECT_EQ(payments[0]["amount"], 1050.5);
  // The payment carries the date of the sale, while created_at below is tested only for its form.
  EXPECT_EQ(payments[0]["date"], "2019-03-02");
  EXPECT_EQ(payments[0]["method"], "Cash");
  EXPECT_EQ(payments[0]["notes"], "auto (pre-v7 sale)");
  EXPECT_EQ(payments[0]["user_id"], nullptr);
  EXPECT_TRUE(std::regex_match(payments[0]["created_at"].get<std::string>(), MOMENT));

  // The type follows from the kind: in becomes paidin and out becomes paidout. A kind outside
  // these two, here float, keeps an empty type.
  EXPECT_EQ(json(db.all("SELECT id, dtype, slip FROM drawer ORDER BY id")).dump(),
            R"([{"id":1,"dtype":"paidin","slip":""},{"id":2,"dtype":"paidout","slip":""},)"
            R"({"id":3,"dtype":"","slip":""}])");
  // The old cost and description columns are carried over into amount and notes; part has no old
  // counterpart and becomes Other.
  EXPECT_EQ(json(db.all("SELECT amount, notes, part FROM phone_repairs")).dump(),
            R"([{"amount":25.0,"notes":"screen","part":"Other"}])");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM users WHERE username='owner' AND role='owner'"), 1);

  // Every table ends with every column of its final form; added ones may
  // stand in another order.
  for (const auto& [table, columns] : SHOP_COLUMNS) {
    // Compared as a set and in one direction only: old columns that the final form no longer has,
    // such as cost in phone_repairs, may remain.
    const auto have = db.columns(table);
    const std::set<std::string> have_set(have.begin(), have.end());
    // Collects the missing names, so that one failure lists all of them for a table.
    std::string missing;
    for (const auto& c : columns)
      if (!have_set.count(c)) missing += " " + c;
    EXPECT_EQ(missing, "") << table << " lacks" << missing;
  }
}

TEST(InitDb, OldDatabaseStartsAgainWithoutRedoingOneTimeWork) {
  DbFile f;
  cv::Db db(f.path());
  db.script(OLD_DATABASE);
  db.commit();
  cv::init_db(db);

  // Codes given after the renumbering stay; a sale with any payment row, even
  // one of 0, gets no automatic one; new drawer rows with no type get one.
  db.run("INSERT INTO phones(id, brand, code) VALUES(13, 'Oppo', '#00042')");
  db.run("INSERT INTO sales(id, invoice_no, date, total) VALUES(2, 'INV-1002', '2019-03-03', 80)");
  db.run("INSERT INTO payments(sale_id, amount) VALUES(2, 0)");
  // One row without a type and one with a type of its own: the first must be filled from its kind,
  // the second must not be turned into paidin.
  db.run("INSERT INTO drawer(id, kind, dtype) VALUES(4, 'in', NULL), (5, 'in', 'deposit')");
  // The old and new columns hold different values on purpose of the check: if the carry-over ran
  // again, amount would go from 12 to 30 and notes from "new cell" to "x".
  db.run("INSERT INTO phone_repairs(phone_id, amount, part, notes, cost, description) VALUES(9, 12, 'Battery', 'new cell', 30, 'x')");
  db.commit();
  cv::init_db(db);

  // A second renumbering would have made this the fourth phone and its code #00004.
  EXPECT_EQ(db.scalar("SELECT code FROM phones WHERE id=13"), "#00042");
  EXPECT_EQ(db.scalar("SELECT code FROM phones WHERE id=4"), "#00001");
  // The counter is not moved past the hand-written #00042, which shows that it is not worked out
  // again from the codes.
  EXPECT_EQ(setting_of(db, "phone_next"), "4");
  EXPECT_EQ(json(db.all("SELECT sale_id, amount FROM payments ORDER BY id")).dump(),
            R"([{"sale_id":1,"amount":1050.5},{"sale_id":2,"amount":0.0}])");
  EXPECT_EQ(json(db.all("SELECT id, dtype FROM drawer WHERE id >= 4 ORDER BY id")).dump(),
            R"([{"id":4,"dtype":"paidin"},{"id":5,"dtype":"deposit"}])");
  EXPECT_EQ(json(db.all("SELECT amount, part, notes FROM phone_repairs WHERE phone_id=9")).dump(),
            R"([{"amount":12.0,"part":"Battery","notes":"new cell"}])");

  // The second start still had a drawer row to fill in, so the state is taken after it; a third
  // start must then change nothing.
  const auto before = dump(db);
  cv::init_db(db);
  expect_same(before, dump(db));
}

TEST(InitDb, DuplicateOldCodesStopStartUpAfterTheEarlierStepsAreSaved) {
  DbFile f;
  {
    // The inner block closes this connection before the file is opened again, so the checks below
    // see only what was really saved to disk.
    cv::Db db(f.path());
    // Phones 1 and 2 share a code, so a unique index on that column cannot be built.
    db.script(R"sql(
      CREATE TABLE phones(id INTEGER PRIMARY KEY AUTOINCREMENT, brand TEXT, code TEXT);
      INSERT INTO phones VALUES(1, 'Apple', 'CV-AAAAAA'), (2, 'Nokia', 'CV-AAAAAA'), (3, 'Oppo', '');
    )sql");
    db.commit();
    EXPECT_ANY_THROW(cv::init_db(db));
  }
  // init_db is not called on this second connection, which leaves the half-upgraded state as the
  // failed start left it.
  cv::Db db(f.path());
  EXPECT_EQ(setting_of(db, "shop_name"), "Celvano Pro");
  // Still the seed value: the renumbering, which sets both this counter and the marker below, has
  // not taken effect.
  EXPECT_EQ(setting_of(db, "phone_next"), "1");
  EXPECT_EQ(setting_of(db, "phonecode_seq_v1"), "<null>");
  EXPECT_TRUE(db.has_table("phone_events"));
  EXPECT_TRUE(db.has_table("returns"));
  // Together with the two tables above, this places the failure: phone_events and returns are
  // created before it, users only after it.
  EXPECT_FALSE(db.has_table("users"));
  EXPECT_FALSE(db.one("SELECT 1 FROM sqlite_master WHERE name='idx_phones_code'"));
  // The phone without a code got a random one before the index failed.
  const json code = db.scalar("SELECT code FROM phones WHERE id=3");
  ASSERT_TRUE(code.is_string());
  // The six characters come from a set without the letters I, L and O and the digits 0 and 1.
  EXPECT_TRUE(std::regex_match(code.get<std::string>(), std::regex("CV-[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{6}")))
      << code;
  // The duplicate stays as it was; start-up does not settle the clash by giving one of the phones
  // a new code.
  EXPECT_EQ(db.scalar("SELECT code FROM phones WHERE id=2"), "CV-AAAAAA");
}

}  // namespace
