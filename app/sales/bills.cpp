// Bills after they are made: the list, one bill in full, the bill editor and
// deleting a bill.
#include <algorithm>
#include <set>

#include "app/access/access.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/purchasing/purchasing.h"
#include "app/sales/handlers.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv::sales {

namespace {

// Falls back to the phone's id when brand and model give no text, so a line with phone_id 42 and
// no name reads "#42". The bill editor puts these names in its refund note and its answer.
std::string item_name(const Row& item) {
  const std::string name = brand_model(item);
  return name.empty() ? "#" + item["phone_id"].dump() : name;
}

// One bill as GET /api/sales/<sid> answers it.
json bill_in_full(Db& db, const Row& sale, bool owner) {
  // The answer starts as a copy of the stored row, and the computed keys below are set on top of
  // it, so a column with the same name would be replaced.
  json out = sale;
  const int64_t sid = sale["id"].get<int64_t>();
  json items = json::array();
  const double subtotal = num_of(sale, "subtotal", 0), discount = num_of(sale, "discount", 0),
               vat_percent = num_of(sale, "vat_percent", 0);
  for (auto& item : db.all("SELECT * FROM sale_items WHERE sale_id=? ORDER BY id", {sid})) {
    // The whole bill's subtotal, discount and VAT rate go in with the line's price, because a
    // discount on the bill changes what was paid for each handset.
    item["paid_for"] = handset_paid(num_of(item, "price", 0), subtotal, discount, vat_percent);
    // The phone's record may no longer exist. The line is still shown then, with an empty code, a
    // cost of 0 and only the details stored on the line itself.
    auto phone = db.one("SELECT code, purchase_price, variant, color, storage, grade FROM phones WHERE id=?",
                        {item["phone_id"]});
    item["phone_code"] = phone ? json(str_of(*phone, "code")) : json("");
    item["cost"] = phone ? json(num_of(*phone, "purchase_price", 0)) : json(0);
    std::vector<std::string> parts;
    const std::string variant = phone ? trim(str_of(*phone, "variant")) : "";
    if (!variant.empty()) parts.push_back(variant);
    for (const char* k : {"color", "storage", "grade"}) {
      // The line's own copy, taken when the phone was sold, wins over the phone's record. The
      // record only fills a blank, so a later change to the phone does not alter what an old bill
      // shows.
      std::string own = str_of(item, k);
      if (trim(own).empty() && phone) own = str_of(*phone, k);
      item[k] = own;
    }
    // The order of the spec is variant, storage, color, grade, whatever the order of the loop
    // above. Variant "Dual", storage "256GB", color "Black" and grade "A" give "Dual 256GB Black
    // Grade A"; blank parts leave no extra space.
    for (const char* k : {"storage", "color"})
      if (!trim(str_of(item, k)).empty()) parts.push_back(trim(str_of(item, k)));
    if (!trim(str_of(item, "grade")).empty()) parts.push_back("Grade " + trim(str_of(item, "grade")));
    std::string joined;
    for (const auto& s : parts) joined += (joined.empty() ? "" : " ") + s;
    item["spec"] = joined;
    // The cost goes out per item here and the profit per bill further down. Both must go for
    // staff, since either one tells what the shop paid.
    if (!owner) item.erase("cost");
    items.push_back(std::move(item));
  }
  out["items"] = items;
  out["payments"] = db.all("SELECT * FROM payments WHERE sale_id=? ORDER BY id", {sid});
  const SaleMoney money = sale_money(db, sid, num_of(sale, "total", 0));
  out["paid"] = money.paid;
  out["balance"] = money.balance;
  // balance is the bill's total less its payments; due is what is still
  // owed by the due rule, which every screen shows.
  out["due"] = due_balance(db, sid, num_of(sale, "total", 0));
  out["sold_by"] = username_of(db, sale["user_id"]);
  out["settings"] = settings_json(db);
  if (!owner) out.erase("profit");
  return out;
}

}  // namespace

