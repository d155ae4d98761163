// Accounts and reports: the dashboard, the account statements with the live
// trial balance, and the owner's reports and insights. Nothing here is
// stored: every figure is worked out from the rows when it is asked for, in
// home money.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// Profit and loss of the inclusive range of days a..b ("%Y-%m-%d" texts):
// {lbl, rev, gp, units, expenses, refunds, repairs_income, net}. The
// dashboard and the assistant's profit tool both answer with it, so that
// they always give the same numbers.
json pl_range_db(Db& db, const std::string& a, const std::string& b, const std::string& lbl);

// The dashboard's answer as it stands on the day today ("%Y-%m-%d"); for
// anyone but the owner without the money and profit figures.
json dashboard_figures(Db& db, const std::string& today, bool owner);

// What a phone cost the shop, as it stands now: its buy price, the sum of
// its repair costs and the sum of its supplier discounts (each missing value
// 0). The net cost is buy + repairs - discounts.
struct PhoneCost {
  double buy = 0, repairs = 0, discounts = 0;
  double net() const { return buy + repairs - discounts; }
};
// Every phone's cost, read in one pass; a phone that is not in the map (one
// deleted since) costs 0.
std::unordered_map<int64_t, PhoneCost> phone_costs_now(Db& db);
// The same for the phones that phone_ids (a SELECT of phone ids written in
// the program, never request text, with its params) names: for a page that
// needs a few.
std::unordered_map<int64_t, PhoneCost> phone_costs_of(Db& db, const std::string& phone_ids, const Params& params);

// The period totals of the rows dated from..to inclusive (the first 10
// characters of each row's date compared as text): bills, sales without
// VAT, returns, delivered repairs, expenses, payments, closings and the
// profit figures built on them.
json acc_metrics(Db& db, const std::string& from, const std::string& to);

// The live trial balance of the whole history, as of today: {groups,
// summary, totals, as_at}. Each line gives the newest 100 of its entries
// (`entries_n` in all, the first given at `entries_from`).
json acc_tb(Db& db);
// The same answer as JSON text, written without building its JSON objects:
// it holds an entry for nearly every row of the shop, so an answer that
// carries it should splice this text in rather than dump acc_tb.
std::string acc_tb_text(Db& db);
// The same on every phone's cost as phone_costs_now gives it, for a caller
// that has read them already.
std::string acc_tb_text(Db& db, const std::unordered_map<int64_t, PhoneCost>& costs);

std::vector<Route> accounts_routes();

}  // namespace cv
