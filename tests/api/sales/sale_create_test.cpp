// Making a bill over HTTP: the money figures, the refusals in their order
// (each leaving the shop exactly as it was), the price and loss guards,
// loyalty points, the first payment, dates and warranty, invoice numbers, the
// bill currency and sales racing each other.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
using cvtest::today;
using cvtest::Headers;

const char* NONE_SELECTED = "Select at least one phone to sell.";
const char* NOT_FOUND = "One of the selected phones was not found.";
const char* NO_CUSTOMER = "Add the customer (phone number) first to redeem points.";
const char* VAT_RANGE = "VAT must be a number from 0 to 100.";
const char* DAYS_RANGE = "Warranty days must be a whole number from 0 to 3,650.";

std::string local_time(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
std::string now_moment() { return local_time("%Y-%m-%d %H:%M"); }

class SaleCreate : public ::testing::Test {
 protected:
  Program p;

  // A phone added through the stock endpoint; fields replace the defaults.
  int64_t phone(const json& fields = json::object()) { return cvtest::add_phone(p, fields); }
  Answer sell(const json& body, const Headers& headers = {}) const {
    return p.send("POST", "/api/sales", body.dump(), "application/json", headers);
  }
  void set(const std::string& key, const std::string& value) const {
    p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", {key, value});
  }
  int64_t customer(const std::string& phone_no, int64_t points) const {
    cv::Db db(p.db_path());
    db.run("INSERT INTO customers(name, phone, points, total_spent, visits, created_at) VALUES('Hana', ?, ?, 0, 0, '')",
           {phone_no, points});
    const int64_t id = db.last_insert_id();
    db.commit();
    return id;
  }
  // Every table a sale writes to.
  json snapshot() const {
    return cvtest::snapshot(p, {"sales", "sale_items", "payments", "phones", "phone_events", "customers", "loyalty_tx",
                                "settings", "audit"});
  }
};

TEST_F(SaleCreate, WorkedExampleStoresTheFiguresItemsPaymentAndSoldPhones) {
  // The second handset's price is typed at the till over its own 450.
  const int64_t a = phone({{"brand", "Samsung"}, {"model", "S23"}, {"color", "Black"}, {"storage", "256GB"},
                           {"grade", "A"}, {"purchase_price", 800}, {"sale_price", 1000}});
  const int64_t b = phone({{"model", "iPhone 12"}, {"purchase_price", 350}, {"sale_price", 450}});
  const std::string before = now_moment();
  auto ans = sell({{"phone_ids", {b, a}}, {"prices", {{std::to_string(b), "500"}}}, {"discount", 100},
                   {"vat_percent", 5}});
  ASSERT_EQ(ans.status, 200) << ans.body;
  const json r = ans.json_body();
  EXPECT_EQ(r["invoice_no"], "INV-1001");
  EXPECT_EQ(r["total"], 1470.0);
  EXPECT_EQ(r["profit"], 250.0);
  EXPECT_EQ(r["items"], 2);
  EXPECT_EQ(r["paid"], 1470.0);
  EXPECT_EQ(r["balance"], 0.0);
  EXPECT_EQ(r["currency"], "AED");
  EXPECT_EQ(r["fx_rate"], 1.0);
  EXPECT_EQ(r["total_in_currency"], 1470.0);
  EXPECT_EQ(r["points_earned"], 0);
  EXPECT_EQ(r["customer_points"], 0);

  const json sale = p.row("SELECT * FROM sales WHERE id=?", {r["id"]});
  EXPECT_EQ(sale["subtotal"], 1500.0);
  EXPECT_EQ(sale["discount"], 100.0);
  EXPECT_EQ(sale["vat_amount"], 70.0);
  EXPECT_EQ(sale["total"], 1470.0);
  EXPECT_EQ(sale["profit"], 250.0);
  EXPECT_EQ(sale["date"], today());
  EXPECT_EQ(sale["payment_method"], "Cash");
  EXPECT_EQ(sale["customer_id"], nullptr);
  EXPECT_EQ(sale["customer_name"], "");
  EXPECT_EQ(sale["user_id"], p.scalar("SELECT id FROM users WHERE username='owner'"));
  EXPECT_EQ(sale["footer_note"], nullptr);

  // Items in ascending phone id order, with copies of the phone's fields.
  const json items = p.rows(
      "SELECT phone_id, brand, model, color, storage, grade, price FROM sale_items "
      "WHERE sale_id=? ORDER BY id",
      {r["id"]});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], json({{"phone_id", a}, {"brand", "Samsung"}, {"model", "S23"}, {"color", "Black"},
                            {"storage", "256GB"}, {"grade", "A"}, {"price", 1000.0}}));
  EXPECT_EQ(items[1], json({{"phone_id", b}, {"brand", "Apple"}, {"model", "iPhone 12"}, {"color", ""},
                            {"storage", ""}, {"grade", ""}, {"price", 500.0}}));

  for (const auto& [id, price] : {std::pair{a, 1000.0}, std::pair{b, 500.0}}) {
    const json ph = p.row("SELECT status, sale_price, sold_at FROM phones WHERE id=?", {id});
    EXPECT_EQ(ph["status"], "Sold");
    EXPECT_EQ(ph["sale_price"], price) << "the till price becomes the phone's selling price";
    EXPECT_GE(ph["sold_at"].get<std::string>(), before);
    EXPECT_LE(ph["sold_at"].get<std::string>(), now_moment());
  }
  EXPECT_EQ(p.rows("SELECT details FROM phone_events WHERE event='sold' ORDER BY phone_id"),
            json({{{"details", "INV-1001 - Walk-in - 1000.00"}}, {{"details", "INV-1001 - Walk-in - 500.00"}}}));
  EXPECT_EQ(p.rows("SELECT amount, date, method, notes FROM payments WHERE sale_id=?", {r["id"]}),
            json({{{"amount", 1470.0}, {"date", today()}, {"method", "Cash"}, {"notes", "at sale"}}}));
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='invoice_next'"), "1002");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='sale'"), "INV-1001 total=1470.00 paid=1470.00 by=owner");
}

