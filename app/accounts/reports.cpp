// The owner's reports in one answer: stock by brand, status, condition and
// model, the models sold, expenses by category, sales by seller, the day
// book of one day, the all-time profit and loss, and what customers owe with
// its ageing. Phones, handsets sold and bills are each read once.
#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "app/accounts/accounts.h"
#include "app/accounts/calendar.h"
#include "app/accounts/figures.h"
#include "app/accounts/handlers.h"
#include "app/host/host.h"
#include "app/sales/sales.h"

namespace cv::accounts {

namespace {

// The receivables' ageing buckets: the oldest age in days each one holds.
const std::pair<const char*, int64_t> AGE_BUCKETS[] = {{"0-30", 30}, {"31-60", 60}, {"61-90", 90}, {"90+", INT64_MAX}};

using ModelKey = std::pair<std::string, std::string>;  // brand, model

struct Group {
  int64_t units = 0;
  double cost = 0, retail = 0, revenue = 0;
};

// A map's entries as a list, ordered by better (ties keep the key order),
// at most limit of them, each made into JSON by entry.
template <typename Key, typename Better, typename Entry>
json ranked(const std::map<Key, Group>& groups, Better better, size_t limit, Entry entry) {
  std::vector<std::pair<Key, Group>> list(groups.begin(), groups.end());
  std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return better(a.second, b.second); });
  json out = json::array();
  for (size_t i = 0; i < list.size() && i < limit; ++i) out.push_back(entry(list[i].first, list[i].second));
  return out;
}

// Every phone once: stock by brand, status, condition and model, and each
// phone's net cost now for the handsets sold.
void stock_reports(Db& db, json& out, std::unordered_map<int64_t, double>& net_cost) {
  std::unordered_map<int64_t, double> extra;  // repair costs less supplier discounts
  {
    Query q(db,
            "SELECT phone_id, total(amount) FROM (SELECT phone_id, amount FROM phone_repairs "
            "UNION ALL SELECT phone_id, -amount FROM phone_discounts) GROUP BY phone_id");
    while (q.step()) extra[q.int_at(0)] = q.num_at(1);
  }
  std::map<std::string, Group> brands;
  std::map<ModelKey, Group> models;
  std::map<std::string, int64_t> statuses, conditions;
  Query q(db, "SELECT id, brand, model, status, condition, purchase_price, sale_price FROM phones");
  while (q.step()) {
    const int64_t id = q.int_at(0);
    auto e = extra.find(id);
    const double buy = q.num_at(5), net = buy + (e == extra.end() ? 0.0 : e->second), sale = q.num_at(6);
    net_cost[id] = net;
    const std::string status = q.text_at(3);
    ++statuses[status];
    ++conditions[q.text_at(4)];
    if (status != "In Stock") continue;
    Group& b = brands[q.text_at(1)];
    ++b.units;
    b.cost += net;
    b.retail += sale;
    const std::string model = q.text_at(2);
    if (model.empty()) continue;
    Group& m = models[{q.text_at(1), model}];
    ++m.units;
    m.cost += buy;
    m.retail += sale;
  }
  auto more_units = [](const Group& a, const Group& b) { return a.units > b.units; };
  out["by_brand"] = ranked(brands, more_units, SIZE_MAX, [](const std::string& brand, const Group& g) {
    return json{{"brand", brand}, {"units", g.units}, {"cost", g.cost}, {"retail", g.retail},
                {"pot_profit", g.retail - g.cost}};
  });
  json by_status = json::array(), by_condition = json::array();
  for (const auto& [status, c] : statuses) by_status.push_back({{"status", status}, {"c", c}});
  for (const auto& [condition, c] : conditions) by_condition.push_back({{"condition_", condition}, {"c", c}});
  out["by_status"] = std::move(by_status);
  out["by_condition"] = std::move(by_condition);
  out["stock_by_model"] = ranked(models, more_units, 50, [](const ModelKey& k, const Group& g) {
    return json{{"brand", k.first}, {"model", k.second}, {"units", g.units}, {"cost", g.cost}, {"retail", g.retail}};
  });
}

