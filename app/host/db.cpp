// The connection wrapper: binding, row reading and the implicit transaction,
// straight on SQLite's C interface (the statement handle is needed to ask
// whether a statement writes).
#include "app/host/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/host/host.h"

namespace cv {

namespace {

struct SqliteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw SqliteError(what + ": " + sqlite3_errmsg(db));
}

// Idle connections kept per file; more than the few clients a shop has at
// once would only hold memory (each keeps its own page cache).
constexpr size_t MAX_IDLE = 8;
}  // namespace

// A statement a connection keeps prepared for the next time the same SQL
// text comes, and whether a query is using it now.
struct DbStatement {
  std::string sql;
  sqlite3_stmt* st = nullptr;
  bool busy = false;
};

// A connection and the statements it keeps prepared: preparing parses the
// SQL and plans the query, which for a short lookup costs more than running
// it. Kept statements are always reset, so they hold no lock.
struct DbConn {
  sqlite3* db = nullptr;
  // Most recently used first. A list node never moves, so the index's keys
  // (views of the nodes' texts) and a Query's pointer to its node stay valid
  // while other nodes come, go or move to the front.
  std::list<DbStatement> kept;
  std::unordered_map<std::string_view, std::list<DbStatement>::iterator> index;

  explicit DbConn(sqlite3* handle) : db(handle) {}
  DbConn(const DbConn&) = delete;
  DbConn& operator=(const DbConn&) = delete;
  ~DbConn() {
    for (auto& k : kept) sqlite3_finalize(k.st);
    sqlite3_close_v2(db);
  }

  // The kept statement for sql, made the most recently used; null when none.
  DbStatement* find(const std::string& sql) {
    auto it = index.find(sql);
    if (it == index.end()) return nullptr;
    kept.splice(kept.begin(), kept, it->second);
    return &*it->second;
  }

  // Keeps st for sql as the most recently used, making room by finalizing the
  // least recently used statement not in use; null (st not kept) when every
  // kept statement is in use.
  DbStatement* keep(const std::string& sql, sqlite3_stmt* st) {
    if (kept.size() >= Db::max_kept) {
      auto victim = std::find_if(kept.rbegin(), kept.rend(), [](const DbStatement& k) { return !k.busy; });
      if (victim == kept.rend()) return nullptr;
      index.erase(victim->sql);
      sqlite3_finalize(victim->st);
      kept.erase(std::next(victim).base());
    }
    kept.push_front(DbStatement{sql, st, false});
    index.emplace(kept.front().sql, kept.begin());
    return &kept.front();
  }
};

// What this program's connections to one file share: the idle connections
// and the writer turn. Writers of this program queue here and wake as soon as
// the turn is free; SQLite's busy handler, which sleeps in steps of up to
// 100 ms, is then left only for other programs on the same file.
struct DbFile {
  std::mutex m;
  std::condition_variable turn_free;
  bool writing = false;
  std::vector<std::unique_ptr<DbConn>> idle;
};

namespace {

DbFile& file_for(const std::string& path) {
  static std::mutex registry_m;
  static auto* registry = new std::map<std::string, std::unique_ptr<DbFile>>();  // lives as long as the program
  std::lock_guard lock(registry_m);
  auto& f = (*registry)[path];
  if (!f) f = std::make_unique<DbFile>();
  return *f;
}

sqlite3* open_file(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw SqliteError("could not open " + path + ": " + msg);
  }
  return db;
}

