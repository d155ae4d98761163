// The database connection every part of the program works through: rows as
// JSON objects, every value bound as a parameter, and the implicit-transaction
// rule (a transaction starts at the first statement that writes and lasts
// until commit() or rollback(); whatever is open when the connection closes is
// rolled back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/host/json_text.h"  // rows are written as JSON text with it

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

// A Db is used by one thread at a time (a pooled connection may pass from
// one thread to the next, never be shared by two).
// A thread holding a write transaction must not write through a second
// connection to the same file: that writer would queue behind the first
// for the file's writer turn and fail after its busy time.
class Db {
 public:
  // How many statements a connection keeps prepared; when a new one comes,
  // the least recently used statement that no query is using goes.
  static constexpr size_t max_kept = 200;

  // Opens (and creates when missing) the file at path. A writer waits at most
  // busy_ms for this program's writer turn on the file, then at most busy_ms
  // more for SQLite's lock when another program holds it, before failing.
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

  // This program's turn to write to one file, held from the start of a
  // transaction to its end and given back when the guard is destroyed, so an
  // exception between the two cannot keep the file's other writers waiting.
  class WriterTurn {
   public:
    WriterTurn() = default;
    // Waits at most wait_ms for the turn; throws when it does not come.
    static WriterTurn wait_for(DbFile& file, int wait_ms);
    WriterTurn(WriterTurn&& other) noexcept;
    WriterTurn& operator=(WriterTurn&& other) noexcept;
    ~WriterTurn();
    bool held() const { return file_ != nullptr; }
    // Gives the turn back now (nothing when not held).
    void give_back();

   private:
    DbFile* file_ = nullptr;
  };

  std::unique_ptr<DbConn> conn_;  // the connection and its prepared statements
  sqlite3* db_ = nullptr;
  DbFile* file_ = nullptr;  // what this program's connections to the file share
  bool pooled_ = false;
  int busy_ms_ = 5000;
  WriterTurn turn_;  // held while this connection has a write transaction open
};

// One statement stepped row by row, for answers written while they are read.
// A statement that writes opens the transaction like Db's own calls do.
// A Query must not outlive its Db: it hands its statement back to that Db's
// connection.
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

// A row's value as text/number with a fallback for null or a missing key.
std::string str_of(const Row& row, const char* key, const std::string& fallback = "");
// The brand_model name of a row with brand and model columns.
std::string brand_model(const Row& row);
double num_of(const Row& row, const char* key, double fallback = 0);
int64_t int_of(const Row& row, const char* key, int64_t fallback = 0);

}  // namespace cv
