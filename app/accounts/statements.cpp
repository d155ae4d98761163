// The account statements of a period: net sales, gross profit and profit and
// loss, each against the equally long period before, with the drill-down
// ledger's first rows and the live trial balance, in one answer for the
// owner; the rest of the ledger comes a page at a time.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "app/accounts/calendar.h"
#include "app/accounts/handlers.h"
#include "app/accounts/statements.h"
#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"

namespace cv::accounts {

namespace {

// A day number that is known to be real.
int64_t day_no(const std::string& day) { return calendar::day_number(day).value_or(0); }

// The 6 calendar months ending with the month of day, oldest first.
std::vector<Period> six_months(const std::string& day) {
  // The year and month are cut out by position, so day must be a full "%Y-%m-%d" text; std::stoi
  // throws when there are no digits there.
  int year = std::stoi(day.substr(0, 4)), month = std::stoi(day.substr(5, 2));
  std::vector<Period> months(6);
  // The slots fill from the back while the month counts down: for 2024-02-10, slot 5 is 2024-02,
  // slot 3 is 2023-12 and slot 0 is 2023-09.
  for (int i = 5; i >= 0; --i) {
    char first[16];
    std::snprintf(first, sizeof first, "%04d-%02d-01", year, month);
    // Each month is taken whole, so the newest one can hold days after the requested period's end.
    months[static_cast<size_t>(i)] = {first, calendar::month_end(year, month)};
    if (--month == 0) {
      month = 12;
      --year;
    }
  }
  return months;
}

// A zero whole gives 0.0 rather than null, unlike acc_pct, so shares are always numbers.
double pct_of(double part, double whole) { return whole == 0 ? 0.0 : round_places(part / whole * 100, 1); }

// The ids of the first n bills of an order (ties keep the ledger's order).
template <class Better>
json top_ids(const std::vector<BillFigures>& bills, size_t n, Better better,
             const std::function<bool(const BillFigures&)>& keep = {}) {
  // These point into bills, so the vector must not change until the ids are copied out.
  std::vector<const BillFigures*> picked;
  for (const auto& b : bills)
    if (!keep || keep(b)) picked.push_back(&b);
  std::stable_sort(picked.begin(), picked.end(), [&](const BillFigures* a, const BillFigures* b) { return better(*a, *b); });
  json ids = json::array();
  for (size_t i = 0; i < picked.size() && i < n; ++i) ids.push_back(picked[i]->id);
  return ids;
}

json deltas(const json& cur, const json& prev, std::initializer_list<const char*> keys) {
  json d = json::object();
  // Each key must be in both objects as a number: operator[] on a const json does not check for a
  // missing key, and get<double> throws on null.
  for (const char* k : keys) d[k] = acc_pct(cur[k].get<double>(), prev[k].get<double>());
  return d;
}

json net_block(const json& m, const json& prev, const Fetch& f, const json& breakdowns) {
  double due = 0;
  int64_t due_n = 0;
  for (const auto& b : f.bills) {
    due += b.due;
    // A bill owing 0.004 or less is not counted as unpaid, though its amount still goes into the
    // total.
    if (b.due > 0.004) ++due_n;
  }
  due = round2(due);
  const double gross = m["gross"].get<double>();
  json out = json::object();
  for (const char* k : {"gross", "gross_incl_vat", "subtotal", "discounts", "vat", "returns_net", "returns_gross",
                        "returns_n", "repair_income", "repairs_n", "net_sales", "bills", "units", "avg_bill",
                        "collected", "collected_cash", "collected_other"})
    out[k] = m[k];
  // Settled is what the bills no longer owe, not the sum of payments: a gross of 1000 with 150 due
  // gives 850 and a collection rate of 85.0.
  const double settled = round2(gross - due);
  out["due"] = due;
  out["due_n"] = due_n;
  out["settled"] = settled;
  out["collection_rate"] = pct_of(settled, gross);
  out["return_rate"] = pct_of(m["returns_net"].get<double>(), gross);
  out["top_bill_ids"] = top_ids(f.bills, 8, [](const BillFigures& a, const BillFigures& b) { return a.gross > b.gross; });
  out["prev"] = prev;
  out["delta"] = deltas(m, prev, {"gross", "net_sales", "bills", "units", "avg_bill"});
  // The breakdowns go in last and at the top level, so one named like a key above would replace
  // it.
  for (const auto& [k, v] : breakdowns.items()) out[k] = v;
  return out;
}

json gp_block(const json& m, const json& prev, const Fetch& f, const json& breakdowns, json stock) {
  const double gross_profit = m["gross_profit"].get<double>();
  const auto units = m["units"].get<int64_t>(), bills = m["bills"].get<int64_t>();
  // Both sums are built from the drill-down rows, while gross_profit comes from the period totals
  // in m; they are answered side by side and not derived from each other.
  double recorded = 0, effect = 0;
  for (const auto& b : f.bills) recorded += b.profit;
  for (const auto& r : f.returns) effect += r.profit_effect;
  json best = nullptr, worst = nullptr;
  int64_t loss_bills = 0;
  const BillFigures* hi = nullptr;
  const BillFigures* lo = nullptr;
  for (const auto& b : f.bills) {
    // The strict comparison keeps the earliest bill on a tie. The best bill is set whenever there
    // are bills, even if all of them lost money.
    if (!hi || b.profit > hi->profit) hi = &b;
    // Only a bill losing more than 0.004 can be the worst, so worst_bill_id stays null in a period
    // without losses.
    if (b.profit < -0.004) {
      ++loss_bills;
      if (!lo || b.profit < lo->profit) lo = &b;
    }
  }
  if (hi) best = hi->id;
  if (lo) worst = lo->id;
  auto per = [&](int64_t n) { return n ? round2(gross_profit / static_cast<double>(n)) : 0.0; };
  json out = {
      {"net_sales", m["net_sales"]},
      {"cogs", m["cogs"]},
      {"gross_profit", gross_profit},
      {"margin", m["margin"]},
      {"units", units},
      {"bills", bills},
      {"avg_unit_gp", per(units)},
      {"avg_bill_gp", per(bills)},
      {"phone_gp", round2(recorded)},
      {"recorded_profit", round2(recorded)},
      {"service_gp", m["repair_income"]},
      {"returns_effect", round2(effect)},
      {"stock", std::move(stock)},
      {"best_bill_id", best},
      {"worst_bill_id", worst},
      {"loss_bills", loss_bills},
      {"top_bill_ids", top_ids(f.bills, 8, [](const BillFigures& a, const BillFigures& b) { return a.profit > b.profit; })},
      {"loss_bill_ids", top_ids(f.bills, 8, [](const BillFigures& a, const BillFigures& b) { return a.profit < b.profit; },
                                [](const BillFigures& b) { return b.profit < -0.004; })},
      {"prev", prev},
      {"delta", deltas(m, prev, {"gross_profit", "margin", "units", "cogs"})},
  };
  // Only these five breakdowns are repeated here; net_block answers all of them.
  for (const char* k : {"by_day", "by_brand", "by_model", "by_supplier", "by_staff"}) out[k] = breakdowns[k];
  return out;
}

// The amount carries its sign: deductions are passed in negative, so a statement's total is the
// plain sum of its lines.
json line(const char* key, const char* label, double amount) {
  return {{"key", key}, {"label", label}, {"amount", amount}};
}

json pl_block(const json& m, const json& prev, const Fetch& f, const std::vector<Period>& months,
              const std::vector<Sums>& month_sums) {
  // Expenses by trimmed category, largest first, ties in order of first appearance.
  json groups = json::array();
  // Maps a category to its index in groups and sums, which grow together. The map sorts by name,
  // so the order of first appearance is kept by groups alone.
  std::map<std::string, size_t> at;
  std::vector<double> sums;
  for (const auto& e : f.expenses) {
    std::string cat = trim(str_of(e, "category"));
    // Expenses with a blank category join those filed under a real "Other".
    if (cat.empty()) cat = "Other";
    auto [it, fresh] = at.try_emplace(cat, groups.size());
    if (fresh) {
      groups.push_back({{"category", cat}, {"n", 0}, {"amount", 0.0}, {"entries", json::array()}});
      sums.push_back(0);
    }
    json& g = groups[it->second];
    g["n"] = g["n"].get<int64_t>() + 1;
    // Amounts add up unrounded beside the JSON and are rounded once per category below.
    sums[it->second] += num_of(e, "amount");
    g["entries"].push_back(e);
  }
  double expenses = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    groups[i]["amount"] = round2(sums[i]);
    // The total adds the rounded category amounts, so it matches the lines shown: two categories
    // of 10.004 each give 20.00, not the 20.01 of the raw sum.
    expenses += round2(sums[i]);
  }
  std::vector<json> ordered(groups.begin(), groups.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const json& a, const json& b) { return a["amount"].get<double>() > b["amount"].get<double>(); });

