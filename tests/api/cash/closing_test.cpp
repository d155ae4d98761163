// The day's closing, the cash position, the staff scoreboard and the audit
// view over HTTP, on rows laid down straight in the database so that every
// figure can be worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

// Bills and payments land on this day unless a test passes another date.
constexpr const char* DAY = "2025-01-10";

// Invoice numbers come from the row count, so the first bill is INV-1. The total is stored as
// given and the discount is only recorded beside it, not taken off. With no user the scoreboard
// puts the bill under Owner. The result is used as the sale's id by pay().
int64_t bill(const Program& p, double total, const std::string& date = DAY, const json& user = nullptr,
             double discount = 0) {
  return p.exec("INSERT INTO sales(invoice_no, date, total, discount, user_id) VALUES('INV-' || (SELECT count(*) + 1 "
                "FROM sales), ?, ?, ?, ?)",
                {date, total, discount, user});
}

// Nothing here compares the amount with the bill, so a test can lay down a refund as a negative
// amount or pay more than is owed.
void pay(const Program& p, int64_t sale, double amount, const std::string& method, const std::string& date = DAY) {
  p.exec("INSERT INTO payments(sale_id, amount, date, method) VALUES(?, ?, ?, ?)", {sale, amount, date, method});
}

// The advance comes before the status in this argument list, but after it in the column list, so
// the bound values below follow the columns and not the signature.
void repair(const Program& p, const std::string& date_in, double advance, const std::string& status = "Received",
            const std::string& date_out = "", double final_cost = 0, const json& user = nullptr) {
  p.exec("INSERT INTO repairs(job_no, date_in, status, advance, final_cost, date_out, user_id) "
         "VALUES('RP-' || (SELECT count(*) + 1 FROM repairs), ?, ?, ?, ?, ?, ?)",
         {date_in, status, advance, final_cost, date_out, user});
}

// Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal
// assertion. After a failure the caller gets an empty object and the test runs on.
json post_ok(const Program& p, const std::string& path, const json& body) {
  auto a = p.post(path, body);
  EXPECT_EQ(a.status, 200) << path << " " << body.dump() << " " << a.body;
  return a.status == 200 ? a.json_body() : json::object();
}

TEST(Closing, TheDaysExpectedCashAndTheCountSavedOncePerDay) {
  Program p;
  const int64_t s1 = bill(p, 1470), s2 = bill(p, 945);
  // The refund on the next line brings the day's cash sales to 1470 - 525 = 945. The card payment
  // is also 945, but is reported apart as the card total.
  pay(p, s1, 1470, "Cash");
  pay(p, s1, -525, "Cash");
  pay(p, s2, 945, "Card");
  // Paid a day later, so it must stay out; counted by mistake, it would make the cash sales 955.
  pay(p, s2, 10, "Cash", "2025-01-11");
  // An advance counts on the day the repair came in. With the 200 collected on delivery below,
  // repair cash is 300. The advances of 2025-01-01 belong to that earlier day.
  repair(p, DAY, 100);
  repair(p, "2025-01-01", 100, "Delivered", DAY, 300);  // 200 on delivery
  // The final cost of 80 is below the advance of 100, and the difference counts as zero, not as
  // -20.
  repair(p, "2025-01-01", 100, "Delivered", DAY, 80);   // nothing on delivery
  repair(p, "2025-01-01", 0, "Ready", DAY, 500);        // not delivered yet
  post_ok(p, "/api/drawer", {{"kind", "out"}, {"reason", "tea"}, {"amount", 50}, {"date", DAY}});
  // A drawer entry with method Card adds no cash to the closing, so drawer_in stays 0.
  post_ok(p, "/api/drawer", {{"kind", "in"}, {"method", "Card"}, {"reason", "x"}, {"amount", 70}, {"date", DAY}});
  // An expense without a method counts as cash; the card expense on the next line does not.
  post_ok(p, "/api/expenses", {{"amount", 30}, {"category", "Food"}, {"date", DAY}});
  post_ok(p, "/api/expenses", {{"amount", 99}, {"category", "Web"}, {"method", "Card"}, {"date", DAY}});

  auto a = p.get(std::string("/api/closing?date=") + DAY);
  ASSERT_EQ(a.status, 200) << a.body;
  // Expected cash is 945 sales + 300 repairs + 0 paid in - 50 paid out - 30 expenses = 1165. The
  // saved part is null until a count has been posted.
  EXPECT_EQ(a.json_body(), json({{"date", DAY},
                                 {"cash_sales", 945.0},
                                 {"card_total", 945.0},
                                 {"repair_cash", 300.0},
                                 {"drawer_in", 0.0},
                                 {"drawer_out", 50.0},
                                 {"expenses_cash", 30.0},
                                 {"expected_cash", 1165.0},
                                 {"saved", nullptr}}));

  // The difference is counted minus expected, so a short drawer is negative: 1160 - 1165 = -5.
  json r = post_ok(p, "/api/closing", {{"date", DAY}, {"counted", 1160}, {"notes", " short "}});
  EXPECT_EQ(r, json({{"ok", true}, {"date", DAY}, {"expected", 1165.0}, {"counted", 1160.0}, {"diff", -5.0}}));
  // A count sent as text is read as a number, and a second count for the same date takes the place
  // of the first: 1170.5 - 1165 = 5.5.
  r = post_ok(p, "/api/closing", {{"date", DAY}, {"counted", "1170.5"}});
  EXPECT_EQ(r["diff"], 5.5);
  // Selecting without a date filter also proves that the two saves left a single row.
  EXPECT_EQ(p.rows("SELECT date, expected_cash, counted_cash, diff, card_total FROM closings"),
            json({{{"date", DAY}, {"expected_cash", 1165.0}, {"counted_cash", 1170.5}, {"diff", 5.5},
                   {"card_total", 945.0}}}));
  const json saved = p.get(std::string("/api/closing?date=") + DAY).json_body()["saved"];
  EXPECT_EQ(saved["by"], "owner");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='closing' ORDER BY id DESC LIMIT 1"),
            std::string(DAY) + " expected=1165.00 counted=1170.50 diff=5.50");

  for (const auto& [body, error] : {std::pair{json({{"counted", "lots"}}), "Counted cash must be a number."},
                                    std::pair{json({{"counted", -1}}), "Counted cash cannot be negative."}}) {
    // Taken anew for each refusal, so a stray closing or audit row is pinned to the body that
    // caused it.
    const json before = cvtest::snapshot(p, {"closings", "audit"});
    auto refused = p.post("/api/closing", body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json_body().value("error", ""), error);
    EXPECT_EQ(cvtest::snapshot(p, {"closings", "audit"}), before);
  }
}