// Every handset sold once, by brand and model: the best sellers by revenue
// and the models by what they earned at each phone's cost now.
void sold_reports(Db& db, const std::unordered_map<int64_t, double>& net_cost, json& out) {
  std::map<ModelKey, Group> sold;
  Query q(db, "SELECT brand, model, price, phone_id FROM sale_items");
  while (q.step()) {
    Group& g = sold[{q.text_at(0), q.text_at(1)}];
    auto c = net_cost.find(q.int_at(3));
    ++g.units;
    g.revenue += q.num_at(2);
    g.cost += c == net_cost.end() ? 0.0 : c->second;
  }
  out["top_profit"] = ranked(
      sold, [](const Group& a, const Group& b) { return a.revenue > b.revenue; }, 10,
      [](const ModelKey& k, const Group& g) {
        return json{{"brand", k.first}, {"model", k.second}, {"times", g.units}, {"revenue", g.revenue}};
      });
  out["sales_by_model"] = ranked(
      sold, [](const Group& a, const Group& b) { return a.revenue - a.cost > b.revenue - b.cost; }, 50,
      [](const ModelKey& k, const Group& g) {
        return json{{"brand", k.first}, {"model", k.second}, {"units", g.units}, {"revenue", g.revenue},
                    {"cost", g.cost},    {"profit", g.revenue - g.cost}};
      });
}

// Every bill once: what customers owe, bill by bill newest first, and the
// sales by seller.
void bill_reports(Db& db, json& out) {
  std::unordered_map<int64_t, std::string> usernames;
  {
    Query u(db, "SELECT id, username FROM users");
    while (u.step()) usernames[u.int_at(0)] = u.text_at(1);
  }
  struct Seller {
    int64_t n = 0;
    double t = 0;
  };
  std::map<std::string, Seller> sellers;
  std::unordered_map<int64_t, Seller*> seller_of;  // by user id, for the bills that follow
  double dues_total = 0;
  json owing = json::array();
  // The age counts from the bill's day to now in UTC, by SQLite's own date
  // functions; a date they cannot read ages 0.
  each_bill_due(db,
                "s.invoice_no, s.customer_name, s.customer_phone, "
                "COALESCE(CAST(julianday('now') - julianday(substr(s.date, 1, 10)) AS INTEGER), 0), s.user_id",
                [&](const BillDue& b, const Query& q) {
                  // A bill with no seller, or one no longer there, is the owner's.
                  const int64_t user = q.is_null(BILL_EXTRA + 4) ? INT64_MIN : q.int_at(BILL_EXTRA + 4);
                  Seller*& seller = seller_of[user];
                  if (!seller) {
                    auto name = usernames.find(user);
                    seller = &sellers[name == usernames.end() ? "Owner" : name->second];
                  }
                  ++seller->n;
                  seller->t += b.total;
                  dues_total += b.due;
                  if (b.due <= 0.004) return;
                  owing.push_back({{"id", b.id},
                                   {"invoice_no", q.value_at(BILL_EXTRA)},
                                   {"date", q.value_at(1)},
                                   {"customer_name", q.value_at(BILL_EXTRA + 1)},
                                   {"customer_phone", q.value_at(BILL_EXTRA + 2)},
                                   {"total", q.value_at(2)},
                                   {"balance", b.due},
                                   {"age", q.int_at(BILL_EXTRA + 3)}});
                });
  std::vector<std::pair<std::string, Seller>> by_seller(sellers.begin(), sellers.end());
  std::stable_sort(by_seller.begin(), by_seller.end(),
                   [](const auto& a, const auto& b) { return a.second.t > b.second.t; });
  json sales_by_user = json::array();
  for (const auto& [who, s] : by_seller) sales_by_user.push_back({{"who", who}, {"n", s.n}, {"t", s.t}});
  out["sales_by_user"] = std::move(sales_by_user);
  std::reverse(owing.begin(), owing.end());
  json aging = json::object();
  for (const auto& [bucket, upto] : AGE_BUCKETS) aging[bucket] = 0.0;
  for (const auto& r : owing) {
    const int64_t age = r["age"].get<int64_t>();
    for (const auto& [bucket, upto] : AGE_BUCKETS) {
      if (age > upto) continue;
      aging[bucket] = round2(aging[bucket].get<double>() + r["balance"].get<double>());
      break;
    }
  }
  out["dues_total"] = round2(dues_total);
  out["receivables"] = std::move(owing);
  out["aging"] = std::move(aging);
}

