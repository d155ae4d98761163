// The seven sale reports for a date range. They read bills, items, payments
// and returns as they stand; nothing is stored. Costs and profit are the
// owner's only.
#include <algorithm>
#include <ctime>
#include <map>
#include <regex>
#include <unordered_map>

#include "app/host/host.h"
#include "app/sales/handlers.h"
#include "app/sales/sales.h"

namespace cv::sales {

namespace {

// Builds the sale reports as JSON. sale_reports checks the kind against this list, settles the
// date range and whether the caller is the owner, then hands over to one builder and merges its
// part into the answer. The item, summary and profit reports share range_items and net_costs, so a
// handset costs the same in each; the invoice and collection reports share range_bills and the due
// rule. Builders that also serve other users take an owner flag and leave cost and profit out
// without it.
const char* const SALE_REPORT_KINDS[] = {"detail", "items", "summary", "invoices", "net", "collection", "profit"};

// The net cost (buy price + repairs - discounts) of the phones that rows
// name in their phone_id, read for those phones only.
std::unordered_map<int64_t, double> net_costs(Db& db, const Rows& rows) {
  // Sorted and stripped of duplicates, so a phone that appears in several rows is asked for once.
  std::vector<int64_t> ids;
  for (const auto& r : rows)
    if (r.contains("phone_id") && r["phone_id"].is_number_integer()) ids.push_back(r["phone_id"].get<int64_t>());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::unordered_map<int64_t, double> cost;
  // SQLite limits how many values one statement can bind, so long lists are split: 1200 ids run as
  // 500, 500 and 200. With no ids the loop does not run and the map stays empty.
  constexpr size_t CHUNK = 500;
  for (size_t at = 0; at < ids.size(); at += CHUNK) {
    Params params;
    std::string marks;
    for (size_t i = at; i < ids.size() && i < at + CHUNK; ++i) {
      marks += marks.empty() ? "?" : ", ?";
      params.push_back(ids[i]);
    }
    // Repairs and discounts are summed in separate subqueries because joining both tables would
    // multiply rows: two repairs and three discounts would make six rows and inflate both sums. A
    // phone bought at 400 with 30 of repairs and 10 of discounts costs 420.
    Query q(db,
            "SELECT p.id, COALESCE(p.purchase_price, 0) + "
            "(SELECT COALESCE(SUM(amount), 0) FROM phone_repairs r WHERE r.phone_id = p.id) - "
            "(SELECT COALESCE(SUM(amount), 0) FROM phone_discounts d WHERE d.phone_id = p.id) FROM phones p "
            "WHERE p.id IN (" + marks + ")",
            params);
    while (q.step()) cost[q.int_at(0)] = q.is_null(1) ? 0.0 : q.num_at(1);
  }
  return cost;
}

// A row without a phone id, or whose phone is no longer in the table, counts as costing 0 and does
// not fail the report.
double cost_of(const std::unordered_map<int64_t, double>& costs, const json& phone_id) {
  if (!phone_id.is_number_integer()) return 0;
  auto it = costs.find(phone_id.get<int64_t>());
  return it == costs.end() ? 0 : it->second;
}

std::pair<std::string, std::string> report_range(const Ctx& ctx) {
  static const std::regex day(R"(\d{4}-\d{2}-\d{2})");
  const std::string now = today();
  std::string from = trim(ctx.query("from")), to = trim(ctx.query("to"));
  // Keeps the year and month of today, eight characters with the trailing dash, and adds "01", so
  // a missing or misshapen start means the first of this month. The pattern checks the shape
  // alone, not whether the day exists.
  if (!std::regex_match(from, day)) from = now.substr(0, 8) + "01";
  if (!std::regex_match(to, day)) to = now;
  // Year-first text sorts in date order, so a plain string comparison is enough to put a reversed
  // range right.
  if (from > to) std::swap(from, to);
  return {from, to};
}

// The same test as "the first 10 characters lie between from and to", written so
// the index on the date column serves the lower bound.
const char* IN_RANGE = "s.date >= ? AND substr(s.date, 1, 10) <= ?";

// Sold handsets of the range with their bill's fields, newest first.
Rows range_items(Db& db, const std::string& from, const std::string& to, const char* limit) {
  // limit is pasted into the SQL as text, not bound, so callers must pass a fixed clause with its
  // leading space, or "" for the whole range.
  return db.all(std::string("SELECT si.*, s.invoice_no, s.date, s.customer_name FROM sale_items si "
                            "JOIN sales s ON s.id = si.sale_id WHERE ") +
                    IN_RANGE + " ORDER BY s.date DESC, si.id DESC" + limit,
                {from, to});
}

// Bills of the range with their paid sums, newest first.
Rows range_bills(Db& db, const std::string& from, const std::string& to) {
  // The payments of just these bills, through the payments' bill index.
  return db.all(std::string("SELECT s.*, COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0) "
                            "AS paid_sum, (SELECT COUNT(*) FROM sale_items si WHERE si.sale_id = s.id) AS n "
                            "FROM sales s WHERE ") +
                    IN_RANGE + " ORDER BY s.date DESC, s.id DESC LIMIT 600",
                {from, to});
}

json detail(Ctx& ctx, Db& db, bool owner) {
  const std::string q = trim(ctx.query("q"));
  json out = json::object();
  // Without a search text the answer is a list of the latest 50 bills to pick from; the date range
  // plays no part in this report.
  if (q.empty()) {
    out["list"] = db.all(
        "SELECT s.id, s.invoice_no, s.date, s.customer_name, s.total, "
        "(SELECT COUNT(*) FROM sale_items si WHERE si.sale_id = s.id) AS n FROM sales s ORDER BY s.id DESC LIMIT 50");
    return out;
  }
  const std::string like = "%" + q + "%";
  // Matches part of an invoice number or of a sold handset's first IMEI. When several bills match,
  // the one with the highest id wins.
  auto sale = db.one(
      "SELECT * FROM sales WHERE invoice_no LIKE ? OR id IN (SELECT sale_id FROM sale_items WHERE imei1 LIKE ?) "
      "ORDER BY id DESC LIMIT 1",
      {like, like});
  // A marker for sale_reports, which turns it into a 404 with this text; the key itself is not
  // sent to the client.
  if (!sale) return {{"__missing", "No invoice or IMEI matches '" + q + "'."}};
  json s = *sale;
  const json sid = (*sale)["id"];
  json items = json::array();
  Rows rows = db.all("SELECT * FROM sale_items WHERE sale_id=? ORDER BY id", {sid});
  // Costs must be read before the loop below, which moves the rows away one by one.
  const auto costs = net_costs(db, rows);
  for (auto& item : rows) {
    if (owner) item["cost"] = round2(cost_of(costs, item["phone_id"]));
    items.push_back(std::move(item));
  }
  s["items"] = items;
  s["payments"] = db.all("SELECT * FROM payments WHERE sale_id=? ORDER BY id", {sid});
  s["returns"] = db.all("SELECT * FROM returns WHERE sale_id=? ORDER BY id", {sid});
  // SELECT * brought the stored profit along with the bill, so it has to be removed for anyone but
  // the owner.
  if (!owner) s.erase("profit");
  out["sale"] = s;
  return out;
}

json items_report(Db& db, const std::string& from, const std::string& to, bool owner) {
  // The totals below add up just these rows, so in a range with more than 600 handsets they cover
  // the newest 600.
  const Rows rows = range_items(db, from, to, " LIMIT 600");
  const auto costs = net_costs(db, rows);
  json items = json::array();
  double revenue = 0, cost = 0;
  for (const auto& r : rows) {
    json item = {{"id", r["id"]},           {"invoice_no", r["invoice_no"]}, {"date", r["date"]},
                 {"customer_name", r["customer_name"]}, {"brand", r["brand"]}, {"model", r["model"]},
                 {"color", r["color"]},     {"storage", r["storage"]},       {"grade", r["grade"]},
                 {"imei1", r["imei1"]},     {"price", r["price"]}};
    const double c = cost_of(costs, r["phone_id"]);
    if (owner) item["cost"] = round2(c);
    revenue += num_of(r, "price", 0);
    cost += c;
    items.push_back(std::move(item));
  }
  json totals = {{"units", items.size()}, {"revenue", round2(revenue)}};
  if (owner) {
    totals["cost"] = round2(cost);
    // Taken from the two rounded figures so that the profit shown equals the revenue shown less
    // the cost shown.
    totals["profit"] = round2(round2(revenue) - round2(cost));
  }
  return {{"items", items}, {"totals", totals}};
}

// Handsets of the range grouped by brand and model.
struct Group {
  std::string brand, model;
  int64_t units = 0;
  double revenue = 0, cost = 0;
  // The group's place by first appearance. Rows arrive newest first, so 0 is the model sold most
  // recently; the reports use it to break ties.
  size_t first = 0;
};

std::vector<Group> model_groups(Db& db, const std::string& from, const std::string& to) {
  // No limit here, unlike the items report, because the groups must count every handset in the
  // range.
  const Rows rows = range_items(db, from, to, "");
  const auto costs = net_costs(db, rows);
  std::map<std::pair<std::string, std::string>, Group> groups;
  size_t order = 0;
  for (const auto& r : rows) {
    auto key = std::make_pair(str_of(r, "brand"), str_of(r, "model"));
    Group& g = groups[key];
    // operator[] has just created an empty group if the key was new, and units is still 0 only
    // then, so the names and the place are set once.
    if (g.units == 0) {
      g.brand = key.first;
      g.model = key.second;
      g.first = order++;
    }
    ++g.units;
    g.revenue += num_of(r, "price", 0);
    g.cost += cost_of(costs, r["phone_id"]);
  }
  std::vector<Group> out;
  // Comes out in brand and model order, as the map keeps it. Callers sort the groups for their own
  // report.
  for (auto& [k, g] : groups) out.push_back(g);
  return out;
}

json summary_report(Db& db, const std::string& from, const std::string& to, bool owner) {
  auto groups = model_groups(db, from, to);
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    // Most units first; on equal units, the model sold most recently goes ahead.
    return a.units != b.units ? a.units > b.units : a.first < b.first;
  });
  json out = json::array();
  for (size_t i = 0; i < groups.size() && i < 100; ++i) {
    const Group& g = groups[i];
    json row = {{"brand", g.brand}, {"model", g.model}, {"units", g.units}, {"revenue", round2(g.revenue)}};
    if (owner) {
      row["cost"] = round2(g.cost);
      row["profit"] = round2(g.revenue - g.cost);
    }
    out.push_back(row);
  }
  return {{"summary", out}};
}

