// Purchase bills over HTTP: the phones a bill brings into stock, the payment
// booked against its money source (with the drawer row of a Drawer payment),
// the bill currency, the refusals (which save nothing, not even a stock code)
// and the delete that takes phones and money back.
#include <gtest/gtest.h>

#include <string>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

// Exercises the purchase bill endpoints against a fresh shop for each test. SetUp adds the
// supplier that bill() puts on its requests, save() posts a body that must be accepted, and the
// tests then read the database directly to see what was written. snapshot() compares tables around
// a refused request, while balances() compares sums around a bill that is saved and later deleted.
// Since a fixture object belongs to one test, ids and stock codes start over each time, which lets
// the first test expect #00001.
class Purchases : public ::testing::Test {
 protected:
  Program p;
  int64_t supplier = 0;

  // A failed ASSERT here also keeps the test body from running, so a bill is not sent with the
  // placeholder supplier id 0.
  void SetUp() override {
    auto a = p.post("/api/suppliers", {{"name", "Star Mobiles"}});
    ASSERT_EQ(a.status, 200) << a.body;
    supplier = a.json_body()["id"];
  }

  // Holds the tables that a refused bill or a refused delete must leave as they were, audit
  // included, so a refusal may not log a row there either. A table that bills start writing to
  // belongs in this list, or the refusal tests will not notice its changes.
  json snapshot() const {
    return cvtest::snapshot(p, {"phones", "purchases", "purchase_items", "stock_payments", "drawer", "phone_events",
                                "settings", "suppliers", "audit"});
  }

  // A bill of these lines; a lone line may be given as it is (a braced
  // list of one JSON value is that value, not an array of it).
  json bill(const json& lines, const json& extra = json::object()) const {
    // Only an object is wrapped into an array. Anything else goes out unchanged, which lets the
    // refusal cases send an empty array or the plain text "lines" where a list is expected.
    json body = {{"supplier_id", supplier}, {"lines", lines.is_object() ? json::array({lines}) : lines}};
    // Keys in extra replace those set above, so a case can override the supplier or the lines as
    // well as add a discount or a currency.
    body.update(extra);
    return body;
  }

  // Uses EXPECT because the fatal ASSERT macros work only in functions that return void. A refusal
  // is reported with the request and the answer.
  json save(const json& body) const {
    auto a = p.post("/api/purchases", body);
    EXPECT_EQ(a.status, 200) << body.dump() << " " << a.body;
    return a.status == 200 ? a.json_body() : json::object();
  }

  // Money that left each source for stock, and the drawer's cash out.
  json balances() const {
    // SQLite's total() gives 0.0 over no rows where sum() gives NULL, so an empty shop and a shop
    // emptied by a delete compare equal.
    return {{"ledger", p.scalar("SELECT total(amount) FROM stock_payments")},
            {"drawer_out", p.scalar("SELECT total(amount) FROM drawer WHERE kind='out'")},
            {"phones", p.scalar("SELECT count(*) FROM phones")}};
  }
};

