// Customers and the money they still owe: dues and their collection, the
// customer book.
#include <map>

#include "app/access/access.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/sales/handlers.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv::sales {

// Answers requests about unpaid bills and about the customer book. list_dues and collect_due apply
// one rule, total less payments less refunds: the first works it out for many bills from two bulk
// reads, the second asks due_balance for a single bill. The handlers that change data do their
// checks first, then write, add an audit entry for a collection or a deletion, and commit last, so
// a refusal returns before any commit. Customers are keyed by phone number when added, and their
// bills outlive them when they are deleted.
Reply list_dues(Ctx& ctx) {
  Db& db = ctx.db();
  // Two reads whatever the number of bills: the refunds of returns by bill,
  // then the bills with money outstanding (their payments summed through the
  // payments' bill index), written straight to text. The due rule sorts out
  // the bills whose outstanding money was paid back on a return.
  const auto refunds = refunds_by_bill(db);
  // This filter ignores refunds, yet it cannot lose a bill that is still owed, because refunds
  // only lower the due. With a total of 100, 60 paid and 40 refunded, the row passes here with 40
  // outstanding and then comes out at 0 under the due rule below.
  Query bills(db,
              "SELECT * FROM (SELECT s.*, COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0) "
              "AS \"paid sum\" FROM sales s) WHERE total - \"paid sum\" > 0.005 ORDER BY date, id");
  // The paid sum is selected after s.*, so it is the last column. The others are found by name,
  // which keeps this working when columns are added to sales or reordered.
  const int paid_col = bills.columns() - 1;
  int id_col = -1, total_col = -1, user_col = -1;
  for (int c = 0; c < paid_col; ++c) {
    const std::string name = bills.column_name(c);
    if (name == "id") id_col = c;
    if (name == "total") total_col = c;
    if (name == "user_id") user_col = c;
  }
  // Columns the answer sets itself are not repeated from the table.
  const std::vector<std::string> own = {"paid sum", "paid", "balance", "due", "sold_by"};
  // Remembers each seller's name by the JSON text of the user id, so username_of runs once per
  // distinct seller and not once per bill.
  std::map<std::string, std::string> sellers;
  std::string out = "[";
  while (bills.step()) {
    const int64_t sid = bills.int_at(id_col);
    const double total = total_col < 0 || bills.is_null(total_col) ? 0.0 : bills.num_at(total_col);
    const double paid = bills.num_at(paid_col);
    auto refund = refunds.find(sid);
    const double due = due_after_refunds(total, paid, refund == refunds.end() ? 0.0 : refund->second);
    if (!is_due(due)) continue;
    // The text starts as "[", so a length above 1 means a bill has already been written. Testing
    // the length, not a row count, keeps the commas right when bills are skipped above.
    if (out.size() > 1) out += ',';
    bills.write_row(out, own);
    // Takes the row's closing brace off so that the computed fields can join the same object. The
    // brace is put back after sold_by; both steps must stay paired or the JSON breaks.
    out.pop_back();
    // paid is the money as the bill list shows it; balance is what is owed.
    out += ",\"paid\":";
    write_json_number(out, round2(paid));
    out += ",\"balance\":";
    write_json_number(out, due);
    // The same figure under the name every bill answer gives it.
    out += ",\"due\":";
    write_json_number(out, due);
    const json user = user_col < 0 ? json(nullptr) : bills.value_at(user_col);
    const std::string key = user.dump();
    auto seller = sellers.find(key);
    if (seller == sellers.end()) seller = sellers.emplace(key, username_of(db, user)).first;
    out += ",\"sold_by\":";
    write_json_string(out, seller->second);
    out += '}';
  }
  out += ']';
  Reply r;
  r.content_type = "application/json";
  r.raw = std::move(out);
  return r;
}

