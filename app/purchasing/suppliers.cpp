// The supplier book: the companies and people the shop buys from, with what
// came from each worked out from the stock every time it is asked for.
// Phones and shipments name their supplier as typed; the loose name key
// (sup_key) makes every spelling of one name count as one supplier.
#include <algorithm>
#include <map>
#include <set>

#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/purchasing/handlers.h"
#include "app/purchasing/purchasing.h"
#include "app/store/store.h"

namespace cv {

namespace {

// Works out what came from each supplier from phones, purchase bills and shipments, and keeps the
// supplier book in step with that stock. Phones and shipments are matched to a supplier by the
// loose name key, bills by supplier id. The listing gathers the figures, adds suppliers for keys
// the book lacks, then joins both by key. An edit that changes the key rewrites the supplier text
// on the stock, and a delete is refused while bills, phones or shipments still point to the
// supplier.
void meet(SupplierStats& b, const std::string& form, int64_t times) {
  for (auto& [name, count] : b.names)
    if (name == form) {
      count += times;
      return;
    }
  b.names.emplace_back(form, times);
}

void later(std::string& last, const std::string& day) {
  // Compared as text, which follows the calendar for dates written year first. An empty day
  // replaces nothing.
  if (day > last) last = day;
}

}  // namespace

std::map<std::string, SupplierStats> supplier_stock_stats(Db& db) {
  std::map<std::string, SupplierStats> out;
  // Phones: one row per supplier text and day. The spellings are then met
  // in the order of their first phone, so that a tie between two goes to
  // the earlier one.
  struct Text {
    // first is the lowest phone id carrying this text; it decides the order in which spellings are
    // met.
    int64_t first = 0, units = 0, in_stock = 0;
    double cost = 0;
    std::set<std::string> days;
  };
  std::map<std::string, Text> texts;
  // A phone without a purchase date counts on the day it was created. total() gives 0 rather than
  // null for a group without prices.
  Query phones(db,
               "SELECT supplier, substr(coalesce(nullif(purchase_date, ''), created_at, ''), 1, 10) AS day, "
               "count(*), total(purchase_price), total(status = 'In Stock'), min(id) FROM phones GROUP BY supplier, day");
  while (phones.step()) {
    Text& t = texts[phones.text_at(0)];
    const int64_t first = phones.int_at(5);
    // The zero that first starts with is below any real id, so the first group sets it outright
    // and later ones can only lower it.
    if (t.units == 0 || first < t.first) t.first = first;
    t.units += phones.int_at(2);
    t.cost += phones.num_at(3);
    // total() returns a floating-point number, so the count of phones in stock is cast back.
    t.in_stock += static_cast<int64_t>(phones.num_at(4));
    t.days.insert(phones.text_at(1));
  }
  // Points into the nodes of texts, which stay in place as long as the map is not changed.
  std::vector<std::pair<const std::string*, const Text*>> in_order;
  for (const auto& [text, t] : texts) in_order.emplace_back(&text, &t);
  std::sort(in_order.begin(), in_order.end(), [](const auto& a, const auto& b) { return a.second->first < b.second->first; });
  for (const auto& [text, t] : in_order) {
    const std::string key = sup_key(*text);
    // A blank supplier text has no key, so its phones count for no supplier.
    if (key.empty()) continue;
    SupplierStats& b = out[key];
    // A spelling weighs as much as the phones that carry it: on 12 phones it counts 12. In the
    // loops below, a bill or a shipment counts 1.
    meet(b, trim(*text), t->units);
    b.units += t->units;
    b.cost += t->cost;
    b.in_stock += t->in_stock;
    for (const auto& day : t->days) {
      b.dates.insert(day);
      later(b.last, day);
    }
  }
  // Bills hold the supplier's id, so their spelling is the one in the book. The join leaves out
  // bills whose supplier row does not exist.
  for (const auto& r :
       db.all("SELECT s.name, count(*) AS bills, total(p.total) AS amount, max(substr(p.date, 1, 10)) AS last "
              "FROM purchases p JOIN suppliers s ON s.id = p.supplier_id GROUP BY p.supplier_id ORDER BY min(p.id)")) {
    const std::string name = str_of(r, "name");
    const std::string key = sup_key(name);
    if (key.empty()) continue;
    SupplierStats& b = out[key];
    meet(b, trim(name), int_of(r, "bills"));
    b.bills += int_of(r, "bills");
    b.purchase_total += num_of(r, "amount");
    later(b.last, str_of(r, "last"));
  }
  for (const auto& r : db.all("SELECT supplier, count(*) AS n, total(units) AS units, total(total) AS amount, "
                              "max(substr(date, 1, 10)) AS last FROM shipments GROUP BY supplier ORDER BY min(id)")) {
    const std::string text = str_of(r, "supplier");
    const std::string key = sup_key(text);
    if (key.empty()) continue;
    SupplierStats& b = out[key];
    meet(b, trim(text), int_of(r, "n"));
    b.shipments += int_of(r, "n");
    // Kept apart from units, which counts phone rows only, so a phone that came by shipment is not
    // added twice.
    b.ship_units += static_cast<int64_t>(num_of(r, "units"));
    b.ship_total += num_of(r, "amount");
    later(b.last, str_of(r, "last"));
  }
  return out;
}

std::vector<std::string> supplier_texts(Db& db, const std::string& table, const std::string& key) {
  std::vector<std::string> texts;
  // The texts are returned exactly as stored, untrimmed, because callers put them back into
  // "supplier=?" conditions.
  for (const auto& r : db.all("SELECT DISTINCT supplier FROM " + table))
    if (sup_key(str_of(r, "supplier")) == key) texts.push_back(str_of(r, "supplier"));
  return texts;
}

}  // namespace cv