// Follows one dollar bill through every table it writes, then deletes it and checks each of those
// effects is undone. The input is deliberately untidy: padded text, a lower-case currency, a blank
// IMEI between two real ones and a price sent as text.
TEST_F(Purchases, ALotPaidFromTheDrawerInDollarsThenDeletedLeavesNoTrace) {
  // The rate has to be saved before the bill, since a currency that is not on the shop's list is
  // refused, as the XYZ case further down shows.
  ASSERT_EQ(p.put("/api/fx", {{"code", "USD"}, {"rate", 3.6725}}).status, 200);
  const json before = balances();
  const std::string a1 = cvtest::next_imei(), a2 = cvtest::next_imei();
  // The IMEIs are trimmed and the blank one is dropped before they are handed out, so the first
  // two phones of the line get a1 and a2 and the third has none. The grade is cut to five
  // characters, "A+plus" becoming "A+plu".
  const json r = save(bill({{{"brand", " Apple "},
                             {"model", "iPhone 13"},
                             {"storage", "128GB"},
                             {"grade", "A+plus"},
                             {"quantity", 3},
                             {"imeis", {" " + a1 + " ", "", a2}},
                             {"purchase_price", 100},
                             {"sale_price", 450}},
                            {{"brand", "Samsung"}, {"model", "S22"}, {"quantity", 1}, {"purchase_price", "50.5"}}},
                           {{"bill_no", " INV-77 "},
                            {"date", "2024-05-01"},
                            {"currency", "usd"},
                            {"discount", 10},
                            {"payment_source", "Drawer"},
                            {"payment_person", "Ali"}}));
  // 3 x 367.25 + 185.46 = 1287.21, less 36.73 (10 USD) = 1250.48.
  EXPECT_EQ(r, json({{"id", r["id"]},
                     {"units", 4},
                     {"total", 1250.48},
                     {"currency", "USD"},
                     {"fx_rate", 3.6725},
                     {"total_orig", 340.5},
                     {"paid_from", "Drawer"}}));
  const int64_t id = r["id"];
  // Each amount is kept twice, in the shop's currency and as billed. Units are converted and
  // rounded before they are added: 50.5 x 3.6725 = 185.46125 becomes 185.46. Converting the billed
  // total in one step would give 340.5 x 3.6725 = 1250.49, a cent more than the 1250.48 stored
  // here.
  EXPECT_EQ(p.row("SELECT bill_no, supplier_id, date, subtotal, discount, total, subtotal_orig, discount_orig, "
                  "total_orig, currency, fx_rate, payment_source, payment_person FROM purchases"),
            json({{"bill_no", "INV-77"},
                  {"supplier_id", supplier},
                  {"date", "2024-05-01"},
                  {"subtotal", 1287.21},
                  {"discount", 36.73},
                  {"total", 1250.48},
                  {"subtotal_orig", 350.5},
                  {"discount_orig", 10.0},
                  {"total_orig", 340.5},
                  {"currency", "USD"},
                  {"fx_rate", 3.6725},
                  {"payment_source", "Drawer"},
                  {"payment_person", "Ali"}}));
  // The sale price stays 450 although the bill is in dollars: only the buying price is converted.
  // The phones carry an empty payment_source because the money is booked once for the whole bill,
  // not for each unit.
  EXPECT_EQ(p.rows("SELECT code, brand, imei1, grade, purchase_price, purchase_price_orig, sale_price, supplier, "
                   "purchase_date, status, purchase_currency, payment_source FROM phones ORDER BY id"),
            json({{{"code", "#00001"}, {"brand", "Apple"}, {"imei1", a1}, {"grade", "A+plu"}, {"purchase_price", 367.25},
                   {"purchase_price_orig", 100.0}, {"sale_price", 450.0}, {"supplier", "Star Mobiles"},
                   {"purchase_date", "2024-05-01"}, {"status", "In Stock"}, {"purchase_currency", "USD"},
                   {"payment_source", ""}},
                  {{"code", "#00002"}, {"brand", "Apple"}, {"imei1", a2}, {"grade", "A+plu"}, {"purchase_price", 367.25},
                   {"purchase_price_orig", 100.0}, {"sale_price", 450.0}, {"supplier", "Star Mobiles"},
                   {"purchase_date", "2024-05-01"}, {"status", "In Stock"}, {"purchase_currency", "USD"},
                   {"payment_source", ""}},
                  {{"code", "#00003"}, {"brand", "Apple"}, {"imei1", ""}, {"grade", "A+plu"}, {"purchase_price", 367.25},
                   {"purchase_price_orig", 100.0}, {"sale_price", 450.0}, {"supplier", "Star Mobiles"},
                   {"purchase_date", "2024-05-01"}, {"status", "In Stock"}, {"purchase_currency", "USD"},
                   {"payment_source", ""}},
                  {{"code", "#00004"}, {"brand", "Samsung"}, {"imei1", ""}, {"grade", ""}, {"purchase_price", 185.46},
                   {"purchase_price_orig", 50.5}, {"sale_price", 0.0}, {"supplier", "Star Mobiles"},
                   {"purchase_date", "2024-05-01"}, {"status", "In Stock"}, {"purchase_currency", "USD"},
                   {"payment_source", ""}}}));
  // Two lines make four item rows, one for each phone, and each row keeps its price in the bill's
  // currency.
  EXPECT_EQ(p.scalar("SELECT count(*) FROM purchase_items WHERE purchase_id=? AND buy_price_orig > 0", {id}), 4);
  EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE event='created' LIMIT 1"),
            "Purchase bill INV-77 - Star Mobiles");
  // The ledger takes the total after the discount, in the shop's currency. Its ref is built from
  // the bill's id and not from the typed number INV-77.
  const json ledger = p.row("SELECT ref, kind, source, person, amount, date FROM stock_payments");
  EXPECT_EQ(ledger, json({{"ref", "bill#" + std::to_string(id)},
                          {"kind", "purchase"},
                          {"source", "Drawer"},
                          {"person", "Ali"},
                          {"amount", 1250.48},
                          {"date", "2024-05-01"}}));
  // A Drawer payment also leaves an "out" row in the drawer, with the same amount and the bill's
  // date rather than today's.
  EXPECT_EQ(p.row("SELECT kind, amount, date, dtype FROM drawer"),
            json({{"kind", "out"}, {"amount", 1250.48}, {"date", "2024-05-01"}, {"dtype", "paidout"}}));
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='purchase'"),
            "bill INV-77 4u total=1250.48 (340.50 USD @ 3.6725) paid_from=Drawer");

  auto list = p.get("/api/purchases").json_body();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["supplier_name"], "Star Mobiles");
  EXPECT_EQ(list[0]["units"], 4);
  auto one = p.get("/api/purchases/" + std::to_string(id)).json_body();
  ASSERT_EQ(one["items"].size(), 4u);
  EXPECT_EQ(one["items"][0]["code"], "#00001");
  EXPECT_EQ(one["items"][0]["buy_price"], 367.25);
  EXPECT_EQ(one["items"][3]["status"], "In Stock");
  EXPECT_TRUE(one["settings"].contains("shop_name"));

  auto d = p.del("/api/purchases/" + std::to_string(id));
  ASSERT_EQ(d.status, 200) << d.body;
  // Proves that the phones are gone and that the ledger and the drawer are back to their sums from
  // before the bill. The ledger is checked by its sum only, which is why stock_payments is not in
  // the table list below.
  EXPECT_EQ(balances(), before);
  for (const char* table : {"purchases", "purchase_items", "phone_events", "drawer"})
    EXPECT_EQ(p.scalar(std::string("SELECT count(*) FROM ") + table), 0) << table;
  // The delete leaves its own audit row, which names the bill by id because the bill can no longer
  // be looked up.
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='purchase.delete'"), "bill#" + std::to_string(id));
  EXPECT_EQ(p.get("/api/purchases/" + std::to_string(id)).status, 404);
}

