// The day's closing and the cash position: what the day's rows say the
// drawer should hold, the closing the owner saves after counting it, and,
// over any period and over all time, where the shop's money stands. All of
// it is worked out from the rows when asked; only a closing is stored.
//
// A customer payment whose method is empty counts as cash in every figure,
// as the cash view has always labelled it.
#include "app/access/access.h"
#include "app/cash/cash.h"
#include "app/cash/handlers.h"
#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv {

namespace {

// Payment methods that are cash, as a SQL condition on a "method" column.
constexpr const char* CASH_PAYMENT = "method IN ('Cash', '')";
constexpr const char* OTHER_PAYMENT = "method IS NOT NULL AND method NOT IN ('Cash', '')";

double sum(Db& db, const std::string& sql, const Params& params = {}) {
  const json v = db.scalar(sql, params);
  return v.is_number() ? v.get<double>() : 0.0;
}

// Repair money that came in: advances on their intake day, and the balance
// of a delivered job on its delivery day. With no day, over all time.
double repair_cash(Db& db, const std::string& from, const std::string& to) {
  const bool all = from.empty();
  const std::string in = all ? "" : " WHERE date_in >= ? AND date_in <= ?";
  const std::string out = all ? "" : " AND date_out >= ? AND date_out <= ?";
  const Params period = all ? Params{} : Params{from, to};
  return sum(db, "SELECT total(COALESCE(advance, 0)) FROM repairs" + in, period) +
         sum(db,
             "SELECT total(max(COALESCE(final_cost, 0) - COALESCE(advance, 0), 0)) FROM repairs "
             "WHERE status = 'Delivered'" + out,
             period);
}

}  // namespace

ClosingMath closing_math(Db& db, const std::string& day) {
  const Params d = {day};
  ClosingMath m;
  m.cash_sales = sum(db, std::string("SELECT total(amount) FROM payments WHERE date = ? AND ") + CASH_PAYMENT, d);
  m.card_total = sum(db, std::string("SELECT total(amount) FROM payments WHERE date = ? AND ") + OTHER_PAYMENT, d);
  m.repair_cash = repair_cash(db, day, day);
  m.drawer_in = sum(db, "SELECT total(amount) FROM drawer WHERE date = ? AND kind = 'in' AND method = 'Cash'", d);
  m.drawer_out = sum(db, "SELECT total(amount) FROM drawer WHERE date = ? AND kind = 'out' AND method = 'Cash'", d);
  m.expenses_cash = sum(db, "SELECT total(amount) FROM expenses WHERE date = ? AND method = 'Cash'", d);
  m.expected_cash = round2(m.cash_sales + m.drawer_in + m.repair_cash - m.drawer_out - m.expenses_cash);
  for (double* v : {&m.cash_sales, &m.card_total, &m.repair_cash, &m.drawer_in, &m.drawer_out, &m.expenses_cash})
    *v = round2(*v);
  return m;
}

json ClosingMath::to_json() const {
  return {{"cash_sales", cash_sales},   {"card_total", card_total},       {"repair_cash", repair_cash},
          {"drawer_in", drawer_in},     {"drawer_out", drawer_out},       {"expenses_cash", expenses_cash},
          {"expected_cash", expected_cash}};
}

}  // namespace cv

