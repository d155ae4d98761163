// Bills after they are made, over HTTP: the list and one bill (with staff
// masking), the bill editor with its refund row and its refusals, deleting a
// bill with and without restocking, and returns with their refunds.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "app/host/db.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;
using cvtest::today;
using cvtest::Headers;

// Two decimals, as the program writes money into texts.
std::string two(double v) {
  // snprintf never writes past the 64 bytes and always ends the text with a zero, so an oversized
  // number would be cut short, not overrun the buffer. The rounding matters to the tests: 49.999
  // becomes "50.00" and 0.004 becomes "0.00".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The two handsets of the worked example on one bill.
struct Bill {
  // id is the sale's row id; a and b are the phone ids in the order they were sold, so a is
  // items[0] and b is items[1] in the answers.
  int64_t id, a, b;
  std::string path() const { return "/api/sales/" + std::to_string(id); }
};

class Shop : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees another's Program. That
  // is why tests can expect the first bill to be INV-1001 and can count rows over a whole table.
  Program p;

  // An iPhone 12 added through the stock endpoint; fields replace the defaults.
  int64_t phone(const json& fields = json::object()) {
    // update() overwrites by key, so a caller can replace the model as well as add fields such as
    // prices or a status.
    json body = {{"model", "iPhone 12"}};
    body.update(fields);
    return cvtest::add_phone(p, body);
  }
  // Posts a sale and returns its id. The check is EXPECT and not ASSERT because a fatal GoogleTest
  // assertion returns without a value and so cannot stand in a function that returns one.
  int64_t sell(const json& body) {
    auto a = p.post("/api/sales", body);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json_body()["id"].get<int64_t>();
  }
  // Lines 1000 (buy 800) and 500 (buy 350), discount 100, VAT 5 %: 1470.00.
  Bill worked_bill(const json& extra = json::object()) {
    // The sum behind the figures in the tests: 1000 + 500 = 1500, less 100 is 1400, plus 5 % VAT
    // of 70 is 1470. Profit leaves VAT out: 1400 - (800 + 350) = 250.
    Bill bill{};
    bill.a = phone({{"brand", "Samsung"}, {"model", "S23"}, {"variant", "5G"}, {"storage", "256GB"}, {"color", "Black"},
                    {"grade", "A"}, {"purchase_price", 800}, {"sale_price", 1000}});
    // Only the two prices are given here, so colour and grade stay unset on this line. The bill
    // view test relies on that to see the phone's current values shown instead.
    bill.b = phone({{"purchase_price", 350}, {"sale_price", 500}});
    json body = {{"phone_ids", {bill.a, bill.b}}, {"discount", 100}, {"vat_percent", 5}};
    // Runs after the defaults are set, so extra can replace the discount or VAT as well as add a
    // customer or amount_paid. Without amount_paid the tests see the bill as paid in full.
    body.update(extra);
    bill.id = sell(body);
    return bill;
  }
  Headers staff_token() { return cvtest::with_token(cvtest::staff_token(p)); }
  // Every table a sale or its change writes to.
  json snapshot() const {
    // Taken before and after a refused request and compared whole, so even one changed or added
    // row in these tables fails the test. A table that sales begin to write to must be added here,
    // or the refusal tests will not notice changes in it.
    return cvtest::snapshot(p, {"sales", "sale_items", "payments", "phones", "phone_events", "returns", "customers",
                                "loyalty_tx", "audit"});
  }
  // Sorted by id, so rows come in the order they were stored: the payment made at the sale first,
  // then collections and refunds. Tests compare the whole array, so an extra row fails them too.
  json payments(int64_t sid) const {
    return p.rows("SELECT amount, date, method, notes FROM payments WHERE sale_id=? ORDER BY id", {sid});
  }
};

// The four empty subclasses share all of Shop's helpers and only give each group of tests its own
// suite name, which also lets one group be run by filter.
class BillView : public Shop {};
class BillEdit : public Shop {};
class BillDelete : public Shop {};
class SaleReturn : public Shop {};

TEST_F(BillView, OneBillInFullWithCostsForTheOwnerOnly) {
  // Paying 1000 of 1470 leaves a balance of 470, so paid, balance and total all differ and a
  // mix-up between them would show.
  const Bill bill = worked_bill({{"amount_paid", 1000}});
  // The item keeps its own colour; an empty one shows the phone's current value.
  p.exec("UPDATE phones SET color='White' WHERE id=?", {bill.a});
  // This phone was sold without a colour or grade, so its line has none of its own. The values set
  // now, after the sale, must appear in the line and in its spec text.
  p.exec("UPDATE phones SET color='Blue', grade='B' WHERE id=?", {bill.b});

  auto a = p.get(bill.path());
  ASSERT_EQ(a.status, 200) << a.body;
  json r = a.json_body();
  EXPECT_EQ(r["invoice_no"], "INV-1001");
  EXPECT_EQ(r["profit"], 250.0);
  EXPECT_EQ(r["paid"], 1000.0);
  EXPECT_EQ(r["balance"], 470.0);
  EXPECT_EQ(r["sold_by"], "owner");
  EXPECT_EQ(r["settings"]["invoice_prefix"], "INV");
  EXPECT_EQ(r["payments"].size(), 1u);
  EXPECT_EQ(r["payments"][0]["amount"], 1000.0);
  EXPECT_EQ(r["payments"][0]["notes"], "at sale");
  ASSERT_EQ(r["items"].size(), 2u);
  const json& first = r["items"][0];
  EXPECT_EQ(first["phone_code"], p.scalar("SELECT code FROM phones WHERE id=?", {bill.a}));
  EXPECT_NE(first["phone_code"], "");
  EXPECT_EQ(first["cost"], 800.0);
  EXPECT_EQ(first["color"], "Black");
  // The line's own "Black" must win here although the phone was changed to White above. The second
  // line's spec, "Blue Grade B", shows that empty parts are left out without stray spaces.
  EXPECT_EQ(first["spec"], "5G 256GB Black Grade A");
  const json& second = r["items"][1];
  EXPECT_EQ(second["cost"], 350.0);
  EXPECT_EQ(second["color"], "Blue");
  EXPECT_EQ(second["grade"], "B");
  EXPECT_EQ(second["spec"], "Blue Grade B");

  // Staff see the same bill without profit or item costs.
  const Headers staff = staff_token();
  // Profit and cost must be absent as keys, not merely null or zero, so contains() is checked
  // instead of the values.
  r = p.get(bill.path(), staff).json_body();
  EXPECT_FALSE(r.contains("profit"));
  EXPECT_EQ(r["total"], 1470.0);
  for (const auto& item : r["items"]) {
    EXPECT_FALSE(item.contains("cost"));
    EXPECT_TRUE(item.contains("phone_code"));
  }

  // A phone deleted since leaves its line without code or cost.
  p.exec("DELETE FROM phones WHERE id=?", {bill.b});
  // The line itself survives the loss of its phone: the bill still lists two items, and cost reads
  // as 0 instead of failing the request.
  r = p.get(bill.path()).json_body();
  EXPECT_EQ(r["items"][1]["phone_code"], "");
  EXPECT_EQ(r["items"][1]["cost"], 0);

  a = p.get("/api/sales/999");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.json_body()["error"], "Not found");
}

