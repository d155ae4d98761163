// Start-up as the shop meets it: where the data goes, the daily copy, the
// port rules, a second start, network mode and the exit statuses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/host/db.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

using cvtest::Program;
using cvtest::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives the local calendar day as eight digits, for example "20250309" for 9 March 2025. The tests
// build the name of today's backup from it, so it matches only when the program makes its copy on
// the same local day.
std::string today_compact() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

// A listening socket that never answers: a foreign program on the port.
class SilentListener {
 public:
  // Leaves the port in the zeroed address at 0, so the kernel picks a free one at bind;
  // getsockname then reads back which port that was.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Room for every probe the harness makes while the program starts: a
    // full queue would make the port look free.
    ::listen(fd_, 4096);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // The kernel reports the port in network byte order. It is turned round here because the tests
    // print it as decimal text in CELVANO_PORT and in expected messages.
    port_ = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port, so the object has to outlive the program that is meant to
  // find the port taken.
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
};

// Runs the program to its end before looking at the folder, so the database can be opened here
// with no other process using it.
TEST(Startup, CheckOnAnEmptyFolderCreatesTheDatabaseAndStops) {
  TempDir dir;
  auto e = cvtest::run_to_end({"--check"}, cvtest::base_env(dir.path()));
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_TRUE(contains(e.out, "CHECK-OK 12.9.2-glass-drop-20261027 " + dir.path() + "/inventory.db\n")) << e.out;
  EXPECT_FALSE(fs::exists(dir / "backups")) << "--check makes no backup";
  cv::Db db(dir / "inventory.db");
  // The query has no WHERE, so it expects the owner account to be the row that a freshly made
  // users table yields.
  EXPECT_EQ(db.scalar("SELECT username FROM users"), "owner");
}

TEST(Startup, DatabaseInAFolderThatDoesNotExistYet) {
  TempDir dir;
  auto env = cvtest::base_env(dir.path());
  // Neither "deep" nor "er" exists yet. The program has to make both levels before it can create
  // the database file in them.
  env["CELVANO_DB"] = dir / "deep/er/shop.db";
  auto e = cvtest::run_to_end({"--check"}, env);
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_TRUE(contains(e.out, dir / "deep/er/shop.db")) << e.out;
  EXPECT_TRUE(fs::exists(dir / "deep/er/shop.db"));
}

TEST(Startup, OldDatabaseBesideTheProgramIsCopiedOnce) {
  // A copy of the program in a folder of its own, with an old shop beside it.
  TempDir prog, data;
  const std::string bin = prog / "celvano";
  // copy_file carries the permission bits over as well, so the copy can be executed. Running it
  // from this folder is what puts the old database beside the program.
  fs::copy_file(cvtest::program_path(), bin);
  {
    // The old shop has nothing but a settings table. The block closes this connection before the
    // program starts and reads the file.
    cv::Db old(prog / "inventory.db");
    old.run("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT DEFAULT '')");
    old.run("INSERT INTO settings VALUES('shop_name', 'Old Shop')");
    old.commit();
  }
  auto env = cvtest::base_env(data.path());
  auto first = cvtest::run_to_end({"--check"}, env, 30, bin);
  ASSERT_EQ(first.status, 0) << first.out;
  {
    cv::Db db(data / "inventory.db");
    EXPECT_EQ(db.scalar("SELECT value FROM settings WHERE key='shop_name'"), "Old Shop");
  }
  EXPECT_TRUE(fs::exists(prog / "inventory.db")) << "the old file stays where it was";

  // The next start keeps the data folder's own database.
  {
    cv::Db db(data / "inventory.db");
    // The changed name tells the two files apart: if the second start copied the old database
    // again, the setting would be back to "Old Shop".
    db.run("UPDATE settings SET value='Moved Shop' WHERE key='shop_name'");
    db.commit();
  }
  ASSERT_EQ(cvtest::run_to_end({"--check"}, env, 30, bin).status, 0);
  cv::Db db(data / "inventory.db");
  EXPECT_EQ(db.scalar("SELECT value FROM settings WHERE key='shop_name'"), "Moved Shop");
}

