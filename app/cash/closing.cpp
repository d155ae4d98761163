// The day's closing and the cash position: what the day's rows say the
// drawer should hold, the closing the owner saves after counting it, and,
// over any period and over all time, where the shop's money stands. All of
// it is worked out from the rows when asked; only a closing is stored.
//
// A customer payment whose method is empty counts as cash in every figure,
// as the cash view has always labelled it.
#include <map>
#include <unordered_map>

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
// In SQL a NULL method satisfies neither IN nor NOT IN, so a row with a NULL method meets neither
// this condition nor CASH_PAYMENT and adds to neither sum.
constexpr const char* OTHER_PAYMENT = "method IS NOT NULL AND method NOT IN ('Cash', '')";

// A result that is not a number, such as NULL, counts as 0, so callers can add and subtract
// without checking.
double sum(Db& db, const std::string& sql, const Params& params = {}) {
  const json v = db.scalar(sql, params);
  return v.is_number() ? v.get<double>() : 0.0;
}

// Repair money that came in: advances on their intake day, and the balance
// of a delivered job on its delivery day. With no day, over all time.
double repair_cash(Db& db, const std::string& from, const std::string& to) {
  // Only from is tested: when it is empty, to is ignored and no date is bound, which keeps the
  // parameter count in step with the SQL.
  const bool all = from.empty();
  const std::string in = all ? "" : " WHERE date_in >= ? AND date_in <= ?";
  const std::string out = all ? "" : " AND date_out >= ? AND date_out <= ?";
  const Params period = all ? Params{} : Params{from, to};
  // A job with an advance of 30 and a final cost of 100 brings 30 on its intake day and, once
  // delivered, 70 on its delivery day. The inner two-argument max is SQLite's scalar form. It
  // stops an advance above the final cost from giving a negative balance, and it needs the
  // COALESCE because one NULL argument would make the result NULL.
  return sum(db, "SELECT total(COALESCE(advance, 0)) FROM repairs" + in, period) +
         sum(db,
             "SELECT total(max(COALESCE(final_cost, 0) - COALESCE(advance, 0), 0)) FROM repairs "
             "WHERE status = 'Delivered'" + out,
             period);
}

}  // namespace

// The day is matched as exact text, so it must be written the same way as the dates stored in the
// rows.
ClosingMath closing_math(Db& db, const std::string& day) {
  const Params d = {day};
  ClosingMath m;
  m.cash_sales = sum(db, std::string("SELECT total(amount) FROM payments WHERE date = ? AND ") + CASH_PAYMENT, d);
  m.card_total = sum(db, std::string("SELECT total(amount) FROM payments WHERE date = ? AND ") + OTHER_PAYMENT, d);
  m.repair_cash = repair_cash(db, day, day);
  m.drawer_in = sum(db, "SELECT total(amount) FROM drawer WHERE date = ? AND kind = 'in' AND method = 'Cash'", d);
  m.drawer_out = sum(db, "SELECT total(amount) FROM drawer WHERE date = ? AND kind = 'out' AND method = 'Cash'", d);
  m.expenses_cash = sum(db, "SELECT total(amount) FROM expenses WHERE date = ? AND method = 'Cash'", d);
  // Card money is left out, as it never reaches the drawer. Cash sales of 500, 50 paid in and 100
  // from repairs, less 200 taken out and 30 of expenses, give 420.
  m.expected_cash = round2(m.cash_sales + m.drawer_in + m.repair_cash - m.drawer_out - m.expenses_cash);
  // This must stay after the expected cash is computed, or the rounding of each part would add up
  // in it.
  for (double* v : {&m.cash_sales, &m.card_total, &m.repair_cash, &m.drawer_in, &m.drawer_out, &m.expenses_cash})
    *v = round2(*v);
  return m;
}

// get_closing merges these keys flat into its answer beside "date" and "saved", so a new key must
// not take either name.
json ClosingMath::to_json() const {
  return {{"cash_sales", cash_sales},   {"card_total", card_total},       {"repair_cash", repair_cash},
          {"drawer_in", drawer_in},     {"drawer_out", drawer_out},       {"expenses_cash", expenses_cash},
          {"expected_cash", expected_cash}};
}