TEST(Closing, APaymentWithNoMethodIsCashInTheClosingAsInTheCashView) {
  Program p;
  const int64_t s = bill(p, 300);
  // An empty method must be cash in both views, while a named method other than cash goes to the
  // card total and to the bank. If the views disagreed, the closing would not match the cash
  // position.
  pay(p, s, 100, "");
  pay(p, s, 200, "Tabby");
  const json c = p.get(std::string("/api/closing?date=") + DAY).json_body();
  EXPECT_EQ(c["cash_sales"], 100.0);
  EXPECT_EQ(c["card_total"], 200.0);
  const json v = p.get(std::string("/api/cash?from=") + DAY + "&to=" + DAY).json_body();
  EXPECT_EQ(v["received_cash"], 100.0);
  EXPECT_EQ(v["cash_on_hand"], 100.0);
  EXPECT_EQ(v["in_bank"], 200.0);
}

TEST(CashView, ThePeriodsProceedsAndWhereTheMoneyStands) {
  Program p;
  // Bills: one paid, one part paid (200 owed), one overpaid (owes nothing),
  // one whose refund on a return is not owed again.
  const int64_t paid = bill(p, 1000), part = bill(p, 500, "2025-01-05"), over = bill(p, 100), returned = bill(p, 400);
  pay(p, paid, 1000, "Card");
  // Paid before the period asked for below, so it raises cash on hand but is missing from the
  // proceeds.
  pay(p, part, 300, "Cash", "2025-01-05");
  pay(p, over, 150, "Cash");
  // Only the refund falls inside the period, which makes its Cash proceeds 150 - 400 = -250 from
  // two payments.
  pay(p, returned, 400, "Cash", "2024-12-31");
  pay(p, returned, -400, "Cash");
  // Without this row the bill would look unpaid, since its payments add up to zero; the 400
  // returned cancels the 400 billed.
  p.exec("INSERT INTO returns(sale_id, refund_amount, date) VALUES(?, 400, ?)", {returned, DAY});
  repair(p, "2025-01-09", 50);
  // The advance of 20 lies before the period and the 120 - 20 = 100 on delivery falls on its last
  // day. With the advance of 50 on its first day, Repairs shows 150, so both ends are included.
  repair(p, "2024-12-01", 20, "Delivered", "2025-01-12", 120);
  // A deposit only moves 250 from cash to bank, so it does not appear among the proceeds.
  post_ok(p, "/api/drawer", {{"dtype", "deposit"}, {"amount", 250}, {"date", DAY}});
  post_ok(p, "/api/drawer", {{"kind", "in"}, {"method", "Card"}, {"reason", "top-up"}, {"amount", 30}, {"date", DAY}});
  post_ok(p, "/api/expenses", {{"amount", 40}, {"category", "Rent"}, {"date", "2024-12-31"}});
  post_ok(p, "/api/expenses", {{"amount", 75}, {"category", "Rent"}, {"method", "Bank Transfer"}, {"date", DAY}});
  post_ok(p, "/api/capital", {{"source", "Own funds"}, {"account", "Drawer"}, {"amount", 500}, {"date", "2024-01-01"}});
  post_ok(p, "/api/capital", {{"source", "Own funds"}, {"account", "Outside"}, {"amount", 900}, {"date", "2024-01-01"}});
  const int64_t loan = post_ok(p, "/api/capital", {{"source", "Loan"}, {"account", "Bank"}, {"amount", 1000},
                                                   {"date", "2024-01-01"}})["id"];
  // Repaying lowers the open loan to 900 and the bank by 100, but cap_bank still reports the full
  // 1000 put in.
  post_ok(p, "/api/capital/" + std::to_string(loan) + "/repay", {{"amount", 100}, {"account", "Bank"}});
  // The discount row is negative and lowers what the bank paid for stock to 300 - 25 = 275. The
  // 200 paid from outside leaves 900 - 200 = 700 of outside funds.
  p.exec("INSERT INTO stock_payments(date, ref, kind, source, amount) VALUES('2024-02-01', 'x', 'phone', 'Bank', 300), "
         "('2024-02-01', 'y', 'phone', 'Outside', 200), ('2024-02-01', 'z', 'discount', 'Bank', -25)");

  // Asked the wrong way round, the period is turned.
  auto a = p.get("/api/cash?from=2025-01-12&to=2025-01-09");
  ASSERT_EQ(a.status, 200) << a.body;
  const json v = a.json_body();
  EXPECT_EQ(v["from"], "2025-01-09");
  EXPECT_EQ(v["to"], "2025-01-12");
  EXPECT_EQ(v["proceeds"], json({{{"method", "Card"}, {"n", 1}, {"total", 1000.0}},
                                 {{"method", "Cash"}, {"n", 2}, {"total", -250.0}},
                                 {{"method", "Repairs"}, {"n", 2}, {"total", 150.0}},
                                 {{"method", "Paid in"}, {"n", 1}, {"total", 30.0}}}));
  EXPECT_EQ(v["received"], 930.0);
  // Everything received except the card payment: -250 + 150 + 30 = -70.
  EXPECT_EQ(v["received_cash"], -70.0);
  // Cash: payments 300 + 150 + 400 - 400, repairs 20 + 50 + 100, drawer in
  // 30 + 500, less the deposit 250 and the cash expense 40.
  EXPECT_EQ(v["cash_on_hand"], 860.0);
  // Bank: card 1000, deposit 250, loan 1000, less stock 300 - 25, the
  // repayment 100 and the rent paid by transfer 75.
  EXPECT_EQ(v["in_bank"], 1800.0);
  EXPECT_EQ(v["outside_funds"], 700.0);
  // Only the part-paid bill counts, 500 - 300. The 50 overpaid on another bill must not be set
  // against it.
  EXPECT_EQ(v["outstanding"], 200.0);
  EXPECT_EQ(v["cap_drawer"], 500.0);
  EXPECT_EQ(v["cap_bank"], 1000.0);
  EXPECT_EQ(v["cap_outside"], 900.0);
  EXPECT_EQ(v["loans_open"], 900.0);
  EXPECT_EQ(v["stock_paid"], json({{"drawer", 0.0}, {"bank", 275.0}, {"outside", 200.0}, {"partner", 0.0}}));
  // Here a day without a count gives false and an empty name, where the closing endpoint gives
  // null.
  EXPECT_EQ(v["closing"]["saved"], false);
  EXPECT_EQ(v["closing"]["by"], "");
  EXPECT_EQ(v["home"], "AED");
}

