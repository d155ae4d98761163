// Every phone's cost as it stands now, in one pass over the phones and the
// sums of their repair costs and supplier discounts.
#include "app/accounts/accounts.h"

namespace cv {

std::unordered_map<int64_t, PhoneCost> phone_costs_now(Db& db) {
  std::unordered_map<int64_t, PhoneCost> costs;
  costs.reserve(static_cast<size_t>(db.scalar("SELECT count(*) FROM phones").get<int64_t>()));
  {
    Query q(db, "SELECT id, COALESCE(purchase_price, 0) FROM phones");
    while (q.step()) costs[q.int_at(0)].buy = q.num_at(1);
  }
  {
    Query q(db, "SELECT phone_id, total(amount) FROM phone_repairs GROUP BY phone_id");
    while (q.step()) {
      auto it = costs.find(q.int_at(0));
      if (it != costs.end()) it->second.repairs = q.num_at(1);
    }
  }
  {
    Query q(db, "SELECT phone_id, total(amount) FROM phone_discounts GROUP BY phone_id");
    while (q.step()) {
      auto it = costs.find(q.int_at(0));
      if (it != costs.end()) it->second.discounts = q.num_at(1);
    }
  }
  return costs;
}

}  // namespace cv
