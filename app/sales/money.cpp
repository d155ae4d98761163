// The sale money rules every part of the program uses: how much of a bill is
// paid and how much is still owed, and a bill's totals and profit.
#include <algorithm>

#include "app/host/host.h"
#include "app/purchasing/purchasing.h"
#include "app/sales/sales.h"

namespace cv {

// Turns stored payments, returns and handset costs into the money figures of a bill. due_balance
// combines sale_money and return_refunds for one bill, while callers with many bills fetch
// refunds_by_bill once and apply due_after_refunds; both routes round at the same steps and so
// agree.
SaleMoney sale_money(Db& db, int64_t sale_id, double total) {
  json sum = db.scalar("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE sale_id=?", {sale_id});
  const double paid = sum.is_number() ? sum.get<double>() : 0.0;
  return {round2(paid), round2(total - paid)};
}

std::unordered_map<int64_t, double> refunds_by_bill(Db& db, const std::string& which, const Params& params) {
  // A return pays back its refund rounded, and only when it is above 0.004.
  std::unordered_map<int64_t, double> out;
  // The type test keeps out returns without a whole-number bill id, on which the get below would
  // throw. The brackets stop an OR in the caller's condition from bypassing that test.
  const std::string sql = "SELECT sale_id, refund_amount FROM returns WHERE typeof(sale_id) = 'integer'" +
                          (which.empty() ? std::string() : " AND (" + which + ")");
  for (const auto& r : db.all(sql, params)) {
    const double refund = num_of(r, "refund_amount", 0);
    if (refund > 0.004) out[r["sale_id"].get<int64_t>()] += round2(refund);
  }
  return out;
}

double return_refunds(Db& db, int64_t sale_id) {
  const auto refunds = refunds_by_bill(db, "sale_id = ?", {sale_id});
  return refunds.empty() ? 0.0 : round2(refunds.begin()->second);
}

double due_after_refunds(double total, double paid, double refunds) {
  return round2(round2(total - paid) - round2(refunds));
}

double due_balance(Db& db, int64_t sale_id, double total) {
  const SaleMoney money = sale_money(db, sale_id, total);
  return round2(money.balance - return_refunds(db, sale_id));
}

double handset_paid(double price, double subtotal, double discount, double vat_percent) {
  // Spreads the bill's discount by price: a handset of 300 on a subtotal of 1000 with 100 off
  // bears 30, leaving 270, or 283.50 with 5% VAT. A zero subtotal would divide by zero.
  const double share = subtotal > 0 ? discount * price / subtotal : 0.0;
  const double net = std::max(price - share, 0.0);
  return round2(net * (1 + vat_percent / 100));
}

BillTotals bill_totals(double subtotal, double discount, double vat_percent) {
  const double taxable = std::max(subtotal - discount, 0.0);
  BillTotals t;
  t.vat_amount = round2(taxable * vat_percent / 100);
  t.total = round2(taxable + t.vat_amount);
  return t;
}

double bill_profit(Db& db, const std::vector<ProfitLine>& lines, double discount) {
  double margin = 0;
  // Sold at 500, bought at 400, with 30 of repairs and 10 of phone discounts gives 80; a bill
  // discount of 20 leaves 60.
  for (const auto& l : lines)
    margin += l.price - l.buy_price - phone_repair_total(db, l.phone_id) + phone_discount_total(db, l.phone_id);
  return round2(margin - discount);
}

}  // namespace cv