TEST_F(SaleCreate, ProfitTakesRepairsAndSupplierDiscountsAtTheMomentOfSale) {
  const int64_t a = phone({{"purchase_price", 800}, {"sale_price", 1000}});
  const int64_t b = phone({{"purchase_price", 350}, {"sale_price", 500}});
  ASSERT_EQ(p.post("/api/phone-repairs", {{"phone_id", a}, {"part", "LCD"}, {"amount", 20}, {"source", "Drawer"}}).status,
            200);
  ASSERT_EQ(
      p.post("/api/phone-discounts", {{"phone_id", b}, {"reason", "Other"}, {"amount", 10}, {"source", "Drawer"}}).status,
      200);
  auto ans = sell({{"phone_ids", {a, b}}, {"discount", 100}, {"vat_percent", 5}});
  ASSERT_EQ(ans.status, 200) << ans.body;
  EXPECT_EQ(ans.json_body()["total"], 1470.0) << "costs never reach the customer's bill";
  EXPECT_EQ(ans.json_body()["profit"], 240.0);
  EXPECT_EQ(p.scalar("SELECT profit FROM sales WHERE id=?", {ans.json_body()["id"]}), 240.0);
}

TEST_F(SaleCreate, RefusalsComeInOrderAndLeaveTheShopAsItWas) {
  const int64_t a = phone({{"purchase_price", 800}, {"sale_price", 1000}});
  const int64_t repair = phone({{"brand", "Nokia"}, {"model", "G21"}, {"imei1", "351999999999991"}});
  const int64_t reserved = phone({{"brand", "Nokia"}, {"model", "G22"}, {"imei1", "351999999999992"}});
  p.exec("UPDATE phones SET status='Repair' WHERE id=?", {repair});
  p.exec("UPDATE phones SET status='Reserved' WHERE id=?", {reserved});
  const int64_t holder = customer("0501110000", 500);
  const std::string ka = std::to_string(a);
  const std::string held = "Nokia G21 (351999999999991) is 'Repair' \u2014 only In Stock phones can be sold.";
  const std::string qqq = "QQQ is not in your currency list yet. Add it in Settings \u2192 Currencies & exchange rates.";
  const std::string eur =
      "No exchange rate saved for EUR yet. Set it in Settings \u2192 Currencies & exchange rates (or press \u2018Fetch "
      "live rates\u2019).";

  struct Case { json body; int status; std::string error; };
  const Case cases[] = {
      {json::object(), 400, NONE_SELECTED},
      {{{"phone_ids", json::array()}}, 400, NONE_SELECTED},
      {{{"phone_ids", {a, a}}}, 400, NOT_FOUND},
      {{{"phone_ids", {a, 99999}}}, 400, NOT_FOUND},
      // The lowest id that is not In Stock is named, whatever the order sent.
      {{{"phone_ids", {reserved, a, repair}}, {"currency", "QQQ"}}, 400, held},
      {{{"phone_ids", {a}}, {"currency", "QQQ"}, {"prices", {{ka, "abc"}}}}, 400, qqq},
      {{{"phone_ids", {a}}, {"currency", "eur"}}, 400, eur},
      {{{"phone_ids", {a}}, {"prices", {{ka, "abc"}}}, {"points_redeem", "x"}}, 400,
       "Bad wholesale price for phone #" + ka + "."},
      {{{"phone_ids", {a}}, {"prices", {{ka, -1}}}}, 400, "Wholesale prices cannot be negative."},
      // A new customer, too, waits until every check has passed.
      {{{"phone_ids", {a}}, {"customer_phone", "0502220000"}, {"points_redeem", "2.5"}}, 400,
       "Points to redeem must be a whole number."},
      {{{"phone_ids", {a}}, {"customer_phone", "0502220000"}, {"points_redeem", -3}}, 400,
       "Points to redeem cannot be negative."},
      {{{"phone_ids", {a}}, {"points_redeem", 5}}, 400, NO_CUSTOMER},
      {{{"phone_ids", {a}}, {"customer_phone", "0502220000"}, {"create_customer", false}, {"points_redeem", 5}}, 400,
       NO_CUSTOMER},
      {{{"phone_ids", {a}}, {"customer_phone", "0502220000"}, {"amount_paid", nullptr}}, 400,
       "Paid amount must be a number."},
      {{{"phone_ids", {a}}, {"customer_id", holder}, {"points_redeem", 100}, {"amount_paid", "ten"}}, 400,
       "Paid amount must be a number."},
      {{{"phone_ids", {a}}, {"customer_id", holder}, {"points_redeem", 100}, {"amount_paid", -1}}, 400,
       "Paid amount cannot be negative."},
      // Every number is finite and inside its field's range; every text within its length.
      {{{"phone_ids", {a}}, {"customer_phone", "0502220000"}, {"discount", "abc"}}, 400, "The discount must be a number."},
      {{{"phone_ids", {a}}, {"discount", -50}}, 400, "The discount cannot be negative."},
      {{{"phone_ids", {a}}, {"discount", 1e13}}, 400, "The discount must be a number from 0 to 1,000,000,000,000."},
      {{{"phone_ids", {a}}, {"customer_phone", "0502220000"}, {"vat_percent", "abc"}}, 400, VAT_RANGE},
      {{{"phone_ids", {a}}, {"vat_percent", -99}}, 400, VAT_RANGE},
      {{{"phone_ids", {a}}, {"vat_percent", 100.5}}, 400, VAT_RANGE},
      {{{"phone_ids", {a}}, {"vat_percent", 1e308}}, 400, VAT_RANGE},
      {{{"phone_ids", {a}}, {"vat_percent", "1e999"}}, 400, VAT_RANGE},
      {{{"phone_ids", {a}}, {"prices", {{ka, 1e13}}}}, 400, "A wholesale price must be a number from 0 to 1,000,000,000,000."},
      {{{"phone_ids", {a}}, {"customer_id", holder}, {"points_redeem", 1e10}}, 400,
       "Points to redeem must be a whole number from 0 to 1,000,000,000."},
      {{{"phone_ids", {a}}, {"warranty_days", 2147483647}}, 400, DAYS_RANGE},
      {{{"phone_ids", {a}}, {"warranty_days", -5}}, 400, DAYS_RANGE},
      {{{"phone_ids", {a}}, {"warranty_days", "abc"}}, 400, DAYS_RANGE},
      {{{"phone_ids", {a}}, {"amount_paid", 1e300}}, 400, "The paid amount must be a number from 0 to 1,000,000,000,000."},
      {{{"phone_ids", {a}}, {"notes", std::string(2001, 'n')}}, 400, "The notes can be at most 2,000 characters."},
      {{{"phone_ids", {a}}, {"customer_phone", std::string(61, '5')}}, 400,
       "The customer's phone number can be at most 60 characters."},
      {{{"phone_ids", {a}}, {"customer_name", std::string(201, 'x')}, {"customer_phone", "0502220000"}}, 400,
       "The customer's name can be at most 200 characters."},
  };
  const json before = snapshot();
  for (const auto& c : cases) {
    auto ans = sell(c.body);
    EXPECT_EQ(ans.status, c.status) << c.body.dump() << " -> " << ans.body;
    EXPECT_EQ(ans.json_body()["error"], c.error) << c.body.dump();
    EXPECT_EQ(snapshot(), before) << c.body.dump();
  }

  // No number was used up by the refused sales.
  auto ans = sell({{"phone_ids", {a}}});
  ASSERT_EQ(ans.status, 200) << ans.body;
  EXPECT_EQ(ans.json_body()["invoice_no"], "INV-1001");
}