void bind_all(sqlite3* db, sqlite3_stmt* st, const Params& params) {
  int i = 1;
  for (const auto& p : params) {
    int rc;
    if (p.is_null()) rc = sqlite3_bind_null(st, i);
    else if (p.is_boolean()) rc = sqlite3_bind_int(st, i, p.get<bool>() ? 1 : 0);
    else if (p.is_number_integer()) rc = sqlite3_bind_int64(st, i, p.get<int64_t>());
    else if (p.is_number_float()) rc = sqlite3_bind_double(st, i, p.get<double>());
    else if (p.is_string()) {
      const auto& s = p.get_ref<const std::string&>();
      rc = sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else {
      const std::string s = p.dump();
      rc = sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(db, "bind failed");
    ++i;
  }
}

}  // namespace

Query::Query(Db& db, const std::string& sql, const Params& params) : db_(db) {
  sqlite3* h = db.db_;
  DbConn& conn = *db.conn_;
  DbStatement* found = conn.find(sql);
  if (found && !found->busy) {
    kept_ = found;
    st_ = kept_->st;
  } else {
    // A text already in use (a query inside another with the same text) gets
    // a statement of its own, finalized when the query ends.
    if (sqlite3_prepare_v2(h, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
      fail(h, "prepare failed");
    if (!st_) throw SqliteError("empty statement");
    if (!found) kept_ = conn.keep(sql, st_);
  }
  if (kept_) kept_->busy = true;
  try {
    bind_all(h, st_, params);
    // Statements that write open the transaction themselves, so a request
    // that refuses after writing can still leave the file untouched.
    if (!sqlite3_stmt_readonly(st_) && sqlite3_get_autocommit(h)) db.open_transaction("BEGIN IMMEDIATE");
  } catch (...) {
    release();
    throw;
  }
}

Query::~Query() { release(); }

void Query::release() {
  if (!st_) return;
  if (kept_) {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    kept_->busy = false;
  } else {
    sqlite3_finalize(st_);
  }
  st_ = nullptr;
}

bool Query::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_.db_, "statement failed");
}

int Query::columns() const { return sqlite3_column_count(st_); }
const char* Query::column_name(int c) const { return sqlite3_column_name(st_, c); }
bool Query::is_null(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
bool Query::is_integer(int c) const { return sqlite3_column_type(st_, c) == SQLITE_INTEGER; }
int64_t Query::int_at(int c) const { return sqlite3_column_int64(st_, c); }
double Query::num_at(int c) const { return sqlite3_column_double(st_, c); }
std::string Query::text_at(int c) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
  return std::string(text ? text : "", sqlite3_column_bytes(st_, c));
}

void Query::write_value(std::string& out, int c) const {
  switch (sqlite3_column_type(st_, c)) {
    case SQLITE_INTEGER: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(sqlite3_column_int64(st_, c)));
      out.append(buf, r.ptr);
      break;
    }
    case SQLITE_FLOAT: write_json_number(out, sqlite3_column_double(st_, c)); break;
    case SQLITE_NULL: out += "null"; break;
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
      write_json_string(out, text ? text : "", sqlite3_column_bytes(st_, c));
    }
  }
}

void Query::write_row(std::string& out, const std::vector<std::string>& skip) const {
  out += '{';
  const int n = sqlite3_column_count(st_);
  bool first = true;
  for (int c = 0; c < n; ++c) {
    const char* name = sqlite3_column_name(st_, c);
    if (!skip.empty() && std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    if (!first) out += ',';
    first = false;
    write_json_string(out, name, std::strlen(name));
    out += ':';
    write_value(out, c);
  }
  out += '}';
}

json Query::value_at(int c) const {
  switch (sqlite3_column_type(st_, c)) {
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(st_, c));
    case SQLITE_FLOAT: return sqlite3_column_double(st_, c);
    case SQLITE_NULL: return nullptr;
    default: return text_at(c);
  }
}

Row Query::row() const {
  Row r = Row::object();
  const int n = sqlite3_column_count(st_);
  for (int c = 0; c < n; ++c) r[sqlite3_column_name(st_, c)] = value_at(c);
  return r;
}

Db::Db(const std::string& path, int busy_ms)
    : conn_(std::make_unique<DbConn>(open_file(path, SQLITE_OPEN_FULLMUTEX))), db_(conn_->db),
      file_(&file_for(path)), busy_ms_(busy_ms) {
  sqlite3_busy_timeout(db_, busy_ms);
}

// A pooled connection is only ever used by the one thread that holds it, so
// it needs none of SQLite's own locking.
Db::Db(Pooled, const std::string& path, int busy_ms) : file_(&file_for(path)), pooled_(true), busy_ms_(busy_ms) {
  {
    std::lock_guard lock(file_->m);
    if (!file_->idle.empty()) {
      conn_ = std::move(file_->idle.back());
      file_->idle.pop_back();
    }
  }
  if (!conn_) conn_ = std::make_unique<DbConn>(open_file(path, SQLITE_OPEN_NOMUTEX));
  db_ = conn_->db;
  sqlite3_busy_timeout(db_, busy_ms);
}

Db::~Db() {
  if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  settle();
  if (turn_.held()) {  // a transaction that would not end: never hand it on
    conn_.reset();     // closing ends it, before the next writer is let in
    turn_.give_back();
    return;
  }
  if (pooled_) {
    std::lock_guard lock(file_->m);
    if (file_->idle.size() < MAX_IDLE) {
      file_->idle.push_back(std::move(conn_));
      return;
    }
  }
}

