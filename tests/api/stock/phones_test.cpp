// The phone record over HTTP: stock codes and their counter, the
// duplicate-IMEI rule, adding one phone or a lot, editing (by the owner and by
// staff), battery health, deleting with the reversal of the phone's costs, and
// the listing with its filters.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/host/db.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::Answer;
using cvtest::json;
using cvtest::Program;
using cvtest::staff_token;
using cvtest::today;
using Headers = std::map<std::string, std::string>;

// These texts are compared with the answer's error field character for character, typographic
// quotes and arrows included, so a message reworded in the program has to be reworded here too.
const char* NO_PHONE = "Phone not found.";
const char* BAD_PRICES = "Buy/Sell prices must be numbers.";
const char* NEGATIVE = "Prices cannot be negative.";
const char* TOO_DEAR = "Prices must be a number from 0 to 1,000,000,000,000.";
const char* SHARED_IMEI2 = "A lot cannot share one second IMEI; add phones with two IMEIs one by one.";
const char* NOT_OWN = "Staff can only edit phones they added themselves. Ask the owner to change this one.";
const char* ON_A_SALE =
    "This phone is linked to a sale invoice. Delete the sale first (which will restock it), then delete the phone.";
const char* XYZ_UNKNOWN = "XYZ is not in your currency list yet. Add it in Settings → Currencies & exchange rates.";
// USD and XYZ stand for two different refusals: USD is a known currency with no rate saved, XYZ is
// a code the currency list does not have.
const char* USD_NO_RATE =
    "No exchange rate saved for USD yet. Set it in Settings → Currencies & exchange rates (or press ‘Fetch live "
    "rates’).";

// The source goes into the message in its trimmed form: a request that sends " Partner " is
// answered with “Partner”.
std::string paid_but_free(const std::string& source) {
  return "You chose “" + source +
         "” as where the money came from, but the Buy price is 0. Enter what you paid in Buy price, or switch Paid "
         "from to “Not paid”.";
}

// Without a token no X-Token header is sent, and the tests count such a request as the owner's. A
// GET drops the body; other methods send it as JSON, so a DELETE called with the default body
// carries "{}".
Answer call(const Program& p, const std::string& method, const std::string& path, const json& body = json::object(),
            const std::string& token = "") {
  Headers h;
  if (!token.empty()) h["X-Token"] = token;
  if (method == "GET") return p.get(path, h);
  return p.send(method, path, body.dump(), "application/json", h);
}

// Reads the row straight from the program's database file instead of through the API, so a test
// can compare an answer with what was really stored, or see columns that staff answers blank out.
// A phone that does not exist gives JSON null, which the delete test relies on.
json phone(const Program& p, int64_t id) {
  cv::Db db(p.db_path());
  auto r = db.one("SELECT * FROM phones WHERE id=?", {id});
  return r ? *r : json(nullptr);
}

// Settings are stored as text, so the phone counter compares equal to "2" and not to the number 2.
json setting(const Program& p, const std::string& key) {
  return p.scalar("SELECT value FROM settings WHERE key=?", {key});
}

// Everything a refused request must leave exactly as it found it.
json snapshot(const Program& p) {
  // The refusal checks see just the tables named here. A request that starts writing to another
  // table needs that table added, or a refused request could change it unnoticed.
  return cvtest::snapshot(p, {"phones", "settings", "stock_payments", "drawer", "audit", "phone_events",
                              "phone_repairs", "phone_discounts", "suppliers", "qc"});
}