namespace {

// The bills of a list as JSON text, newest first, each with its items (a
// second statement in the same order, read alongside), the money paid, what
// is still due and the seller. Both statements, and the refunds read at the
// start, see the same moment of the file. which (on sales s) picks the bills,
// due_only keeps those still due; open and close are written around the
// array's rows.
Reply bills_answer(bool owner, const std::string& which, const Params& params, bool due_only, std::string open,
                   std::string close) {
  // Everything the stream needs after bills_answer has returned. The stream's closure shares
  // ownership of it, so the connection and both statements live as long as the reply does. db is
  // declared before the statements because members are destroyed in reverse order, and the
  // statements must go before their connection.
  struct State {
    Db db{pooled, paths().db_path};
    std::optional<Query> bills, items;
    std::unordered_map<int64_t, double> refunds;
    int bill_columns = 0, paid_col = 0, seller_col = 0, id_col = 0, total_col = -1, item_sale_col = -1;
    std::vector<std::string> keys;  // '"name":' per bill column; empty for one left out
    bool started = false, first = true, item_ready = false, due_only = false;
    std::string open, close;
  };
  auto st = std::make_shared<State>();
  st->due_only = due_only;
  st->open = std::move(open);
  st->close = std::move(close);
  const std::string where = which.empty() ? "" : " WHERE " + which;
  // Two columns are added after those of sales: the sum of the payments, NULL when there are none,
  // and the seller's name. The name is NULL when user_id is not an integer or its user is gone,
  // but an empty text when the user exists without a name.
  st->bills.emplace(st->db,
                    "SELECT s.*, (SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), "
                    "CASE WHEN typeof(s.user_id) = 'integer' THEN "
                    "(SELECT COALESCE(username, '') FROM users u WHERE u.id = s.user_id) END "
                    "FROM sales s" + where + " ORDER BY s.id DESC",
                    params);
  // The same condition and the same params pick the items, so both statements cover the same
  // bills. Only integer sale_id values are let in: SQLite sorts text above integers, so under DESC
  // such a row would come first and hold up the comparison with the bill ids.
  st->items.emplace(st->db,
                    "SELECT i.* FROM sale_items i WHERE typeof(i.sale_id) = 'integer'" +
                        (which.empty() ? std::string() : " AND i.sale_id IN (SELECT s.id FROM sales s WHERE " + which + ")") +
                        " ORDER BY i.sale_id DESC, i.id",
                    params);
  // The last two columns are the payments sum and the seller, which are written under their own
  // keys and not as columns of the bill.
  st->bill_columns = st->bills->columns() - 2;
  st->paid_col = st->bill_columns;
  st->seller_col = st->bill_columns + 1;
  for (int c = 0; c < st->bill_columns; ++c) {
    const std::string name = st->bills->column_name(c);
    if (name == "total") st->total_col = c;
    if (name == "id") st->id_col = c;
    // Apart from profit, these are the keys the stream writes itself for each bill. A column of
    // sales with one of these names would otherwise put the same key twice in one object.
    const bool left_out = (!owner && name == "profit") || name == "items" || name == "paid" || name == "balance" ||
                          name == "due" || name == "sold_by";
    std::string key;
    if (!left_out) {
      write_json_string(key, name);
      key += ':';
    }
    // An empty key is pushed for a left-out column too, so that keys[c] always belongs to column
    // c.
    st->keys.push_back(std::move(key));
  }
  for (int c = 0; c < st->items->columns(); ++c)
    if (std::string(st->items->column_name(c)) == "sale_id") st->item_sale_col = c;

  Reply r;
  // Each call adds a piece of the text and returns true while more may follow, false once the
  // closing text is written. All progress is kept in the state, so the next call goes on at the
  // next bill.
  r.stream = [st](std::string& out) {
    if (!st->started) {
      st->started = true;
      out += st->open;
      out += '[';
      st->item_ready = st->items->step();
      // Read while the items statement holds the file's moment open.
      st->refunds = refunds_by_bill(st->db);
    }
    // At most 64 bills are looked at in a call, which bounds the text built at a time. Bills
    // skipped by due_only count too, so a call may add nothing and still return true.
    for (int n = 0; n < 64; ++n) {
      Query& bill = *st->bills;
      if (!bill.step()) {
        out += ']';
        out += st->close;
        return false;
      }
      const int64_t sid = bill.int_at(st->id_col);
      const double paid = bill.is_null(st->paid_col) ? 0.0 : bill.num_at(st->paid_col);
      const double total = st->total_col < 0 || bill.is_null(st->total_col) ? 0.0 : bill.num_at(st->total_col);
      auto refund = st->refunds.find(sid);
      const double due = due_after_refunds(total, paid, refund == st->refunds.end() ? 0.0 : refund->second);
      if (st->due_only && !is_due(due)) {
        while (st->item_ready && st->items->int_at(st->item_sale_col) >= sid) st->item_ready = st->items->step();
        continue;
      }
      if (!st->first) out += ',';
      st->first = false;
      out += '{';
      bool any = false;
      for (int c = 0; c < st->bill_columns; ++c) {
        if (st->keys[c].empty()) continue;
        if (any) out += ',';
        any = true;
        out += st->keys[c];
        bill.write_value(out, c);
      }
      out += any ? ",\"items\":[" : "\"items\":[";
      bool first_item = true;
      // Both statements run from high to low bill id, so one pass pairs them. Items with a higher
      // id than this bill belong to no bill still to come and are dropped: with bills 9 and 7 and
      // items of 9, 8 and 7, the item of 8 is passed over when bill 7 is written. The loop stops
      // at the first lower id and leaves that item for a later bill.
      while (st->item_ready && st->items->int_at(st->item_sale_col) >= sid) {
        if (st->items->int_at(st->item_sale_col) == sid) {
          if (!first_item) out += ',';
          first_item = false;
          st->items->write_row(out);
        }
        st->item_ready = st->items->step();
      }
      out += "],\"paid\":";
      write_json_number(out, round2(paid));
      out += ",\"balance\":";
      write_json_number(out, round2(total - paid));
      out += ",\"due\":";
      write_json_number(out, due);
      out += ",\"sold_by\":";
      // A bill with no known user is shown as sold by "Owner".
      write_json_string(out, bill.is_null(st->seller_col) ? std::string("Owner") : bill.text_at(st->seller_col));
      out += '}';
    }
    return true;
  };
  return stream_or_whole(st->db, std::move(r));
}

// The largest page a request may ask for. Lists without a limit are not held to it, as they are
// streamed.
constexpr int64_t PAGE_MAX = 1000;

}  // namespace

