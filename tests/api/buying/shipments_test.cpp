// Shipments over HTTP: numbering, lines and totals in a bought currency,
// receiving into stock with the payment booked, taking back, editing and
// deleting with every reversal, and the refusals, which must save nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::Answer;
using cvtest::json;
using cvtest::Program;

// Drives shipments through create, receive, unreceive, edit and delete over HTTP and checks the
// rows each step leaves behind. A pending shipment holds only a plan; receiving it makes the
// phones and books the payment, and unreceiving, replacing its lines or deleting it must reverse
// both. Accepted requests go through call_ok(), refused ones through expect_refused(), which
// compares the tables listed here before and after. money() sums the ledger and the drawer so that
// a reversal can be checked against the balances from before. A table that shipments start writing
// to has to be added to this list to be covered.
const std::vector<std::string> TABLES = {"phones",   "phone_events",   "qc",          "settings",
                                         "suppliers", "shipments",     "shipment_items", "stock_payments",
                                         "drawer",   "phone_repairs", "audit"};

// With a rest of "/receive" and id 5 this gives "/api/shipments/5/receive"; without one it
// addresses the shipment itself.
std::string at(int64_t id, const std::string& rest = "") { return "/api/shipments/" + std::to_string(id) + rest; }

// Lines and IMEIs are built as vectors: a braced list of one JSON value
// would be taken for that value, not for a list holding it.
json line(const std::string& model, const json& quantity, const json& price, const std::vector<json>& imeis = {}) {
  // Quantity and price are taken as JSON so that a test can send text, negative or huge numbers in
  // their place, just as a client might.
  return {{"brand", "Apple"}, {"model", model}, {"quantity", quantity}, {"buy_price", price}, {"imeis", imeis}};
}

// An extra key replaces the default as a whole: extra lines do not add to the given ones but take
// their place.
json shipment(const std::vector<json>& lines, const json& extra = json::object()) {
  json body = {{"supplier", "Gulf Traders"}, {"date", "2024-05-01"}, {"lines", lines}};
  body.update(extra);
  return body;
}

// The request as sent: GET and DELETE carry no body.
Answer send(const Program& p, const std::string& method, const std::string& path, const json& body) {
  // A body passed for a GET or a DELETE is dropped, which lets one table of requests drive all the
  // methods with the same arguments.
  if (method == "GET") return p.get(path);
  return p.send(method, path, method == "DELETE" ? "" : body.dump());
}

// Reports a refusal without ending the test, and gives an empty object in that case so that
// callers always get an object back.
json call_ok(const Program& p, const std::string& method, const std::string& path, const json& body = json::object()) {
  const Answer a = send(p, method, path, body);
  EXPECT_EQ(a.status, 200) << method << " " << path << " " << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

// Gives -1 when the create was refused. The failure itself has already been reported by call_ok().
int64_t create(const Program& p, const json& body) {
  return call_ok(p, "POST", "/api/shipments", body).value("id", int64_t{-1});
}

// A refusal must match in status and exact message, and must leave every row of TABLES as it was.
// The tables are compared one at a time, so a failure names the one that changed.
void expect_refused(const Program& p, const std::string& method, const std::string& path, const json& body, int status,
                    const std::string& error) {
  const json before = cvtest::snapshot(p, TABLES);
  // Cut to 300 characters because some cases send hundreds of IMEIs or a currency of 5000 letters.
  const std::string what = method + " " + path + " " + body.dump().substr(0, 300);
  const Answer a = send(p, method, path, body);
  EXPECT_EQ(a.status, status) << what << " " << a.body.substr(0, 300);
  EXPECT_EQ(json::parse(a.body, nullptr, false).value("error", ""), error) << what;
  const json after = cvtest::snapshot(p, TABLES);
  for (const auto& [table, rows] : before.items()) EXPECT_EQ(after[table], rows) << table << ": " << what;
}

// The money the books hold: the ledger's sum, and the drawer's cash (paid in
// less paid out).
struct Money {
  double ledger, drawer;
  // Compares the doubles exactly, with no tolerance. That holds up because the tests compare
  // balances made of whole amounts; a test with cents would need to take rounding into account.
  bool operator==(const Money&) const = default;
};
Money money(const Program& p) {
  // SUM over no rows is NULL, which could not be read as a double, so COALESCE turns it into 0.
  // Ledger amounts are positive for money spent, whereas drawer rows of kind "out" count as
  // negative: a Drawer payment of 300 moves the first up and the second down.
  return {p.scalar("SELECT COALESCE(SUM(amount), 0) FROM stock_payments").get<double>(),
          p.scalar("SELECT COALESCE(SUM(CASE kind WHEN 'out' THEN -amount ELSE amount END), 0) FROM drawer")
              .get<double>()};
}
// Lets a failed comparison print both balances in a readable form instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Money& m) {
  return os << "{ledger " << m.ledger << ", drawer " << m.drawer << "}";
}

// Phones already in the shop, paid from the drawer, so that no balance starts at 0.
void stock_some_phones(const Program& p) {
  cvtest::add_phone(p, {{"purchase_price", 700}, {"payment_source", "Drawer"}});
  cvtest::add_phone(p, {{"purchase_price", 300}, {"payment_source", "Bank"}});
}

// Goes through shipment_items, so a phone counts only while its item row exists. The order by id
// makes element 0 the first unit created.
json unit_phones(const Program& p, int64_t id) {
  return p.rows("SELECT p.id, p.code FROM shipment_items si JOIN phones p ON p.id = si.phone_id "
                "WHERE si.shipment_id=? ORDER BY p.id",
                {id});
}

