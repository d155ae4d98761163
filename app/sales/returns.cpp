// Handsets coming back from customers, with their refunds.
#include <algorithm>

#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/sales/handlers.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv {

// Lists returned handsets and books new ones. add_return accepts a phone whose status is Sold,
// ties it to its latest bill if there is one, then writes the return, a negative payment for the
// refund, the phone's new status and a log event. The checks on the request come before the first
// write, and one commit closes the whole booking.
const std::vector<std::string> RETURN_CONDITIONS = {"In Stock", "Reserved", "Repair", "For Parts"};

}  // namespace cv

namespace cv::sales {

Reply list_returns(Ctx& ctx) {
  // sale_id (optional) keeps one bill's returns, for that bill's page.
  std::string where;
  Params params;
  const std::string sale = ctx.query("sale_id");
  if (!sale.empty()) {
    const auto sid = id_of(json(sale));
    if (!sid) return refuse(400, "sale_id must be a bill id.");
    where = " WHERE r.sale_id = ?";
    params.push_back(*sid);
  }
  // LEFT JOIN keeps a return in the list even when it has no bill.
  return ok(ctx.db().all(
      "SELECT r.*, p.brand AS brand, p.model AS model, p.code AS code, s.invoice_no AS invoice_no FROM returns r "
      "LEFT JOIN phones p ON p.id = r.phone_id LEFT JOIN sales s ON s.id = r.sale_id" + where + " ORDER BY r.id DESC",
      params));
}

Reply add_return(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  const auto wanted = id_of(body.value("phone_id", json(nullptr)));
  auto phone = wanted ? db.one("SELECT * FROM phones WHERE id=?", {*wanted}) : std::nullopt;
  if (!phone) return refuse(404, "Phone not found.");
  if (str_of(*phone, "status") != "Sold")
    return refuse(400, "Only Sold phones can be returned (this one is '" + str_of(*phone, "status") + "').");
  const json phone_id = (*phone)["id"];
  // A handset sold, returned and sold again stands on several bills; the highest sale_id picks the
  // latest. With no bill the return is still booked, with a null sale_id.
  auto sale = db.one("SELECT * FROM sales WHERE id = (SELECT MAX(sale_id) FROM sale_items WHERE phone_id=?)", {phone_id});

  std::string condition = field_text(body, "condition_after");
  if (std::find(RETURN_CONDITIONS.begin(), RETURN_CONDITIONS.end(), condition) == RETURN_CONDITIONS.end())
    condition = "In Stock";
  double refund = 0;
  if (auto r = read_number(body, "refund_amount",
                           money_rule("The refund", "The refund must be a number.", "The refund cannot be negative."), 0,
                           refund))
    return *r;
  std::string reason = field_text(body, "reason");
  if (reason.empty()) reason = "Other";
  const std::string notes = trim(field_text(body, "notes"));
  if (auto r = too_long({{reason, TEXT_NAME, "The reason"}, {notes, TEXT_NOTE, "The notes"}})) return *r;

  const std::string now = now_moment();
  const json sale_id = sale ? (*sale)["id"] : json(nullptr);
  db.run("INSERT INTO returns(phone_id, sale_id, date, reason, condition_after, refund_amount, notes, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
         {phone_id, sale_id, today(), reason, condition, refund, notes, now});
  // Read before the payment insert below, which would otherwise make the last id that of the
  // payment.
  const int64_t id = db.last_insert_id();
  // A refund of 0 books no payment. Otherwise the amount goes in negative, so a bill with 500 paid
  // and a refund of 200 sums to 300 paid.
  if (refund > 0.004) {
    std::string method = sale ? trim(str_of(*sale, "payment_method")) : "";
    if (method.empty()) method = "Cash";
    db.run("INSERT INTO payments(sale_id, amount, date, method, notes, user_id, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
           {sale_id, -round2(refund), today(), method, "return refund - " + reason, ctx.user.value("id", json(nullptr)),
            now});
  }
  // No allowed condition is Sold, so the status check above refuses a second return until the
  // phone is sold again.
  db.run("UPDATE phones SET status=?, sold_at='' WHERE id=?", {condition, phone_id});
  log_event(db, phone_id.get<int64_t>(), "returned", reason + " - refund " + fixed2(refund) + " - now " + condition);
  db.commit();
  return ok({{"ok", true}, {"id", id}});
}

}  // namespace cv::sales
