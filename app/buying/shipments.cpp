// Shipments: stock ordered from a supplier and recorded before it arrives.
// A shipment keeps its item lines while "Pending"; receiving turns every unit
// into an "In Stock" phone and books the shipment total against its money
// source under "ship#<id>". Taking it back, replacing its lines and deleting
// it undo exactly that, and are refused while one of its phones is sold.
#include <httplib.h>  // the request itself, to tell a receipt sent without a body

#include <algorithm>
#include <cmath>
#include <set>

#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/buying/handlers.h"
#include "app/purchasing/purchasing.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv {

namespace {

constexpr int64_t MAX_UNITS = 500;
const char* const NOT_FOUND = "Shipment not found.";
const char* const TOO_MANY_UNITS = "Maximum 500 units per shipment. Split it up.";

// The texts of an item line, in the order a stored line keeps them (buy_price,
// quantity and imeis follow), with their length limits.
struct LineText {
  const char* key;
  size_t limit;
  const char* name;
};
const LineText LINE_TEXTS[] = {
    {"brand", TEXT_NAME, "the brand"},       {"model", TEXT_NAME, "the model"},
    {"variant", TEXT_NAME, "the variant"},   {"storage", TEXT_SHORT, "the storage"},
    {"ram", TEXT_SHORT, "the RAM"},          {"color", TEXT_NAME, "the colour"},
    {"condition", TEXT_SHORT, "the condition"}, {"battery_health", TEXT_SHORT, "the battery health"},
    {"warranty", TEXT_NAME, "the warranty"},
};

std::string ledger_ref(int64_t id) { return "ship#" + std::to_string(id); }

std::string paid_suffix(const std::string& source) { return source.empty() ? "" : " paid_from=" + source; }

// A line's quantity: a number cut to its whole part, or a text of digits;
// anything else counts as 0. A huge count stays huge, so that it is refused
// as out of range rather than read as nothing.
double quantity_of(const json& v) {
  if (v.is_number() || v.is_boolean()) {
    const auto d = number_of(v);
    return d ? std::trunc(*d) : 0;
  }
  if (!v.is_string()) return 0;
  const std::string t = trim(v.get<std::string>());
  const size_t start = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (t.size() == start || t.find_first_not_of("0123456789", start) != std::string::npos) return 0;
  return std::strtod(t.c_str(), nullptr);
}

std::string imei_text(const json& v) { return trim(v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump()); }

// What a create or edit call sends, checked and normalised.
struct Form {
  std::string ship_no, supplier, date, notes, source, person;
  json lines = json::array();  // the normalised lines, as stored
  int64_t units = 0;
  double total_orig = 0;  // in the shipment currency, rounded
  RequestCurrency cur;
};

// The line check: every line normalised into f.lines, with the units and
// the total in the shipment currency.
std::optional<Reply> read_lines(const json& body, Form& f) {
  if (!present(body, "lines") || !body["lines"].is_array() || body["lines"].empty())
    return refuse(400, "Add at least one item to the shipment.");
  const json no_fields = json::object();
  const NumberRule price_rule = money_rule("Buy prices", "Buy prices must be numbers.", "Buy prices cannot be negative.");
  double sum = 0;
  size_t n = 0;
  for (const json& raw : body["lines"]) {
    const json& in = raw.is_object() ? raw : no_fields;
    const std::string at = "Line " + std::to_string(++n) + ": ";
    json line = json::object();
    for (const auto& t : LINE_TEXTS) {
      const std::string key = t.key;
      line[key] = key == "condition" ? field_text(in, t.key) : trim(field_text(in, t.key));
    }
    if (line["brand"].get<std::string>().empty() || line["model"].get<std::string>().empty())
      return refuse(400, at + "brand and model are required.");
    for (const auto& t : LINE_TEXTS)
      if (auto r = too_long(line[t.key].get<std::string>(), t.limit, at + t.name)) return r;
    if (line["condition"].get<std::string>().empty()) line["condition"] = "New";

    json imeis = json::array();
    if (present(in, "imeis") && in["imeis"].is_array())
      for (const json& v : in["imeis"]) {
        const std::string imei = imei_text(v);
        if (auto r = too_long(imei, TEXT_SHORT, at + "an IMEI")) return r;
        if (!imei.empty()) imeis.push_back(imei);
      }
    double quantity = present(in, "quantity") ? quantity_of(in["quantity"]) : 0;
    quantity = std::max(quantity, static_cast<double>(imeis.size()));
    if (!(quantity >= 1 && quantity <= MAX_UNITS)) return refuse(400, at + "quantity must be 1-500 (or paste IMEIs).");
    double price = 0;
    if (auto r = read_number(in, "buy_price", price_rule, 0, price)) return r;

    line["buy_price"] = price;
    line["quantity"] = static_cast<int64_t>(quantity);
    line["imeis"] = std::move(imeis);
    f.units += static_cast<int64_t>(quantity);
    sum += price * quantity;
    f.lines.push_back(std::move(line));
  }
  f.total_orig = round2(sum);
  return std::nullopt;
}

// Everything a create or edit call sends, in the order it is checked; the
// unit ceiling is left to the caller, which checks it at its own step.
std::optional<Reply> read_form(Db& db, const json& body, Form& f) {
  f.ship_no = trim(field_text(body, "ship_no"));
  f.supplier = trim(field_text(body, "supplier"));
  f.date = trim(field_text(body, "date"));
  f.notes = trim(field_text(body, "notes"));
  f.person = trim(field_text(body, "payment_person"));
  f.source = trim(field_text(body, "payment_source"));
  if (!is_pay_source(f.source)) f.source.clear();
  const std::string currency = field_text(body, "currency");
  if (auto r = too_long({{f.ship_no, TEXT_SHORT, "The shipment number"},
                         {f.supplier, TEXT_NAME, "The supplier"},
                         {f.date, TEXT_SHORT, "The date"},
                         {f.notes, TEXT_NOTE, "The notes"},
                         {f.person, TEXT_NAME, "The payer's name"},
                         {currency, TEXT_SHORT, "The currency"}}))
    return r;
  if (auto r = read_lines(body, f)) return r;
  f.cur = req_buy_currency(db, body);
  return f.cur.refusal;
}

// The stored lines, an empty list when the text does not read as one.
json stored_lines(const Row& s) {
  json lines = json::parse(str_of(s, "lines"), nullptr, false);
  return lines.is_array() ? lines : json::array();
}

// Lines compared as JSON written with sorted keys, so key order never counts.
std::string sorted_text(const json& v) { return nlohmann::json::parse(v.dump()).dump(); }

// The multiplier stored on a shipment; 1 for a shipment saved without one.
double stored_multiplier(const Row& s) {
  const double m = num_of(s, "fx_rate");
  return m > 0 ? m : 1.0;
}

std::string stored_currency(const Row& s) {
  const std::string code = upper(trim(str_of(s, "currency")));
  return code.empty() ? fx_home() : code;
}

std::optional<Row> find_shipment(Db& db, Ctx& ctx) {
  const auto id = path_id(ctx.path_value("id"));
  if (!id) return std::nullopt;
  return db.one("SELECT * FROM shipments WHERE id=?", {*id});
}

// The units whose phone can no longer be taken out of stock: sold, reserved
// or otherwise out of "In Stock", or on a sale's bill (a returned phone is
// still what that bill lists). Units whose phone is gone do not count.
int64_t units_held(Db& db, int64_t id) {
  return db
      .scalar("SELECT COUNT(*) FROM shipment_items si JOIN phones p ON p.id = si.phone_id "
              "WHERE si.shipment_id=? AND (p.status IS NOT 'In Stock' OR "
              "EXISTS (SELECT 1 FROM sale_items WHERE phone_id = p.id))",
              {id})
      .get<int64_t>();
}

// Takes a shipment's units out of stock: each phone with its repair costs
// and discounts (their money reversed, as deleting a phone does), its check
// and its history, then the unit rows. The shipment's own payment stays.
void remove_units(Db& db, int64_t id) {
  for (const auto& r : db.all("SELECT phone_id FROM shipment_items WHERE shipment_id=? AND phone_id IS NOT NULL", {id})) {
    const int64_t phone_id = r["phone_id"].get<int64_t>();
    remove_phone_costs(db, phone_id);
    db.run("DELETE FROM qc WHERE phone_id=?", {phone_id});
    db.run("DELETE FROM phone_events WHERE phone_id=?", {phone_id});
    db.run("DELETE FROM phones WHERE id=?", {phone_id});
  }
  db.run("DELETE FROM shipment_items WHERE shipment_id=?", {id});
}

// The IMEIs of the lines that repeat among them, each named once, in the
// order their repetition is met; and those already standing on a phone in
// either IMEI column.
// Every IMEI of the stored lines, line by line.
std::vector<std::string> line_imeis(const json& lines) {
  std::vector<std::string> out;
  for (const json& line : lines)
    for (const json& v : line.value("imeis", json::array()))
      if (std::string imei = imei_text(v); !imei.empty()) out.push_back(std::move(imei));
  return out;
}

struct Receipt {
  std::optional<Reply> refusal;
  json data;
};

// Turns a pending shipment into stock inside the caller's transaction: one
// "In Stock" phone per unit, costed at its line's price times the shipment's
// stored multiplier, and the shipment total booked against source. The
// caller commits, or answers the refusal and lets everything roll back.
Receipt receive_shipment(Db& db, int64_t id, const std::string& source, const std::string& person) {
  auto s = db.one("SELECT * FROM shipments WHERE id=?", {id});
  if (!s) return {refuse(404, NOT_FOUND), {}};
  const std::string supplier = str_of(*s, "supplier");
  ensure_supplier(db, supplier);
  if (str_of(*s, "status") == "Received")
    return {refuse(400, "This shipment is already received \u2014 its stock is in Inventory."), {}};
  json lines = json::array();
  for (const json& line : stored_lines(*s))
    if (line.is_object()) lines.push_back(line);
  if (lines.empty()) return {refuse(400, "This shipment has no items."), {}};
  const double multiplier = stored_multiplier(*s);
  const std::string currency = stored_currency(*s);
  // The stored multiplier converts, but a currency whose rate is gone is
  // not taken in: the shop should look at it again first.
  FxRate rate = fx_rate(db, currency);
  if (!rate.multiplier) return {refuse(400, rate.refusal), {}};
  const std::vector<std::string> imeis = line_imeis(lines);
  if (auto repeats = repeated_imeis(imeis); !repeats.empty())
    return {refuse(400, "These IMEIs repeat inside the shipment: " + first_eight(repeats) + ". Nothing was added."), {}};
  if (auto existing = imeis_on_stock(db, imeis); !existing.empty())
    return {refuse(400, "These IMEIs are already in inventory: " + first_eight(existing) + ". Nothing was added."), {}};

  const std::string ship_no = str_of(*s, "ship_no");
  std::string date = trim(str_of(*s, "date"));
  if (date.empty()) date = today();
  const std::string now = now_moment();
  int64_t created = 0;
  for (const json& line : lines) {
    const double price = num_of(line, "buy_price");
    const double unit_cost = round2(price * multiplier);
    const json imeis = line.value("imeis", json::array());
    const int64_t quantity = std::clamp<int64_t>(int_of(line, "quantity"), 0, MAX_UNITS);
    std::string condition = str_of(line, "condition");
    if (condition.empty()) condition = "New";
    for (int64_t i = 0; i < quantity; ++i) {
      const std::string code = gen_phone_code(db);
      const std::string imei1 = i < static_cast<int64_t>(imeis.size()) ? imei_text(imeis[i]) : "";
      NewPhone p;
      for (auto [field, key] : {std::pair{&p.brand, "brand"}, {&p.model, "model"}, {&p.variant, "variant"},
                                {&p.storage, "storage"}, {&p.ram, "ram"}, {&p.color, "color"},
                                {&p.battery_health, "battery_health"}, {&p.warranty, "warranty"}})
        *field = str_of(line, key);
      p.imei1 = imei1;
      p.condition = condition;
      p.purchase_price = unit_cost;
      p.purchase_price_orig = price;
      p.supplier = supplier;
      p.purchase_date = date;
      p.notes = "Shipment " + ship_no;
      p.code = code;
      p.purchase_currency = currency;
      p.fx_rate = multiplier;
      const int64_t phone_id = insert_phone(db, p);
      db.run("INSERT INTO shipment_items(shipment_id, phone_id, brand, model, buy_price) VALUES(?, ?, ?, ?, ?)",
             {id, phone_id, str_of(line, "brand"), str_of(line, "model"), unit_cost});
      log_event(db, phone_id, "created", "Received on shipment " + ship_no);
      ++created;
    }
  }

  std::string paid_from;
  if (is_pay_source(source) && num_of(*s, "total") > 0) {
    if (record_stock_payment(db, source, person, num_of(*s, "total"), ledger_ref(id), "shipment", date))
      paid_from = source;
    if (source != str_of(*s, "payment_source") || person != str_of(*s, "payment_person"))
      db.run("UPDATE shipments SET payment_source=?, payment_person=? WHERE id=?", {source, person, id});
  }
  db.run("UPDATE shipments SET status='Received', received_at=? WHERE id=?", {now, id});
  audit_log(db, "shipment.receive",
            ship_no + " -> " + std::to_string(created) + " unit(s) into inventory" + paid_suffix(paid_from));
  return {std::nullopt,
          {{"ok", true}, {"id", id}, {"status", "Received"}, {"created", created}, {"paid_from", paid_from}}};
}

json with_parsed_lines(Row s) {
  s["lines"] = stored_lines(s);
  return s;
}

// The answer to a create or an edit that leaves the shipment as saved.
json saved_answer(Db& db, int64_t id) {
  Row s = *db.one("SELECT * FROM shipments WHERE id=?", {id});
  return {{"ok", true},
          {"id", id},
          {"ship_no", s["ship_no"]},
          {"units", s["units"]},
          {"status", s["status"]},
          {"currency", s["currency"]},
          {"fx_rate", s["fx_rate"]},
          {"total", s["total"]},
          {"total_orig", s["total_orig"]},
          {"payment_source", s["payment_source"]}};
}

// Writes every field of a form onto a shipment, leaving it pending.
void write_pending(Db& db, int64_t id, const Form& f, const std::string& ship_no, const std::string& date,
                   double multiplier) {
  db.run("UPDATE shipments SET ship_no=?, supplier=?, date=?, status='Pending', currency=?, fx_rate=?, total=?, "
         "total_orig=?, units=?, notes=?, lines=?, payment_source=?, payment_person=?, received_at='' WHERE id=?",
         {ship_no, f.supplier, date, f.cur.code, multiplier, round2(f.total_orig * multiplier), f.total_orig, f.units,
          f.notes, f.lines.dump(), f.source, f.person, id});
}

// The shipment counter: its whole number, 1 when it does not read as one.
int64_t next_number(Db& db) {
  const std::string t = trim(setting(db, "shipment_next"));
  if (t.empty() || t.size() > 15 || t.find_first_not_of("0123456789") != std::string::npos) return 1;
  return std::max<int64_t>(1, std::stoll(t));
}

Reply units_held_refusal(int64_t n, const std::string& rest) {
  return refuse(400, std::to_string(n) + " unit(s) from this shipment " + rest);
}

}  // namespace