// Serves two reports from the same bills. With collection set, rows leave out payment method,
// profit and handset count, and the answer gains the payments by method; otherwise the totals are
// a plain count, total, paid and due.
json invoices_report(Db& db, const std::string& from, const std::string& to, bool owner, bool collection) {
  // Refunds of returns are not owed again (the due rule).
  const auto refunds =
      refunds_by_bill(db, std::string("sale_id IN (SELECT s.id FROM sales s WHERE ") + IN_RANGE + ")", {from, to});
  json rows = json::array();
  double total = 0, paid = 0, due = 0;
  for (const auto& r : range_bills(db, from, to)) {
    const int64_t sid = r["id"].get<int64_t>();
    const double t = num_of(r, "total", 0), p = num_of(r, "paid_sum", 0);
    auto refund = refunds.find(sid);
    // Uses the same calculation as the dues list, so a bill shows the same due in both places.
    const double d = due_after_refunds(t, p, refund == refunds.end() ? 0 : refund->second);
    json row = {{"id", r["id"]}, {"invoice_no", r["invoice_no"]}, {"date", r["date"]},
                {"customer_name", r["customer_name"]}};
    if (!collection) row["payment_method"] = r["payment_method"];
    row["total"] = r["total"];
    if (!collection && owner) row["profit"] = r["profit"];
    row["paid"] = round2(p);
    if (!collection) row["n"] = r["n"];
    row["due"] = d;
    total += t;
    paid += p;
    due += d;
    rows.push_back(std::move(row));
  }
  json out = {{"invoices", rows}};
  if (collection) {
    // Selects payments by their own date, not their bill's. A payment of 50 made in the range on
    // an older bill therefore counts in received_in_period but not in collected_on_these, which
    // sums what has been paid at any time on the bills listed.
    json by_method = db.all(
        "SELECT method, COUNT(*) AS n, SUM(amount) AS t FROM payments WHERE date >= ? AND substr(date, 1, 10) <= ? "
        "GROUP BY method ORDER BY t DESC",
        {from, to});
    double received = 0;
    for (auto& m : by_method) {
      // Summed before the method's figure is rounded, so rounding errors do not pile up in the
      // total.
      received += num_of(m, "t", 0);
      m["t"] = round2(num_of(m, "t", 0));
    }
    out["by_method"] = by_method;
    out["totals"] = {{"net_sales", round2(total)},
                     {"collected_on_these", round2(paid)},
                     {"still_due", round2(due)},
                     {"received_in_period", round2(received)}};
  } else {
    out["totals"] = {{"count", rows.size()}, {"total", round2(total)}, {"paid", round2(paid)}, {"due", round2(due)}};
  }
  return out;
}

