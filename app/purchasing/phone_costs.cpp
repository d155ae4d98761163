// Repair costs and supplier discounts booked on one phone while it is in
// stock: the endpoints that add, list and remove them. Both are one
// algorithm; a CostKind holds everything that sets the two apart.
#include <algorithm>

#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/purchasing/handlers.h"
#include "app/purchasing/purchasing.h"
#include "app/store/store.h"

namespace cv {

// Runs repair costs and supplier discounts through one list, one add and one delete routine, each
// steered by a constant CostKind record. An addition makes all its checks before the first write,
// then stores the cost row, gives it a ledger reference, books the money, writes the history and
// audit entries and commits. A deletion finds the booking through the same reference and takes it
// back out. The public handlers at the end only choose the record.
const std::vector<std::string> REPAIR_PARTS = {"LCD",    "Glass",         "Battery",       "Back Cover", "Camera",
                                               "Charging Port", "Speaker / Mic", "Software", "Other"};
const std::vector<std::string> DISCOUNT_REASONS = {
    "Scratches / Scuffs", "Dents / Frame", "Screen Marks",      "Battery Health", "Camera Issue",
    "Water Damage",       "Wrong Grade",   "Missing Accessory", "Other"};

namespace {

// One kind of cost on a phone: its table, its texts and its ledger calls.
struct CostKind {
  // Joined into the SQL text together with name_column, so both must be fixed identifiers; the
  // request's values are bound as parameters instead.
  const char* table;
  // The column naming what the cost was for; a name off the list is kept
  // but cut to 40 characters.
  const char* name_column;
  // Held by reference, so the list must outlive the record; both lists are globals defined above.
  const std::vector<std::string>& names;
  // The ledger reference of a row is this prefix and the row's id.
  const char* ref_prefix;

  // Refusals, in the order they are checked.
  std::string (*sold)(const Row& phone);
  const char* no_name;
  const char* money_name;
  const char* not_number;
  // Used twice by add_cost: in the rule for reading the number and again once the amount is
  // rounded.
  const char* not_positive;
  const char* no_source;
  const char* no_person;
  // A further check of the amount against the phone, or null.
  std::optional<Reply> (*check)(Db& db, const Row& phone, double value);
  const char* not_found;

  // The booking in the stock cost ledger (see ledger.cpp).
  std::optional<int64_t> (*book)(Db& db, const std::string& source, const std::string& person, double amount,
                                 const std::string& ref, const std::string& label, const std::string& date);
  // Phone history: "<name> <amount> <currency> from Drawer" when added,
  // "<name> <amount> refunded to Drawer" when removed.
  const char* added_event;
  const char* added_way;
  const char* removed_event;
  const char* removed_way;
  // The audit action when added; removal adds ".delete".
  const char* audit_action;

