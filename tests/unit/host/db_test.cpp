// The connection's implicit transaction: writes open it, only commit keeps
// them, and a connection that closes mid-transaction leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
  void TearDown() override { std::filesystem::remove(path_); }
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

}  // namespace