// Parsing with exceptions turned off makes a body that is not JSON fail the is_object check, with
// the raw body printed, instead of throwing. The ASSERT leaves this helper alone; the calling test
// carries on with its next case.
void expect_refusal(const Answer& a, int status, const std::string& error, const std::string& what = "") {
  EXPECT_EQ(a.status, status) << what << " " << a.body;
  const json body = json::parse(a.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << what << ": " << a.body;
  EXPECT_EQ(body.value("error", ""), error) << what;
}

// Sends a request that must be refused and checks that it saved nothing.
void expect_refused_untouched(const Program& p, const std::string& method, const std::string& path, const json& body,
                              int status, const std::string& error, const std::string& token = "") {
  // The snapshot has to be taken right before the request, after the test's own setup, because any
  // row added in between would look like something the refused request had saved.
  const json before = snapshot(p);
  const std::string what = method + " " + path + " " + body.dump();
  expect_refusal(call(p, method, path, body, token), status, error, what);
  const json after = snapshot(p);
  // Comparing table by table makes a failure name the table that changed and the request that
  // changed it, instead of printing two whole snapshots.
  for (const auto& [table, rows_before] : before.items()) EXPECT_EQ(after[table], rows_before) << table << ": " << what;
}

// Uses EXPECT because gtest's fatal assertions need a function that returns void, and this one
// hands back the new row. After a failure it returns an empty object, so the caller's own checks
// fail as well.
json add(const Program& p, const json& body, const std::string& token = "") {
  auto a = call(p, "POST", "/api/phones", body, token);
  EXPECT_EQ(a.status, 200) << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// Takes no token, so a lot is bought as the owner in these tests. The answer holds the lot's
// totals and a "phones" list with the units in order.
json bulk(const Program& p, const json& body) {
  auto a = p.post("/api/phones/bulk", body);
  EXPECT_EQ(a.status, 200) << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// The PUT replaces the record instead of patching it: a text field the body leaves out is emptied.
// Callers therefore send brand and model again even when they test something else.
json edit(const Program& p, int64_t id, const json& body, const std::string& token = "") {
  auto a = call(p, "PUT", "/api/phones/" + std::to_string(id), body, token);
  EXPECT_EQ(a.status, 200) << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// With the default empty imei1 this body can be added several times in one test, since blank IMEIs
// do not count as duplicates of each other.
json iphone(const std::string& imei1 = "") {
  return {{"brand", "Apple"}, {"model", "iPhone 12"}, {"imei1", imei1}, {"purchase_price", 1000}, {"sale_price", 1400}};
}

// Eight fixed digits and n padded to seven give fifteen characters: imei(20) is "356938030000020".
// Different values of n from 0 to 9,999,999 give different numbers of the same length, well inside
// the 20-byte buffer.
std::string imei(int n) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "35693803%07d", n);
  return buf;
}

// At this rate 100 USD is 367.25 in the home currency, the figure several tests expect. Tests that
// also check the refusal for a currency without a rate must do so before calling this, as the rate
// stays saved for the rest of the test.
void save_usd_rate(const Program& p) {
  auto a = p.put("/api/fx", {{"code", "USD"}, {"rate", 3.6725}});
  ASSERT_EQ(a.status, 200) << a.body;
}

// Keeps the order of the list, because the listing tests check the order of the rows as well as
// which rows came back.
std::vector<int64_t> ids_of(const json& list) {
  std::vector<int64_t> out;
  for (const auto& r : list) out.push_back(r["id"].get<int64_t>());
  return out;
}

// ---------------------------------------------------------------- codes

TEST(StockCodes, FirstPhoneIsOneAndCodesInUseAreSkipped) {
  // A new Program starts with an empty stock, so the first code is #00001 and the numbers below
  // can be written out as constants.
  Program p;
  EXPECT_EQ(add(p, iphone())["code"], "#00001");
  // The counter holds the next number to give, not the last one given. After the insert below it
  // still says 2, so the next add has to step over 2 and 3, takes 4 and leaves 5.
  EXPECT_EQ(setting(p, "phone_next"), "2");

  // Codes already taken (by sync or by hand) are passed over.
  p.exec("INSERT INTO phones(code, brand) VALUES('#00002', 'x'), ('#00003', 'y')");
  EXPECT_EQ(add(p, iphone())["code"], "#00004");
  EXPECT_EQ(setting(p, "phone_next"), "5");
}

// An unusable counter must not stop phones from being added or hand out a code that is already in
// use. Two phones are stored first, so restarting the count has used codes to get past.
TEST(StockCodes, CounterRestartsFromUnusableValuesAndMovesPastUsedCodes) {
  Program p;
  add(p, iphone());
  add(p, iphone());
  // Each statement breaks the counter in its own way, but the expected outcome is the same for all
  // of them: the next free number is used and a good counter is written back.
  const struct {
    const char* what;
    const char* sql;
  } resets[] = {
      {"letters", "UPDATE settings SET value='abc' WHERE key='phone_next'"},
      {"zero", "UPDATE settings SET value='0' WHERE key='phone_next'"},
      {"negative", "UPDATE settings SET value='-5' WHERE key='phone_next'"},
      {"null", "UPDATE settings SET value=NULL WHERE key='phone_next'"},
      {"missing", "DELETE FROM settings WHERE key='phone_next'"},
  };
  // Codes 1 and 2 are taken by the phones above. Each case then adds one phone, so "letters" gets
  // #00003, "zero" #00004, and so on up to #00007 for the deleted row.
  int next = 3;
  for (const auto& r : resets) {
    p.exec(r.sql);
    char code[16];
    std::snprintf(code, sizeof code, "#%05d", next);
    EXPECT_EQ(add(p, iphone())["code"], code) << r.what;
    EXPECT_EQ(setting(p, "phone_next"), std::to_string(next + 1)) << r.what;
    ++next;
  }

  // A whole number with blanks around it is still that number; six digits
  // and more are written in full.
  p.exec("UPDATE settings SET value=' 42 ' WHERE key='phone_next'");
  // The code is padded to at least five digits, so 42 becomes #00042. The jump from 8 to 42 also
  // shows that a usable counter is followed as it stands, without filling the gap.
  EXPECT_EQ(add(p, iphone())["code"], "#00042");
  // 100000 is the first number wider than the padding. It has to come out whole as #100000, since
  // cutting it to five digits would repeat an earlier code.
  p.exec("UPDATE settings SET value='100000' WHERE key='phone_next'");
  EXPECT_EQ(add(p, iphone())["code"], "#100000");
  EXPECT_EQ(setting(p, "phone_next"), "100001");
}

// Reading the counter, taking a code and saving the phone have to act as one step. If two requests
// could read the same counter value, two phones would end up with one code.
TEST(StockCodes, PhonesAddedAtTheSameTimeNeverShareACode) {
  Program p;
  constexpr int N = 8;
  // The answers are sized before the threads start and each thread writes its own element, so the
  // vector is never resized while in use and needs no lock. Reading them is allowed once the joins
  // below are done.
  std::vector<Answer> answers(N);
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i)
    threads.emplace_back([&, i] { answers[i] = p.post("/api/phones", {{"brand", "Apple"}, {"model", "X"}}); });
  for (auto& t : threads) t.join();
  // A request that loses the race may fail, but then it saves nothing.
  std::set<std::string> codes;
  // Counts the successes instead of expecting eight, because a request that loses the race may be
  // refused. The checks after the loop are all measured against this number.
  int saved = 0;
  for (const auto& a : answers) {
    if (a.status != 200) continue;
    ++saved;
    const json row = a.json_body();
    codes.insert(row["code"].get<std::string>());
    // Looks the phone up by the id in the answer, so a code that was promised to one request but
    // stored differently would show.
    EXPECT_EQ(phone(p, row["id"])["code"], row["code"]);
  }
  // Without this check the test would pass when every request failed, as the set, the counter and
  // the table would all be at zero.
  EXPECT_GT(saved, 0);
  EXPECT_EQ(codes.size(), static_cast<size_t>(saved)) << "no code given twice";
  // The row count has to equal the number of successful answers. A larger count would mean that a
  // request answered with an error still left a phone behind.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones"), saved);
}

// ---------------------------------------------------------------- duplicate IMEIs

TEST(DuplicateImei, RefusalNamesTheOtherPhone) {
  Program p;
  auto first = add(p, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"imei1", imei(1)}, {"imei2", imei(2)}});
  // The message is built in three parts: who the other phone is, the IMEI that matched, and the
  // closing rule. Comparing the whole text therefore also proves which phone and which of the two
  // numbers caused the refusal.
  const std::string named = "This phone already exists in your inventory — Apple iPhone 12 (code #00001), ID #" +
                            first["id"].dump() + ", same IMEI ";
  // A bare row: no brand, no model, no code.
  const int64_t bare = p.exec("INSERT INTO phones(imei2) VALUES(?)", {imei(3)});
  // With no brand, model or code to show, the message says "a phone" and leaves the code part out
  // altogether, so the id is what identifies the row.
  const std::string bare_named =
      "This phone already exists in your inventory — a phone, ID #" + std::to_string(bare) + ", same IMEI ";
  const std::string once = ". A phone can only be added once.";

  // A new number is compared with both IMEI columns of the stored phones, after its blanks are
  // trimmed. The message quotes the trimmed number, as the case with blanks around imei(1) shows.
  const struct {
    json body;
    std::string error;
  } cases[] = {
      {{{"imei1", imei(2)}}, named + imei(2) + once},  // imei1 equal to the other's imei2
      {{{"imei2", imei(1)}}, named + imei(1) + once},
      {{{"imei1", " " + imei(1) + " "}}, named + imei(1) + once},
      {{{"imei1", imei(3)}}, bare_named + imei(3) + once},
      // imei1 is checked before imei2
      {{{"imei1", imei(3)}, {"imei2", imei(1)}}, bare_named + imei(3) + once},
      {{{"imei1", imei(9)}, {"imei2", imei(2)}}, named + imei(2) + once},
      // the duplicate is found before the prices are read
      {{{"imei1", imei(1)}, {"purchase_price", "abc"}}, named + imei(1) + once},
  };
  for (const auto& c : cases) {
    json body = {{"brand", "Samsung"}, {"model", "A54"}};
    // The case is laid over the default body: keys it names are replaced or added, and the rest
    // stay. Each case then lists just what makes it fail.
    body.update(c.body);
    expect_refused_untouched(p, "POST", "/api/phones", body, 400, c.error);
  }

  // The two numbers of one request are not compared with each other.
  auto twin = add(p, {{"brand", "Nokia"}, {"model", "3310"}, {"imei1", imei(5)}, {"imei2", imei(5)}});
  // The same number in both fields of one phone is accepted and stored, since the check looks at
  // other phones' rows.
  EXPECT_EQ(twin["imei2"], imei(5));

  // An edit is not refused by the phone's own numbers, but is by another's.
  auto kept = edit(p, first["id"], {{"brand", "Apple"}, {"model", "iPhone 12"}, {"imei1", imei(1)}, {"imei2", imei(2)},
                                    {"notes", "kept"}});
  EXPECT_EQ(kept["notes"], "kept");
  // imei(3) is this row's own second number, so moving it to imei1 is no clash. The refusal has to
  // name the Apple phone and imei(1), which proves the check went past the first field and stopped
  // at the second.
  expect_refused_untouched(p, "PUT", "/api/phones/" + std::to_string(bare), {{"imei1", imei(3)}, {"imei2", imei(1)}},
                           400, named + imei(1) + once);
}

// ---------------------------------------------------------------- add