TEST(Scoreboard, SellersRankedByTheirBillsWithTheirRepairJobs) {
  Program p;
  // Called only to create the user; its token is dropped and the requests below still run as the
  // owner.
  cvtest::staff_token(p, "sara");
  const json sara = p.scalar("SELECT id FROM users WHERE username='sara'");
  // The dues are 3000 billed - 2750 paid = 250. The first bill is settled by 1000 although it has
  // a discount of 100, so the discount must not be taken off again.
  const int64_t a = bill(p, 1000, DAY, sara, 100), b = bill(p, 1500, DAY, sara), c = bill(p, 500, DAY, sara);
  pay(p, a, 1000, "Cash");
  pay(p, b, 1300, "Cash");
  pay(p, c, 450, "Cash");
  pay(p, bill(p, 200), 250, "Cash");  // the owner's, overpaid by 50
  repair(p, DAY, 0, "Delivered", DAY, 10, sara);
  repair(p, DAY, 0, "Received", "", 0, sara);
  // A user with a repair but no bill gets no line on the board.
  p.exec("INSERT INTO users(username, role) VALUES('ghost', 'staff')");
  repair(p, DAY, 0, "Received", "", 0, p.scalar("SELECT id FROM users WHERE username='ghost'"));

  // No period is asked for, and rows dated on DAY still count.
  auto r = p.get("/api/scoreboard");
  ASSERT_EQ(r.status, 200) << r.body;
  // Higher sales come first. Dues may go negative here, 200 - 250 = -50, unlike the outstanding
  // figure of the cash view.
  EXPECT_EQ(r.json_body(), json({{{"who", "sara"}, {"n", 3}, {"t", 3000.0}, {"disc", 100.0}, {"dues", 250.0},
                                  {"repairs_opened", 2}, {"repairs_done", 1}},
                                 {{"who", "Owner"}, {"n", 1}, {"t", 200.0}, {"disc", 0.0}, {"dues", -50.0},
                                  {"repairs_opened", 0}, {"repairs_done", 0}}}));
}

