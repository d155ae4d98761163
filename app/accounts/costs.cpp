// Phones' costs as they stand now: buy prices and the sums of their repair
// costs and supplier discounts, three reads whatever the number of phones.
#include "app/accounts/accounts.h"

namespace cv {

namespace {

// The costs of every phone, or of the phones that phone_ids (a SELECT of
// phone ids written in the program, with its params) names.
std::unordered_map<int64_t, PhoneCost> read_costs(Db& db, const std::string& phone_ids, const Params& params) {
  std::unordered_map<int64_t, PhoneCost> costs;
  const std::string of_phones = phone_ids.empty() ? "" : " WHERE id IN (" + phone_ids + ")";
  const std::string of_rows = phone_ids.empty() ? "" : " WHERE phone_id IN (" + phone_ids + ")";
  if (phone_ids.empty())
    costs.reserve(static_cast<size_t>(db.scalar("SELECT count(*) FROM phones").get<int64_t>()));
  {
    Query q(db, "SELECT id, COALESCE(purchase_price, 0) FROM phones" + of_phones, params);
    while (q.step()) costs[q.int_at(0)].buy = q.num_at(1);
  }
  for (auto [table, into] : {std::pair{"phone_repairs", &PhoneCost::repairs}, {"phone_discounts", &PhoneCost::discounts}}) {
    Query q(db, std::string("SELECT phone_id, total(amount) FROM ") + table + of_rows + " GROUP BY phone_id", params);
    while (q.step())
      if (auto it = costs.find(q.int_at(0)); it != costs.end()) it->second.*into = q.num_at(1);
  }
  return costs;
}

}  // namespace

std::unordered_map<int64_t, PhoneCost> phone_costs_now(Db& db) { return read_costs(db, "", {}); }

std::unordered_map<int64_t, PhoneCost> phone_costs_of(Db& db, const std::string& phone_ids, const Params& params) {
  return read_costs(db, phone_ids, params);
}

}  // namespace cv
