// The stock cost ledger over HTTP: repair costs and supplier discounts on a
// phone, the ledger and drawer rows they book, the discount room, their
// refusals (which must save nothing) and the shop-wide lists.
#include <gtest/gtest.h>

#include <string>

#include "app/host/db.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::Answer;
using cvtest::json;
using cvtest::Program;

// Captures the tables that the refusal and permission tests compare before and after a call. A
// table that is not listed here can change unnoticed, so one that these routes start to write has
// to be added.
json snapshot(const Program& p) {
  return cvtest::snapshot(p, {"phones", "settings", "stock_payments", "drawer", "audit", "phone_events",
                              "phone_repairs", "phone_discounts"});
}

// Posts a body that must be refused: status 400, exactly the given error text, and the same rows
// afterwards in the tables that snapshot() reads.
void expect_refused_untouched(const Program& p, const std::string& path, const json& body, const std::string& error) {
  const json before = snapshot(p);
  const std::string what = path + " " + body.dump();
  auto a = p.post(path, body);
  EXPECT_EQ(a.status, 400) << what << " " << a.body;
  // An answer object without an "error" key yields empty text here, which differs from the
  // expected messages and so fails the check.
  EXPECT_EQ(json::parse(a.body, nullptr, false).value("error", ""), error) << what;
  const json after = snapshot(p);
  // Comparing table by table lets a failure name the table that changed, together with the path
  // and body that caused it.
  for (const auto& [table, rows_before] : before.items()) EXPECT_EQ(after[table], rows_before) << table << ": " << what;
}

// Returns the new phone's id. ASSERT macros need a void function, so a failure is recorded with
// EXPECT and -1 is returned, an id that should match no phone.
int64_t add_phone(const Program& p, double price, const std::string& brand = "Apple",
                  const std::string& model = "iPhone 12") {
  auto a = p.post("/api/phones", {{"brand", brand}, {"model", model}, {"purchase_price", price}});
  EXPECT_EQ(a.status, 200) << a.body;
  return a.status == 200 ? a.json_body()["id"].get<int64_t>() : -1;
}