TEST(AddPhone, StoresTheRecordAndBooksAPaymentFromTheDrawer) {
  Program p;
  auto a = add(p, {{"brand", " Apple "},
                   {"model", "iPhone 13 "},
                   {"imei1", imei(1)},
                   {"grade", " A+plus"},
                   {"supplier", "Al Noor Trading"},
                   {"purchase_date", "2024-03-01"},
                   {"purchase_price", "1200.50"},
                   {"sale_price", 1500},
                   {"payment_source", " Drawer "},
                   {"payment_person", " Ali "}});
  // The request above mixes blanks, a price sent as text and an overlong grade, so the checks that
  // follow show the cleaned values and not an echo of the body.
  const int64_t id = a["id"];
  EXPECT_EQ(a["code"], "#00001");
  EXPECT_EQ(a["brand"], "Apple");
  EXPECT_EQ(a["model"], "iPhone 13");
  // The blanks go first and the cut to five characters comes after: " A+plus" becomes "A+plus" and
  // then "A+plu". Cutting first would have left "A+pl".
  EXPECT_EQ(a["grade"], "A+plu");
  EXPECT_EQ(a["condition"], "New");
  EXPECT_EQ(a["status"], "In Stock");
  EXPECT_EQ(a["purchase_price"], 1200.5);
  EXPECT_EQ(a["purchase_price_orig"], 1200.5);
  // AED is the home currency, used when the body names none. The rate is then 1, and the price and
  // the original price are equal.
  EXPECT_EQ(a["purchase_currency"], "AED");
  EXPECT_EQ(a["fx_rate"], 1.0);
  EXPECT_EQ(a["created_by"], "owner");
  EXPECT_EQ(a["sold_at"], "");
  EXPECT_EQ(a["payment_source"], "Drawer");
  EXPECT_EQ(a["payment_person"], "Ali");
  EXPECT_EQ(phone(p, id), a) << "the answer is the stored row";

  // A paid phone writes two rows: one in stock_payments, which the phone points to through
  // payment_id, and for the source Drawer one cash row in the drawer. Both carry the purchase
  // date, not the day of the request.
  auto ledger = p.rows("SELECT * FROM stock_payments");
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(a["payment_id"], ledger[0]["id"]);
  EXPECT_EQ(ledger[0]["date"], "2024-03-01");
  EXPECT_EQ(ledger[0]["ref"], "Phone Apple iPhone 13 (#00001)");
  EXPECT_EQ(ledger[0]["kind"], "phone");
  EXPECT_EQ(ledger[0]["source"], "Drawer");
  EXPECT_EQ(ledger[0]["person"], "Ali");
  EXPECT_EQ(ledger[0]["amount"], 1200.5);
  auto drawer = p.rows("SELECT date, kind, amount, method, reason, ref, dtype FROM drawer");
  ASSERT_EQ(drawer.size(), 1u);
  // The ref "sp#" followed by the ledger id is the link between the two rows. The delete tests use
  // it to tell whose drawer row is left.
  EXPECT_EQ(drawer[0], json({{"date", "2024-03-01"},
                             {"kind", "out"},
                             {"amount", 1200.5},
                             {"method", "Cash"},
                             {"reason", "Stock payment - Phone Apple iPhone 13 (#00001)"},
                             {"ref", "sp#" + ledger[0]["id"].dump()},
                             {"dtype", "paidout"}}));

  EXPECT_EQ(p.rows("SELECT event, details FROM phone_events WHERE phone_id=?", {id}),
            json::parse(R"([{"event": "created", "details": "Apple iPhone 13 added to inventory"}])"));
  // The audit line names the money source at the end. When the price was in another currency it
  // also shows the original amount and the converted one, as the USD test further down expects.
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.add'"),
            "#" + std::to_string(id) + " Apple iPhone 13 " + imei(1) + " paid_from=Drawer");

  // The supplier enters the book once, however its name is spaced or cased.
  add(p, {{"brand", "Apple"}, {"model", "iPhone 11"}, {"supplier", "al noor  trading"}});
  // The second spelling differs in case and has a double space, yet adds no row. The name stays as
  // it was first written.
  EXPECT_EQ(p.rows("SELECT name FROM suppliers"), json::parse(R"([{"name": "Al Noor Trading"}])"));

  // Not a money source: nothing is booked. A payment without a purchase date
  // is dated today.
  auto unpaid = add(p, {{"brand", "Apple"}, {"model", "iPhone 11"}, {"purchase_price", 300}, {"payment_source", "Cash"}});
  // "Cash" is not one of the accepted sources, so the phone is saved with its price of 300 but
  // without a ledger row, and the request is not refused.
  EXPECT_TRUE(unpaid["payment_id"].is_null());
  auto today_paid = add(p, {{"brand", "Apple"}, {"model", "X"}, {"purchase_price", 50}, {"payment_source", "Outside"}});
  EXPECT_EQ(p.scalar("SELECT date FROM stock_payments WHERE id=?", {today_paid["payment_id"]}), today());
  // The two rows are the first phone, paid from the drawer, and the last one, paid from Outside.
  // The phones added in between booked nothing.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments"), 2);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 1) << "only the drawer pays cash out of the till";
}

TEST(AddPhone, RefusalsSaveNothingAndForeignPricesAreConverted) {
  Program p;
  // The stored phone has imei(1) while the bodies below use imei(2), so the duplicate rule cannot
  // answer first and hide the error under test.
  add(p, iphone(imei(1)));
  // A price of 0.004 gets the same answer as a price of 0 when a source is named. " usd" is
  // trimmed and upper-cased before the lookup, as the message speaks of USD. "1e400" does not fit
  // a double and counts as not a number, while 1e13 is a number above the ceiling; the two get
  // different messages.
  const struct {
    json body;
    std::string error;
  } cases[] = {
      {{{"purchase_price", "abc"}}, BAD_PRICES},
      {{{"sale_price", "12x"}}, BAD_PRICES},
      {{{"purchase_price", -1}}, NEGATIVE},
      {{{"sale_price", "-5"}}, NEGATIVE},
      {{{"payment_source", "Drawer"}}, paid_but_free("Drawer")},
      {{{"payment_source", " Partner "}, {"purchase_price", "0"}, {"payment_person", "Zed"}}, paid_but_free("Partner")},
      {{{"payment_source", "Bank"}, {"purchase_price", 0.004}}, paid_but_free("Bank")},
      {{{"currency", "XYZ"}, {"purchase_price", 100}}, XYZ_UNKNOWN},
      {{{"currency", " usd"}, {"purchase_price", 100}}, USD_NO_RATE},
      // the currency is resolved before the prices are read
      {{{"currency", "XYZ"}, {"purchase_price", "abc"}}, XYZ_UNKNOWN},
      // numbers within the money ceiling, texts within their lengths
      {{{"purchase_price", 1e13}}, TOO_DEAR},
      {{{"sale_price", "1e400"}}, BAD_PRICES},
      {{{"imei1", std::string(61, '3')}}, "The field imei1 can be at most 60 characters."},
      {{{"model", std::string(201, 'm')}}, "The field model can be at most 200 characters."},
      {{{"notes", std::string(2001, 'n')}}, "The field notes can be at most 2,000 characters."},
      {{{"status", std::string(61, 's')}}, "The status can be at most 60 characters."},
  };
  for (const auto& c : cases) {
    json body = {{"brand", "Samsung"}, {"model", "A54"}, {"imei1", imei(2)}};
    body.update(c.body);
    expect_refused_untouched(p, "POST", "/api/phones", body, 400, c.error);
  }

  // The rate is saved here and not at the top, because the " usd" case above needs USD to have
  // none.
  save_usd_rate(p);
  auto a = add(p, {{"brand", "Samsung"},
                   {"model", "A54"},
                   {"imei1", imei(2)},
                   {"currency", "usd"},
                   {"purchase_price", 100},
                   {"payment_source", "Bank"}});
  // purchase_price is held in the home currency, 100 × 3.6725 = 367.25, while the amount as
  // entered, its currency and the rate are kept beside it. The ledger is booked with the converted
  // amount.
  EXPECT_EQ(a["purchase_price"], 367.25);
  EXPECT_EQ(a["purchase_price_orig"], 100.0);
  EXPECT_EQ(a["purchase_currency"], "USD");
  EXPECT_EQ(a["fx_rate"], 3.6725);
  EXPECT_EQ(p.scalar("SELECT amount FROM stock_payments WHERE id=?", {a["payment_id"]}), 367.25);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.add' ORDER BY id DESC LIMIT 1"),
            "#" + a["id"].dump() + " Samsung A54 " + imei(2) + " cost=100.00 USD -> 367.25 paid_from=Bank");
}

// ---------------------------------------------------------------- bulk add