void set_usd(const Program& p) { call_ok(p, "PUT", "/api/fx", {{"code", "USD"}, {"rate", 3.6725}}); }

// The counter moves with every shipment created, whether or not its own number is used. The four
// creates here give SHP-1, SHP-2, the typed INV-77 and then SHP-4, because INV-77 used up the
// third step, and leave the counter at 5.
TEST(ShipmentCreate, NumbersComeFromTheCounterWhichATypedNumberAdvancesToo) {
  Program p;
  const json first = call_ok(p, "POST", "/api/shipments",
                             {{"supplier", " Gulf Traders "},
                              {"date", "2024-05-01"},
                              {"notes", " first lot "},
                              {"payment_source", "Drawer"},
                              {"payment_person", " Ali "},
                              {"lines", json::array({{{"brand", " Apple "}, {"model", " iPhone 15 "}, {"storage", "128GB"},
                                                       {"quantity", 2}, {"buy_price", 2500}, {"imeis", {"", "  "}}}})}});
  EXPECT_EQ(first, json::parse(R"({"id": 1, "ship_no": "SHP-1", "units": 2, "status": "Pending", "currency": "AED",
      "fx_rate": 1.0, "total": 5000.0, "total_orig": 5000.0, "payment_source": "Drawer"})"));
  const json stored = p.row("SELECT * FROM shipments WHERE id=1");
  // The lines are kept as JSON text in one column. Text is trimmed, missing fields are stored as
  // empty strings, the condition defaults to New and the two blank IMEIs are dropped. As the
  // comparison is by text, a change in the order of the keys fails here too.
  EXPECT_EQ(stored["lines"],
            R"([{"brand":"Apple","model":"iPhone 15","variant":"","storage":"128GB","ram":"","color":"",)"
            R"("condition":"New","battery_health":"","warranty":"","buy_price":2500.0,"quantity":2,"imeis":[]}])");
  const json expected = json::parse(R"({"supplier": "Gulf Traders", "date": "2024-05-01", "status": "Pending",
      "notes": "first lot", "payment_source": "Drawer", "payment_person": "Ali", "received_at": ""})");
  // Compares only the fields named, so a new column in the table does not break the test.
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(stored[key], value) << key;
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='shipment.add'"),
            "SHP-1 2u 5000.00 AED (pending) paid_from=Drawer");
  EXPECT_EQ(p.rows("SELECT name FROM suppliers"), json::parse(R"([{"name": "Gulf Traders"}])"));
  // Nothing is in stock and nothing is paid before the goods arrive.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones"), 0);
  // The source "Drawer" is only a plan at this stage: it is stored on the shipment, and the
  // payment is booked when the goods are received.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments"), 0);

  const json plain = shipment({line("iPhone 14", 1, 100)});
  EXPECT_EQ(call_ok(p, "POST", "/api/shipments", plain)["ship_no"], "SHP-2");
  json typed = plain;
  typed["ship_no"] = " INV-77 ";
  EXPECT_EQ(call_ok(p, "POST", "/api/shipments", typed)["ship_no"], "INV-77");
  json undated = plain;
  undated.erase("date");
  EXPECT_EQ(call_ok(p, "POST", "/api/shipments", undated)["ship_no"], "SHP-4");
  // A shipment sent without a date takes the current day.
  EXPECT_EQ(p.scalar("SELECT date FROM shipments WHERE ship_no='SHP-4'"), cvtest::today());
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='shipment_next'"), "5");
}

TEST(ShipmentCreate, MoreImeisThanTheQuantityRaiseIt) {
  Program p;
  // The line asks for one unit but names three IMEIs, so it counts as three. They are stored
  // trimmed and as text, including the one sent as the number 35901.
  const json a = call_ok(p, "POST", "/api/shipments", shipment({line("iPhone 14", 1, 10, {" A1 ", "A2", 35901})}));
  EXPECT_EQ(a["units"], 3);
  EXPECT_EQ(json::parse(p.scalar("SELECT lines FROM shipments").get<std::string>())[0]["imeis"],
            json::parse(R"(["A1", "A2", "35901"])"));
}