TEST_F(BillView, ListIsNewestFirstWithMoneyAndSeller) {
  const Bill first = worked_bill();
  const Bill second = worked_bill({{"amount_paid", 400}});
  const Bill third = worked_bill();
  // Two ways for a bill to have no known seller: no user id at all, and an id that matches no
  // user. Both must read "Owner" with a capital, while the untouched first bill shows the real
  // user name "owner".
  p.exec("UPDATE sales SET user_id=NULL WHERE id=?", {second.id});
  p.exec("UPDATE sales SET user_id=999 WHERE id=?", {third.id});

  auto a = p.get("/api/sales");
  ASSERT_EQ(a.status, 200) << a.body;
  const json list = a.json_body();
  ASSERT_EQ(list.size(), 3u);
  struct Expected { int64_t id; std::string sold_by; double paid, balance; };
  // Listed in the order the answer must have, the last bill made first. Only the second was part
  // paid: 1470 - 400 leaves 1070.
  const Expected expected[] = {
      {third.id, "Owner", 1470, 0}, {second.id, "Owner", 400, 1070}, {first.id, "owner", 1470, 0}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]["id"], expected[i].id);
    EXPECT_EQ(list[i]["sold_by"], expected[i].sold_by) << i;
    EXPECT_EQ(list[i]["paid"], expected[i].paid) << i;
    EXPECT_EQ(list[i]["balance"], expected[i].balance) << i;
    EXPECT_EQ(list[i]["profit"], 250.0);
    ASSERT_EQ(list[i]["items"].size(), 2u);
    // Each bill has its own pair of phones, so comparing the phone id proves that the items were
    // attached to the right bill and kept their order.
    EXPECT_EQ(list[i]["items"][0]["phone_id"], i == 0 ? third.a : i == 1 ? second.a : first.a);
    EXPECT_EQ(list[i]["items"][1]["price"], 500.0);
  }

  const json staff_list = p.get("/api/sales", staff_token()).json_body();
  ASSERT_EQ(staff_list.size(), 3u);
  for (const auto& sale : staff_list) {
    EXPECT_FALSE(sale.contains("profit"));
    EXPECT_TRUE(sale.contains("balance"));
  }
}

// A handset's refund offer is what was paid for it; once it is returned with
// that refund, nothing is owed on the bill, wherever the bill is shown.
TEST_F(BillView, AfterAReturnWithItsRefundNothingIsDueOnAnyList) {
  const Bill bill = worked_bill();
  // The bill's discount is shared over the lines by price. The 500 line carries 100 x 500/1500 =
  // 33.33, leaving 466.67, and with 5 % VAT that is 490. The two offers, 980 and 490, add up to
  // the total of 1470.
  const json items = p.get(bill.path()).json_body()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["paid_for"], 980.0);  // (1000 - 100 x 1000/1500) x 1.05
  EXPECT_EQ(items[1]["paid_for"], 490.0);
  EXPECT_EQ(p.get(bill.path(), staff_token()).json_body()["items"][1]["paid_for"], 490.0);

  const int64_t single = phone({{"sale_price", 300}});
  // A single line takes the whole discount: (300 - 10) x 1.05 = 304.50. The offer read back is
  // then sent unchanged as the refund amount.
  const int64_t sid = sell({{"phone_ids", {single}}, {"vat_percent", 5}, {"discount", 10}});
  const json paid_for = p.get("/api/sales/" + std::to_string(sid)).json_body()["items"][0]["paid_for"];
  EXPECT_EQ(paid_for, 304.5);
  ASSERT_EQ(p.post("/api/returns", {{"phone_id", single}, {"refund_amount", paid_for}}).status, 200);

  const json one = p.get("/api/sales/" + std::to_string(sid)).json_body();
  // The payments net to 304.5 - 304.5 = 0, so the balance returns to the full total. The due field
  // is the one that takes the return into account, and it must be 0 here, in the list and under
  // the due filter.
  EXPECT_EQ(one["balance"], 304.5);  // the total less the payments, the refund among them
  EXPECT_EQ(one["due"], 0.0);
  for (const auto& b : p.get("/api/sales").json_body()) {
    if (b["id"] == sid) {
      EXPECT_EQ(b["due"], 0.0);
    }
  }
  // The first bill is fully paid and the second is settled by its return, so nothing may match.
  // Without a limit the answer is a plain array; with one it is an object holding count, sums and
  // rows.
  EXPECT_EQ(p.get("/api/sales?due=1").json_body(), json::array());
  EXPECT_EQ(p.get("/api/sales?due=1&limit=10").json_body()["count"], 0);
  for (const auto& d : p.get("/api/dues").json_body()) EXPECT_NE(d["id"], sid);

  // The bill's page reads only its own returns.
  const json returns = p.get("/api/returns?sale_id=" + std::to_string(sid)).json_body();
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_EQ(returns[0]["phone_id"], single);
  EXPECT_EQ(p.get("/api/returns?sale_id=" + std::to_string(bill.id)).json_body(), json::array());
  // A sale id that is not a number is refused, not treated as no filter, which would have listed
  // the returns of other bills.
  EXPECT_EQ(p.get("/api/returns?sale_id=x").status, 400);
}