TEST(BulkAdd, TheImeiListSetsTheLotSize) {
  Program p;
  // More IMEIs than the quantity: one unit per IMEI, blanks dropped.
  auto more = bulk(p, {{"brand", "Samsung"},
                       {"model", "A54"},
                       {"quantity", 3},
                       {"status", "Sold"},
                       {"color", "Black"},
                       {"imeis", {" " + imei(1), "", imei(2), "  ", imei(3), imei(4), imei(5)}}});
  // Seven entries were sent and two are blank, which leaves five. That count wins over the
  // quantity of 3, so no pasted IMEI is lost.
  EXPECT_EQ(more["created"], 5);
  ASSERT_EQ(more["phones"].size(), 5u);
  // Units come back in the order of the IMEI list with codes that follow each other, and the
  // stored rows have to agree with the answer.
  for (int i = 0; i < 5; ++i) {
    const json& unit = more["phones"][i];
    EXPECT_EQ(unit["imei1"], imei(i + 1));
    char code[16];
    std::snprintf(code, sizeof code, "#%05d", i + 1);
    EXPECT_EQ(unit["code"], code);
    const json row = phone(p, unit["id"]);
    EXPECT_EQ(row["code"], code);
    EXPECT_EQ(row["imei1"], imei(i + 1));
    EXPECT_EQ(row["color"], "Black");
    EXPECT_EQ(row["imei2"], "");
    // The body asked for "Sold", but the units of a lot go in as In Stock whatever status is sent.
    EXPECT_EQ(row["status"], "In Stock");
    EXPECT_EQ(row["created_by"], "owner");
    EXPECT_TRUE(row["payment_id"].is_null());
  }
  // DISTINCT folds the five history rows into one, which holds just when they all carry the same
  // text. The lot size in it is the real one, 5, not the quantity of 3 that was sent.
  EXPECT_EQ(p.rows("SELECT DISTINCT details FROM phone_events WHERE event='created'"),
            json::parse(R"([{"details": "Bulk purchase (lot of 5) - Samsung A54"}])"));

  // Fewer IMEIs than the quantity: the rest of the units have none.
  auto fewer = bulk(p, {{"brand", "Samsung"}, {"model", "A34"}, {"quantity", "3"}, {"imeis", {imei(6), imei(7)}}});
  // The quantity was sent as the text "3" and is read as a number. With two IMEIs for three units,
  // the list fills the first two and the quantity sets the size.
  EXPECT_EQ(fewer["created"], 3);
  ASSERT_EQ(fewer["phones"].size(), 3u);
  EXPECT_EQ(fewer["phones"][0]["imei1"], imei(6));
  EXPECT_EQ(fewer["phones"][1]["imei1"], imei(7));
  EXPECT_EQ(fewer["phones"][2]["imei1"], "");
  EXPECT_EQ(phone(p, fewer["phones"][2]["id"])["imei1"], "");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones"), 8);
  EXPECT_EQ(setting(p, "phone_next"), "9");

  // A lot of one unit may carry its second IMEI; a blank one shares nothing.
  const struct {
    // The second case sends no quantity at all: its single IMEI makes a lot of one, so a second
    // IMEI is allowed there. The last case has two units, but a blank imei2 is trimmed to nothing
    // before the rule is applied.
    json body;
    const char* imei2;
  } second[] = {
      {{{"quantity", 1}, {"imei2", " " + imei(20) + " "}}, "356938030000020"},
      {{{"imeis", {imei(21)}}, {"imei2", imei(22)}}, "356938030000022"},
      {{{"quantity", 2}, {"imei2", "   "}}, ""},
  };
  for (const auto& c : second) {
    json body = {{"brand", "Samsung"}, {"model", "A14"}};
    body.update(c.body);
    auto lot = bulk(p, body);
    for (const auto& unit : lot["phones"]) EXPECT_EQ(phone(p, unit["id"])["imei2"], c.imei2) << body.dump();
  }
  // Eight phones so far and the three small lots of 1, 1 and 2 units make 12.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones"), 12);

  // 500 units is the largest lot.
  auto full = bulk(p, {{"brand", "Nokia"}, {"model", "105"}, {"quantity", 500}});
  EXPECT_EQ(full["created"], 500);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE brand='Nokia'"), 500);
  // The lot takes 500 codes after the 12 in use, 13 to 512, so the counter ends at 513.
  EXPECT_EQ(setting(p, "phone_next"), "513");
}

// The money leaves once for the whole lot, so there is one ledger row and one drawer row for the
// total, shared by the units. A phone with a payment of its own comes first, to show that the
// lot's payment is given to its own units alone.
TEST(BulkAdd, TheWholeLotIsPaidWithOneLedgerRow) {
  Program p;
  auto single = add(p, {{"brand", "Apple"}, {"model", "X"}, {"purchase_price", 10}, {"payment_source", "Bank"}});
  auto lot = bulk(p, {{"brand", "Samsung"},
                      {"model", "A54"},
                      {"quantity", 3},
                      {"purchase_price", 200.5},
                      {"sale_price", 300},
                      {"purchase_date", "2024-05-02"},
                      {"payment_source", " Drawer"},
                      {"payment_person", "Omar"},
                      {"supplier", "Gulf Mobiles"}});
  EXPECT_EQ(lot["created"], 3);
  // 3 × 200.5 = 601.5. The total in the original currency is the same here because the lot was
  // bought in AED.
  EXPECT_EQ(lot["total_cost"], 601.5);
  EXPECT_EQ(lot["total_cost_orig"], 601.5);
  EXPECT_EQ(lot["paid_from"], "Drawer");
  EXPECT_EQ(lot["currency"], "AED");
  EXPECT_EQ(lot["fx_rate"], 1.0);

  auto ledger = p.rows("SELECT * FROM stock_payments WHERE kind='bulk'");
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["ref"], "Bulk lot 3x Samsung A54");
  EXPECT_EQ(ledger[0]["amount"], 601.5);
  EXPECT_EQ(ledger[0]["source"], "Drawer");
  EXPECT_EQ(ledger[0]["person"], "Omar");
  EXPECT_EQ(ledger[0]["date"], "2024-05-02");
  // All units point to the one ledger row, yet each keeps the unit price of 200.5 and not the
  // total.
  for (const auto& unit : lot["phones"]) {
    const json row = phone(p, unit["id"]);
    EXPECT_EQ(row["payment_id"], ledger[0]["id"]);
    EXPECT_EQ(row["purchase_price"], 200.5);
    EXPECT_EQ(row["payment_source"], "Drawer");
  }
  EXPECT_EQ(phone(p, single["id"])["payment_id"], single["payment_id"]) << "an earlier phone keeps its own payment";
  auto drawer = p.rows("SELECT amount, reason, ref FROM drawer");
  // One row, although two purchases were paid: the single phone was paid from Bank, which does not
  // touch the till.
  ASSERT_EQ(drawer.size(), 1u);
  EXPECT_EQ(drawer[0], json({{"amount", 601.5},
                             {"reason", "Stock payment - Bulk lot 3x Samsung A54"},
                             {"ref", "sp#" + ledger[0]["id"].dump()}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.bulk'"),
            "3x Samsung A54 cost=601.50 paid_from=Drawer");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM suppliers WHERE name='Gulf Mobiles'"), 1);

  // A lot bought in another currency.
  save_usd_rate(p);
  auto usd = bulk(p, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"quantity", 2}, {"purchase_price", 100},
                      {"currency", "USD"}});
  // 2 × 100 × 3.6725 = 734.5, with 200 as the total in USD. No source was given, so paid_from is
  // empty and the audit line ends with the unit price instead of a source.
  EXPECT_EQ(usd["total_cost"], 734.5);
  EXPECT_EQ(usd["total_cost_orig"], 200.0);
  EXPECT_EQ(usd["currency"], "USD");
  EXPECT_EQ(usd["paid_from"], "");
  EXPECT_EQ(phone(p, usd["phones"][1]["id"])["purchase_price"], 367.25);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.bulk' ORDER BY id DESC LIMIT 1"),
            "2x Apple iPhone 12 cost=734.50 (100.00 USD each)");
}

