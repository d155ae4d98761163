// Dues and their collection, and the customer book, over HTTP. Bills are made
// through the sales endpoint; shapes that are easier to write directly (many
// bills, other sellers, loyalty rows) go straight into the database.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;
using cvtest::today;

// Shared ground for these tests: googletest builds a new fixture object for each test, so each one
// starts with a Program of its own. The helpers make bills and collect money through the HTTP
// endpoints, then read back what is still owed; rows the endpoints would make awkward are written
// with SQL instead.
class Dues : public ::testing::Test {
 protected:
  Program p;

  int64_t phone(double buy, double sell) {
    return cvtest::add_phone(p, {{"model", "iPhone 15"}, {"purchase_price", buy}, {"sale_price", sell}});
  }
  // A bill of one handset; the body's fields override the plain sale.
  json bill(double price, const json& changes = json::object(), const std::map<std::string, std::string>& headers = {}) {
    // Buying at half the selling price leaves a margin on the plain sale. The update comes last
    // and replaces whole top-level fields, so a test can override everything here, even the
    // handset list.
    const int64_t id = phone(price / 2, price);
    json body = {{"phone_ids", {id}}, {"confirm_loss", true}};
    body.update(changes);
    auto a = p.send("POST", "/api/sales", body.dump(), "application/json", headers);
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    EXPECT_EQ(a.status, 200) << a.body;
    json out = a.json_body();
    // Added by the helper so that a test can later return the same handset.
    out["phone_id"] = id;
    return out;
  }
  // The 945.00 bill: 1000 less 100 discount, 5% VAT, 500.00 paid.
  json bill_945(const json& changes = json::object()) {
    // (1000 - 100) x 1.05 = 945, which leaves 445 to collect. No VAT rate is sent, so the total
    // rests on the program's default; changes that touch the price, discount or VAT would trip the
    // check below.
    json body = {{"discount", 100}, {"amount_paid", 500}};
    body.update(changes);
    json b = bill(1000, body);
    EXPECT_EQ(b["total"], 945.0);
    return b;
  }
  // Hands back the raw answer without checking it, as the tests use it for refusals as well as for
  // successes.
  cvtest::Answer collect(const json& sale_id, const json& amount, const json& more = json::object()) {
    json body = {{"sale_id", sale_id}, {"amount", amount}};
    body.update(more);
    return p.post("/api/dues/collect", body);
  }
  json dues() {
    auto a = p.get("/api/dues");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json_body();
  }
  // Reads the list afresh on each call and gives null when the bill is not on it, which is how the
  // tests recognise a settled bill.
  json due_of(const json& sale_id) {
    for (const auto& d : dues())
      if (d["id"] == sale_id) return d;
    return nullptr;
  }
  std::string staff_token() { return cvtest::staff_token(p); }
  // Compares the whole error text, so a reworded message fails here; what only labels the failure.
  void expect_refusal(const cvtest::Answer& a, int status, const std::string& error, const std::string& what = "") {
    EXPECT_EQ(a.status, status) << what << " " << a.body;
    EXPECT_EQ(a.json_body()["error"], error) << what;
  }
};

TEST_F(Dues, CollectionSettlesABillToWithinHalfACent) {
  // A fixed bill date helps tell apart a payment dated today from one that copied the date of its
  // bill.
  const json b = bill_945({{"date", "2026-03-10"}});
  json due = due_of(b["id"]);
  ASSERT_TRUE(due.is_object()) << dues().dump();
  EXPECT_EQ(due["balance"], 445.0);
  EXPECT_EQ(due["paid"], 500.0);

  // Two cents over the 445.00 still owed is beyond the tolerance, and the refusal must leave only
  // the payment made with the sale.
  expect_refusal(collect(b["id"], 445.02), 400, "Only 445.00 is due on this bill.");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments WHERE sale_id=?", {b["id"]}), 1);

  // 0.004 over is less than half a cent, so it is taken as settling the bill.
  auto a = collect(b["id"], 445.004);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body()["ok"], true);
  // The payments add up to 945.004, but the answer gives 945.0 and a balance of zero, not -0.004:
  // it is rounded to cents while the stored row is not.
  EXPECT_EQ(a.json_body()["paid"], 945.0);
  EXPECT_NEAR(a.json_body()["balance"].get<double>(), 0.0, 1e-9);
  cv::Db db(p.db_path());
  auto row = db.one("SELECT * FROM payments WHERE sale_id=? ORDER BY id DESC", {b["id"]});
  EXPECT_EQ((*row)["amount"], 445.004) << "stored as sent";
  // Neither method nor date was sent, so these two are the defaults.
  EXPECT_EQ((*row)["method"], "Cash");
  EXPECT_EQ((*row)["date"], today());
  EXPECT_EQ(db.scalar("SELECT detail FROM audit WHERE action='due.collect'"), b["invoice_no"].get<std::string>() + " +445.00");
  EXPECT_TRUE(due_of(b["id"]).is_null());

  // The excess 0.004 must not show up as a negative amount due: the message says 0.00.
  expect_refusal(collect(b["id"], 1), 400, "Only 0.00 is due on this bill.", "settled");
}