// Each refusal of the line check, the currency and the text limits, sent to
// create, to edit a pending shipment and to edit a received one: none may
// write anything (no counter step, no supplier, no phone, no money).
TEST(ShipmentCreate, RefusalsOfCreateAndEditSaveNothing) {
  Program p;
  const int64_t pending = create(p, shipment({line("iPhone 14", 1, 100)}));
  // Received from the drawer, so that edits of it have phones and money which a faulty rollback
  // would disturb.
  const int64_t received = create(p, shipment({line("iPhone 13", 2, 100)}, {{"payment_source", "Drawer"}}));
  call_ok(p, "POST", at(received, "/receive"));

  const json good = line("iPhone 14", 1, 100);
  const std::string QTY = "Line 1: quantity must be 1-500 (or paste IMEIs).";
  // 501 IMEIs on a line of quantity 1 raise the quantity past the limit of 500, so the limit has
  // to be checked after the raise.
  std::vector<json> many_imeis;
  for (int i = 0; i < 501; ++i) many_imeis.push_back("IM" + std::to_string(i));
  // Each body holds only the keys to change. A quantity that cannot be used, such as 1e300, is
  // refused even when the IMEIs would give a usable count. The two currency errors differ: XYZ is
  // not on the list, while "eur" is found as EUR but has no rate. Two lines of 300 and 201 pass
  // one by one and fail together.
  const struct {
    json body;
    std::string error;
  } cases[] = {
      {{{"lines", json::array()}}, "Add at least one item to the shipment."},
      {{{"lines", "two phones"}}, "Add at least one item to the shipment."},
      {{{"lines", {{"brand", "Apple"}, {"model", "X"}}}}, "Add at least one item to the shipment."},
      {{{"lines", nullptr}}, "Add at least one item to the shipment."},
      {{{"lines", {good, {{"brand", "Apple"}, {"model", " "}, {"quantity", 1}}}}}, "Line 2: brand and model are required."},
      {{{"lines", json::array({42})}}, "Line 1: brand and model are required."},
      {{{"lines", json::array({line("X", 0, 100)})}}, QTY},
      {{{"lines", json::array({line("X", 501, 100)})}}, QTY},
      {{{"lines", json::array({line("X", -3, 100)})}}, QTY},
      {{{"lines", json::array({line("X", "many", 100)})}}, QTY},
      {{{"lines", json::array({line("X", 1e300, 100, {"A1", "A2"})})}}, QTY},
      {{{"lines", json::array({line("X", "99999999999999999999999", 100, {"A1"})})}}, QTY},
      {{{"lines", json::array({line("X", 1, 100, many_imeis)})}}, QTY},
      {{{"lines", json::array({line("X", 1, "abc")})}}, "Buy prices must be numbers."},
      {{{"lines", json::array({line("X", 1, "1e999")})}}, "Buy prices must be numbers."},
      {{{"lines", json::array({line("X", 1, -0.01)})}}, "Buy prices cannot be negative."},
      {{{"lines", json::array({line("X", 1, 1e300)})}}, "Buy prices must be a number from 0 to 1,000,000,000,000."},
      {{{"lines", json::array({line("X", 300, 1), line("Y", 201, 1)})}}, "Maximum 500 units per shipment. Split it up."},
      {{{"currency", "XYZ"}},
       "XYZ is not in your currency list yet. Add it in Settings \u2192 Currencies & exchange rates."},
      {{{"currency", "eur"}},
       "No exchange rate saved for EUR yet. Set it in Settings \u2192 Currencies & exchange rates (or press "
       "\u2018Fetch live rates\u2019)."},
      {{{"currency", std::string(5000, 'Q')}}, "The currency can be at most 60 characters."},
      {{{"supplier", std::string(201, 's')}}, "The supplier can be at most 200 characters."},
      {{{"ship_no", std::string(61, 'n')}}, "The shipment number can be at most 60 characters."},
      {{{"notes", std::string(2001, 'x')}}, "The notes can be at most 2,000 characters."},
      {{{"lines", json::array({{{"brand", std::string(201, 'b')}, {"model", "X"}, {"quantity", 1}}})}},
       "Line 1: the brand can be at most 200 characters."},
      {{{"lines", json::array({line("X", 1, 1, {std::string(61, '9')})})}}, "Line 1: an IMEI can be at most 60 characters."},
  };
  // The same faults go to three entry points, as an edit has to check as strictly as a create,
  // whatever state the shipment is in.
  const std::string targets[][2] = {{"POST", "/api/shipments"}, {"PUT", at(pending)}, {"PUT", at(received)}};
  for (const auto& [method, path] : targets)
    for (const auto& c : cases) {
      // A supplier the book does not know yet: a refusal must not add it.
      json body = shipment({good}, {{"supplier", "Brand New Traders"}});
      // Replaces only the keys of the case, so the rest of the request stays valid and the
      // expected message can come only from the fault under test.
      body.update(c.body);
      expect_refused(p, method, path, body, 400, c.error);
    }
}