namespace cv::purchasing {

namespace {

// These names serve as request keys, as input to supplier_limit and as words in the refusal text.
const char* const SUPPLIER_FIELDS[] = {"name", "phone", "email", "address", "trn", "notes"};

size_t supplier_limit(const std::string& key) {
  if (key == "phone" || key == "trn") return TEXT_SHORT;
  if (key == "address" || key == "notes") return TEXT_NOTE;
  return TEXT_NAME;
}

// The six fields of a supplier, trimmed, or the refusal of one too long.
std::optional<Reply> read_supplier(const json& body, std::map<std::string, std::string>& f) {
  for (const char* k : SUPPLIER_FIELDS) {
    f[k] = trim(field_text(body, k));
    // Stops at the first field that is too long and leaves the later ones unread, so f may be used
    // only when no refusal comes back.
    if (auto r = too_long(f[k], supplier_limit(k), std::string("The supplier's ") + k)) return r;
  }
  if (f["name"].empty()) return refuse(400, "Supplier name is required.");
  return std::nullopt;
}

std::optional<Row> supplier_with_key(Db& db, const std::string& key, int64_t except_id) {
  // Adding passes -1 to compare with the whole book; editing passes the supplier's own id, so that
  // it does not clash with itself.
  for (auto& r : db.all("SELECT * FROM suppliers WHERE id != ? ORDER BY id", {except_id}))
    if (sup_key(str_of(r, "name")) == key) return r;
  return std::nullopt;
}

std::optional<Row> supplier_of_path(Ctx& ctx) {
  auto id = path_id(ctx.path_value("id"));
  // An id that does not read gives nothing, just like an unknown one, and the callers answer both
  // with 404.
  if (!id) return std::nullopt;
  return ctx.db().one("SELECT * FROM suppliers WHERE id=?", {*id});
}

// Keys met on stock that no supplier in the book has get a supplier under
// their most frequent spelling. Returns how many were added.
int64_t link_suppliers_from_stock(Db& db, const std::map<std::string, SupplierStats>& stats) {
  std::set<std::string> known;
  for (const auto& r : db.all("SELECT name FROM suppliers")) known.insert(sup_key(str_of(r, "name")));
  std::vector<std::string> missing;
  for (const auto& [key, b] : stats)
    if (!known.count(key) && !b.names.empty()) {
      auto best = b.names.begin();
      // Only a strictly higher count takes over, so a tie keeps the spelling met first: "Al Noor"
      // 3 times, then "AL NOOR" 3 times, gives "Al Noor".
      for (auto it = b.names.begin(); it != b.names.end(); ++it)
        if (it->second > best->second) best = it;
      missing.push_back(best->first);
    }
  if (missing.empty()) return 0;
  const std::string now = now_moment();
  for (const auto& name : missing) db.run("INSERT INTO suppliers(name, created_at) VALUES(?, ?)", {name, now});
  // The new suppliers are committed before the audit entry is written, which is why that entry has
  // a commit of its own.
  db.commit();
  audit_log(db, "supplier.sync", std::to_string(missing.size()) + " supplier(s) linked from stock");
  db.commit();
  return static_cast<int64_t>(missing.size());
}

}  // namespace

Reply list_suppliers(Ctx& ctx) {
  Db& db = ctx.db();
  auto stats = supplier_stock_stats(db);
  std::set<std::string> known;
  for (const auto& r : db.all("SELECT name FROM suppliers")) known.insert(sup_key(str_of(r, "name")));
  bool missing = false;
  // A first look without the write lock, so a listing with nothing to add does not hold up other
  // writers.
  for (const auto& [key, b] : stats) missing = missing || !known.count(key);
  if (missing) {
    // Added under the write lock, with the stock read again, so that two
    // listings at the same moment cannot both add one supplier.
    db.begin_write();
    stats = supplier_stock_stats(db);
    link_suppliers_from_stock(db, stats);
  }
  json out = json::array();
  // Stands in for suppliers with nothing on stock, whose figures then all come out as zero or
  // empty.
  const SupplierStats none;
  for (auto& r : db.all("SELECT * FROM suppliers ORDER BY name")) {
    auto it = stats.find(sup_key(str_of(r, "name")));
    const SupplierStats& b = it == stats.end() ? none : it->second;
    const double cost = round2(b.cost);
    // The phones' buy prices count first and the bills stand in only when those come to zero;
    // adding both could count one purchase twice. No phone cost and bills of 1200 give 1200.
    const double purchased = cost != 0 ? cost : round2(b.purchase_total);
    r["units"] = b.units;
    r["in_stock"] = b.in_stock;
    r["purchased"] = purchased;
    r["purchase_total"] = round2(b.purchase_total);
    r["bills"] = b.bills;
    r["shipments"] = b.shipments;
    r["last_purchase"] = b.last;
    // A batch is a distinct day on which phones came in, however many arrived that day.
    r["batches"] = static_cast<int64_t>(b.dates.size());
    // 1200 over 5 units gives 240; without units the average is 0, which avoids a division by
    // zero.
    r["avg_unit"] = b.units ? round2(purchased / static_cast<double>(b.units)) : 0.0;
    out.push_back(std::move(r));
  }
  return ok(std::move(out));
}

Reply add_supplier(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  std::map<std::string, std::string> f;
  if (auto r = read_supplier(body, f)) return *r;
  // Compared by key, so "AL NOOR" is refused when "Al Noor" is in the book. The refusal shows the
  // book's spelling.
  if (auto same = supplier_with_key(db, sup_key(f["name"]), -1))
    return refuse(400, "Supplier \u201c" + str_of(*same, "name") + "\u201d is already in your book.");
  db.run("INSERT INTO suppliers(name, phone, email, address, trn, notes, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
         {f["name"], f["phone"], f["email"], f["address"], f["trn"], f["notes"], now_moment()});
  const int64_t id = db.last_insert_id();
  audit_log(db, "supplier.add", f["name"]);
  // Read back so that the answer holds the row as stored, with its id. The insert just above is
  // what makes it fine to dereference without a check.
  Row row = *db.one("SELECT * FROM suppliers WHERE id=?", {id});
  db.commit();
  return ok(std::move(row));
}

Reply edit_supplier(Ctx& ctx) {
  auto row = supplier_of_path(ctx);
  if (!row) return refuse(404, "Supplier not found.");
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  std::map<std::string, std::string> f;
  if (auto r = read_supplier(body, f)) return *r;
  const int64_t id = (*row)["id"].get<int64_t>();
  const std::string old_name = str_of(*row, "name");
  const std::string old_key = sup_key(old_name), new_key = sup_key(f["name"]);
  // The supplier's own row is left out, so saving it with an unchanged name passes.
  if (auto same = supplier_with_key(db, new_key, id))
    return refuse(400, "Supplier \u201c" + str_of(*same, "name") + "\u201d already exists. Pick a different name.");
  db.run("UPDATE suppliers SET name=?, phone=?, email=?, address=?, trn=?, notes=? WHERE id=?",
         {f["name"], f["phone"], f["email"], f["address"], f["trn"], f["notes"], id});
  // A change of case or spacing only, such as "Al Noor" to "ALNOOR", keeps the key, so the stock
  // still matches and is left alone. With a new key the old texts would lose their supplier, and
  // the next listing would add the old name again.
  if (old_key != new_key) {
    // Stock names its supplier as typed: it follows the new name.
    for (const char* table : {"phones", "shipments"})
      for (const auto& text : supplier_texts(db, table, old_key))
        db.run(std::string("UPDATE ") + table + " SET supplier=? WHERE supplier=?", {f["name"], text});
  }
  audit_log(db, "supplier.edit", "supplier#" + std::to_string(id) + " " + old_name + " -> " + f["name"]);
  db.commit();
  return ok({{"ok", true}});
}

Reply delete_supplier(Ctx& ctx) {
  auto row = supplier_of_path(ctx);
  if (!row) return refuse(404, "Supplier not found.");
  Db& db = ctx.db();
  const int64_t id = (*row)["id"].get<int64_t>();
  // Bills come first, because they hold the supplier by id and would be left pointing at nothing.
  const int64_t bills = db.scalar("SELECT count(*) FROM purchases WHERE supplier_id=?", {id}).get<int64_t>();
  if (bills > 0)
    return refuse(400, "This supplier has " + std::to_string(bills) + " purchase bill(s). Delete those bills first.");
  const std::string key = sup_key(str_of(*row, "name"));
  // Counted over each spelling that shares the key. Stock left behind would make the next listing
  // add the supplier again, so it has to be reassigned first.
  int64_t units = 0, ships = 0;
  for (const auto& text : supplier_texts(db, "phones", key))
    units += db.scalar("SELECT count(*) FROM phones WHERE supplier=?", {text}).get<int64_t>();
  for (const auto& text : supplier_texts(db, "shipments", key))
    ships += db.scalar("SELECT count(*) FROM shipments WHERE supplier=?", {text}).get<int64_t>();
  if (units > 0 || ships > 0)
    return refuse(400, "This supplier still owns " + std::to_string(units) + " unit(s) in inventory and " +
                           std::to_string(ships) + " shipment(s). Reassign that stock first.");
  db.run("DELETE FROM suppliers WHERE id=?", {id});
  audit_log(db, "supplier.delete", "supplier#" + std::to_string(id));
  db.commit();
  return ok({{"ok", true}});
}

// Each entry also names the bill or shipment it stands for by its id (null
// for the stock added day by day), so that the screen can open it.
Reply supplier_stock_ins(Ctx& ctx) {
  auto row = supplier_of_path(ctx);
  if (!row) return refuse(404, "Supplier not found.");
  Db& db = ctx.db();
  const int64_t id = (*row)["id"].get<int64_t>();
  const std::string key = sup_key(str_of(*row, "name"));
  json entries = json::array();
  // Phones already covered by a bill or a shipment, kept so that the day-by-day part below does
  // not count them again.
  std::set<int64_t> linked;
  // The left join keeps a bill without items, with 0 units.
  for (const auto& b : db.all("SELECT p.id, p.bill_no, p.date, p.total, count(i.id) AS units FROM purchases p "
                              "LEFT JOIN purchase_items i ON i.purchase_id = p.id WHERE p.supplier_id=? GROUP BY p.id",
                              {id})) {
    // A bill without a number is shown by its id: id 12 becomes "BILL-12".
    const std::string no = trim(str_of(b, "bill_no"));
    entries.push_back({{"kind", "bill"},
                       {"id", b["id"]},
                       {"ref", no.empty() ? "BILL-" + b["id"].dump() : no},
                       {"date", str_of(b, "date")},
                       {"units", int_of(b, "units")},
                       {"total", round2(num_of(b, "total"))},
                       {"status", "Purchase bill"}});
    // Every phone on the bill is noted, whatever supplier text the phone itself carries.
    for (const auto& i : db.all("SELECT phone_id FROM purchase_items WHERE purchase_id=?", {b["id"]}))
      linked.insert(int_of(i, "phone_id"));
  }
  for (const auto& text : supplier_texts(db, "shipments", key))
    for (const auto& s : db.all("SELECT id, ship_no, date, units, total, status FROM shipments WHERE supplier=?",
                                {text})) {
      const std::string status = str_of(s, "status");
      entries.push_back({{"kind", "shipment"},
                         {"id", s["id"]},
                         {"ref", str_of(s, "ship_no")},
                         {"date", str_of(s, "date")},
                         {"units", int_of(s, "units")},
                         {"total", round2(num_of(s, "total"))},
                         {"status", status.empty() ? "Pending" : status}});
      for (const auto& i : db.all("SELECT phone_id FROM shipment_items WHERE shipment_id=?", {s["id"]}))
        linked.insert(int_of(i, "phone_id"));
    }
  // Holds per day the number of phones and the sum of their buy prices.
  std::map<std::string, std::pair<int64_t, double>> days;
  for (const auto& text : supplier_texts(db, "phones", key)) {
    Query q(db,
            "SELECT id, substr(coalesce(nullif(purchase_date, ''), created_at, ''), 1, 10), purchase_price "
            "FROM phones WHERE supplier=?",
            {text});
    while (q.step()) {
      // With phones 4 and 5 on a bill and 6 on none, only 6 adds to its day's entry.
      if (linked.count(q.int_at(0))) continue;
      auto& d = days[q.text_at(1)];
      d.first += 1;
      d.second += q.num_at(2);
    }
  }
  for (const auto& [day, d] : days)
    entries.push_back({{"kind", "stock"},
                       {"id", nullptr},
                       {"ref", "Stock in"},
                       {"date", day},
                       {"units", d.first},
                       {"total", round2(d.second)},
                       {"status", "Added to inventory"}});
  std::vector<json> sorted(entries.begin(), entries.end());
  // Newest day first. Within a day the kinds run in reverse alphabetical order, so stock,
  // shipment, bill; equal entries keep the order they were gathered in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const json& a, const json& b) {
    const std::string da = a["date"], db_ = b["date"], ka = a["kind"], kb = b["kind"];
    return da != db_ ? da > db_ : ka > kb;
  });
  int64_t units = 0;
  double amount = 0;
  json first = json::array();
  for (size_t i = 0; i < sorted.size(); ++i) {
    units += sorted[i]["units"].get<int64_t>();
    amount += sorted[i]["total"].get<double>();
    // The sums run over all entries but only the newest 20 are sent: with 35 entries, the units
    // and amount still cover all 35.
    if (i < 20) first.push_back(sorted[i]);
  }
  return ok({{"entries", first}, {"units", units}, {"amount", round2(amount)}});
}

}  // namespace cv::purchasing
