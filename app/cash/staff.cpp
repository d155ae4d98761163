// Two read-only views for keeping an eye on the staff: the scoreboard of the
// sellers and the newest entries of the audit trail.
#include <algorithm>
#include <map>

#include "app/access/access.h"
#include "app/cash/cash.h"
#include "app/cash/handlers.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/sales/sales.h"

namespace cv::cash {

Reply scoreboard(Ctx& ctx) {
  Db& db = ctx.db();
  struct Seller {
    int64_t n = 0;
    double t = 0, disc = 0, dues = 0;
    int64_t opened = 0, done = 0;
  };
  // Sellers by the name shown, in the order first met; the name of a user
  // id is looked up once.
  std::map<std::string, std::string> names;
  auto name_of = [&](const json& user_id) {
    const std::string key = user_id.dump();
    auto it = names.find(key);
    if (it == names.end()) it = names.emplace(key, username_of(db, user_id)).first;
    return it->second;
  };
  // What is still owed follows the due rule of every bill answer: a refund
  // paid on a return is not owed again.
  const auto refunds = refunds_by_bill(db);
  std::map<std::string, Seller> sellers;
  Query bills(db,
              "SELECT user_id, id, total, discount, COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0) "
              "FROM sales s");
  while (bills.step()) {
    Seller& s = sellers[name_of(bills.value_at(0))];
    const double total = bills.num_at(2);
    auto refund = refunds.find(bills.int_at(1));
    s.n += 1;
    s.t += total;
    s.disc += bills.num_at(3);
    s.dues += due_after_refunds(total, bills.num_at(4), refund == refunds.end() ? 0.0 : refund->second);
  }
  for (const auto& r : db.all("SELECT user_id, count(*) AS opened, total(status = 'Delivered') AS done FROM repairs "
                              "GROUP BY user_id")) {
    auto it = sellers.find(name_of(r["user_id"]));
    if (it == sellers.end()) continue;
    it->second.opened += int_of(r, "opened");
    it->second.done += static_cast<int64_t>(num_of(r, "done"));
  }
  std::vector<std::pair<std::string, Seller>> ranked(sellers.begin(), sellers.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second.t > b.second.t; });
  json out = json::array();
  for (const auto& [who, s] : ranked)
    out.push_back({{"who", who},
                   {"n", s.n},
                   {"t", round2(s.t)},
                   {"disc", round2(s.disc)},
                   {"dues", round2(s.dues)},
                   {"repairs_opened", s.opened},
                   {"repairs_done", s.done}});
  return ok(std::move(out));
}

// Beside the limit, optional filters: action (the action or its family:
// "sale" also finds "sale.edit"), user (a username), from and to (days of
// created_at) and q (a text within the detail).
Reply audit_view(Ctx& ctx) {
  int64_t limit = 200;
  if (auto n = whole_of(json(trim(ctx.query("limit"))))) limit = std::clamp<int64_t>(*n, 1, 500);
  std::string sql = "SELECT * FROM audit WHERE 1";
  Params params;
  if (const std::string action = trim(ctx.query("action")); !action.empty()) {
    sql += " AND (action = ? OR substr(action, 1, ?) = ?)";
    params.insert(params.end(), {action, static_cast<int64_t>(action.size() + 1), action + "."});
  }
  if (const std::string user = trim(ctx.query("user")); !user.empty()) {
    sql += " AND username = ?";
    params.push_back(user);
  }
  if (const std::string from = trim(ctx.query("from")); !from.empty()) {
    sql += " AND substr(created_at, 1, 10) >= ?";
    params.push_back(from);
  }
  if (const std::string to = trim(ctx.query("to")); !to.empty()) {
    sql += " AND substr(created_at, 1, 10) <= ?";
    params.push_back(to);
  }
  if (const std::string q = trim(ctx.query("q")); !q.empty()) {
    sql += " AND instr(lower(detail), lower(?)) > 0";
    params.push_back(q);
  }
  params.push_back(limit);
  return ok(ctx.db().all(sql + " ORDER BY id DESC LIMIT ?", params));
}

}  // namespace cv::cash