// Shows the two roundings of a foreign shipment. One unit costs 33.33 x 3.6725 = 122.404, stored
// as 122.40, and three of them add up to 367.20. The payment is the total converted in one step,
// 99.99 x 3.6725 = 367.213, booked as 367.21. The cent between them is expected.
TEST(ShipmentReceive, ForeignCurrencyUnitsAreCostedOneByOneAndTheTotalIsBooked) {
  Program p;
  set_usd(p);
  const json made = call_ok(p, "POST", "/api/shipments",
                            shipment({line("iPhone 14", 3, 33.33)}, {{"currency", "usd"}, {"payment_source", "Drawer"}}));
  // The code was sent as "usd"; it is stored in capitals together with the rate in force.
  EXPECT_EQ(made["currency"], "USD");
  EXPECT_EQ(made["fx_rate"], 3.6725);
  EXPECT_EQ(made["total_orig"], 99.99);
  EXPECT_EQ(made["total"], 367.21);
  const int64_t id = made["id"];

  EXPECT_EQ(call_ok(p, "POST", at(id, "/receive")),
            json::parse(R"({"ok": true, "id": 1, "status": "Received", "created": 3, "paid_from": "Drawer"})"));
  const json phones = p.rows(
      "SELECT code, brand, model, imei1, purchase_price, purchase_price_orig, purchase_currency, fx_rate, sale_price, "
      "supplier, purchase_date, status, notes, condition FROM phones ORDER BY id");
  ASSERT_EQ(phones.size(), 3u);
  // Codes count up from #00001 because the shop is new. The units carry both the converted and the
  // dollar price, and their sale price is 0 as a shipment line sends none.
  for (size_t i = 0; i < phones.size(); ++i)
    EXPECT_EQ(phones[i], json({{"code", "#0000" + std::to_string(i + 1)},
                               {"brand", "Apple"},
                               {"model", "iPhone 14"},
                               {"imei1", ""},
                               {"purchase_price", 122.4},
                               {"purchase_price_orig", 33.33},
                               {"purchase_currency", "USD"},
                               {"fx_rate", 3.6725},
                               {"sale_price", 0.0},
                               {"supplier", "Gulf Traders"},
                               {"purchase_date", "2024-05-01"},
                               {"status", "In Stock"},
                               {"notes", "Shipment SHP-1"},
                               {"condition", "New"}}));
  EXPECT_EQ(p.rows("SELECT buy_price FROM shipment_items WHERE shipment_id=?", {id}),
            json::parse(R"([{"buy_price": 122.4}, {"buy_price": 122.4}, {"buy_price": 122.4}])"));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_events WHERE event='created' AND details='Received on shipment SHP-1'"),
            3);

  // The id is read along with the rest because the drawer row below refers to its payment by it,
  // as "sp#" and the id.
  const json ledger = p.rows("SELECT id, date, ref, kind, source, person, amount FROM stock_payments");
  ASSERT_EQ(ledger.size(), 1u);
  // The total converted at once, not the 367.20 that the three units add up to.
  EXPECT_EQ(ledger[0]["amount"], 367.21);
  EXPECT_EQ(ledger[0]["ref"], "ship#1");
  EXPECT_EQ(ledger[0]["kind"], "shipment");
  EXPECT_EQ(ledger[0]["date"], "2024-05-01");
  // Dated with the shipment's own date, like the ledger row, and not with the day it was received.
  EXPECT_EQ(p.rows("SELECT date, kind, amount, reason, ref, dtype FROM drawer"),
            json::array({{{"date", "2024-05-01"},
                   {"kind", "out"},
                   {"amount", 367.21},
                   {"reason", "Stock payment - ship#1"},
                   {"ref", "sp#" + ledger[0]["id"].dump()},
                   {"dtype", "paidout"}}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='shipment.receive'"),
            "SHP-1 -> 3 unit(s) into inventory paid_from=Drawer");

  const json one = call_ok(p, "GET", at(id));
  EXPECT_EQ(one["status"], "Received");
  EXPECT_EQ(one["received_count"], 3);
  EXPECT_EQ(one["lines"][0]["quantity"], 3);
  EXPECT_NE(one["received_at"], "");

  // Receiving twice would double the phones and the payment, so the second call has to be turned
  // away by the status alone.
  expect_refused(p, "POST", at(id, "/receive"), json::object(), 400,
                 "This shipment is already received \u2014 its stock is in Inventory.");
}

// A source sent with the receive request wins over the saved one and replaces it. No body, an
// empty object or a blank source falls back to the saved one. A source off the list, here "Cash",
// books no payment, yet leaves the saved Drawer in place for the shipment.
TEST(ShipmentReceive, PaysFromTheSourceSentOrElseTheOneSaved) {
  Program p;
  const struct {
    std::string saved;
    std::string body;  // the receive request's body as sent
    std::string paid_from;
    std::string stored_after;
  } cases[] = {
      {"Drawer", "", "Drawer", "Drawer"},
      {"Drawer", "{}", "Drawer", "Drawer"},
      {"Drawer", R"({"payment_source": "  "})", "Drawer", "Drawer"},
      {"Drawer", R"({"payment_source": "Bank", "payment_person": "Sam"})", "Bank", "Bank"},
      {"Drawer", R"({"payment_source": "Cash"})", "", "Drawer"},
      {"", "{}", "", ""},
  };
  for (const auto& c : cases) {
    const std::string what = c.saved + " " + c.body;
    const int64_t id = create(p, shipment({line("iPhone 14", 2, 150)}, {{"payment_source", c.saved}}));
    const Money before = money(p);
    // Sent as raw text, because the first case needs a request with no body at all, not one
    // holding an empty object.
    const Answer a = p.send("POST", at(id, "/receive"), c.body);
    ASSERT_EQ(a.status, 200) << what << " " << a.body;
    EXPECT_EQ(a.json_body()["paid_from"], c.paid_from) << what;
    EXPECT_EQ(p.scalar("SELECT payment_source FROM shipments WHERE id=?", {id}), c.stored_after) << what;
    const json ledger = p.rows("SELECT source FROM stock_payments WHERE ref=?", {"ship#" + std::to_string(id)});
    // Two units at 150, or nothing when no source applies.
    const double paid = c.paid_from.empty() ? 0 : 300;
    EXPECT_EQ(ledger, c.paid_from.empty() ? json::array() : json::array({{{"source", c.paid_from}}})) << what;
    // Every payment goes into the ledger, but only one from the Drawer also takes cash out of it:
    // the Bank case moves the ledger by 300 and leaves the drawer alone.
    EXPECT_EQ(money(p), (Money{before.ledger + paid, before.drawer - (c.paid_from == "Drawer" ? paid : 0)})) << what;
  }
  // The Bank case is the only one that ends with this source, so the query finds a single
  // shipment, and the person sent with it was saved too.
  EXPECT_EQ(p.scalar("SELECT payment_person FROM shipments WHERE payment_source='Bank'"), "Sam");
}

// The shipment still has the rate from its creation, but receiving looks the currency up again and
// refuses when it is no longer on the list.
TEST(ShipmentReceive, ARateDeletedSinceIsRefusedThoughTheStoredOneWouldConvert) {
  Program p;
  set_usd(p);
  const int64_t id = create(p, shipment({line("iPhone 14", 1, 10)}, {{"currency", "USD"}, {"payment_source", "Bank"}}));
  call_ok(p, "DELETE", "/api/fx/USD");
  expect_refused(p, "POST", at(id, "/receive"), json::object(), 400,
                 "USD is not in your currency list yet. Add it in Settings \u2192 Currencies & exchange rates.");
}

// Creating a shipment does not check its IMEIs against each other or the stock; receiving does.
// The phones added first put 222222 in the second column and 333333 in the first, so the last case
// proves that both are searched.
TEST(ShipmentReceive, AnImeiRepeatedOrAlreadyOnAPhoneInEitherColumnIsRefused) {
  Program p;
  cvtest::add_phone(p, {{"imei1", "111111"}});
  cvtest::add_phone(p, {{"imei1", "333333"}, {"imei2", "222222"}});
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("R" + std::to_string(i));
  // Ten IMEIs, each listed twice on a line of 20. All ten repeat, but the message names only the
  // first eight.
  std::vector<json> twice(ten.begin(), ten.end());
  twice.insert(twice.end(), ten.begin(), ten.end());
  const struct {
    std::vector<json> lines;
    std::string error;
  } cases[] = {
      {{line("X", 2, 10, {"A1", "A2"}), line("Y", 3, 10, {"A2", "A3", "A1"})},
       "These IMEIs repeat inside the shipment: A2, A1. Nothing was added."},
      {{line("X", 2, 10, {"B1", " B1 "})}, "These IMEIs repeat inside the shipment: B1. Nothing was added."},
      {{line("X", 20, 10, twice)},
       "These IMEIs repeat inside the shipment: R0, R1, R2, R3, R4, R5, R6, R7. Nothing was added."},
      {{line("X", 2, 10, {"C1", "111111"})}, "These IMEIs are already in inventory: 111111. Nothing was added."},
      {{line("X", 1, 10, {"222222"}), line("Y", 1, 10, {"333333"})},
       "These IMEIs are already in inventory: 222222, 333333. Nothing was added."},
  };
  // The messages list IMEIs in the order in which the clash is met: with A1, A2 on the first line
  // and A2, A3, A1 on the second, the answer is A2, A1. " B1 " is trimmed first and so counts as a
  // repeat of B1.
  for (const auto& c : cases) {
    const int64_t id = create(p, shipment(c.lines, {{"supplier", "Far Away Ltd"}, {"payment_source", "Drawer"}}));
    // A supplier taken out of the book since: the refusal must not put it back.
    p.exec("DELETE FROM suppliers");
    expect_refused(p, "POST", at(id, "/receive"), json::object(), 400, c.error);
  }
  // The same lines, once fixed, are received.
  const int64_t fixed = create(p, shipment({line("X", 2, 10, {"C1", "C2"})}));
  // C1 was on a refused shipment before. It can be received now because that refusal left no phone
  // holding it.
  call_ok(p, "POST", at(fixed, "/receive"));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE imei1 IN ('C1', 'C2')"), 2);
}

// Receives, takes back and receives again. The balances must return to their starting point in
// between, and the second receipt must make new phones and a new payment instead of bringing the
// old ones back.
TEST(ShipmentUnreceive, TakesStockAndMoneyBackAndReceivingAgainMakesNewCodes) {
  Program p;
  stock_some_phones(p);
  const Money start = money(p);
  // Two units at 400 and one at 250 make 1050. The first line has one IMEI for two units, so its
  // other phone comes in without one.
  const int64_t id = create(
      p, shipment({line("iPhone 14", 2, 400, {"U1"}), line("iPhone 13", 1, 250)}, {{"payment_source", "Drawer"}}));
  call_ok(p, "POST", at(id, "/receive"));
  EXPECT_EQ(money(p), (Money{start.ledger + 1050, start.drawer - 1050}));
  const json first_units = unit_phones(p, id);
  ASSERT_EQ(first_units.size(), 3u);
  // Kept so that the second receipt can be shown to book a payment of its own.
  const json first_payment = p.scalar("SELECT id FROM stock_payments WHERE ref=?", {"ship#" + std::to_string(id)});
  // A unit with a check and a repair paid from the drawer.
  const int64_t unit = first_units[0]["id"];
  // Written straight to the table, to give the unit a dependent row that taking it back has to
  // remove.
  p.exec("INSERT INTO qc(phone_id, display) VALUES(?, 'pass')", {unit});
  call_ok(p, "POST", "/api/phone-repairs", {{"phone_id", unit}, {"part", "LCD"}, {"amount", 50}, {"source", "Drawer"}});

  EXPECT_EQ(call_ok(p, "POST", at(id, "/unreceive")),
            json({{"ok", true}, {"id", id}, {"status", "Pending"}, {"removed", 3}}));
  // Both payments are undone: the 1050 for the shipment and the 50 for the repair, which was
  // booked after the receipt. Without the repair's part the drawer would stay 50 short.
  EXPECT_EQ(money(p), start);
  for (const auto& u : first_units) {
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE id=?", {u["id"]}), 0);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_events WHERE phone_id=?", {u["id"]}), 0);
  }
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM qc"), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_repairs"), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM shipment_items"), 0);
  // The payment source outlives the reversal, and that is why the later receive, which names no
  // source, is paid from the Drawer again.
  EXPECT_EQ(p.row("SELECT status, received_at, payment_source FROM shipments WHERE id=?", {id}),
            json({{"status", "Pending"}, {"received_at", ""}, {"payment_source", "Drawer"}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='shipment.unreceive'"),
            "SHP-1 -> back to Pending, 3 unit(s) out of inventory");
  expect_refused(p, "POST", at(id, "/unreceive"), json::object(), 400,
                 "This shipment isn't received yet \u2014 it's already editable.");

  EXPECT_EQ(call_ok(p, "POST", at(id, "/receive"))["created"], 3);
  const json again = unit_phones(p, id);
  ASSERT_EQ(again.size(), 3u);
  // Compares each old code with each new one, since a code given to a removed phone must not be
  // handed out a second time.
  for (const auto& old_unit : first_units)
    for (const auto& new_unit : again) EXPECT_NE(old_unit["code"], new_unit["code"]);
  // The IMEI is free again once its phone is removed, so the same lines do not clash with their
  // own earlier receipt.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE imei1='U1'"), 1);
  const json payments = p.rows("SELECT id FROM stock_payments WHERE ref=?", {"ship#" + std::to_string(id)});
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_NE(payments[0]["id"], first_payment);
  // The drawer row of the first payment went with it. If it had stayed, the drawer would show the
  // cash leaving twice.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer WHERE ref=?", {"sp#" + first_payment.dump()}), 0);
  EXPECT_EQ(money(p), (Money{start.ledger + 1050, start.drawer - 1050}));
}

// While pending, an edit rewrites the plan freely and touches neither stock nor money. Four units
// at 10.50 make 42 dollars, and 42 x 3.6725 = 154.245 is rounded to 154.25 for the whole shipment;
// rounding each unit first would give 154.24.
TEST(ShipmentEdit, APendingEditReplacesLinesTotalsAndPaymentPlan) {
  Program p;
  set_usd(p);
  const int64_t id = create(p, shipment({line("iPhone 14", 2, 100)}, {{"payment_source", "Drawer"}}));
  // Read before the edit to show afterwards that a blank number keeps SHP-1 and does not take a
  // new one from the counter.
  const json next = p.scalar("SELECT value FROM settings WHERE key='shipment_next'");
  const json edited = call_ok(p, "PUT", at(id),
                              shipment({line("iPhone 15", 4, 10.5)}, {{"currency", "USD"}, {"payment_source", "Cash"},
                                                                      {"ship_no", " "}, {"notes", "by sea"}}));
  EXPECT_EQ(edited, json::parse(R"({"ok": true, "id": 1, "ship_no": "SHP-1", "units": 4, "status": "Pending",
      "currency": "USD", "fx_rate": 3.6725, "total": 154.25, "total_orig": 42.0, "payment_source": ""})"));
  EXPECT_EQ(p.scalar("SELECT notes FROM shipments WHERE id=?", {id}), "by sea");
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='shipment_next'"), next);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='shipment.edit'"), "SHP-1 -> SHP-1 4u 42.00 USD (pending)");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones"), 0);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments"), 0);
}

