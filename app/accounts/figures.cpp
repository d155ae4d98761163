// The profit-and-loss sums, the bills with their dues and the whole-number
// settings that the dashboard and the reports both read.
#include "app/accounts/figures.h"

#include "app/accounts/accounts.h"
#include "app/host/host.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv::accounts {

namespace {

// "col lies within the range" written so that the date index serves the
// lower bound: a text whose first 10 characters are at least a is itself
// at least a.
std::string within(const std::string& col) { return col + " >= ? AND substr(" + col + ", 1, 10) <= ?"; }

double sum_of(Db& db, const std::string& sql, const Params& params) {
  const json v = db.scalar(sql, params);
  return v.is_number() ? v.get<double>() : 0.0;
}

// The sums with each table's rows picked by cond(column); params go with
// each condition.
template <typename Cond>
PlSums pl_where(Db& db, Cond cond, const Params& params) {
  PlSums s;
  Query bills(db, "SELECT total(total), total(profit), count(*) FROM sales WHERE " + cond("date"), params);
  if (bills.step()) {
    s.rev = bills.num_at(0);
    s.gp = bills.num_at(1);
    s.units = bills.int_at(2);
  }
  s.expenses = sum_of(db, "SELECT total(amount) FROM expenses WHERE " + cond("date"), params);
  s.refunds = sum_of(db, "SELECT total(refund_amount) FROM returns WHERE " + cond("date"), params);
  s.repairs =
      sum_of(db, "SELECT total(final_cost) FROM repairs WHERE status = 'Delivered' AND " + cond("date_out"), params);
  return s;
}

}  // namespace

PlSums pl_sums(Db& db, const std::string& a, const std::string& b) { return pl_where(db, within, {a, b}); }

PlSums pl_sums_all(Db& db) {
  return pl_where(db, [](const std::string&) { return std::string("1"); }, {});
}

void each_bill_due(Db& db, const std::string& extra, const std::function<void(const BillDue&, const Query&)>& visit) {
  const auto refunds = refunds_by_bill(db);
  // The bills and their payments' sums are both read in bill order (the
  // payments from their (sale_id, amount) index alone) and matched as they
  // come, which reads each table once.
  Query paid(db,
             "SELECT sale_id, total(amount) FROM payments WHERE typeof(sale_id) = 'integer' GROUP BY sale_id "
             "ORDER BY sale_id");
  bool more = paid.step();
  Query q(db, "SELECT s.id, s.date, s.total, s.profit" + (extra.empty() ? std::string() : ", " + extra) +
                  " FROM sales s ORDER BY s.id");
  BillDue b;
  while (q.step()) {
    b.id = q.int_at(0);
    b.date = q.text_at(1);
    b.total = q.num_at(2);
    b.profit = q.num_at(3);
    while (more && paid.int_at(0) < b.id) more = paid.step();
    const double paid_sum = more && paid.int_at(0) == b.id ? paid.num_at(1) : 0.0;
    auto refund = refunds.find(b.id);
    // Most bills are paid in full with nothing returned: they owe exactly
    // 0, without the rounding's cost.
    if (refund == refunds.end() && paid_sum == b.total) b.due = 0;
    else b.due = due_after_refunds(b.total, paid_sum, refund == refunds.end() ? 0.0 : refund->second);
    visit(b, q);
  }
}

int64_t whole_setting(const std::map<std::string, std::string>& settings, const std::string& key, int64_t fallback) {
  return whole_of(json(setting(settings, key))).value_or(fallback);
}

}  // namespace cv::accounts

namespace cv {

json pl_range_db(Db& db, const std::string& a, const std::string& b, const std::string& lbl) {
  const accounts::PlSums s = accounts::pl_sums(db, a, b);
  return {{"lbl", lbl},
          {"rev", round2(s.rev)},
          {"gp", round2(s.gp)},
          {"units", s.units},
          {"expenses", round2(s.expenses)},
          {"refunds", round2(s.refunds)},
          {"repairs_income", round2(s.repairs)},
          {"net", round2(s.net())}};
}

}  // namespace cv
