// The accounts routes: the dashboard for everyone signed in (staff see no
// money), the statements with the trial balance, the reports and the
// insights for the owner.
#include "app/accounts/accounts.h"
#include "app/accounts/handlers.h"

namespace cv {

std::vector<Route> accounts_routes() {
  using namespace accounts;
  return {
      {"GET", "/api/dashboard", Access::Login, dashboard},
      {"GET", "/api/accounts", Access::Owner, statements},
      {"GET", "/api/accounts/ledger", Access::Owner, ledger_page},
      {"GET", "/api/accounts/entries", Access::Owner, tb_entries},
      {"GET", "/api/reports", Access::Owner, reports},
      {"GET", "/api/insights", Access::Owner, insights},
  };
}

}  // namespace cv