// Posts a body that must be accepted and hands back the parsed answer. After a failure the caller
// gets an empty object, so the test can go on and report what is missing.
json post_ok(const Program& p, const std::string& path, const json& body) {
  auto a = p.post(path, body);
  EXPECT_EQ(a.status, 200) << path << " " << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// Books a repair from a valid default body. The keys in extra replace the defaults of the same
// name or are added to them, so a test spells out only what matters to it.
json repair(const Program& p, int64_t phone, double amount, const std::string& source, const json& extra = {}) {
  json body = {{"phone_id", phone}, {"part", "LCD"}, {"amount", amount}, {"source", source}};
  // The default argument {} makes a null JSON value, not an empty object, and update() throws on
  // null; hence the type check.
  if (extra.is_object()) body.update(extra);
  return post_ok(p, "/api/phone-repairs", body);
}

// Uses Bank by default, a source that needs no person and writes no drawer row, so tests about
// totals are not mixed up with cash movements.
json discount(const Program& p, int64_t phone, double amount, const std::string& source = "Bank") {
  return post_ok(p, "/api/phone-discounts",
                 {{"phone_id", phone}, {"reason", "Wrong Grade"}, {"amount", amount}, {"source", source}});
}

// The room is passed as text, already formatted with two decimals and thousands commas, such as
// "1,000.25", so the tests also pin how the program writes amounts.
std::string room_text(const std::string& room) {
  return "That is more than you paid for this phone. Discounts on it can be at most AED " + room + " more.";
}

// Follows one repair through its chain of rows. The repair has the ref "rp#" plus its own id, the
// ledger row carries that same ref, and the drawer row points to the ledger row with "sp#" plus
// the ledger id. Deleting the repair has to follow the chain back and clear the three tables.
TEST(RepairCost, FromTheDrawerBooksOneLedgerRowAndOneDrawerRowAndDeletingRemovesBoth) {
  Program p;
  const int64_t phone = add_phone(p, 1000);
  // Source, notes and person are sent with spaces around them; the stored rows below must hold the
  // trimmed "Drawer", "cracked" and "Ali".
  auto r = repair(p, phone, 150, " Drawer ", {{"notes", " cracked "}, {"date", "2024-06-01"}, {"person", " Ali "}});
  const int64_t id = r["id"];
  EXPECT_EQ(r["ref"], "rp#" + std::to_string(id));
  EXPECT_EQ(r["repair_total"], 150.0);
  auto stored = p.rows("SELECT phone_id, date, part, notes, amount, source, person, ref FROM phone_repairs");
  ASSERT_EQ(stored.size(), 1u);
  // Compares whole objects, so the row must hold exactly the selected columns with these values.
  // The order of the keys does not matter.
  EXPECT_EQ(stored[0], json({{"phone_id", phone},
                             {"date", "2024-06-01"},
                             {"part", "LCD"},
                             {"notes", "cracked"},
                             {"amount", 150.0},
                             {"source", "Drawer"},
                             {"person", "Ali"},
                             {"ref", r["ref"]}}));

  auto ledger = p.rows("SELECT * FROM stock_payments");
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["kind"], "repair");
  EXPECT_EQ(ledger[0]["ref"], r["ref"]);
  EXPECT_EQ(ledger[0]["amount"], 150.0);
  EXPECT_EQ(ledger[0]["source"], "Drawer");
  EXPECT_EQ(ledger[0]["person"], "Ali");
  EXPECT_EQ(ledger[0]["date"], "2024-06-01");
  auto drawer = p.rows("SELECT date, kind, amount, method, reason, ref, dtype FROM drawer");
  ASSERT_EQ(drawer.size(), 1u);
  // The drawer row takes the date of the repair, not the day of the test, and names the part and
  // the phone in its reason. dump() on the numeric id gives bare digits, which complete the "sp#"
  // reference.
  EXPECT_EQ(drawer[0], json({{"date", "2024-06-01"},
                             {"kind", "out"},
                             {"amount", 150.0},
                             {"method", "Cash"},
                             {"reason", "Repair - LCD Apple iPhone 12 #00001"},
                             {"ref", "sp#" + ledger[0]["id"].dump()},
                             {"dtype", "paidout"}}));
  // The event text is made of part, amount and source, with the notes added after a dash. The
  // audit line below carries the phone's code instead and leaves the notes out.
  EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE event='repair_cost'"),
            "LCD 150.00 AED from Drawer - cracked");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.repair'"), "#00001 LCD 150.00 Drawer");

  auto gone = p.del("/api/phone-repairs/" + std::to_string(id));
  ASSERT_EQ(gone.status, 200) << gone.body;
  // This was the phone's only repair, so the total left after the delete is zero.
  EXPECT_EQ(gone.json_body(), json({{"ok", true}, {"repair_total", 0.0}}));
  // The booked rows are gone altogether; no opposite entry is written to balance them. What
  // remains as a trace is the removal event and the audit line checked below.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments"), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_repairs"), 0);
  EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE event='repair_cost_removed'"),
            "LCD 150.00 refunded to Drawer");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.repair.delete'"), "rp#" + std::to_string(id));

  // The first delete removed the row, so repeating it must answer 404 and not report success
  // again.
  auto again = p.del("/api/phone-repairs/" + std::to_string(id));
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.json_body().value("error", ""), "Repair cost not found.");
}

