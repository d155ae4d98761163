// Purchase bills: stock bought on one supplier invoice. Saving a bill puts
// one "In Stock" phone per unit into the stock at once and books the bill's
// total against the money that paid it; a bill whose phones have not moved
// can be deleted, which takes both back.
#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/buying/handlers.h"
#include "app/purchasing/purchasing.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv::buying {

namespace {

// Applied twice: read_line holds each line to it and add_purchase holds the sum of the lines to
// it. The refusal texts of both spell out 500 by hand, so they have to change along with this
// value.
inline constexpr int64_t MAX_BILL_UNITS = 500;

// The texts of a line stored on each of its phones.
const char* const LINE_TEXTS[] = {"brand",   "model",          "variant",  "imei2", "serial", "storage",
                                  "ram",     "color",          "battery_health", "warranty", "notes"};

// Filled in two steps: read_line sets everything but the prices, then add_purchase sets buy and
// sell from the raw line at the same index. Until that second step both prices are 0.
struct Line {
  std::map<std::string, std::string> text;
  std::string condition, grade;
  int64_t quantity = 0;
  // After read_line accepts the line, this is never longer than quantity. The IMEI at index i goes
  // to unit i, and units past the end are saved with an empty imei1.
  std::vector<std::string> imeis;
  double buy = 0, sell = 0;  // buy as typed (bill currency), sell in home money
};

// The IMEIs of a list of values: texts, trimmed, empty ones dropped.
std::optional<Reply> read_imeis(const json& list, std::vector<std::string>& out) {
  // A missing or non-list value means no IMEIs were given and is not refused, so a line can be
  // saved by quantity alone.
  if (!list.is_array()) return std::nullopt;
  for (const auto& v : list) {
    // An IMEI sent as a JSON number is turned into its digits, and null becomes an empty text that
    // is dropped below. Dropped entries close the gap: ["", "A"] gives "A" to the first unit.
    std::string t = trim(v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump());
    if (auto r = too_long(t, TEXT_SHORT, "An IMEI")) return r;
    if (!t.empty()) out.push_back(std::move(t));
  }
  return std::nullopt;
}

// One line of the bill, numbered n, without its prices (read later, in the
// order the refusals are given).
std::optional<Reply> read_line(const json& raw, int n, Line& line) {
  // A line that is not an object is read as an empty one, so it ends in the brand and model
  // refusal. The empty object is static because body only refers to it.
  static const json empty = json::object();
  const json& body = raw.is_object() ? raw : empty;
  // Sets every key of LINE_TEXTS, even when the text is empty. add_purchase reads them with at(),
  // which throws on a missing key.
  for (const char* k : LINE_TEXTS) line.text[k] = trim(field_text(body, k));
  if (line.text["brand"].empty() || line.text["model"].empty())
    return refuse(400, "Line " + std::to_string(n) + ": brand and model are required.");
  for (const char* k : LINE_TEXTS)
    if (auto r = too_long(line.text[k], phone_text_limit(k), "Line " + std::to_string(n) + ": the field " + k))
      return r;
  line.condition = field_text(body, "condition");
  if (line.condition.empty()) line.condition = "New";
  // An overlong grade is cut to five characters, while an overlong condition is refused.
  line.grade = first_chars(trim(field_text(body, "grade")), 5);
  if (auto r = too_long(line.condition, TEXT_SHORT, "Line " + std::to_string(n) + ": the condition")) return r;
  if (auto r = read_imeis(body.value("imeis", json(nullptr)), line.imeis)) return r;
  // An unreadable quantity counts as none; the range check below answers it.
  line.quantity = whole_of(body.value("quantity", json(nullptr))).value_or(0);
  // The IMEI list can raise the quantity but not lower it: quantity 1 with three IMEIs becomes 3
  // units, and quantity 5 with three IMEIs stays 5, two of them without an IMEI.
  if (static_cast<int64_t>(line.imeis.size()) > line.quantity) line.quantity = static_cast<int64_t>(line.imeis.size());
  if (line.quantity < 1 || line.quantity > MAX_BILL_UNITS)
    return refuse(400, "Line " + std::to_string(n) + ": quantity must be 1-500.");
  // A second IMEI belongs to one handset: shared by a line's units it would
  // be wrong on all but one of them.
  if (line.quantity > 1 && !line.text["imei2"].empty())
    return refuse(400, "Line " + std::to_string(n) +
                           ": a second IMEI belongs to one phone. Give a line with a second IMEI a quantity of 1.");
  return std::nullopt;
}

// An unreadable id and an id with no row both come back as nullopt, so the callers answer 404 for
// either.
std::optional<Row> bill_of_path(Ctx& ctx) {
  auto id = path_id(ctx.path_value("id"));
  if (!id) return std::nullopt;
  return ctx.db().one("SELECT * FROM purchases WHERE id=?", {*id});
}

}  // namespace