TEST_F(Dues, ThreeCollectionsMakeFourPaymentsAndEndTheDue) {
  const json b = bill_945();
  struct Step { double amount; json more; double balance_after; };
  // The 445 owed goes down to 345, then 145, then 0. The steps also cover a full set of extra
  // fields, an empty method and no extras at all.
  const Step steps[] = {
      {100, {{"method", "Card"}, {"date", "2026-03-12"}, {"notes", "  first part "}}, 345},
      {200, {{"method", ""}}, 145},
      {145, json::object(), 0},
  };
  for (const auto& s : steps) {
    auto a = collect(b["id"], s.amount, s.more);
    ASSERT_EQ(a.status, 200) << a.body;
    const json due = due_of(b["id"]);
    if (s.balance_after > 0) {
      ASSERT_TRUE(due.is_object()) << s.amount;
      EXPECT_EQ(due["balance"], s.balance_after);
    } else {
      EXPECT_TRUE(due.is_null()) << due.dump();
    }
  }
  cv::Db db(p.db_path());
  auto rows = db.all("SELECT amount, date, method, notes FROM payments WHERE sale_id=? ORDER BY id", {b["id"]});
  // Row 0 is the 500 paid with the sale, so the collections start at row 1.
  ASSERT_EQ(rows.size(), 4u);
  // The notes went in with spaces around them and are stored trimmed.
  EXPECT_EQ(rows[1], json({{"amount", 100.0}, {"date", "2026-03-12"}, {"method", "Card"}, {"notes", "first part"}}));
  EXPECT_EQ(rows[2]["method"], "") << "an empty method stays empty";
  EXPECT_EQ(rows[3]["method"], "Cash");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM audit WHERE action='due.collect'"), 3);
}

TEST_F(Dues, RefusedCollectionsStoreNothing) {
  // Gives a real bill with 445 owed, so the cases that name it can be refused only for their
  // amount or notes.
  const json b = bill_945();
  struct Case { json body; int status; std::string error; };
  // The order of the checks shows here: an unknown bill with the amount "abc" is a 404, so the
  // bill is looked up first. An empty amount counts as zero, not as a malformed number, and 1e300
  // meets the range limit rather than the message about what is due. The last case has a valid
  // amount and notes one character too long.
  const Case cases[] = {
      {{{"sale_id", 99999}, {"amount", 10}}, 404, "Bill not found."},
      {{{"amount", 10}}, 404, "Bill not found."},
      {{{"sale_id", 99999}, {"amount", "abc"}}, 404, "Bill not found."},
      {{{"sale_id", b["id"]}, {"amount", "abc"}}, 400, "Amount must be a number."},
      {{{"sale_id", b["id"]}, {"amount", ""}}, 400, "Amount must be more than zero."},
      {{{"sale_id", b["id"]}, {"amount", 0}}, 400, "Amount must be more than zero."},
      {{{"sale_id", b["id"]}, {"amount", -5}}, 400, "Amount must be more than zero."},
      {{{"sale_id", b["id"]}, {"amount", 1e300}}, 400, "The amount must be a number from 0 to 1,000,000,000,000."},
      {{{"sale_id", b["id"]}, {"amount", 5}, {"notes", std::string(2001, 'n')}}, 400,
       "The notes can be at most 2,000 characters."},
  };
  for (const auto& c : cases) expect_refusal(p.post("/api/dues/collect", c.body), c.status, c.error, c.body.dump());
  // The one payment is the 500 that came with the bill itself.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments"), 1);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM audit WHERE action='due.collect'"), 0);
}

