// What the account statements share between their files: the period of a
// request, the period totals as plain sums, and the small money rules the
// statements apply row by row. Private to app/accounts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/accounts/accounts.h"

namespace cv::accounts {

using Costs = std::unordered_map<int64_t, PhoneCost>;

// A device's net cost now; 0 for one no longer in the phones table.
double cost_of(const Costs& costs, int64_t phone_id);

// An inclusive range of days, "%Y-%m-%d" texts.
struct Period {
  std::string from, to;
};

// The parameters that pick the rows of a period from a date index:
// date >= from AND date < to + U+10FFFF. Nothing after a day's 10
// characters sorts above U+10FFFF, so this holds exactly for the texts whose
// first 10 characters lie between from and to, and reads the range alone.
inline Params day_range(const Period& p) { return {p.from, p.to + "\xf4\x8f\xbf\xbf"}; }

// The period a request asks for, on the day today: a missing, empty or
// misshapen from/to takes its default (the first of January of today's year,
// today), and the two are swapped when from comes after to. A well-shaped
// text that is not a real day is refused with the text to answer.
struct PeriodOrError {
  Period period;
  std::string error;  // empty when the period is good
};
PeriodOrError acc_range(const std::string& from, const std::string& to, const std::string& today);

// The equally long period just before p (at least one day long).
Period acc_prev_range(const Period& p);

// The change from prev to cur in percent, to 1 decimal; null when prev is
// within half a cent of zero.
json acc_pct(double cur, double prev);

// The part of a refund without VAT at the bill's rate (all of it when the
// bill has no VAT).
double refund_net(double refund, double vat_percent);

// The factor that takes a bill's discount and VAT out of its line prices:
// (rounded total - rounded VAT) / subtotal, or 1 without a subtotal.
double net_factor(double total, double vat, double subtotal);

// The revenue at which gross profit covers the expenses; null unless the
// revenue is not 0 and the gross profit above 0.
json breakeven(double expenses, double gross_profit, double revenue);

// The unrounded sums behind one period's totals.
struct Sums {
  int64_t bills = 0, units = 0, returns_n = 0, repairs_n = 0, expenses_n = 0, payments_n = 0, closing_n = 0;
  double total = 0, vat = 0, subtotal = 0, discount = 0, phone_cost = 0;
  double refund = 0, refund_net = 0, returns_cost = 0, repair_income = 0, expenses = 0;
  double collected = 0, collected_cash = 0, collected_other = 0, closing_diff = 0;
};

// The sums of several periods read in one pass over each table: one Sums
// per period, in the order given.
std::vector<Sums> period_sums(Db& db, const Costs& costs, const std::vector<Period>& periods);

// The period totals answered for one period's sums.
json metrics_of(const Sums& s);

// One bill line of the drill-down as the breakdowns need it.
struct ItemFigures {
  std::string brand, model, supplier;
  double net_price = 0, cost = 0, profit = 0;
};

// One bill of the drill-down: its answered row and its figures.
struct BillFigures {
  int64_t id = 0;
  std::string day, sold_by, method, customer, phone;
  int64_t units = 0;
  double gross = 0, discount = 0, profit = 0, due = 0;
  std::vector<ItemFigures> items;
};

// The lists of the drill-down, in the order the ledger answers them.
inline constexpr std::array<const char*, 5> LEDGER_LISTS = {"bills", "returns", "repairs", "expenses", "payments"};
// How many rows of each list the statements answer; the rest come in pages.
inline constexpr size_t LEDGER_HEAD = 100;

// The drill-down rows of a period with the figures the breakdowns and
// statements add up: every row is read for its figures, only the first rows
// of each list are written out as JSON text.
struct Fetch {
  // Each list's written rows as a JSON array text, in LEDGER_LISTS order.
  std::array<std::string, 5> texts;
  json expenses;  // every expense row
  std::vector<BillFigures> bills;
  struct Return { std::string day; double refund_net = 0, cost = 0, profit_effect = 0; };
  std::vector<Return> returns;
  struct Repair { std::string day; double income = 0; };
  std::vector<Repair> repairs;
  struct Payment { std::string day; double amount = 0; };
  std::vector<Payment> payments;
  // Each list's full count, in LEDGER_LISTS order.
  std::array<size_t, 5> counts() const {
    return {bills.size(), returns.size(), repairs.size(), expenses.size(), payments.size()};
  }
};

// Every row of period p, the first cap of each list written out.
Fetch acc_fetch(Db& db, const Costs& costs, const Period& p, size_t cap);

// The rows of the bills of period p with the given ids, in ledger order, as
// JSON objects separated by commas (empty for no ids).
std::string acc_bill_rows(Db& db, const Costs& costs, const Period& p, const std::vector<int64_t>& ids);

// One page of a list of period p: its rows as a JSON array text, in ledger
// order and shaped as acc_fetch writes them, and the list's full count. The
// page reads only that list's rows (and the phone costs they need). list is
// one of LEDGER_LISTS.
struct LedgerPage {
  std::string rows;
  int64_t count = 0;
};
LedgerPage acc_ledger_page(Db& db, const Period& p, const std::string& list, int64_t offset, int64_t limit);

// The breakdowns of a period's drill-down: {by_day, by_brand, by_model,
// by_supplier, by_staff, by_customer, by_method}.
json acc_aggregate(const Fetch& f);

}  // namespace cv::accounts