// Pages of the bill list hold the same bills as the whole list under the
// same filters, with the count and sums of every matching bill.
TEST_F(BillView, PagesAddUpToTheWholeFilteredList) {
  // Five bills priced 100 to 104 without VAT, dated 1 to 5 January. Odd positions are Apple, the
  // fourth belongs to Zainab, and the third and fifth are part paid, so each filter below picks a
  // different set.
  std::vector<int64_t> ids;
  for (int i = 0; i < 5; ++i) {
    const int64_t id = phone({{"brand", i % 2 ? "Apple" : "Nokia"}, {"sale_price", 100 + i}});
    json body = {{"phone_ids", {id}}, {"vat_percent", 0}, {"date", "2026-01-0" + std::to_string(i + 1)},
                 {"customer_name", i == 3 ? "Zainab" : "Omar"}};
    // Leaves 102 - 50 = 52 and 104 - 50 = 54 due, together the 106 expected for the unfiltered
    // list and for due=1.
    if (i == 2 || i == 4) body["amount_paid"] = 50;
    ids.push_back(sell(body));
  }
  auto ids_of = [](const json& bills) {
    std::vector<int64_t> out;
    for (const auto& b : bills) out.push_back(b["id"].get<int64_t>());
    return out;
  };
  const json whole = p.get("/api/sales").json_body();
  // The sums cover all bills that match the filter, whatever the page. For the date range they are
  // 101 + 102 + 103 = 306 in total, 101 + 50 + 103 = 254 paid and 52 due.
  struct Case { std::string filter; std::vector<int64_t> expected; double total, paid, due; };
  const Case cases[] = {
      {"", {ids[4], ids[3], ids[2], ids[1], ids[0]}, 510, 404, 106},
      {"q=apple", {ids[3], ids[1]}, 204, 204, 0},
      {"q=zain", {ids[3]}, 103, 103, 0},
      {"from=2026-01-02&to=2026-01-04", {ids[3], ids[2], ids[1]}, 306, 254, 52},
      {"due=1", {ids[4], ids[2]}, 206, 100, 106},
  };
  for (const auto& c : cases) {
    const json filtered = p.get("/api/sales" + (c.filter.empty() ? "" : "?" + c.filter)).json_body();
    EXPECT_EQ(ids_of(filtered), c.expected) << c.filter;
    for (int size : {1, 2, 3}) {
      json pages = json::array();
      // The offset runs past the last match on purpose: with size 1 the sixth page is empty even
      // for the unfiltered list. Such a page must still report the full count and sums, and must
      // add no rows.
      for (int offset = 0; offset < 6; offset += size) {
        const json page = p.get("/api/sales?" + c.filter + "&limit=" + std::to_string(size) + "&offset=" +
                                std::to_string(offset)).json_body();
        EXPECT_EQ(page["count"], c.expected.size()) << c.filter;
        EXPECT_EQ(page["sums"], json({{"total", c.total}, {"paid", c.paid}, {"due", c.due}})) << c.filter;
        for (const auto& b : page["rows"]) pages.push_back(b);
      }
      // Joining the pages must give the unpaged answer exactly, so a bill repeated or skipped at a
      // page border, or a field that differs between the two forms, fails here.
      EXPECT_EQ(pages, filtered) << c.filter << " in pages of " << size;
    }
    for (const auto& b : filtered) {  // a filtered bill reads as in the whole list
      for (const auto& w : whole) {
        if (w["id"] == b["id"]) {
          EXPECT_EQ(w, b);
        }
      }
    }
  }
  // Bad paging and date values must be refused with an error text, not corrected silently. Both 0
  // and 1001 lie outside the accepted limits, and month 13 has the right shape but is no date.
  for (const char* bad : {"limit=0", "limit=1001", "limit=x", "limit=10&offset=-1", "from=2026-13-01", "to=yesterday"}) {
    auto a = p.get(std::string("/api/sales?") + bad);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_TRUE(a.json_body().contains("error")) << bad;
  }
}

TEST_F(BillView, ListGivesEveryBillItsOwnItemsAcrossALongList) {
  const Bill first = worked_bill();
  const Bill second = worked_bill();
  // Leaves a bill with no lines between others that have some. It must come back with an empty
  // items array and must not pick up a neighbour's lines.
  p.exec("DELETE FROM sale_items WHERE sale_id=?", {second.id});
  // A line whose bill is gone, and a long run of one-line bills after them.
  p.exec("INSERT INTO sale_items(sale_id, phone_id, brand, model, price) VALUES(?, ?, 'Stray', 'Line', 1)",
         {second.id + 5000, first.a});
  // The recursive query counts n from 1 to 300 and makes one bill for each, with n as its total,
  // so every expected figure can be worked out from the invoice number.
  p.exec(
      "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 300) "
      "INSERT INTO sales(invoice_no, date, total, user_id) SELECT 'BULK-' || n, '2026-01-01', n, NULL FROM k");
  // Each line carries its bill's invoice number as the model, so a line attached to the wrong bill
  // is seen at once. The phone id is the same for all and plays no part in that check.
  p.exec(
      "INSERT INTO sale_items(sale_id, phone_id, brand, model, price) "
      "SELECT id, ?, 'Bulk', invoice_no, total FROM sales WHERE invoice_no LIKE 'BULK-%'",
      {first.b});
  // Half of each total is paid. Dividing by 2.0 keeps the fraction, so BULK-299 has 149.5 paid and
  // 149.5 left.
  p.exec(
      "INSERT INTO payments(sale_id, amount, date, method) SELECT id, total / 2.0, '2026-01-01', 'Cash' FROM sales "
      "WHERE invoice_no LIKE 'BULK-%'");

  auto a = p.get("/api/sales");
  ASSERT_EQ(a.status, 200);
  const json list = a.json_body();
  // 300 bulk bills and the two real ones. The stray line refers to a sale that does not exist, and
  // it must not add a bill of its own.
  ASSERT_EQ(list.size(), 302u);
  for (size_t i = 0; i < 300; ++i) {
    const json& bill = list[i];
    // The newest comes first, so position 0 holds BULK-300 and position 299 holds BULK-1. The two
    // real bills were stored earlier and follow at 300 and 301.
    const std::string invoice = "BULK-" + std::to_string(300 - i);
    ASSERT_EQ(bill["invoice_no"], invoice) << i;
    ASSERT_EQ(bill["items"].size(), 1u) << invoice;
    EXPECT_EQ(bill["items"][0]["model"], invoice);
    EXPECT_EQ(bill["paid"], (300 - i) / 2.0) << invoice;
    EXPECT_EQ(bill["balance"], (300 - i) / 2.0) << invoice;
  }
  EXPECT_EQ(list[300]["id"], second.id);
  EXPECT_EQ(list[300]["items"], json::array());
  EXPECT_EQ(list[301]["id"], first.id);
  ASSERT_EQ(list[301]["items"].size(), 2u);
  EXPECT_EQ(list[301]["items"][0]["phone_id"], first.a);
  EXPECT_EQ(list[301]["items"][1]["phone_id"], first.b);
  // Searches the raw answer text, so the orphan line would be found under any bill or field.
  EXPECT_EQ(a.body.find("Stray"), std::string::npos);
}