json net_report(Db& db, const std::string& from, const std::string& to) {
  struct Day { int64_t n = 0; double gross = 0, refunds = 0; };
  // Keyed by the day's text, so bills and returns of one day meet in one entry whichever query
  // finds it first.
  std::map<std::string, Day> days;
  double gross = 0, refunds = 0;
  int64_t bills = 0;
  for (const auto& r : db.all(std::string("SELECT substr(s.date, 1, 10) AS d, COUNT(*) AS n, SUM(s.total) AS t FROM sales s WHERE ") +
                                  IN_RANGE + " GROUP BY d",
                              {from, to})) {
    Day& day = days[str_of(r, "d")];
    day.n = int_of(r, "n");
    day.gross = num_of(r, "t", 0);
    bills += day.n;
    gross += day.gross;
  }
  for (const auto& r : db.all("SELECT substr(date, 1, 10) AS d, SUM(refund_amount) AS t FROM returns "
                              "WHERE date >= ? AND substr(date, 1, 10) <= ? GROUP BY d",
                              {from, to})) {
    // A return counts on the day it was made, not on the day of its bill. A day with returns but
    // no sales gets its entry here with n and gross at 0, so 80 refunded shows as a net of -80.
    days[str_of(r, "d")].refunds = num_of(r, "t", 0);
    refunds += num_of(r, "t", 0);
  }
  json list = json::array();
  // The map runs from oldest to newest, so walking it backwards lists the latest day first.
  for (auto it = days.rbegin(); it != days.rend(); ++it) {
    const Day& d = it->second;
    list.push_back({{"date", it->first},
                    {"n", d.n},
                    {"gross", round2(d.gross)},
                    {"refunds", round2(d.refunds)},
                    {"net", round2(round2(d.gross) - round2(d.refunds))}});
  }
  return {{"totals",
           {{"invoices", bills}, {"gross", round2(gross)}, {"refunds", round2(refunds)}, {"net", round2(round2(gross) - round2(refunds))}}},
          {"days", list}};
}