  auto num = [&](const char* k) { return m[k].get<double>(); };
  json revenue_lines = json::array({line("phone_sales", "Phone sales (before discount)", num("subtotal")),
                                    line("discounts", "Bill discounts", -num("discounts")),
                                    line("returns", "Returns & refunds (ex-VAT)", -num("returns_net")),
                                    line("repairs", "Repair & service income", num("repair_income"))});
  json cost_lines = json::array({line("device_cost", "Cost of devices sold", num("phone_cost")),
                                 line("returned_cost", "Less: cost of returned devices", -num("returns_cost"))});
  // The totals are added up from the lines just built instead of being taken from m, so the
  // statement ties to what it lists.
  double revenue = 0, cogs = 0;
  for (const auto& l : revenue_lines) revenue += l["amount"].get<double>();
  for (const auto& l : cost_lines) cogs += l["amount"].get<double>();
  revenue = round2(revenue);
  cogs = round2(cogs);
  expenses = round2(expenses);
  // Each step uses the rounded result before it: revenue 900 less cost 600 is a gross profit of
  // 300, and less expenses of 120 a net profit of 180.
  const double gross_profit = round2(revenue - cogs), net_profit = round2(gross_profit - expenses);

  json monthly = json::array();
  for (size_t i = 0; i < months.size(); ++i) {
    // month_sums must run parallel to months, one Sums per month in the same order.
    const json t = metrics_of(month_sums[i]);
    monthly.push_back({{"month", months[i].from.substr(0, 7)},
                       {"label", calendar::month_short(std::stoi(months[i].from.substr(5, 2)))},
                       {"revenue", t["net_sales"]},
                       {"gross_profit", t["gross_profit"]},
                       {"expenses", t["expenses"]},
                       {"net_profit", t["net_profit"]},
                       {"bills", t["bills"]}});
  }
  json best = nullptr, worst = nullptr;
  for (const auto& mo : monthly) {
    // A month with no bills and zero revenue is passed over even if it has expenses, so an idle
    // month is never the worst. If every month is idle both stay null; a single active month is
    // both best and worst.
    if (mo["bills"].get<int64_t>() == 0 && mo["revenue"].get<double>() == 0) continue;
    const double np = mo["net_profit"].get<double>();
    if (best.is_null() || np > best["net_profit"].get<double>()) best = mo;
    if (worst.is_null() || np < worst["net_profit"].get<double>()) worst = mo;
  }
  const auto bills = m["bills"].get<int64_t>();
  // The deltas are worked out here one by one because the current side is the totals computed
  // above, not m, and revenue is set against prev's net_sales. The average per bill uses net
  // profit, not gross.
  json summary = {
      {"revenue", revenue},
      {"cogs", cogs},
      {"gross_profit", gross_profit},
      {"expenses", expenses},
      {"net_profit", net_profit},
      {"margin", pct_of(gross_profit, revenue)},
      {"net_margin", pct_of(net_profit, revenue)},
      {"expense_ratio", pct_of(expenses, revenue)},
      {"expenses_n", m["expenses_n"]},
      {"breakeven", breakeven(expenses, gross_profit, revenue)},
      {"bills", bills},
      {"units", m["units"]},
      {"avg_profit_bill", bills ? round2(net_profit / static_cast<double>(bills)) : 0.0},
      {"cash_over_short", {{"closing_diff", m["closing_diff"]}, {"closing_n", m["closing_n"]}}},
      {"prev", prev},
      {"delta",
       {{"revenue", acc_pct(revenue, prev["net_sales"].get<double>())},
        {"gross_profit", acc_pct(gross_profit, prev["gross_profit"].get<double>())},
        {"net_profit", acc_pct(net_profit, prev["net_profit"].get<double>())},
        {"expenses", acc_pct(expenses, prev["expenses"].get<double>())}}},
      {"best_month", best},
      {"worst_month", worst},
  };
  return {{"expense_lines", ordered},
          {"revenue_lines", std::move(revenue_lines)},
          {"cost_lines", std::move(cost_lines)},
          {"monthly", std::move(monthly)},
          {"summary", std::move(summary)}};
}