TEST_F(BillEdit, RemovingAHandsetRepricesTheBillAndPaysTheDifferenceBack) {
  const Bill bill = worked_bill({{"customer_phone", "0507770000"}});
  // The columns an edit must leave alone, read before the change and compared again at the end.
  // The customer phone in the sale gives the test a customer row to watch as well.
  const json sale_before = p.row(
      "SELECT invoice_no, created_at, user_id, customer_id, points_earned, warranty_until, "
      "currency, fx_rate FROM sales WHERE id=?",
      {bill.id});
  const json customer_before = p.row("SELECT * FROM customers");
  const json phone_b_before = p.row("SELECT sale_price FROM phones WHERE id=?", {bill.b});

  // The discount stays at 100 and now falls on the 1000 line alone: 900 plus 45 VAT is 945, and
  // profit is 900 - 800 = 100. Of the 1470 already paid, 1470 - 945 = 525 goes back.
  auto a = p.put(bill.path(), {{"remove_phone_ids", {bill.b}}});
  ASSERT_EQ(a.status, 200) << a.body;
  const json r = a.json_body();
  EXPECT_EQ(r["subtotal"], 1000.0);
  EXPECT_EQ(r["discount"], 100.0);
  EXPECT_EQ(r["vat_amount"], 45.0);
  EXPECT_EQ(r["total"], 945.0);
  EXPECT_EQ(r["profit"], 100.0);
  EXPECT_EQ(r["refunded"], 525.0);
  EXPECT_EQ(r["returned"], json({"Apple iPhone 12"}));
  EXPECT_EQ(r["returned_count"], 1);
  EXPECT_EQ(r["paid"], 945.0);
  EXPECT_EQ(r["balance"], 0.0);
  ASSERT_EQ(r["items"].size(), 1u);
  EXPECT_EQ(r["items"][0]["phone_id"], bill.a);
  // The first payment keeps its 1470, and the money returned is a separate negative row. Their
  // sum, 945, is the paid figure of the answer.
  EXPECT_EQ(payments(bill.id),
            json({{{"amount", 1470.0}, {"date", today()}, {"method", "Cash"}, {"notes", "at sale"}},
                  {{"amount", -525.0}, {"date", today()}, {"method", "Cash"}, {"notes", "refund - returned Apple iPhone 12"}}}));

  // The handset is back for sale; no return is recorded for it.
  EXPECT_EQ(p.row("SELECT status, sold_at, sale_price FROM phones WHERE id=?", {bill.b}),
            json({{"status", "In Stock"}, {"sold_at", ""}, {"sale_price", phone_b_before["sale_price"]}}));
  EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE phone_id=? AND event='returned'", {bill.b}),
            "INV-1001 - removed from bill, back In Stock");
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM returns"), 0);
  EXPECT_EQ(p.scalar("SELECT status FROM phones WHERE id=?", {bill.a}), "Sold");
  // The audit text gives the total before and after but only the new paid sum. The returned and
  // refund parts follow here because a handset left the bill.
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='sale.edit'"),
            "INV-1001 total=1470.00->945.00 paid-> 945.00 returned=1 refund=525.00");
  // Number, seller, customer record and points stay as the sale left them.
  EXPECT_EQ(
      p.row("SELECT invoice_no, created_at, user_id, customer_id, points_earned, warranty_until, currency, fx_rate "
            "FROM sales WHERE id=?",
            {bill.id}),
      sale_before);
  EXPECT_EQ(p.row("SELECT * FROM customers"), customer_before);
}

TEST_F(BillEdit, DiscountNeverExceedsWhatIsLeftOnTheBill) {
  const Bill bill = worked_bill();
  // Only the 1000 line is left, so a discount of 1200 is cut to 1000 instead of being refused or
  // making the total negative. The bill then costs nothing: the whole 1470 goes back, and profit
  // is 0 - 800.
  auto a = p.put(bill.path(), {{"remove_phone_ids", {bill.b}}, {"discount", 1200}});
  ASSERT_EQ(a.status, 200) << a.body;
  const json r = a.json_body();
  EXPECT_EQ(r["discount"], 1000.0);
  EXPECT_EQ(r["vat_amount"], 0.0);
  EXPECT_EQ(r["total"], 0.0);
  EXPECT_EQ(r["profit"], -800.0);
  EXPECT_EQ(r["refunded"], 1470.0);
  EXPECT_EQ(r["balance"], 0.0);
}