TEST_F(SaleCreate, PriceGuardNamesTheFirstFourUnpricedHandsets) {
  const int64_t priced = phone({{"sale_price", 300}, {"purchase_price", 100}});
  std::vector<int64_t> unpriced;
  for (const char* model : {"N1", "", "N3", "N4", "N5"})
    unpriced.push_back(phone({{"brand", *model ? "Nokia" : ""}, {"model", model}, {"purchase_price", 10}}));
  const std::string nameless = "#" + std::to_string(unpriced[1]);
  const auto stop = [](const std::string& names) {
    return "STOP: no price set for " + names +
           ". The bill would total 0.00. Type a price in the POS price box (or edit the phone), or tick confirm to "
           "record it as a 0.00 sale.";
  };

  struct Case { json ids; json prices; std::string names; double profit; };
  const Case cases[] = {
      {{unpriced[0]}, json::object(), "Nokia N1", -10},
      {{unpriced[3], unpriced[2], unpriced[1], unpriced[0]}, json::object(), "Nokia N1, " + nameless + ", Nokia N3, Nokia N4",
       -40},
      {{unpriced[4], unpriced[3], unpriced[2], unpriced[1], unpriced[0]}, json::object(),
       "Nokia N1, " + nameless + ", Nokia N3, Nokia N4 ...", -50},
      // A price of 0 typed at the till counts the same; the priced phone is not named.
      {{priced, unpriced[0]}, {{std::to_string(priced), 0}}, "Apple iPhone 13, Nokia N1", -110},
  };
  const json before = snapshot();
  for (const auto& c : cases) {
    auto ans = sell({{"phone_ids", c.ids}, {"prices", c.prices}, {"vat_percent", 0}});
    EXPECT_EQ(ans.status, 400) << ans.body;
    const json r = ans.json_body();
    EXPECT_EQ(r["error"], stop(c.names)) << c.ids.dump();
    EXPECT_EQ(r["needs_confirm"], true);
    EXPECT_EQ(r["profit"], c.profit) << c.ids.dump();
  }
  EXPECT_EQ(snapshot(), before);

  // Confirmed, it is a 0.00 bill.
  auto ans = sell({{"phone_ids", {unpriced[0]}}, {"confirm_loss", true}});
  ASSERT_EQ(ans.status, 200) << ans.body;
  EXPECT_EQ(ans.json_body()["total"], 0.0);
  EXPECT_EQ(ans.json_body()["profit"], -10.0);
  EXPECT_EQ(p.scalar("SELECT amount FROM payments WHERE sale_id=?", {ans.json_body()["id"]}), 0.0);
}

