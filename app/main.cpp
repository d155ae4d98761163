// Celvano Pro: the shop's back office and point of sale in one program.
// This file is the start-up order and the one place where the subsystems
// meet: every route table is joined here and the frame is given the access
// check.
#include "app/access/access.h"
#include "app/accounts/accounts.h"
#include "app/buying/buying.h"
#include "app/cash/cash.h"
#include "app/currency/currency.h"
#include "app/documents/documents.h"
#include "app/host/host.h"
#include "app/host/startup.h"
#include "app/purchasing/purchasing.h"
#include "app/repairs/repairs.h"
#include "app/restore/restore.h"
#include "app/sales/sales.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace {

std::vector<cv::Route> all_routes() {
  std::vector<cv::Route> routes;
  for (auto table : {cv::host_routes, cv::store_routes, cv::access_routes, cv::currency_routes, cv::stock_routes,
                     cv::purchasing_routes, cv::buying_routes, cv::documents_routes, cv::sales_routes, cv::cash_routes,
                     cv::repairs_routes, cv::accounts_routes, cv::restore_routes})
    for (auto& r : table()) routes.push_back(std::move(r));
  return routes;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto done = cv::prepare(argc, argv)) return *done;
  if (!cv::bring_up_database([] { cv::init_db(); })) return 1;
  if (auto done = cv::check_only(argc, argv)) return *done;
  cv::daily_backup(cv::paths().db_path, cv::paths().backups_dir);
  return cv::serve(argc, argv, all_routes(), cv::check_access);
}