TEST(RepairCost, OtherSourcesWriteNoDrawerRowAndLongTextsAreCut) {
  Program p;
  const int64_t phone = add_phone(p, 1000);
  // The bank needs no person; a part outside the list is kept, cut to 40.
  const std::string part(45, 'p'), person(90, 'n'), notes(310, 'x');
  auto r = repair(p, phone, 80.125, "Bank", {{"part", part}, {"notes", notes}});
  // 80.125 is exact in binary and so lies truly halfway between two cents. It goes to the even
  // cent, 80.12, where rounding half up would give 80.13.
  EXPECT_EQ(r["repair_total"], 80.12);
  // Outside needs a person, unlike Bank, and it too must leave the drawer empty.
  repair(p, phone, 20, "Outside", {{"person", person}});
  auto stored = p.rows("SELECT part, notes, person, amount FROM phone_repairs ORDER BY id");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["part"], part.substr(0, 40));
  EXPECT_EQ(stored[0]["notes"], notes.substr(0, 300));
  EXPECT_EQ(stored[0]["amount"], 80.12);
  EXPECT_EQ(stored[1]["person"], person.substr(0, 80));
  // The ledger must hold the rounded 80.12, the same figure as the repair row, or the two books
  // would drift apart by fractions of a cent.
  EXPECT_EQ(p.rows("SELECT source, amount FROM stock_payments ORDER BY id"),
            json::parse(R"([{"source": "Bank", "amount": 80.12}, {"source": "Outside", "amount": 20.0}])"));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 0);
}

TEST(RepairCost, RefusalsComeInOrderAndSaveNothing) {
  Program p;
  const int64_t phone = add_phone(p, 1000);
  const int64_t sold = add_phone(p, 900, "Samsung", "A54");
  // The status and brand are written straight into the table with spaces around them. The phone
  // must still count as sold, and the refusal must print "Samsung A54" without the extra spaces.
  p.exec("UPDATE phones SET status=' Sold ', brand=' Samsung ' WHERE id=?", {sold});
  // Puts rows into the tables before the refusals start, so a refused call that altered or removed
  // existing rows would be noticed, not just one that added some.
  repair(p, phone, 10, "Bank");

  const std::string SOURCE = "Choose where the money came from: Drawer, Bank, Outside or Partner.";
  const std::string WHO = "Write who paid for it, so the Outside/Partner book stays clear.";
  // Each case lists only the fields that differ from a valid body. Cases with two wrong fields fix
  // the order of the checks: an empty part is reported before a bad amount, and a bad amount
  // before a bad source. 0.004 is refused as zero because it rounds to 0.00, "1e999" is too large
  // for a double, and "drawer" shows that sources are matched with their capital letter.
  const struct {
    json body;
    std::string error;
  } cases[] = {
      {{{"phone_id", nullptr}}, "Pick a phone first."},
      {{{"phone_id", 0}}, "Pick a phone first."},
      {{{"phone_id", "abc"}}, "Pick a phone first."},
      {{{"phone_id", 999}}, "Pick a phone first."},
      {{{"phone_id", sold}},
       "Samsung A54 is already sold, so its profit is final. Repair costs can only be added to phones still in stock."},
      {{{"part", "  "}}, "Pick what was repaired (LCD, battery, camera...)."},
      {{{"part", ""}, {"amount", "abc"}}, "Pick what was repaired (LCD, battery, camera...)."},
      {{{"amount", "abc"}}, "Repair cost must be a number."},
      {{{"amount", nullptr}}, "Repair cost must be a number."},
      {{{"amount", 0}}, "Repair cost must be more than zero."},
      {{{"amount", -20}}, "Repair cost must be more than zero."},
      {{{"amount", 0.004}}, "Repair cost must be more than zero."},
      {{{"amount", -1}, {"source", "Cash"}}, "Repair cost must be more than zero."},
      {{{"amount", 1e13}}, "The repair cost must be a number from 0 to 1,000,000,000,000."},
      {{{"amount", "1e999"}}, "Repair cost must be a number."},
      {{{"date", std::string(61, '2')}}, "The date can be at most 60 characters."},
      {{{"source", ""}}, SOURCE},
      {{{"source", "Cash"}}, SOURCE},
      {{{"source", "drawer"}}, SOURCE},
      {{{"source", "Partner"}}, WHO},
      {{{"source", "Outside"}, {"person", "   "}}, WHO},
  };
  for (const auto& c : cases) {
    json body = {{"phone_id", phone}, {"part", "LCD"}, {"amount", 150}, {"source", "Bank"}};
    // update() overwrites the defaults with the fields of the case, so the remaining fields stay
    // valid and cannot cause the refusal themselves.
    body.update(c.body);
    expect_refused_untouched(p, "/api/phone-repairs", body, c.error);
  }
  // With a person the partner may pay.
  repair(p, phone, 30, "Partner", {{"person", "Zed"}});
}

