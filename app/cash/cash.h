// Cash and capital: the shop's expenses, the drawer book (every movement of
// cash into or out of the till that is not a customer's payment), capital
// put in and loans paid back, the day's closing and the cash position.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// The drawer's movement types, each with its direction and default reason.
struct DrawerType {
  const char* dtype;   // "deposit", "paidout", "paidin"
  const char* kind;    // "out" or "in"
  const char* reason;  // the reason when none is written
};
extern const std::vector<DrawerType> DRAWER_DTYPES;

// Where capital comes from and where it is kept.
extern const std::vector<std::string> CAPITAL_SOURCES;
extern const std::vector<std::string> CAPITAL_ACCOUNTS;

// Writes a drawer row with method "Cash" by the request's user, inside the
// caller's transaction; its id.
int64_t add_drawer_row(Db& db, const std::string& date, const std::string& kind, const std::string& dtype,
                       double amount, const std::string& reason, const std::string& ref);

// An amount above zero (an empty one counts as 0): the refusal to answer,
// or nothing with out set.
std::optional<Reply> read_cash_amount(const json& body, double& out);

// The closing figures of one day (rows whose date is that text), each
// rounded to 2 decimals; the expected cash is worked out before rounding.
struct ClosingMath {
  double cash_sales = 0, card_total = 0, repair_cash = 0, drawer_in = 0, drawer_out = 0, expenses_cash = 0,
         expected_cash = 0;
  json to_json() const;
};
ClosingMath closing_math(Db& db, const std::string& day);

// The shop's money over all time, by the cash view's rules (none rounded):
// cash in the drawer, money in the bank, funds held outside, loans still
// open, what customers still owe (by the due rule of every bill answer),
// capital by the account it went to and stock payments by their source.
struct CashPosition {
  double cash_on_hand = 0, in_bank = 0, outside = 0, loans_open = 0, outstanding = 0;
  std::map<std::string, double> capital, stock_paid;
  double capital_in(const std::string& account) const {
    auto it = capital.find(account);
    return it == capital.end() ? 0.0 : it->second;
  }
  double paid_from(const std::string& source) const {
    auto it = stock_paid.find(source);
    return it == stock_paid.end() ? 0.0 : it->second;
  }
};
// Without with_outstanding, what customers owe is left at 0 (for a caller
// that has worked it out from the bills it reads anyway).
CashPosition cash_position(Db& db, bool with_outstanding = true);

std::vector<Route> cash_routes();

}  // namespace cv