// The profit still on the shelf: each phone in stock at its tagged price,
// else at the average price its model sold for, else at its own cost.
json stock_potential(Db& db, const Costs& costs) {
  std::map<std::pair<std::string, std::string>, double> avg;
  {
    // The average covers all sales ever made, not those of the period, and only the brand and
    // model pairs the inner query picks.
    Query q(db,
            "SELECT brand, model, avg(price) FROM sale_items WHERE price > 0 AND (brand, model) IN "
            "(SELECT brand, model FROM phones WHERE status = 'In Stock' AND NOT sale_price > 0) GROUP BY brand, model");
    while (q.step()) avg[{q.text_at(0), q.text_at(1)}] = q.num_at(2);
  }
  int64_t units = 0, tagged = 0, estimated = 0;
  double cost = 0, retail = 0;
  Query q(db, "SELECT id, brand, model, sale_price FROM phones WHERE status = 'In Stock'");
  while (q.step()) {
    ++units;
    const double c = round2(cost_of(costs, q.int_at(0)));
    cost += c;
    const double price = q.num_at(3);
    if (price > 0) {
      ++tagged;
      retail += price;
    } else if (auto it = avg.find({q.text_at(1), q.text_at(2)}); it != avg.end()) {
      ++estimated;
      retail += it->second;
    } else {
      // With no price to go by, the phone adds its cost to both sides and nothing to the
      // potential. Three phones costing 100, 80 and 60, the first tagged 150, the second averaging
      // 90, the third with neither, give cost 240, retail 300, potential 60 and margin 20.0.
      retail += c;
    }
  }
  cost = round2(cost);
  retail = round2(retail);
  const double potential = round2(retail - cost);
  return {{"units", units},         {"cost", cost},         {"retail", retail},
          {"tagged", tagged},       {"estimated", estimated}, {"potential", potential},
          {"margin", pct_of(potential, retail)}};
}

