// Sales: making a bill, editing, deleting and returning, customers and their
// loyalty points, dues, and the sale reports.
#pragma once

#include <cstdint>
#include <map>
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

// What the customer paid for one handset of a bill: its line price less its
// share of the bill's discount (by price), with the bill's VAT; rounded. This
// is the refund a return offers for it.
double handset_paid(double price, double subtotal, double discount, double vat_percent);

// A bill's figures from its subtotal: VAT on what is left after the discount
// (never below 0), the total rounded to 2 decimals. Shared by a new bill and
// the bill editor.
struct BillTotals {
  double vat_amount = 0;
  double total = 0;
};
BillTotals bill_totals(double subtotal, double discount, double vat_percent);

// One line of a bill as its profit sees it.
struct ProfitLine {
  int64_t phone_id;
  double price;      // the line's price
  double buy_price;  // what the shop paid for the phone
};
// A bill's profit: each line's price less the phone's buy price and its
// repair costs, plus the supplier discounts on it, less the bill's discount;
// rounded to 2 decimals.
double bill_profit(Db& db, const std::vector<ProfitLine>& lines, double discount);

// The number the next bill gets: the prefix (the setting invoice_prefix when
// empty, "INV" when that is empty too), "-", and the first number from the
// setting invoice_next (1001 when it does not read as a whole number) that no
// bill holds yet; counter is that number.
struct InvoiceNumber {
  std::string invoice_no;
  int64_t counter = 0;
};
InvoiceNumber next_invoice(Db& db, const std::map<std::string, std::string>& settings, std::string prefix = "");

// The statuses a returned handset may go back to stock with; any other
// condition sent with a return means "In Stock".
extern const std::vector<std::string> RETURN_CONDITIONS;

std::vector<Route> sales_routes();

}  // namespace cv
