// The period totals of the account statements: bills, returns, delivered
// repairs, expenses, payments and closings summed over ranges of days, every
// table read once over the span of all the periods asked for.
#include <algorithm>
#include <string_view>

#include "app/accounts/calendar.h"
#include "app/accounts/statements.h"
#include "app/host/host.h"

namespace cv::accounts {

namespace {

// The periods a row's day falls in.
struct Spans {
  // Held by reference, so the vector must outlive this object.
  const std::vector<Period>& periods;
  std::string lo, hi;

  // Finds the earliest start and the latest end by text order. An empty lo marks the first period;
  // hi needs no such test, since an empty text sorts before any other.
  explicit Spans(const std::vector<Period>& ps) : periods(ps) {
    for (const auto& p : ps) {
      if (lo.empty() || p.from < lo) lo = p.from;
      if (p.to > hi) hi = p.to;
    }
  }
  // The bounds for the two placeholders of each query, the upper one exclusive. Rows in a gap
  // between periods are read too, but each adds them nowhere.
  Params range() const { return day_range({lo, hi}); }
  template <class F>
  void each(const Query& q, int col, std::vector<Sums>& sums, F add) const {
    // Cutting off any time of day lets a row from the last day still match the period's inclusive
    // end. Periods may overlap, and a row is then added to each one it falls in. sums must follow
    // the order of periods.
    const std::string day = first_chars(q.text_at(col), 10);
    for (size_t i = 0; i < periods.size(); ++i)
      if (periods[i].from <= day && day <= periods[i].to) add(sums[i]);
  }
};

// Adds each row of sql (its day first, read over the span of all the
// periods) to the sums of the periods its day falls in.
template <class Add>
void over(Db& db, const Spans& spans, std::vector<Sums>& sums, const char* sql, Add add) {
  // sql needs exactly two placeholders, the lower bound and then the exclusive upper one, with the
  // day in column 0.
  Query q(db, sql, spans.range());
  while (q.step()) spans.each(q, 0, sums, [&](Sums& s) { add(q, s); });
}

}  // namespace

// A phone with no entry in costs counts as costing nothing.
double cost_of(const Costs& costs, int64_t phone_id) {
  const auto it = costs.find(phone_id);
  return it == costs.end() ? 0.0 : it->second.net();
}

// Takes out VAT already contained in the refund: 118 at 18 percent gives 100. At a rate of 0 or
// less the refund is returned unchanged.
double refund_net(double refund, double vat_percent) {
  return vat_percent > 0 ? refund / (1 + vat_percent / 100) : refund;
}

std::vector<Sums> period_sums(Db& db, const Costs& costs, const std::vector<Period>& periods) {
  std::vector<Sums> sums(periods.size());
  // Without periods there is no span to query.
  if (periods.empty()) return sums;
  const Spans spans(periods);
  {
    // One row per item, or one for a bill without items; a bill's rows come
    // together.
    Query q(db,
            "SELECT s.id, s.date, s.total, s.vat_amount, s.subtotal, s.discount, si.phone_id, si.id IS NOT NULL "
            "FROM sales s LEFT JOIN sale_items si ON si.sale_id = s.id WHERE s.date >= ? AND s.date < ?",
            spans.range());
    // The first flag is needed because a bill's id could equal the starting value of last.
    int64_t last = 0;
    bool first = true;
    while (q.step()) {
      // Bill figures repeat on each of its item rows, so they are added on the first row only. A
      // bill of 900 with two phones adds 900 once and 2 units.
      const bool new_bill = first || q.int_at(0) != last;
      first = false;
      last = q.int_at(0);
      // Tells a bill without items from an item with no phone id: the latter still counts as a
      // unit, at cost 0.
      const bool item = q.int_at(7) != 0;
      const double cost = item && !q.is_null(6) ? cost_of(costs, q.int_at(6)) : 0.0;
      spans.each(q, 1, sums, [&](Sums& s) {
        if (new_bill) {
          ++s.bills;
          s.total += q.num_at(2);
          s.vat += q.num_at(3);
          s.subtotal += q.num_at(4);
          s.discount += q.num_at(5);
        }
        if (item) {
          ++s.units;
          s.phone_cost += cost;
        }
      });
    }
  }
  // Returns count on the day they were made, whatever the day of the bill. The LEFT JOIN keeps a
  // return whose bill is gone, with a VAT rate of 0.
  over(db, spans, sums,
       "SELECT r.date, r.phone_id, r.refund_amount, COALESCE(s.vat_percent, 0) FROM returns r "
       "LEFT JOIN sales s ON s.id = r.sale_id WHERE r.date >= ? AND r.date < ?",
       [&](const Query& q, Sums& s) {
         const double refund = q.num_at(2);
         ++s.returns_n;
         s.refund += refund;
         s.refund_net += refund_net(refund, q.num_at(3));
         s.returns_cost += q.is_null(1) ? 0.0 : cost_of(costs, q.int_at(1));
       });
  // With two arguments max() compares values within the row: a final cost of 50 with an advance of
  // 80 counts as 80. It gives NULL if either is NULL, hence the COALESCE on both.
  over(db, spans, sums,
       "SELECT date_out, max(COALESCE(final_cost, 0), COALESCE(advance, 0)) FROM repairs "
       "WHERE date_out >= ? AND date_out < ? AND status = 'Delivered'",
       [](const Query& q, Sums& s) {
         ++s.repairs_n;
         s.repair_income += q.num_at(1);
       });
  over(db, spans, sums, "SELECT date, amount FROM expenses WHERE date >= ? AND date < ?",
       [](const Query& q, Sums& s) {
         ++s.expenses_n;
         s.expenses += q.num_at(1);
       });
  over(db, spans, sums, "SELECT date, amount, method = 'Cash' FROM payments WHERE date >= ? AND date < ?",
       [](const Query& q, Sums& s) {
         // Each payment goes into collected and into just one of the cash and other sums, so those
         // two add up to it.
         ++s.payments_n;
         s.collected += q.num_at(1);
         (q.int_at(2) != 0 ? s.collected_cash : s.collected_other) += q.num_at(1);
       });
  over(db, spans, sums, "SELECT date, diff FROM closings WHERE date >= ? AND date < ?", [](const Query& q, Sums& s) {
    ++s.closing_n;
    s.closing_diff += q.num_at(1);
  });
  return sums;
}

// Each step is computed from figures already rounded, so the printed lines add up. Total 1180 with
// VAT 180 gives gross 1000; less 100 of returns plus 50 of repairs, net sales are 950. Phone cost
// 700 less 80 returned leaves 620, so gross profit is 330, and 200 after expenses of 130.
json metrics_of(const Sums& s) {
  const double gross = round2(s.total - s.vat);
  const double returns_net = round2(s.refund_net), repair_income = round2(s.repair_income);
  const double net_sales = round2(gross - returns_net + repair_income);
  const double cogs = round2(s.phone_cost - s.returns_cost);
  const double gross_profit = round2(net_sales - cogs);
  const double expenses = round2(s.expenses);
  const double net_profit = round2(gross_profit - expenses);
  // Percent of net sales to one place, or 0 when there are none to divide by: 330 of 950 gives
  // 34.7.
  auto pct = [&](double x) { return net_sales == 0 ? 0.0 : round_places(x / net_sales * 100, 1); };
  return {
      {"bills", s.bills},
      {"gross_incl_vat", round2(s.total)},
      {"vat", round2(s.vat)},
      {"gross", gross},
      {"subtotal", round2(s.subtotal)},
      {"discounts", round2(s.discount)},
      {"units", s.units},
      {"phone_cost", round2(s.phone_cost)},
      {"returns_n", s.returns_n},
      {"returns_gross", round2(s.refund)},
      {"returns_net", returns_net},
      {"returns_vat", round2(s.refund - s.refund_net)},
      {"returns_cost", round2(s.returns_cost)},
      {"repairs_n", s.repairs_n},
      {"repair_income", repair_income},
      {"net_sales", net_sales},
      {"cogs", cogs},
      {"gross_profit", gross_profit},
      {"expenses_n", s.expenses_n},
      {"expenses", expenses},
      {"net_profit", net_profit},
      {"avg_bill", s.bills ? round2(gross / static_cast<double>(s.bills)) : 0.0},
      {"margin", pct(gross_profit)},
      {"net_margin", pct(net_profit)},
      {"payments_n", s.payments_n},
      {"collected", round2(s.collected)},
      {"collected_cash", round2(s.collected_cash)},
      {"collected_other", round2(s.collected_other)},
      {"closing_n", s.closing_n},
      {"closing_diff", round2(s.closing_diff)},
  };
}

}  // namespace cv::accounts

namespace cv {

json acc_metrics(Db& db, const std::string& from, const std::string& to) {
  const auto costs = phone_costs_now(db);
  // One period in gives one Sums out, so front() has an element to return.
  return accounts::metrics_of(accounts::period_sums(db, costs, {{from, to}}).front());
}

}  // namespace cv
