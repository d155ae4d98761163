// What the dashboard and the owner's reports share inside the accounts
// layer: the profit-and-loss sums of a period or of all time, bills with what
// their customers still owe, and whole-number settings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/host/frame.h"

namespace cv::accounts {

// The sums behind a profit and loss, none rounded: bills (total, stored
// profit, count), expenses, refunds of returns and the final cost of
// delivered repairs.
struct PlSums {
  double rev = 0, gp = 0, expenses = 0, refunds = 0, repairs = 0;
  int64_t units = 0;
  double net() const { return gp + repairs - expenses - refunds; }
};
// The sums of the rows whose day (first 10 characters of the date) lies
// within a..b inclusive.
PlSums pl_sums(Db& db, const std::string& a, const std::string& b);
// The sums of every row there is.
PlSums pl_sums_all(Db& db);

// One bill with what its customer still owes by the shop's due rule (a
// refund paid on a return is not owed again), rounded.
struct BillDue {
  int64_t id = 0;
  std::string date;
  double total = 0, profit = 0, due = 0;
};
// Every bill once, in id order. extra names more columns of the bills (as
// "s.<column>" SQL written in the program, never request text), read from
// the query from column BILL_EXTRA on.
inline constexpr int BILL_EXTRA = 4;
void each_bill_due(Db& db, const std::string& extra, const std::function<void(const BillDue&, const Query&)>& visit);

// A setting read as a whole number, or the fallback when it does not read
// as one.
int64_t whole_setting(const std::map<std::string, std::string>& settings, const std::string& key, int64_t fallback);

}  // namespace cv::accounts