// Books a discount into the bank and one into the drawer, then deletes the second and checks that
// the first still counts.
TEST(SupplierDiscount, MoneyComesBackIntoItsSource) {
  Program p;
  const int64_t phone = add_phone(p, 1000);
  repair(p, phone, 150, "Bank");
  auto d = discount(p, phone, 40, "Bank");
  const int64_t id = d["id"];
  EXPECT_EQ(d["ref"], "dc#" + std::to_string(id));
  EXPECT_EQ(d["discount_total"], 40.0);
  // Net cost is the buy price plus repairs minus discounts: 1000 + 150 - 40 = 1110. The buy price
  // itself stays at 1000.
  EXPECT_EQ(d["net_cost"], 1110.0);
  EXPECT_EQ(d["buy_price"], 1000.0);
  auto ledger = p.rows("SELECT kind, source, amount, ref FROM stock_payments WHERE kind='discount'");
  ASSERT_EQ(ledger.size(), 1u);
  // A discount stands in the ledger as a negative amount, because the ledger counts what was spent
  // on stock and this money comes back.
  EXPECT_EQ(ledger[0], json({{"kind", "discount"}, {"source", "Bank"}, {"amount", -40.0}, {"ref", d["ref"]}}));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 0);
  EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE event='discount_received'"),
            "Wrong Grade 40.00 AED into Bank");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.discount'"), "#00001 Wrong Grade 40.00 Bank");

  // Into the drawer: cash comes in.
  auto cash = post_ok(p, "/api/phone-discounts", {{"phone_id", phone}, {"reason", "Screen Marks"}, {"amount", 25.5},
                                                   {"source", "Drawer"}, {"notes", "small mark"}, {"date", "2024-07-09"}});
  // Looks the row up by the discount's ref, since the ledger already holds the repair and the bank
  // discount. The id found here is needed for the drawer reference below.
  const json ledger_row = p.rows("SELECT id, amount, date FROM stock_payments WHERE ref=?", {cash["ref"]})[0];
  EXPECT_EQ(ledger_row["amount"], -25.5);
  // The ledger amount is -25.5, while the drawer row shows a positive 25.5 and gives the direction
  // through kind "in" and dtype "paidin". The raw string is split so that the ledger id can be put
  // into the ref.
  EXPECT_EQ(p.rows("SELECT date, kind, amount, method, reason, ref, dtype FROM drawer"),
            json::parse(R"([{"date": "2024-07-09", "kind": "in", "amount": 25.5, "method": "Cash",
                             "reason": "Discount - Screen Marks Apple iPhone 12 #00001",
                             "ref": "sp#)" + ledger_row["id"].dump() + R"(", "dtype": "paidin"}])"));
  // Two discounts have been logged by now, so the newest event is picked explicitly.
  EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE event='discount_received' ORDER BY id DESC LIMIT 1"),
            "Screen Marks 25.50 AED into Drawer - small mark");

  auto gone = p.del("/api/phone-discounts/" + cash["id"].dump());
  ASSERT_EQ(gone.status, 200) << gone.body;
  // Only the 25.50 goes away. The bank discount of 40 remains, which brings the net cost back to
  // 1000 + 150 - 40 = 1110.
  EXPECT_EQ(gone.json_body(), json({{"ok", true}, {"discount_total", 40.0}, {"net_cost", 1110.0}}));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 0);
  // Counts by ref and not over the whole table, because the rows of the repair and the first
  // discount have to stay.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments WHERE ref=?", {cash["ref"]}), 0);
  EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE event='discount_removed'"),
            "Screen Marks 25.50 taken back out of Drawer");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.discount.delete'"), "dc#" + cash["id"].dump());
  auto again = p.del("/api/phone-discounts/" + cash["id"].dump());
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.json_body().value("error", ""), "Discount not found.");
}