  // The phone's totals every answer carries, after the change.
  void (*totals)(Db& db, int64_t phone_id, json& out);
  // Whether the answer to an addition also carries the phone's buy price.
  bool answer_buy_price;
};

std::optional<Row> phone_of_body(Db& db, const json& body) {
  // An unreadable id and an id without a phone both end as nothing, so the caller has one refusal
  // for both.
  const auto id = id_of(body.value("phone_id", json(nullptr)));
  if (!id) return std::nullopt;
  return db.one("SELECT * FROM phones WHERE id=?", {*id});
}

std::string cost_label(const std::string& what, const Row& phone) {
  std::string label = what;
  for (const std::string& part : {brand_model(phone), trim(str_of(phone, "code"))})
    if (!part.empty()) label += " " + part;
  return label;
}

// Discounts on a phone add up to at most what was paid for it.
std::optional<Reply> within_buy_price(Db& db, const Row& phone, double value) {
  const double buy = round2(num_of(phone, "purchase_price"));
  // Without a buy price there is nothing to measure the discount against, so it is refused rather
  // than let through.
  if (buy <= 0)
    return refuse(400, "This phone has no buy price recorded yet. Add its cost first, then log the supplier discount.");
  // With a price of 500 and 480 already discounted, the room is 20.
  const double room = round2(buy - phone_discount_total(db, phone.at("id").get<int64_t>()));
  // The slack absorbs floating-point error but is smaller than a cent: with a room of 20, 20.00
  // passes and 20.01 is refused.
  if (value > room + 0.004)
    return refuse(400, "That is more than you paid for this phone. Discounts on it can be at most " + fx_home() + " " +
                           money_text(room) + " more.");
  return std::nullopt;
}

// The designated initialisers must keep the order of the members in CostKind. The lambdas capture
// nothing, which is what lets them convert to plain function pointers.
const CostKind REPAIRS = {
    .table = "phone_repairs",
    .name_column = "part",
    .names = REPAIR_PARTS,
    .ref_prefix = "rp#",
    .sold = [](const Row& phone) {
      return trim(str_of(phone, "brand")) + " " + trim(str_of(phone, "model")) +
             " is already sold, so its profit is final. Repair costs can only be added to phones still in stock.";
    },
    .no_name = "Pick what was repaired (LCD, battery, camera...).",
    .money_name = "The repair cost",
    .not_number = "Repair cost must be a number.",
    .not_positive = "Repair cost must be more than zero.",
    .no_source = "Choose where the money came from: Drawer, Bank, Outside or Partner.",
    .no_person = "Write who paid for it, so the Outside/Partner book stays clear.",
    .check = nullptr,
    .not_found = "Repair cost not found.",
    .book = record_repair_payment,
    .added_event = "repair_cost",
    .added_way = "from",
    .removed_event = "repair_cost_removed",
    .removed_way = "refunded to",
    .audit_action = "phone.repair",
    .totals = [](Db& db, int64_t phone_id, json& out) { out["repair_total"] = phone_repair_total(db, phone_id); },
    .answer_buy_price = false,
};

// Beyond the texts, a discount differs in three ways: its amount is capped by the buy price, its
// booking brings money in, and its answers carry the net cost.
const CostKind DISCOUNTS = {
    .table = "phone_discounts",
    .name_column = "reason",
    .names = DISCOUNT_REASONS,
    .ref_prefix = "dc#",
    .sold = [](const Row& phone) {
      return brand_model(phone) +
             " is already sold, so its profit is final. Log the supplier discount before selling it.";
    },
    .no_name = "Pick what the supplier discounted you for.",
    .money_name = "The discount",
    .not_number = "Discount must be a number.",
    .not_positive = "Discount must be more than zero.",
    .no_source = "Choose where the money goes: Drawer, Bank, Outside or Partner.",
    .no_person = "Write who the refund goes to, so the Outside/Partner book stays clear.",
    .check = within_buy_price,
    .not_found = "Discount not found.",
    .book = record_discount_refund,
    .added_event = "discount_received",
    .added_way = "into",
    .removed_event = "discount_removed",
    .removed_way = "taken back out of",
    .audit_action = "phone.discount",
    .totals = [](Db& db, int64_t phone_id, json& out) {
      // Both figures are read back from the tables, so the caller must have written its change
      // before asking for them.
      out["discount_total"] = phone_discount_total(db, phone_id);
      out["net_cost"] = phone_net_cost(db, phone_id);
    },
    .answer_buy_price = true,
};

json list_costs(Ctx& ctx, const CostKind& kind) {
  // A phone_id that is absent, unreadable or 0 becomes 0, which asks for the costs of all phones;
  // "12" asks for those of phone 12 alone.
  const int64_t phone_id = path_id(trim(ctx.query("phone_id"))).value_or(0);
  Db& db = ctx.db();
  const std::string table = kind.table;
  if (phone_id != 0) return db.all("SELECT * FROM " + table + " WHERE phone_id=? ORDER BY id DESC", {phone_id});
  json out = json::array();
  // Only this listing is limited, to the newest 300 rows; the one for a single phone returns them
  // all.
  for (auto& r : db.all("SELECT * FROM " + table + " ORDER BY id DESC LIMIT 300")) {
    auto phone = db.one("SELECT brand, model, imei1, code, status FROM phones WHERE id=?", {r["phone_id"]});
    // A row whose phone no longer exists gets nulls, so the rows of the answer all have the same
    // keys.
    for (const char* k : {"brand", "model", "imei1", "code", "status"}) r[k] = phone ? (*phone)[k] : json(nullptr);
    out.push_back(std::move(r));
  }
  return out;
}

Reply add_cost(Ctx& ctx, const CostKind& kind) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  auto phone = phone_of_body(db, body);
  if (!phone) return refuse(400, "Pick a phone first.");
  // Checked ahead of the other fields, so a sold phone is refused with this reason whatever else
  // the request holds.
  if (trim(str_of(*phone, "status")) == "Sold") return refuse(400, kind.sold(*phone));
  std::string name = trim(field_text(body, kind.name_column));
  if (name.empty()) return refuse(400, kind.no_name);
  // Names on the list are kept whole; the cut counts characters, not bytes.
  if (std::find(kind.names.begin(), kind.names.end(), name) == kind.names.end()) name = first_chars(name, 40);
  double amount = 0;
  if (auto r = read_number(body.value("amount", json(nullptr)),
                           money_rule(kind.money_name, kind.not_number, kind.not_positive), amount))
    return *r;
  // Rounding can turn a tiny positive amount into zero, hence the second check. From here on only
  // the rounded value is used, so the cost row, the ledger and the history agree.
  const double value = round2(amount);
  if (value <= 0) return refuse(400, kind.not_positive);
  const std::string source = trim(field_text(body, "source"));
  // The booking would quietly do nothing for an unknown source and its result is not read below,
  // so the source has to be settled here, before the cost row is written.
  if (!is_pay_source(source)) return refuse(400, kind.no_source);
  const std::string person = first_chars(trim(field_text(body, "person")), 80);
  // Outside and Partner money belongs to someone, so a name is required; for Drawer and Bank it
  // may stay empty.
  if ((source == "Outside" || source == "Partner") && person.empty()) return refuse(400, kind.no_person);
  if (kind.check)
    if (auto r = kind.check(db, *phone, value)) return *r;
  const std::string notes = first_chars(trim(field_text(body, "notes")), 300);
  std::string day = trim(field_text(body, "date"));
  if (auto r = too_long(day, TEXT_SHORT, "The date")) return *r;
  // Filled in before the insert, so the cost row and its booking get the same day.
  if (day.empty()) day = today();