TEST_F(Dues, ListedOldestFirstWithTheSeller) {
  const std::string token = staff_token();
  // This bill and the staff one below share a date, so their order can only be settled by which
  // was made first; the second bill is dated earlier to show that the date comes before the id.
  const json a = bill(300, {{"date", "2026-03-05"}, {"amount_paid", 100}});
  const json b = bill(300, {{"date", "2026-03-01"}, {"amount_paid", 0}});
  const json c = bill(300, {{"date", "2026-03-05"}, {"amount_paid", 50}}, {{"X-Token", token}});
  bill(300, {{"date", "2026-02-01"}});  // paid in full
  // Written directly because a sale over HTTP is recorded under a signed-in user, while this row
  // needs a seller id with no user behind it. It has no payments either, so all 80 is owed.
  p.exec("INSERT INTO sales(id, invoice_no, date, total, user_id) VALUES(900, 'OLD-1', '2026-01-20', 80, 4242)");

  const json list = dues();
  std::vector<json> ids;
  for (const auto& d : list) ids.push_back(d["id"]);
  EXPECT_EQ(ids, (std::vector<json>{900, b["id"], a["id"], c["id"]}));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["sold_by"], "Owner") << "a seller that names no user";
  EXPECT_EQ(list[1]["sold_by"], "owner");
  EXPECT_EQ(list[3]["sold_by"], "sara");
  EXPECT_EQ(list[0]["paid"], 0.0);
  EXPECT_EQ(list[0]["balance"], 80.0);
  EXPECT_EQ(list[0]["due"], 80.0);
  EXPECT_EQ(list[2]["paid"], 100.0);
  cv::Db db(p.db_path());
  // Compares against the live table, so a column added to sales must reach this list too.
  for (const auto& col : db.columns("sales")) EXPECT_TRUE(list[1].contains(col)) << col;

  expect_refusal(p.get("/api/dues", {{"X-Token", token}}), 403, "Owners only. Ask the shop owner.");
}

// Money paid back for a returned handset is not owed again: the refund of a
// return counts with the bill's payments when telling what is still due.
TEST_F(Dues, RefundOfAReturnIsNotOwedAgain) {
  struct Case { double paid, refund; bool listed; double due; };
  // With no VAT the total is 1000. In the second case the payments net 500 - 300 = 200, and
  // counting the 300 refund again gives 500, so 500 is still due. In the first, 1000 - 1000 + 1000
  // covers the bill, and it leaves the list.
  const Case cases[] = {
      {1000, 1000, false, 0},
      {500, 300, true, 500},
  };
  for (const auto& c : cases) {
    const json b = bill(1000, {{"vat_percent", 0}, {"amount_paid", c.paid}});
    ASSERT_EQ(p.post("/api/returns", {{"phone_id", b["phone_id"]}, {"refund_amount", c.refund}, {"reason", "Faulty"}}).status,
              200);
    const std::string label = "paid " + std::to_string(c.paid) + " refund " + std::to_string(c.refund);
    const json due = due_of(b["id"]);
    EXPECT_EQ(due.is_object(), c.listed) << label;
    if (c.listed) {
      EXPECT_EQ(due["balance"], c.due) << label;
      EXPECT_EQ(due["due"], c.due) << label;
    }

    char only[64];
    std::snprintf(only, sizeof only, "Only %.2f is due on this bill.", c.due);
    // One cent over is more than the half-cent tolerance, so this pins the exact limit, also for
    // the bill that owes nothing.
    expect_refusal(collect(b["id"], c.due + 0.01), 400, only, label);

    // The bill list keeps the plain money of the payments.
    auto sale = p.get("/api/sales/" + std::to_string(b["id"].get<int64_t>())).json_body();
    // Here the refund does lower what was paid: in the second case paid is 200 and the balance
    // 800, although only 500 can be collected.
    EXPECT_EQ(sale["paid"], c.paid - c.refund) << label;
    EXPECT_EQ(sale["balance"], 1000 - c.paid + c.refund) << label;

    if (c.listed) {
      ASSERT_EQ(collect(b["id"], c.due).status, 200) << label;
      EXPECT_TRUE(due_of(b["id"]).is_null()) << label;
    }
  }
}

// Adds nothing of its own; it reuses the helpers and gives the customer tests their own suite
// name.
class Customers : public Dues {};