// The bills the statements name by id are answered in the ledger even when
// they lie beyond its first rows: they are added to its bills, which stay in
// ledger order because every bill beyond the first rows comes after them.
void add_named_bills(Db& db, const Costs& costs, const Period& p, const json& body, Fetch& f) {
  std::vector<int64_t> named;
  // The best and worst bill ids may be null, and those are skipped here.
  auto take = [&](const json& v) {
    if (v.is_number_integer()) named.push_back(v.get<int64_t>());
  };
  for (const auto& ids : {body["net"]["top_bill_ids"], body["gp"]["top_bill_ids"], body["gp"]["loss_bill_ids"]})
    for (const auto& id : ids) take(id);
  take(body["gp"]["best_bill_id"]);
  take(body["gp"]["worst_bill_id"]);
  std::unordered_set<int64_t> written;
  // These bills are already in the text. The bound must equal the cap given to acc_fetch, or bills
  // would be repeated or left out.
  for (size_t i = 0; i < f.bills.size() && i < LEDGER_HEAD; ++i) written.insert(f.bills[i].id);
  std::sort(named.begin(), named.end());
  // The same bill can be named by several lists; std::unique drops only neighbours, hence the sort
  // before it.
  named.erase(std::unique(named.begin(), named.end()), named.end());
  std::erase_if(named, [&](int64_t id) { return written.count(id) > 0; });
  const std::string rows = acc_bill_rows(db, costs, p, named);
  if (rows.empty()) return;
  std::string& text = f.texts[0];
  // The closing bracket comes off so rows can be appended: "[a,b]" becomes "[a,b,c]". A text left
  // ending in "[" held no rows and takes no comma.
  text.pop_back();
  if (text.back() != '[') text += ',';
  text += rows;
  text += ']';
}

}  // namespace

