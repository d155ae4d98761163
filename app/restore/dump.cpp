// Making a restore code: every table's columns and rows written straight
// from the database into the compressed code, read in one snapshot of the
// file while other requests go on writing.
#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "app/host/host.h"
#include "app/restore/handlers.h"
#include "app/restore/restore.h"
#include "app/store/store.h"

namespace cv {

namespace {

// One read transaction on db for the guard's life: every table is read as
// the file stood at the first read, whatever commits meanwhile. Nothing is
// written through db while it lasts (a write would need the writer turn).
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Db& db) : db_(db) {
    if (db.in_transaction()) throw std::logic_error("a read snapshot needs a connection without a transaction");
    if (sqlite3_exec(db.handle(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("could not start reading: ") + sqlite3_errmsg(db.handle()));
  }
  ~ReadSnapshot() { db_.rollback(); }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Db& db_;
};

void append_value(std::string& out, const json& v) {
  if (v.is_null()) {
    out += "null";
  } else if (v.is_number_integer()) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v.get<int64_t>());
    out.append(buf, r.ptr);
  } else if (v.is_number_float()) {
    append_code_real(out, v.get<double>());
  } else {
    // Text, and a blob as the text of its bytes, as every answer reads one.
    const auto& text = v.get_ref<const std::string&>();
    write_json_ascii(out, text.data(), text.size());
  }
}

}  // namespace

std::string quoted_name(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<std::string> vault_tables(Db& db) {
  std::vector<std::string> names;
  // BINARY order: by the bytes of the UTF-8 names, which is code point order.
  for (const auto& r : db.all("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
    const std::string name = str_of(r, "name");
    if (name == "vault" || (name.size() > 6 && name.compare(0, 6, "sqlite") == 0)) continue;
    names.push_back(name);
  }
  return names;
}

DumpCounts vault_dump(Db& db, const std::string& made_at, CodeWriter& out) {
  DumpCounts counts;
  std::string& t = out.text();
  t += "{\"app\": ";
  write_json_ascii(t, VAULT_APP, std::strlen(VAULT_APP));
  t += ", \"fmt\": 1, \"ts\": ";
  write_json_ascii(t, made_at.data(), made_at.size());
  t += ", \"tables\": {";
  for (const std::string& table : vault_tables(db)) {
    const std::vector<std::string> cols = db.columns(table);
    if (counts.tables++) t += ", ";
    write_json_ascii(t, table.data(), table.size());
    t += ": {\"cols\": [";
    std::vector<std::string> keys;  // each column's name as a row writes it, with ": "
    std::string select;
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c) {
        t += ", ";
        select += ", ";
      }
      write_json_ascii(t, cols[c].data(), cols[c].size());
      std::string key;
      write_json_ascii(key, cols[c].data(), cols[c].size());
      keys.push_back(key + ": ");
      select += quoted_name(cols[c]);
    }
    t += "], \"rows\": [";
    int64_t rows = 0;
    Query q(db, "SELECT " + select + " FROM " + quoted_name(table));
    while (q.step()) {
      if (rows++) t += ", ";
      t += '{';
      for (int c = 0; c < static_cast<int>(keys.size()); ++c) {
        if (c) t += ", ";
        t += keys[static_cast<size_t>(c)];
        append_value(t, q.value_at(c));
      }
      t += '}';
      out.flush_if_full();
    }
    t += "]}";
    if (table == "phones") counts.phones = rows;
  }
  t += "}}";
  return counts;
}

namespace restore {

Reply vault_export(Ctx& ctx) {
  const json& body = ctx.object_body(true);
  Db& db = ctx.db();
  const std::string stored = vault_master_hash(db);
  // Nothing is written until the audit line: the writer turn goes back while
  // the code is checked and the shop is read.
  db.rollback();
  if (stored.empty()) return refuse(400, "Set your master code first, then generate the restore code.");
  const std::string typed = field_text(body, "password");
  if (!vault_check(stored, typed)) return refuse(403, WRONG_MASTER);

  const std::string made_at = now_moment();
  CodeWriter writer;
  DumpCounts counts;
  {
    ReadSnapshot snapshot(db);
    counts = vault_dump(db, made_at, writer);
  }
  std::string code = writer.finish();

  db.begin_write();
  const std::string now_stored = vault_master_hash(db);
  if (now_stored != stored && !vault_check(now_stored, typed)) return refuse(403, WRONG_MASTER);
  audit_log(db, "vault.export", fmt::format("restore code generated ({} tables, {} phones)", counts.tables, counts.phones));
  db.commit();

  json answer = json::object();
  answer["code"] = std::move(code);
  answer["tables"] = counts.tables;
  answer["phones"] = counts.phones;
  answer["made_at"] = made_at;
  return ok(std::move(answer));
}

}  // namespace restore

}  // namespace cv
