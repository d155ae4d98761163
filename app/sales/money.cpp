// The sale money rule every part of the program uses to tell how much of a
// bill is paid and how much is still owed.
#include "app/host/host.h"
#include "app/sales/sales.h"

namespace cv {

SaleMoney sale_money(Db& db, int64_t sale_id, double total) {
  json sum = db.scalar("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE sale_id=?", {sale_id});
  const double paid = sum.is_number() ? sum.get<double>() : 0.0;
  return {round2(paid), round2(total - paid)};
}

double return_refunds(Db& db, int64_t sale_id) {
  // A return pays back its refund rounded, and only when it is above 0.004.
  double sum = 0;
  for (const auto& r : db.all("SELECT refund_amount FROM returns WHERE sale_id=?", {sale_id})) {
    const double refund = num_of(r, "refund_amount", 0);
    if (refund > 0.004) sum += round2(refund);
  }
  return round2(sum);
}

double due_balance(Db& db, int64_t sale_id, double total) {
  const SaleMoney money = sale_money(db, sale_id, total);
  return round2(money.balance - return_refunds(db, sale_id));
}

}  // namespace cv