// An edit of a received shipment takes one of two paths. If the lines mean the same as those
// stored, only the details change, and phones and payment stay. If a line differs, the stock is
// taken out and received again with the new lines and source, all or nothing.
TEST(ShipmentEdit, DetailsOfAReceivedShipmentKeepItsPhonesAndALineChangeReplacesThem) {
  Program p;
  stock_some_phones(p);
  cvtest::add_phone(p, {{"imei1", "IN-STOCK-1"}});
  const Money start = money(p);
  const std::vector<json> lines = {line("iPhone 14", 2, 500), line("iPhone 13", 1, 300)};
  const int64_t id = create(p, shipment(lines, {{"payment_source", "Drawer"}}));
  call_ok(p, "POST", at(id, "/receive"));
  const json units = unit_phones(p, id);
  // Whole rows are kept, ids included, so that a payment deleted and booked again with the same
  // amount would still be noticed.
  const json ledger = p.rows("SELECT * FROM stock_payments ORDER BY id");
  const json drawer = p.rows("SELECT * FROM drawer ORDER BY id");

  // The same lines written another way, with new details.
  std::vector<json> same = lines;
  // Padding and numbers sent as text must not count as a change, so lines have to be compared
  // after they are cleaned up. Otherwise a mere correction of details would replace the phones.
  same[0]["brand"] = " Apple ";
  same[0]["quantity"] = "2";
  same[1]["buy_price"] = "300";
  const json details = call_ok(p, "PUT", at(id),
                               shipment(same, {{"ship_no", "SHP-9"}, {"supplier", "Gulf Traders LLC"},
                                               {"date", "2024-06-02"}, {"notes", "checked"}, {"payment_source", "Bank"}}));
  // Bank was sent, but the answer still says Drawer: the payment already booked is not moved by an
  // edit of details.
  EXPECT_EQ(details, json::parse(R"({"ok": true, "id": 1, "ship_no": "SHP-9", "units": 3, "status": "Received",
      "currency": "AED", "fx_rate": 1.0, "total": 1300.0, "total_orig": 1300.0, "payment_source": "Drawer"})"));
  EXPECT_EQ(unit_phones(p, id), units);
  // The corrected supplier, date and number are carried over to the phones as well. DISTINCT gives
  // a single row only if all units agree.
  EXPECT_EQ(p.rows("SELECT DISTINCT supplier, purchase_date, notes FROM phones WHERE id IN "
                   "(SELECT phone_id FROM shipment_items)"),
            json::array({{{"supplier", "Gulf Traders LLC"}, {"purchase_date", "2024-06-02"}, {"notes", "Shipment SHP-9"}}}));
  EXPECT_EQ(p.rows("SELECT * FROM stock_payments ORDER BY id"), ledger);
  EXPECT_EQ(p.rows("SELECT * FROM drawer ORDER BY id"), drawer);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='shipment.edit'"),
            "SHP-1 -> SHP-9 info corrected while received");

  // A line whose receipt would be refused: the whole edit is refused with it.
  std::vector<json> clash = lines;
  clash[1]["imeis"] = {"IN-STOCK-1"};
  // The clash is found on the receiving side of the edit, where the old stock is due to be
  // replaced. expect_refused() shows that the old phones and the Drawer payment are all still
  // there.
  expect_refused(p, "PUT", at(id), shipment(clash, {{"payment_source", "Bank"}}), 400,
                 "These IMEIs are already in inventory: IN-STOCK-1. Nothing was added.");

  // One more unit on the first line: every phone and the payment are replaced.
  std::vector<json> more = lines;
  more[0]["quantity"] = 3;
  const json replaced = call_ok(p, "PUT", at(id), shipment(more, {{"payment_source", "Bank"}}));
  // Three units at 500 and one at 300 make 1800. The request has no number, so the corrected SHP-9
  // stays.
  EXPECT_EQ(replaced, json::parse(R"({"ok": true, "id": 1, "status": "Received", "created": 4, "paid_from": "Bank",
      "ship_no": "SHP-9", "units": 4, "total": 1800.0, "total_orig": 1800.0})"));
  const json new_units = unit_phones(p, id);
  ASSERT_EQ(new_units.size(), 4u);
  for (const auto& old_unit : units) {
    // Even the units whose line did not change are replaced, so ids and codes noted before such an
    // edit no longer lead anywhere.
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE id=?", {old_unit["id"]}), 0);
    for (const auto& new_unit : new_units) EXPECT_NE(old_unit["code"], new_unit["code"]);
  }
  // The payment still hangs on the shipment's id, ship#1, and is not affected by the number having
  // changed to SHP-9. One row is left: the Drawer payment was removed.
  EXPECT_EQ(p.rows("SELECT source, amount FROM stock_payments WHERE ref='ship#1'"),
            json::array({{{"source", "Bank"}, {"amount", 1800.0}}}));
  // The 1300 went back into the drawer, and the 1800 from the Bank shows only in the ledger.
  EXPECT_EQ(money(p), (Money{start.ledger + 1800, start.drawer}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='shipment.edit' ORDER BY id DESC LIMIT 1"),
            "SHP-9 -> SHP-9 edited while received: 3u out, 4u back in paid_from=Bank");

  // A new currency is converted at its rate now.
  set_usd(p);
  const json in_usd = call_ok(p, "PUT", at(id), shipment(more, {{"currency", "USD"}}));
  // 1800 dollars at 3.6725. No source was sent, and an edit that replaces the lines does not fall
  // back to the saved Bank as a plain receive does, so the new stock is unpaid and the balances
  // return to the start.
  EXPECT_EQ(in_usd["total"], 6610.5);
  EXPECT_EQ(in_usd["paid_from"], "");
  EXPECT_EQ(p.scalar("SELECT DISTINCT purchase_price FROM phones WHERE notes='Shipment SHP-9' AND model='iPhone 13'"),
            1101.75);
  EXPECT_EQ(money(p), start);
}