TEST_F(SaleCreate, LossGuardStopsALosingBillUntilConfirmed) {
  struct Case { double buy, price, discount; std::string loss; double vat, total, profit; };
  const Case cases[] = {
      {150, 100, 0, "50.00", 5.0, 105.0, -50},
      // A discount above the subtotal: nothing left to tax or pay.
      {50, 100, 250, "200.00", 0.0, 0.0, -200},
  };
  for (const auto& c : cases) {
    const int64_t id = phone({{"purchase_price", c.buy}, {"sale_price", c.price}});
    const json body = {{"phone_ids", {id}}, {"discount", c.discount}, {"vat_percent", 5}};
    const json before = snapshot();
    auto ans = sell(body);
    EXPECT_EQ(ans.status, 400);
    EXPECT_EQ(ans.json_body()["error"], "STOP: this sale LOSES " + c.loss + " AED. Tick confirm to proceed.");
    EXPECT_EQ(ans.json_body()["needs_confirm"], true);
    EXPECT_EQ(ans.json_body()["profit"], c.profit);
    EXPECT_EQ(snapshot(), before);

    json confirmed = body;
    confirmed["confirm_loss"] = true;
    ans = sell(confirmed);
    ASSERT_EQ(ans.status, 200) << ans.body;
    const json sale =
        p.row("SELECT discount, vat_amount, total, profit FROM sales WHERE id=?", {ans.json_body()["id"]});
    EXPECT_EQ(sale, json({{"discount", c.discount}, {"vat_amount", c.vat}, {"total", c.total}, {"profit", c.profit}}));
  }
}

TEST_F(SaleCreate, StaffDiscountIsIgnoredWhileTheirPointsStillLowerTheBill) {
  const std::string token = cvtest::staff_token(p);
  ASSERT_FALSE(token.empty());
  const Headers staff = cvtest::with_token(token);
  const int64_t id = phone({{"purchase_price", 500}, {"sale_price", 1000}});
  customer("0503330000", 500);

  auto ans = sell({{"phone_ids", {id}}, {"discount", 50}, {"points_redeem", 100}, {"customer_phone", "0503330000"},
                   {"vat_percent", 5}},
                  staff);
  ASSERT_EQ(ans.status, 200) << ans.body;
  const json r = ans.json_body();
  // Only the 100 points' value comes off: 900 + 45.00 VAT.
  EXPECT_EQ(r["total"], 945.0);
  EXPECT_FALSE(r.contains("profit")) << "the profit would tell staff the phone's cost";
  EXPECT_EQ(p.scalar("SELECT profit FROM sales WHERE id=?", {r["id"]}), 400.0);
  EXPECT_EQ(r["points_redeemed"], 100);
  EXPECT_EQ(r["points_earned"], 18);
  EXPECT_EQ(r["customer_points"], 418);
  EXPECT_EQ(p.scalar("SELECT discount FROM sales WHERE id=?", {r["id"]}), 100.0);
  EXPECT_EQ(p.scalar("SELECT u.username FROM sales s JOIN users u ON u.id = s.user_id WHERE s.id=?", {r["id"]}),
            "sara");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='sale'"), "INV-1001 total=945.00 paid=945.00 by=sara");
}

TEST_F(SaleCreate, StaffBelowCostNeedsTheOwnerAndLearnsNoCost) {
  const std::string token = cvtest::staff_token(p);
  ASSERT_FALSE(token.empty());
  const Headers staff = cvtest::with_token(token);
  const int64_t id = phone({{"purchase_price", 1234.55}, {"sale_price", 1000}});
  const std::string key = std::to_string(id);
  const std::string owner_must =
      "STOP: this sale is below what the shop paid for the phone(s). The owner must approve it before you go ahead.";
  const std::string no_price =
      "STOP: no price set for Apple iPhone 13. The bill would total 0.00. Type a price in the POS price box (or edit "
      "the phone), or tick confirm to record it as a 0.00 sale.";

  struct Case { json body; std::string error; };
  const Case cases[] = {
      {{{"phone_ids", {id}}}, owner_must},
      {{{"phone_ids", {id}}, {"prices", {{key, 0}}}}, no_price},
  };
  const json before = snapshot();
  for (const auto& c : cases) {
    auto ans = sell(c.body, staff);
    EXPECT_EQ(ans.status, 400) << ans.body;
    const json r = ans.json_body();
    EXPECT_EQ(r["error"], c.error) << c.body.dump();
    EXPECT_EQ(r["needs_confirm"], true) << ans.body;
    EXPECT_FALSE(r.contains("profit")) << ans.body;
    EXPECT_EQ(ans.body.find("234"), std::string::npos) << "no figure of the cost: " << ans.body;
    EXPECT_EQ(snapshot(), before) << c.body.dump();
  }

  // Once the owner has approved, staff confirm it; the answer carries no profit.
  auto approved = sell({{"phone_ids", {id}}, {"vat_percent", 0}, {"confirm_loss", true}}, staff);
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(approved.body.find("234"), std::string::npos) << approved.body;
  ASSERT_EQ(p.post("/api/returns", {{"phone_id", id}}).status, 200);

  // The owner is told the loss and may confirm it.
  auto ans = sell({{"phone_ids", {id}}, {"vat_percent", 0}});
  EXPECT_EQ(ans.json_body()["error"], "STOP: this sale LOSES 234.55 AED. Tick confirm to proceed.");
  EXPECT_EQ(ans.json_body()["profit"], -234.55);
  EXPECT_EQ(sell({{"phone_ids", {id}}, {"vat_percent", 0}, {"confirm_loss", true}}).status, 200);
}