namespace cv::cash {

namespace {

std::optional<Row> saved_closing(Db& db, const std::string& day) {
  auto row = db.one("SELECT * FROM closings WHERE date=?", {day});
  if (row) (*row)["by"] = username_of(db, (*row)["user_id"]);
  return row;
}

}  // namespace

Reply get_closing(Ctx& ctx) {
  std::string day = trim(ctx.query("date"));
  if (day.empty()) day = today();
  Db& db = ctx.db();
  json out = {{"date", day}};
  out.update(closing_math(db, day).to_json());
  auto saved = saved_closing(db, day);
  out["saved"] = saved ? *saved : json(nullptr);
  return ok(std::move(out));
}

Reply save_closing(Ctx& ctx) {
  const json& body = ctx.object_body();
  double counted = 0;
  if (auto r = read_number(body, "counted",
                           money_rule("Counted cash", "Counted cash must be a number.", "Counted cash cannot be negative."),
                           0, counted))
    return *r;
  std::string day = trim(field_text(body, "date"));
  const std::string notes = trim(field_text(body, "notes"));
  if (auto r = too_long({{day, TEXT_SHORT, "The date"}, {notes, TEXT_NOTE, "The notes"}})) return *r;
  if (day.empty()) day = today();
  Db& db = ctx.db();
  const ClosingMath m = closing_math(db, day);
  const double diff = round2(counted - m.expected_cash);
  db.run("INSERT INTO closings(date, expected_cash, counted_cash, diff, card_total, notes, user_id, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(date) DO UPDATE SET expected_cash=excluded.expected_cash, "
         "counted_cash=excluded.counted_cash, diff=excluded.diff, card_total=excluded.card_total, "
         "notes=excluded.notes, user_id=excluded.user_id, created_at=excluded.created_at",
         {day, m.expected_cash, counted, diff, m.card_total, notes, request_user_id(), now_moment()});
  audit_log(db, "closing",
            day + " expected=" + fixed2(m.expected_cash) + " counted=" + fixed2(counted) + " diff=" + fixed2(diff));
  db.commit();
  return ok({{"ok", true}, {"date", day}, {"expected", m.expected_cash}, {"counted", counted}, {"diff", diff}});
}

Reply cash_view(Ctx& ctx) {
  std::string from = trim(ctx.query("from")), to = trim(ctx.query("to"));
  if (from.empty()) from = today();
  if (to.empty()) to = today();
  if (from > to) std::swap(from, to);
  Db& db = ctx.db();
  const Params period = {from, to};

  json proceeds = json::array();
  double received = 0, received_cash = 0;
  for (const auto& g : db.all("SELECT method, count(*) AS n, total(amount) AS t FROM payments "
                              "WHERE date >= ? AND date <= ? GROUP BY method ORDER BY t DESC",
                              period)) {
    std::string method = trim(str_of(g, "method"));
    if (method.empty()) method = "Cash";
    const double t = num_of(g, "t");
    proceeds.push_back({{"method", method}, {"n", int_of(g, "n")}, {"total", round2(t)}});
    received += t;
    if (method == "Cash") received_cash += t;
  }
  const auto advances = db.one(
      "SELECT count(*) AS n, total(advance) AS t FROM repairs WHERE advance > 0 AND date_in >= ? AND date_in <= ?",
      period);
  const auto balances = db.one(
      "SELECT count(*) AS n, total(b) AS t FROM (SELECT max(COALESCE(final_cost, 0) - COALESCE(advance, 0), 0) AS b "
      "FROM repairs WHERE status = 'Delivered' AND date_out >= ? AND date_out <= ?) WHERE b > 0",
      period);
  const double repairs = num_of(*advances, "t") + num_of(*balances, "t");
  if (round2(repairs) > 0) {
    proceeds.push_back({{"method", "Repairs"},
                        {"n", int_of(*advances, "n") + int_of(*balances, "n")},
                        {"total", round2(repairs)}});
    received += repairs;
    received_cash += repairs;
  }
  const auto paid_in =
      db.one("SELECT count(*) AS n, total(amount) AS t FROM drawer WHERE kind = 'in' AND date >= ? AND date <= ?",
             period);
  if (num_of(*paid_in, "t") > 0) {
    proceeds.push_back({{"method", "Paid in"}, {"n", int_of(*paid_in, "n")}, {"total", round2(num_of(*paid_in, "t"))}});
    received += num_of(*paid_in, "t");
    received_cash += num_of(*paid_in, "t");
  }

  // All-time balances.
  const double cash_on_hand =
      sum(db, std::string("SELECT total(amount) FROM payments WHERE ") + CASH_PAYMENT) + repair_cash(db, "", "") +
      sum(db, "SELECT total(amount) FROM drawer WHERE kind = 'in'") -
      sum(db, "SELECT total(amount) FROM drawer WHERE kind = 'out' AND method = 'Cash'") -
      sum(db, "SELECT total(amount) FROM expenses WHERE method = 'Cash'");
  auto capital_in = [&](const char* account) {
    return sum(db, "SELECT total(amount) FROM capital WHERE account = ?", {account});
  };
  auto stock_paid = [&](const char* source) {
    return sum(db, "SELECT total(amount) FROM stock_payments WHERE source = ?", {source});
  };
  const double in_bank = sum(db, std::string("SELECT total(amount) FROM payments WHERE ") + OTHER_PAYMENT) +
                         sum(db, "SELECT total(amount) FROM drawer WHERE dtype = 'deposit'") + capital_in("Bank") -
                         stock_paid("Bank") -
                         sum(db, "SELECT total(amount) FROM capital_repayments WHERE account = 'Bank'");
  const double outside = capital_in("Outside") - stock_paid("Outside");
  const double loans_open =
      sum(db, "SELECT total(amount) FROM capital WHERE source = 'Loan'") -
      sum(db, "SELECT total(r.amount) FROM capital_repayments r JOIN capital c ON c.id = r.capital_id "
              "WHERE c.source = 'Loan'");

  // What customers still owe, by the due rule every bill answer uses.
  const auto refunds = refunds_by_bill(db);
  double outstanding = 0;
  Query bills(db,
              "SELECT id, total, COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0) FROM sales s");
  while (bills.step()) {
    auto refund = refunds.find(bills.int_at(0));
    const double due =
        due_after_refunds(bills.num_at(1), bills.num_at(2), refund == refunds.end() ? 0.0 : refund->second);
    if (is_due(due)) outstanding += due;
  }

  const std::string day = today();
  const ClosingMath m = closing_math(db, day);
  auto saved = saved_closing(db, day);
  json closing = {{"date", day},
                  {"expected", m.expected_cash},
                  {"counted", saved ? (*saved)["counted_cash"] : json(nullptr)},
                  {"diff", saved ? (*saved)["diff"] : json(nullptr)},
                  {"saved", saved.has_value()},
                  {"by", saved ? (*saved)["by"] : json("")}};
  return ok({{"home", fx_home()},
             {"from", from},
             {"to", to},
             {"proceeds", proceeds},
             {"received", round2(received)},
             {"received_cash", round2(received_cash)},
             {"cash_on_hand", round2(cash_on_hand)},
             {"in_bank", round2(in_bank)},
             {"outside_funds", round2(outside)},
             {"outstanding", round2(outstanding)},
             {"cap_drawer", round2(capital_in("Drawer"))},
             {"cap_bank", round2(capital_in("Bank"))},
             {"cap_outside", round2(capital_in("Outside"))},
             {"loans_open", round2(loans_open)},
             {"stock_paid",
              {{"drawer", round2(stock_paid("Drawer"))},
               {"bank", round2(stock_paid("Bank"))},
               {"outside", round2(stock_paid("Outside"))},
               {"partner", round2(stock_paid("Partner"))}}},
             {"closing", closing}});
}

}  // namespace cv::cash