// Covers the two places where the bill's figures are adjusted instead of refused: a quantity below
// the number of IMEIs, and a discount larger than the goods.
TEST_F(Purchases, QuantityFollowsTheImeisAndADiscountAboveTheBillBooksNothing) {
  // The first line asks for 0 units but lists three IMEIs, so it brings in 3. The second takes its
  // 7 from text. That is 10 units at 50, or 500, and the discount of 600 stops the total at 0
  // instead of taking it to -100.
  const json r = save(bill({{{"brand", "Apple"},
                             {"model", "iPhone 12"},
                             {"quantity", 0},
                             {"imeis", {cvtest::next_imei(), cvtest::next_imei(), cvtest::next_imei()}},
                             {"purchase_price", 50}},
                            {{"brand", "Apple"}, {"model", "iPhone 11"}, {"quantity", "7"}, {"purchase_price", 50}}},
                           {{"discount", 600}, {"payment_source", "Bank"}}));
  EXPECT_EQ(r["units"], 10);
  EXPECT_EQ(r["total"], 0.0);
  // With nothing to pay, no payment is booked and the answer names no source, although Bank was
  // sent. The phones still keep their full cost of 50 each, as the sum of 500 below shows.
  EXPECT_EQ(r["paid_from"], "");
  EXPECT_EQ(p.scalar("SELECT count(*) FROM stock_payments"), 0);
  EXPECT_EQ(p.scalar("SELECT total(purchase_price) FROM phones"), 500.0);
  // No date was sent, so the bill takes the current day in local time, not in UTC.
  EXPECT_EQ(p.scalar("SELECT date FROM purchases"), p.scalar("SELECT date('now', 'localtime')"));
  // A source off the list is not paid.
  const json unpaid = save(bill({{{"brand", "A"}, {"model", "B"}, {"quantity", 1}, {"purchase_price", 5}}}, {{"payment_source", "Safe"}}));
  // The unknown source is not an error: the bill is saved as unpaid, and the name "Safe" is not
  // stored with it.
  EXPECT_EQ(unpaid["paid_from"], "");
  EXPECT_EQ(p.scalar("SELECT payment_source FROM purchases WHERE id=?", {unpaid["id"]}), "");
}