Reply list_purchases(Ctx& ctx) {
  const Paging page = read_paging(ctx);
  if (page.refusal) return *page.refusal;
  Db& db = ctx.db();
  // The left join keeps a bill in the list when its supplier row is gone, with a null
  // supplier_name. Units are counted from purchase_items, as the bill row stores no count of its
  // own.
  const std::string sql =
      "SELECT p.*, s.name AS supplier_name, (SELECT count(*) FROM purchase_items i WHERE i.purchase_id = p.id) AS units "
      "FROM purchases p LEFT JOIN suppliers s ON s.id = p.supplier_id ORDER BY p.id DESC";
  // Without a limit the reply is the bare rows; with one, paged() also gets the count of all
  // bills.
  if (!page.limit) return ok(db.all(sql));
  return ok(paged(db.all(sql + " LIMIT ? OFFSET ?", {*page.limit, page.offset.value_or(0)}),
                  db.scalar("SELECT count(*) FROM purchases").get<int64_t>(), page));
}

Reply get_purchase(Ctx& ctx) {
  auto bill = bill_of_path(ctx);
  if (!bill) return refuse(404, "Not found");
  Db& db = ctx.db();
  json out = *bill;
  // Looked up at reading time, so a renamed supplier shows the new name here, while the phones
  // keep the name copied when the bill was saved.
  out["supplier_name"] = db.scalar("SELECT name FROM suppliers WHERE id=?", {(*bill)["supplier_id"]});
  out["items"] = db.all(
      "SELECT i.*, ph.brand, ph.model, ph.code, ph.imei1, ph.storage, ph.color, ph.status FROM purchase_items i "
      "LEFT JOIN phones ph ON ph.id = i.phone_id WHERE i.purchase_id=? ORDER BY i.id",
      {(*bill)["id"]});
  out["settings"] = settings_json(db);
  return ok(std::move(out));
}