CashPosition cash_position(Db& db, bool with_outstanding) {
  CashPosition pos;
  // Payments read once: the cash and the other money over all time, and,
  // when asked, what each bill was paid, for what customers still owe.
  double paid_cash = 0, paid_other = 0;
  // Keyed by sale id and filled only when the outstanding sum is wanted. A bill without payments
  // has no entry, which the lookup further down reads as 0 paid.
  std::unordered_map<int64_t, double> paid;
  if (with_outstanding) {
    paid.reserve(static_cast<size_t>(db.scalar("SELECT count(*) FROM sales").get<int64_t>()));
    Query q(db, std::string("SELECT sale_id, amount, CASE WHEN ") + CASH_PAYMENT + " THEN 1 WHEN " + OTHER_PAYMENT +
                    " THEN 2 ELSE 0 END FROM payments");
    while (q.step()) {
      const double amount = q.is_null(1) ? 0.0 : q.num_at(1);
      // A payment without an integer sale id belongs to no bill, yet it still counts in the cash
      // or other total below.
      if (q.is_integer(0)) paid[q.int_at(0)] += amount;
      const int64_t kind = q.int_at(2);
      if (kind == 1) paid_cash += amount;
      if (kind == 2) paid_other += amount;
    }
  } else {
    // The same split as the loop above, left to SQL when the sums per bill are not needed. Both
    // branches must use the same two conditions, or the cash and bank figures would change with
    // the flag.
    const auto sums = *db.one(std::string("SELECT total(CASE WHEN ") + CASH_PAYMENT + " THEN amount END) AS c, " +
                              "total(CASE WHEN " + OTHER_PAYMENT + " THEN amount END) AS o FROM payments");
    paid_cash = num_of(sums, "c");
    paid_other = num_of(sums, "o");
  }
  const auto drawer = *db.one(
      "SELECT total(CASE WHEN kind = 'in' THEN amount END) AS cash_in, "
      "total(CASE WHEN kind = 'out' AND method = 'Cash' THEN amount END) AS cash_out, "
      "total(CASE WHEN dtype = 'deposit' THEN amount END) AS deposits FROM drawer");
  for (const auto& r : db.all("SELECT account, total(amount) AS t FROM capital GROUP BY account"))
    pos.capital[str_of(r, "account")] = num_of(r, "t");
  const auto paid_for_stock = *db.one(
      "SELECT total(CASE WHEN source = 'Drawer' THEN amount END) AS Drawer, "
      "total(CASE WHEN source = 'Bank' THEN amount END) AS Bank, "
      "total(CASE WHEN source = 'Outside' THEN amount END) AS Outside, "
      "total(CASE WHEN source = 'Partner' THEN amount END) AS Partner FROM stock_payments");
  // The column aliases in the query above must equal these source names, because each name serves
  // both to read the column and as the map key.
  for (const char* source : {"Drawer", "Bank", "Outside", "Partner"})
    pos.stock_paid[source] = num_of(paid_for_stock, source);
  // The LEFT JOIN keeps a repayment in the bank sum even if its capital row is not found. Only the
  // bank account is summed here, since a repayment from the drawer already lowers the cash through
  // its own drawer row.
  const auto repaid = *db.one(
      "SELECT total(CASE WHEN r.account = 'Bank' THEN r.amount END) AS bank, "
      "total(CASE WHEN c.source = 'Loan' THEN r.amount END) AS loans "
      "FROM capital_repayments r LEFT JOIN capital c ON c.id = r.capital_id");
  const auto rep = *db.one(
      "SELECT total(COALESCE(advance, 0)) AS all_adv, total(CASE WHEN status = 'Delivered' THEN "
      "max(COALESCE(final_cost, 0) - COALESCE(advance, 0), 0) ELSE 0 END) AS all_bal FROM repairs");
  // Capital put into the drawer is not added separately, because it is already in cash_in through
  // its "paidin" row, and adding capital_in("Drawer") would count it twice.
  pos.cash_on_hand = paid_cash + num_of(rep, "all_adv") + num_of(rep, "all_bal") + num_of(drawer, "cash_in") -
                     num_of(drawer, "cash_out") - sum(db, "SELECT total(amount) FROM expenses WHERE method = 'Cash'");
  // An expense paid any other way than in cash (card, transfer) left the
  // bank.
  pos.in_bank = paid_other + num_of(drawer, "deposits") + pos.capital_in("Bank") - pos.paid_from("Bank") -
                num_of(repaid, "bank") -
                sum(db, std::string("SELECT total(amount) FROM expenses WHERE ") + OTHER_PAYMENT);
  pos.outside = pos.capital_in("Outside") - pos.paid_from("Outside");
  // A loan of 1000 with 350.50 paid back leaves 649.50 open, whichever account the repayments came
  // from.
  pos.loans_open = sum(db, "SELECT total(amount) FROM capital WHERE source = 'Loan'") - num_of(repaid, "loans");

  if (!with_outstanding) return pos;
  // What customers still owe, by the due rule every bill answer uses.
  const auto refunds = refunds_by_bill(db);
  Query bills(db, "SELECT id, total FROM sales");
  while (bills.step()) {
    const int64_t id = bills.int_at(0);
    auto p = paid.find(id);
    auto refund = refunds.find(id);
    // A NULL total, a bill without payments and a bill without refunds each enter the rule as 0.
    const double due = due_after_refunds(bills.is_null(1) ? 0.0 : bills.num_at(1), p == paid.end() ? 0.0 : p->second,
                                         refund == refunds.end() ? 0.0 : refund->second);
    // Only bills that is_due accepts are added, so the others cannot offset what another customer
    // owes.
    if (is_due(due)) pos.outstanding += due;
  }

  return pos;
}

}  // namespace cv

