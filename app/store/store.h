// The data store: the shop's tables, the upgrade steps that bring any older
// database to the current form, the settings, the audit trail and the phone
// history.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "app/host/frame.h"

namespace cv {

// A column as created: name and the SQL that follows it ("TEXT DEFAULT ''").
struct ColumnDef {
  const char* name;
  const char* decl;
};
struct TableDef {
  const char* name;
  std::vector<ColumnDef> columns;
  const char* constraints;  // extra table constraints, or nullptr
};

// Every table of the shop in its final form, in creation order.
const std::vector<TableDef>& shop_tables();
const TableDef& table_def(const std::string& name);
// Creates a table in its final form when it is missing.
void create_table(Db& db, const std::string& name);
// Adds a column with its declaration from the table's definition when missing.
void add_column(Db& db, const std::string& table, const std::string& column);

// Creates or upgrades every table and seeds what a shop needs, step by step,
// each step committed on its own. Throws on a failure; committed steps stay.
void init_db();
void init_db(Db& db);

// FX_SEED: the 155 currencies every shop's list starts with, ordered by code.
struct SeedCurrency {
  const char* code;  // three-letter ISO 4217 code
  const char* name;  // usual English name
};
const std::vector<SeedCurrency>& fx_seed();

// Settings.
struct SettingDefault {
  const char* key;
  const char* value;
};
// The base settings every shop gets at the first step of init_db.
const std::vector<SettingDefault>& base_settings();
// The default of any key that start-up creates ('' for others).
std::string setting_default(const std::string& key);
// Every setting as key to text, read on the caller's connection.
std::map<std::string, std::string> settings_dict(Db& db);
// The same, read on a connection of its own.
std::map<std::string, std::string> get_settings_dict();
// One setting from a map, or the fallback when absent.
std::string setting(const std::map<std::string, std::string>& s, const std::string& key,
                    const std::string& fallback = "");
// The six keys the interface keeps its looks in.
const std::vector<std::string>& appearance_keys();
// Theme names with an application icon; "porcelain" is the fallback.
const std::vector<std::string>& theme_icons();
// The saved theme, cleaned, or '' when none or unknown.
std::string saved_theme();
// A theme name cleaned the way saved themes are: only a-z, 0-9 and "-",
// at most 24 characters; '' when not one of the icon themes.
std::string clean_theme(const std::string& raw);

// The audit trail and the phone history, written inside the caller's
// transaction (never committing). audit_log never fails its caller.
void audit_log(Db& db, const std::string& action, const std::string& detail = "");
// The same, recorded as the given user (sign-in, before the request has one).
void audit_log_as(Db& db, const json& user, const std::string& action, const std::string& detail = "");
void log_event(Db& db, int64_t phone_id, const std::string& event, const std::string& details = "");

std::vector<Route> store_routes();

}  // namespace cv