Reply collect_due(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  // A sale_id that yields no id skips the query and gets the same 404 as an unknown bill.
  const auto wanted = id_of(body.value("sale_id", json(nullptr)));
  auto sale = wanted ? db.one("SELECT * FROM sales WHERE id=?", {*wanted}) : std::nullopt;
  if (!sale) return refuse(404, "Bill not found.");
  const int64_t sid = (*sale)["id"].get<int64_t>();
  const double total = num_of(*sale, "total", 0);
  const double due = due_balance(db, sid, total);
  double amount = 0;
  if (auto r = read_number(body, "amount",
                           money_rule("The amount", "Amount must be a number.", "Amount must be more than zero."), 0,
                           amount))
    return *r;
  if (amount <= 0) return refuse(400, "Amount must be more than zero.");
  // The half cent absorbs floating point noise: with 50.00 due, 50.004 is accepted and 50.01
  // refused. The due is negative when refunds exceed what was overpaid, so the message shows it as
  // 0.00 at the lowest.
  if (amount > due + 0.005) return refuse(400, "Only " + fixed2(std::max(due, 0.0)) + " is due on this bill.");
  std::string date = trim(field_text(body, "date"));
  if (date.empty()) date = today();
  const std::string method = present(body, "method") ? field_text(body, "method") : "Cash";
  const std::string notes = trim(field_text(body, "notes"));
  if (auto r = too_long({{date, TEXT_SHORT, "The date"},
                         {method, TEXT_SHORT, "The payment method"},
                         {notes, TEXT_NOTE, "The notes"}}))
    return *r;
  db.run("INSERT INTO payments(sale_id, amount, date, method, notes, user_id, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
         {sid, amount, date, method, notes, ctx.user.value("id", json(nullptr)), now_moment()});
  audit_log(db, "due.collect", str_of(*sale, "invoice_no") + " +" + fixed2(amount));
  // Read again after the insert so that the answer includes the new payment. paid counts payments
  // alone while balance also takes off refunds: on a bill of 100 with 60 paid and 10 refunded,
  // collecting 30 answers paid 90 and balance 0.
  const SaleMoney money = sale_money(db, sid, total);
  const double balance = due_balance(db, sid, total);
  db.commit();
  return ok({{"ok", true}, {"paid", money.paid}, {"balance", balance}});
}

Reply list_customers(Ctx& ctx) {
  const std::string q = trim(ctx.query("q"));
  if (q.empty()) return ok(ctx.db().all("SELECT * FROM customers ORDER BY total_spent DESC LIMIT 100"));
  const std::string like = "%" + q + "%";
  return ok(ctx.db().all("SELECT * FROM customers WHERE name LIKE ? OR phone LIKE ? ORDER BY total_spent DESC LIMIT 100",
                         {like, like}));
}

Reply add_customer(Ctx& ctx) {
  const json& body = ctx.object_body();
  std::string name = trim(field_text(body, "name"));
  if (name.empty()) name = "Walk-in";
  const std::string phone = trim(field_text(body, "phone"));
  if (phone.empty()) return refuse(400, "Customer phone number is required.");
  if (auto r = too_long({{name, TEXT_NAME, "The customer's name"}, {phone, TEXT_SHORT, "The customer's phone number"}}))
    return *r;
  // Looked up inside the request's write transaction: two requests for one
  // number cannot both miss it, so the second finds the first's customer.
  Db& db = ctx.db();
  if (auto found = db.one("SELECT * FROM customers WHERE phone=?", {phone})) {
    if (name != "Walk-in" && name != str_of(*found, "name")) {
      db.run("UPDATE customers SET name=? WHERE id=?", {name, (*found)["id"]});
      (*found)["name"] = name;
      db.commit();
    }
    return ok(*found);
  }
  db.run("INSERT INTO customers(name, phone, points, total_spent, visits, created_at) VALUES(?, ?, 0, 0, 0, ?)",
         {name, phone, now_moment()});
  // Read back so that the answer carries the new id and the whole stored row, in the same shape as
  // for a customer who was found.
  auto made = db.one("SELECT * FROM customers WHERE id=?", {db.last_insert_id()});
  if (!made) return refuse(404, "Not found");
  db.commit();
  return ok(*made);
}

Reply get_customer(Ctx& ctx) {
  Db& db = ctx.db();
  // A path value that is no valid id becomes -1, which is expected to match no row and so ends in
  // the 404 below.
  auto customer = db.one("SELECT * FROM customers WHERE id=?", {path_id(ctx.path_value("cid")).value_or(-1)});
  if (!customer) return refuse(404, "Not found");
  json out = *customer;
  out["sales"] = db.all("SELECT id, invoice_no, date, total FROM sales WHERE customer_id=? ORDER BY id DESC LIMIT 50",
                        {(*customer)["id"]});
  out["tx"] = db.all("SELECT * FROM loyalty_tx WHERE customer_id=? ORDER BY id DESC LIMIT 50", {(*customer)["id"]});
  return ok(std::move(out));
}

Reply delete_customer(Ctx& ctx) {
  Db& db = ctx.db();
  auto customer = db.one("SELECT id FROM customers WHERE id=?", {path_id(ctx.path_value("cid")).value_or(-1)});
  if (!customer) return refuse(404, "Not found");
  const json cid = (*customer)["id"];
  // Loyalty entries go with the customer, but the bills stay and just lose their link, so sales
  // figures and dues do not change. The single commit below covers these three statements and the
  // audit entry together.
  db.run("DELETE FROM loyalty_tx WHERE customer_id=?", {cid});
  db.run("DELETE FROM customers WHERE id=?", {cid});
  db.run("UPDATE sales SET customer_id=NULL WHERE customer_id=?", {cid});
  audit_log(db, "customer.delete", "customer#" + cid.dump());
  db.commit();
  return ok({{"ok", true}});
}

}  // namespace cv::sales
