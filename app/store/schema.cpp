// Every table of the shop in its final form. Creation uses these definitions
// whole; the upgrade steps add single columns from them to older tables.
#include <stdexcept>

#include "app/store/store.h"

namespace cv {

namespace {

// The macros expand to brace-initialised name and declaration pairs, and are undefined again after
// the list because such short names would otherwise replace identifiers in the code below.
// AUTOINCREMENT makes SQLite never hand out the id of a deleted row again, so an id kept in
// another table cannot come to mean a newer row.
#define KEY {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"}
// The default gives an empty string, not NULL, to rows inserted without this column and to old
// rows when the column is added later. A NULL written explicitly is still stored.
#define T(n) {n, "TEXT DEFAULT ''"}
#define R(n) {n, "REAL DEFAULT 0"}
#define I(n) {n, "INTEGER DEFAULT 0"}
// No default, so an unset reference is NULL rather than 0. There is no REFERENCES clause either,
// so SQLite does not check that the row pointed to exists.
#define REF(n) {n, "INTEGER"}

// Each entry holds a table's name, its columns in creation order, and table constraints or
// nullptr. Editing a declaration here affects only tables and columns created afterwards, because
// an existing one is left as it is. A column meant for add_column cannot be PRIMARY KEY or UNIQUE,
// since SQLite refuses both in ADD COLUMN. CHECK (id = 1) limits a table to a single row.
const std::vector<TableDef> TABLES = {
    {"phones",
     {KEY, T("brand"), T("model"), T("variant"), T("imei1"), T("imei2"), T("serial"), T("storage"), T("ram"),
      T("color"), {"condition", "TEXT DEFAULT 'New'"}, T("battery_health"), T("warranty"), R("purchase_price"),
      R("sale_price"), T("supplier"), T("purchase_date"), {"status", "TEXT DEFAULT 'In Stock'"}, T("notes"),
      T("created_at"), T("sold_at"), T("code"), T("grade"), T("purchase_currency"), R("purchase_price_orig"),
      {"fx_rate", "REAL DEFAULT 1"}, T("payment_source"), T("payment_person"), {"payment_id", "INTEGER DEFAULT NULL"},
      T("created_by")},
     nullptr},
    {"phone_events", {KEY, REF("phone_id"), T("event"), T("details"), T("created_at")}, nullptr},
    {"qc",
     {{"phone_id", "INTEGER PRIMARY KEY"}, T("display"), T("speaker"), T("mic"), T("battery"), T("camera"),
      T("touch"), T("wifi"), T("network"), T("remarks"), T("checked_by"), T("checked_at")},
     nullptr},
    {"sales",
     {KEY, {"invoice_no", "TEXT UNIQUE"}, T("date"), T("customer_name"), T("customer_phone"),
      {"payment_method", "TEXT DEFAULT 'Cash'"}, R("subtotal"), R("discount"), {"vat_percent", "REAL DEFAULT 5"},
      R("vat_amount"), R("total"), R("profit"), T("notes"), T("created_at"), REF("user_id"), REF("customer_id"),
      I("points_earned"), I("points_redeemed"), I("warranty_days"), T("warranty_until"), {"footer_note", "TEXT"},
      T("currency"), {"fx_rate", "REAL DEFAULT 1"}},
     nullptr},
    {"sale_items",
     {KEY, REF("sale_id"), REF("phone_id"), T("brand"), T("model"), T("imei1"), R("price"), T("color"),
      T("storage"), T("grade")},
     nullptr},
    {"payments",
     {KEY, REF("sale_id"), R("amount"), T("date"), {"method", "TEXT DEFAULT 'Cash'"}, T("notes"), REF("user_id"),
      T("created_at")},
     nullptr},
    {"returns",
     {KEY, REF("phone_id"), REF("sale_id"), T("date"), T("reason"), {"condition_after", "TEXT DEFAULT 'In Stock'"},
      R("refund_amount"), T("notes"), T("created_at")},
     nullptr},
    {"customers", {KEY, T("name"), T("phone"), I("points"), R("total_spent"), I("visits"), T("created_at")}, nullptr},
    {"loyalty_tx", {KEY, REF("customer_id"), REF("sale_id"), I("points"), T("kind"), T("created_at")}, nullptr},
    {"suppliers",
     {KEY, T("name"), T("phone"), T("email"), T("address"), T("trn"), T("notes"), T("created_at")},
     nullptr},
    {"purchases",
     {KEY, T("bill_no"), REF("supplier_id"), T("date"), R("subtotal"), R("discount"), R("total"), T("notes"),
      REF("user_id"), T("created_at"), T("currency"), {"fx_rate", "REAL DEFAULT 1"}, R("subtotal_orig"),
      R("discount_orig"), R("total_orig"), T("payment_source"), T("payment_person")},
     nullptr},
    {"purchase_items", {KEY, REF("purchase_id"), REF("phone_id"), R("buy_price"), R("buy_price_orig")}, nullptr},
    {"shipments",
     {KEY, T("ship_no"), T("supplier"), T("date"), {"status", "TEXT DEFAULT 'Pending'"}, T("currency"),
      {"fx_rate", "REAL DEFAULT 1"}, R("total"), R("total_orig"), I("units"), T("notes"), {"lines", "TEXT DEFAULT '[]'"},
      REF("user_id"), T("received_at"), T("created_at"), T("payment_source"), T("payment_person")},
     nullptr},
    {"shipment_items", {KEY, REF("shipment_id"), REF("phone_id"), T("brand"), T("model"), R("buy_price")}, nullptr},
    {"stock_payments",
     {KEY, T("date"), T("ref"), T("kind"), T("source"), T("person"), R("amount"), REF("user_id"), T("created_at")},
     nullptr},
    {"phone_repairs",
     {KEY, REF("phone_id"), T("date"), T("part"), T("notes"), R("amount"), T("source"), T("person"), T("ref"),
      REF("user_id"), T("created_at")},
     nullptr},
    {"phone_discounts",
     {KEY, REF("phone_id"), T("date"), T("reason"), T("notes"), R("amount"), T("source"), T("person"), T("ref"),
      REF("user_id"), T("created_at")},
     nullptr},
    {"expenses",
     {KEY, T("date"), T("category"), R("amount"), {"method", "TEXT DEFAULT 'Cash'"}, T("notes"), REF("user_id"),
      T("created_at")},
     nullptr},
    {"drawer",
     {KEY, T("date"), T("kind"), R("amount"), {"method", "TEXT DEFAULT 'Cash'"}, T("reason"), T("ref"),
      REF("user_id"), T("created_at"), T("dtype"), T("slip")},
     nullptr},
    {"closings",
     {KEY, {"date", "TEXT UNIQUE"}, R("expected_cash"), R("counted_cash"), R("diff"), R("card_total"), T("notes"),
      REF("user_id"), T("created_at")},
     nullptr},
    {"capital",
     {KEY, T("date"), {"source", "TEXT DEFAULT 'Own funds'"}, T("person"), {"account", "TEXT DEFAULT 'Drawer'"},
      R("amount"), T("notes"), REF("user_id"), T("created_at")},
     nullptr},
    {"capital_repayments",
     {KEY, REF("capital_id"), T("date"), T("person"), {"account", "TEXT DEFAULT 'Drawer'"}, R("amount"), T("notes"),
      REF("user_id"), T("created_at")},
     nullptr},
    {"repairs",
     {KEY, {"job_no", "TEXT UNIQUE"}, T("date_in"), T("customer_name"), T("customer_phone"), T("brand"), T("model"),
      T("imei"), T("issue"), {"status", "TEXT DEFAULT 'Received'"}, R("est_cost"), R("advance"), R("final_cost"),
      T("date_out"), T("notes"), REF("user_id"), T("created_at"), T("technician")},
     nullptr},
    {"repair_photos", {KEY, REF("repair_id"), T("kind"), T("filename"), T("created_at")}, nullptr},
    {"users",
     {KEY, {"username", "TEXT UNIQUE"}, T("password_hash"), {"role", "TEXT DEFAULT 'staff'"},
      {"active", "INTEGER DEFAULT 1"}, T("created_at"), T("pin"), T("pin_hash")},
     nullptr},
    {"sessions", {{"token", "TEXT PRIMARY KEY"}, REF("user_id"), T("created_at")}, nullptr},
    {"settings", {{"key", "TEXT PRIMARY KEY"}, T("value")}, nullptr},
    {"audit", {KEY, REF("user_id"), T("username"), T("action"), T("detail"), T("created_at")}, nullptr},
    {"fx_rates", {{"code", "TEXT PRIMARY KEY"}, T("name"), R("rate"), T("base"), T("updated")}, nullptr},
    {"vault", {{"id", "INTEGER PRIMARY KEY"}, T("master_hash"), T("created_at"), T("updated_at")}, "CHECK (id = 1)"},
    {"display_state", {{"id", "INTEGER PRIMARY KEY"}, T("payload"), T("updated")}, "CHECK (id = 1)"},
    {"ai_config",
     {{"id", "INTEGER PRIMARY KEY"}, T("provider"), T("api_key"), T("model"), T("base_url"), T("updated_at")},
     "CHECK (id = 1)"},
    {"ai_reports", {KEY, T("username"), T("text"), T("created_at")}, nullptr},
};

#undef KEY
#undef T
#undef R
#undef I
#undef REF

}  // namespace

// The list is built during static initialisation, so another file's static initialiser must not
// rely on it being filled yet.
const std::vector<TableDef>& shop_tables() { return TABLES; }

// Scans the list for an exact, case-sensitive match. The reference points into the constant list
// and stays valid while the program runs.
const TableDef& table_def(const std::string& name) {
  for (const auto& t : TABLES)
    if (name == t.name) return t;
  // An unknown name is a mistake in the calling code, not bad data, hence logic_error.
  throw std::logic_error("no such table: " + name);
}

// Joins the definition into one statement: "settings" gives CREATE TABLE IF NOT EXISTS settings
// (key TEXT PRIMARY KEY, value TEXT DEFAULT ''). A table that already exists keeps its old
// columns, which is why upgrades also need add_column. It does not call commit.
void create_table(Db& db, const std::string& name) {
  const TableDef& t = table_def(name);
  // SQL cannot bind a table name as a parameter, so it is concatenated. The lookup above has
  // already thrown for a name outside the list.
  std::string sql = "CREATE TABLE IF NOT EXISTS " + name + " (";
  bool first = true;
  for (const auto& c : t.columns) {
    if (!first) sql += ", ";
    first = false;
    sql += std::string(c.name) + " " + c.decl;
  }
  // SQLite's grammar wants table constraints after the last column, so this must follow the loop.
  if (t.constraints) sql += std::string(", ") + t.constraints;
  sql += ")";
  db.run(sql);
}

// Takes the declaration from the same list as create_table, so an upgraded table and a new one
// agree: "users" and "pin" run ALTER TABLE users ADD COLUMN pin TEXT DEFAULT ''.
void add_column(Db& db, const std::string& table, const std::string& column) {
  // SQLite's ADD COLUMN fails on a duplicate name, so this check makes a repeated upgrade step
  // harmless. It comes before the lookup, so a column already in the database passes even if the
  // list does not name it.
  if (db.has_column(table, column)) return;
  for (const auto& c : table_def(table).columns) {
    if (column == c.name) {
      // Existing rows read the declared default afterwards, for example 1 for fx_rate. The column
      // name is concatenated only once it has matched the list.
      db.run("ALTER TABLE " + table + " ADD COLUMN " + column + " " + c.decl);
      return;
    }
  }
  // Reached when the table is known but lacks this column; an unknown table has already thrown in
  // table_def.
  throw std::logic_error("no such column: " + table + "." + column);
}

}  // namespace cv