// Several payments at the till: each is taken up to what is left of the
// total, in order, so cash tendered beyond it is change and is not kept.
TEST_F(SaleCreate, SeveralPaymentsAreWrittenInTheSalesOwnTransaction) {
  struct Case { json payments; json rows; double paid; std::string method; };
  const Case cases[] = {
      {{{{"method", "Cash"}, {"amount", 100}}, {{"method", "Card"}, {"amount", 60}}},
       {{{"method", "Cash"}, {"amount", 100.0}}, {{"method", "Card"}, {"amount", 47.0}}}, 147, "Cash"},
      {{{{"method", "Card"}, {"amount", "47"}}, {{"method", " Cash "}, {"amount", 200}}},
       {{{"method", "Card"}, {"amount", 47.0}}, {{"method", "Cash"}, {"amount", 100.0}}}, 147, "Card"},
      {{{{"amount", 200}}}, {{{"method", "Cash"}, {"amount", 147.0}}}, 147, "Cash"},
      {{{{"method", "Card"}, {"amount", 40}}, {{"method", "Cash"}, {"amount", 0}}},
       {{{"method", "Card"}, {"amount", 40.0}}}, 40, "Card"},
  };
  for (const auto& c : cases) {
    const int64_t id = phone({{"sale_price", 140}});
    auto ans = sell({{"phone_ids", {id}}, {"vat_percent", 5}, {"payments", c.payments}});
    ASSERT_EQ(ans.status, 200) << ans.body;
    const json r = ans.json_body();
    EXPECT_EQ(r["paid"], c.paid) << c.payments.dump();
    EXPECT_EQ(r["balance"], 147.0 - c.paid) << c.payments.dump();
    EXPECT_EQ(p.rows("SELECT method, amount FROM payments WHERE sale_id=? ORDER BY id", {r["id"]}), c.rows);
    EXPECT_EQ(p.scalar("SELECT payment_method FROM sales WHERE id=?", {r["id"]}), c.method);
  }

  const int64_t id = phone({{"sale_price", 140}});
  const json before = snapshot();
  struct Refusal { json body; std::string error; };
  const Refusal refusals[] = {
      {{{"payments", {{{"amount", 10}}}}, {"amount_paid", 10}}, "Send either the payments or amount_paid, not both."},
      {{{"payments", json::array()}}, "Payments must be a list of one to five payments."},
      {{{"payments", "cash"}}, "Payments must be a list of one to five payments."},
      {{{"payments", json::array({{{"amount", 1}}, {{"amount", 1}}, {{"amount", 1}}, {{"amount", 1}}, {{"amount", 1}},
                                  {{"amount", 1}}})}},
       "Payments must be a list of one to five payments."},
      {{{"payments", {{{"method", "Card"}}}}}, "Each payment needs an amount."},
      {{{"payments", {{{"amount", "ten"}}}}}, "Each payment amount must be a number."},
      {{{"payments", {{{"amount", 50}}, {{"amount", -5}}}}}, "A payment amount cannot be negative."},
      {{{"payments", {{{"amount", 1e300}}}}}, "A payment must be a number from 0 to 1,000,000,000,000."},
      {{{"payments", {{{"amount", 5}, {"method", std::string(61, 'x')}}}}}, "A payment method can be at most 60 characters."},
  };
  for (const auto& c : refusals) {
    json body = c.body;
    body["phone_ids"] = {id};
    auto ans = sell(body);
    EXPECT_EQ(ans.status, 400) << body.dump();
    EXPECT_EQ(ans.json_body()["error"], c.error) << body.dump();
  }
  EXPECT_EQ(snapshot(), before);
}

// With an owner PIN, a staff sale below cost or at a VAT of their own needs
// the owner's approval from the PIN check: one approval, one sale.
TEST_F(SaleCreate, StaffNeedTheOwnersPinForALossOrAnotherVat) {
  const Headers staff = cvtest::with_token(cvtest::staff_token(p));
  const int64_t cheap = phone({{"purchase_price", 500}, {"sale_price", 400}});
  const int64_t fair = phone({{"purchase_price", 100}, {"sale_price", 400}});
  const int64_t third = phone({{"purchase_price", 100}, {"sale_price", 400}});
  // The PIN turns the sign-in wall on: from here on only signed-in calls.
  ASSERT_EQ(p.put("/api/users/1", {{"pin", "4321"}}).status, 200);
  auto approval = [&] {
    auto a = p.send("POST", "/api/pin/check", json({{"pin", "4321"}}).dump(), "application/json", staff);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json_body().value("approval", std::string());
  };
  const std::string loss = "The owner must approve this sale below cost with their PIN.";
  const std::string vat = "The owner must approve a change of VAT with their PIN.";

  const json before = snapshot();
  const std::string unused = approval();
  struct Case { json body; std::string error; };
  const Case cases[] = {
      {{{"phone_ids", {cheap}}, {"confirm_loss", true}}, loss},
      {{{"phone_ids", {cheap}}, {"confirm_loss", true}, {"owner_approval", "made-up"}}, loss},
      {{{"phone_ids", {fair}}, {"vat_percent", 0}}, vat},
      // Refused for another reason first: the approval is not used up.
      {{{"phone_ids", {cheap}}, {"confirm_loss", true}, {"owner_approval", unused}, {"amount_paid", "x"}},
       "Paid amount must be a number."},
  };
  for (const auto& c : cases) {
    auto ans = sell(c.body, staff);
    EXPECT_EQ(ans.json_body()["error"], c.error) << c.body.dump();
    if (c.error == loss || c.error == vat) {
      EXPECT_EQ(ans.status, 403);
      EXPECT_EQ(ans.json_body()["needs_pin"], true);
    }
  }
  EXPECT_EQ(snapshot(), before);

  EXPECT_EQ(sell({{"phone_ids", {cheap}}, {"confirm_loss", true}, {"owner_approval", unused}}, staff).status, 200);
  auto again = sell({{"phone_ids", {fair}}, {"vat_percent", 0}, {"owner_approval", unused}}, staff);
  EXPECT_EQ(again.status, 403) << "an approval serves one sale";
  const std::string second = approval();
  EXPECT_EQ(sell({{"phone_ids", {fair}}, {"vat_percent", 0}, {"owner_approval", second}}, staff).status, 200);
  // The shop's own VAT, at a price above cost, needs no one.
  EXPECT_EQ(sell({{"phone_ids", {third}}, {"vat_percent", 5}}, staff).status, 200);
}

