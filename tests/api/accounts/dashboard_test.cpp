// The dashboard over HTTP on a small shop laid down straight in the
// database: stock counts and value, sales totals and dues, the latest
// handsets sold and the month's models, the money position, and the same
// call for staff with every money figure taken out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

// The code is '#' followed by the number of rows already in the table plus one, so the first phone
// gets #1; codes stay distinct as long as a test deletes no phone. The returned number serves as
// the phone's id in the rows that point to it.
int64_t phone(const Program& p, const std::string& brand, const std::string& model, const std::string& status,
              double buy, double sale) {
  return p.exec("INSERT INTO phones(code, brand, model, status, purchase_price, sale_price) VALUES('#' || "
                "(SELECT count(*) + 1 FROM phones), ?, ?, ?, ?, ?)",
                {brand, model, status, buy, sale});
}

// The caller picks the invoice number, because the next_invoice check depends on which numbers are
// taken. The total and profit are stored as given, not worked out from the sold lines.
int64_t bill(const Program& p, const std::string& invoice, const std::string& date, double total, double profit,
             const std::string& customer = "") {
  return p.exec("INSERT INTO sales(invoice_no, date, total, profit, customer_name) VALUES(?, ?, ?, ?, ?)",
                {invoice, date, total, profit, customer});
}

// The payment is dated today whatever the bill's own date, so the bill of 2024-01-15 is part paid
// today. A negative amount records money handed back.
void pay(const Program& p, int64_t sale, double amount, const std::string& method) {
  p.exec("INSERT INTO payments(sale_id, amount, date, method) VALUES(?, ?, ?, ?)",
         {sale, amount, cvtest::today(), method});
}

// A shop with stock of every status, four bills (one from an old month) and
// the money that went with them.
struct Shop {
  explicit Shop(const Program& p) {
    const std::string t = cvtest::today();
    // The four phones in stock cost 1000 + 900 + 2000 + 800 = 4700 and are priced at 1500 + 1200 +
    // 2600 + 1000 = 6300. Changing a price here moves both stock_value and potential_profit.
    const int64_t a = phone(p, "Apple", "iPhone 13", "In Stock", 1000, 1500);
    phone(p, "Apple", "iPhone 13", "In Stock", 900, 1200);
    phone(p, "Apple", "iPhone 14", "In Stock", 2000, 2600);
    const int64_t s = phone(p, "Samsung", "S23", "In Stock", 800, 1000);
    const int64_t sold_a = phone(p, "Apple", "iPhone 13", "Sold", 1100, 1500);
    const int64_t sold_s = phone(p, "Samsung", "A54", "Sold", 500, 500);
    phone(p, "Nokia", "3310", "Reserved", 50, 90);
    phone(p, "Nokia", "3310", "Repair", 50, 90);
    // Both repairs are on phones in stock, but one discount is on a sold phone: that 100 brings
    // its cost from 1100 down to 1000 and must stay out of the stock value.
    p.exec("INSERT INTO phone_repairs(phone_id, amount) VALUES(?, 100), (?, 50)", {a, s});
    p.exec("INSERT INTO phone_discounts(phone_id, amount) VALUES(?, 30), (?, 100)", {a, sold_a});

    // Paid in full, part paid from an old month, overpaid, and returned with
    // its money paid back.
    b1 = bill(p, "SHOP-5", t, 1575, 500, "Ali");
    b2 = bill(p, "SHOP-6", "2024-01-15", 525, 25, "Mona");
    b3 = bill(p, "INV-1", t, 210, 10);
    b4 = bill(p, "SHOP-8", t, 420, 20);
    p.exec("INSERT INTO sale_items(sale_id, phone_id, brand, model, price, storage, color, grade) VALUES "
           "(?, ?, 'Apple', 'iPhone 13', 1500, '128GB', 'Blue', 'A'), (?, ?, 'Samsung', 'A54', 500, '', '', '')",
           {b1, sold_a, b2, sold_s});
    // Set against the bills, these leave 1575 - 1575 = 0, 525 - 300 = 225 and 210 - 250 = -40. The
    // last bill's two payments cancel out, so without the returns row below its 420 would look
    // unpaid.
    pay(p, b1, 1575, "Cash");
    pay(p, b2, 300, "Card");
    pay(p, b3, 250, "Cash");
    pay(p, b4, 420, "Cash");
    pay(p, b4, -420, "Cash");
    p.exec("INSERT INTO returns(sale_id, refund_amount, date) VALUES(?, 420, ?)", {b4, t});
    p.exec("INSERT INTO expenses(date, category, amount) VALUES(?, 'Tea', 70), ('2024-01-20', 'Rent', 30)", {t});
    // RP-2 holds the same 150 as advance and as final cost, yet brings in 150 and not 300, both in
    // the day's figures and in the cash.
    p.exec("INSERT INTO repairs(job_no, status, advance, final_cost, date_out) VALUES('RP-1', 'Received', 0, 0, ''), "
           "('RP-2', 'Delivered', 150, 150, ?), ('RP-3', 'Cancelled', 0, 0, '')",
           {t});
    // An UPDATE changes nothing when no row has the key, so these two lines rely on Program
    // starting with the settings in place. The counter of 5 lags behind the bills, which already
    // use SHOP-5, SHOP-6 and SHOP-8.
    p.exec("UPDATE settings SET value = 'SHOP' WHERE key = 'invoice_prefix'");
    p.exec("UPDATE settings SET value = '5' WHERE key = 'invoice_next'");
  }
  // Filled in the order of insertion, so b4 is the newest bill; the checks on newest-first lists
  // rely on that.
  int64_t b1, b2, b3, b4;
};