TEST_F(Customers, AddingFindsByExactPhoneAndRenamesOnlyWithARealName) {
  auto a = p.post("/api/customers", {{"name", " Ali "}, {"phone", " 0501234567 "}});
  ASSERT_EQ(a.status, 200) << a.body;
  const json made = a.json_body();
  EXPECT_EQ(made["name"], "Ali");
  EXPECT_EQ(made["phone"], "0501234567");
  EXPECT_EQ(made["points"], 0);
  EXPECT_EQ(made["visits"], 0);
  EXPECT_EQ(made["total_spent"], 0.0);
  EXPECT_FALSE(made["created_at"].get<std::string>().empty());

  struct Case { json body; std::string name; };
  // The cases run in order against one stored customer. The first three must leave "Ali" alone,
  // since a placeholder, blank or absent name is not a real one; only the last renames, so it has
  // to stay at the end.
  const Case cases[] = {
      {{{"name", "Walk-in"}, {"phone", "0501234567"}}, "Ali"},
      {{{"name", "  "}, {"phone", "0501234567"}}, "Ali"},
      {{{"phone", "0501234567"}}, "Ali"},
      {{{"name", "Ali Hassan"}, {"phone", "0501234567"}}, "Ali Hassan"},
  };
  for (const auto& c : cases) {
    auto found = p.post("/api/customers", c.body);
    ASSERT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(found.json_body()["id"], made["id"]) << c.body.dump();
    EXPECT_EQ(found.json_body()["name"], c.name) << c.body.dump();
    EXPECT_EQ(p.scalar("SELECT name FROM customers WHERE id=?", {made["id"]}), c.name) << c.body.dump();
  }
  // The inner spaces make this a different phone, so a second customer is added, and without a
  // name it gets the placeholder.
  EXPECT_EQ(p.post("/api/customers", {{"phone", "050 123 4567"}}).json_body()["name"], "Walk-in");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM customers"), 2) << "phones are matched as exact text";

  struct Refused { json body; std::string error; };
  // The long values are one character past their limits, and those phones are not in the book yet,
  // so a case that slipped through would raise the count checked below.
  const Refused refused[] = {
      {{{"name", "Omar"}}, "Customer phone number is required."},
      {{{"name", "Omar"}, {"phone", "   "}}, "Customer phone number is required."},
      {{{"name", std::string(201, 'o')}, {"phone", "0509999999"}}, "The customer's name can be at most 200 characters."},
      {{{"phone", std::string(61, '9')}}, "The customer's phone number can be at most 60 characters."},
  };
  for (const auto& c : refused) expect_refusal(p.post("/api/customers", c.body), 400, c.error, c.body.dump());
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM customers"), 2);
}

TEST_F(Customers, ListSearchesNameAndPhoneBiggestSpendersFirst) {
  // "050" sits at the start, in the middle and at the end of three of these phones, and "ali"
  // inside "MALIK" in another case, so only a substring search that ignores case finds them all.
  const struct { const char* name; const char* phone; double spent; } people[] = {
      {"Ali", "0501112222", 300}, {"Sara", "971050999", 900}, {"Omar", "0551234567", 500},
      {"MALIK", "0569999999", 100}, {"Zed", "04-050", 50},
  };
  for (const auto& c : people)
    p.exec("INSERT INTO customers(name, phone, total_spent) VALUES(?, ?, ?)", {c.name, c.phone, c.spent});
  auto names = [&](const std::string& query) {
    std::vector<std::string> out;
    for (const auto& c : p.get("/api/customers" + query).json_body()) out.push_back(c["name"]);
    return out;
  };
  EXPECT_EQ(names("?q=050"), (std::vector<std::string>{"Sara", "Ali", "Zed"}));
  EXPECT_EQ(names("?q=%20050%20"), (std::vector<std::string>{"Sara", "Ali", "Zed"}));
  EXPECT_EQ(names("?q=ali"), (std::vector<std::string>{"Ali", "MALIK"}));
  EXPECT_EQ(names("?q=xyz"), std::vector<std::string>{});
  // A query of only spaces is trimmed to nothing and filters nobody out.
  EXPECT_EQ(names("?q=%20"), (std::vector<std::string>{"Sara", "Omar", "Ali", "MALIK", "Zed"}));

  cv::Db db(p.db_path());
  for (int i = 0; i < 100; ++i)
    db.run("INSERT INTO customers(name, phone, total_spent) VALUES(?, ?, ?)", {"C" + std::to_string(i), "07" + std::to_string(i), 60 + i});
  // The rows must be committed before the request, or the program would not see them from its own
  // connection.
  db.commit();
  const json all = p.get("/api/customers").json_body();
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all[0]["name"], "Sara");
  // Not strictly greater, because MALIK and C40 both spent 100.
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i - 1]["total_spent"], all[i]["total_spent"]);
  EXPECT_EQ(all[99]["total_spent"], 64.0) << "the five smallest spenders (50, 60 to 63) are left out";
  for (const auto& col : db.columns("customers")) EXPECT_TRUE(all[0].contains(col)) << col;
}

