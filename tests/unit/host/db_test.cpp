// The connection's implicit transaction: writes open it, only commit keeps
// them, and a connection that closes mid-transaction leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "app/host/db.h"

namespace {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("celvano-db-" + std::to_string(::getpid()) + ".db")).string();
    std::filesystem::remove(path_);
    cv::Db db(path_);
    db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, n REAL)");
    db.commit();
  }
  void TearDown() override {
    cv::Db::close_idle(path_);
    std::filesystem::remove(path_);
  }
  std::string path_;
};

// The statements a connection holds prepared, as SQLite itself lists them.
std::set<std::string> prepared(sqlite3* handle) {
  std::set<std::string> out;
  for (sqlite3_stmt* st = sqlite3_next_stmt(handle, nullptr); st; st = sqlite3_next_stmt(handle, st))
    out.insert(sqlite3_sql(st));
  return out;
}

// The i-th of many distinct statement texts; it answers i + its parameter.
std::string nth_text(size_t i) { return "SELECT " + std::to_string(i) + " + ?"; }

// Whether a writer of this program gets in within 50 ms: the writer turn
// and SQLite's lock are both free (or freed at once).
bool writes_at_once(const std::string& path) {
  try {
    cv::Db db(path, 50);
    db.run("INSERT INTO t(v) VALUES('next')");
    db.commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST_F(DbTest, UncommittedWritesAreDiscardedWhenTheConnectionCloses) {
  {
    cv::Db db(path_);
    EXPECT_FALSE(db.in_transaction());
    db.all("SELECT * FROM t");
    EXPECT_FALSE(db.in_transaction()) << "a read must not open a transaction";
    db.run("INSERT INTO t(v) VALUES(?)", {"lost"});
    EXPECT_TRUE(db.in_transaction());
    // A reader elsewhere does not see the uncommitted row.
    cv::Db other(path_);
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM t"), 0);
  }
  cv::Db db(path_);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t"), 0);
  db.run("INSERT INTO t(v, n) VALUES(?, ?)", {"kept", 2.5});
  db.commit();
  EXPECT_FALSE(db.in_transaction());
  cv::Db other(path_);
  auto row = other.one("SELECT * FROM t");
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["v"], "kept");
  EXPECT_EQ((*row)["n"], 2.5);
  EXPECT_EQ(row->begin().key(), "id") << "rows keep the table's column order";
}

TEST_F(DbTest, ValuesAreBoundNotPasted) {
  cv::Db db(path_);
  const std::string hostile = "x'); DROP TABLE t; --";
  db.run("INSERT INTO t(v) VALUES(?)", {hostile});
  db.commit();
  EXPECT_EQ(db.scalar("SELECT v FROM t"), hostile);
  EXPECT_TRUE(db.has_table("t"));
  EXPECT_EQ(db.columns("t"), (std::vector<std::string>{"id", "v", "n"}));
}

TEST_F(DbTest, RowsWrittenAsTextReadAsTheJsonLibraryWritesThem) {
  cv::Db db(path_);
  std::vector<double> numbers = {0.0,    -0.0,    1.0,     0.1 + 0.2, 123.45,  -2.5,    1e7,
                                 12345678.9, 1e15, 1e16,  1.5e17,    0.001,   0.0001,  0.00001,
                                 1.2345e-7,  1e21, 5e-324, 1.7976931348623157e308, 99999.995, 1e-4 * 3};
  std::mt19937_64 bits(7);
  while (numbers.size() < 400) {
    const uint64_t b = bits();
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (std::isfinite(d)) numbers.push_back(d);
    numbers.push_back(static_cast<double>(bits() % 100000000) / 100.0);
  }
  for (double d : numbers) db.run("INSERT INTO t(v, n) VALUES(NULL, ?)", {d});
  for (const char* text : {"plain", "quote \" back \\ line\n tab\t bell\x07", "h\xC3\xA9llo \xE2\x9C\x93",
                           "cut \xFF\xFE short \xE2\x9C", "", "overlong \xC0\x80 surrogate \xED\xA0\x80",
                           "beyond \xF4\x90\x80\x80 broken \xE2\x28\xA1 half \xF0\x9F\x98x emoji \xF0\x9F\x98\x80"})
    db.run("INSERT INTO t(v, n) VALUES(?, NULL)", {std::string(text)});
  db.commit();

  const std::string sql = "SELECT * FROM t ORDER BY id";
  const std::string expected = cv::json(db.all(sql)).dump(-1, ' ', false, cv::json::error_handler_t::replace);
  EXPECT_EQ(db.json_text(sql), expected);
}

TEST_F(DbTest, PooledConnectionsComeBackWithoutTheirTransaction) {
  sqlite3* first = nullptr;
  {
    cv::Db db(cv::pooled, path_);
    first = db.handle();
    db.run("INSERT INTO t(v) VALUES('lost')");
    EXPECT_TRUE(db.in_transaction());
  }
  cv::Db db(cv::pooled, path_);
  EXPECT_EQ(db.handle(), first) << "an idle connection is used again";
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t"), 0);
  // Nothing still holds the file: another connection can write at once.
  cv::Db other(path_, 50);
  other.run("INSERT INTO t(v) VALUES('kept')");
  other.commit();
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t"), 1);

  // Statements are kept prepared between uses: each use gets its own values,
  // and the same text can run inside itself.
  db.run("INSERT INTO t(v) VALUES('second')");
  db.run("INSERT INTO t(v) VALUES('third')");
  db.commit();
  std::vector<std::string> seen;
  cv::Query outer(db, "SELECT id, v FROM t WHERE id > ? ORDER BY id", {0});
  while (outer.step()) {
    const auto next = db.one("SELECT id, v FROM t WHERE id > ? ORDER BY id", {outer.int_at(0)});
    seen.push_back(outer.text_at(1) + ">" + (next ? (*next)["v"].get<std::string>() : "-"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"kept>second", "second>third", "third>-"}));
  EXPECT_EQ(db.scalar("SELECT v FROM t WHERE id > ? ORDER BY id", {2}), "third");

  // Asking for the journal mode opens no transaction (a streamed answer asks it).
  EXPECT_FALSE(db.write_ahead());
  EXPECT_FALSE(db.in_transaction());
  ASSERT_EQ(sqlite3_exec(db.handle(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(db.write_ahead());
}

TEST_F(DbTest, WritersTakeTurnsAndWaitOnlyTheirBusyTime) {
  {
    cv::Db db(path_);
    db.run("CREATE TABLE c (n INTEGER)");
    db.run("INSERT INTO c VALUES (0)");
    db.commit();
  }
  // Read-modify-write from several threads at once: every increment counts.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        try {
          cv::Db db(cv::pooled, path_);
          db.begin_write();
          const int64_t n = db.scalar("SELECT n FROM c").get<int64_t>();
          db.run("UPDATE c SET n=?", {n + 1});
          db.commit();
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  cv::Db db(path_);
  EXPECT_EQ(db.scalar("SELECT n FROM c"), 240);

  // While one writer holds its transaction, another gives up after its busy
  // time and is left with nothing open; once the first commits, it can write.
  cv::Db holder(cv::pooled, path_);
  holder.run("UPDATE c SET n = n + 1");
  {
    cv::Db late(cv::pooled, path_, 50);
    EXPECT_THROW(late.run("UPDATE c SET n = n + 100"), std::exception);
    EXPECT_FALSE(late.in_transaction());
  }
  holder.commit();
  cv::Db next(cv::pooled, path_, 50);
  next.run("UPDATE c SET n = n + 1");
  next.commit();
  EXPECT_EQ(db.scalar("SELECT n FROM c"), 242);
}

TEST_F(DbTest, KeptStatementsMakeRoomByDroppingTheLeastRecentlyUsed) {
  cv::Db db(path_);
  const size_t cap = cv::Db::max_kept;
  for (size_t i = 0; i < cap; ++i) ASSERT_EQ(db.scalar(nth_text(i), {1}), static_cast<int64_t>(i) + 1);
  EXPECT_EQ(prepared(db.handle()).size(), cap);

  // Used again, the first text is the most recently used: ten new texts push
  // out texts 1 to 10 and keep it.
  EXPECT_EQ(db.scalar(nth_text(0), {5}), 5);
  for (size_t i = cap; i < cap + 10; ++i) ASSERT_EQ(db.scalar(nth_text(i), {2}), static_cast<int64_t>(i) + 2);
  const auto kept = prepared(db.handle());
  EXPECT_EQ(kept.size(), cap);
  EXPECT_TRUE(kept.count(nth_text(0)));
  for (size_t i = 1; i <= 10; ++i) EXPECT_FALSE(kept.count(nth_text(i))) << nth_text(i);
  for (size_t i = 11; i < cap + 10; ++i) EXPECT_TRUE(kept.count(nth_text(i))) << nth_text(i);

  // Dropped texts are prepared again, kept ones are used again: each use
  // answers with its own values, and the count stays at the cap.
  const struct {
    size_t text;
    int64_t param;
  } uses[] = {{1, 7}, {0, -3}, {cap + 9, 100}, {1, 8}, {5, 0}, {cap, -1}};
  for (const auto& u : uses)
    EXPECT_EQ(db.scalar(nth_text(u.text), {u.param}), static_cast<int64_t>(u.text) + u.param) << nth_text(u.text);
  EXPECT_EQ(prepared(db.handle()).size(), cap);
  EXPECT_TRUE(prepared(db.handle()).count(nth_text(1)));

  // A statement a query is reading is never the one dropped, however long
  // ago it was taken: a whole cap of new texts comes between its rows, and
  // the query still reads every row.
  db.run("INSERT INTO t(v) VALUES ('a'), ('b'), ('c')");
  db.commit();
  const std::string listing = "SELECT v FROM t ORDER BY id";
  std::string seen;
  {
    cv::Query q(db, listing);
    size_t round = 1;
    while (q.step()) {
      seen += q.text_at(0);
      for (size_t i = 0; i < cap; ++i) ASSERT_EQ(db.scalar(nth_text(1000 * round + i), {0}), 1000 * round + i);
      EXPECT_TRUE(prepared(db.handle()).count(listing)) << "round " << round;
      ++round;
    }
  }
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(prepared(db.handle()).size(), cap);
  EXPECT_EQ(db.json_text(listing), R"([{"v":"a"},{"v":"b"},{"v":"c"}])");
}

TEST_F(DbTest, TheWriterTurnGoesBackWhenAWriteEndsInAnException) {
  // SQLite refuses BEGIN while another program holds the file's lock: the
  // writer is left with nothing open, and even before it closes, the turn it
  // took is free for the next writer of this program.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    cv::Db refused(cv::pooled, path_, 50);
    EXPECT_THROW(refused.run("INSERT INTO t(v) VALUES('refused')"), std::exception);
    EXPECT_FALSE(refused.in_transaction());
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(writes_at_once(path_));
  }
  sqlite3_close(other);

  // A statement that fails inside a transaction leaves the transaction and
  // the turn held (the writer may still roll back or go on); when an
  // exception then takes the connection away, the turn goes with it.
  try {
    cv::Db db(cv::pooled, path_, 50);
    db.run("INSERT INTO t(id, v) VALUES(100, 'lost')");
    EXPECT_THROW(db.run("INSERT INTO t(id, v) VALUES(100, 'twice')"), std::exception);
    EXPECT_TRUE(db.in_transaction());
    EXPECT_FALSE(writes_at_once(path_)) << "the turn is held while the transaction is open";
    throw std::runtime_error("the handler gives up");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(writes_at_once(path_));

  cv::Db db(path_);
  EXPECT_EQ(db.json_text("SELECT v FROM t ORDER BY id"), R"([{"v":"next"},{"v":"next"}])")
      << "only the two writes that got in are kept";
}

}  // namespace
