// Sales: making a bill, editing, deleting and returning, customers and their
// loyalty points, dues, and the sale reports.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// What has been paid on a bill and what is left: paid = the sum of its
// payments, balance = total - paid, both rounded to 2 decimals.
struct SaleMoney {
  double paid = 0;
  double balance = 0;
};
SaleMoney sale_money(Db& db, int64_t sale_id, double total);
// A bill is due while its balance is above half a cent.
inline bool is_due(double balance) { return balance > 0.005; }

// What the customer still owes on a bill. Money paid back for a returned
// handset is not owed again: the customer gave the handset back for it. So
// the refunds of returns are left out of the payments here, while the money
// itself (sale_money) still shows them.
double due_balance(Db& db, int64_t sale_id, double total);
// The same rule on figures already read: the bill's total, the sum of its
// payments and the refunds of its returns.
double due_after_refunds(double total, double paid, double refunds);
// The refunds of the returns booked on a bill, as its payments hold them.
double return_refunds(Db& db, int64_t sale_id);
// The same, bill by bill, for the returns that the SQL condition which
// (on the returns table; empty for all) picks.
std::unordered_map<int64_t, double> refunds_by_bill(Db& db, const std::string& which = "", const Params& params = {});

std::vector<Route> sales_routes();

}  // namespace cv