// A unit that has left "In Stock", or is on a sale's bill though it came
// back, holds the shipment's stock: no line edit, no taking back, no delete;
// its details can still be corrected.
TEST(ShipmentEdit, AUnitSoldOrReservedHoldsTheStockButNotTheDetails) {
  Program p;
  const std::vector<json> lines = {line("iPhone 14", 2, 500)};
  const int64_t id = create(p, shipment(lines, {{"payment_source", "Drawer"}}));
  call_ok(p, "POST", at(id, "/receive"));
  const int64_t sold = unit_phones(p, id)[0]["id"];
  call_ok(p, "POST", "/api/sales", {{"phone_ids", {sold}}, {"prices", {{std::to_string(sold), 900}}}});
  // One unit more than was received, so that the edit counts as a change of lines and would have
  // to replace the stock.
  std::vector<json> more = lines;
  more[0]["quantity"] = 3;

  // Tries the three requests that would remove the phones, each with its own message, and then an
  // edit with unchanged lines, which has to go through. It runs once for each reason that holds a
  // unit.
  auto expect_held = [&](const std::string& why) {
    expect_refused(p, "POST", at(id, "/unreceive"), json::object(), 400,
                   "1 unit(s) from this shipment were already sold or reserved, so receive can't be undone. Remove "
                   "them from Inventory first if that's what you intend.");
    expect_refused(p, "PUT", at(id), shipment(more), 400,
                   "1 unit(s) from this shipment were already sold or reserved, so its stock can't be replaced. Deal "
                   "with those sale or reservation records first, then edit this shipment.");
    expect_refused(p, "DELETE", at(id), json::object(), 400,
                   "1 unit(s) from this shipment are already sold/reserved. Delete them from Inventory first.");
    EXPECT_EQ(call_ok(p, "PUT", at(id), shipment(lines, {{"notes", why}}))["status"], "Received") << why;
  };
  expect_held("sold");
  call_ok(p, "POST", "/api/returns", {{"phone_id", sold}, {"refund_amount", 0}});
  // With the status back to In Stock, only the sale's record can still hold the unit.
  ASSERT_EQ(p.scalar("SELECT status FROM phones WHERE id=?", {sold}), "In Stock");
  expect_held("returned, but still on its bill");
  // Clears the return and the sale's items so that the Reserved status is tested by itself. The
  // sales row stays, which shows that the items are what ties a phone to a bill.
  p.exec("DELETE FROM returns");
  p.exec("DELETE FROM sale_items");
  p.exec("UPDATE phones SET status='Reserved' WHERE id=?", {sold});
  expect_held("reserved");
  p.exec("UPDATE phones SET status='In Stock' WHERE id=?", {sold});
  // The counter-check: with neither a sale item nor another status left, the same request
  // succeeds, so the refusals above came from those and nothing else.
  EXPECT_EQ(call_ok(p, "POST", at(id, "/unreceive"))["removed"], 2);
}