TEST(AuditView, TheLimitIsHeldInItsRangeAndTheFiltersNarrowIt) {
  Program p;
  for (int i = 0; i < 3; ++i) post_ok(p, "/api/expenses", {{"amount", 5 + i}, {"category", "Tea"}});
  const int64_t e = post_ok(p, "/api/expenses", {{"amount", 9}, {"category", "Rent"}})["id"];
  ASSERT_EQ(p.del("/api/expenses/" + std::to_string(e)).status, 200);
  // Read after all the writes, since each saved or deleted expense adds an audit row.
  const int64_t total = p.scalar("SELECT count(*) FROM audit").get<int64_t>();
  auto count = [&](const std::string& q) { return p.get("/api/audit" + q).json_body().size(); };
  // A limit of zero is raised to one, an unreadable one becomes 200 and a huge one is cut to 500.
  // Taking the smaller of that and the total keeps the checks right whatever the number of rows.
  EXPECT_EQ(count("?limit=0"), 1u);
  EXPECT_EQ(count("?limit=abc"), static_cast<size_t>(std::min<int64_t>(total, 200)));
  EXPECT_EQ(count("?limit=9999"), static_cast<size_t>(std::min<int64_t>(total, 500)));
  EXPECT_EQ(p.get("/api/audit?limit=1").json_body()[0]["action"], "expense.delete");
  // An action also matches its dotted children: four expenses saved plus one expense.delete make
  // 5. A bare beginning such as "expens" matches nothing.
  EXPECT_EQ(count("?action=expense"), 5u);
  EXPECT_EQ(count("?action=expense.delete"), 1u);
  EXPECT_EQ(count("?action=expens"), 0u);
  // The search ignores case, so "tea" finds the three rows of category Tea.
  EXPECT_EQ(count("?action=expense&q=tea"), 3u);
  EXPECT_EQ(count("?action=expense&user=nobody"), 0u);
  EXPECT_EQ(count("?action=expense&from=2999-01-01"), 0u);
  EXPECT_EQ(count("?action=expense&to=2999-01-01"), 5u);
  // Decoded, the filter is one piece of text with a quote in it. It is compared as a whole, so it
  // matches no action.
  EXPECT_EQ(p.get("/api/audit?action=x'%20OR%201=1--").json_body().size(), 0u);
}

TEST(AuditView, StaffSeeNeitherView) {
  Program p;
  // Sent with each request below in place of the owner's default access.
  const auto staff = cvtest::with_token(cvtest::staff_token(p));
  for (const char* path : {"/api/audit", "/api/scoreboard", "/api/cash", "/api/closing"})
    EXPECT_EQ(p.get(path, staff).status, 403) << path;
}

}  // namespace
