// init_db: the upgrade steps, in the order every database has to go through
// them. Each step looks at what is there first, so any step may run again;
// each commits on its own so a failure keeps the steps already done.
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "app/host/host.h"
#include "app/host/secrets.h"
#include "app/store/store.h"

namespace cv {

namespace {

const char CODE_ALPHABET[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

void random_bytes(unsigned char* out, int n) {
  if (RAND_bytes(out, n) != 1) throw std::runtime_error("no secure random source");
}

// One character of CODE_ALPHABET, each equally likely.
char random_code_char() {
  const unsigned n = sizeof CODE_ALPHABET - 1;  // 31
  while (true) {
    unsigned char b;
    random_bytes(&b, 1);
    if (b < 248) return CODE_ALPHABET[b % n];
  }
}

void insert_setting_if_missing(Db& db, const std::string& key, const std::string& value) {
  db.run("INSERT OR IGNORE INTO settings(key, value) VALUES(?, ?)", {key, value});
}

void create_index(Db& db, const std::string& sql) { db.run(sql); }

// The password the first owner account gets: an installation setting.
std::string initial_owner_password() {
  const char* env = std::getenv("CELVANO_OWNER_PASSWORD");
  if (env && std::string(env).size() >= 4) return env;
  if (env && *env) std::fprintf(stderr, "CELVANO_OWNER_PASSWORD is shorter than 4 characters; a random password is used.\n");
  return random_hex(24);  // never shown: the owner sets a password or PIN later
}

void step_base_tables(Db& db) {
  for (const char* t : {"phones", "sales", "sale_items", "settings"}) create_table(db, t);
  for (const auto& s : base_settings()) insert_setting_if_missing(db, s.key, s.value);
  db.commit();
}

void migrate_v5(Db& db) {
  create_table(db, "phone_events");
  create_table(db, "returns");
  add_column(db, "phones", "code");
  db.commit();

  std::set<std::string> used;
  for (const auto& r : db.all("SELECT code FROM phones WHERE code IS NOT NULL AND code != ''"))
    used.insert(str_of(r, "code"));
  for (const auto& r : db.all("SELECT id FROM phones WHERE code IS NULL OR code = ''")) {
    for (int attempt = 0; attempt < 300; ++attempt) {
      std::string candidate = "CV-";
      for (int i = 0; i < 6; ++i) candidate += random_code_char();
      if (used.count(candidate)) continue;
      used.insert(candidate);
      db.run("UPDATE phones SET code=? WHERE id=?", {candidate, r["id"]});
      break;
    }
  }
  db.commit();
  create_index(db, "CREATE UNIQUE INDEX IF NOT EXISTS idx_phones_code ON phones(code)");
  db.commit();
}

void migrate_v7(Db& db) {
  for (const char* t : {"users", "sessions", "suppliers", "purchases", "purchase_items", "expenses", "payments", "repairs"})
    create_table(db, t);
  add_column(db, "sales", "user_id");
  db.commit();

  if (db.scalar("SELECT COUNT(*) FROM users").get<int64_t>() == 0) {
    db.run("INSERT INTO users(username, password_hash, role, active, created_at) VALUES('owner', ?, 'owner', 1, ?)",
           {cv_hash(initial_owner_password()), now_moment()});
  }
  db.run(
      "INSERT INTO payments(sale_id, amount, date, method, notes, user_id, created_at) "
      "SELECT s.id, s.total, s.date, 'Cash', 'auto (pre-v7 sale)', NULL, ? FROM sales s "
      "WHERE NOT EXISTS (SELECT 1 FROM payments p WHERE p.sale_id = s.id) ORDER BY s.id",
      {now_moment()});
  insert_setting_if_missing(db, "repair_next", "1001");
  db.commit();
}

void migrate_v8(Db& db) {
  create_table(db, "customers");
  create_index(db, "CREATE UNIQUE INDEX IF NOT EXISTS idx_customers_phone ON customers(phone)");
  for (const char* t : {"loyalty_tx", "audit", "drawer", "closings", "display_state", "repair_photos"})
    create_table(db, t);
  db.run("INSERT OR IGNORE INTO display_state(id, payload, updated) VALUES(1, '{}', '')");
  add_column(db, "users", "pin");
  for (const char* c : {"customer_id", "points_earned", "points_redeemed", "warranty_days", "warranty_until", "footer_note"})
    add_column(db, "sales", c);
  add_column(db, "repairs", "technician");
  add_column(db, "phones", "grade");
  for (const char* c : {"color", "storage", "grade"}) add_column(db, "sale_items", c);

  const std::string display_key = random_hex(4);  // drawn every start, kept only the first time
  for (const char* key : {"owner_whatsapp", "default_cc", "loyalty_earn", "loyalty_value", "dead_days",
                          "warranty_default_days"})
    insert_setting_if_missing(db, key, setting_default(key));
  insert_setting_if_missing(db, "display_key", display_key);
  db.commit();
}

void migrate_v82(Db& db) {
  create_table(db, "qc");
  db.commit();
}

void migrate_v9(Db& db) {
  create_table(db, "fx_rates");
  for (const auto& c : fx_seed())
    db.run("INSERT OR IGNORE INTO fx_rates(code, name, rate, base, updated) VALUES(?, ?, 0, '', '')", {c.code, c.name});
  for (const char* c : {"currency", "fx_rate", "subtotal_orig", "discount_orig", "total_orig"}) add_column(db, "purchases", c);
  add_column(db, "purchase_items", "buy_price_orig");
  for (const char* c : {"purchase_currency", "purchase_price_orig", "fx_rate", "payment_source", "payment_person", "payment_id"})
    add_column(db, "phones", c);
  add_column(db, "sales", "currency");
  add_column(db, "sales", "fx_rate");
  db.commit();
}

void migrate_v10(Db& db) {
  create_table(db, "shipments");
  create_table(db, "shipment_items");
  insert_setting_if_missing(db, "shipment_next", "1");
  db.commit();
}

void migrate_v11(Db& db) {
  add_column(db, "drawer", "dtype");
  add_column(db, "drawer", "slip");
  db.run("UPDATE drawer SET dtype='paidin' WHERE (dtype IS NULL OR dtype='') AND kind='in'");
  db.run("UPDATE drawer SET dtype='paidout' WHERE (dtype IS NULL OR dtype='') AND kind='out'");
  db.commit();
}

void migrate_v12(Db& db) {
  if (setting(db, "phonecode_seq_v1") == "1") return;
  // Two passes so the unique index never sees a code twice mid-way.
  db.run("UPDATE phones SET code = '~' || id");
  int64_t n = 0;
  for (const auto& r : db.all("SELECT id FROM phones ORDER BY id")) {
    ++n;
    db.run("UPDATE phones SET code=? WHERE id=?", {fmt::format("#{:05d}", n), r["id"]});
  }
  db.run("INSERT OR REPLACE INTO settings(key, value) VALUES('phone_next', ?)", {std::to_string(n + 1)});
  db.run("INSERT OR REPLACE INTO settings(key, value) VALUES('phonecode_seq_v1', '1')");
  db.commit();
}

void migrate_v13(Db& db) {
  create_table(db, "vault");
  db.run("INSERT OR IGNORE INTO vault(id, master_hash) VALUES(1, '')");
  db.commit();
}

void migrate_v14(Db& db) {
  for (const char* t : {"capital", "stock_payments", "capital_repayments"}) create_table(db, t);
  for (const char* t : {"purchases", "shipments"}) {
    add_column(db, t, "payment_source");
    add_column(db, t, "payment_person");
  }
  db.commit();
}

void migrate_v15(Db& db) {
  add_column(db, "phones", "created_by");
  db.commit();
}

void migrate_v16(Db& db) {
  create_table(db, "ai_config");
  add_column(db, "ai_config", "base_url");
  db.run("INSERT OR IGNORE INTO ai_config(id, provider, api_key, model) VALUES(1, '', '', '')");
  create_table(db, "ai_reports");
  db.commit();
}

const char* LEDGER_COLUMNS_REPAIRS[] = {"phone_id", "date", "part", "notes", "amount", "source", "person", "ref", "user_id", "created_at"};
const char* LEDGER_COLUMNS_DISCOUNTS[] = {"phone_id", "date", "reason", "notes", "amount", "source", "person", "ref", "user_id", "created_at"};

void migrate_v17(Db& db) {
  create_table(db, "phone_repairs");
  const auto before = db.columns("phone_repairs");
  auto had = [&](const char* c) {
    for (const auto& b : before)
      if (b == c) return true;
    return false;
  };
  for (const char* c : LEDGER_COLUMNS_REPAIRS) add_column(db, "phone_repairs", c);
  if (had("cost")) db.run("UPDATE phone_repairs SET amount = COALESCE(cost, 0) WHERE amount = 0 OR amount IS NULL");
  if (had("description"))
    db.run("UPDATE phone_repairs SET notes = description WHERE notes IS NULL OR notes = ''");
  db.run("UPDATE phone_repairs SET part = 'Other' WHERE part IS NULL OR part = ''");
  create_index(db, "CREATE INDEX IF NOT EXISTS idx_phone_repairs_phone ON phone_repairs(phone_id)");
  db.commit();
}

void migrate_v18(Db& db) {
  create_table(db, "phone_discounts");
  for (const char* c : LEDGER_COLUMNS_DISCOUNTS) add_column(db, "phone_discounts", c);
  create_index(db, "CREATE INDEX IF NOT EXISTS idx_phone_discounts_phone ON phone_discounts(phone_id)");
  db.commit();
}

bool is_country_code(const std::string& raw) {
  size_t b = raw.find_first_not_of(" \t\r\n");
  size_t e = raw.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  std::string t = raw.substr(b, e - b + 1);
  if (t.size() > 4) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

void repair_country_code(Db& db) {
  if (!is_country_code(setting(db, "default_cc")))
    db.run("INSERT OR REPLACE INTO settings(key, value) VALUES('default_cc', '971')");
  db.commit();
}

// PINs are kept only as hash texts; a PIN that an older build stored as
// typed is moved to its hash.
void secure_pins(Db& db) {
  add_column(db, "users", "pin_hash");
  for (const auto& r : db.all("SELECT id, pin FROM users WHERE TRIM(COALESCE(pin, '')) != ''"))
    db.run("UPDATE users SET pin_hash=?, pin='' WHERE id=?", {cv_hash(trim(str_of(r, "pin"))), r["id"]});
  db.commit();
}

// A table from an unusual older build may lack columns that no step above
// adds; every query of the program expects the final form, so the last step
// adds whatever is still missing.
void complete_columns(Db& db) {
  for (const auto& t : shop_tables()) {
    const auto have = db.columns(t.name);
    for (const auto& c : t.columns)
      if (std::find(have.begin(), have.end(), c.name) == have.end()) add_column(db, t.name, c.name);
  }
  db.commit();
}

// Indexes the everyday lookups need in a large shop: a scanned code, IMEI or
// serial, the stock filters, and a phone's sale lines and history.
void lookup_indexes(Db& db) {
  for (const char* sql : {
           "CREATE INDEX IF NOT EXISTS idx_phones_code_upper ON phones(upper(code))",
           "CREATE INDEX IF NOT EXISTS idx_phones_imei1 ON phones(imei1)",
           "CREATE INDEX IF NOT EXISTS idx_phones_imei2 ON phones(imei2)",
           "CREATE INDEX IF NOT EXISTS idx_phones_serial_upper ON phones(upper(serial))",
           "CREATE INDEX IF NOT EXISTS idx_phones_status ON phones(status)",
           // The stock screen's filter choices with their counts, read from
           // the index alone.
           "CREATE INDEX IF NOT EXISTS idx_phones_facets ON phones(brand, status, condition, grade)",
           "CREATE INDEX IF NOT EXISTS idx_phone_events_phone ON phone_events(phone_id)",
           "CREATE INDEX IF NOT EXISTS idx_sale_items_phone ON sale_items(phone_id)",
           "CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items(sale_id)",
           "CREATE INDEX IF NOT EXISTS idx_purchase_items_purchase ON purchase_items(purchase_id)",
           "CREATE INDEX IF NOT EXISTS idx_shipment_items_shipment ON shipment_items(shipment_id)",
           "CREATE INDEX IF NOT EXISTS idx_returns_phone ON returns(phone_id)",
           "CREATE INDEX IF NOT EXISTS idx_stock_payments_ref ON stock_payments(ref)",
           "CREATE INDEX IF NOT EXISTS idx_drawer_ref ON drawer(ref)",
           "CREATE INDEX IF NOT EXISTS idx_sales_date ON sales(date)",
           "CREATE INDEX IF NOT EXISTS idx_sales_customer ON sales(customer_id)",
           // A bill's payments summed from the index alone, for every bill
           // list's paid and due figures.
           "DROP INDEX IF EXISTS idx_payments_sale",
           "CREATE INDEX IF NOT EXISTS idx_payments_sale_amount ON payments(sale_id, amount)",
           "CREATE INDEX IF NOT EXISTS idx_payments_date ON payments(date)",
           "CREATE INDEX IF NOT EXISTS idx_returns_sale ON returns(sale_id)",
           "CREATE INDEX IF NOT EXISTS idx_returns_date ON returns(date)",
           "CREATE INDEX IF NOT EXISTS idx_loyalty_tx_customer ON loyalty_tx(customer_id)",
           // The period figures (statements, profit and loss) read a
           // period of expenses and of delivered repairs by day.
           "CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(date)",
           "CREATE INDEX IF NOT EXISTS idx_repairs_date_out ON repairs(date_out)",
       })
    db.run(sql);
  db.commit();
}

}  // namespace

void init_db(Db& db) {
  step_base_tables(db);
  migrate_v5(db);
  migrate_v7(db);
  migrate_v8(db);
  migrate_v82(db);
  migrate_v9(db);
  migrate_v10(db);
  migrate_v11(db);
  migrate_v12(db);
  migrate_v13(db);
  migrate_v14(db);
  migrate_v15(db);
  migrate_v16(db);
  migrate_v17(db);
  migrate_v18(db);
  repair_country_code(db);
  secure_pins(db);
  complete_columns(db);
  lookup_indexes(db);
}

void init_db() {
  Db db(paths().db_path);
  // Write-ahead logging: readers never wait for a writer, and a commit is one
  // sync of the log instead of a journal written, synced and deleted. A file
  // that cannot switch keeps its journal mode.
  sqlite3_exec(db.handle(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  init_db(db);
  db.commit();
}

}  // namespace cv