TEST(ShipmentDelete, APendingOneGoesAloneAReceivedOneTakesItsStockAndMoney) {
  Program p;
  stock_some_phones(p);
  const Money start = money(p);
  const int64_t pending = create(p, shipment({line("iPhone 14", 1, 100)}, {{"payment_source", "Drawer"}}));
  // Full rows of the phones that belong to no shipment. Both deletes have to leave exactly these.
  const json phones = p.rows("SELECT * FROM phones");
  EXPECT_EQ(call_ok(p, "DELETE", at(pending)), json({{"ok", true}}));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM shipments"), 0);
  EXPECT_EQ(p.rows("SELECT * FROM phones"), phones);

  const int64_t received = create(p, shipment({line("iPhone 14", 3, 100)}, {{"payment_source", "Drawer"}}));
  call_ok(p, "POST", at(received, "/receive"));
  // Confirms that the money did move, so that finding the starting balances after the delete means
  // something.
  EXPECT_EQ(money(p), (Money{start.ledger + 300, start.drawer - 300}));
  EXPECT_EQ(call_ok(p, "DELETE", at(received)), json({{"ok", true}}));
  EXPECT_EQ(p.rows("SELECT * FROM phones"), phones);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM shipment_items"), 0);
  EXPECT_EQ(money(p), start);
  // The second shipment is SHP-2 although the first was deleted before it: a delete does not give
  // its number back.
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='shipment.delete' ORDER BY id DESC LIMIT 1"), "SHP-2");
  expect_refused(p, "DELETE", at(received), json::object(), 404, "Shipment not found.");
}