// A fatal ASSERT needs a function returning void, so a bad status is recorded with EXPECT and an
// empty object comes back in place of a body that may not parse. Called without headers it gets
// the full figures; the staff test passes a token.
json dashboard(const Program& p, const cvtest::Headers& headers = {}) {
  auto a = p.get("/api/dashboard", headers);
  EXPECT_EQ(a.status, 200) << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

TEST(Dashboard, StockCountsValueAndAlerts) {
  Program p;
  Shop shop(p);
  const json d = dashboard(p);
  EXPECT_EQ(d["total"], 8);
  EXPECT_EQ(d["in_stock"], 4);
  EXPECT_EQ(d["sold"], 2);
  EXPECT_EQ(d["reserved"], 1);
  EXPECT_EQ(d["repair"], 1);
  EXPECT_EQ(d["low_stock_count"], 4);
  // Buy prices 4700, repairs 150, discounts 30; the sold phone's discount
  // is not stock.
  EXPECT_EQ(d["stock_value"], 4820);
  // Margins 1600 less repairs, plus discounts.
  EXPECT_EQ(d["potential_profit"], 1480);
  // Fewest first, counting stock only: the sold Samsung and the two Nokias do not appear.
  EXPECT_EQ(d["brands"], json({{{"brand", "Samsung"}, {"c", 1}}, {{"brand", "Apple"}, {"c", 3}}}));
  EXPECT_EQ(d["low_brands"], d["brands"]);  // the limit is 5
  EXPECT_EQ(d["low_models"], json({{{"brand", "Apple"}, {"model", "iPhone 14"}, {"c", 1}},
                                   {{"brand", "Samsung"}, {"model", "S23"}, {"c", 1}},
                                   {{"brand", "Apple"}, {"model", "iPhone 13"}, {"c", 2}}}));

  struct Case {
    std::string limit;
    json low_brands;
    size_t low_models;
  };
  // The limit is inclusive. At 2 the iPhone 13 with two phones is still low while Apple with three
  // is not; at 3 Apple joins. A limit of 0 is taken as it stands and does not fall back to 5.
  const Case cases[] = {
      {"2", json({{{"brand", "Samsung"}, {"c", 1}}}), 3},
      {"1", json({{{"brand", "Samsung"}, {"c", 1}}}), 2},
      {"3", d["brands"], 3},
      {"lots", d["brands"], 3},  // not a whole number: 5
      {"0", json::array(), 0},
  };
  for (const auto& c : cases) {
    p.exec("UPDATE settings SET value = ? WHERE key = 'low_stock_limit'", {c.limit});
    const json again = dashboard(p);
    EXPECT_EQ(again["low_brands"], c.low_brands) << c.limit;
    EXPECT_EQ(again["low_models"].size(), c.low_models) << c.limit;
  }
}

TEST(Dashboard, SalesTotalsDuesAndTheDay) {
  Program p;
  Shop shop(p);
  const std::string t = cvtest::today();
  const json d = dashboard(p);
  // 1575 + 525 + 210 + 420: the returned bill stays in the revenue, and its profit in 500 + 25 +
  // 10 + 20 = 555. The return shows up as refunds instead, giving a net of 555 - 420 = 135.
  EXPECT_EQ(d["revenue"], 2730);
  EXPECT_EQ(d["profit"], 555);
  EXPECT_EQ(d["sales_count"], 4);
  EXPECT_EQ(d["refunds"], 420);
  EXPECT_EQ(d["net_profit"], 135);
  EXPECT_EQ(d["returns_count"], 1);
  // 225 owed, 40 overpaid; the returned bill's refund is not owed again.
  EXPECT_EQ(d["dues_total"], 185);
  // The overpaid bill lowers the total due but is not counted as a bill that owes.
  EXPECT_EQ(d["dues_count"], 1);
  // Three bills are dated today, 1575 + 210 + 420 = 2205. The old bill stays out even though its
  // payment was made today.
  EXPECT_EQ(d["today"], json({{"d", t}, {"c", 3}, {"t", 2205}, {"hi", 1575}, {"lo", 210}}));
  // Today is looked up by date, not by position in the list. The count matters: without it the
  // checks inside the loop would pass unnoticed if today were missing.
  int in_week = 0;
  for (const auto& day : d["week"])
    if (day["d"] == t) {
      ++in_week;
      EXPECT_EQ(day["t"], 2205);
      EXPECT_EQ(day["c"], 3);
    }
  EXPECT_EQ(in_week, 1);
  // Oldest month first, and the empty months in between are not listed.
  EXPECT_EQ(d["monthly"], json({{{"m", "2024-01"}, {"t", 525}, {"c", 1}}, {{"m", t.substr(0, 7)}, {"t", 2205}, {"c", 3}}}));
  // The Tea of today; the Rent of 2024-01-20 belongs to another month.
  EXPECT_EQ(d["expenses_month"], 70);
  EXPECT_EQ(d["repairs_open"], 2);
  // SHOP-5 and SHOP-6 are taken, SHOP-7 is not.
  EXPECT_EQ(d["next_invoice"], "SHOP-7");
  ASSERT_EQ(d["recent_sales"].size(), 4u);
  // Ordered by id: by date, SHOP-6 from 2024 would come last, not SHOP-5.
  EXPECT_EQ(d["recent_sales"][0]["id"], shop.b4);
  EXPECT_EQ(d["recent_sales"][0]["profit"], 20);
  EXPECT_EQ(d["recent_sales"][3]["invoice_no"], "SHOP-5");
  // Net is 530 + 150 - 70 - 420 = 190. The units are the day's three bills, although a single
  // handset line was sold today.
  EXPECT_EQ(d["pl_periods"]["day"], json({{"lbl", "Today"},
                                          {"rev", 2205},
                                          {"gp", 530},
                                          {"units", 3},
                                          {"expenses", 70},
                                          {"refunds", 420},
                                          {"repairs_income", 150},
                                          {"net", 190}}));
  EXPECT_EQ(d["settings"]["invoice_prefix"], "SHOP");
}

TEST(Dashboard, TheLatestHandsetsSoldAndTheMonthsModelsAtTheirCostNow) {
  Program p;
  Shop shop(p);
  // Profit per handset is the price less the cost now, not the profit stored on the bill: SHOP-6
  // stores 25, but its phone sold at 500 and cost 500, so the line shows 0.
  const json d = dashboard(p);
  // The newest bill (by id) first, whatever its date.
  EXPECT_EQ(d["per_phone"], json({{{"brand", "Samsung"},
                                   {"model", "A54"},
                                   {"storage", ""},
                                   {"color", ""},
                                   {"grade", ""},
                                   {"price", 500},
                                   {"invoice_no", "SHOP-6"},
                                   {"date", "2024-01-15"},
                                   {"customer_name", "Mona"},
                                   {"cost", 500},
                                   {"profit", 0}},
                                  {{"brand", "Apple"},
                                   {"model", "iPhone 13"},
                                   {"storage", "128GB"},
                                   {"color", "Blue"},
                                   {"grade", "A"},
                                   {"price", 1500},
                                   {"invoice_no", "SHOP-5"},
                                   {"date", cvtest::today()},
                                   {"customer_name", "Ali"},
                                   {"cost", 1000},
                                   {"profit", 500}}}));
  // Only this month's bills.
  EXPECT_EQ(d["top_models"],
            json({{{"brand", "Apple"}, {"model", "iPhone 13"}, {"units", 1}, {"revenue", 1500}, {"profit", 500}}}));
}

TEST(Dashboard, MoneyFollowsTheCashViewAndALoanRepaidFromTheBankLowersIt) {
  Program p;
  Shop shop(p);
  // Cash: payments 1575 + 250 + 420 - 420, the repair's 150, less the
  // expenses 100. Bank: the card's 300. Owed: 225.
  EXPECT_EQ(dashboard(p)["money"], json({{"cash", 1875}, {"bank", 300}, {"outstanding", 225}}));
  // The loan's old date does not matter, since the position is a running balance: the bank goes
  // from 300 to 1300, and repaying 200 leaves 1100.
  auto loan = p.post("/api/capital", {{"source", "Loan"}, {"account", "Bank"}, {"amount", 1000}, {"date", "2024-01-01"}});
  ASSERT_EQ(loan.status, 200) << loan.body;
  EXPECT_EQ(dashboard(p)["money"]["bank"], 1300);
  auto repaid = p.post("/api/capital/" + loan.json_body()["id"].dump() + "/repay",
                       {{"amount", 200}, {"account", "Bank"}});
  ASSERT_EQ(repaid.status, 200) << repaid.body;
  const json money = dashboard(p)["money"];
  EXPECT_EQ(money["bank"], 1100);
  // The cash endpoint names the same figures differently, so they are matched one by one; a change
  // to one calculation without the other fails here.
  const json cash = p.get("/api/cash").json_body();
  EXPECT_EQ(money, json({{"cash", cash["cash_on_hand"]}, {"bank", cash["in_bank"]}, {"outstanding", cash["outstanding"]}}));
}

// Every key anywhere in a JSON value.
void collect_keys(const json& v, std::vector<std::string>& keys) {
  // Goes down through objects and arrays and stops at plain values. Repeated keys are kept, so a
  // count of 0 means the key is missing at every depth.
  if (v.is_object())
    for (const auto& [k, child] : v.items()) {
      keys.push_back(k);
      collect_keys(child, keys);
    }
  else if (v.is_array())
    for (const auto& child : v) collect_keys(child, keys);
}

TEST(Dashboard, StaffSeeTheCountsWithEveryMoneyFigureTakenOut) {
  Program p;
  Shop shop(p);
  const json d = dashboard(p, cvtest::with_token(cvtest::staff_token(p)));
  std::vector<std::string> keys;
  collect_keys(d, keys);
  // The keys must be gone, not merely set to zero. Whole names are compared, so banning "t" does
  // not touch "total", which staff still see on the recent sales.
  for (const char* hidden : {"stock_value", "potential_profit", "revenue", "profit", "refunds", "net_profit",
                             "monthly", "expenses_month", "dues_total", "dues_count", "pl_periods", "series",
                             "month_days", "per_phone", "top_models", "money", "cost", "t", "hi", "lo"})
    EXPECT_EQ(std::count(keys.begin(), keys.end(), hidden), 0) << hidden;
  EXPECT_EQ(d["today"], json({{"d", cvtest::today()}, {"c", 3}}));
  ASSERT_EQ(d["week"].size(), 7u);
  for (const auto& day : d["week"]) EXPECT_EQ(day.size(), 3u) << day.dump();  // d, c, future
  EXPECT_EQ(d["in_stock"], 4);
  EXPECT_EQ(d["sales_count"], 4);
  EXPECT_EQ(d["recent_sales"].size(), 4u);
  EXPECT_EQ(d["recent_sales"][0]["total"], 420);
  EXPECT_EQ(d["next_invoice"], "SHOP-7");
}

}  // namespace
