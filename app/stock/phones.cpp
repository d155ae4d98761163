// The phone record endpoints: add, bulk add, edit, battery, delete (the
// list is in listing.cpp).
#include <set>

#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/purchasing/purchasing.h"
#include "app/stock/handlers.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv {

const std::vector<std::string> PHONE_STATUSES = {"In Stock", "Reserved", "Repair", "For Parts", "Returned", "Sold"};

}  // namespace cv

namespace cv::stock {

namespace {

// Text fields of the add and edit calls, stored trimmed.
const char* const TEXT_FIELDS[] = {"brand",  "model",    "variant", "imei1",    "imei2",         "serial",
                                   "storage", "ram",     "color",   "battery_health", "warranty", "supplier",
                                   "purchase_date", "notes"};

// Works on its own copy of the row. Staff get the cost keys set to null rather than removed, so
// the answer has the same keys for both roles.
Row masked(Row row, const Ctx& ctx) {
  if (!is_owner(ctx))
    for (const char* k : COST_FIELDS) row[k] = nullptr;
  return row;
}

// Dereferences the result unchecked, so the id must belong to an existing row; add_phone calls it
// right after its own insert.
Row phone_row(Db& db, int64_t id) { return *db.one("SELECT * FROM phones WHERE id=?", {id}); }

std::string paid_refusal(const std::string& source) {
  return "You chose \u201c" + source +
         "\u201d as where the money came from, but the Buy price is 0. Enter what you paid in Buy price, or switch "
         "Paid from to \u201cNot paid\u201d.";
}

// The fields every add and edit shares, read from a body.
struct PhoneFields {
  // Holds an entry for every name in TEXT_FIELDS, empty when the body sent nothing, which is why
  // the callers can use text.at() on those names.
  std::map<std::string, std::string> text;
  std::string condition, grade, status;  // status empty when the body leaves it out
  std::optional<Reply> refusal;          // a text longer than its field allows
};

// Always reads the whole set and reports trouble through the refusal member, so a caller has to
// test that before it uses the values.
PhoneFields read_fields(const json& body) {
  PhoneFields f;
  for (const char* k : TEXT_FIELDS) {
    f.text[k] = trim(field_text(body, k));
    // The first text that is too long decides the refusal; later ones do not overwrite it.
    if (!f.refusal) f.refusal = too_long(f.text[k], phone_text_limit(k), std::string("The field ") + k);
  }
  f.condition = field_text(body, "condition");
  if (f.condition.empty()) f.condition = "New";
  // A long grade is cut to five characters instead of being refused, so "Excellent" is kept as
  // "Excel".
  f.grade = first_chars(trim(field_text(body, "grade")), 5);
  // Left empty here on purpose, because the default depends on the caller: add_phone takes "In
  // Stock", while edit_phone keeps a sold phone "Sold".
  f.status = trim(field_text(body, "status"));
  for (const auto& [text, name] : {std::pair{&f.condition, "The condition"}, std::pair{&f.status, "The status"}})
    if (!f.refusal) f.refusal = too_long(*text, TEXT_SHORT, name);
  return f;
}

// A phone of the shared fields at the given prices (buy as typed, home_buy
// converted), in the request's currency.
NewPhone new_phone(const PhoneFields& f, double buy, double home_buy, double sell, const RequestCurrency& cur) {
  // Fills only what the units of a lot have in common. The IMEIs, the stock code, the payment
  // source and payer, and the creator are left for the caller to set before insert_phone.
  NewPhone p;
  for (auto [field, key] : {std::pair{&p.brand, "brand"}, {&p.model, "model"}, {&p.variant, "variant"},
                            {&p.serial, "serial"}, {&p.storage, "storage"}, {&p.ram, "ram"}, {&p.color, "color"},
                            {&p.battery_health, "battery_health"}, {&p.warranty, "warranty"},
                            {&p.supplier, "supplier"}, {&p.purchase_date, "purchase_date"}, {&p.notes, "notes"}})
    *field = f.text.at(key);
  p.condition = f.condition;
  p.grade = f.grade;
  // The price is kept twice, with the rate that links the two. A buy price of 200 at a multiplier
  // of 0.25 is stored as purchase_price 50, purchase_price_orig 200 and fx_rate 0.25. The sale
  // price is not converted.
  p.purchase_price = home_buy;
  p.purchase_price_orig = buy;
  p.sale_price = sell;
  p.purchase_currency = cur.code;
  p.fx_rate = cur.multiplier;
  return p;
}

std::string brand_model(const PhoneFields& f) { return cv::brand_model(f.text.at("brand"), f.text.at("model")); }

}  // namespace

// Every check that can refuse the request comes before the insert, and one commit at the end
// covers the phone, its history entry, its supplier, its payment and the audit entry. A new write
// belongs before that commit.
Reply add_phone(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  PhoneFields f = read_fields(body);
  if (f.refusal) return *f.refusal;
  if (f.status.empty()) f.status = "In Stock";
  if (auto dup = dup_imei_err(db, f.text.at("imei1"), f.text.at("imei2"))) return refuse(400, *dup);
  RequestCurrency cur = req_buy_currency(db, body);
  if (cur.refusal) return *cur.refusal;
  double buy = 0, sell = 0;
  if (auto r = read_phone_prices(body, buy, sell)) return *r;
  // Rounded once here, and this figure is then used for the stored price, the payment and the
  // audit entry, so the three agree.
  const double home_buy = round2(buy * cur.multiplier);
  const std::string source = trim(field_text(body, "payment_source"));
  const std::string person = trim(field_text(body, "payment_person"));
  if (auto r = too_long(person, TEXT_NAME, "The payer's name")) return *r;
  // Judged on the converted and rounded price, not the typed one: 0.01 at a multiplier of 0.25
  // gives 0.0025, rounds to 0 and is refused when a paying source is named.
  if (is_pay_source(source) && home_buy <= 0) return refuse(400, paid_refusal(source));

  const std::string code = gen_phone_code(db);
  const std::string user = ctx.user.value("username", std::string());
  NewPhone p = new_phone(f, buy, home_buy, sell, cur);
  p.imei1 = f.text.at("imei1");
  p.imei2 = f.text.at("imei2");
  p.status = f.status;
  p.code = code;
  p.payment_source = source;
  p.payment_person = person;
  p.created_by = user;
  const int64_t id = insert_phone(db, p);
  log_event(db, id, "created", brand_model(f) + " added to inventory");
  ensure_supplier(db, f.text.at("supplier"));
  std::optional<int64_t> payment;
  if (is_pay_source(source) && home_buy > 0) {
    // Booked after the insert because the phone's id is needed to link the two. When no payment
    // comes back, payment_id is left as the insert set it and the audit entry names no source.
    payment = record_stock_payment(db, source, person, home_buy, "Phone " + brand_model(f) + " (" + code + ")", "phone",
                                   f.text.at("purchase_date"));
    if (payment) db.run("UPDATE phones SET payment_id=? WHERE id=?", {*payment, id});
  }
  std::string detail = "#" + std::to_string(id) + " " + brand_model(f) + " " + f.text.at("imei1");
  if (cur.multiplier != 1.0) detail += " cost=" + fixed2(buy) + " " + cur.code + " -> " + fixed2(home_buy);
  if (payment) detail += " paid_from=" + source;
  audit_log(db, "phone.add", detail);
  // Read back after the payment update so that the answer carries the stored row, payment_id
  // included.
  Row added = phone_row(db, id);
  db.commit();
  return ok(masked(std::move(added), ctx));
}

// Adds one lot: a number of phones with the same shared fields and prices, each with its own row,
// stock code and history entry, but a single payment for all. The IMEI, price and payment checks
// are finished before the loop inserts the first unit.
Reply bulk_add(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  const PhoneFields f = read_fields(body);
  if (f.refusal) return *f.refusal;
  if (f.text.at("brand").empty() || f.text.at("model").empty())
    return refuse(400, "Brand and Model are required for a bulk purchase.");
  const std::string at_least_one = "Quantity must be at least 1 (or paste at least one IMEI).";
  const std::string at_most = "Maximum 500 units per bulk purchase. Split it into smaller lots.";
  int64_t quantity = 0;
  // The lower limit is 0 and not 1 because pasted IMEIs can still raise the quantity. Both ends
  // are therefore checked again below, once the list has been counted.
  if (auto r = read_whole(body, "quantity", NumberRule{"Quantity", 0, 500, at_least_one, at_least_one, at_most}, 0,
                          quantity))
    return *r;
  std::vector<std::string> imeis;
  if (sent(body, "imeis") && body["imeis"].is_array()) {
    for (const auto& v : body["imeis"]) {
      // An IMEI sent as a JSON number is turned into its digits by dump(); a null becomes an empty
      // text and is dropped with the blank entries.
      std::string t = trim(v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump());
      if (auto r = too_long(t, TEXT_SHORT, "An IMEI")) return *r;
      if (!t.empty()) imeis.push_back(t);
    }
  }
  // The larger of the two wins. A quantity of 3 with five IMEIs makes five phones; a quantity of 5
  // with three IMEIs also makes five, the last two without an IMEI.
  if (static_cast<int64_t>(imeis.size()) > quantity) quantity = static_cast<int64_t>(imeis.size());
  if (quantity < 1) return refuse(400, "Quantity must be at least 1 (or paste at least one IMEI).");
  if (quantity > 500) return refuse(400, at_most);
  // Every unit of a lot gets the lot's shared fields, and a second IMEI
  // belongs to one handset only: shared, it would be wrong on all but one.
  if (quantity > 1 && !f.text.at("imei2").empty())
    return refuse(400, "A lot cannot share one second IMEI; add phones with two IMEIs one by one.");

  // Joins at most eight entries for a message. With dots set, a list of nine or more ends in "..."
  // to show that it was cut.
  auto first_eight = [](const std::vector<std::string>& list, bool dots) {
    std::string out;
    for (size_t i = 0; i < list.size() && i < 8; ++i) out += (i ? ", " : "") + list[i];
    if (dots && list.size() > 8) out += "...";
    return out;
  };
  // One set holds the IMEIs met so far, the other those already reported. For the list A, B, A, A
  // the second A is added to the repeats and the third is not, so each repeated IMEI is named
  // once.
  std::set<std::string> seen, named;
  std::vector<std::string> repeats;
  for (const auto& imei : imeis) {
    if (!seen.insert(imei).second && named.insert(imei).second) repeats.push_back(imei);
  }
  if (!repeats.empty())
    return refuse(400, "These IMEIs repeat inside your list: " + first_eight(repeats, true) +
                           ". Nothing was saved - fix the list and retry.");
  std::vector<std::string> existing;
  for (const auto& imei : imeis) {
    // An IMEI counts as taken when it stands in either IMEI column of a stored phone. The loop
    // collects all the hits before refusing, so that the message can name several at once.
    if (db.one("SELECT 1 FROM phones WHERE imei1=? UNION ALL SELECT 1 FROM phones WHERE imei2=? LIMIT 1", {imei, imei}))
      existing.push_back(imei);
  }
  if (!existing.empty())
    return refuse(400, "These IMEIs already exist in your inventory: " + first_eight(existing, false) +
                           ". Nothing was saved - remove them and retry.");
  double buy = 0, sell = 0;
  if (auto r = read_phone_prices(body, buy, sell)) return *r;
  RequestCurrency cur = req_buy_currency(db, body);
  if (cur.refusal) return *cur.refusal;
  // The unit price is rounded before it is multiplied, so the lot's cost equals the sum of the
  // stored prices. With a buy price of 9.99, a multiplier of 0.333 and three units, each unit is
  // 3.33 and the lot 9.99; rounding only at the end would give 9.98.
  const double unit = round2(buy * cur.multiplier);
  const double lot_cost = round2(unit * static_cast<double>(quantity));
  const std::string source = trim(field_text(body, "payment_source"));
  const std::string person = trim(field_text(body, "payment_person"));
  if (auto r = too_long(person, TEXT_NAME, "The payer's name")) return *r;
  if (is_pay_source(source) && lot_cost <= 0) return refuse(400, paid_refusal(source));

  const std::string user = ctx.user.value("username", std::string());
  const std::string history = "Bulk purchase (lot of " + std::to_string(quantity) + ") - " + brand_model(f);
  json units = json::array();
  std::vector<int64_t> ids;
  for (int64_t i = 0; i < quantity; ++i) {
    const std::string code = gen_phone_code(db);
    // The IMEIs go to the first units in the order they were listed; the units beyond the list get
    // an empty one.
    const std::string imei1 = i < static_cast<int64_t>(imeis.size()) ? imeis[i] : "";
    NewPhone p = new_phone(f, buy, unit, sell, cur);
    p.imei1 = imei1;
    p.imei2 = f.text.at("imei2");
    p.code = code;
    p.payment_source = source;
    p.payment_person = person;
    p.created_by = user;
    const int64_t id = insert_phone(db, p);
    // Kept in insertion order, since the payment update below takes the first and last id as the
    // ends of its range. The quantity check guarantees at least one.
    ids.push_back(id);
    log_event(db, id, "created", history);
    units.push_back({{"id", id}, {"code", code}, {"imei1", imei1}});
  }
  ensure_supplier(db, f.text.at("supplier"));
  std::optional<int64_t> payment;
  if (is_pay_source(source) && lot_cost > 0) {
    payment = record_stock_payment(db, source, person, lot_cost,
                                   "Bulk lot " + std::to_string(quantity) + "x " + brand_model(f), "bulk",
                                   f.text.at("purchase_date"));
    // The lot's rows were inserted one after another inside this write
    // transaction, so their ids form one unbroken range.
    if (payment)
      db.run("UPDATE phones SET payment_id=? WHERE id BETWEEN ? AND ?", {*payment, ids.front(), ids.back()});
  }
  std::string detail = std::to_string(quantity) + "x " + brand_model(f) + " cost=" + fixed2(lot_cost);
  if (cur.multiplier != 1.0) detail += " (" + fixed2(buy) + " " + cur.code + " each)";
  if (payment) detail += " paid_from=" + source;
  audit_log(db, "phone.bulk", detail);
  db.commit();
  return ok({{"created", quantity},
             {"total_cost", lot_cost},
             {"phones", units},
             {"currency", cur.code},
             {"fx_rate", cur.multiplier},
             {"paid_from", source},
             {"total_cost_orig", round2(buy * static_cast<double>(quantity))}});
}

// Rewrites the phone's whole editable record. Staff may edit only phones they added, and their
// edits carry the stored prices and currency whatever the body says; the owner can also book the
// payment of a phone that has none yet.
Reply edit_phone(Ctx& ctx) {
  const json& raw_body = ctx.object_body();
  Db& db = ctx.db();
  // A path value that is no id becomes -1 and is meant to match no row, so it ends in the same
  // "Phone not found." answer as an unknown id.
  const int64_t id = path_id(ctx.path_value("id")).value_or(-1);
  auto stored = db.one("SELECT * FROM phones WHERE id=?", {id});
  if (!stored) return refuse(404, "Phone not found.");
  const bool owner = is_owner(ctx);
  // A copy, because the staff branch overwrites prices and currency in it before the shared code
  // below reads them.
  json body = raw_body;
  const std::string home = fx_home();
  if (!owner) {
    if (str_of(*stored, "created_by") != ctx.user.value("username", std::string()))
      return refuse(403, "Staff can only edit phones they added themselves. Ask the owner to change this one.");
    // The price as typed is put back, not the converted one, because it is multiplied by the rate
    // again below. With 200 typed and 50 stored at 0.25, putting back 50 would turn the cost into
    // 12.50.
    body["purchase_price"] = (*stored)["purchase_price_orig"];
    body["sale_price"] = (*stored)["sale_price"];
    const std::string stored_currency = str_of(*stored, "purchase_currency");
    body["currency"] = stored_currency.empty() ? home : stored_currency;
  }
  PhoneFields f = read_fields(body);
  if (f.refusal) return *f.refusal;
  // A phone sold on a bill leaves "Sold" only through that bill (its editor
  // or deletion) or a return, which keep the bill and the money right. An
  // edit that leaves the status out means "In Stock", except for a sold
  // phone, which stays sold.
  const std::string old_status = str_of(*stored, "status");
  if (f.status.empty()) f.status = old_status == "Sold" ? "Sold" : "In Stock";
  // The bill lookup limits the refusal to phones with a line on a bill; one marked "Sold" by hand
  // can still be given another status here.
  if (old_status == "Sold" && f.status != "Sold" && db.one("SELECT 1 FROM sale_items WHERE phone_id=? LIMIT 1", {id}))
    return refuse(400, "This phone is sold on a bill. Take it back through a return or the bill, not by editing its "
                       "status.");
  if (auto dup = dup_imei_err(db, f.text.at("imei1"), f.text.at("imei2"), id)) return refuse(400, *dup);

  // A currency left out of the body means the stored one. If the chosen value is empty, the home
  // currency applies.
  std::string currency = sent(body, "currency") ? upper(trim(field_text(body, "currency")))
                                                   : upper(trim(str_of(*stored, "purchase_currency")));
  if (currency.empty()) currency = home;
  double multiplier = 1.0;
  if (currency != home) {
    // The rate is looked up anew and the row's stored fx_rate is not reused, so saving a phone
    // bought in another currency converts its cost at the rate returned now.
    FxRate rate = fx_rate(db, currency);
    if (!rate.multiplier) return refuse(400, rate.refusal);
    multiplier = *rate.multiplier;
  }
  double buy = 0, sell = 0;
  if (auto r = read_phone_prices(body, buy, sell)) return *r;
  const double home_buy = round2(buy * multiplier);

  // A linked payment fixes the source and payer: they are then written back as stored, whatever
  // the body says. The same holds for every staff edit.
  const bool already_paid = !(*stored)["payment_id"].is_null();
  std::string source = str_of(*stored, "payment_source"), person = str_of(*stored, "payment_person");
  if (owner && !already_paid) {
    source = trim(field_text(body, "payment_source"));
    person = trim(field_text(body, "payment_person"));
    // A source that is not a paying one is stored as empty, and then neither the price check nor
    // the booking below applies.
    if (!is_pay_source(source)) source = "";
    if (!source.empty() && home_buy <= 0) return refuse(400, paid_refusal(source));
    if (auto r = too_long(person, TEXT_NAME, "The payer's name")) return *r;
  }

  // Sets all of these columns, not just the ones sent, so the body has to carry the full record: a
  // text left out overwrites the stored one. The values must stay in the order of the
  // placeholders, with the id last. The stock code, the creator and payment_id are not touched.
  db.run(
      "UPDATE phones SET brand=?, model=?, variant=?, imei1=?, imei2=?, serial=?, storage=?, ram=?, color=?, "
      "condition=?, battery_health=?, warranty=?, purchase_price=?, sale_price=?, supplier=?, purchase_date=?, "
      "status=?, notes=?, grade=?, purchase_currency=?, purchase_price_orig=?, fx_rate=?, payment_source=?, "
      "payment_person=? WHERE id=?",
      {f.text.at("brand"), f.text.at("model"), f.text.at("variant"), f.text.at("imei1"), f.text.at("imei2"),
       f.text.at("serial"), f.text.at("storage"), f.text.at("ram"), f.text.at("color"), f.condition,
       f.text.at("battery_health"), f.text.at("warranty"), home_buy, sell, f.text.at("supplier"),
       f.text.at("purchase_date"), f.status, f.text.at("notes"), f.grade, currency, buy, multiplier, source, person,
       id});
  ensure_supplier(db, f.text.at("supplier"));
  // Runs at most once per linked payment: as soon as payment_id is set, already_paid is true on
  // the next edit. A later price change therefore books nothing more here.
  if (owner && !already_paid && is_pay_source(source) && home_buy > 0) {
    const std::string ref = trim("Phone " + brand_model(f) + " (" + str_of(*stored, "code") + ")");
    if (auto payment = record_stock_payment(db, source, person, home_buy, ref, "phone", f.text.at("purchase_date"))) {
      db.run("UPDATE phones SET payment_id=? WHERE id=?", {*payment, id});
      audit_log(db, "phone.pay", "#" + std::to_string(id) + " booked " + fixed2(home_buy) + " from " + source);
    }
  }
  // The history gets an entry only when the status really changed, while the audit entry below is
  // written for every edit.
  if (old_status != f.status) log_event(db, id, "status_changed", old_status + " -> " + f.status);
  audit_log(db, "phone.edit", "#" + std::to_string(id) + " " + brand_model(f));
  auto edited = db.one("SELECT * FROM phones WHERE id=?", {id});
  if (!edited) return refuse(404, "Phone not found.");
  db.commit();
  return ok(masked(std::move(*edited), ctx));
}

// Changes the battery text alone and leaves the other columns as they are. The text is cut to 20
// characters rather than refused, and an empty one clears the value, shown as "-" in the history.
Reply set_battery(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  const int64_t id = path_id(ctx.path_value("id")).value_or(-1);
  const std::string text = first_chars(trim(field_text(body, "battery_health")), 20);
  // Needed before the writes: an UPDATE on an unknown id changes no row and raises no error, so
  // the history would get an entry for a phone that does not exist.
  if (!db.one("SELECT 1 FROM phones WHERE id=?", {id})) return refuse(404, "Phone not found.");
  db.run("UPDATE phones SET battery_health=? WHERE id=?", {text, id});
  log_event(db, id, "battery_updated", text.empty() ? "-" : text);
  audit_log(db, "phone.battery", "#" + std::to_string(id) + " " + text);
  db.commit();
  return ok({{"id", id}, {"battery_health", text}});
}

namespace {

// Removes one phone with its costs (reversing their money) and its check.
void remove_phone(Db& db, int64_t id) {
  remove_phone_costs(db, id);
  db.run("DELETE FROM phones WHERE id=?", {id});
  db.run("DELETE FROM qc WHERE phone_id=?", {id});
}

// Both delete calls ask this first, because a bill's line refers to the phone by its id and would
// be left pointing at nothing.
bool on_a_sale(Db& db, int64_t id) { return db.one("SELECT 1 FROM sale_items WHERE phone_id=? LIMIT 1", {id}).has_value(); }

}  // namespace

Reply delete_phone(Ctx& ctx) {
  Db& db = ctx.db();
  const int64_t id = path_id(ctx.path_value("id")).value_or(-1);
  if (on_a_sale(db, id))
    return refuse(400,
                  "This phone is linked to a sale invoice. Delete the sale first (which will restock it), then delete "
                  "the phone.");
  remove_phone(db, id);
  audit_log(db, "phone.delete", "phone#" + std::to_string(id));
  db.commit();
  return ok({{"ok", true}});
}

// Deletes what it can: a phone on a bill is skipped and counted instead of refusing the whole
// request, unlike in delete_phone. One commit covers all the removals.
Reply bulk_delete(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  const bool all = truthy(body.value("all", json(false)));
  std::vector<int64_t> ids;
  if (all) {
    for (const auto& r : db.all("SELECT id FROM phones ORDER BY id")) ids.push_back(r["id"].get<int64_t>());
  } else {
    const json list = body.value("ids", json::array());
    if (!list.is_array()) return refuse(400, "Bad phone id list.");
    // The set drops repeated ids and sorts them, so 7, 3, 7 becomes 3, 7. The list is read to its
    // end before anything is deleted, so one bad entry refuses the request with no phone removed.
    std::set<int64_t> unique;
    for (const auto& v : list) {
      auto n = id_of(v);
      if (!n) return refuse(400, "Bad phone id list.");
      unique.insert(*n);
    }
    if (unique.empty()) return refuse(400, "Nothing selected to delete.");
    ids.assign(unique.begin(), unique.end());
  }
  int deleted = 0, skipped = 0;
  for (int64_t id : ids) {
    // An id without a phone is passed over and counted nowhere. For ids 3, 7 and 9, with 7 on a
    // bill and 9 unknown, the answer is one deleted and one skipped.
    if (!db.one("SELECT 1 FROM phones WHERE id=?", {id})) continue;
    if (on_a_sale(db, id)) {
      ++skipped;
      continue;
    }
    remove_phone(db, id);
    db.run("DELETE FROM phone_events WHERE phone_id=?", {id});
    ++deleted;
  }
  std::string detail = std::to_string(deleted) + " phone(s) deleted";
  if (skipped) detail += ", " + std::to_string(skipped) + " skipped (linked to sales)";
  if (all) detail += " - ALL";
  audit_log(db, "phone.bulk_delete", detail);
  db.commit();
  return ok({{"ok", true}, {"deleted", deleted}, {"skipped", skipped}});
}

}  // namespace cv::stock