PeriodOrError acc_range(const std::string& from_q, const std::string& to_q, const std::string& today) {
  Period p{today.substr(0, 4) + "-01-01", today};
  for (auto [text, into] : {std::pair{trim(from_q), &p.from}, std::pair{trim(to_q), &p.to}}) {
    // A text of the wrong shape leaves the default in place without an error; only a well-shaped
    // impossible day is refused.
    if (!calendar::ymd_shape(text)) continue;
    if (!calendar::day_number(text)) return {{}, "The date " + text + " is not a real day."};
    *into = text;
  }
  // Fixed-width dates compare correctly as text. The swap comes after the defaults: asked on
  // 2024-05-10 for from=2024-08-01 alone, the period is 2024-05-10 to 2024-08-01.
  if (p.from > p.to) std::swap(p.from, p.to);
  return {p, ""};
}

Period acc_prev_range(const Period& p) {
  const int64_t from = day_no(p.from);
  // Both ends count, hence the + 1: 2024-03-01 to 2024-03-31 is 31 days, so the period before runs
  // from 2024-01-30 to 2024-02-29.
  const int64_t n = std::max<int64_t>(day_no(p.to) - from + 1, 1);
  return {calendar::day_text(from - n), calendar::day_text(from - 1)};
}

json acc_pct(double cur, double prev) {
  if (std::fabs(prev) <= 0.005) return nullptr;
  // Dividing by the absolute value keeps the sign meaning up or down when prev is negative: from
  // -200 to -100 is +50.0.
  return round_places((cur - prev) / std::fabs(prev) * 100, 1);
}

double net_factor(double total, double vat, double subtotal) {
  // A total of 105 with 5 VAT on a subtotal of 110 gives 100 / 110, so a line priced 55 counts as
  // 50.
  return subtotal > 0 ? (total - vat) / subtotal : 1.0;
}

json breakeven(double expenses, double gross_profit, double revenue) {
  if (revenue == 0 || !(gross_profit > 0)) return nullptr;
  // Expenses divided by the gross margin: 300 of expenses at 400 gross profit on 1000 revenue need
  // 300 / 0.4 = 750.
  return round2(expenses / (gross_profit / revenue));
}