// The limit applies to the sum of a phone's discounts, not to a single one: 600 and then 400 use
// up the 1000 exactly, and after that even 0.01 is refused with a room of 0.00.
TEST(SupplierDiscount, DiscountsNeverExceedTheBuyPrice) {
  Program p;
  const int64_t phone = add_phone(p, 1000);
  discount(p, phone, 600);
  auto full = discount(p, phone, 400);
  EXPECT_EQ(full["discount_total"], 1000.0);
  EXPECT_EQ(full["net_cost"], 0.0);
  expect_refused_untouched(p, "/api/phone-discounts",
                           {{"phone_id", phone}, {"reason", "Other"}, {"amount", 0.01}, {"source", "Bank"}},
                           room_text("0.00"));

  // At the cent: the room itself is accepted, a cent more is not.
  const int64_t other = add_phone(p, 1250.5);
  // Leaves a room of 1250.50 - 250.25 = 1000.25. So 1000.26 must be refused with that figure in
  // the message, and 1000.25 must pass and bring the net cost to zero.
  discount(p, other, 250.25);
  expect_refused_untouched(p, "/api/phone-discounts",
                           {{"phone_id", other}, {"reason", "Other"}, {"amount", 1000.26}, {"source", "Bank"}},
                           room_text("1,000.25"));
  auto last = discount(p, other, 1000.25);
  EXPECT_EQ(last["net_cost"], 0.0);
}

TEST(SupplierDiscount, RefusalsComeInOrderAndSaveNothing) {
  Program p;
  const int64_t phone = add_phone(p, 1000);
  // Bought for 0, which the program treats as a price not yet recorded. It has a message of its
  // own for this instead of reporting a room of 0.00.
  const int64_t free_phone = add_phone(p, 0);
  const int64_t sold = add_phone(p, 900, "Samsung", "A54");
  p.exec("UPDATE phones SET status='Sold' WHERE id=?", {sold});
  // Uses up 100 of the 1000, so the room in the cases below is 900.00, and 900.01 is one cent too
  // much.
  discount(p, phone, 100);

  const std::string SOURCE = "Choose where the money goes: Drawer, Bank, Outside or Partner.";
  const std::string WHO = "Write who the refund goes to, so the Outside/Partner book stays clear.";
  // The cases with two wrong fields show the order near the end of the checks: the person comes
  // before the room, and the room before the date. Changing that order in the program changes
  // which message the user sees first.
  const struct {
    json body;
    std::string error;
  } cases[] = {
      {{{"phone_id", 999}}, "Pick a phone first."},
      {{{"phone_id", sold}},
       "Samsung A54 is already sold, so its profit is final. Log the supplier discount before selling it."},
      {{{"reason", " "}}, "Pick what the supplier discounted you for."},
      {{{"amount", "ten"}}, "Discount must be a number."},
      {{{"amount", 0}}, "Discount must be more than zero."},
      {{{"amount", -5}}, "Discount must be more than zero."},
      {{{"source", "Cash"}}, SOURCE},
      {{{"source", "Partner"}}, WHO},
      {{{"source", "Outside"}, {"person", " "}}, WHO},
      {{{"phone_id", free_phone}},
       "This phone has no buy price recorded yet. Add its cost first, then log the supplier discount."},
      {{{"amount", 900.01}}, room_text("900.00")},
      // the person is checked before the room
      {{{"amount", 5000}, {"source", "Partner"}}, WHO},
      {{{"amount", 1e13}}, "The discount must be a number from 0 to 1,000,000,000,000."},
      {{{"date", std::string(61, '2')}}, "The date can be at most 60 characters."},
      // the room is checked before the date
      {{{"amount", 5000}, {"date", std::string(61, '2')}}, room_text("900.00")},
  };
  for (const auto& c : cases) {
    // The default amount of 50 fits well inside the room of 900, so a case that leaves the amount
    // alone is refused for its own field only.
    json body = {{"phone_id", phone}, {"reason", "Wrong Grade"}, {"amount", 50}, {"source", "Bank"}};
    body.update(c.body);
    expect_refused_untouched(p, "/api/phone-discounts", body, c.error);
  }
}