TEST_F(BillEdit, NewFirstPaymentKeepsLaterPaymentsAndRefundsTheExcess) {
  const Bill bill = worked_bill({{"amount_paid", 1000}});
  // Settles the bill with a second payment by another method, so the test can tell the row an edit
  // rewrites from the rows it must keep.
  auto c = p.post("/api/dues/collect", {{"sale_id", bill.id}, {"amount", 470}, {"method", "Card"}});
  ASSERT_EQ(c.status, 200) << c.body;

  // amount_paid replaces the first payment only. The rows then hold 1470 + 470 = 1940 against a
  // total of 1470, so 470 is paid back in a third row and the net paid sum is 1470.
  auto a = p.put(bill.path(), {{"amount_paid", 1470}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body()["refunded"], 470.0);
  EXPECT_EQ(a.json_body()["paid"], 1470.0);
  EXPECT_EQ(a.json_body()["balance"], 0.0);
  EXPECT_EQ(payments(bill.id),
            json({{{"amount", 1470.0}, {"date", today()}, {"method", "Cash"}, {"notes", "at sale"}},
                  {{"amount", 470.0}, {"date", today()}, {"method", "Card"}, {"notes", ""}},
                  {{"amount", -470.0}, {"date", today()}, {"method", "Cash"}, {"notes", "refund - bill edited"}}}));
  // No handset was removed, so the text ends at the paid sum even though 470 was paid back.
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='sale.edit'"),
            "INV-1001 total=1470.00->1470.00 paid-> 1470.00");

  // Lowered, the bill is due again and nothing is paid back; raised above
  // the total, the first payment stops at the total: with the collected 470
  // and its refund the bill is paid exactly, so no second refund.
  a = p.put(bill.path(), {{"amount_paid", 100}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body()["refunded"], 0.0);
  // The first row is now 100, while the collected 470 and its refund cancel out: 1470 - 100 =
  // 1370.
  EXPECT_EQ(a.json_body()["balance"], 1370.0);
  // Sent as text to show that numbers in strings are accepted. The amount above the total is
  // lowered to 1470, not refused.
  a = p.put(bill.path(), {{"amount_paid", "9999"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body()["refunded"], 0.0);
  EXPECT_EQ(a.json_body()["balance"], 0.0);
  EXPECT_EQ(p.scalar("SELECT amount FROM payments WHERE sale_id=? ORDER BY id LIMIT 1", {bill.id}), 1470.0);
  // Both later edits rewrote the first row in place, so there are still just the sale payment, the
  // collection and the one refund.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments WHERE sale_id=?", {bill.id}), 3);
}

TEST_F(BillEdit, NewPricesChangeTheLineAndThePhonesSellingPrice) {
  const Bill bill = worked_bill();
  // A price for a phone not on the bill does nothing.
  auto a = p.put(bill.path(), {{"prices", {{std::to_string(bill.a), "1100"}, {"99999", 5}}}});
  ASSERT_EQ(a.status, 200) << a.body;
  const json r = a.json_body();
  EXPECT_EQ(r["subtotal"], 1600.0);
  EXPECT_EQ(r["vat_amount"], 75.0);
  EXPECT_EQ(r["total"], 1575.0);
  EXPECT_EQ(r["profit"], 350.0);
  EXPECT_EQ(r["balance"], 105.0);
  EXPECT_EQ(r["refunded"], 0.0);
  EXPECT_EQ(r["items"][0]["price"], 1100.0);
  EXPECT_EQ(p.scalar("SELECT sale_price FROM phones WHERE id=?", {bill.a}), 1100.0);
  // A dearer bill adds no payment row. The 1470 paid stays as it is, and the difference of 105 is
  // left as the balance.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments"), 1);
}

TEST_F(BillEdit, TextFieldsAndTheFooterFollowTheirOwnRules) {
  const Bill bill = worked_bill({{"customer_name", "Omar"}, {"notes", "first"}});
  // The steps run in order on one bill, so each expected row also holds what earlier steps left
  // behind. Moving or removing a step changes what the later ones must expect.
  struct Step { json body; json expected; };
  // Texts are trimmed before they are stored. The footer is the one field that null clears, and it
  // is cut to 300 characters, not bytes: 310 of the two-byte letters become 300 letters, which is
  // 600 bytes.
  const Step steps[] = {
      // A name-only edit writes no payment and pays nothing back.
      {{{"customer_name", "  Ali  "}},
       {{"customer_name", "Ali"}, {"date", today()}, {"payment_method", "Cash"}, {"notes", "first"}, {"footer_note", nullptr}}},
      // Empty date and method keep the old ones; empty notes clear them.
      {{{"date", ""}, {"payment_method", " "}, {"notes", ""}, {"customer_phone", " 0508 "}},
       {{"customer_name", "Ali"}, {"date", today()}, {"payment_method", "Cash"}, {"notes", ""}, {"footer_note", nullptr}}},
      {{{"date", "2024-02-01"}, {"payment_method", " Card "}, {"footer_note", "  Thanks  "}},
       {{"customer_name", "Ali"}, {"date", "2024-02-01"}, {"payment_method", "Card"}, {"notes", ""}, {"footer_note", "Thanks"}}},
      // Null keeps the texts; an absent footer is kept too.
      {{{"customer_name", nullptr}, {"notes", nullptr}, {"date", nullptr}},
       {{"customer_name", "Ali"}, {"date", "2024-02-01"}, {"payment_method", "Card"}, {"notes", ""}, {"footer_note", "Thanks"}}},
      {{{"footer_note", repeat("\u00e9", 310)}},
       {{"customer_name", "Ali"}, {"date", "2024-02-01"}, {"payment_method", "Card"}, {"notes", ""},
        {"footer_note", repeat("\u00e9", 300)}}},
      {{{"footer_note", nullptr}},
       {{"customer_name", "Ali"}, {"date", "2024-02-01"}, {"payment_method", "Card"}, {"notes", ""}, {"footer_note", nullptr}}},
  };
  for (const auto& s : steps) {
    auto a = p.put(bill.path(), s.body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json_body()["refunded"], 0.0) << s.body.dump();
    EXPECT_EQ(a.json_body()["returned_count"], 0);
    EXPECT_EQ(p.row("SELECT customer_name, date, payment_method, notes, footer_note FROM sales WHERE id=?", {bill.id}),
              s.expected)
        << s.body.dump();
    // Text edits send no money fields, so the total and profit must come out the same after the
    // bill is worked out again.
    EXPECT_EQ(p.row("SELECT total, profit FROM sales WHERE id=?", {bill.id}),
              json({{"total", 1470.0}, {"profit", 250.0}}));
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments"), 1) << s.body.dump();
  }
  EXPECT_EQ(p.scalar("SELECT customer_phone FROM sales WHERE id=?", {bill.id}), "0508");
  // Takes the oldest entry, the one from the name-only edit, which shows that an edit without any
  // change in money is recorded as well.
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='sale.edit' ORDER BY id LIMIT 1"),
            "INV-1001 total=1470.00->1470.00 paid-> 1470.00");
}

TEST_F(BillEdit, RefusalsComeInOrderAndChangeNothing) {
  const Bill bill = worked_bill();
  // A bill written straight into the table without lines, to reach the refusal for a bill that has
  // nothing to edit.
  p.exec("INSERT INTO sales(invoice_no, date, total) VALUES('INV-EMPTY', '2024-01-01', 10)");
  const std::string empty_bill = "/api/sales/" + p.scalar("SELECT id FROM sales WHERE invoice_no='INV-EMPTY'").dump();
  const std::string ka = std::to_string(bill.a);
  // The cases use 9 as a phone that is not on the bill. Should the ids ever come out as 9, the
  // test stops here instead of failing later with a puzzling message.
  ASSERT_NE(bill.a, 9);
  ASSERT_NE(bill.b, 9);

  struct Case { std::string path; json body; int status; std::string error; };
  // Many bodies hold two faults at once, and the expected text shows which check comes first. A
  // bad discount sent with a bad amount_paid, for instance, reports the discount. The checks run
  // from the bill to the removals, the prices, the discount and VAT, and then the paid amount.
  const Case cases[] = {
      {"/api/sales/999", {{"remove_phone_ids", "x"}}, 404, "Not found"},
      {empty_bill, {{"remove_phone_ids", "x"}}, 400, "This bill has no items to edit."},
      {bill.path(), {{"remove_phone_ids", "5"}, {"prices", {{"x", 1}}}}, 400, "remove_phone_ids must be a list."},
      {bill.path(), {{"remove_phone_ids", {bill.b, "x"}}}, 400, "Bad phone id to return."},
      {bill.path(), {{"remove_phone_ids", {9}}}, 400, "Phone #9 is not on this bill."},
      {bill.path(), {{"remove_phone_ids", {bill.a, bill.b}}}, 400,
       "Every item would be removed \u2014 use Delete bill to take the whole invoice back."},
      {bill.path(), {{"remove_phone_ids", {bill.b}}, {"prices", {{"x", 10}}}, {"discount", "abc"}}, 400,
       "Bad price for item #x."},
      {bill.path(), {{"prices", {{ka, "abc"}}}}, 400, "Bad price for item #" + ka + "."},
      {bill.path(), {{"prices", {{ka, -5}}}, {"discount", "abc"}}, 400, "Item prices cannot be negative."},
      {bill.path(), {{"discount", "abc"}, {"amount_paid", "x"}}, 400, "Discount and VAT must be numbers."},
      {bill.path(), {{"vat_percent", ""}}, 400, "Discount and VAT must be numbers."},
      {bill.path(), {{"discount", -1}, {"amount_paid", "x"}}, 400, "Discount cannot be negative."},
      {bill.path(), {{"discount", 1e13}}, 400, "The discount must be a number from 0 to 1,000,000,000,000."},
      {bill.path(), {{"vat_percent", 101}}, 400, "VAT must be a number from 0 to 100."},
      {bill.path(), {{"vat_percent", -99}}, 400, "VAT must be a number from 0 to 100."},
      {bill.path(), {{"prices", {{ka, 1e300}}}}, 400, "An item price must be a number from 0 to 1,000,000,000,000."},
      {bill.path(), {{"customer_name", std::string(201, 'x')}}, 400, "The customer's name can be at most 200 characters."},
      {bill.path(), {{"notes", std::string(2001, 'x')}}, 400, "The notes can be at most 2,000 characters."},
      {bill.path(), {{"amount_paid", 1e13}}, 400, "The paid amount must be a number from 0 to 1,000,000,000,000."},
      // These two are checked before anything is written too.
      {bill.path(), {{"remove_phone_ids", {bill.b}}, {"customer_name", "Zed"}, {"footer_note", "x"}, {"amount_paid", "abc"}},
       400, "Paid amount must be a number."},
      {bill.path(), {{"prices", {{ka, 900}}}, {"amount_paid", -1}}, 400, "Paid amount cannot be negative."},
  };
  // Taken once, after the setup and before the first case. Each refusal is compared with this same
  // state, so the first case to report a difference is the one that wrote something.
  const json before = snapshot();
  for (const auto& c : cases) {
    auto a = p.put(c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << " -> " << a.body;
    EXPECT_EQ(a.json_body()["error"], c.error) << c.body.dump();
    EXPECT_EQ(snapshot(), before) << c.body.dump();
  }
}

TEST_F(BillDelete, RestockingIsTheDefaultAndPaymentsGoWithTheBill) {
  // Restock is what the audit text must say, written as True or False. A missing value and "1"
  // restock the phones, while "0" and "no" leave them sold.
  struct Case { std::string query; std::string status; std::string restock; };
  const Case cases[] = {
      {"", "In Stock", "True"}, {"?restock=1", "In Stock", "True"}, {"?restock=0", "Sold", "False"},
      {"?restock=no", "Sold", "False"}};
  for (const auto& c : cases) {
    const Bill bill = worked_bill({{"customer_phone", "0508880000"}});
    // A refund row and a return pointing at the bill.
    p.exec("INSERT INTO payments(sale_id, amount, notes) VALUES(?, -50, 'refund - bill edited')", {bill.id});
    p.exec("INSERT INTO returns(phone_id, sale_id, refund_amount) VALUES(?, ?, 0)", {bill.b, bill.id});
    const std::string invoice = p.scalar("SELECT invoice_no FROM sales WHERE id=?", {bill.id}).get<std::string>();
    // Read after the sale and the inserted rows, so only the deletion can cause a difference.
    // Earlier rounds leave their own rows behind, which is why whole tables are compared and not
    // counts from zero.
    const json events = p.rows("SELECT * FROM phone_events");
    const json loyalty = p.rows("SELECT * FROM loyalty_tx");
    const json customers = p.rows("SELECT * FROM customers");

    auto a = p.del(bill.path() + c.query);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json_body()["ok"], true);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM sales WHERE id=?", {bill.id}), 0);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM sale_items WHERE sale_id=?", {bill.id}), 0);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments WHERE sale_id=?", {bill.id}), 0) << "refund rows included";
    for (int64_t id : {bill.a, bill.b}) {
      const json ph = p.row("SELECT status, sold_at FROM phones WHERE id=?", {id});
      EXPECT_EQ(ph["status"], c.status) << c.query;
      // Compares two truths: the sold date must be empty exactly when the phone is back in stock,
      // and must still be there when restocking was turned off.
      EXPECT_EQ(ph["sold_at"] == "", c.status == "In Stock") << c.query;
    }
    // The newest entry is taken because earlier rounds have already written theirs. The total has
    // one decimal here, unlike the two decimals in the audit text of an edit.
    EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='sale.delete' ORDER BY id DESC LIMIT 1"),
              invoice + " total=1470.0 restock=" + c.restock);
    // No history, loyalty or return is touched.
    EXPECT_EQ(p.rows("SELECT * FROM phone_events"), events);
    EXPECT_EQ(p.rows("SELECT * FROM loyalty_tx"), loyalty);
    EXPECT_EQ(p.rows("SELECT * FROM customers"), customers);
    // The return outlives its bill and keeps the old sale id.
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM returns WHERE sale_id=?", {bill.id}), 1);
  }
  auto a = p.del("/api/sales/999");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.json_body()["error"], "Not found");
}