void Db::close_idle(const std::string& path) {
  DbFile& f = file_for(path);
  std::vector<std::unique_ptr<DbConn>> idle;
  {
    std::lock_guard lock(f.m);
    idle.swap(f.idle);
  }
  // closed here, outside the file's lock, as idle goes
}

Db::WriterTurn Db::WriterTurn::wait_for(DbFile& file, int wait_ms) {
  std::unique_lock lock(file.m);
  if (!file.turn_free.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return !file.writing; }))
    throw SqliteError("could not start writing: database is locked");
  file.writing = true;
  WriterTurn turn;
  turn.file_ = &file;
  return turn;
}

Db::WriterTurn::WriterTurn(WriterTurn&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

Db::WriterTurn& Db::WriterTurn::operator=(WriterTurn&& other) noexcept {
  if (this != &other) {
    give_back();
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

Db::WriterTurn::~WriterTurn() { give_back(); }

void Db::WriterTurn::give_back() {
  if (!file_) return;
  std::lock_guard lock(file_->m);
  file_->writing = false;
  file_->turn_free.notify_one();
  file_ = nullptr;
}

void Db::open_transaction(const char* sql) {
  // Held here until BEGIN succeeds: a BEGIN that fails leaves no transaction,
  // and the turn goes back as this guard unwinds.
  WriterTurn turn = turn_.held() ? std::move(turn_) : WriterTurn::wait_for(*file_, busy_ms_);
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    throw SqliteError(std::string("could not start writing: ") + sqlite3_errmsg(db_));
  turn_ = std::move(turn);
}

void Db::settle() {
  if (turn_.held() && !in_transaction()) turn_.give_back();
}

sqlite3* Db::handle() const { return db_; }

bool Db::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Asked without the implicit transaction: SQLite does not count a pragma
// as read-only, and this one must not take the writer turn.
bool Db::write_ahead() {
  sqlite3_stmt* st = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    wal = mode && std::strcmp(mode, "wal") == 0;
  }
  sqlite3_finalize(st);
  return wal;
}

Rows Db::all(const std::string& sql, const Params& params) {
  Query q(*this, sql, params);
  Rows rows;
  while (q.step()) rows.push_back(q.row());
  return rows;
}

std::optional<Row> Db::one(const std::string& sql, const Params& params) {
  Query q(*this, sql, params);
  if (!q.step()) return std::nullopt;
  return q.row();
}

json Db::scalar(const std::string& sql, const Params& params) {
  auto row = one(sql, params);
  if (!row || row->empty()) return nullptr;
  return json(row->begin().value());
}

std::string Db::json_text(const std::string& sql, const Params& params) {
  Query q(*this, sql, params);
  std::string out = "[";
  bool first = true;
  while (q.step()) {
    if (!first) out += ',';
    first = false;
    q.write_row(out);
  }
  out += ']';
  return out;
}

int64_t Db::run(const std::string& sql, const Params& params) {
  Query q(*this, sql, params);
  while (q.step()) {
  }
  return sqlite3_changes(db_);
}

int64_t Db::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

void Db::script(const std::string& sql) {
  if (!in_transaction()) open_transaction("BEGIN");
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "script failed";
    sqlite3_free(err);
    throw SqliteError(msg);
  }
}

void Db::begin_write() {
  if (!in_transaction()) open_transaction("BEGIN IMMEDIATE");
}

void Db::commit() {
  if (in_transaction() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(db_);
    settle();
    throw SqliteError("commit failed: " + msg);
  }
  settle();
}

void Db::rollback() {
  if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  settle();
}

std::vector<std::string> Db::columns(const std::string& table) {
  std::vector<std::string> out;
  for (const auto& r : all("SELECT name FROM pragma_table_info(?)", {table})) out.push_back(r["name"].get<std::string>());
  return out;
}

bool Db::has_table(const std::string& table) {
  return one("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", {table}).has_value();
}

bool Db::has_column(const std::string& table, const std::string& column) {
  for (const auto& c : columns(table))
    if (c == column) return true;
  return false;
}

std::string str_of(const Row& row, const char* key, const std::string& fallback) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return fallback;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_float()) return num_text(it->get<double>());
  return it->dump();
}

std::string brand_model(const Row& row) { return brand_model(str_of(row, "brand"), str_of(row, "model")); }

double num_of(const Row& row, const char* key, double fallback) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    try {
      return std::stod(it->get<std::string>());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

int64_t int_of(const Row& row, const char* key, int64_t fallback) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return fallback;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number()) return static_cast<int64_t>(it->get<double>());
  if (it->is_string()) {
    try {
      return std::stoll(it->get<std::string>());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

}  // namespace cv
