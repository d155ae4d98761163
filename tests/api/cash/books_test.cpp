// Expenses, the drawer book with its slip photos, and capital with loan
// repayments over HTTP: what each stores, the drawer rows capital writes and
// removes, and refusals that leave the database (and the photos folder) as
// they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

// The audit table is in the list so that a refused request that still logged an entry shows up as
// a difference, and drawer is there because capital requests write to it too.
json snapshot(const Program& p) {
  return cvtest::snapshot(p, {"expenses", "drawer", "capital", "capital_repayments", "audit"});
}

// Uses EXPECT, so a failed post is reported with its path, body and answer without stopping the
// test by itself. The caller then gets an empty object; where it reads ["id"] into an integer, the
// conversion of the missing value throws and ends that test.
json post_ok(const Program& p, const std::string& path, const json& body) {
  auto a = p.post(path, body);
  EXPECT_EQ(a.status, 200) << path << " " << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// Builds a body with a single file part. The line break before the closing boundary belongs to the
// boundary and not to the file, so the content arrives byte for byte, which the slip test relies
// on when it downloads the photo again.
std::string multipart(const std::string& field, const std::string& filename, const std::string& content,
                      const std::string& boundary) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
}

cvtest::Answer upload(const Program& p, const std::string& path, const std::string& field, const std::string& filename,
                      const std::string& content) {
  // The header carries the boundary as it stands, while multipart() puts two more dashes before it
  // in the body, as the format demands. The text must not occur inside the uploaded content, or
  // the part would end early.
  const std::string boundary = "----celvanoTestBoundary";
  return p.send("POST", path, multipart(field, filename, content, boundary),
                "multipart/form-data; boundary=" + boundary);
}