// The answer has two shapes. Without limit it is a plain array of bills; with limit it is an
// object holding rows, count, offset, limit and sums. The offset picks rows only together with a
// limit.
Reply list_sales(Ctx& ctx) {
  const bool owner = is_owner(ctx);
  // Without filters or a page, every bill as one streamed array.
  const bool filtered = ctx.has_query("q") || ctx.has_query("from") || ctx.has_query("to") || ctx.has_query("due") ||
                        ctx.has_query("limit") || ctx.has_query("offset");
  if (!filtered) return bills_answer(owner, "", {}, false, "", "");

  // Always true, so that every filter below can be added with " AND " without asking whether it is
  // the first.
  std::string which = "1=1";
  Params params;
  const std::string q = trim(ctx.query("q"));
  if (auto r = too_long(q, TEXT_NAME, "The search")) return *r;
  if (!q.empty()) {
    // The search uses ?1 in every place, so its text must be the first parameter pushed. Brand and
    // model are also matched joined by a space, for a search that spans both. EXISTS keeps a bill
    // to one row however many of its items match.
    which += " AND (s.invoice_no LIKE ?1 OR s.customer_name LIKE ?1 OR s.customer_phone LIKE ?1 OR EXISTS "
             "(SELECT 1 FROM sale_items f WHERE f.sale_id = s.id AND "
             "(f.imei1 LIKE ?1 OR f.brand LIKE ?1 OR f.model LIKE ?1 OR f.brand || ' ' || f.model LIKE ?1)))";
    params.push_back("%" + q + "%");
  }
  for (const auto& [arg, op] : {std::pair{"from", ">="}, std::pair{"to", "<="}}) {
    const std::string day = trim(ctx.query(arg));
    if (day.empty()) continue;
    // Exactly ten characters are required because the day is compared as text with the first ten
    // of the bill's date, and text order is date order only in the full YYYY-MM-DD form.
    if (day.size() != 10 || !parse_moment(day + " 00:00"))
      return refuse(400, std::string("'") + arg + "' must be a date written as YYYY-MM-DD.");
    // The placeholder's number follows from what is already pushed: with a search, from is ?2 and
    // to is ?3; without one they are ?1 and ?2. The number must be taken before the push.
    which += std::string(" AND substr(s.date, 1, 10) ") + op + " ?" + std::to_string(params.size() + 1);
    params.push_back(day);
  }
  const std::string due_arg = ctx.query("due");
  // Any other value, such as due=0, leaves every bill in.
  const bool due_only = due_arg == "1" || due_arg == "true";
  int64_t limit = 0, offset = 0;
  if (ctx.has_query("limit")) {
    if (auto r = read_whole(json(ctx.query("limit")), NumberRule{"limit", 1, PAGE_MAX, "", "", ""}, limit)) return *r;
  }
  if (auto r = read_whole(json(ctx.query("offset").empty() ? "0" : ctx.query("offset")),
                          NumberRule{"offset", 0, 1e12, "", "", ""}, offset))
    return *r;

  if (!ctx.has_query("limit")) return bills_answer(owner, which, params, due_only, "", "");

  // A page: first the figures of every matching bill: which are due, how many there
  // are, their sums, and the ids of the page asked for.
  Db& db = ctx.db();
  const auto refunds = refunds_by_bill(db);
  // This runs over every matching bill and not just the page, since the count and sums cover them
  // all. Whether a bill is due is worked out here from its refunds and not in the SQL, so the page
  // cannot be cut with LIMIT and OFFSET either.
  Query rows(db,
             "SELECT s.id, s.total, (SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id) FROM sales s WHERE " +
                 which + " ORDER BY s.id DESC",
             params);
  int64_t count = 0;
  double sum_total = 0, sum_paid = 0, sum_due = 0;
  Params page;
  while (rows.step()) {
    const int64_t sid = rows.int_at(0);
    const double total = rows.is_null(1) ? 0.0 : rows.num_at(1);
    const double paid = rows.is_null(2) ? 0.0 : rows.num_at(2);
    auto refund = refunds.find(sid);
    const double due = due_after_refunds(total, paid, refund == refunds.end() ? 0.0 : refund->second);
    if (due_only && !is_due(due)) continue;
    // Before it is raised, count is this bill's position among the matches, from 0. Offset 20 and
    // limit 10 keep positions 20 to 29, while counting goes on to the end.
    if (count >= offset && count < offset + limit) page.push_back(sid);
    ++count;
    sum_total += total;
    sum_paid += paid;
    // A negative due does not lower what others owe: dues of 50 and -20 add up to 50, not 30.
    sum_due += std::max(due, 0.0);
  }

  std::string ids;
  for (size_t i = 0; i < page.size(); ++i) ids += (i ? ", ?" : "?");
  // An empty page needs a condition that is false for every bill. An empty text would mean no
  // condition at all in bills_answer, and so list every bill.
  const std::string picked = page.empty() ? "0" : "s.id IN (" + ids + ")";
  // This text follows the rows' closing bracket, so it begins with a comma and its last two braces
  // close sums and the whole object opened by {"rows":.
  std::string close = ",\"count\":" + std::to_string(count) + ",\"offset\":" + std::to_string(offset) +
                      ",\"limit\":" + std::to_string(limit) + ",\"sums\":{\"total\":";
  write_json_number(close, round2(sum_total));
  close += ",\"paid\":";
  write_json_number(close, round2(sum_paid));
  close += ",\"due\":";
  write_json_number(close, round2(sum_due));
  close += "}}";
  // due_only is false here because the ids were already picked by the due rule above.
  return bills_answer(owner, picked, page, false, "{\"rows\":", close);
}