// Sends one faulty bill after another and expects status 400, the exact message and untouched
// tables each time. One phone with two known IMEIs is in stock first, so that clashes with either
// of its columns can be tried.
TEST_F(Purchases, RefusalsSaveNothing) {
  const std::string in_stock = cvtest::next_imei(), second = cvtest::next_imei();
  cvtest::add_phone(p, {{"imei1", in_stock}, {"imei2", second}});
  const std::string x = cvtest::next_imei(), y = cvtest::next_imei();
  const json line = {{"brand", "Apple"}, {"model", "iPhone"}, {"quantity", 1}, {"purchase_price", 10}};
  // Gives a copy of the valid line with some keys changed, so that each case differs from an
  // acceptable bill only in the fault it is about.
  auto with = [&](const json& extra) {
    json l = line;
    l.update(extra);
    return l;
  };
  // Each line is within its own limit of 500, but together they make 600 units, which only the
  // limit on the whole bill can catch.
  const json many = json::array({with({{"quantity", 300}}), with({{"quantity", 300}})});
  // Repeated IMEIs are listed once each, in the order in which the repetition is met. For the
  // lines {x, y} and {y, x, y} the message reads y, x, although y turns up three times. An IMEI
  // counts as repeated across the first and second columns too.
  struct Case {
    json body;
    std::string error;
  } cases[] = {
      {{{"lines", {line}}}, "Pick a valid supplier for this bill."},
      {{{"supplier_id", 999}, {"lines", {line}}}, "Pick a valid supplier for this bill."},
      {{{"supplier_id", "abc"}, {"lines", {line}}}, "Pick a valid supplier for this bill."},
      {bill(json::array()), "Add at least one line to the bill."},
      {bill("lines"), "Add at least one line to the bill."},
      {bill({line, with({{"model", " "}})}), "Line 2: brand and model are required."},
      {bill({"not a line"}), "Line 1: brand and model are required."},
      {bill({with({{"quantity", 0}})}), "Line 1: quantity must be 1-500."},
      {bill({with({{"quantity", 501}})}), "Line 1: quantity must be 1-500."},
      {bill({with({{"quantity", 1e300}})}), "Line 1: quantity must be 1-500."},
      {bill({with({{"quantity", "many"}})}), "Line 1: quantity must be 1-500."},
      {bill(many), "Maximum 500 units per bill. Split it into two bills."},
      {bill({with({{"imeis", {x, y}}}), with({{"imeis", {y, x, y}}})}),
       "These IMEIs repeat inside this bill: " + y + ", " + x + ". Nothing was saved."},
      {bill({with({{"imeis", {x}}}), with({{"imei2", x}})}),
       "These IMEIs repeat inside this bill: " + x + ". Nothing was saved."},
      {bill({with({{"imeis", {x, in_stock}}})}),
       "These IMEIs already exist in inventory: " + in_stock + ". Nothing was saved."},
      // A second IMEI of the stock counts as much as a first one.
      {bill({with({{"imeis", {second}}})}), "These IMEIs already exist in inventory: " + second + ". Nothing was saved."},
      {bill({with({{"imei2", in_stock}})}), "These IMEIs already exist in inventory: " + in_stock + ". Nothing was saved."},
      {bill({with({{"quantity", 2}, {"imei2", x}})}),
       "Line 1: a second IMEI belongs to one phone. Give a line with a second IMEI a quantity of 1."},
      {bill({line}, {{"discount", "ten"}}), "Discount must be a number."},
      {bill({line}, {{"discount", -1}}), "Discount cannot be negative."},
      {bill({line}, {{"discount", "inf"}}), "Discount must be a number."},
      {bill({line}, {{"currency", "XYZ"}}), ""},
      {bill({with({{"purchase_price", "cheap"}})}), "Buy/Sell prices must be numbers."},
      {bill({with({{"sale_price", "nan"}})}), "Buy/Sell prices must be numbers."},
      {bill({with({{"purchase_price", -5}})}), "Prices cannot be negative."},
      {bill({with({{"notes", std::string(2001, 'n')}})}), "Line 1: the field notes can be at most 2,000 characters."},
      {bill({line}, {{"bill_no", std::string(61, '1')}}), "The bill number can be at most 60 characters."},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so that one refusal which does write something fails alone and
    // does not spoil the cases after it.
    const json before = snapshot();
    auto a = p.post("/api/purchases", c.body);
    EXPECT_EQ(a.status, 400) << c.body.dump().substr(0, 300) << " " << a.body;
    const std::string error = a.json_body().value("error", "");
    // An empty expected text stands for the currency case, where only the mention of the refused
    // code is checked and the wording is left open.
    if (c.error.empty())
      EXPECT_NE(error.find("XYZ"), std::string::npos) << error;
    else
      EXPECT_EQ(error, c.error);
    EXPECT_EQ(snapshot(), before) << c.body.dump().substr(0, 300);
  }
}

