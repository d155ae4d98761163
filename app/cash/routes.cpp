// The cash routes: expenses, the drawer book, capital, the day's closing and
// the cash position, the staff scoreboard and the audit view.
#include "app/cash/cash.h"
#include "app/cash/handlers.h"

namespace cv {

// Builds the table that ties a method and a path pattern to a handler and to the access it needs.
// Every entry asks for the owner except the drawer slip download, which a login is enough for. A
// path can appear more than once with different methods, as "/api/expenses" does for GET and POST,
// so the pair of method and path picks the handler. The vector is built afresh on each call and
// holds no state.
std::vector<Route> cash_routes() {
  using namespace cash;
  return {
      {"GET", "/api/expenses", Access::Owner, list_expenses},
      {"POST", "/api/expenses", Access::Owner, add_expense},
      {"DELETE", "/api/expenses/<int:id>", Access::Owner, delete_expense},
      {"GET", "/api/drawer", Access::Owner, list_drawer},
      {"POST", "/api/drawer", Access::Owner, add_drawer},
      {"POST", "/api/drawer/<int:id>/slip", Access::Owner, attach_slip},
      {"GET", "/api/drawer-slip/<name>", Access::Login, get_slip},
      {"DELETE", "/api/drawer/<int:id>", Access::Owner, delete_drawer},
      {"GET", "/api/capital", Access::Owner, list_capital},
      {"POST", "/api/capital", Access::Owner, add_capital},
      {"POST", "/api/capital/<int:id>/repay", Access::Owner, repay_capital},
      {"DELETE", "/api/capital/<int:id>", Access::Owner, delete_capital},
      {"DELETE", "/api/capital/repay/<int:id>", Access::Owner, delete_repayment},
      {"GET", "/api/closing", Access::Owner, get_closing},
      {"POST", "/api/closing", Access::Owner, save_closing},
      {"GET", "/api/cash", Access::Owner, cash_view},
      {"GET", "/api/scoreboard", Access::Owner, scoreboard},
      {"GET", "/api/audit", Access::Owner, audit_view},
  };
}

}  // namespace cv