// A lot is saved whole or not at all. One bad value must leave no unit, no payment and no used-up
// code behind, so the case table runs against a stock whose size is known at the end.
TEST(BulkAdd, ARefusedLotSavesNothingAndKeepsTheCounter) {
  Program p;
  // This phone has both numbers filled, so the inventory check can be tried against the first and
  // the second IMEI column.
  add(p, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"imei1", imei(900)}, {"imei2", imei(901)}});
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(imei(700 + i));
  bulk(p, {{"brand", "Nokia"}, {"model", "105"}, {"imeis", nine}});
  // 501 different IMEIs, one above the limit. Sent with a quantity of 1, they show that the limit
  // applies to the size worked out from the list.
  json too_many = json::array();
  for (int i = 0; i < 501; ++i) too_many.push_back(imei(1000 + i));
  // Nine IMEIs already in stock, followed by nine new ones that appear twice. The expected message
  // speaks of the repeats, which shows that the list is checked against itself before it is
  // checked against the inventory.
  json nine_twice = json(nine);
  for (int i = 0; i < 9; ++i) nine_twice.push_back(imei(i + 1));
  for (int i = 0; i < 9; ++i) nine_twice.push_back(imei(i + 1));

  const std::string unknown_repeat = ". Nothing was saved - fix the list and retry.";
  const std::string unknown_exist = ". Nothing was saved - remove them and retry.";
  // A repeated IMEI is named once however often it occurs: A1 is in the list three times. Messages
  // name at most eight numbers; the repeat message then adds "...", the inventory message does
  // not. Known numbers are named in the order of the pasted list, so 901 comes before 900, and the
  // new imei(5) between them is left out.
  const struct {
    json body;
    // The quantity is judged after blank IMEIs are dropped, so -3 with a list of blanks is still
    // too small. A huge number such as 1e300 is answered as above the limit, and text counts as no
    // quantity at all.
    std::string error;
  } cases[] = {
      {{{"brand", ""}, {"quantity", 2}}, "Brand and Model are required for a bulk purchase."},
      {{{"brand", "Samsung"}, {"model", "  "}, {"quantity", 2}}, "Brand and Model are required for a bulk purchase."},
      {{{"quantity", 0}}, "Quantity must be at least 1 (or paste at least one IMEI)."},
      {{{"quantity", "abc"}}, "Quantity must be at least 1 (or paste at least one IMEI)."},
      {{{"quantity", -3}, {"imeis", {"", "  "}}}, "Quantity must be at least 1 (or paste at least one IMEI)."},
      {{{"quantity", 501}}, "Maximum 500 units per bulk purchase. Split it into smaller lots."},
      {{{"quantity", 1}, {"imeis", too_many}}, "Maximum 500 units per bulk purchase. Split it into smaller lots."},
      {{{"imeis", {"A1", "B2", "A1", "C3", "B2", "A1"}}},
       "These IMEIs repeat inside your list: A1, B2" + unknown_repeat},
      {{{"imeis", nine_twice}},
       "These IMEIs repeat inside your list: " + imei(1) + ", " + imei(2) + ", " + imei(3) + ", " + imei(4) + ", " +
           imei(5) + ", " + imei(6) + ", " + imei(7) + ", " + imei(8) + "..." + unknown_repeat},
      {{{"imeis", {imei(901), imei(5), imei(900)}}},
       "These IMEIs already exist in your inventory: " + imei(901) + ", " + imei(900) + unknown_exist},
      {{{"imeis", nine}},
       "These IMEIs already exist in your inventory: " + imei(700) + ", " + imei(701) + ", " + imei(702) + ", " +
           imei(703) + ", " + imei(704) + ", " + imei(705) + ", " + imei(706) + ", " + imei(707) + unknown_exist},
      {{{"quantity", 2}, {"purchase_price", "abc"}}, BAD_PRICES},
      {{{"quantity", 2}, {"purchase_price", -1}}, NEGATIVE},
      {{{"quantity", 2}, {"sale_price", -1}}, NEGATIVE},
      // prices are read before the currency
      {{{"quantity", 2}, {"purchase_price", "abc"}, {"currency", "XYZ"}}, BAD_PRICES},
      {{{"quantity", 2}, {"purchase_price", 100}, {"currency", "XYZ"}}, XYZ_UNKNOWN},
      {{{"quantity", 2}, {"purchase_price", 100}, {"currency", "USD"}}, USD_NO_RATE},
      {{{"quantity", 2}, {"payment_source", "Drawer"}}, paid_but_free("Drawer")},
      {{{"quantity", 1e300}}, "Maximum 500 units per bulk purchase. Split it into smaller lots."},
      {{{"quantity", 2}, {"purchase_price", 1e13}}, TOO_DEAR},
      {{{"imeis", {std::string(61, '4')}}}, "An IMEI can be at most 60 characters."},
      // a second IMEI belongs to one handset, however the lot's size is given
      {{{"quantity", 2}, {"imei2", imei(30)}}, SHARED_IMEI2},
      {{{"imeis", {imei(31), imei(32)}}, {"imei2", imei(33)}}, SHARED_IMEI2},
      {{{"quantity", 1}, {"imeis", {imei(34), imei(35)}}, {"imei2", imei(36)}}, SHARED_IMEI2},
      {{{"quantity", 500}, {"imei2", "x"}, {"payment_source", "Drawer"}, {"purchase_price", 10}}, SHARED_IMEI2},
  };
  for (const auto& c : cases) {
    json body = {{"brand", "Samsung"}, {"model", "A54"}};
    body.update(c.body);
    expect_refused_untouched(p, "POST", "/api/phones/bulk", body, 400, c.error);
  }
  // The setup used ten codes, one for the single phone and nine for the first lot. The counter
  // still says 11 after all the refusals, so no codes were burnt.
  EXPECT_EQ(setting(p, "phone_next"), "11");
}

// ---------------------------------------------------------------- edit

TEST(EditPhone, OwnerReplacesTheRecordAndStatusChangesGoToTheHistory) {
  Program p;
  auto a = add(p, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"color", "Blue"}, {"condition", "Used"},
                   {"purchase_price", 1000}, {"sale_price", 1400}});
  const int64_t id = a["id"];
  auto e = edit(p, id, {{"brand", "Apple"}, {"model", "iPhone 12 Pro"}, {"status", "Reserved"},
                        {"purchase_price", 1100}, {"sale_price", "1500"}, {"grade", "B+++++"},
                        {"supplier", "Star Phones"}});
  // The edit leaves out color and condition on purpose: the two checks below show that color is
  // emptied while condition falls back to its default, "New".
  EXPECT_EQ(e["model"], "iPhone 12 Pro");
  EXPECT_EQ(e["status"], "Reserved");
  EXPECT_EQ(e["color"], "") << "a field left out is emptied";
  EXPECT_EQ(e["condition"], "New");
  // Six characters were sent and the grade holds five, the same limit as when a phone is added.
  EXPECT_EQ(e["grade"], "B++++");
  EXPECT_EQ(e["purchase_price"], 1100.0);
  EXPECT_EQ(e["sale_price"], 1500.0);
  // These fields belong to the record's origin and are not the editor's to change, so they must
  // survive even though the rest of the record is replaced.
  for (const char* k : {"code", "created_at", "created_by", "sold_at"}) EXPECT_EQ(e[k], a[k]) << k;
  EXPECT_EQ(phone(p, id), e);
  EXPECT_EQ(p.scalar("SELECT name FROM suppliers"), "Star Phones");

  // Same status again: no history; back to stock: history again.
  edit(p, id, {{"brand", "Apple"}, {"model", "iPhone 12 Pro"}, {"status", "Reserved"}});
  // Naming no status puts an unsold phone back to In Stock, so an editor that wants to keep
  // "Reserved" has to send it again.
  edit(p, id, {{"brand", "Apple"}, {"model", "iPhone 12 Pro"}});
  // Three edits give two history rows: the one from Reserved to Reserved writes none.
  EXPECT_EQ(p.rows("SELECT details FROM phone_events WHERE event='status_changed' ORDER BY id"),
            json::parse(R"([{"details": "In Stock -> Reserved"}, {"details": "Reserved -> In Stock"}])"));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.edit' ORDER BY id DESC LIMIT 1"),
            "#" + std::to_string(id) + " Apple iPhone 12 Pro");

  expect_refused_untouched(p, "PUT", "/api/phones/999", iphone(), 404, NO_PHONE);

  // Without a currency key the stored currency stays; an empty one is home.
  save_usd_rate(p);
  auto usd = add(p, {{"brand", "Apple"}, {"model", "X"}, {"currency", "USD"}, {"purchase_price", 100}});
  // The new price is read in the currency the phone already has: 200 × 3.6725 = 734.5. Reading it
  // as AED would silently change the cost of the phone.
  auto kept = edit(p, usd["id"], {{"brand", "Apple"}, {"model", "X"}, {"purchase_price", 200}});
  EXPECT_EQ(kept["purchase_currency"], "USD");
  EXPECT_EQ(kept["purchase_price"], 734.5);
  EXPECT_EQ(kept["purchase_price_orig"], 200.0);
  // The key is present but empty, which is different from leaving it out: the phone moves to AED,
  // the rate goes back to 1, and 200 means 200.
  auto home = edit(p, usd["id"], {{"brand", "Apple"}, {"model", "X"}, {"purchase_price", 200}, {"currency", ""}});
  EXPECT_EQ(home["purchase_currency"], "AED");
  EXPECT_EQ(home["purchase_price"], 200.0);
  EXPECT_EQ(home["fx_rate"], 1.0);
}

