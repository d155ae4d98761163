// The connection wrapper: binding, row reading and the implicit transaction,
// straight on SQLite's C interface (the statement handle is needed to ask
// whether a statement writes).
#include "app/host/db.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "app/host/host.h"

namespace cv {

void write_json_string(std::string& out, const char* s, size_t n);

namespace {

struct SqliteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw SqliteError(what + ": " + sqlite3_errmsg(db));
}

// A prepared statement, finalized when it goes out of scope.
class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
      fail(db, "prepare failed");
    if (!st_) throw SqliteError("empty statement");
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  void bind(const Params& params) {
    int i = 1;
    for (const auto& p : params) {
      int rc;
      if (p.is_null()) rc = sqlite3_bind_null(st_, i);
      else if (p.is_boolean()) rc = sqlite3_bind_int(st_, i, p.get<bool>() ? 1 : 0);
      else if (p.is_number_integer()) rc = sqlite3_bind_int64(st_, i, p.get<int64_t>());
      else if (p.is_number_float()) rc = sqlite3_bind_double(st_, i, p.get<double>());
      else if (p.is_string()) {
        const auto& s = p.get_ref<const std::string&>();
        rc = sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      } else {
        const std::string s = p.dump();
        rc = sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) fail(db_, "bind failed");
      ++i;
    }
  }

  // Statements that write open the transaction themselves, so a request that
  // refuses after writing can still leave the file untouched.
  void begin_if_writing() {
    if (!sqlite3_stmt_readonly(st_) && sqlite3_get_autocommit(db_)) {
      if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_, "begin failed");
    }
  }

  // True while a row is ready.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "statement failed");
  }

  // The current row appended to out as a JSON object.
  void write_row(std::string& out) const {
    out += '{';
    const int n = sqlite3_column_count(st_);
    for (int c = 0; c < n; ++c) {
      if (c) out += ',';
      write_json_string(out, sqlite3_column_name(st_, c), std::strlen(sqlite3_column_name(st_, c)));
      out += ':';
      switch (sqlite3_column_type(st_, c)) {
        case SQLITE_INTEGER: {
          char buf[24];
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(sqlite3_column_int64(st_, c)));
          out.append(buf, r.ptr);
          break;
        }
        case SQLITE_FLOAT: {
          const double d = sqlite3_column_double(st_, c);
          if (!std::isfinite(d)) {
            out += "null";
            break;
          }
          char buf[32];
          auto r = std::to_chars(buf, buf + sizeof buf, d);
          std::string_view v(buf, r.ptr - buf);
          out += v;
          if (v.find_first_of(".e") == std::string_view::npos) out += ".0";
          break;
        }
        case SQLITE_NULL: out += "null"; break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
          write_json_string(out, text ? text : "", sqlite3_column_bytes(st_, c));
        }
      }
    }
    out += '}';
  }

  Row row() const {
    Row r = Row::object();
    const int n = sqlite3_column_count(st_);
    for (int c = 0; c < n; ++c) {
      const char* name = sqlite3_column_name(st_, c);
      switch (sqlite3_column_type(st_, c)) {
        case SQLITE_INTEGER: r[name] = static_cast<int64_t>(sqlite3_column_int64(st_, c)); break;
        case SQLITE_FLOAT: r[name] = sqlite3_column_double(st_, c); break;
        case SQLITE_NULL: r[name] = nullptr; break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
          r[name] = std::string(text ? text : "", sqlite3_column_bytes(st_, c));
        }
      }
    }
    return r;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace

// Appends a JSON string: quotes, escapes, and bytes that are not UTF-8
// replaced by U+FFFD, as the JSON library writes them.
void write_json_string(std::string& out, const char* s, size_t n) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len > 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (valid) {
      out.append(s + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

Db::Db(const std::string& path, int busy_ms) {
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw SqliteError("could not open " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, busy_ms);
}

Db::~Db() {
  if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

sqlite3* Db::handle() const { return db_; }

bool Db::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Rows Db::all(const std::string& sql, const Params& params) {
  Stmt st(db_, sql);
  st.bind(params);
  st.begin_if_writing();
  Rows rows;
  while (st.step()) rows.push_back(st.row());
  return rows;
}

std::optional<Row> Db::one(const std::string& sql, const Params& params) {
  Stmt st(db_, sql);
  st.bind(params);
  st.begin_if_writing();
  if (!st.step()) return std::nullopt;
  return st.row();
}

json Db::scalar(const std::string& sql, const Params& params) {
  auto row = one(sql, params);
  if (!row || row->empty()) return nullptr;
  return json(row->begin().value());
}

std::string Db::json_text(const std::string& sql, const Params& params) {
  Stmt st(db_, sql);
  st.bind(params);
  st.begin_if_writing();
  std::string out = "[";
  bool first = true;
  while (st.step()) {
    if (!first) out += ',';
    first = false;
    st.write_row(out);
  }
  out += ']';
  return out;
}

int64_t Db::run(const std::string& sql, const Params& params) {
  Stmt st(db_, sql);
  st.bind(params);
  st.begin_if_writing();
  while (st.step()) {
  }
  return sqlite3_changes(db_);
}

int64_t Db::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

void Db::script(const std::string& sql) {
  if (sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail(db_, "begin failed");
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "script failed";
    sqlite3_free(err);
    throw SqliteError(msg);
  }
}

void Db::begin_write() {
  if (!in_transaction() && sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail(db_, "could not start writing");
}

void Db::commit() {
  if (in_transaction() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_, "commit failed");
}

void Db::rollback() {
  if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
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