// The profit report counts as the account statements do: income is the
// range's sales without VAT (after bill discounts), refunds are the range's
// refunds without their bill's VAT, and a returned handset's cost comes off
// the cost of the handsets sold, since the handset is back in stock.
json profit_report(Db& db, const std::string& from, const std::string& to) {
  // Safe to dereference: an aggregate without GROUP BY gives exactly one row, and COALESCE makes
  // it zeros when the range has no bills.
  const auto sums = *db.one(std::string("SELECT COALESCE(SUM(s.total), 0) AS t, COALESCE(SUM(s.vat_amount), 0) AS v "
                                        "FROM sales s WHERE ") + IN_RANGE,
                            {from, to});
  const double income = round2(num_of(sums, "t", 0) - num_of(sums, "v", 0));
  // The LEFT JOIN keeps returns whose bill cannot be found; with no VAT rate to go by, their
  // refund counts in full below.
  const Rows returned = db.all("SELECT r.refund_amount, r.phone_id, s.vat_percent FROM returns r "
                               "LEFT JOIN sales s ON s.id = r.sale_id "
                               "WHERE r.date >= ? AND substr(r.date, 1, 10) <= ?",
                               {from, to});
  const auto costs = net_costs(db, returned);
  double refunds = 0, returns_cost = 0;
  for (const auto& r : returned) {
    const double refund = num_of(r, "refund_amount", 0), rate = num_of(r, "vat_percent", 0);
    // Takes the VAT out of a refund that includes it: 105 at 5% is 105 / 1.05 = 100.
    refunds += rate > 0 ? refund / (1 + rate / 100) : refund;
    returns_cost += cost_of(costs, r["phone_id"]);
  }
  auto groups = model_groups(db, from, to);
  double phone_cost = 0;
  // Added up over all groups before the list is cut to 50 models, so the total cost covers every
  // handset sold in the range.
  for (const auto& g : groups) phone_cost += g.cost;
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.revenue != b.revenue ? a.revenue > b.revenue : a.first < b.first;
  });
  json models = json::array();
  for (size_t i = 0; i < groups.size() && i < 50; ++i) {
    const Group& g = groups[i];
    // Model figures use the handset prices as sold, without bill discounts or returns, so their
    // profits need not add up to the profit in the totals.
    models.push_back({{"brand", g.brand},
                      {"model", g.model},
                      {"units", g.units},
                      {"revenue", round2(g.revenue)},
                      {"cost", round2(g.cost)},
                      {"profit", round2(g.revenue - g.cost)}});
  }
  // With income 1000, refunds 100, 700 for handsets sold and 80 for those returned, net sales are
  // 900, cost 620, profit 280 and margin 31.1. Each step starts from rounded figures, so the
  // totals agree with one another as shown.
  const double cost = round2(phone_cost - returns_cost);
  const double net_sales = round2(income - round2(refunds));
  const double profit = round2(net_sales - cost);
  // Without net sales there is nothing to divide by, so the margin is given as 0.
  const double margin = net_sales == 0 ? 0.0 : round_places(profit / net_sales * 100, 1);
  return {{"totals",
           {{"income", income},
            {"refunds", round2(refunds)},
            {"net_sales", net_sales},
            {"cost", cost},
            {"profit", profit},
            {"margin", margin}}},
          {"models", models}};
}

}  // namespace