// A sold phone leaves "Sold" through its bill or a return, never through an
// edit: one that leaves the status out keeps it sold, one that names another
// status is refused.
TEST(EditPhone, ASoldPhoneStaysSold) {
  Program p;
  auto a = add(p, iphone());
  const int64_t id = a["id"];
  // Sold through the sales API and not by a direct insert, so the phone gets its status the way a
  // real bill gives it.
  ASSERT_EQ(p.post("/api/sales", {{"phone_ids", {id}}}).status, 200);
  const std::string path = "/api/phones/" + a["id"].dump();

  auto kept = edit(p, id, {{"brand", "Apple"}, {"model", "iPhone 13 Pro"}});
  // On an unsold phone a body without a status means In Stock. Here it has to leave "Sold" alone,
  // while other fields such as the model can still be changed, and no status change goes to the
  // history.
  EXPECT_EQ(kept["status"], "Sold");
  EXPECT_EQ(kept["model"], "iPhone 13 Pro");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_events WHERE event='status_changed'"), 0);
  for (const char* status : {"In Stock", "Reserved"}) {
    json body = iphone();
    body["status"] = status;
    expect_refused_untouched(p, "PUT", path, body, 400,
                             "This phone is sold on a bill. Take it back through a return or the bill, not by editing "
                             "its status.");
  }
  // Selling the phone again is refused, so neither the accepted edit nor the refused ones have put
  // it back on offer.
  auto again = p.post("/api/sales", {{"phone_ids", {id}}});
  EXPECT_EQ(again.status, 400) << again.body;
}

TEST(EditPhone, RefusalsSaveNothing) {
  Program p;
  auto a = add(p, iphone());
  const std::string path = "/api/phones/" + a["id"].dump();
  // The base body has valid prices of 1000 and 1400, so each case fails for the value it replaces.
  // An empty purchase price counts as 0 when a source is named, and gets the paid-but-free message
  // instead of the one about numbers.
  const struct {
    json body;
    std::string error;
  } cases[] = {
      {{{"purchase_price", "abc"}}, BAD_PRICES},
      {{{"purchase_price", -5}}, NEGATIVE},
      {{{"sale_price", -5}}, NEGATIVE},
      {{{"currency", "XYZ"}}, XYZ_UNKNOWN},
      {{{"currency", "usd"}}, USD_NO_RATE},
      {{{"purchase_price", 0}, {"payment_source", "Bank"}}, paid_but_free("Bank")},
      {{{"purchase_price", ""}, {"payment_source", "Drawer"}}, paid_but_free("Drawer")},
      {{{"sale_price", 1e300}}, TOO_DEAR},
      {{{"notes", std::string(2001, 'n')}}, "The field notes can be at most 2,000 characters."},
  };
  for (const auto& c : cases) {
    json body = iphone();
    body.update(c.body);
    expect_refused_untouched(p, "PUT", path, body, 400, c.error);
  }
}

// A phone's purchase is booked one time, either when it is added or on a later edit that first
// names a money source. From then on payment_id is set and the payment fields are locked, so
// saving the form again cannot take the money out twice.
TEST(EditPhone, APaymentIsBookedOnceAndThenLocked) {
  Program p;
  auto a = add(p, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"purchase_price", 500}, {"purchase_date", "2024-02-10"}});
  const int64_t id = a["id"];
  EXPECT_TRUE(a["payment_id"].is_null());

  // Not a money source: stored empty, nothing booked.
  auto cash = edit(p, id, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"purchase_price", 500},
                           {"purchase_date", "2024-02-10"}, {"payment_source", "Cash"}});
  // An unaccepted source is stored as empty text and not as sent. The payment can therefore still
  // be booked by the next edit.
  EXPECT_EQ(cash["payment_source"], "");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments"), 0);

  // Booked on a later edit.
  auto paid = edit(p, id, {{"brand", " Apple"}, {"model", "iPhone 12 "}, {"purchase_price", 500},
                           {"purchase_date", "2024-02-10"}, {"payment_source", "Bank"}, {"payment_person", " Ali"}});
  auto ledger = p.rows("SELECT * FROM stock_payments");
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(paid["payment_id"], ledger[0]["id"]);
  EXPECT_EQ(paid["payment_source"], "Bank");
  EXPECT_EQ(paid["payment_person"], "Ali");
  // The brand and model were sent with stray blanks, and the reference is built from the trimmed
  // values.
  EXPECT_EQ(ledger[0]["ref"], "Phone Apple iPhone 12 (#00001)");
  EXPECT_EQ(ledger[0]["kind"], "phone");
  EXPECT_EQ(ledger[0]["amount"], 500.0);
  EXPECT_EQ(ledger[0]["date"], "2024-02-10");
  // Booking through an edit writes its own audit action, next to the line for the edit itself.
  EXPECT_EQ(p.rows("SELECT detail FROM audit WHERE action='phone.pay'"),
            json::parse("[{\"detail\": \"#" + std::to_string(id) + " booked 500.00 from Bank\"}]"));

  // Once booked, the payment fields stay and nothing more is booked, even
  // when the price changes.
  const json money_before = json::array({p.rows("SELECT * FROM stock_payments"), p.rows("SELECT * FROM drawer")});
  // Sends a new price, source and person together. The price of 650 is taken, the other two are
  // ignored, and the ledger stays at the 500 that was really paid.
  auto later = edit(p, id, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"purchase_price", 650},
                            {"payment_source", "Drawer"}, {"payment_person", "Omar"}});
  EXPECT_EQ(later["payment_source"], "Bank");
  EXPECT_EQ(later["payment_person"], "Ali");
  EXPECT_EQ(later["payment_id"], ledger[0]["id"]);
  EXPECT_EQ(later["purchase_price"], 650.0);
  // Compares whole tables rather than counts, so a changed amount or source in an existing row
  // would fail too.
  EXPECT_EQ(json::array({p.rows("SELECT * FROM stock_payments"), p.rows("SELECT * FROM drawer")}), money_before);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM audit WHERE action='phone.pay'"), 1);
}

// The lock is the same when the payment was booked by the add itself and not by an edit.
TEST(EditPhone, APhonePaidWhenAddedKeepsItsPaymentFields) {
  Program p;
  auto a = add(p, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"purchase_price", 800}, {"payment_source", "Drawer"},
                   {"payment_person", "Ali"}});
  const json money_before = json::array({p.rows("SELECT * FROM stock_payments"), p.rows("SELECT * FROM drawer")});
  // Clearing the source, or naming another with a price of 0, changes nothing.
  auto cleared = edit(p, a["id"], {{"brand", "Apple"}, {"model", "iPhone 12"}, {"purchase_price", 800}});
  EXPECT_EQ(cleared["payment_source"], "Drawer");
  EXPECT_EQ(cleared["payment_person"], "Ali");
  // On an unpaid phone a price of 0 with a source is refused. Here the phone is already paid, so
  // the new source is ignored and the request goes through, with the payment as it was.
  auto free = edit(p, a["id"], {{"brand", "Apple"}, {"model", "iPhone 12"}, {"purchase_price", 0},
                                {"payment_source", "Partner"}, {"payment_person", "Zed"}});
  EXPECT_EQ(free["payment_source"], "Drawer");
  EXPECT_EQ(free["payment_id"], a["payment_id"]);
  EXPECT_EQ(json::array({p.rows("SELECT * FROM stock_payments"), p.rows("SELECT * FROM drawer")}), money_before);
}

// ---------------------------------------------------------------- staff