// Twenty old copies plus today's make 21 files. The six oldest, 01 to 06, must go, which leaves 07
// to 20 (fourteen) and today's: fifteen in all.
TEST(Startup, DailyBackupOncePerDayKeepingFourteenOlderCopies) {
  TempDir dir;
  fs::create_directories(dir / "backups");
  for (int day = 1; day <= 20; ++day) {
    char name[40];
    // The two-digit day keeps the names equally long, so sorting them as text also sorts them by
    // date.
    std::snprintf(name, sizeof name, "inventory-202501%02d.db", day);
    std::ofstream(dir / ("backups/" + std::string(name))) << "old";
  }
  {
    Program p({}, {}, dir.path());
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "backups")) names.push_back(e.path().filename().string());
  // A directory iterator returns entries in no particular order; the checks by position below need
  // them sorted. Index 0 is then 7 January, index 13 is 20 January and index 14 is today.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), "inventory-20250107.db");
  EXPECT_EQ(names[13], "inventory-20250120.db");
  const std::string todays = "inventory-" + today_compact() + ".db";
  EXPECT_EQ(names.back(), todays);
  // Equal sizes show that the copy holds as much as the database itself and is not an empty or
  // cut-off file.
  EXPECT_EQ(fs::file_size(dir / ("backups/" + todays)), fs::file_size(dir / "inventory.db"));

  // A second start the same day changes nothing in the folder.
  const auto stamp = fs::last_write_time(dir / ("backups/" + todays));
  { cv::Db db(dir / "inventory.db"); db.run("UPDATE settings SET value='Later' WHERE key='shop_name'"); db.commit(); }
  {
    Program p({}, {}, dir.path());
  }
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(dir / "backups")) (void)e, ++count;
  EXPECT_EQ(count, 15u);
  EXPECT_EQ(fs::last_write_time(dir / ("backups/" + todays)), stamp);
}

