// The database connection every part of the program works through: rows as
// JSON objects, every value bound as a parameter, and the implicit-transaction
// rule (a transaction starts at the first statement that writes and lasts
// until commit() or rollback(); whatever is open when the connection closes is
// rolled back).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace cv {

// One JSON type for the whole program; objects keep their keys in insertion
// order so answers list a row's columns as the table defines them.
using json = nlohmann::ordered_json;
// A row: column name to value (null, integer, real or text), in column order.
using Row = json;
using Rows = std::vector<Row>;
using Params = std::vector<json>;

class Db {
 public:
  // Opens (and creates when missing) the file at path. busy_ms is how long a
  // statement waits for another connection's lock before failing.
  explicit Db(const std::string& path, int busy_ms = 5000);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Every row a query gives.
  Rows all(const std::string& sql, const Params& params = {});
  // The first row, or nothing.
  std::optional<Row> one(const std::string& sql, const Params& params = {});
  // The first column of the first row, or null when there is no row.
  json scalar(const std::string& sql, const Params& params = {});
  // Every row a query gives, written straight to JSON array text: the same
  // text as dumping all() gives, without building the rows first.
  std::string json_text(const std::string& sql, const Params& params = {});
  // Runs one statement for its effect; returns the number of rows changed.
  int64_t run(const std::string& sql, const Params& params = {});
  int64_t last_insert_id() const;

  // Runs several statements without parameters (schema work).
  void script(const std::string& sql);

  bool in_transaction() const;
  // Takes the write lock now (BEGIN IMMEDIATE) so that what is read next
  // cannot change before this connection commits; waits like any write.
  void begin_write();
  void commit();
  void rollback();

  // Column names of a table as SQLite reports them (empty when no table).
  std::vector<std::string> columns(const std::string& table);
  bool has_table(const std::string& table);
  bool has_column(const std::string& table, const std::string& column);

  sqlite3* handle() const;

 private:
  sqlite3* db_ = nullptr;
};

// A row's value as text/number with a fallback for null or a missing key.
std::string str_of(const Row& row, const char* key, const std::string& fallback = "");
double num_of(const Row& row, const char* key, double fallback = 0);
int64_t int_of(const Row& row, const char* key, int64_t fallback = 0);

}  // namespace cv