// A phone sold on bill A, returned, and sold again on bill B stands on both
// bills. Taking it off A (by deleting A or by the editor) must leave it sold
// on B, or it would be sold a third time.
TEST_F(BillDelete, AnOldBillRestocksOnlyPhonesItIsStillTheNewestBillOf) {
  // The three ways to take the phone off the old bill: deleting with the default, deleting with
  // restocking asked for, and removing the line in the editor.
  for (const std::string how : {"delete", "delete-restock", "edit"}) {
    const int64_t again = phone({{"sale_price", 300}});
    // A second phone is needed because the editor refuses to remove every item. It also shows that
    // a deletion still restocks phones that were not sold again.
    const int64_t other = phone({{"sale_price", 200}});
    const int64_t a = sell({{"phone_ids", {again, other}}});
    ASSERT_EQ(p.post("/api/returns", {{"phone_id", again}}).status, 200);
    const int64_t b = sell({{"phone_ids", {again}}});
    const std::string path = "/api/sales/" + std::to_string(a);

    auto ans = how == "edit" ? p.put(path, {{"remove_phone_ids", {again}}})
                             : p.del(path + (how == "delete" ? "" : "?restock=1"));
    ASSERT_EQ(ans.status, 200) << how << " " << ans.body;
    EXPECT_EQ(p.scalar("SELECT status FROM phones WHERE id=?", {again}), "Sold") << how;
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM sale_items WHERE sale_id=? AND phone_id=?", {b, again}), 1) << how;
    // Tries the sale the rule is there to prevent. A phone wrongly put back in stock would be
    // accepted here.
    auto third = p.post("/api/sales", {{"phone_ids", {again}}});
    EXPECT_EQ(third.status, 400) << how << " " << third.body;
    // A phone the old bill still holds as its newest comes back as before.
    EXPECT_EQ(p.scalar("SELECT status FROM phones WHERE id=?", {other}), how == "edit" ? "Sold" : "In Stock") << how;
  }
}

