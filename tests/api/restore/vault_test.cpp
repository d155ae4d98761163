// Restore codes over HTTP: the master code and its refusals, a code made on
// one program loaded into a fresh one (every table's rows come back, and the
// shop that was there is kept as a copy in the backups folder), codes from
// older or newer builds and crafted ones, and every refused or failed
// import leaving the shop exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "app/restore/code.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

namespace fs = std::filesystem;
using cvtest::Answer;
using cvtest::json;
using cvtest::Program;

const char* WRONG = "Wrong master code.";

// Every table of the database (sqlite's own too), by name: all its rows.
json everything(const Program& p) {
  std::vector<std::string> names;
  for (const auto& r : p.rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
    names.push_back(r["name"].get<std::string>());
  return cvtest::snapshot(p, names);
}

// The files under the data folder's backups folder.
std::vector<std::string> backup_files(const Program& p) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(p.data_dir() + "/backups", ec); it != fs::end(it); ++it)
    if (it->is_regular_file()) out.push_back(it->path().string());
  return out;
}

// A code around a document written by hand.
std::string code_of(const json& doc) {
  cv::CodeWriter w;
  w.text() += doc.dump();
  return w.finish();
}

json restore_doc(const json& tables) { return {{"app", "CelvanoPro"}, {"fmt", 1}, {"ts", "2020-01-02 10:00"}, {"tables", tables}}; }

Answer set_master(const Program& p, const std::string& code, const std::string& current = "") {
  return p.post("/api/vault/setup", {{"password", code}, {"current", current}});
}

