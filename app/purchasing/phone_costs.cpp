// Repair costs and supplier discounts booked on one phone while it is in
// stock: the endpoints that add, list and remove them.
#include <algorithm>

#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/purchasing/purchasing.h"
#include "app/store/store.h"

namespace cv {

namespace {

const std::vector<std::string> REPAIR_PARTS = {"LCD",    "Glass",         "Battery",       "Back Cover", "Camera",
                                               "Charging Port", "Speaker / Mic", "Software", "Other"};
const std::vector<std::string> DISCOUNT_REASONS = {
    "Scratches / Scuffs", "Dents / Frame", "Screen Marks",      "Battery Health", "Camera Issue",
    "Water Damage",       "Wrong Grade",   "Missing Accessory", "Other"};

std::optional<Row> phone_of_body(Db& db, const json& body) {
  const auto id = id_of(body.value("phone_id", json(nullptr)));
  if (!id) return std::nullopt;
  return db.one("SELECT * FROM phones WHERE id=?", {*id});
}

std::string brand_model(const Row& phone) {
  return trim(trim(str_of(phone, "brand")) + " " + trim(str_of(phone, "model")));
}

std::string cost_label(const std::string& what, const Row& phone) {
  std::string label = what;
  for (const std::string& part : {brand_model(phone), trim(str_of(phone, "code"))})
    if (!part.empty()) label += " " + part;
  return label;
}

json list_costs(Ctx& ctx, const char* table) {
  const int64_t phone_id = path_id(trim(ctx.query("phone_id"))).value_or(0);
  Db& db = ctx.db();
  if (phone_id != 0)
    return db.all(std::string("SELECT * FROM ") + table + " WHERE phone_id=? ORDER BY id DESC", {phone_id});
  json out = json::array();
  for (auto& r : db.all(std::string("SELECT * FROM ") + table + " ORDER BY id DESC LIMIT 300")) {
    auto phone = db.one("SELECT brand, model, imei1, code, status FROM phones WHERE id=?", {r["phone_id"]});
    for (const char* k : {"brand", "model", "imei1", "code", "status"}) r[k] = phone ? (*phone)[k] : json(nullptr);
    out.push_back(std::move(r));
  }
  return out;
}

Reply list_repairs(Ctx& ctx) { return ok(list_costs(ctx, "phone_repairs")); }
Reply list_discounts(Ctx& ctx) { return ok(list_costs(ctx, "phone_discounts")); }

Reply add_repair(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  auto phone = phone_of_body(db, body);
  if (!phone) return refuse(400, "Pick a phone first.");
  if (trim(str_of(*phone, "status")) == "Sold")
    return refuse(400, trim(str_of(*phone, "brand")) + " " + trim(str_of(*phone, "model")) +
                           " is already sold, so its profit is final. Repair costs can only be added to phones still "
                           "in stock.");
  std::string part = trim(field_text(body, "part"));
  if (part.empty()) return refuse(400, "Pick what was repaired (LCD, battery, camera...).");
  if (std::find(REPAIR_PARTS.begin(), REPAIR_PARTS.end(), part) == REPAIR_PARTS.end()) part = first_chars(part, 40);
  double amount = 0;
  if (auto r = read_number(body.value("amount", json(nullptr)),
                           money_rule("The repair cost", "Repair cost must be a number.",
                                      "Repair cost must be more than zero."),
                           amount))
    return *r;
  const double value = round2(amount);
  if (value <= 0) return refuse(400, "Repair cost must be more than zero.");
  const std::string source = trim(field_text(body, "source"));
  if (!is_pay_source(source)) return refuse(400, "Choose where the money came from: Drawer, Bank, Outside or Partner.");
  const std::string person = first_chars(trim(field_text(body, "person")), 80);
  if ((source == "Outside" || source == "Partner") && person.empty())
    return refuse(400, "Write who paid for it, so the Outside/Partner book stays clear.");
  const std::string notes = first_chars(trim(field_text(body, "notes")), 300);
  std::string day = trim(field_text(body, "date"));
  if (auto r = too_long(day, TEXT_SHORT, "The date")) return *r;
  if (day.empty()) day = today();

  const int64_t phone_id = (*phone)["id"].get<int64_t>();
  const json* user = request_user();
  db.run("INSERT INTO phone_repairs(phone_id, date, part, notes, amount, source, person, ref, user_id, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, '', ?, ?)",
         {phone_id, day, part, notes, value, source, person, user ? (*user)["id"] : json(nullptr), now_moment()});
  const int64_t id = db.last_insert_id();
  const std::string ref = "rp#" + std::to_string(id);
  db.run("UPDATE phone_repairs SET ref=? WHERE id=?", {ref, id});
  record_repair_payment(db, source, person, value, ref, cost_label(part, *phone), day);
  log_event(db, phone_id, "repair_cost",
            part + " " + fixed2(value) + " " + fx_home() + " from " + source + (notes.empty() ? "" : " - " + notes));
  audit_log(db, "phone.repair", str_of(*phone, "code") + " " + part + " " + fixed2(value) + " " + source);
  const double repair_total = phone_repair_total(db, phone_id);
  db.commit();
  return ok({{"id", id}, {"ref", ref}, {"repair_total", repair_total}});
}

Reply delete_repair(Ctx& ctx) {
  Db& db = ctx.db();
  auto row = db.one("SELECT * FROM phone_repairs WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!row) return refuse(404, "Repair cost not found.");
  const std::string id = (*row)["id"].dump();
  std::string ref = str_of(*row, "ref");
  reverse_stock_payments(db, ref.empty() ? "rp#" + id : ref);
  db.run("DELETE FROM phone_repairs WHERE id=?", {(*row)["id"]});
  const int64_t phone_id = int_of(*row, "phone_id");
  log_event(db, phone_id, "repair_cost_removed",
            str_of(*row, "part") + " " + fixed2(num_of(*row, "amount")) + " refunded to " + str_of(*row, "source"));
  audit_log(db, "phone.repair.delete", "rp#" + id);
  const double repair_total = phone_repair_total(db, phone_id);
  db.commit();
  return ok({{"ok", true}, {"repair_total", repair_total}});
}

Reply add_discount(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  auto phone = phone_of_body(db, body);
  if (!phone) return refuse(400, "Pick a phone first.");
  if (trim(str_of(*phone, "status")) == "Sold")
    return refuse(400, brand_model(*phone) +
                           " is already sold, so its profit is final. Log the supplier discount before selling it.");
  std::string reason = trim(field_text(body, "reason"));
  if (reason.empty()) return refuse(400, "Pick what the supplier discounted you for.");
  if (std::find(DISCOUNT_REASONS.begin(), DISCOUNT_REASONS.end(), reason) == DISCOUNT_REASONS.end())
    reason = first_chars(reason, 40);
  double amount = 0;
  if (auto r = read_number(body.value("amount", json(nullptr)),
                           money_rule("The discount", "Discount must be a number.", "Discount must be more than zero."),
                           amount))
    return *r;
  const double value = round2(amount);
  if (value <= 0) return refuse(400, "Discount must be more than zero.");
  const std::string source = trim(field_text(body, "source"));
  if (!is_pay_source(source)) return refuse(400, "Choose where the money goes: Drawer, Bank, Outside or Partner.");
  const std::string person = first_chars(trim(field_text(body, "person")), 80);
  if ((source == "Outside" || source == "Partner") && person.empty())
    return refuse(400, "Write who the refund goes to, so the Outside/Partner book stays clear.");
  const int64_t phone_id = (*phone)["id"].get<int64_t>();
  const double buy = round2(num_of(*phone, "purchase_price"));
  if (buy <= 0)
    return refuse(400, "This phone has no buy price recorded yet. Add its cost first, then log the supplier discount.");
  const double room = round2(buy - phone_discount_total(db, phone_id));
  if (value > room + 0.004)
    return refuse(400, "That is more than you paid for this phone. Discounts on it can be at most " + fx_home() + " " +
                           money_text(room) + " more.");
  const std::string notes = first_chars(trim(field_text(body, "notes")), 300);
  std::string day = trim(field_text(body, "date"));
  if (auto r = too_long(day, TEXT_SHORT, "The date")) return *r;
  if (day.empty()) day = today();

  const json* user = request_user();
  db.run("INSERT INTO phone_discounts(phone_id, date, reason, notes, amount, source, person, ref, user_id, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, '', ?, ?)",
         {phone_id, day, reason, notes, value, source, person, user ? (*user)["id"] : json(nullptr), now_moment()});
  const int64_t id = db.last_insert_id();
  const std::string ref = "dc#" + std::to_string(id);
  db.run("UPDATE phone_discounts SET ref=? WHERE id=?", {ref, id});
  record_discount_refund(db, source, person, value, ref, cost_label(reason, *phone), day);
  log_event(db, phone_id, "discount_received",
            reason + " " + fixed2(value) + " " + fx_home() + " into " + source + (notes.empty() ? "" : " - " + notes));
  audit_log(db, "phone.discount", str_of(*phone, "code") + " " + reason + " " + fixed2(value) + " " + source);
  json out = {{"id", id},
              {"ref", ref},
              {"discount_total", phone_discount_total(db, phone_id)},
              {"net_cost", phone_net_cost(db, phone_id)},
              {"buy_price", buy}};
  db.commit();
  return ok(std::move(out));
}

Reply delete_discount(Ctx& ctx) {
  Db& db = ctx.db();
  auto row = db.one("SELECT * FROM phone_discounts WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!row) return refuse(404, "Discount not found.");
  const std::string id = (*row)["id"].dump();
  std::string ref = str_of(*row, "ref");
  reverse_stock_payments(db, ref.empty() ? "dc#" + id : ref);
  db.run("DELETE FROM phone_discounts WHERE id=?", {(*row)["id"]});
  const int64_t phone_id = int_of(*row, "phone_id");
  log_event(db, phone_id, "discount_removed",
            str_of(*row, "reason") + " " + fixed2(num_of(*row, "amount")) + " taken back out of " +
                str_of(*row, "source"));
  audit_log(db, "phone.discount.delete", "dc#" + id);
  json out = {{"ok", true}, {"discount_total", phone_discount_total(db, phone_id)}, {"net_cost", phone_net_cost(db, phone_id)}};
  db.commit();
  return ok(std::move(out));
}

}  // namespace

std::vector<Route> purchasing_routes() {
  return {
      {"GET", "/api/phone-repairs", Access::Owner, list_repairs},
      {"POST", "/api/phone-repairs", Access::Owner, add_repair},
      {"DELETE", "/api/phone-repairs/<int:id>", Access::Owner, delete_repair},
      {"GET", "/api/phone-discounts", Access::Owner, list_discounts},
      {"POST", "/api/phone-discounts", Access::Owner, add_discount},
      {"DELETE", "/api/phone-discounts/<int:id>", Access::Owner, delete_discount},
  };
}

}  // namespace cv