  const int64_t phone_id = (*phone)["id"].get<int64_t>();
  const json* user = request_user();
  const std::string table = kind.table;
  // The reference goes in empty at first, because it contains the row's own id, which exists only
  // after the insert.
  db.run("INSERT INTO " + table + "(phone_id, date, " + kind.name_column +
             ", notes, amount, source, person, ref, user_id, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, '', ?, ?)",
         {phone_id, day, name, notes, value, source, person, user ? (*user)["id"] : json(nullptr), now_moment()});
  // Must be read before the booking, whose own inserts move the last id on.
  const int64_t id = db.last_insert_id();
  const std::string ref = kind.ref_prefix + std::to_string(id);
  // Row 7 of the repairs becomes "rp#7". Deletion looks up the booking by this stored text.
  db.run("UPDATE " + table + " SET ref=? WHERE id=?", {ref, id});
  kind.book(db, source, person, value, ref, cost_label(name, *phone), day);
  log_event(db, phone_id, kind.added_event,
            name + " " + fixed2(value) + " " + fx_home() + " " + kind.added_way + " " + source +
                (notes.empty() ? "" : " - " + notes));
  audit_log(db, kind.audit_action, str_of(*phone, "code") + " " + name + " " + fixed2(value) + " " + source);
  json out = {{"id", id}, {"ref", ref}};
  // Comes after the insert, so the totals include the new cost.
  kind.totals(db, phone_id, out);
  if (kind.answer_buy_price) out["buy_price"] = round2(num_of(*phone, "purchase_price"));
  // The commit comes last, so that the cost is not saved before its booking and history entries
  // are written.
  db.commit();
  return ok(std::move(out));
}

Reply delete_cost(Ctx& ctx, const CostKind& kind) {
  Db& db = ctx.db();
  const std::string table = kind.table;
  // An id that does not read becomes -1 and ends in the same 404 as an id without a row.
  auto row = db.one("SELECT * FROM " + table + " WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!row) return refuse(404, kind.not_found);
  const std::string id = (*row)["id"].dump();
  const std::string ref = str_of(*row, "ref");
  // The ledger and drawer rows are removed, not offset by a counter entry. An empty stored
  // reference is rebuilt from the prefix and the id.
  reverse_stock_payments(db, ref.empty() ? kind.ref_prefix + id : ref);
  db.run("DELETE FROM " + table + " WHERE id=?", {(*row)["id"]});
  const int64_t phone_id = int_of(*row, "phone_id");
  // The name, amount and source come from the stored row, so the history shows what was booked.
  log_event(db, phone_id, kind.removed_event,
            str_of(*row, kind.name_column) + " " + fixed2(num_of(*row, "amount")) + " " + kind.removed_way + " " +
                str_of(*row, "source"));
  audit_log(db, std::string(kind.audit_action) + ".delete", kind.ref_prefix + id);
  json out = {{"ok", true}};
  // Comes after the delete, so the totals no longer count the removed cost.
  kind.totals(db, phone_id, out);
  db.commit();
  return ok(std::move(out));
}

}  // namespace

namespace purchasing {

Reply list_repairs(Ctx& ctx) { return ok(list_costs(ctx, REPAIRS)); }
Reply add_repair(Ctx& ctx) { return add_cost(ctx, REPAIRS); }
Reply delete_repair(Ctx& ctx) { return delete_cost(ctx, REPAIRS); }

Reply list_discounts(Ctx& ctx) { return ok(list_costs(ctx, DISCOUNTS)); }
Reply add_discount(Ctx& ctx) { return add_cost(ctx, DISCOUNTS); }
Reply delete_discount(Ctx& ctx) { return delete_cost(ctx, DISCOUNTS); }

}  // namespace purchasing

}  // namespace cv