namespace cv::cash {

namespace {

// Empty when nothing is saved for that day. The "by" key is not a column of closings but is added
// here, and cash_view reads it too.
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
  // The figures are worked out live even when a closing exists. Rows added or deleted after the
  // save therefore show here, while "saved" keeps the expected cash of that moment.
  out.update(closing_math(db, day).to_json());
  auto saved = saved_closing(db, day);
  out["saved"] = saved ? *saved : json(nullptr);
  return ok(std::move(out));
}

Reply save_closing(Ctx& ctx) {
  const json& body = ctx.object_body();
  double counted = 0;
  // Unlike read_cash_amount, nothing here demands more than zero, so an empty till can be closed
  // with a count of 0.
  if (auto r = read_number(body, "counted",
                           money_rule("Counted cash", "Counted cash must be a number.", "Counted cash cannot be negative."),
                           0, counted))
    return *r;
  std::string day = trim(field_text(body, "date"));
  const std::string notes = trim(field_text(body, "notes"));
  if (auto r = too_long({{day, TEXT_SHORT, "The date"}, {notes, TEXT_NOTE, "The notes"}})) return *r;
  if (day.empty()) day = today();
  Db& db = ctx.db();
  // The expected cash is worked out here rather than taken from the request, so the stored
  // difference rests on the rows as they stand at saving.
  const ClosingMath m = closing_math(db, day);
  // Negative means the drawer is short: 415 counted against 420 expected gives -5.
  const double diff = round2(counted - m.expected_cash);
  // One row is kept per date, and ON CONFLICT(date) needs a unique index on that column. Saving
  // the same day again replaces the figures, the notes, the user and the time, so the earlier
  // count remains only in the audit log.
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
  // The dates are compared as text, which follows the calendar when the year is written first.
  // With only a past "to" given, from defaults to today and the swap makes the period run from
  // that past day until today.
  if (from > to) std::swap(from, to);
  Db& db = ctx.db();
  const Params period = {from, to};

  json proceeds = json::array();
  double received = 0, received_cash = 0;
  for (const auto& g : db.all("SELECT method, count(*) AS n, total(amount) AS t FROM payments "
                              "WHERE date >= ? AND date <= ? GROUP BY method ORDER BY t DESC",
                              period)) {
    // A blank method is renamed before the comparison below, so that such money also enters
    // received_cash.
    std::string method = trim(str_of(g, "method"));
    if (method.empty()) method = "Cash";
    const double t = num_of(g, "t");
    proceeds.push_back({{"method", method}, {"n", int_of(g, "n")}, {"total", round2(t)}});
    // The unrounded sum is carried on and rounded only in the answer, so received can differ by a
    // cent from the sum of the listed totals.
    received += t;
    if (method == "Cash") received_cash += t;
  }
  // The period's repair money in one pass: advances and delivered balances,
  // each counted when above 0.
  const auto rep = *db.one(
      "SELECT total(CASE WHEN advance > 0 AND date_in >= ?1 AND date_in <= ?2 THEN 1 END) AS adv_n, "
      "total(CASE WHEN advance > 0 AND date_in >= ?1 AND date_in <= ?2 THEN advance END) AS adv_t, "
      "total(CASE WHEN b > 0 AND date_out >= ?1 AND date_out <= ?2 THEN 1 END) AS bal_n, "
      "total(CASE WHEN b > 0 AND date_out >= ?1 AND date_out <= ?2 THEN b END) AS bal_t "
      "FROM (SELECT advance, date_in, date_out, "
      "CASE WHEN status = 'Delivered' THEN max(COALESCE(final_cost, 0) - COALESCE(advance, 0), 0) ELSE 0 END AS b "
      "FROM repairs)",
      period);
  const double repairs = num_of(rep, "adv_t") + num_of(rep, "bal_t");
  // A job whose advance and balance both fall in the period counts twice in n: 30 and then 70 show
  // as n 2 with a total of 100. The cast is needed because total() returns a real number even for
  // a count.
  if (round2(repairs) > 0) {
    proceeds.push_back({{"method", "Repairs"},
                        {"n", static_cast<int64_t>(num_of(rep, "adv_n") + num_of(rep, "bal_n"))},
                        {"total", round2(repairs)}});
    received += repairs;
    received_cash += repairs;
  }
  const auto paid_in =
      db.one("SELECT count(*) AS n, total(amount) AS t FROM drawer WHERE kind = 'in' AND date >= ? AND date <= ?",
             period);
  // Every "in" row of the drawer counts, including the ones written for capital put into it. Money
  // taken out is not subtracted, so received is what came in, not a net figure.
  if (num_of(*paid_in, "t") > 0) {
    proceeds.push_back({{"method", "Paid in"}, {"n", int_of(*paid_in, "n")}, {"total", round2(num_of(*paid_in, "t"))}});
    received += num_of(*paid_in, "t");
    received_cash += num_of(*paid_in, "t");
  }

  // This covers all time, so the balances in the answer do not change with the chosen period.
  const CashPosition pos = cash_position(db);

  // The closing block is for today, whatever period was asked for.
  const std::string day = today();
  const ClosingMath m = closing_math(db, day);
  auto saved = saved_closing(db, day);
  // Expected is live, while counted and diff come from the saved row. If rows changed since the
  // save, diff need not equal counted less the expected shown.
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
             {"cash_on_hand", round2(pos.cash_on_hand)},
             {"in_bank", round2(pos.in_bank)},
             {"outside_funds", round2(pos.outside)},
             {"outstanding", round2(pos.outstanding)},
             {"cap_drawer", round2(pos.capital_in("Drawer"))},
             {"cap_bank", round2(pos.capital_in("Bank"))},
             {"cap_outside", round2(pos.capital_in("Outside"))},
             {"loans_open", round2(pos.loans_open)},
             {"stock_paid",
              {{"drawer", round2(pos.paid_from("Drawer"))},
               {"bank", round2(pos.paid_from("Bank"))},
               {"outside", round2(pos.paid_from("Outside"))},
               {"partner", round2(pos.paid_from("Partner"))}}},
             {"closing", closing}});
}

}  // namespace cv::cash