// Only one of the two units is sold, yet the delete is refused as a whole: the untouched unit and
// the payment stay too.
TEST_F(Purchases, ABillWhoseUnitMovedCannotBeDeleted) {
  const json r = save(bill({{{"brand", "Apple"}, {"model", "iPhone"}, {"quantity", 2}, {"purchase_price", 100},
                             {"sale_price", 200}}},
                           {{"payment_source", "Bank"}}));
  const int64_t first = p.scalar("SELECT min(phone_id) FROM purchase_items").get<int64_t>();
  const std::string path = "/api/purchases/" + r["id"].dump();
  auto sale = p.post("/api/sales", {{"phone_ids", {first}}});
  ASSERT_EQ(sale.status, 200) << sale.body;
  const std::string refused = "1 unit(s) from this bill are already sold/reserved. Only untouched bills can be deleted.";
  json before = snapshot();
  auto a = p.del(path);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.json_body().value("error", ""), refused);
  EXPECT_EQ(snapshot(), before);

  // Back in stock after a return, the phone still belongs to that sale's
  // books: the bill stays.
  auto ret = p.post("/api/returns", {{"phone_id", first}, {"refund_amount", 200}});
  ASSERT_EQ(ret.status, 200) << ret.body;
  // Makes sure the phone's status no longer explains a refusal, so the second one can only come
  // from the record of the sale.
  ASSERT_EQ(p.scalar("SELECT status FROM phones WHERE id=?", {first}), "In Stock");
  // The return has changed rows in these tables, so the earlier snapshot can no longer serve for
  // comparison.
  before = snapshot();
  a = p.del(path);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.json_body().value("error", ""), refused);
  EXPECT_EQ(snapshot(), before);
}