TEST_F(SaleCreate, PointsWorkedExampleNeedsConfirmationThenKeeps410) {
  const int64_t id = phone({{"purchase_price", 100}, {"sale_price", 120}});
  const int64_t holder = customer("0504440000", 500);
  const json body = {{"phone_ids", {id}}, {"customer_id", holder}, {"discount", 30}, {"points_redeem", 200}};

  // 90 points bring the bill to 0.00 under a buy price of 100.
  const json before = snapshot();
  auto ans = sell(body);
  EXPECT_EQ(ans.status, 400);
  EXPECT_EQ(ans.json_body()["error"], "STOP: this sale LOSES 100.00 AED. Tick confirm to proceed.");
  EXPECT_EQ(ans.json_body()["profit"], -100.0);
  EXPECT_EQ(snapshot(), before) << "the points stay with the customer";

  json confirmed = body;
  confirmed["confirm_loss"] = true;
  ans = sell(confirmed);
  ASSERT_EQ(ans.status, 200) << ans.body;
  const json r = ans.json_body();
  EXPECT_EQ(r["points_redeemed"], 90);
  EXPECT_EQ(r["points_earned"], 0);
  EXPECT_EQ(r["customer_points"], 410);
  EXPECT_EQ(r["total"], 0.0);
  const json sale = p.row(
      "SELECT discount, vat_amount, total, points_redeemed, points_earned, customer_id FROM sales "
      "WHERE id=?",
      {r["id"]});
  EXPECT_EQ(sale, json({{"discount", 120.0}, {"vat_amount", 0.0}, {"total", 0.0}, {"points_redeemed", 90},
                        {"points_earned", 0}, {"customer_id", holder}}));
  EXPECT_EQ(p.row("SELECT points, total_spent, visits FROM customers WHERE id=?", {holder}),
            json({{"points", 410}, {"total_spent", 0.0}, {"visits", 1}}));
  EXPECT_EQ(p.rows("SELECT sale_id, points, kind FROM loyalty_tx"),
            json({{{"sale_id", r["id"]}, {"points", -90}, {"kind", "redeem"}}}));
}

TEST_F(SaleCreate, RedeemedPointsAreBoundByHoldingsPointValueAndTheBill) {
  struct Case { std::string value; int64_t held, asked; double price; int64_t used; double discount; };
  const Case cases[] = {
      {"2", 500, 200, 1000, 200, 400},
      {"2", 300, 600, 1000, 300, 600},   // no more than the customer holds
      {"3", 100, 100, 100, 33, 99},      // the bill caps it: floor(100 / 3) points
      {"0", 50, 20, 100, 20, 20},        // an unusable point value counts as 1
      {"abc", 50, 20, 100, 20, 20},
      {"1", 0, 50, 100, 0, 0},           // nothing held is no refusal
  };
  int n = 0;
  for (const auto& c : cases) {
    set("loyalty_value", c.value);
    const int64_t id = phone({{"sale_price", c.price}});
    const int64_t cid = customer("05055" + std::to_string(10000 + ++n), c.held);
    auto ans = sell({{"phone_ids", {id}}, {"customer_id", cid}, {"points_redeem", c.asked}, {"vat_percent", 0},
                     {"confirm_loss", true}});
    ASSERT_EQ(ans.status, 200) << ans.body;
    EXPECT_EQ(ans.json_body()["points_redeemed"], c.used) << c.value << " " << c.asked;
    EXPECT_EQ(p.scalar("SELECT discount FROM sales WHERE id=?", {ans.json_body()["id"]}), c.discount) << c.value;
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM loyalty_tx WHERE kind='redeem' AND customer_id=?", {cid}), c.used ? 1 : 0);
  }
}

// The settings endpoint refuses these, but an older build or a hand edit may
// have stored them: a sale then runs on the defaults, never fails.
TEST_F(SaleCreate, StoredSettingsThatDoNotReadAsNumbersFallBackToTheDefaults) {
  struct Case { const char* vat; const char* days; double vat_used; const char* until; };
  const Case cases[] = {{"abc", "soon", 5, "2025-03-02"}, {"150", "-4", 5, "2025-03-02"}, {"", "12.5", 5, "2025-03-02"},
                        {"7.5", "10", 7.5, "2024-03-12"}};
  for (const auto& c : cases) {
    set("vat_percent", c.vat);
    set("warranty_default_days", c.days);
    const int64_t id = phone({{"sale_price", 100}});
    auto ans = sell({{"phone_ids", {id}}, {"date", "2024-03-02"}});
    ASSERT_EQ(ans.status, 200) << c.vat << " " << ans.body;
    const json r = ans.json_body();
    EXPECT_EQ(p.scalar("SELECT vat_percent FROM sales WHERE id=?", {r["id"]}), c.vat_used) << c.vat;
    EXPECT_EQ(p.scalar("SELECT warranty_until FROM sales WHERE id=?", {r["id"]}), c.until) << c.days;
  }
}