TEST_F(Customers, OneCustomerWithNewestBillsAndPointsHistory) {
  bill_945({{"customer_phone", "0501234567"}, {"customer_name", "Ali"}});
  const json cid = p.scalar("SELECT id FROM customers WHERE phone='0501234567'");
  {
    cv::Db db(p.db_path());
    db.run("INSERT INTO customers(id, name, phone) VALUES(77, 'Bob', '0559')");
    for (int i = 0; i < 55; ++i) {
      // The last bill and points row go to Bob, so a query that forgot to filter by customer would
      // put X-54 first. Ali gets 54 of these bills besides the one from the sale, 55 in all,
      // enough to pass the limit of 50.
      const json owner = i == 54 ? json(77) : cid;
      db.run("INSERT INTO sales(invoice_no, date, total, customer_id) VALUES(?, '2026-01-01', ?, ?)",
             {"X-" + std::to_string(i), 10 + i, owner});
      db.run("INSERT INTO loyalty_tx(customer_id, points, kind) VALUES(?, ?, 'earn')", {owner, i});
    }
    db.commit();
  }

  auto a = p.get("/api/customers/" + cid.dump());
  ASSERT_EQ(a.status, 200) << a.body;
  const json c = a.json_body();
  EXPECT_EQ(c["name"], "Ali");
  // The points come from the customer's own record: the history rows written above add up to far
  // more and do not change it.
  EXPECT_EQ(c["points"], 18);
  ASSERT_EQ(c["sales"].size(), 50u);
  // Compares the whole object, so a bill here carries exactly these four fields. X-53 is Ali's
  // newest, with a total of 10 + 53 = 63.
  EXPECT_EQ(c["sales"][0], json({{"id", p.scalar("SELECT MAX(id) FROM sales WHERE customer_id=?", {cid})},
                                 {"invoice_no", "X-53"},
                                 {"date", "2026-01-01"},
                                 {"total", 63.0}}));
  for (size_t i = 1; i < 50; ++i) EXPECT_GT(c["sales"][i - 1]["id"], c["sales"][i]["id"]);
  ASSERT_EQ(c["tx"].size(), 50u);
  EXPECT_EQ(c["tx"][0]["points"], 53);
  for (size_t i = 1; i < 50; ++i) EXPECT_GT(c["tx"][i - 1]["id"], c["tx"][i]["id"]);
  EXPECT_TRUE(c["tx"][0].contains("created_at"));

  expect_refusal(p.get("/api/customers/99999"), 404, "Not found");
  expect_refusal(p.del("/api/customers/99999"), 404, "Not found");
}

TEST_F(Customers, DeletingKeepsTheBillsAndDropsThePointsHistory) {
  const json b = bill_945({{"customer_phone", "0501234567"}, {"customer_name", "Ali"}});
  // A second customer, so the checks below can tell a delete limited to one customer from one that
  // clears too much.
  const json other = bill(100, {{"customer_phone", "0559999999"}, {"customer_name", "Bob"}, {"vat_percent", 0}});
  const json cid = p.scalar("SELECT customer_id FROM sales WHERE id=?", {b["id"]});
  ASSERT_TRUE(cid.is_number()) << "the sale made the customer";

  auto a = p.del("/api/customers/" + cid.dump());
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body()["ok"], true);

  cv::Db db(p.db_path());
  auto sale = db.one("SELECT customer_id, customer_name, customer_phone FROM sales WHERE id=?", {b["id"]});
  ASSERT_TRUE(sale);
  // Only the link is cleared; the name and phone are kept on the bill itself, so it still says who
  // bought.
  EXPECT_EQ(*sale, json({{"customer_id", nullptr}, {"customer_name", "Ali"}, {"customer_phone", "0501234567"}}));
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM loyalty_tx WHERE customer_id=?", {cid}), 0);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM loyalty_tx"), 1) << "the other customer's history stays";
  EXPECT_TRUE(db.scalar("SELECT customer_id FROM sales WHERE id=?", {other["id"]}).is_number());
  EXPECT_EQ(db.scalar("SELECT detail FROM audit WHERE action='customer.delete'"), "customer#" + cid.dump());
  expect_refusal(p.get("/api/customers/" + cid.dump()), 404, "Not found");
}

}  // namespace