namespace buying {

Reply list_shipments(Ctx& ctx) {
  const Paging page = read_paging(ctx);
  if (page.refusal) return *page.refusal;
  Db& db = ctx.db();
  json out = json::array();
  const std::string sql = "SELECT * FROM shipments ORDER BY id DESC";
  for (auto& s : page.limit ? db.all(sql + " LIMIT ? OFFSET ?", {*page.limit, page.offset.value_or(0)}) : db.all(sql))
    out.push_back(with_parsed_lines(std::move(s)));
  if (!page.limit) return ok(std::move(out));
  return ok(paged(std::move(out), db.scalar("SELECT count(*) FROM shipments").get<int64_t>(), page));
}

Reply get_shipment(Ctx& ctx) {
  Db& db = ctx.db();
  auto s = find_shipment(db, ctx);
  if (!s) return refuse(404, NOT_FOUND);
  json out = with_parsed_lines(std::move(*s));
  if (str_of(out, "status") == "Received")
    out["received_count"] = db.scalar("SELECT COUNT(*) FROM shipment_items WHERE shipment_id=?", {out["id"]});
  return ok(std::move(out));
}

Reply add_shipment(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  Form f;
  if (auto r = read_form(db, body, f)) return *r;
  if (f.units > MAX_UNITS) return refuse(400, TOO_MANY_UNITS);
  const int64_t n = next_number(db);
  const std::string ship_no = f.ship_no.empty() ? "SHP-" + std::to_string(n) : f.ship_no;
  // A typed number moves the counter too, so "SHP-n" never meets a number
  // typed earlier in the same run.
  db.run("INSERT OR REPLACE INTO settings(key, value) VALUES('shipment_next', ?)", {std::to_string(n + 1)});
  const json* user = request_user();
  db.run("INSERT INTO shipments(ship_no, supplier, date, status, currency, fx_rate, total, total_orig, units, notes, "
         "lines, user_id, received_at, created_at, payment_source, payment_person) "
         "VALUES(?, ?, ?, 'Pending', ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?)",
         {ship_no, f.supplier, f.date.empty() ? today() : f.date, f.cur.code, f.cur.multiplier,
          round2(f.total_orig * f.cur.multiplier), f.total_orig, f.units, f.notes, f.lines.dump(),
          user ? user->value("id", json(nullptr)) : json(nullptr), now_moment(), f.source, f.person});
  const int64_t id = db.last_insert_id();
  ensure_supplier(db, f.supplier);
  audit_log(db, "shipment.add",
            ship_no + " " + std::to_string(f.units) + "u " + fixed2(f.total_orig) + " " + f.cur.code + " (pending)" +
                paid_suffix(f.source));
  json out = saved_answer(db, id);
  out.erase("ok");
  db.commit();
  return ok(std::move(out));
}

Reply receive_into_stock(Ctx& ctx) {
  // The body is optional: nothing at all reads as no fields.
  static const json no_fields = json::object();
  const json& body = ctx.req.body.empty() ? no_fields : ctx.object_body(true);
  Db& db = ctx.db();
  auto s = find_shipment(db, ctx);
  if (!s) return refuse(404, NOT_FOUND);
  std::string source = given(body, "payment_source") ? trim(field_text(body, "payment_source"))
                                                      : str_of(*s, "payment_source");
  if (!is_pay_source(source)) source.clear();
  const std::string person = given(body, "payment_person") ? trim(field_text(body, "payment_person"))
                                                            : str_of(*s, "payment_person");
  if (auto r = too_long(person, TEXT_NAME, "The payer's name")) return *r;
  Receipt receipt = receive_shipment(db, int_of(*s, "id"), source, person);
  if (receipt.refusal) return *receipt.refusal;
  db.commit();
  return ok(std::move(receipt.data));
}

Reply take_back_shipment(Ctx& ctx) {
  Db& db = ctx.db();
  auto s = find_shipment(db, ctx);
  if (!s) return refuse(404, NOT_FOUND);
  if (str_of(*s, "status") != "Received")
    return refuse(400, "This shipment isn't received yet \u2014 it's already editable.");
  const int64_t id = int_of(*s, "id");
  if (const int64_t held = units_held(db, id))
    return units_held_refusal(held, "were already sold or reserved, so receive can't be undone. Remove them from "
                                    "Inventory first if that's what you intend.");
  const int64_t units = db.scalar("SELECT COUNT(*) FROM shipment_items WHERE shipment_id=?", {id}).get<int64_t>();
  remove_units(db, id);
  reverse_stock_payments(db, ledger_ref(id));
  db.run("UPDATE shipments SET status='Pending', received_at='' WHERE id=?", {id});
  audit_log(db, "shipment.unreceive",
            str_of(*s, "ship_no") + " -> back to Pending, " + std::to_string(units) + " unit(s) out of inventory");
  db.commit();
  return ok({{"ok", true}, {"id", id}, {"status", "Pending"}, {"removed", units}});
}

Reply edit_shipment(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  auto s = find_shipment(db, ctx);
  if (!s) return refuse(404, NOT_FOUND);
  Form f;
  if (auto r = read_form(db, body, f)) return *r;
  ensure_supplier(db, f.supplier);
  const int64_t id = int_of(*s, "id");
  const std::string old_no = str_of(*s, "ship_no");
  const std::string ship_no = f.ship_no.empty() ? old_no : f.ship_no;
  const std::string old_date = str_of(*s, "date");
  const std::string date = f.date.empty() ? old_date : f.date;

  if (str_of(*s, "status") != "Received") {
    if (f.units > MAX_UNITS) return refuse(400, TOO_MANY_UNITS);
    write_pending(db, id, f, ship_no, date, f.cur.multiplier);
    audit_log(db, "shipment.edit",
              old_no + " -> " + ship_no + " " + std::to_string(f.units) + "u " + fixed2(f.total_orig) + " " +
                  f.cur.code + " (pending)" + paid_suffix(f.source));
    json out = saved_answer(db, id);
    db.commit();
    return ok(std::move(out));
  }

  const bool same_currency = f.cur.code == stored_currency(*s);
  if (same_currency && sorted_text(f.lines) == sorted_text(stored_lines(*s))) {
    // Only the details change: the phones follow them, the payment stays.
    db.run("UPDATE shipments SET ship_no=?, supplier=?, date=?, notes=? WHERE id=?",
           {ship_no, f.supplier, date, f.notes, id});
    const std::string units = "SELECT phone_id FROM shipment_items WHERE shipment_id=?";
    if (!f.supplier.empty() && f.supplier != str_of(*s, "supplier"))
      db.run("UPDATE phones SET supplier=? WHERE id IN (" + units + ")", {f.supplier, id});
    if (!date.empty() && date != old_date)
      db.run("UPDATE phones SET purchase_date=? WHERE id IN (" + units + ")", {date, id});
    if (ship_no != old_no)
      db.run("UPDATE phones SET notes=? WHERE notes=? AND id IN (" + units + ")",
             {"Shipment " + ship_no, "Shipment " + old_no, id});
    audit_log(db, "shipment.edit", old_no + " -> " + ship_no + " info corrected while received");
    json out = saved_answer(db, id);
    db.commit();
    return ok(std::move(out));
  }

  // The lines or the currency change: the stock is replaced in one step.
  if (const int64_t held = units_held(db, id))
    return units_held_refusal(held, "were already sold or reserved, so its stock can't be replaced. Deal with those "
                                    "sale or reservation records first, then edit this shipment.");
  const double multiplier = same_currency ? stored_multiplier(*s) : f.cur.multiplier;
  if (f.units > MAX_UNITS) return refuse(400, TOO_MANY_UNITS);
  remove_units(db, id);
  reverse_stock_payments(db, ledger_ref(id));
  write_pending(db, id, f, ship_no, date, multiplier);
  Receipt receipt = receive_shipment(db, id, f.source, f.person);
  if (receipt.refusal) return *receipt.refusal;
  const int64_t created = receipt.data["created"].get<int64_t>();
  audit_log(db, "shipment.edit",
            old_no + " -> " + ship_no + " edited while received: " + std::to_string(int_of(*s, "units")) + "u out, " +
                std::to_string(created) + "u back in" + paid_suffix(f.source));
  const json saved = saved_answer(db, id);
  for (const char* k : {"ship_no", "units", "total", "total_orig"}) receipt.data[k] = saved[k];
  db.commit();
  return ok(std::move(receipt.data));
}

Reply delete_shipment(Ctx& ctx) {
  Db& db = ctx.db();
  auto s = find_shipment(db, ctx);
  if (!s) return refuse(404, NOT_FOUND);
  const int64_t id = int_of(*s, "id");
  if (str_of(*s, "status") == "Received") {
    if (const int64_t held = units_held(db, id))
      return units_held_refusal(held, "are already sold/reserved. Delete them from Inventory first.");
    remove_units(db, id);
  }
  db.run("DELETE FROM shipments WHERE id=?", {id});
  reverse_stock_payments(db, ledger_ref(id));
  audit_log(db, "shipment.delete", str_of(*s, "ship_no"));
  db.commit();
  return ok({{"ok", true}});
}

}  // namespace buying

}  // namespace cv