Reply sale_reports(Ctx& ctx) {
  // A request that names no kind gets the invoices report; an unknown kind is refused before any
  // report data is read.
  const std::string kind = ctx.has_query("kind") ? ctx.query("kind") : "invoices";
  if (std::find(std::begin(SALE_REPORT_KINDS), std::end(SALE_REPORT_KINDS), kind) == std::end(SALE_REPORT_KINDS))
    return refuse(400, "Unknown report.");
  const auto [from, to] = report_range(ctx);
  const bool owner = is_owner(ctx);
  Db& db = ctx.db();
  json out = {{"kind", kind}, {"from", from}, {"to", to}};
  json part;
  if (kind == "detail") {
    part = detail(ctx, db, owner);
    if (part.contains("__missing")) return refuse(404, part["__missing"].get<std::string>());
  } else if (kind == "items") {
    part = items_report(db, from, to, owner);
  } else if (kind == "summary") {
    part = summary_report(db, from, to, owner);
  } else if (kind == "invoices") {
    part = invoices_report(db, from, to, owner, false);
  } else if (kind == "net") {
    part = net_report(db, from, to);
  } else if (kind == "collection") {
    part = invoices_report(db, from, to, owner, true);
  } else if (!owner) {
    // The kind was checked above, so just the profit report is left at this point. Other users get
    // a normal answer with a masked flag and no figures, not an error.
    out["masked"] = true;
    return ok(std::move(out));
  } else {
    part = profit_report(db, from, to);
  }
  // The builder's keys are placed beside kind, from and to at the top level, so a builder must not
  // use those three names unless it means to replace them.
  for (auto it = part.begin(); it != part.end(); ++it) out[it.key()] = it.value();
  return ok(std::move(out));
}

}  // namespace cv::sales