TEST_F(SaleReturn, PhoneGoesBackInItsConditionWithItsRefund) {
  // paid_back says whether a refund row must exist among the payments. It is not the same as a
  // refund above zero: 0.004 is kept on the return but rounds to 0.00 as money, so no row is
  // written.
  struct Case { json body; std::string condition, reason; double refund; bool paid_back; };
  // An unknown condition such as "Broken" falls back to In Stock, and a missing reason becomes
  // "Other". Reserved, Repair and For Parts are kept as given.
  const Case cases[] = {
      {{{"condition_after", "Repair"}}, "Repair", "Other", 0, false},
      {{{"condition_after", "Broken"}, {"reason", "Faulty"}, {"refund_amount", 100}}, "In Stock", "Faulty", 100, true},
      {{{"condition_after", "For Parts"}, {"refund_amount", "0.004"}}, "For Parts", "Other", 0.004, false},
      {{{"condition_after", "Reserved"}, {"refund_amount", 0}, {"notes", "  box missing "}}, "Reserved", "Other", 0,
       false},
      {{{"refund_amount", 49.999}}, "In Stock", "Other", 49.999, true},
  };
  for (const auto& c : cases) {
    const int64_t id = phone({{"sale_price", 300}});
    const int64_t sid = sell({{"phone_ids", {id}}, {"payment_method", "Card"}});
    const json bill_before = p.row("SELECT * FROM sales WHERE id=?", {sid});
    // Counted after the phone and the sale are in place, so the check at the end of the round sees
    // only what the return itself adds.
    const json audit = p.scalar("SELECT COUNT(*) FROM audit");

    json body = c.body;
    body["phone_id"] = id;
    auto a = p.post("/api/returns", body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json_body()["ok"], true);
    const json ret = p.row(
        "SELECT phone_id, sale_id, date, reason, condition_after, refund_amount, notes FROM returns "
        "WHERE id=?",
        {a.json_body()["id"]});
    EXPECT_EQ(ret, json({{"phone_id", id}, {"sale_id", sid}, {"date", today()}, {"reason", c.reason},
                         {"condition_after", c.condition}, {"refund_amount", c.refund},
                         {"notes", c.body.contains("notes") ? "box missing" : ""}}))
        << c.body.dump();
    EXPECT_EQ(p.row("SELECT status, sold_at, sale_price FROM phones WHERE id=?", {id}),
              json({{"status", c.condition}, {"sold_at", ""}, {"sale_price", 300.0}}));
    json refunds = p.rows("SELECT amount, date, method, notes FROM payments WHERE sale_id=? AND amount < 0", {sid});
    // The payment holds the rounded sum and the return the exact one: 49.999 stays on the return,
    // while -50.00 goes into the payments. The method is Card, taken over from the bill.
    const json expected_refunds =
        c.paid_back ? json({{{"amount", -std::stod(two(c.refund))}, {"date", today()}, {"method", "Card"},
                             {"notes", "return refund - " + c.reason}}})
                    : json::array();
    EXPECT_EQ(refunds, expected_refunds) << c.body.dump();
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments WHERE sale_id=?", {sid}), c.paid_back ? 2 : 1);
    // The history text shows the refund with two decimals even when nothing was paid, as in "Other
    // - refund 0.00 - now Repair".
    EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE phone_id=? AND event='returned'", {id}),
              c.reason + " - refund " + two(c.refund) + " - now " + c.condition);
    // The bill stays as it was, and no audit entry is written.
    EXPECT_EQ(p.row("SELECT * FROM sales WHERE id=?", {sid}), bill_before);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM sale_items WHERE sale_id=?", {sid}), 1);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM audit"), audit);
  }
}