TEST(Vault, MasterCodeAndEveryRefusalLeaveTheShopAsItWas) {
  Program p;
  EXPECT_EQ(p.get("/api/vault/status").json_body(), json({{"has_master", false}, {"prefix", "CVR1."}}));
  // Before a master code: no check, no code.
  Answer a = p.post("/api/vault/verify", {{"password", "secret1"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.json_body(), json({{"error", "No master code set yet."}, {"ok", false}}));
  a = p.post("/api/vault/export", {{"password", "secret1"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.json_body()["error"], "Set your master code first, then generate the restore code.");

  const json empty_vault = p.rows("SELECT * FROM vault");
  for (const auto& [code, error] : std::vector<std::pair<std::string, std::string>>{
           {"  abcde  ", "Master code must be at least 6 characters."},
           {"", "Master code must be at least 6 characters."},
           {std::string(201, 'x'), "The master code can be at most 200 characters."}}) {
    a = set_master(p, code);
    EXPECT_EQ(a.status, 400) << code;
    EXPECT_EQ(a.json_body()["error"], error);
  }
  EXPECT_EQ(p.rows("SELECT * FROM vault"), empty_vault);

  // Six characters once trimmed (an accented letter is one).
  ASSERT_EQ(set_master(p, "  s\u00e9cret ").status, 200);
  const json vault = p.row("SELECT * FROM vault WHERE id=1");
  EXPECT_EQ(vault["master_hash"].get<std::string>().rfind("pbkdf2:sha256:", 0), 0u);
  EXPECT_NE(vault["created_at"], "");
  EXPECT_EQ(vault["created_at"], vault["updated_at"]);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='vault.setup'"), "owner master code set");
  EXPECT_EQ(p.get("/api/vault/status").json_body()["has_master"], true);
  EXPECT_EQ(p.post("/api/vault/verify", {{"password", " s\u00e9cret\n"}}).json_body(), json({{"ok", true}}));
  // Staff never reach the vault.
  const std::string staff = cvtest::staff_token(p);
  EXPECT_EQ(p.send("POST", "/api/vault/verify", json({{"password", "s\u00e9cret"}}).dump(), "application/json",
                   cvtest::with_token(staff)).status,
            403);

  const std::string good = p.post("/api/vault/export", {{"password", "s\u00e9cret"}}).json_body()["code"];
  const std::string damaged = good.substr(0, good.size() - 4);
  const std::string foreign = code_of({{"app", "Other"}, {"tables", {{"phones", {{"rows", json::array()}}}}}});
  const std::string broken_row = code_of(restore_doc({{"phones", {{"rows", {1, 2}}}}}));
  // Fails half way: the second user takes the first one's name.
  const std::string clash = code_of(restore_doc(
      {{"phones", {{"rows", json::array({{{"id", 1}, {"brand", "Nokia"}}})}}},
       {"users", {{"rows", json::array({{{"id", 1}, {"username", "a"}}, {{"id", 2}, {"username", "a"}}})}}}}));
  const std::string bad_id = code_of(restore_doc({{"phones", {{"rows", json::array({{{"id", "x"}}})}}}}));
  cvtest::add_phone(p, {{"brand", "Samsung"}});

  struct Case {
    std::string path;
    json body;
    int status;
    std::string error;
  };
  const std::string failed = "Restore failed, nothing was changed: ";
  const std::vector<Case> cases = {
      {"/api/vault/setup", {{"password", "newcode1"}, {"current", "wrong!"}}, 403, "Your current master code is wrong."},
      {"/api/vault/setup", {{"password", "newcode1"}}, 403, "Your current master code is wrong."},
      {"/api/vault/verify", {{"password", "secret"}}, 403, WRONG},
      {"/api/vault/verify", nullptr, 403, WRONG},
      {"/api/vault/export", {{"password", "s\u00e9cre"}}, 403, WRONG},
      {"/api/vault/export", nullptr, 403, WRONG},
      {"/api/vault/import", {{"password", "nope"}, {"code", good}}, 403, WRONG},
      {"/api/vault/import", {{"code", good}}, 403, WRONG},
      {"/api/vault/import", {{"password", "s\u00e9cret"}}, 400, cv::NOT_A_CODE},
      {"/api/vault/import", {{"password", "s\u00e9cret"}, {"code", 12345}}, 400, cv::NOT_A_CODE},
      {"/api/vault/import", {{"password", "s\u00e9cret"}, {"code", "CVR2." + good.substr(5)}}, 400, cv::NOT_A_CODE},
      {"/api/vault/import", {{"password", "s\u00e9cret"}, {"code", damaged}}, 400, cv::DAMAGED_CODE},
      {"/api/vault/import", {{"password", "s\u00e9cret"}, {"code", foreign}}, 400, cv::FOREIGN_CODE},
      {"/api/vault/import", {{"password", "s\u00e9cret"}, {"code", broken_row}}, 500,
       failed + "a row of \"phones\" is not an object"},
      {"/api/vault/import", {{"password", "s\u00e9cret"}, {"code", clash}}, 500,
       failed + "statement failed: UNIQUE constraint failed: users.username"},
      {"/api/vault/import", {{"password", "s\u00e9cret"}, {"code", bad_id}}, 500,
       failed + "statement failed: datatype mismatch"},
  };
  const json before = everything(p);
  const auto files = backup_files(p);
  for (const auto& c : cases) {
    const Answer r = p.send("POST", c.path, c.body.dump());
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.dump().substr(0, 200) << " " << r.body;
    EXPECT_EQ(r.json_body()["error"], c.error) << c.path << " " << c.body.dump().substr(0, 200);
    EXPECT_EQ(everything(p), before) << c.path << " " << c.body.dump().substr(0, 200);
    EXPECT_EQ(backup_files(p), files) << "a restore that changes nothing leaves no copy behind";
  }

  // Changing it needs the current one; created_at stays.
  ASSERT_EQ(set_master(p, "newcode1", " s\u00e9cret ").status, 200);
  EXPECT_EQ(p.scalar("SELECT created_at FROM vault"), vault["created_at"]);
  EXPECT_EQ(p.post("/api/vault/verify", {{"password", "s\u00e9cret"}}).status, 403);
  EXPECT_EQ(p.post("/api/vault/verify", {{"password", "newcode1"}}).status, 200);
}

TEST(Vault, ACodeMadeOnOneProgramLoadsIntoAFreshOne) {
  Program a;
  const int64_t sold = cvtest::add_phone(a, {{"brand", "Samsung"}, {"model", "S23 \u00e9dition \U0001F4F1"},
                                             {"purchase_price", 800.5}, {"sale_price", 1000}});
  cvtest::add_phone(a, {{"notes", "line one\nline \"two\"\t\\"}, {"purchase_price", 0.1}});
  cvtest::add_phone(a, {{"brand", "Nokia"}, {"model", "3310"}});
  ASSERT_EQ(a.post("/api/sales", {{"phone_ids", {sold}}, {"customer_name", "Hana"}, {"customer_phone", "0501234567"}})
                .status,
            200);
  ASSERT_EQ(a.post("/api/suppliers", {{"name", "Gulf Tech"}}).status, 200);
  const std::string staff = cvtest::staff_token(a, "sara");
  ASSERT_EQ(set_master(a, "master-a").status, 200);

  const Answer made = a.post("/api/vault/export", {{"password", "master-a"}});
  ASSERT_EQ(made.status, 200) << made.body;
  const json m = made.json_body();
  const json at_a = everything(a);
  const int64_t tables = a.scalar(
      "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name <> 'vault' AND name NOT LIKE 'sqlite%'");
  EXPECT_EQ(m["tables"], tables);
  EXPECT_EQ(m["phones"], 3);
  EXPECT_EQ(m["made_at"].get<std::string>().size(), 16u);
  EXPECT_EQ(a.scalar("SELECT detail FROM audit ORDER BY id DESC LIMIT 1"),
            "restore code generated (" + std::to_string(tables) + " tables, 3 phones)");
  const std::string code = m["code"];
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=", 5),
            std::string::npos);

  // A fresh program, no master code: no password asked; a code pasted with
  // a line break in it loads the same.
  Program b;
  const json at_b = everything(b);
  const Answer loaded =
      b.post("/api/vault/import", {{"code", "\n" + code.substr(0, 100) + "\r\n" + code.substr(100) + "\n"}});
  ASSERT_EQ(loaded.status, 200) << loaded.body;
  const json r = loaded.json_body();
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["made_at"], m["made_at"]);
  EXPECT_EQ(r["phones"], 3);
  json counts = json::object();
  for (const auto& [name, rows] : at_a.items())
    if (name != "vault" && name.rfind("sqlite", 0) != 0) counts[name] = rows.size();
  // The audit rows in the code are those before the export's own line.
  counts["audit"] = counts["audit"].get<size_t>() - 1;
  EXPECT_EQ(r["restored"], counts);

  // Every table's rows come back as they were, but vault (b keeps its own,
  // without a master code) and the audit trail, which gains the load's line.
  const json at_b_after = everything(b);
  for (const auto& [name, rows] : at_a.items()) {
    if (name == "vault" || name.rfind("sqlite", 0) == 0) continue;
    json want = rows;
    if (name == "audit") {
      want.erase(want.size() - 1);
      want.push_back({{"id", want.back()["id"].get<int64_t>() + 1}, {"user_id", at_b_after["audit"].back()["user_id"]},
                      {"username", "owner"}, {"action", "vault.import"},
                      {"detail", "data restored from code (" + std::to_string(tables) + " tables)"},
                      {"created_at", at_b_after["audit"].back()["created_at"]}});
    }
    EXPECT_EQ(at_b_after[name], want) << name;
  }
  EXPECT_EQ(at_b_after["vault"], at_b["vault"]);
  EXPECT_EQ(b.get("/api/vault/status").json_body()["has_master"], false);
  // The accounts and sign-ins are a's now: a's staff session works on b.
  const Answer me = b.get("/api/me", cvtest::with_token(staff));
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.json_body()["username"], "sara");

  // The shop b had is kept whole as a copy, named in the answer.
  const std::string copy = r["backup"];
  EXPECT_EQ(copy.rfind(b.data_dir() + "/backups/before-restore/before-restore-", 0), 0u) << copy;
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  {
    cv::Db old(copy);
    for (const auto& [name, rows] : at_b.items())
      EXPECT_EQ(json(old.all("SELECT * FROM \"" + name + "\" ORDER BY rowid")), rows) << name;
  }
  EXPECT_FALSE(fs::exists(copy + "-wal")) << "the copy is a database on its own";
}

TEST(Vault, OlderNewerAndCraftedCodesTouchOnlyTheTablesBothHave) {
  Program p;
  ASSERT_EQ(set_master(p, "master-p").status, 200);
  const int64_t kept_phone = cvtest::add_phone(p, {{"brand", "Keep"}});
  const json vault = p.rows("SELECT * FROM vault");
  const json settings = p.rows("SELECT * FROM settings ORDER BY rowid");

  // An older build's phones lack most columns; a newer one's carry one more.
  const json phones_rows = json::array(
      {{{"id", 5}, {"brand", "Nokia"}, {"model", "3310"}, {"imei1", "350000000000005"}, {"code", "#00005"},
        {"future_column", "x"}},
       {{"id", 6}, {"brand", "Old"}, {"sale_price", 99.5}, {"status", "Sold"}, {"code", "#00006"}},
       {{"not_a_column", 1}}});
  const json tables = {
      {"phones", {{"cols", {"id", "brand"}}, {"rows", phones_rows}}},
      {"no_such_table", {{"rows", json::array({{{"a", 1}}})}}},
      {"vault", {{"rows", json::array({{{"id", 1}, {"master_hash", ""}}})}}},
      {"phones; DROP TABLE users", {{"rows", json::array({{{"id", 1}}})}}},
      {"PHONES", {{"rows", json::array({{{"id", 7}}})}}},
      {"sqlite_sequence", {{"rows", json::array({{{"name", "phones"}, {"seq", 999}}})}}},
  };
  const std::string code = code_of(restore_doc(tables));

  // A copy that cannot be made stops the restore before it starts.
  const std::string blocker = p.data_dir() + "/backups/before-restore";
  fs::create_directories(p.data_dir() + "/backups");
  { std::ofstream(blocker) << "in the way"; }
  const json before = everything(p);
  Answer a = p.post("/api/vault/import", {{"password", "master-p"}, {"code", code}});
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.json_body()["error"],
            "The restore did not start: the copy of the shop's current data could not be made in the backups folder. "
            "Nothing was changed.");
  EXPECT_EQ(everything(p), before);
  fs::remove(blocker);

  a = p.post("/api/vault/import", {{"password", " master-p "}, {"code", code}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body()["restored"], json({{"phones", 2}}));
  EXPECT_EQ(a.json_body()["made_at"], "2020-01-02 10:00");
  EXPECT_EQ(a.json_body()["phones"], 2);
  const json phones = p.rows("SELECT id, brand, model, imei1, status, condition, fx_rate, payment_id, sale_price, "
                             "purchase_price FROM phones ORDER BY id");
  EXPECT_EQ(phones, json::array({{{"id", 5}, {"brand", "Nokia"}, {"model", "3310"}, {"imei1", "350000000000005"},
                                  {"status", "In Stock"}, {"condition", "New"}, {"fx_rate", 1.0}, {"payment_id", nullptr},
                                  {"sale_price", 0.0}, {"purchase_price", 0.0}},
                                 {{"id", 6}, {"brand", "Old"}, {"model", ""}, {"imei1", ""}, {"status", "Sold"},
                                  {"condition", "New"}, {"fx_rate", 1.0}, {"payment_id", nullptr}, {"sale_price", 99.5},
                                  {"purchase_price", 0.0}}}));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE id=?", {kept_phone}), 0);
  // The master code, the tables the code does not name and SQLite's own
  // tables stay as they were; no name from the code reached a statement.
  EXPECT_EQ(p.rows("SELECT * FROM vault"), vault);
  EXPECT_EQ(p.rows("SELECT * FROM settings ORDER BY rowid"), settings);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM users"), 1);
  EXPECT_NE(p.scalar("SELECT seq FROM sqlite_sequence WHERE name='phones'"), 999);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit ORDER BY id DESC LIMIT 1"), "data restored from code (1 tables)");

  // Two loads at once take their turns, each with a copy of its own.
  const cvtest::Call load{"POST", "/api/vault/import", {{"password", "master-p"}, {"code", code}}};
  const auto [first, second] = cvtest::at_once(p, load, load);
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(second.status, 200) << second.body;
  EXPECT_NE(first.json_body()["backup"], second.json_body()["backup"]);
  EXPECT_TRUE(fs::exists(first.json_body()["backup"].get<std::string>()));
  EXPECT_TRUE(fs::exists(second.json_body()["backup"].get<std::string>()));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones"), 2);
}

}  // namespace