TEST(ShipmentLookup, ListsNewestFirstAndAnswersUnknownShipmentsWithNotFound) {
  Program p;
  const int64_t a = create(p, shipment({line("iPhone 14", 1, 100)}));
  const int64_t b = create(p, shipment({line("iPhone 15", 2, 100)}));
  // Puts unreadable lines into the older shipment. The list must still answer, showing that
  // shipment with no lines, and receiving it must be refused as empty.
  p.exec("UPDATE shipments SET lines='not a list' WHERE id=?", {a});
  const json list = call_ok(p, "GET", "/api/shipments");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], b);
  EXPECT_EQ(list[0]["lines"][0]["model"], "iPhone 15");
  EXPECT_EQ(list[1]["lines"], json::array());
  // The count of received units is given only for a shipment that has been received, whereas this
  // one is still pending.
  EXPECT_FALSE(call_ok(p, "GET", at(b)).contains("received_count"));
  expect_refused(p, "POST", at(a, "/receive"), json::object(), 400, "This shipment has no items.");

  // Every request on a single shipment answers 404 for an unknown id. The body is valid, so that
  // the edit cannot fail for another reason first.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", at(99)}, {"PUT", at(99)}, {"POST", at(99, "/receive")}, {"POST", at(99, "/unreceive")},
           {"DELETE", at(99)}})
    expect_refused(p, method, path, shipment({line("iPhone 14", 1, 100)}), 404, "Shipment not found.");

  const std::string token = cvtest::staff_token(p);
  EXPECT_EQ(p.get("/api/shipments", cvtest::with_token(token)).status, 403);
}

// Sends the same receive from two threads and expects one to win. It is repeated for four rounds
// in one shop, as a single try could easily miss an overlap.
TEST(ShipmentRace, TwoReceivesAtOnceMakeTheStockAndThePaymentOnce) {
  Program p;
  for (int round = 0; round < 4; ++round) {
    const int64_t id = create(p, shipment({line("iPhone 14", 5, 100)}, {{"payment_source", "Drawer"}}));
    // Each thread writes to its own element and the answers are read only after both joins, so
    // they need no lock.
    Answer answers[2];
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // Each thread reports that it is running and then spins until go is set. This keeps the time a
    // thread takes to start from putting the two requests one after the other.
    auto fire = [&](int i) {
      ++ready;
      while (!go) std::this_thread::yield();
      answers[i] = p.post(at(id, "/receive"), json::object());
    };
    std::thread x(fire, 0), y(fire, 1);
    while (ready < 2) std::this_thread::yield();
    go = true;
    x.join();
    y.join();
    EXPECT_EQ((answers[0].status == 200) + (answers[1].status == 200), 1) << answers[0].body << answers[1].body;
    // Either thread may lose, so the refused answer is looked up by status. It must carry the
    // ordinary message for a shipment already received, not some database error.
    const Answer& refused = answers[0].status == 200 ? answers[1] : answers[0];
    EXPECT_EQ(json::parse(refused.body, nullptr, false).value("error", ""),
              "This shipment is already received \u2014 its stock is in Inventory.");
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM shipment_items WHERE shipment_id=?", {id}), 5);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM stock_payments WHERE ref=?", {"ship#" + std::to_string(id)}), 1);
    // The shop is kept between rounds, so the drawer gains exactly one row with each: after the
    // third round there are 3.
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), round + 1);
  }
}

}  // namespace