Reply statements(Ctx& ctx) {
  const auto asked = acc_range(ctx.query("from"), ctx.query("to"), today());
  if (!asked.error.empty()) return refuse(400, asked.error);
  const Period p = asked.period, prev = acc_prev_range(p);
  Db& db = ctx.db();
  // Read once and handed to every part below, so the statements, the stock and the trial balance
  // all use the same costs.
  const auto costs = phone_costs_now(db);

  // The order is fixed: index 0 is the period, 1 the one before, and 2 onwards the six months. The
  // uses of sums below rely on it.
  std::vector<Period> periods = {p, prev};
  const auto months = six_months(p.to);
  periods.insert(periods.end(), months.begin(), months.end());
  const auto sums = period_sums(db, costs, periods);
  const json m = metrics_of(sums[0]), pm = metrics_of(sums[1]);

  Fetch f = acc_fetch(db, costs, p, LEDGER_HEAD);
  const json breakdowns = acc_aggregate(f);
  json body = {
      {"from", p.from},
      {"to", p.to},
      {"prev_from", prev.from},
      {"prev_to", prev.to},
      {"home", fx_home()},
      {"metrics", m},
      {"prev", pm},
      {"net", net_block(m, pm, f, breakdowns)},
      {"gp", gp_block(m, pm, f, breakdowns, stock_potential(db, costs))},
      {"pl", pl_block(m, pm, f, months, std::vector<Sums>(sums.begin() + 2, sums.end()))},
  };
  // These are the full counts, not the number of rows written, so a caller can tell how much is
  // left to page through.
  json counts = json::object();
  for (size_t i = 0; i < LEDGER_LISTS.size(); ++i) counts[LEDGER_LISTS[i]] = f.counts()[i];
  body["ledger_n"] = std::move(counts);
  // Runs once body holds net and gp, whose ids it reads, and before the ledger texts are appended
  // to the reply.
  add_named_bills(db, costs, p, body, f);

  // The trial balance and the ledger go in as the text they were written as.
  Reply r;
  // With the replace handler, invalid UTF-8 in stored text becomes a replacement character; the
  // default handler would throw and lose the whole answer.
  r.raw = body.dump(-1, ' ', false, json::error_handler_t::replace);
  // Dropping the closing brace lets further members follow; the comma after it is valid because
  // body is never empty.
  r.raw.pop_back();
  r.raw += ",\"tb\":";
  r.raw += acc_tb_text(db, costs);
  r.raw += ",\"ledger\":{";
  for (size_t i = 0; i < LEDGER_LISTS.size(); ++i) {
    if (i) r.raw += ',';
    r.raw += '"';
    r.raw += LEDGER_LISTS[i];
    r.raw += "\":";
    r.raw += f.texts[i];
  }
  r.raw += "}}";
  r.content_type = "application/json";
  return r;
}

Reply ledger_page(Ctx& ctx) {
  const auto asked = acc_range(ctx.query("from"), ctx.query("to"), today());
  if (!asked.error.empty()) return refuse(400, asked.error);
  const std::string list = ctx.query("list");
  // The name is checked here because acc_ledger_page accepts only the names in LEDGER_LISTS.
  if (std::find(LEDGER_LISTS.begin(), LEDGER_LISTS.end(), list) == LEDGER_LISTS.end())
    return refuse(400, "Unknown list: " + list + ". Lists: bills, returns, repairs, expenses, payments.");
  Paging paging = read_paging(ctx);
  if (paging.refusal) return *paging.refusal;
  // The default page is as long as the head in the statements, so offset 100 continues where that
  // left off. A bill added there by name can turn up again in a later page.
  if (!paging.limit) paging.limit = static_cast<int64_t>(LEDGER_HEAD);
  const int64_t offset = paging.offset.value_or(0);
  const Period& p = asked.period;
  const LedgerPage page = acc_ledger_page(ctx.db(), p, list, offset, *paging.limit);
  json head = {{"list", list}, {"from", p.from}, {"to", p.to}, {"count", page.count}, {"offset", offset},
               {"limit", *paging.limit}};
  Reply r;
  r.raw = head.dump(-1, ' ', false, json::error_handler_t::replace);
  r.raw.pop_back();
  r.raw += ",\"rows\":";
  // The rows are already a JSON array text and go in as they are, without being parsed again.
  r.raw += page.rows;
  r.raw += '}';
  r.content_type = "application/json";
  return r;
}

}  // namespace cv::accounts