// Every refusal here comes before the first INSERT, which is what lets the messages say that
// nothing was saved. The writes then run as one group up to the commit at the end, so a new check
// belongs above the INSERT into purchases.
Reply add_purchase(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  auto supplier_id = id_of(body.value("supplier_id", json(nullptr)));
  auto supplier = supplier_id ? db.one("SELECT * FROM suppliers WHERE id=?", {*supplier_id}) : std::nullopt;
  if (!supplier) return refuse(400, "Pick a valid supplier for this bill.");
  const json raw_lines = body.value("lines", json(nullptr));
  if (!raw_lines.is_array() || raw_lines.empty()) return refuse(400, "Add at least one line to the bill.");
  std::vector<Line> lines(raw_lines.size());
  int64_t units = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto r = read_line(raw_lines[i], static_cast<int>(i + 1), lines[i])) return *r;
    units += lines[i].quantity;
  }
  // Lines that pass alone can fail together: two lines of 300 units make 600.
  if (units > MAX_BILL_UNITS) return refuse(400, "Maximum 500 units per bill. Split it into two bills.");

  // One IMEI, one handset: within the bill and against every IMEI of the
  // stock, first or second.
  std::vector<std::string> all_imeis;
  // First and second IMEIs go into one list, so a second IMEI equal to another phone's first one
  // is caught as well.
  for (const auto& line : lines) {
    all_imeis.insert(all_imeis.end(), line.imeis.begin(), line.imeis.end());
    if (!line.text.at("imei2").empty()) all_imeis.push_back(line.text.at("imei2"));
  }
  if (auto repeats = repeated_imeis(all_imeis); !repeats.empty())
    return refuse(400, "These IMEIs repeat inside this bill: " + first_eight(repeats) + ". Nothing was saved.");
  if (auto existing = imeis_on_stock(db, all_imeis); !existing.empty())
    return refuse(400, "These IMEIs already exist in inventory: " + first_eight(existing) + ". Nothing was saved.");

  double discount = 0;
  if (auto r = read_number(body, "discount", money_rule("Discount", "Discount must be a number.", "Discount cannot be negative."),
                           0, discount))
    return *r;
  RequestCurrency cur = req_buy_currency(db, body);
  if (cur.refusal) return *cur.refusal;
  double subtotal = 0, subtotal_orig = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto r = read_phone_prices(raw_lines[i], lines[i].buy, lines[i].sell)) return *r;
    const auto q = static_cast<double>(lines[i].quantity);
    // Rounded per unit before multiplying, so the subtotal matches the sum of the purchase_price
    // values stored on the phones below. At 10.01 and a rate of 1.255 a unit costs 12.56 and three
    // cost 37.68; rounding only at the end would give 37.69.
    subtotal += round2(lines[i].buy * cur.multiplier) * q;
    subtotal_orig += lines[i].buy * q;
  }
  const double discount_home = round2(discount * cur.multiplier);
  subtotal = round2(subtotal);
  subtotal_orig = round2(subtotal_orig);
  // A discount above the subtotal brings the total to 0, never below: 100 less 120 is stored as
  // total 0 with discount 120.
  const double total = round2(std::max(subtotal - discount_home, 0.0));
  const double total_orig = round2(std::max(subtotal_orig - discount, 0.0));

  const std::string bill_no = trim(field_text(body, "bill_no"));
  std::string date = trim(field_text(body, "date"));
  const std::string notes = trim(field_text(body, "notes"));
  std::string source = trim(field_text(body, "payment_source"));
  // An unknown payment source is blanked, not refused; the bill is still saved, but no payment is
  // booked for it.
  if (!is_pay_source(source)) source.clear();
  const std::string person = trim(field_text(body, "payment_person"));
  if (auto r = too_long({{bill_no, TEXT_SHORT, "The bill number"},
                         {date, TEXT_SHORT, "The date"},
                         {notes, TEXT_NOTE, "The notes"},
                         {person, TEXT_NAME, "The payer's name"}}))
    return *r;
  if (date.empty()) date = today();

  const json* user = request_user();
  // The plain amounts are in home money and the _orig ones in the bill's currency, with fx_rate
  // the multiplier between them.
  db.run(
      "INSERT INTO purchases(bill_no, supplier_id, date, subtotal, discount, total, notes, user_id, created_at, "
      "currency, fx_rate, subtotal_orig, discount_orig, total_orig, payment_source, payment_person) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {bill_no, *supplier_id, date, subtotal, discount_home, total, notes, user ? (*user)["id"] : json(nullptr),
       now_moment(), cur.code, cur.multiplier, subtotal_orig, discount, total_orig, source, person});
  // Read straight after the bill's INSERT, before the phone and item inserts below add rows of
  // their own.
  const int64_t id = db.last_insert_id();
  const std::string bill_name = bill_no.empty() ? std::to_string(id) : bill_no;
  const std::string supplier_name = str_of(*supplier, "name");
  const std::string history = "Purchase bill " + bill_name + " - " + supplier_name;
  for (const auto& line : lines) {
    NewPhone p;
    // Copies the line's texts into the phone by pointer to field. A key added to LINE_TEXTS also
    // needs a pair here, or it is checked and then lost.
    for (auto [field, key] : {std::pair{&p.brand, "brand"}, {&p.model, "model"}, {&p.variant, "variant"},
                              {&p.imei2, "imei2"}, {&p.serial, "serial"}, {&p.storage, "storage"}, {&p.ram, "ram"},
                              {&p.color, "color"}, {&p.battery_health, "battery_health"}, {&p.warranty, "warranty"},
                              {&p.notes, "notes"}})
      *field = line.text.at(key);
    p.condition = line.condition;
    p.grade = line.grade;
    p.purchase_price = round2(line.buy * cur.multiplier);
    p.purchase_price_orig = line.buy;
    p.sale_price = line.sell;
    p.supplier = supplier_name;
    p.purchase_date = date;
    p.purchase_currency = cur.code;
    p.fx_rate = cur.multiplier;
    for (int64_t i = 0; i < line.quantity; ++i) {
      // The same NewPhone serves all units of the line; only code and imei1 are set anew for each.
      // With quantity 3 and two IMEIs, the third unit gets an empty imei1.
      p.code = gen_phone_code(db);
      p.imei1 = i < static_cast<int64_t>(line.imeis.size()) ? line.imeis[i] : "";
      const int64_t phone_id = insert_phone(db, p);
      db.run("INSERT INTO purchase_items(purchase_id, phone_id, buy_price, buy_price_orig) VALUES(?, ?, ?, ?)",
             {id, phone_id, p.purchase_price, p.purchase_price_orig});
      log_event(db, phone_id, "created", history);
    }
  }
  // Nothing is booked without a source or when the total is 0. The "bill#" tag with the id is how
  // delete_purchase finds this payment again, so both must build it alike.
  const bool paid = !source.empty() && total > 0 &&
                    record_stock_payment(db, source, person, total, "bill#" + std::to_string(id), "purchase", date);
  std::string detail = "bill " + bill_name + " " + std::to_string(units) + "u total=" + fixed2(total);
  if (cur.multiplier != 1.0) detail += " (" + fixed2(total_orig) + " " + cur.code + " @ " + num_text(cur.multiplier) + ")";
  if (paid) detail += " paid_from=" + source;
  audit_log(db, "purchase", detail);
  db.commit();
  return ok({{"id", id},
             {"units", units},
             {"total", total},
             {"currency", cur.code},
             {"fx_rate", cur.multiplier},
             {"total_orig", total_orig},
             {"paid_from", paid ? source : ""}});
}