// Both requests carry the same two IMEIs, so whichever is handled second must find them in stock
// and be refused. If the check and the saving could interleave, there would be four phones and 400
// out of the drawer.
TEST_F(Purchases, TheSameBillSentTwiceAtOnceComesInOnce) {
  const json body = bill({{{"brand", "Apple"}, {"model", "iPhone"}, {"imeis", {cvtest::next_imei(), cvtest::next_imei()}},
                           {"purchase_price", 100}}},
                         {{"payment_source", "Drawer"}});
  const cvtest::Call call{"POST", "/api/purchases", body};
  auto [a, b] = cvtest::at_once(p, call, call);
  EXPECT_EQ((a.status == 200) + (b.status == 200), 1) << a.body << " " << b.body;
  EXPECT_EQ(p.scalar("SELECT count(*) FROM phones"), 2);
  EXPECT_EQ(p.scalar("SELECT total(amount) FROM drawer"), 200.0);

  const std::string path = "/api/purchases/" + p.scalar("SELECT id FROM purchases").dump();
  auto [d1, d2] = cvtest::at_once(p, {"DELETE", path}, {"DELETE", path});
  // Either request may win, so the statuses are compared as a sum: one delete succeeds and the
  // other finds no bill. The drawer row must be gone afterwards.
  EXPECT_EQ(d1.status + d2.status, 200 + 404) << d1.body << " " << d2.body;
  EXPECT_EQ(p.scalar("SELECT count(*) FROM drawer"), 0);
}

// Without a limit the answer is a bare array. With one it is an object whose rows hold the page
// and whose count is the size of the whole list. Five entries in pages of two give 2, 2 and 1
// rows, which joined together must equal the full list in content and order.
TEST_F(Purchases, PagesOfBillsAndShipmentsReadTheSameRowsAsTheWholeList) {
  for (int i = 0; i < 5; ++i) {
    // The line is passed as a lone object here, so bill() wraps it in an array itself. The model
    // carries the loop number, so a row skipped or sent twice shows up in the comparison.
    save(bill({{"brand", "A"}, {"model", "B" + std::to_string(i)}, {"quantity", 1}}));
    ASSERT_EQ(p.post("/api/shipments", {{"supplier", "Star"},
                                        {"lines", {{{"brand", "A"}, {"model", "B"}, {"quantity", 1}, {"buy_price", i}}}}})
                  .status,
              200);
  }
  for (const std::string list : {"/api/purchases", "/api/shipments"}) {
    const json whole = p.get(list).json_body();
    ASSERT_EQ(whole.size(), 5u) << list;
    json pages = json::array();
    for (int offset = 0; offset < 5; offset += 2) {
      const json page = p.get(list + "?limit=2&offset=" + std::to_string(offset)).json_body();
      EXPECT_EQ(page["count"], 5) << list;
      for (const auto& row : page["rows"]) pages.push_back(row);
    }
    EXPECT_EQ(pages, whole) << list;
    // A limit of zero is refused rather than read as "no limit".
    EXPECT_EQ(p.get(list + "?limit=0").status, 400) << list;
  }
}

// Reading and entering bills are both closed to staff. The phone count confirms that the refused
// bill was not saved, since SetUp puts only a supplier in the shop.
TEST_F(Purchases, StaffCannotSeeOrEnterBills) {
  const auto staff = cvtest::with_token(cvtest::staff_token(p));
  EXPECT_EQ(p.get("/api/purchases", staff).status, 403);
  const json body = bill({{{"brand", "A"}, {"model", "B"}}});
  EXPECT_EQ(p.send("POST", "/api/purchases", body.dump(), "application/json", staff).status, 403);
  EXPECT_EQ(p.scalar("SELECT count(*) FROM phones"), 0);
}

}  // namespace