TEST(Startup, NormalStartPrintsTheBannerAndOpensTheBrowser) {
  Program p;
  const std::string addr = "http://127.0.0.1:" + std::to_string(p.port());
  // The browser is opened once the server answers.
  std::string opened;
  // Polls up to 100 times, 50 ms apart, so it waits about five seconds at most and goes on as soon
  // as there is text. An empty result counts as "not opened yet".
  for (int i = 0; i < 100 && opened.empty(); ++i) {
    opened = cvtest::read_file(p.data_dir() + "/opened.txt");
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(opened, addr + "\n");
  const std::string out = p.output();
  const std::string rule(60, '=');
  // The banner is matched as one piece, which fixes the order of its lines and its line breaks as
  // well as the words.
  EXPECT_TRUE(contains(out, rule + "\n  Celvano Pro 12.9.2 is starting...\n  App window opening... (fallback: " + addr +
                                ")\n  Tip: run with --network to use it from another laptop\n" + rule + "\n"))
      << out;
}

// Switches network mode on in two ways, by the flag and by the variable, and expects the same
// output from both.
TEST(Startup, NetworkModePrintsAddressesAndOpensNothing) {
  // The elements are std::string objects, so the comparison with "flag" below compares text and
  // not pointers.
  for (const auto& how : {std::string("flag"), std::string("env")}) {
    // Pinning the host to loopback keeps the test off outside interfaces even though network mode
    // is on.
    std::map<std::string, std::string> env = {{"CELVANO_HOST", "127.0.0.1"}};
    std::vector<std::string> args;
    if (how == "flag") args.push_back("--network");
    else env["CELVANO_NETWORK"] = "1";
    Program p(env, args);
    const std::string out = p.output();
    EXPECT_TRUE(contains(out, "  NETWORK MODE: other laptops can connect.\n")) << how << out;
    EXPECT_TRUE(contains(out, "  This computer opens: http://127.0.0.1:" + std::to_string(p.port()) + "\n")) << out;
    EXPECT_FALSE(contains(out, "App window opening")) << out;
    // That something does not happen cannot be polled for, so the test allows half a second in
    // which a browser opening could still show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(p.data_dir() + "/opened.txt")) << "network mode opens no browser";
  }
  // Only exactly "1" turns network mode on.
  Program p(std::map<std::string, std::string>{{"CELVANO_NETWORK", "yes"}});
  EXPECT_FALSE(contains(p.output(), "NETWORK MODE")) << p.output();
}

// The second start has a data folder of its own and shares only the port with the first, so the
// port is how it finds the running copy.
TEST(Startup, SecondStartOpensTheBrowserAndExits) {
  Program first;
  TempDir other;
  auto env = cvtest::base_env(other.path());
  env["CELVANO_PORT"] = std::to_string(first.port());
  auto e = cvtest::run_to_end({}, env);
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_TRUE(contains(e.out, "Celvano Pro is already running - opening it in the browser.\n")) << e.out;
  // The file is read from the second start's folder, which shows that the second start opened the
  // browser, at the first one's address.
  EXPECT_EQ(cvtest::read_file(other / "opened.txt"), "http://127.0.0.1:" + std::to_string(first.port()) + "\n");
  EXPECT_EQ(first.get("/api/health").status, 200) << "the first copy keeps serving";
}

// The listener takes connections but never replies, unlike the running copy in the test above. The
// program must therefore treat it as foreign and move on instead of opening the browser and
// leaving.
TEST(Startup, ForeignProgramOnThePortMovesToAFreePort) {
  SilentListener foreign;
  Program p(std::map<std::string, std::string>{{"CELVANO_PORT", std::to_string(foreign.port())}});
  EXPECT_NE(p.port(), foreign.port());
  EXPECT_TRUE(contains(p.output(), "Port " + std::to_string(foreign.port()) +
                                       " is used by another program; using port " + std::to_string(p.port()) +
                                       " instead.\n"))
      << p.output();
  EXPECT_EQ(p.get("/api/health").status, 200);
}

TEST(Startup, ExitStatuses) {
  // A file that is not a database cannot be brought up to date: status 1.
  TempDir dir;
  // 4096 bytes of 'x' do not begin with the SQLite header, so the file cannot be read as a
  // database. The temporary stream closes at the end of this statement, before the program starts.
  std::ofstream(dir / "inventory.db") << std::string(4096, 'x');
  auto broken = cvtest::run_to_end({}, cvtest::base_env(dir.path()));
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_TRUE(contains(broken.out, "STARTUP-FAILED")) << broken.out;

  // An address this computer does not have cannot be bound: status 3.
  TempDir dir2;
  auto env = cvtest::base_env(dir2.path());
  // This address lies in a block reserved for documentation, so no computer should have it and the
  // bind fails.
  env["CELVANO_HOST"] = "192.0.2.1";
  // A free port makes sure that the failure comes from the address and not from a port in use.
  env["CELVANO_PORT"] = std::to_string(cvtest::free_port());
  auto unbound = cvtest::run_to_end({}, env);
  EXPECT_EQ(unbound.status, 3) << unbound.out;
  // The match stops at the opening bracket, so the reason given inside it is left open.
  EXPECT_TRUE(contains(unbound.out, "STARTUP-FAILED: could not use port " + env["CELVANO_PORT"] + " (")) << unbound.out;
  EXPECT_TRUE(contains(unbound.out, "Celvano Pro cannot start: Port " + env["CELVANO_PORT"] +
                                        " is being used by another program.\n\nClose that program"))
      << unbound.out;
}

TEST(Startup, HelpAndVersionPrintAndExitWithoutStarting) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> printed;
  };
  // Each case pairs the arguments with texts that must appear. The two mixed cases show that help
  // wins over --network and that version wins over --check.
  const Case cases[] = {
      {{"--help"}, {"Usage: celvano", "--check", "--network", "--help", "--version", "CELVANO_PORT", "CELVANO_HOST",
                    "CELVANO_DATA_DIR", "CELVANO_DB", "CELVANO_OWNER_PASSWORD", "CELVANO_NETWORK"}},
      {{"-h"}, {"Usage: celvano"}},
      {{"--network", "--help"}, {"Usage: celvano"}},
      {{"--version"}, {"Celvano Pro 12.9.2 (build 12.9.2-glass-drop-20261027)\n"}},
      {{"--check", "--version"}, {"Celvano Pro 12.9.2 (build 12.9.2-glass-drop-20261027)\n"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The data folder is a subfolder of the temporary one, and no database may appear in it after
    // the program ends.
    auto env = cvtest::base_env(dir / "data");
    env["CELVANO_PORT"] = std::to_string(cvtest::free_port());
    auto e = cvtest::run_to_end(c.args, env, 10);
    const std::string what = c.args.back() + " " + c.args.front();
    EXPECT_EQ(e.status, 0) << what << e.out;
    for (const auto& part : c.printed) EXPECT_TRUE(contains(e.out, part)) << what << " lacks " << part << ":\n" << e.out;
    EXPECT_FALSE(contains(e.out, "is starting")) << what << e.out;
    EXPECT_FALSE(fs::exists(dir / "data/inventory.db")) << what << ": nothing is created";
  }
}

TEST(Startup, DataFolderDatabaseAndBackupsAreTheOwnersAlone) {
  // Returns the permission bits without the file type, or -1 when stat fails. As -1 equals no
  // expected mode, a missing file fails the comparison too.
  auto mode_of = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  // A new data folder, made by the program.
  TempDir dir;
  auto env = cvtest::base_env(dir / "fresh");
  env["CELVANO_DATA_DIR"] = dir / "fresh/shop";
  ASSERT_EQ(cvtest::run_to_end({"--check"}, env).status, 0);
  EXPECT_EQ(mode_of(dir / "fresh/shop"), 0700);
  EXPECT_EQ(mode_of(dir / "fresh/shop/inventory.db"), 0600);

  // What an older build left open to everyone is narrowed at the next start.
  const std::string data = dir / "old";
  fs::create_directories(data);
  {
    Program first({}, {}, data);
    ASSERT_EQ(first.get("/api/settings").status, 200);
  }  // killed: its -wal and -shm stay behind
  const std::string copy = data + "/backups/inventory-" + today_compact() + ".db";
  const std::string older = data + "/backups/inventory-20250101.db";
  // A copy from an earlier day must be narrowed as well, not just the one named after today.
  std::ofstream(older) << "old";
  const std::vector<std::pair<std::string, int>> expected = {
      {data, 0700},
      {data + "/inventory.db", 0600},
      {data + "/inventory.db-wal", 0600},
      {data + "/inventory.db-shm", 0600},
      {data + "/backups", 0700},
      {copy, 0600},
      {older, 0600},
  };
  for (const auto& [path, mode] : expected) {
    // The log companions may be missing at this point, so only the other paths must exist. On a
    // missing file the chmod below just returns an error, which is ignored.
    const bool log_companion = contains(path, "-wal") || contains(path, "-shm");
    if (!log_companion) {
      ASSERT_TRUE(fs::exists(path)) << path;
    }
    ::chmod(path.c_str(), mode == 0700 ? 0755 : 0644);
  }
  // Must stay running until the modes are compared: SQLite removes the -wal and -shm files when
  // the last connection closes cleanly, and their modes would then read as -1.
  Program second({}, {}, data);
  // A request opens the database, so its log companions stand beside it.
  ASSERT_EQ(second.get("/api/settings").status, 200);
  for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
}

}  // namespace
