// Loading a restore code: the code is read once to check it whole, then a
// copy of the shop as it stands goes into the backups folder, and the code is
// read again while its rows replace the tables it names, all in one
// transaction, so a refusal or a failure changes nothing.
#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "app/host/host.h"
#include "app/host/startup.h"
#include "app/restore/handlers.h"
#include "app/restore/restore.h"
#include "app/store/store.h"

namespace fs = std::filesystem;

namespace cv {

namespace {

const char* FAILED = "Restore failed, nothing was changed: ";
const char* NO_COPY =
    "The restore did not start: the copy of the shop's current data could not be made in the backups folder. "
    "Nothing was changed.";

// The copies made before restores sit in a folder of their own inside the
// backups folder: the daily copies' pruning never removes a folder that
// holds files, and its name sorts before every daily copy's, so it never
// takes a daily copy's place among those kept.
constexpr const char* BEFORE_RESTORE_DIR = "before-restore";

// Writes the rows of a code into the live tables of the same names.
class RowWriter : public TableSink {
 public:
  explicit RowWriter(Db& db) : db_(db) {
    for (auto& name : vault_tables(db)) live_.insert(std::move(name));
  }

  const std::vector<std::string>* begin_table(const std::string& name) override {
    settle();
    table_.clear();
    // Only a live table's own name ever reaches a statement.
    auto live = live_.find(name);
    if (live == live_.end()) return nullptr;
    table_ = *live;
    cols_ = db_.columns(table_);
    clear_table();
    return &cols_;
  }

  void rows_again() override { clear_table(); }

  void row(const std::vector<json>& values, const std::vector<char>& has) override {
    if (has != has_) {  // another set of columns than the row before: another statement
      has_ = has;
      std::string names, marks;
      for (size_t c = 0; c < cols_.size(); ++c) {
        if (!has[c]) continue;
        if (!names.empty()) {
          names += ", ";
          marks += ", ";
        }
        names += quoted_name(cols_[c]);
        marks += '?';
      }
      insert_ = names.empty() ? "" : "INSERT INTO " + quoted_name(table_) + " (" + names + ") VALUES (" + marks + ")";
    }
    if (insert_.empty()) return;  // a row with none of the table's columns
    params_.clear();
    for (size_t c = 0; c < cols_.size(); ++c)
      if (has[c]) params_.push_back(values[c]);
    db_.run(insert_, params_);
    ++count_;
  }

  // Rows written per table, in the code's order.
  json finish() {
    settle();
    return restored_;
  }

 private:
  void clear_table() {
    db_.run("DELETE FROM " + quoted_name(table_));
    restored_[table_] = 0;
    count_ = 0;
    has_.clear();
    insert_.clear();
  }
  void settle() {
    if (!table_.empty()) restored_[table_] = count_;
  }

  Db& db_;
  std::set<std::string> live_;
  std::string table_;  // the live table being written, '' when none
  std::vector<std::string> cols_;
  std::vector<char> has_;
  std::string insert_;
  Params params_;
  int64_t count_ = 0;
  json restored_ = json::object();
};

// Foreign-key enforcement off on db while the guard lives, and back as it
// was afterwards, whatever happens. SQLite ignores the switch inside a
// transaction, so the guard must come and go outside one: a transaction still
// open when it goes is rolled back first.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(Db& db) : db_(db) {
    if (db.in_transaction()) throw std::logic_error("foreign keys can only be switched outside a transaction");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA foreign_keys", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      was_on_ = sqlite3_column_int(st, 0) != 0;
    sqlite3_finalize(st);
    sqlite3_exec(db.handle(), "PRAGMA foreign_keys=OFF", nullptr, nullptr, nullptr);
  }
  ~ForeignKeysOff() {
    db_.rollback();
    if (was_on_) sqlite3_exec(db_.handle(), "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  Db& db_;
  bool was_on_ = false;
};

// A copy of the database as committed now, in the backups folder, named
// after the moment ("before-restore-20260301-141502.db", "-2" and on when
// that name is taken); its path, or '' when it could not be made.
std::string copy_before_restore() {
  try {
    const fs::path dir = fs::path(paths().backups_dir) / BEFORE_RESTORE_DIR;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "";
    fs::permissions(paths().backups_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    const std::string stamp = local_format("%Y%m%d-%H%M%S");
    fs::path target;
    for (int n = 1; n < 1000; ++n) {
      const std::string name =
          "before-restore-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".db";
      target = dir / name;
      if (!fs::exists(target, ec) && !fs::exists(target.string() + ".part", ec)) break;
      target.clear();
    }
    if (target.empty() || !copy_database(paths().db_path, target.string())) return "";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return target.string();
  } catch (...) {
    return "";
  }
}

}  // namespace

json vault_restore(Db& db, const std::string& code, int use_tables) {
  RowWriter writer(db);
  const CodeReading r = read_code(code, &writer, use_tables);
  if (!r.refusal.empty()) throw std::runtime_error(r.refusal);
  if (!r.problem.empty()) throw std::runtime_error(r.problem);
  return writer.finish();
}

namespace restore {

Reply vault_import(Ctx& ctx) {
  const json& body = ctx.object_body(true);
  const std::string typed = field_text(body, "password");
  Db& db = ctx.db();
  const std::string stored = vault_master_hash(db);
  // Nothing is written yet: the writer turn goes back while the code is read
  // through once, which takes a while for a big shop.
  db.rollback();
  if (!stored.empty() && !vault_check(stored, typed)) return refuse(403, WRONG_MASTER);

  // The code is read where the body holds it (up to the whole body limit).
  const auto it = body.find("code");
  const bool is_text = it != body.end() && it->is_string();
  const std::string other = is_text ? std::string() : field_text(body, "code");
  const std::string& text = is_text ? it->get_ref<const std::string&>() : other;
  const CodeReading checked = read_code(text);
  if (!checked.refusal.empty()) return refuse(400, checked.refusal);
  if (!checked.problem.empty()) return refuse(500, FAILED + checked.problem);

  json restored;
  std::string copy;
  {
    ForeignKeysOff keys_off(db);
    try {
      db.begin_write();
      // The master code may have been set or changed while the code was read.
      const std::string now_stored = vault_master_hash(db);
      if (now_stored != stored && !vault_check(now_stored, typed)) return refuse(403, WRONG_MASTER);
      copy = copy_before_restore();
      if (copy.empty()) return refuse(500, NO_COPY);
      restored = vault_restore(db, text, checked.tables_keys);
      audit_log(db, "vault.import", fmt::format("data restored from code ({} tables)", restored.size()));
      db.commit();
    } catch (const std::exception& e) {
      db.rollback();
      std::error_code ec;
      if (!copy.empty()) fs::remove(copy, ec);  // nothing changed: the copy is the shop as it still is
      return refuse(500, FAILED + std::string(e.what()));
    }
  }

  const int64_t phones = restored.contains("phones") ? restored["phones"].get<int64_t>() : 0;
  return ok({{"ok", true}, {"restored", restored}, {"made_at", checked.made_at}, {"phones", phones},
             {"backup", copy}});
}

}  // namespace restore

}  // namespace cv