Reply get_sale(Ctx& ctx) {
  Db& db = ctx.db();
  auto sale = db.one("SELECT * FROM sales WHERE id=?", {path_id(ctx.path_value("sid")).value_or(-1)});
  if (!sale) return refuse(404, "Not found");
  return ok(bill_in_full(db, *sale, is_owner(ctx)));
}

namespace {

// Puts a phone taken off bill sid back in stock, when this bill is the
// newest one that holds it and it is still sold there: a phone returned from
// an old bill and sold again on a later one stays on the later one. Tells
// whether it did.
bool restock_from(Db& db, const json& phone_id, const json& sid) {
  // The bill's line must still be in sale_items when this runs, as the newest bill is found from
  // those lines. For a phone on bills 5 and 9, a call for bill 5 finds 9, changes nothing and
  // returns false; a call for bill 9 restocks it.
  return db.run("UPDATE phones SET status='In Stock', sold_at='' WHERE id=? AND status='Sold' AND "
                "(SELECT MAX(sale_id) FROM sale_items WHERE phone_id=?) = ?",
                {phone_id, phone_id, sid}) > 0;
}

}  // namespace

// Works in three stages: read and check the request against the stored bill, work out the new
// totals, then write. The checks of the request all come before the first write. Payments are
// settled after the new total is stored, and the commit comes last.
Reply edit_sale(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  auto sale = db.one("SELECT * FROM sales WHERE id=?", {path_id(ctx.path_value("sid")).value_or(-1)});
  if (!sale) return refuse(404, "Not found");
  const int64_t sid = (*sale)["id"].get<int64_t>();
  // The LEFT JOIN keeps lines whose phone record is gone, so they still count in the subtotal.
  // Their purchase price is then NULL, which the profit reads as 0.
  const Rows items = db.all(
      "SELECT si.*, p.purchase_price AS phone_purchase_price FROM sale_items si LEFT JOIN phones p ON p.id = si.phone_id "
      "WHERE si.sale_id=? ORDER BY si.id",
      {sid});
  if (items.empty()) return refuse(400, "This bill has no items to edit.");

  // A set, so a phone id sent twice counts once in the check that at least one item stays on the
  // bill.
  std::set<int64_t> remove;
  if (present(body, "remove_phone_ids")) {
    if (!body["remove_phone_ids"].is_array()) return refuse(400, "remove_phone_ids must be a list.");
    for (const auto& v : body["remove_phone_ids"]) {
      auto id = id_of(v);
      if (!id) return refuse(400, "Bad phone id to return.");
      const bool on_bill = std::any_of(items.begin(), items.end(), [&](const Row& i) { return i["phone_id"] == json(*id); });
      if (!on_bill) return refuse(400, "Phone #" + std::to_string(*id) + " is not on this bill.");
      remove.insert(*id);
    }
    if (remove.size() >= items.size())
      return refuse(400, "Every item would be removed \u2014 use Delete bill to take the whole invoice back.");
  }
  // New prices by phone id, which JSON carries as text keys. A price for a phone that is not
  // staying on the bill is checked like the others but has no effect, since prices are only looked
  // up for the remaining lines.
  std::map<int64_t, double> new_prices;
  if (present(body, "prices") && body["prices"].is_object()) {
    for (auto it = body["prices"].begin(); it != body["prices"].end(); ++it) {
      const std::string bad = "Bad price for item #" + it.key() + ".";
      auto key = whole_of(json(it.key()));
      if (!key) return refuse(400, bad);
      double price = 0;
      if (auto r = read_number(it.value(), money_rule("An item price", bad, "Item prices cannot be negative."), price))
        return *r;
      new_prices[*key] = price;
    }
  }

  // These point into items, which is const and lives to the end of the method, so the pointers
  // stay valid. A line whose phone_id is not an integer cannot be named in the request and always
  // remains.
  std::vector<const Row*> remaining, removed;
  for (const auto& item : items) {
    const bool out = item["phone_id"].is_number_integer() && remove.count(item["phone_id"].get<int64_t>());
    (out ? removed : remaining).push_back(&item);
  }
  // The price of a line after the edit. Subtotal, profit and the writes below must agree on it, so
  // the new price goes before the stored one in each.
  auto line_price = [&](const Row& item) {
    const json pid = item["phone_id"];
    if (pid.is_number_integer() && new_prices.count(pid.get<int64_t>())) return new_prices[pid.get<int64_t>()];
    return num_of(item, "price", 0);
  };
  double subtotal = 0;
  for (const Row* item : remaining) subtotal += line_price(*item);
  subtotal = round2(subtotal);
  // The request's discount and rate are read by the field reader; the
  // bill's own stored ones stand when the request leaves them out.
  const char* const not_numbers = "Discount and VAT must be numbers.";
  double discount = 0, vat_percent = 0;
  if (present(body, "discount")) {
    if (auto r = read_number(body["discount"], money_rule("The discount", not_numbers, "Discount cannot be negative."),
                             discount))
      return *r;
  } else if (!(*sale)["discount"].is_null()) {
    // A stored discount that is not a number stops the edit unless the request sends one of its
    // own; a NULL one counts as 0. The VAT rate below follows the same rule.
    auto stored = number_of((*sale)["discount"]);
    if (!stored) return refuse(400, not_numbers);
    discount = *stored;
  }
  if (present(body, "vat_percent")) {
    if (auto r = read_number(body["vat_percent"], NumberRule{"VAT", 0, 100, not_numbers, "", ""}, vat_percent)) return *r;
  } else if (!(*sale)["vat_percent"].is_null()) {
    auto stored = number_of((*sale)["vat_percent"]);
    if (!stored) return refuse(400, not_numbers);
    vat_percent = *stored;
  }
  discount = round2(discount);
  // The field reader has refused a negative discount from the request, but a stored one has not
  // passed through it.
  if (discount < 0) return refuse(400, "Discount cannot be negative.");
  // Taking phones off can leave the stored discount larger than the bill: a discount of 50 on a
  // new subtotal of 30 becomes 30, so the discounted amount does not fall below zero.
  discount = std::min(discount, subtotal);
  const BillTotals totals = bill_totals(subtotal, discount, vat_percent);
  const double vat_amount = totals.vat_amount, total = totals.total;
  std::vector<ProfitLine> profit_lines;
  for (const Row* item : remaining)
    profit_lines.push_back({int_of(*item, "phone_id"), line_price(*item), num_of(*item, "phone_purchase_price", 0)});
  const double profit = bill_profit(db, profit_lines, discount);

  // Stays empty when the request sends no amount, and the recorded payments are then left as they
  // are. An amount above the new total is cut to it: 120 sent for a bill of 100 is kept as 100.
  std::optional<double> first_payment;
  if (present(body, "amount_paid")) {
    double amount = 0;
    if (auto r = read_number(body["amount_paid"],
                             money_rule("The paid amount", "Paid amount must be a number.", "Paid amount cannot be negative."),
                             amount))
      return *r;
    first_payment = std::min(round2(amount), total);
  }

  // Text for one column: the stored value when the key is not given, else the trimmed new one.
  // empty_keeps decides what a blank means: date and payment method keep the old value, while
  // customer name, phone and notes are cleared.
  auto text_or = [&](const char* key, bool empty_keeps) -> json {
    if (!present(body, key)) return (*sale)[key];
    const std::string t = trim(field_text(body, key));
    if (t.empty() && empty_keeps) return (*sale)[key];
    return t;
  };
  const json date = text_or("date", true);
  const json method = text_or("payment_method", true);
  const json customer_name = text_or("customer_name", false), customer_phone = text_or("customer_phone", false),
             notes = text_or("notes", false);
  // The texts this request brings, each within its length.
  const std::string typed[] = {trim(field_text(body, "date")), trim(field_text(body, "payment_method")),
                               trim(field_text(body, "customer_name")), trim(field_text(body, "customer_phone")),
                               trim(field_text(body, "notes"))};
  // Only texts from the request are measured, so a long text already stored on the bill does not
  // stop an edit of something else.
  if (auto r = too_long({{typed[0], TEXT_SHORT, "The date"},
                         {typed[1], TEXT_SHORT, "The payment method"},
                         {typed[2], TEXT_NAME, "The customer's name"},
                         {typed[3], TEXT_SHORT, "The customer's phone number"},
                         {typed[4], TEXT_NOTE, "The notes"}}))
    return *r;
  json footer = (*sale)["footer_note"];
  // An explicit null stores NULL and a key not sent keeps the old note. Unlike the other texts, a
  // long one is cut to 300 characters and not refused.
  if (sent(body, "footer_note")) footer = body["footer_note"].is_null() ? json(nullptr) : json(first_chars(trim(field_text(body, "footer_note")), 300));

  // Everything is checked: the writes.
  for (const Row* item : remaining) {
    const json pid = (*item)["phone_id"];
    if (!pid.is_number_integer() || !new_prices.count(pid.get<int64_t>())) continue;
    const double price = new_prices[pid.get<int64_t>()];
    db.run("UPDATE sale_items SET price=? WHERE id=?", {price, (*item)["id"]});
    // The phone's own sale price follows the line, as it does when the bill is made.
    db.run("UPDATE phones SET sale_price=? WHERE id=?", {price, pid});
  }
  const std::string invoice_no = str_of(*sale, "invoice_no");
  json returned = json::array();
  for (const Row* item : removed) {
    // Restocked while its line still counts this bill as its newest.
    if (restock_from(db, (*item)["phone_id"], sid))
      log_event(db, int_of(*item, "phone_id"), "returned", invoice_no + " - removed from bill, back In Stock");
    db.run("DELETE FROM sale_items WHERE id=?", {(*item)["id"]});
    // Every line taken off is named, also when its phone was not restocked because a later bill
    // holds it.
    returned.push_back(item_name(*item));
  }

  db.run("UPDATE sales SET date=?, customer_name=?, customer_phone=?, payment_method=?, notes=?, footer_note=?, "
         "subtotal=?, discount=?, vat_percent=?, vat_amount=?, total=?, profit=? WHERE id=?",
         {date, customer_name, customer_phone, method, notes, footer, subtotal, discount, vat_percent, vat_amount, total,
          profit, sid});
  if (first_payment)
    db.run("UPDATE payments SET amount=? WHERE id = (SELECT MIN(id) FROM payments WHERE sale_id=?)", {*first_payment, sid});
  const SaleMoney before_refund = sale_money(db, sid, total);
  // Money held above the new total goes back. With 300 paid and a total down to 200 after a
  // return, 100 is refunded. The payments must be read after the first payment was changed, or the
  // refund would rest on the old amount.
  double refunded = round2(before_refund.paid - total);
  // Half a hundredth is the margin, so a trace left by floating-point sums does not create a
  // refund row.
  if (refunded > 0.005) {
    std::string refund_notes = "refund - bill edited";
    if (!returned.empty()) {
      refund_notes = "refund - returned ";
      for (size_t i = 0; i < returned.size(); ++i) refund_notes += (i ? ", " : "") + returned[i].get<std::string>();
    }
    // The refund is a payment row of its own with a negative amount, so the earlier payments stay
    // on record. It carries today's date, not the bill's, as that is when the money goes back.
    db.run("INSERT INTO payments(sale_id, amount, date, method, notes, user_id, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
           {sid, -refunded, today(), method, refund_notes, ctx.user.value("id", json(nullptr)), now_moment()});
  } else {
    // The difference is negative when money is still owed: 150 paid on 200 gives -50. It is set to
    // 0 so that the answer does not report it as a refund.
    refunded = 0;
  }
  // Read again so that the audit text shows what is paid after the refund row.
  const SaleMoney after = sale_money(db, sid, total);
  // The old total comes from the row read before the update. A return that lowers a fully paid
  // bill from 300 to 200 is logged with total=300.00->200.00 and refund=100.00.
  std::string detail = invoice_no + " total=" + fixed2(num_of(*sale, "total", 0)) + "->" + fixed2(total) +
                       " paid-> " + fixed2(after.paid);
  if (!returned.empty()) detail += " returned=" + std::to_string(returned.size()) + " refund=" + fixed2(refunded);
  audit_log(db, "sale.edit", detail);

  // The answer is read inside the transaction, so it is the bill this edit
  // wrote, whatever comes after the commit.
  auto edited = db.one("SELECT * FROM sales WHERE id=?", {sid});
  if (!edited) return refuse(404, "Not found");
  json out = bill_in_full(db, *edited, true);
  out["returned"] = returned;
  out["returned_count"] = returned.size();
  out["refunded"] = refunded;
  db.commit();
  return ok(std::move(out));
}