// A folder that does not exist counts as empty, so the check for no photos holds whether or not
// the program has created the folder yet. Subfolders are not searched.
size_t files_in(const std::string& dir) {
  if (!std::filesystem::is_directory(dir)) return 0;
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(Expenses, StoreAsSentListNewestFirstAndDeleteAnyId) {
  Program p;
  // 10.125 has an exact binary form, so the stored amount can be compared with == below. The
  // expense keeps all three decimals and only the audit text is cut to two: the tie goes to the
  // even digit, giving 10.12 and not 10.13.
  post_ok(p, "/api/expenses", {{"amount", 10.125}, {"category", " Rent "}, {"date", "2024-05-01"}, {"notes", " May "}});
  // An amount sent as text is accepted. An empty method that was sent stays empty, while the first
  // expense, which sent none, gets Cash.
  post_ok(p, "/api/expenses", {{"amount", "30"}, {"category", "Transport"}, {"method", ""}, {"date", "2024-05-02"}});
  const json list = p.get("/api/expenses").json_body();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["category"], "Transport");
  EXPECT_EQ(list[0]["method"], "");
  EXPECT_EQ(list[1]["amount"], 10.125);
  EXPECT_EQ(list[1]["method"], "Cash");
  EXPECT_EQ(list[1]["notes"], "May");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='expense' ORDER BY id LIMIT 1"), "Rent 10.12");

  // Deleting an expense that does not exist still answers ok and is still logged, unlike the
  // drawer and capital deletes, which answer 404.
  auto a = p.del("/api/expenses/999");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.json_body(), json({{"ok", true}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='expense.delete'"), "expense#999");
  EXPECT_EQ(p.del("/api/expenses/" + list[0]["id"].dump()).status, 200);
  EXPECT_EQ(p.scalar("SELECT count(*) FROM expenses"), 1);
}

TEST(Expenses, PagesFiltersAndTheCategoriesInUse) {
  Program p;
  const char* categories[] = {"Rent", "Tea", "Tea", "Transport", "Tea"};
  // Gives amounts 10 to 14 on 1 to 5 May, 60 in total, with Tea on the 2nd, 3rd and 5th.
  for (int i = 0; i < 5; ++i)
    post_ok(p, "/api/expenses", {{"amount", 10 + i}, {"category", categories[i]}, {"date", "2024-05-0" + std::to_string(i + 1)}});
  const json whole = p.get("/api/expenses").json_body();
  json pages = json::array();
  // Offsets 0, 2 and 4 give pages of two, two and one rows. Count and sums cover all the matching
  // rows and not just the page, so they stay at 5 and 60; cash equals the total because no method
  // was sent and Cash is the default.
  for (int offset = 0; offset < 5; offset += 2) {
    const json page = p.get("/api/expenses?limit=2&offset=" + std::to_string(offset)).json_body();
    EXPECT_EQ(page["count"], 5);
    EXPECT_EQ(page["sums"], json({{"amount", 60.0}, {"cash", 60.0}}));
    for (const auto& row : page["rows"]) pages.push_back(row);
  }
  // Joining the pages must give the unpaged list exactly, which catches a row repeated or skipped
  // at a page edge as well as a change of order.
  EXPECT_EQ(pages, whole);
  // The category filter matches part of a name in any letter case, and both end dates count: 11 on
  // the 2nd plus 12 on the 3rd make 23, while the Tea of the 5th falls outside.
  const json tea = p.get("/api/expenses?category=te&from=2024-05-02&to=2024-05-03&limit=10").json_body();
  EXPECT_EQ(tea["count"], 2);
  EXPECT_EQ(tea["sums"]["amount"], 23.0);
  // The most used category comes first.
  EXPECT_EQ(p.get("/api/expenses?categories=1").json_body(),
            json({{{"category", "Tea"}, {"n", 3}}, {{"category", "Rent"}, {"n", 1}}, {{"category", "Transport"}, {"n", 1}}}));
}

TEST(CashBooks, RefusalsChangeNothing) {
  Program p;
  // Both entries go to the bank, so the drawer starts out empty. The own-funds entry is there to
  // be refused as something that cannot be repaid, and the loan to be overpaid by one cent,
  // 1000.01 against 1000.
  const int64_t own = post_ok(p, "/api/capital", {{"source", "Own funds"}, {"account", "Bank"}, {"amount", 100}})["id"];
  const int64_t loan =
      post_ok(p, "/api/capital", {{"source", "Loan"}, {"account", "Bank"}, {"amount", 1000}, {"person", "Omar"}})["id"];
  const std::string repay = "/api/capital/" + std::to_string(loan) + "/repay";
  // A missing or empty amount is treated as zero and gets the "more than zero" message, while text
  // that is no finite number, "inf" included, gets the "must be a number" one. An empty dtype
  // counts as none, so that drawer entry needs a reason of its own.
  struct Case {
    std::string path;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"/api/expenses", {{"amount", "x"}, {"category", "Rent"}}, 400, "Amount must be a number."},
      {"/api/expenses", {{"category", "Rent"}}, 400, "Amount must be more than zero."},
      {"/api/expenses", {{"amount", -5}, {"category", "Rent"}}, 400, "Amount must be more than zero."},
      {"/api/expenses", {{"amount", "inf"}, {"category", "Rent"}}, 400, "Amount must be a number."},
      {"/api/expenses", {{"amount", 5}, {"category", "  "}}, 400, "Pick a category."},
      {"/api/drawer", {{"kind", "sideways"}, {"amount", 5}, {"reason", "x"}}, 400, "Kind must be cash-in or cash-out."},
      {"/api/drawer", {{"dtype", ""}, {"kind", "in"}, {"amount", 5}}, 400,
       "Write a reason (e.g. shop rent, owner cash top-up)."},
      {"/api/drawer", {{"dtype", "deposit"}, {"amount", 0}}, 400, "Amount must be more than zero."},
      {"/api/drawer", {{"dtype", "deposit"}, {"amount", "lots"}}, 400, "Amount must be a number."},
      {"/api/capital", {{"source", "Lottery"}, {"account", "Bank"}, {"amount", 5}}, 400,
       "Source must be Own funds, Loan or Partner."},
      {"/api/capital", {{"source", "Loan"}, {"account", "Safe"}, {"amount", 5}}, 400,
       "Account must be Drawer, Bank or Outside."},
      {"/api/capital", {{"source", "Loan"}, {"account", "Bank"}, {"amount", ""}}, 400, "Amount must be more than zero."},
      {"/api/capital/999/repay", {{"amount", 5}}, 404, "Loan not found."},
      {"/api/capital/" + std::to_string(own) + "/repay", {{"amount", 5}}, 400,
       "Only loans can be returned. This entry is not a loan."},
      {repay, {{"amount", "five"}}, 400, "Amount must be a number."},
      {repay, {{"amount", 1000.01}}, 400, "Only 1000.00 is still owed on this loan."},
      {repay, {{"amount", 5}, {"account", "Outside"}}, 400, "Pay back from Drawer or Bank."},
  };
  for (const auto& c : cases) {
    // Taken afresh for each case, so one refusal that does write something fails alone and does
    // not drag the later cases down with it.
    const json before = snapshot(p);
    auto a = p.post(c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.path << " " << c.body.dump() << " " << a.body;
    EXPECT_EQ(a.json_body().value("error", ""), c.error) << c.body.dump();
    EXPECT_EQ(snapshot(p), before) << c.body.dump();
  }
  for (const char* path : {"/api/drawer/999", "/api/capital/999", "/api/capital/repay/999"}) {
    auto a = p.del(path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.json_body().value("error", ""), "Not found") << path;
  }
}

TEST(Drawer, TypedAndUntypedMovementsAndTheFilters) {
  Program p;
  // The type is trimmed and matched in any letter case, and a deposit then overrides what was
  // sent: "in" and Card become out and Cash, and the missing reason is filled in.
  const int64_t deposit = post_ok(p, "/api/drawer", {{"dtype", " Deposit "}, {"amount", 500}, {"kind", "in"},
                                                     {"method", "Card"}, {"date", "2024-05-01"}})["id"];
  // With no dtype the kind decides, so "in" becomes paidin and the method sent is kept. Unlike an
  // expense, the amount itself is rounded before it is stored, 10.125 to 10.12.
  const int64_t card = post_ok(p, "/api/drawer", {{"kind", "in"}, {"method", "Card"}, {"reason", " top-up "},
                                                  {"amount", 10.125}, {"date", "2024-05-03"}, {"ref", " r1 "}})["id"];
  EXPECT_EQ(p.row("SELECT kind, dtype, method, reason, amount FROM drawer WHERE id=?", {deposit}),
            json({{"kind", "out"}, {"dtype", "deposit"}, {"method", "Cash"}, {"reason", "Bank deposit"},
                  {"amount", 500.0}}));
  EXPECT_EQ(p.row("SELECT kind, dtype, method, reason, amount, ref FROM drawer WHERE id=?", {card}),
            json({{"kind", "in"}, {"dtype", "paidin"}, {"method", "Card"}, {"reason", "top-up"}, {"amount", 10.12},
                  {"ref", "r1"}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='drawer' ORDER BY id DESC LIMIT 1"),
            "paidin 10.12 - top-up");

  // Keeps the ids in the order of the answer, so each comparison checks the sorting as well as the
  // filter.
  auto ids = [&](const std::string& q) {
    json out = json::array();
    for (const auto& r : p.get("/api/drawer" + q).json_body()) out.push_back(r["id"]);
    return out;
  };
  EXPECT_EQ(ids(""), json({card, deposit}));
  EXPECT_EQ(ids("?dtype=all"), json({card, deposit}));
  EXPECT_EQ(ids("?dtype=DEPOSIT"), json({deposit}));
  EXPECT_EQ(ids("?from=2024-05-02"), json({card}));
  EXPECT_EQ(ids("?to=2024-05-02"), json({deposit}));
  EXPECT_EQ(p.get("/api/drawer").json_body()[0]["by"], "owner");
}

TEST(Drawer, ASlipIsStoredUnderTheProgramsOwnNameAndGoesWithItsRow) {
  Program p;
  const std::string photos = p.data_dir() + "/photos";
  const int64_t id = post_ok(p, "/api/drawer", {{"dtype", "deposit"}, {"amount", 100}})["id"];
  const std::string path = "/api/drawer/" + std::to_string(id) + "/slip";

  const json before = snapshot(p);
  // The first case is a good upload for a row that does not exist, the second uses a field name
  // that is not accepted, and the third has an empty file name, as a form sends when no file was
  // picked.
  struct Refusal {
    std::string path, field, filename;
    int status;
    std::string error;
  } refusals[] = {
      {"/api/drawer/999/slip", "slip", "a.png", 404, "Not found"},
      {path, "other", "a.png", 400, "Choose a photo first."},
      {path, "slip", "", 400, "Choose a photo first."},
  };
  for (const auto& r : refusals) {
    auto a = upload(p, r.path, r.field, r.filename, "PNGDATA");
    EXPECT_EQ(a.status, r.status) << r.filename << " " << a.body;
    EXPECT_EQ(a.json_body().value("error", ""), r.error);
  }
  EXPECT_EQ(snapshot(p), before);
  EXPECT_EQ(files_in(photos), 0u);

  // A name that tries to leave the folder gives nothing but its extension.
  auto a = upload(p, path, "photo", "../../evil.HEIC", "heic bytes");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string first = a.json_body()["slip"];
  EXPECT_TRUE(first.rfind("SLIP" + std::to_string(id) + "_", 0) == 0) << first;
  // The name is SLIP, the row id, an underscore, eight more characters and a four-character
  // extension, so id 1 gives 4 + 1 + 1 + 8 + 4 = 18.
  EXPECT_EQ(first.size(), std::string("SLIP").size() + std::to_string(id).size() + 1 + 8 + 4);
  EXPECT_EQ(first.substr(first.size() - 4), ".jpg");
  // The first eight bytes are the PNG signature. The length is spelled out and must change along
  // with the literal.
  a = upload(p, path, "slip", "deposit.PNG", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string second = a.json_body()["slip"];
  EXPECT_EQ(second.substr(second.size() - 4), ".png");
  EXPECT_EQ(p.scalar("SELECT slip FROM drawer WHERE id=?", {id}), second);
  // The second upload replaces the name held in the row, but the first file stays in the folder,
  // hence two.
  EXPECT_EQ(files_in(photos), 2u);

  auto got = p.get("/api/drawer-slip/" + second);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.header("Content-Type"), "image/png");
  EXPECT_EQ(got.body, std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  // The dots and the slash are percent-encoded so that they reach the route as part of the name;
  // decoded, the first would point at a file beside the photos folder.
  for (const std::string bad : {"..%2Finventory.db", "%2E%2E", "nothing.png"})
    EXPECT_EQ(p.get("/api/drawer-slip/" + bad).status, 404) << bad;

  ASSERT_EQ(p.del("/api/drawer/" + std::to_string(id)).status, 200);
  EXPECT_FALSE(std::filesystem::exists(photos + "/" + second));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='drawer.delete'"), "out 100.00 - Bank deposit");
}

TEST(Capital, ALoanRepaidFromTwoSourcesAndDeletedTakesItsDrawerRowsWithIt) {
  Program p;
  const int64_t own = post_ok(p, "/api/capital", {{"source", "Own funds"}, {"account", "Drawer"}, {"amount", 5000},
                                                  {"date", "2024-05-01"}})["id"];
  EXPECT_EQ(p.row("SELECT kind, dtype, method, reason, amount, ref FROM drawer"),
            json({{"kind", "in"}, {"dtype", "paidin"}, {"method", "Cash"}, {"reason", "Own funds"}, {"amount", 5000.0},
                  {"ref", "cap#" + std::to_string(own)}}));
  const int64_t loan = post_ok(p, "/api/capital", {{"source", "Loan"}, {"account", "Bank"}, {"amount", 1000},
                                                   {"person", " Omar "}})["id"];
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='capital.add' ORDER BY id DESC LIMIT 1"),
            "Loan 1000.00 -> Bank (Omar)");
  const std::string repay = "/api/capital/" + std::to_string(loan) + "/repay";
  // No account is sent, so the repayment comes out of the drawer and writes a cash-out row. Its
  // ref carries the id of the repayment, not of the loan, which ties the row to this one
  // repayment.
  const json r1 = post_ok(p, repay, {{"amount", 400}});
  EXPECT_EQ(r1["remaining"], 600.0);
  EXPECT_EQ(p.row("SELECT kind, dtype, reason, amount, ref FROM drawer WHERE ref LIKE 'repay#%'"),
            json({{"kind", "out"}, {"dtype", "paidout"}, {"reason", "Loan return - Omar"}, {"amount", 400.0},
                  {"ref", "repay#" + r1["id"].dump()}}));
  auto refused = p.post(repay, {{"amount", 700}});
  EXPECT_EQ(refused.json_body().value("error", ""), "Only 600.00 is still owed on this loan.");
  // Exactly what is left may be repaid: 1000 - 400 - 600 = 0. After that any amount gets the
  // "already fully returned" message in place of the "still owed" one.
  const json r2 = post_ok(p, repay, {{"amount", 600}, {"account", "Bank"}});
  EXPECT_EQ(r2["remaining"], 0.0);
  EXPECT_EQ(p.post(repay, {{"amount", 1}}).json_body().value("error", ""), "This loan is already fully returned.");

  json list = p.get("/api/capital").json_body();
  ASSERT_EQ(list["capital"].size(), 2u);
  EXPECT_EQ(list["capital"][0]["repaid"], 1000.0);
  EXPECT_EQ(list["capital"][0]["remaining"], 0.0);
  EXPECT_EQ(list["capital"][0]["by"], "owner");
  EXPECT_EQ(list["repayments"].size(), 2u);

  // Undoing the drawer repayment reopens the loan and takes its cash-out back.
  ASSERT_EQ(p.del("/api/capital/repay/" + r1["id"].dump()).status, 200);
  // Only the bank repayment of 600 still counts, so 400 is owed again. The zero count that follows
  // also shows that the bank repayment wrote no drawer row.
  EXPECT_EQ(p.get("/api/capital").json_body()["capital"][0]["remaining"], 400.0);
  EXPECT_EQ(p.scalar("SELECT count(*) FROM drawer WHERE ref LIKE 'repay#%'"), 0);
  post_ok(p, repay, {{"amount", 100}});
  post_ok(p, repay, {{"amount", 100}});
  // Two rows must exist here, or the zero count after the loan is deleted would prove nothing.
  ASSERT_EQ(p.scalar("SELECT count(*) FROM drawer WHERE ref LIKE 'repay#%'"), 2);

  ASSERT_EQ(p.del("/api/capital/" + std::to_string(loan)).status, 200);
  EXPECT_EQ(p.scalar("SELECT count(*) FROM drawer WHERE ref LIKE 'repay#%'"), 0);
  EXPECT_EQ(p.scalar("SELECT count(*) FROM capital_repayments"), 0);
  ASSERT_EQ(p.del("/api/capital/" + std::to_string(own)).status, 200);
  // Counts the whole table, so the cash-in written for the own funds must be gone too.
  EXPECT_EQ(p.scalar("SELECT count(*) FROM drawer"), 0);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='capital.delete' ORDER BY id DESC LIMIT 1"),
            "Own funds 5000.00 (Drawer)");
}

TEST(CashBooks, StaffReachNoneOfThem) {
  Program p;
  const auto staff = cvtest::with_token(cvtest::staff_token(p));
  for (const char* path : {"/api/expenses", "/api/drawer", "/api/capital"}) {
    EXPECT_EQ(p.get(path, staff).status, 403) << path;
    // The body has no category, kind or source, so a 403 and not a 400 shows that the role is
    // checked before the fields.
    EXPECT_EQ(p.send("POST", path, json({{"amount", 5}}).dump(), "application/json", staff).status, 403) << path;
  }
}

}  // namespace