// Once a phone is sold, new costs are refused, but deleting costs booked earlier still works and
// still clears the ledger and the drawer.
TEST(PhoneCosts, ASoldPhoneTakesNoNewCostsButItsOldOnesCanGo) {
  Program p;
  const int64_t phone = add_phone(p, 1000);
  // Both costs go through the drawer, so the deletes below have a ledger row and a drawer row to
  // remove for each of them.
  auto r = repair(p, phone, 150, "Drawer");
  auto d = discount(p, phone, 40, "Drawer");
  p.exec("UPDATE phones SET status='Sold' WHERE id=?", {phone});
  expect_refused_untouched(
      p, "/api/phone-repairs", {{"phone_id", phone}, {"part", "LCD"}, {"amount", 10}, {"source", "Bank"}},
      "Apple iPhone 12 is already sold, so its profit is final. Repair costs can only be added to phones still in "
      "stock.");

  auto gone = p.del("/api/phone-repairs/" + r["id"].dump());
  EXPECT_EQ(gone.status, 200) << gone.body;
  auto gone_too = p.del("/api/phone-discounts/" + d["id"].dump());
  EXPECT_EQ(gone_too.status, 200) << gone_too.body;
  // With the repair of 150 and the discount of 40 both gone, the net cost is the plain buy price
  // again.
  EXPECT_EQ(gone_too.json_body()["net_cost"], 1000.0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments"), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 0);
}

TEST(PhoneCosts, ListsForOnePhoneOrTheWholeShop) {
  Program p;
  const int64_t a = add_phone(p, 1000);
  const int64_t b = add_phone(p, 800, "Samsung", "A54");
  auto first = repair(p, a, 10, "Bank");
  auto second = repair(p, b, 20, "Bank");
  // Booked after the repair on the other phone, so the two repairs of this phone are not
  // neighbours. The filtered list must skip the one between them and still put the newest first.
  auto third = repair(p, a, 30, "Bank");
  discount(p, b, 5);
  p.exec("UPDATE phones SET imei1='356938035643809' WHERE id=?", {a});
  // A cost whose phone is gone.
  const int64_t orphan = p.exec(
      "INSERT INTO phone_repairs(phone_id, part, amount, source, ref) "
      "VALUES(999, 'Glass', 5, 'Bank', 'rp#x')");

  auto one = p.get("/api/phone-repairs?phone_id=" + std::to_string(a)).json_body();
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0]["id"], third["id"]);
  EXPECT_EQ(one[1]["id"], first["id"]);

  // A zero, a missing and an unreadable phone_id all mean the whole shop. The four rows are the
  // three repairs and the orphan.
  for (const std::string query : {"?phone_id=0", "", "?phone_id=abc"}) {
    auto all = p.get("/api/phone-repairs" + query).json_body();
    ASSERT_EQ(all.size(), 4u) << query;
    // The orphan was inserted last and so leads the list. It must be listed although its phone
    // does not exist; the phone's fields are then null.
    EXPECT_EQ(all[0]["id"], orphan) << query;
    for (const char* k : {"brand", "model", "imei1", "code", "status"}) EXPECT_TRUE(all[0][k].is_null()) << k;
    EXPECT_EQ(all[1]["id"], third["id"]);
    EXPECT_EQ(all[1]["brand"], "Apple");
    EXPECT_EQ(all[1]["model"], "iPhone 12");
    EXPECT_EQ(all[1]["imei1"], "356938035643809");
    EXPECT_EQ(all[1]["code"], "#00001");
    EXPECT_EQ(all[1]["status"], "In Stock");
    EXPECT_EQ(all[2]["id"], second["id"]);
    EXPECT_EQ(all[2]["code"], "#00002");
  }
  auto discounts = p.get("/api/phone-discounts?phone_id=0").json_body();
  ASSERT_EQ(discounts.size(), 1u);
  EXPECT_EQ(discounts[0]["reason"], "Wrong Grade");
  EXPECT_EQ(discounts[0]["model"], "A54");

  // The shop-wide list stops at the newest 300.
  p.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO phone_repairs(phone_id, part, amount, source) SELECT ?, 'Other', i, 'Bank' FROM n",
      {b});
  // There are now 304 repairs, 4 from before and 300 added with amounts rising from 1 to 300. The
  // newest 300 are exactly the added ones, so the list runs from 300 down to 1 and the four older
  // rows drop out.
  auto newest = p.get("/api/phone-repairs").json_body();
  ASSERT_EQ(newest.size(), 300u);
  EXPECT_EQ(newest[0]["amount"], 300.0);
  EXPECT_EQ(newest[299]["amount"], 1.0);
  // This phone has its earlier repair of 20 and the 300 added ones, 301 together.
  EXPECT_EQ(p.get("/api/phone-repairs?phone_id=" + std::to_string(b)).json_body().size(), 301u)
      << "one phone's list has no limit";
}