TEST(StaffPhones, StaffEditOnlyTheirOwnPhonesAndNeverTheirPrices) {
  Program p;
  // The rate has to be there first, because the staff member below adds a phone priced in USD.
  save_usd_rate(p);
  auto owners = add(p, iphone());
  const std::string staff = staff_token(p);

  auto mine = add(p, {{"brand", "Samsung"}, {"model", "A54"}, {"currency", "USD"}, {"purchase_price", 100},
                      {"sale_price", 500}}, staff);
  const int64_t id = mine["id"];
  // Staff may enter what a phone cost, but the answer gives the cost fields back as null. The
  // value itself is saved, which the direct read of the row below confirms.
  for (const char* k : {"purchase_price", "purchase_price_orig", "purchase_currency"})
    EXPECT_TRUE(mine[k].is_null()) << k;
  EXPECT_EQ(mine["sale_price"], 500.0);
  EXPECT_EQ(mine["created_by"], "sara");
  EXPECT_EQ(phone(p, id)["purchase_price"], 367.25);

  // The body's prices, currency and payment are ignored for staff; an
  // unknown currency in the body is not even looked at.
  auto e = edit(p, id, {{"brand", "Samsung"}, {"model", "A54"}, {"status", "Reserved"}, {"notes", "boxed"},
                        {"purchase_price", 1}, {"sale_price", 2}, {"currency", "XYZ"}, {"payment_source", "Drawer"}},
                staff);
  // The answer to an edit hides the same fields as the answer to an add. Both are checked, since
  // either one could give the cost away.
  for (const char* k : {"purchase_price", "purchase_price_orig", "purchase_currency"})
    EXPECT_TRUE(e[k].is_null()) << k;
  EXPECT_EQ(e["sale_price"], 500.0);
  EXPECT_EQ(e["notes"], "boxed");
  // Read from the database, because nulls in the answer could also mean that the edit had wiped
  // the costs. The stored 367.25, 100 and USD must be untouched, while status and notes do change.
  const json stored = phone(p, id);
  EXPECT_EQ(stored["purchase_price"], 367.25);
  EXPECT_EQ(stored["purchase_price_orig"], 100.0);
  EXPECT_EQ(stored["purchase_currency"], "USD");
  EXPECT_EQ(stored["sale_price"], 500.0);
  EXPECT_EQ(stored["status"], "Reserved");
  EXPECT_EQ(stored["payment_source"], "");
  EXPECT_TRUE(stored["payment_id"].is_null());
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments"), 0);

  // The same request would be accepted from the owner; what refuses it is that the phone was added
  // by someone else.
  expect_refused_untouched(p, "PUT", "/api/phones/" + owners["id"].dump(), iphone(), 403, NOT_OWN, staff);
  // Deleting is for the owner alone.
  expect_refused_untouched(p, "DELETE", "/api/phones/" + std::to_string(id), json::object(), 403,
                           "Owners only. Ask the shop owner.", staff);
  expect_refused_untouched(p, "POST", "/api/phones/bulk-delete", {{"all", true}}, 403,
                           "Owners only. Ask the shop owner.", staff);
}

// Hiding the cost columns is not enough: if staff could filter by cost, they could narrow a
// phone's cost down by trying limits. For staff the filter therefore works on the sale price, even
// when the query asks for cost.
TEST(StaffPhones, StaffListingHidesCostsAndFiltersOnTheSalePrice) {
  Program p;
  // The two phones have their prices the opposite way round, 2000 and 800 against 100 and 1500, so
  // the result of a limit of 1000 tells which price was compared.
  p.exec(
      "INSERT INTO phones(code, brand, purchase_price, purchase_price_orig, purchase_currency, sale_price) "
      "VALUES('#00001', 'Apple', 2000, 2000, 'AED', 800), ('#00002', 'Samsung', 100, 100, 'AED', 1500)");
  const std::string staff = staff_token(p);
  auto list = call(p, "GET", "/api/phones", {}, staff).json_body();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& r : list) {
    for (const char* k : {"purchase_price", "purchase_price_orig", "purchase_currency"})
      EXPECT_TRUE(r[k].is_null()) << k;
    EXPECT_GT(r["sale_price"].get<double>(), 0);
    // The cost columns stay in the row with null as their value, so staff and owner rows have the
    // same shape.
    EXPECT_EQ(r.size(), p.rows("SELECT * FROM phones LIMIT 1")[0].size()) << "every column is still listed";
  }
  const std::string query = "/api/phones?price_field=cost&min_price=1000";
  // The same query gives opposite answers: staff get phone 2 for its sale price of 1500, the owner
  // gets phone 1 for its cost of 2000.
  EXPECT_EQ(ids_of(call(p, "GET", query, {}, staff).json_body()), std::vector<int64_t>({2}));
  EXPECT_EQ(ids_of(p.get(query).json_body()), std::vector<int64_t>({1}));
}

// ---------------------------------------------------------------- battery

TEST(Battery, StoresTheTrimmedTextAndWritesTheHistory) {
  Program p;
  auto a = add(p, iphone());
  const std::string path = "/api/phones/" + a["id"].dump() + "/battery";
  // The text is trimmed and then cut to 20 characters, and it does not have to be a number.
  // Clearing the value stores empty text, and the history shows "-" in its place, while the audit
  // line simply ends after the id.
  const struct {
    std::string sent, stored, event;
  } cases[] = {
      {" 87 ", "87", "87"},
      {"Battery at 91 percent, fine", "Battery at 91 percen", "Battery at 91 percen"},
      {"", "", "-"},
  };
  for (const auto& c : cases) {
    auto r = p.put(path, {{"battery_health", c.sent}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json_body(), json({{"id", a["id"]}, {"battery_health", c.stored}}));
    EXPECT_EQ(phone(p, a["id"])["battery_health"], c.stored);
    // The cases run on one phone and add up in the history, so the newest row is the one that
    // belongs to the current case.
    EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE event='battery_updated' ORDER BY id DESC LIMIT 1"),
              c.event);
    EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.battery' ORDER BY id DESC LIMIT 1"),
              "#" + a["id"].dump() + " " + c.stored);
  }
  expect_refused_untouched(p, "PUT", "/api/phones/999/battery", {{"battery_health", "90"}}, 404, NO_PHONE);
}

// ---------------------------------------------------------------- delete

// Puts a phone on a bill line, as a sale would.
void sell(const Program& p, int64_t phone_id) {
  // Writes the bill and its line directly and leaves the phone's status alone, so the phone is not
  // marked "Sold". What protects it in the delete tests is therefore the line in sale_items.
  cv::Db db(p.db_path());
  db.run("INSERT INTO sales(invoice_no) VALUES(?)", {"INV-" + std::to_string(phone_id)});
  // The id of the sale has to be read before this second insert runs, as the insert would replace
  // it with the id of the line.
  db.run("INSERT INTO sale_items(sale_id, phone_id, price) VALUES(?, ?, 100)", {db.last_insert_id(), phone_id});
  db.commit();
}

// A repair with the source Drawer books a ledger row and a drawer row of its own, which is what
// deleting the phone has to reverse.
json add_repair(const Program& p, const json& phone_id, double amount, const std::string& source) {
  auto a = p.post("/api/phone-repairs",
                  {{"phone_id", phone_id}, {"part", "LCD"}, {"amount", amount}, {"source", source}, {"person", "Ali"}});
  EXPECT_EQ(a.status, 200) << a.body;
  return a.json_body();
}