Reply delete_purchase(Ctx& ctx) {
  auto bill = bill_of_path(ctx);
  if (!bill) return refuse(404, "Not found");
  Db& db = ctx.db();
  const int64_t id = (*bill)["id"].get<int64_t>();
  // A unit has moved when its phone left the stock, or when it was ever on
  // a bill (sold and taken back): deleting it would take its cost out of
  // that sale's books.
  const int64_t moved =
      db.scalar(
            "SELECT count(*) FROM purchase_items i JOIN phones ph ON ph.id = i.phone_id WHERE i.purchase_id=? AND "
            "(ph.status != 'In Stock' OR EXISTS(SELECT 1 FROM sale_items s WHERE s.phone_id = ph.id))",
            {id})
          .get<int64_t>();
  // One moved unit blocks the whole bill; there is no partial delete.
  if (moved > 0)
    return refuse(400, std::to_string(moved) +
                           " unit(s) from this bill are already sold/reserved. Only untouched bills can be deleted.");
  // The phone ids come from purchase_items, so the phones have to go before those rows are
  // deleted.
  for (const auto& r : db.all("SELECT phone_id FROM purchase_items WHERE purchase_id=?", {id})) {
    db.run("DELETE FROM phone_events WHERE phone_id=?", {r["phone_id"]});
    db.run("DELETE FROM phones WHERE id=?", {r["phone_id"]});
  }
  db.run("DELETE FROM purchase_items WHERE purchase_id=?", {id});
  db.run("DELETE FROM purchases WHERE id=?", {id});
  // Uses the row id, not the bill number, which may be empty and is not checked for repeats.
  reverse_stock_payments(db, "bill#" + std::to_string(id));
  audit_log(db, "purchase.delete", "bill#" + std::to_string(id));
  db.commit();
  return ok({{"ok", true}});
}

}  // namespace cv::buying