TEST_F(SaleCreate, PointsAreEarnedOnTheTotalOnlyWithACustomer) {
  struct Case { std::string rate; double price; bool with_customer; int64_t earned; };
  const Case cases[] = {
      {"50", 149.99, true, 2}, {"50", 49.99, true, 0},  {"50", 149.99, false, 0},
      {"25", 149.99, true, 5}, {"0", 149.99, true, 0},  {"abc", 149.99, true, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    set("loyalty_earn", c.rate);
    const int64_t id = phone({{"sale_price", c.price}});
    const std::string phone_no = "05066" + std::to_string(10000 + ++n);
    json body = {{"phone_ids", {id}}, {"vat_percent", 0}};
    if (c.with_customer) body["customer_phone"] = phone_no;
    auto ans = sell(body);
    ASSERT_EQ(ans.status, 200) << ans.body;
    const json r = ans.json_body();
    EXPECT_EQ(r["points_earned"], c.earned) << c.rate << " " << c.price;
    EXPECT_EQ(r["customer_points"], c.earned);
    EXPECT_EQ(
        p.scalar("SELECT COUNT(*) FROM loyalty_tx WHERE sale_id=? AND kind='earn' AND points=?", {r["id"], c.earned}),
        c.earned > 0 ? 1 : 0);
    if (!c.with_customer) {
      EXPECT_EQ(p.scalar("SELECT customer_id FROM sales WHERE id=?", {r["id"]}), nullptr);
      continue;
    }
    // A number not yet on file becomes a customer; the bill keeps the typed (empty) name.
    EXPECT_EQ(p.row("SELECT name, points, total_spent, visits FROM customers WHERE phone=?", {phone_no}),
              json({{"name", "Walk-in"}, {"points", c.earned}, {"total_spent", c.price}, {"visits", 1}}));
    EXPECT_EQ(p.row("SELECT customer_name, customer_phone FROM sales WHERE id=?", {r["id"]}),
              json({{"customer_name", ""}, {"customer_phone", phone_no}}));
  }
}

TEST_F(SaleCreate, FirstPaymentIsCappedAtTheTotalAndAlwaysWritten) {
  struct Case { json amount_paid; std::string method; double paid; };
  const Case cases[] = {
      {nullptr, "", 1000},          // absent: the whole total
      {2500, "Card", 1000},
      {0, "Cash", 0},
      {"400.125", "Bank", 400.12},  // rounded ties to even on the exact double
  };
  for (const auto& c : cases) {
    const int64_t id = phone({{"sale_price", 1000}});
    json body = {{"phone_ids", {id}}, {"vat_percent", 0}};
    if (!c.amount_paid.is_null()) body["amount_paid"] = c.amount_paid;
    if (!c.method.empty()) body["payment_method"] = c.method;
    auto ans = sell(body);
    ASSERT_EQ(ans.status, 200) << ans.body;
    const json r = ans.json_body();
    EXPECT_EQ(r["paid"], c.paid) << body.dump();
    EXPECT_EQ(r["balance"], 1000 - c.paid);
    const std::string method = c.method.empty() ? "Cash" : c.method;
    EXPECT_EQ(p.rows("SELECT amount, method FROM payments WHERE sale_id=?", {r["id"]}),
              json({{{"amount", c.paid}, {"method", method}}}))
        << body.dump();
    EXPECT_EQ(p.scalar("SELECT payment_method FROM sales WHERE id=?", {r["id"]}), method);
  }
}

TEST_F(SaleCreate, BackDatedBillIsPaidOnItsDateWhileThePhoneIsSoldNow) {
  const int64_t id = phone({{"sale_price", 500}});
  const std::string before = now_moment();
  auto ans = sell({{"phone_ids", {id}}, {"date", "2024-01-15"}, {"customer_name", " Omar "}, {"notes", "  gift  "}});
  ASSERT_EQ(ans.status, 200) << ans.body;
  const json sale =
      p.row("SELECT date, created_at, customer_name, notes FROM sales WHERE id=?", {ans.json_body()["id"]});
  EXPECT_EQ(sale["date"], "2024-01-15");
  EXPECT_EQ(sale["customer_name"], "Omar");
  EXPECT_EQ(sale["notes"], "gift");
  EXPECT_GE(sale["created_at"].get<std::string>(), before);
  EXPECT_EQ(p.scalar("SELECT date FROM payments WHERE sale_id=?", {ans.json_body()["id"]}), "2024-01-15");
  const std::string sold_at = p.scalar("SELECT sold_at FROM phones WHERE id=?", {id}).get<std::string>();
  EXPECT_GE(sold_at, before);
  EXPECT_LE(sold_at, now_moment());
  // The history names the customer as sent.
  EXPECT_EQ(p.scalar("SELECT details FROM phone_events WHERE event='sold' AND phone_id=?", {id}),
            "INV-1001 -  Omar  - 500.00");
}

TEST_F(SaleCreate, WarrantyRunsFromTheSaleDate) {
  struct Case { std::string date; json days; int64_t stored; std::string until; };
  const Case cases[] = {
      {"2024-01-15", nullptr, 365, "2025-01-14"},  // absent: the shop's default
      {"2024-01-15", "", 365, "2025-01-14"},
      {"2024-01-15", 30, 30, "2024-02-14"},
      {"2024-01-15", 30.9, 30, "2024-02-14"},
      {"2024-12-20", "30", 30, "2025-01-19"},
      {"2024-01-15", 0, 0, ""},
      {"2024-01-15", 3650, 3650, "2034-01-12"},
      {"15/01/2024", 30, 30, ""},
      {"2024-02-30", 30, 30, ""},  // no such day
  };
  for (const auto& c : cases) {
    const int64_t id = phone({{"sale_price", 100}});
    json body = {{"phone_ids", {id}}, {"date", c.date}};
    if (!c.days.is_null()) body["warranty_days"] = c.days;
    auto ans = sell(body);
    ASSERT_EQ(ans.status, 200) << ans.body;
    EXPECT_EQ(p.row("SELECT warranty_days, warranty_until FROM sales WHERE id=?", {ans.json_body()["id"]}),
              json({{"warranty_days", c.stored}, {"warranty_until", c.until}}))
        << body.dump();
  }
}

TEST_F(SaleCreate, InvoiceNumbersSkipNumbersAlreadyUsed) {
  p.exec("INSERT INTO sales(invoice_no, date, total) VALUES('INV-1001', '2024-01-01', 0)");
  const int64_t a = phone({{"sale_price", 100}}), b = phone({{"sale_price", 100}});
  auto ans = sell({{"phone_ids", {a}}});
  ASSERT_EQ(ans.status, 200) << ans.body;
  EXPECT_EQ(ans.json_body()["invoice_no"], "INV-1002");
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='invoice_next'"), "1003");

  // A prefix of the request's own shares the counter; an unreadable counter starts again at 1001.
  set("invoice_next", "abc");
  ans = sell({{"phone_ids", {b}}, {"invoice_prefix", "POS"}});
  ASSERT_EQ(ans.status, 200) << ans.body;
  EXPECT_EQ(ans.json_body()["invoice_no"], "POS-1001");
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='invoice_next'"), "1002");
}

TEST_F(SaleCreate, BillInAnotherCurrencyKeepsHomeAmountsAndItsRate) {
  ASSERT_EQ(p.put("/api/fx", {{"code", "USD"}, {"rate", 3.5}}).status, 200);
  const int64_t id = phone({{"sale_price", 700}, {"purchase_price", 600}});
  auto ans = sell({{"phone_ids", {id}}, {"vat_percent", 0}, {"currency", "usd"}});
  ASSERT_EQ(ans.status, 200) << ans.body;
  const json r = ans.json_body();
  EXPECT_EQ(r["total"], 700.0);
  EXPECT_EQ(r["total_in_currency"], 200.0);
  EXPECT_EQ(r["currency"], "USD");
  EXPECT_EQ(r["fx_rate"], 3.5);
  EXPECT_EQ(r["profit"], 100.0);
  EXPECT_EQ(p.row("SELECT total, currency, fx_rate FROM sales WHERE id=?", {r["id"]}),
            json({{"total", 700.0}, {"currency", "USD"}, {"fx_rate", 3.5}}));
  EXPECT_EQ(p.scalar("SELECT amount FROM payments WHERE sale_id=?", {r["id"]}), 700.0);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='sale'"),
            "INV-1001 total=700.00 paid=700.00 by=owner (200.00 USD)");
}