TEST(DeletePhone, ReversesItsDrawerPaidRepairsAndKeepsItsStockPayment) {
  Program p;
  auto a = add(p, {{"brand", "Apple"}, {"model", "iPhone 12"}, {"purchase_price", 1000}, {"payment_source", "Drawer"}});
  auto other = add(p, {{"brand", "Samsung"}, {"model", "A54"}, {"purchase_price", 700}});
  const int64_t id = a["id"];
  add_repair(p, a["id"], 150, "Drawer");
  add_repair(p, a["id"], 80, "Drawer");
  add_repair(p, other["id"], 70, "Drawer");
  auto d = p.post("/api/phone-discounts",
                  {{"phone_id", id}, {"reason", "Wrong Grade"}, {"amount", 40}, {"source", "Drawer"}});
  ASSERT_EQ(d.status, 200) << d.body;
  p.exec("INSERT INTO qc(phone_id, display) VALUES(?, 'pass')", {id});
  // Five payments went through the till: the purchase of 1000, the repairs of 150, 80 and 70, and
  // the discount of 40. The other phone's purchase named no source and booked nothing.
  ASSERT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 5);
  // Taken after the repairs and the discount, so whatever history they wrote is part of what must
  // survive the deletion.
  const json events_before = p.rows("SELECT * FROM phone_events WHERE phone_id=?", {id});

  auto r = p.del("/api/phones/" + std::to_string(id));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json_body()["ok"], true);
  EXPECT_TRUE(phone(p, id).is_null());
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_repairs WHERE phone_id=?", {id}), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_discounts WHERE phone_id=?", {id}), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM qc WHERE phone_id=?", {id}), 0);
  // Left: the phone's own stock payment and the other phone's repair, each
  // with its drawer row.
  auto ledger = p.rows("SELECT id, ref, amount FROM stock_payments ORDER BY id");
  // Three of the five payments are gone: the deleted phone's two repairs and its discount. Its
  // purchase stays booked, because the money for the stock was really paid.
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0]["id"], a["payment_id"]);
  EXPECT_EQ(ledger[1]["amount"], 70.0);
  auto drawer = p.rows("SELECT ref FROM drawer ORDER BY id");
  ASSERT_EQ(drawer.size(), 2u);
  EXPECT_EQ(drawer[0]["ref"], "sp#" + ledger[0]["id"].dump());
  EXPECT_EQ(drawer[1]["ref"], "sp#" + ledger[1]["id"].dump());
  EXPECT_EQ(p.rows("SELECT * FROM phone_events WHERE phone_id=?", {id}), events_before) << "history stays";
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.delete'"), "phone#" + std::to_string(id));

  // An id without a phone is answered ok.
  auto none = p.del("/api/phones/999");
  // Deleting is thus repeatable: sending the same delete twice is not an error.
  EXPECT_EQ(none.status, 200) << none.body;
}

// The phone has a repair paid from the drawer, so a delete that began reversing costs before it
// noticed the sale would show up in the snapshot.
TEST(DeletePhone, APhoneOnASaleLineIsKept) {
  Program p;
  auto a = add(p, iphone());
  add_repair(p, a["id"], 150, "Drawer");
  sell(p, a["id"]);
  expect_refused_untouched(p, "DELETE", "/api/phones/" + a["id"].dump(), json::object(), 400, ON_A_SALE);
}

// Unlike deleting a single phone, the bulk delete also removes the history of the phones it
// deletes. Phones on a sale line are skipped and counted, and do not make the request fail.
TEST(BulkDelete, SkipsSoldPhonesAndRemovesTheOthersWithTheirHistory) {
  Program p;
  auto a = add(p, iphone());
  auto sold = add(p, iphone());
  auto c = add(p, iphone());
  add_repair(p, a["id"], 150, "Drawer");
  sell(p, sold["id"]);

  // One bad entry refuses the whole list: with a valid id next to "2a", the valid phone is not
  // deleted either. An empty list and a body without ids get the same answer, so nothing is ever
  // deleted by default.
  const struct {
    json body;
    std::string error;
  } refused[] = {
      {{{"ids", json::array({"x"})}}, "Bad phone id list."},
      {{{"ids", {a["id"], "2a"}}}, "Bad phone id list."},
      {{{"ids", json::array()}}, "Nothing selected to delete."},
      {json::object(), "Nothing selected to delete."},
  };
  for (const auto& r : refused) expect_refused_untouched(p, "POST", "/api/phones/bulk-delete", r.body, 400, r.error);

  // The list has the sold phone's id as text, one id twice and one that does not exist. The text
  // id is understood, the repeated phone counts once, and 999 counts neither as deleted nor as
  // skipped, which gives 2 and 1.
  auto r = p.post("/api/phones/bulk-delete", {{"ids", {c["id"], a["id"], sold["id"].dump(), a["id"], 999}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json_body(), json({{"ok", true}, {"deleted", 2}, {"skipped", 1}}));
  EXPECT_EQ(ids_of(p.rows("SELECT id FROM phones")), std::vector<int64_t>({sold["id"].get<int64_t>()}));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_events WHERE phone_id IN (?, ?)", {a["id"], c["id"]}), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_events WHERE phone_id=?", {sold["id"]}), 1);
  // The one payment in this test was the repair of 150, so both tables are empty once it has been
  // reversed.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments"), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 0);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.bulk_delete'"),
            "2 phone(s) deleted, 1 skipped (linked to sales)");

  // Everything: still not the sold phone.
  add(p, iphone());
  add(p, iphone());
  r = p.post("/api/phones/bulk-delete", {{"all", true}});
  // The two new phones are deleted and the sold one is skipped again. The audit line ends in "-
  // ALL" to tell this apart from a picked list.
  EXPECT_EQ(r.json_body(), json({{"ok", true}, {"deleted", 2}, {"skipped", 1}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.bulk_delete' ORDER BY id DESC LIMIT 1"),
            "2 phone(s) deleted, 1 skipped (linked to sales) - ALL");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones"), 1);
}

// ---------------------------------------------------------------- listing

TEST(PhoneList, FiltersViewsAndOrder) {
  Program p;
  // The rows are chosen so that filters disagree: sale price 0 and NULL both stand for no price,
  // two phones share a purchase date, and phone 3 has the oldest date but not the lowest id.
  p.exec(
      "INSERT INTO phones(id, code, brand, model, imei1, imei2, serial, color, supplier, sale_price, purchase_price, "
      "status, purchase_date) VALUES "
      "(1, '#00001', 'Apple', 'iPhone 12', '356938035643809', '', 'SNA1', 'Blue', 'Al Noor', 1500, 1000, "
      "'In Stock', '2024-01-05'),"
      "(2, '#00002', 'Samsung', 'A54', '', '490154203237518', 'abc-77', '', '', 0, 600, 'Sold', '2024-03-01'),"
      "(3, 'CV-AB3K9Z', 'Apple', 'iPhone 11', '', '', '', '', '', NULL, 0, 'Reserved', '2023-12-30'),"
      "(4, '#00004', 'Xiaomi', '13', '', '', '', 'Green', 'Gulf Mobiles', 800, 2000, 'In Stock', '2024-03-01')");
  const struct {
    std::string query;
    // The ids are listed in the order expected, highest id first unless the view sorts by date. In
    // the date view the newest date comes first and a tie goes to the higher id, so 4 is before 2,
    // and phone 3 is last.
    std::vector<int64_t> ids;
  } cases[] = {
      {"", {4, 3, 2, 1}},
      {"?q=ABC", {2}},          // serial, any letter case
      {"?q=%2300002", {2}},     // code
      {"?q=2032", {2}},         // imei2
      {"?q=3569", {1}},         // imei1
      {"?q=%20apple%20", {3, 1}},
      {"?q=cv-ab", {3}},
      {"?q=gulf", {4}},         // supplier
      {"?q=blue", {1}},         // colour
      {"?q=none-such", {}},
      {"?status=Sold", {2}},
      {"?status=In%20Stock", {4, 1}},
      {"?brand=Apple", {3, 1}},
      {"?min_price=1000", {1}},
      {"?max_price=1000", {4}},  // phones without a price never match
      {"?min_price=0", {4, 1}},
      {"?min_price=700&max_price=1000", {4}},
      {"?price_field=cost&min_price=1000", {4, 1}},
      {"?price_field=cost&max_price=700", {2}},
      {"?view=with_price", {4, 1}},
      {"?view=without_price", {3, 2}},
      {"?view=date_wise", {4, 2, 1, 3}},
      {"?view=other", {4, 3, 2, 1}},
      {"?status=In%20Stock&view=date_wise&q=i", {4, 1}},
  };
  // A price of 0 or NULL is left out by any limit, even min_price=0, and a cost of 0 is treated
  // the same way. The lower limit is inclusive: a cost of 1000 matches min_price=1000. An unknown
  // view gives the normal list, and several filters have to match together.
  for (const auto& c : cases) {
    auto a = p.get("/api/phones" + c.query);
    ASSERT_EQ(a.status, 200) << c.query << " " << a.body;
    EXPECT_EQ(ids_of(a.json_body()), c.ids) << c.query;
  }
  auto whole = p.get("/api/phones?q=3569").json_body();
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], phone(p, 1)) << "whole rows, costs included for the owner";

  // One bad limit refuses the request even when the other is a good number; "1x" is not read as 1.
  for (const char* q : {"?min_price=abc", "?max_price=1x", "?min_price=10&max_price=ten"})
    expect_refusal(p.get(std::string("/api/phones") + q), 400, "Price range must be numbers.", q);
}

}  // namespace