// Takes the bill away with its lines and payments in one transaction. Restocking has to come
// before the lines are deleted, because restock_from looks there for the newest bill of each
// phone.
Reply delete_sale(Ctx& ctx) {
  Db& db = ctx.db();
  auto sale = db.one("SELECT * FROM sales WHERE id=?", {path_id(ctx.path_value("sid")).value_or(-1)});
  if (!sale) return refuse(404, "Not found");
  const json sid = (*sale)["id"];
  // Phones go back in stock unless the request says otherwise: leaving restock out means yes, and
  // when it is sent only "1" does.
  const bool restock = !ctx.has_query("restock") || ctx.query("restock") == "1";
  if (restock)
    for (const auto& item : db.all("SELECT DISTINCT phone_id FROM sale_items WHERE sale_id=?", {sid}))
      restock_from(db, item["phone_id"], sid);
  db.run("DELETE FROM sale_items WHERE sale_id=?", {sid});
  db.run("DELETE FROM payments WHERE sale_id=?", {sid});
  db.run("DELETE FROM sales WHERE id=?", {sid});
  // The number and total come from the row read at the start, since the bill itself is already
  // deleted here.
  audit_log(db, "sale.delete", str_of(*sale, "invoice_no") + " total=" + num_text(num_of(*sale, "total", 0)) +
                                   " restock=" + (restock ? "True" : "False"));
  db.commit();
  return ok({{"ok", true}});
}

}  // namespace cv::sales