// The rows of one day: bills, payments by method, expenses and repairs
// handed over.
json day_book(Db& db, const std::string& day) {
  const Params on_day = {day, day};
  const json bills = *db.one("SELECT count(*) AS n, total(total) AS t FROM sales WHERE date >= ? AND "
                             "substr(date, 1, 10) = ?",
                             on_day);
  const json exp = *db.one("SELECT count(*) AS n, total(amount) AS t FROM expenses WHERE date >= ? AND "
                           "substr(date, 1, 10) = ?",
                           on_day);
  const json rep = *db.one("SELECT count(*) AS n, total(final_cost) AS t FROM repairs WHERE status = 'Delivered' "
                           "AND date_out >= ? AND substr(date_out, 1, 10) = ?",
                           on_day);
  return {{"date", day},
          {"sales_n", bills["n"]},
          {"sales_total", round2(num_of(bills, "t"))},
          {"payments", db.all("SELECT method, count(*) AS n, total(amount) AS t FROM payments WHERE date >= ? AND "
                              "substr(date, 1, 10) = ? GROUP BY method ORDER BY t DESC, method",
                              on_day)},
          {"exp_n", exp["n"]},
          {"exp_total", round2(num_of(exp, "t"))},
          {"repairs_n", rep["n"]},
          {"repairs_total", round2(num_of(rep, "t"))}};
}

json all_time_pl(Db& db) {
  const PlSums s = pl_sums_all(db);
  return {{"income", round2(s.rev)},         {"gross_profit", round2(s.gp)}, {"expenses", round2(s.expenses)},
          {"repairs_income", round2(s.repairs)}, {"refunds", round2(s.refunds)}, {"net", round2(s.net())}};
}

}  // namespace

Reply reports(Ctx& ctx) {
  std::string day = trim(ctx.query("date"));
  if (day.empty()) day = today();
  if (!calendar::day_number(day)) return refuse(400, "The date must be a real day written YYYY-MM-DD.");
  Db& db = ctx.db();

  json stock = json::object(), sold = json::object(), owed = json::object();
  std::unordered_map<int64_t, double> net_cost;
  stock_reports(db, stock, net_cost);
  sold_reports(db, net_cost, sold);
  bill_reports(db, owed);

  json out = json::object();
  for (const char* key : {"by_brand", "by_status", "by_condition"}) out[key] = std::move(stock[key]);
  out["top_profit"] = std::move(sold["top_profit"]);
  out["by_category"] = db.all("SELECT category, count(*) AS n, total(amount) AS t FROM expenses GROUP BY category "
                              "ORDER BY t DESC, category");
  out["sales_by_user"] = std::move(owed["sales_by_user"]);
  out["dues_total"] = owed["dues_total"];
  out["day_book"] = day_book(db, day);
  out["pl"] = all_time_pl(db);
  out["receivables"] = std::move(owed["receivables"]);
  out["aging"] = std::move(owed["aging"]);
  out["sales_by_model"] = std::move(sold["sales_by_model"]);
  out["stock_by_model"] = std::move(stock["stock_by_model"]);
  return ok(std::move(out));
}

}  // namespace cv::accounts
