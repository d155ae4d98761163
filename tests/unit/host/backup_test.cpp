// The daily copy is a whole database on its own: it holds what is committed
// but still waits in the write-ahead log of a program that has the file open.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "app/host/db.h"
#include "app/host/startup.h"

namespace fs = std::filesystem;

namespace {

std::string today_compact() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

TEST(DailyBackup, CopiesWhatIsStillInTheLogIntoOneStandaloneFile) {
  const fs::path dir = fs::temp_directory_path() / ("celvano-backup-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db_path = (dir / "inventory.db").string();

  // A running program: the file in log mode, open, with rows the log still holds.
  cv::Db running(db_path);
  sqlite3_exec(running.handle(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(running.handle(), "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
  running.run("CREATE TABLE sales (id INTEGER PRIMARY KEY, invoice_no TEXT)");
  for (int i = 0; i < 50; ++i) running.run("INSERT INTO sales(invoice_no) VALUES(?)", {"INV-" + std::to_string(1001 + i)});
  running.commit();
  ASSERT_GT(fs::file_size(db_path + "-wal"), 0u) << "the rows wait in the log";

  cv::daily_backup(db_path, (dir / "backups").string());

  const fs::path copy = dir / "backups" / ("inventory-" + today_compact() + ".db");
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(copy.string() + ".part"));
  {
    cv::Db db(copy.string());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sales"), 50);
    EXPECT_EQ(db.scalar("SELECT invoice_no FROM sales ORDER BY id DESC LIMIT 1"), "INV-1050");
    EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "delete") << "the copy needs no log beside it";
  }
  EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
  fs::remove_all(dir);
}

}  // namespace