TEST_F(SaleReturn, RefundGoesToTheNewestBillOfAPhoneSoldTwice) {
  const int64_t id = phone({{"sale_price", 300}});
  const int64_t first = sell({{"phone_ids", {id}}, {"payment_method", "Card"}});
  ASSERT_EQ(p.post("/api/returns", {{"phone_id", id}}).status, 200);
  // The two sales use different methods so that the refund shows which bill it followed. A blank
  // method on the newer one must lead to Cash, not to an empty text or the older bill's Card.
  const int64_t second = sell({{"phone_ids", {id}}, {"payment_method", " "}});
  auto a = p.post("/api/returns", {{"phone_id", id}, {"refund_amount", 10}, {"reason", "Changed mind"}});
  ASSERT_EQ(a.status, 200) << a.body;
  // The return finds the bill by itself, since the request names only the phone. Picking the older
  // sale would put the refund on a bill whose return was already recorded.
  EXPECT_EQ(p.scalar("SELECT sale_id FROM returns WHERE id=?", {a.json_body()["id"]}), second);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments WHERE sale_id=? AND amount < 0", {first}), 0);
  EXPECT_EQ(p.row("SELECT amount, method, notes FROM payments WHERE sale_id=? AND amount < 0", {second}),
            json({{"amount", -10.0}, {"method", "Cash"}, {"notes", "return refund - Changed mind"}}));
}

TEST_F(SaleReturn, OnlySoldPhonesComeBackAndRefusalsStoreNothing) {
  const int64_t in_stock = phone();
  const int64_t reserved = phone({{"status", "Reserved"}});
  const int64_t sold = phone({{"sale_price", 300}});
  sell({{"phone_ids", {sold}}});
  struct Case { json body; int status; std::string error; };
  // A phone id that is not a number is answered like an unknown phone, with 404 and not 400. The
  // cases with a bad refund or reason use the sold phone, so the status check cannot be what
  // refuses them.
  const Case cases[] = {
      {{{"phone_id", 99999}}, 404, "Phone not found."},
      {{{"phone_id", "abc"}}, 404, "Phone not found."},
      {{{"phone_id", in_stock}, {"refund_amount", 10}}, 400, "Only Sold phones can be returned (this one is 'In Stock')."},
      {{{"phone_id", reserved}}, 400, "Only Sold phones can be returned (this one is 'Reserved')."},
      // The refund is money: a number from 0 up to the money ceiling.
      {{{"phone_id", sold}, {"refund_amount", "abc"}}, 400, "The refund must be a number."},
      {{{"phone_id", sold}, {"refund_amount", -10}}, 400, "The refund cannot be negative."},
      {{{"phone_id", sold}, {"refund_amount", 1e13}}, 400, "The refund must be a number from 0 to 1,000,000,000,000."},
      {{{"phone_id", sold}, {"reason", std::string(201, 'r')}}, 400, "The reason can be at most 200 characters."},
  };
  const json before = snapshot();
  for (const auto& c : cases) {
    auto a = p.post("/api/returns", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << " -> " << a.body;
    EXPECT_EQ(a.json_body()["error"], c.error) << c.body.dump();
    // The sold phone must still be Sold after each refusal, or the cases after it would be refused
    // for its status and not for the fault they test.
    EXPECT_EQ(snapshot(), before) << c.body.dump();
  }
}

TEST_F(SaleReturn, ListNamesThePhoneAndTheBillNewestFirst) {
  const Bill bill = worked_bill();
  ASSERT_EQ(p.post("/api/returns", {{"phone_id", bill.a}, {"reason", "Faulty"}}).status, 200);
  ASSERT_EQ(p.post("/api/returns", {{"phone_id", bill.b}}).status, 200);

  auto a = p.get("/api/returns");
  ASSERT_EQ(a.status, 200) << a.body;
  json list = a.json_body();
  ASSERT_EQ(list.size(), 2u);
  // The second handset was returned last, so it leads the list although it is the second line on
  // the bill.
  EXPECT_EQ(list[0]["phone_id"], bill.b);
  EXPECT_EQ(list[0]["brand"], "Apple");
  EXPECT_EQ(list[0]["model"], "iPhone 12");
  EXPECT_EQ(list[0]["code"], p.scalar("SELECT code FROM phones WHERE id=?", {bill.b}));
  EXPECT_EQ(list[0]["invoice_no"], "INV-1001");
  EXPECT_EQ(list[1]["phone_id"], bill.a);
  EXPECT_EQ(list[1]["model"], "S23");
  EXPECT_EQ(list[1]["reason"], "Faulty");

  // Once the bill and the phone are gone, their columns are null.
  ASSERT_EQ(p.del(bill.path()).status, 200);
  p.exec("DELETE FROM phones WHERE id=?", {bill.b});
  list = p.get("/api/returns").json_body();
  EXPECT_EQ(list[0]["invoice_no"], nullptr);
  EXPECT_EQ(list[0]["brand"], nullptr);
  EXPECT_EQ(list[0]["code"], nullptr);
  // Only the second phone was deleted. The first still exists, so its return keeps the model
  // although the bill is gone.
  EXPECT_EQ(list[1]["model"], "S23");
}

}  // namespace