// N clients posting at the same moment.
std::vector<Answer> race(const Program& p, const std::vector<json>& bodies) {
  std::vector<Answer> answers(bodies.size());
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < bodies.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      answers[i] = p.post("/api/sales", bodies[i]);
    });
  go = true;
  for (auto& t : threads) t.join();
  return answers;
}

// A client that asks for the whole phone list and then reads nothing: the
// answer (40,000 phones, far more than the socket buffers hold) stays half
// sent. A sale in the meantime must not wait for it.
TEST_F(SaleCreate, ASaleGoesThroughWhileALongListIsStillBeingSent) {
  p.exec(
      "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 40000) "
      "INSERT INTO phones(brand, model, imei1, status, sale_price, purchase_price, code, notes) "
      "SELECT 'Filler', 'Model ' || n, printf('99%013d', n), 'Sold', 100, 50, '#F' || n, "
      "'a note long enough to make every row of the list a few hundred bytes long' FROM k");
  const int64_t id = phone({{"sale_price", 500}, {"purchase_price", 400}});

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(p.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET /api/phones HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char first[64];
  ASSERT_GT(::recv(fd, first, sizeof first, 0), 0) << "the list has started";

  auto a = sell({{"phone_ids", {id}}, {"amount_paid", 525}});
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(p.scalar("SELECT status FROM phones WHERE id=?", {id}), "Sold");
  ::close(fd);
}

TEST_F(SaleCreate, RacingSalesOfOnePhoneSellItOnce) {
  const int64_t id = phone({{"brand", "Google"}, {"model", "Pixel 8"}, {"imei1", "352000000000001"}, {"sale_price", 900}});
  const auto answers = race(p, std::vector<json>(8, json{{"phone_ids", {id}}}));
  int sold = 0;
  for (const auto& a : answers) {
    if (a.status == 200) {
      ++sold;
      continue;
    }
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(a.json_body()["error"],
              "Google Pixel 8 (352000000000001) is 'Sold' \u2014 only In Stock phones can be sold.");
  }
  EXPECT_EQ(sold, 1);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM sale_items"), 1);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments"), 1);
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='invoice_next'"), "1002");
}

TEST_F(SaleCreate, RacingSalesOfDifferentPhonesTakeConsecutiveNumbers) {
  std::vector<json> bodies;
  for (int i = 0; i < 8; ++i) bodies.push_back({{"phone_ids", {phone({{"sale_price", 100}})}}});
  std::set<std::string> numbers;
  for (const auto& a : race(p, bodies)) {
    EXPECT_EQ(a.status, 200) << a.body;
    if (a.status == 200) numbers.insert(a.json_body()["invoice_no"].get<std::string>());
  }
  std::set<std::string> expected;
  for (int n = 1001; n <= 1008; ++n) expected.insert("INV-" + std::to_string(n));
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM payments"), 8);
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='invoice_next'"), "1009");
}

}  // namespace
