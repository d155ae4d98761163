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
struct sqlite3_stmt;

namespace cv {

// One JSON type for the whole program; objects keep their keys in insertion
// order so answers list a row's columns as the table defines them.
using json = nlohmann::ordered_json;
// A row: column name to value (null, integer, real or text), in column order.
using Row = json;
using Rows = std::vector<Row>;
using Params = std::vector<json>;

// Asks for a connection from the program's pool of open connections to a
// file instead of a new one: opening a connection reads and parses the whole
// schema, which costs far more than a lookup. A pooled connection behaves like
// a new one: it comes without a transaction and goes back without one.
struct Pooled {};
struct DbFile;
struct DbConn;
struct DbStatement;
inline constexpr Pooled pooled{};

class Db {
 public:
  // Opens (and creates when missing) the file at path. busy_ms is how long a
  // statement waits for another connection's lock before failing.
  explicit Db(const std::string& path, int busy_ms = 5000);
  // The same, with a connection kept open from an earlier use when there is one.
  Db(Pooled, const std::string& path, int busy_ms = 5000);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Closes the pooled connections to a file that nobody uses now (before the
  // file is replaced on disk).
  static void close_idle(const std::string& path);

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
  // Whether the file runs with a write-ahead log, where a long read never
  // holds up a writer.
  bool write_ahead();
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
  friend class Query;
  // Starts a transaction with sql ("BEGIN IMMEDIATE") after taking this
  // program's writer turn for the file.
  void open_transaction(const char* sql);
  // Gives the writer turn back once no transaction is open any more.
  void settle();

  DbConn* conn_ = nullptr;  // the connection and its prepared statements
  sqlite3* db_ = nullptr;
  DbFile* file_ = nullptr;  // what this program's connections to the file share
  bool pooled_ = false;
  bool writer_ = false;  // holds the writer turn
  int busy_ms_ = 5000;
};

// One statement stepped row by row, for answers written while they are read.
// A statement that writes opens the transaction like Db's own calls do.
class Query {
 public:
  Query(Db& db, const std::string& sql, const Params& params = {});
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // True while a row is ready.
  bool step();
  // The current row as a JSON object appended to out; columns named in skip
  // are left out.
  void write_row(std::string& out, const std::vector<std::string>& skip = {}) const;
  // The current row as a JSON object.
  Row row() const;
  int columns() const;
  const char* column_name(int c) const;
  bool is_null(int c) const;
  bool is_integer(int c) const;
  int64_t int_at(int c) const;
  double num_at(int c) const;
  std::string text_at(int c) const;
  json value_at(int c) const;
  // Appends column c as a JSON value.
  void write_value(std::string& out, int c) const;

 private:
  // Hands the statement back (reset, for the next query with the same text).
  void release();

  Db& db_;
  sqlite3_stmt* st_ = nullptr;
  DbStatement* kept_ = nullptr;  // the connection's prepared copy this query is using, if any
};

// Appends a JSON string (escaped; bytes that are not UTF-8 become U+FFFD)
// and a JSON number written as dumping a json number writes it.
void write_json_string(std::string& out, const char* s, size_t n);
void write_json_string(std::string& out, const std::string& s);
void write_json_number(std::string& out, double d);

// A row's value as text/number with a fallback for null or a missing key.
std::string str_of(const Row& row, const char* key, const std::string& fallback = "");
double num_of(const Row& row, const char* key, double fallback = 0);
int64_t int_of(const Row& row, const char* key, int64_t fallback = 0);

}  // namespace cv