// The repair and the discount are booked first with the harness's default access, so that the
// staff calls to the delete routes aim at entries that really exist.
TEST(PhoneCosts, OnlyTheOwnerBooksOrSeesThem) {
  Program p;
  const int64_t phone = add_phone(p, 1000);
  auto r = repair(p, phone, 10, "Bank");
  auto d = discount(p, phone, 10);
  const std::string token = cvtest::staff_token(p);
  // Without a real token the calls below would not be made as staff, and their answers would say
  // nothing about what staff may do.
  ASSERT_FALSE(token.empty());
  const cvtest::Headers staff = cvtest::with_token(token);
  // Holds both "part" and "reason", so the same body is valid for a repair and for a discount. A
  // refusal then comes from the role and not from a missing field.
  const json body = {{"phone_id", phone}, {"part", "LCD"}, {"reason", "Other"}, {"amount", 5}, {"source", "Bank"}};
  const json before = snapshot(p);
  // The delete paths use real ids, so a missing entry cannot be the cause of a refusal.
  const struct {
    std::string method, path;
  } routes[] = {
      {"GET", "/api/phone-repairs"},
      {"POST", "/api/phone-repairs"},
      {"DELETE", "/api/phone-repairs/" + r["id"].dump()},
      {"GET", "/api/phone-discounts?phone_id=" + std::to_string(phone)},
      {"POST", "/api/phone-discounts"},
      {"DELETE", "/api/phone-discounts/" + d["id"].dump()},
  };
  for (const auto& route : routes) {
    auto a = route.method == "GET" ? p.get(route.path, staff)
                                   : p.send(route.method, route.path, body.dump(), "application/json", staff);
    EXPECT_EQ(a.status, 403) << route.method << " " << route.path << " " << a.body;
  }
  // Taken once after the six calls: staff must not have changed anything in the listed tables,
  // whatever the status codes said.
  const json after = snapshot(p);
  for (const auto& [table, rows_before] : before.items()) EXPECT_EQ(after[table], rows_before) << table;
}

}  // namespace
