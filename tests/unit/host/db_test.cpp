// The connection's implicit transaction: writes open it, only commit keeps
// them, and a connection that closes mid-transaction leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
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

}  // namespace
