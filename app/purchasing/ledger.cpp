// The stock cost ledger: every payment for stock, repair costs and supplier
// refunds booked against its money source. A booking from the drawer also
// writes the drawer row that shows the cash leaving (or entering) the till;
// its reference "sp#<ledger id>" ties the two together.
#include <utf8proc.h>

#include <algorithm>

#include "app/host/host.h"
#include "app/purchasing/purchasing.h"
#include "app/store/store.h"

namespace cv {

// Books money against the four sources, takes bookings back, adds up a phone's costs and matches
// supplier names loosely. The three record functions go through book, which writes the ledger row
// first because the drawer row's reference needs its id. Reversal follows that link from the
// ledger to the drawer before it deletes the ledger rows. A phone's totals come from its cost
// tables, not from the ledger. Nothing here commits: the caller's transaction holds a cost and its
// booking together.
const std::vector<std::string> PAY_SOURCES = {"Drawer", "Bank", "Outside", "Partner"};

bool is_pay_source(const std::string& source) {
  return std::find(PAY_SOURCES.begin(), PAY_SOURCES.end(), source) != PAY_SOURCES.end();
}

namespace {

// The direction of the cash lies in kind and dtype; the drawer amount itself is positive both
// ways.
struct DrawerRow {
  const char* kind;    // "out" or "in"
  std::string reason;  // "Stock payment - ...", "Repair - ...", "Discount - ..."
  const char* dtype;   // "paidout" or "paidin"
};

std::optional<int64_t> book(Db& db, const std::string& raw_source, const std::string& person, double amount,
                            const std::string& ref, const std::string& kind, const std::string& date, bool refund,
                            const DrawerRow& drawer) {
  const std::string source = trim(raw_source);
  // The match is exact after trimming, so "drawer" in lower case books nothing.
  if (!is_pay_source(source)) return std::nullopt;
  const double rounded = round2(amount);
  // Tested after rounding, so an amount that rounds to zero books nothing. Written as a negation
  // so that NaN is refused too.
  if (!(rounded > 0)) return std::nullopt;
  std::string day = trim(date);
  if (day.empty()) day = today();
  // Taken once, so the ledger row and the drawer row carry the same moment.
  const std::string now = now_moment();
  const json user_id = request_user_id();
  // A refund is stored negative, so a plain sum nets it out: 200 paid and 50 refunded add up to
  // 150.
  db.run("INSERT INTO stock_payments(date, ref, kind, source, person, amount, user_id, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
         {day, ref, kind, source, trim(person), refund ? -rounded : rounded, user_id, now});
  // Read before the drawer insert, which would replace the last id.
  const int64_t id = db.last_insert_id();
  if (source == "Drawer") {
    db.run("INSERT INTO drawer(date, kind, amount, method, reason, ref, user_id, created_at, dtype) "
           "VALUES(?, ?, ?, 'Cash', ?, ?, ?, ?, ?)",
           {day, drawer.kind, rounded, drawer.reason, "sp#" + std::to_string(id), user_id, now, drawer.dtype});
  }
  return id;
}

double sum_amounts(Db& db, const char* table, int64_t phone_id) {
  // The table name is joined into the SQL, so it must be a fixed name from the code. With no rows
  // the sum is 0, not null.
  json v = db.scalar(std::string("SELECT COALESCE(SUM(amount), 0) FROM ") + table + " WHERE phone_id=?", {phone_id});
  return round2(v.is_number() ? v.get<double>() : 0.0);
}

}  // namespace

std::optional<int64_t> record_stock_payment(Db& db, const std::string& source, const std::string& person, double amount,
                                            const std::string& ref, const std::string& kind, const std::string& date) {
  return book(db, source, person, amount, ref, kind, date, false, {"out", "Stock payment - " + ref, "paidout"});
}

std::optional<int64_t> record_repair_payment(Db& db, const std::string& source, const std::string& person,
                                             double amount, const std::string& ref, const std::string& label,
                                             const std::string& date) {
  return book(db, source, person, amount, ref, "repair", date, false, {"out", "Repair - " + label, "paidout"});
}

std::optional<int64_t> record_discount_refund(Db& db, const std::string& source, const std::string& person,
                                              double amount, const std::string& ref, const std::string& label,
                                              const std::string& date) {
  return book(db, source, person, amount, ref, "discount", date, true, {"in", "Discount - " + label, "paidin"});
}

void reverse_stock_payments(Db& db, const std::string& ref) {
  // The drawer rows go first, because their references are built from ledger ids that the second
  // delete removes.
  for (const auto& r : db.all("SELECT id FROM stock_payments WHERE ref=? AND source='Drawer'", {ref}))
    db.run("DELETE FROM drawer WHERE ref=?", {"sp#" + r["id"].dump()});
  db.run("DELETE FROM stock_payments WHERE ref=?", {ref});
}

double phone_repair_total(Db& db, int64_t phone_id) { return sum_amounts(db, "phone_repairs", phone_id); }
double phone_discount_total(Db& db, int64_t phone_id) { return sum_amounts(db, "phone_discounts", phone_id); }

double phone_net_cost(Db& db, int64_t phone_id) {
  json price = db.scalar("SELECT purchase_price FROM phones WHERE id=?", {phone_id});
  // A null price can mean no such phone or a phone without a price. The second query tells them
  // apart: the latter still gets its repairs and discounts counted.
  if (price.is_null() && !db.one("SELECT 1 FROM phones WHERE id=?", {phone_id})) return 0.0;
  const double buy = price.is_number() ? price.get<double>() : 0.0;
  // A price of 500 with 40 in repairs and 25 in discounts gives 515.
  return round2(buy + phone_repair_total(db, phone_id) - phone_discount_total(db, phone_id));
}

void remove_phone_costs(Db& db, int64_t phone_id) {
  for (const auto& r : db.all("SELECT id, ref FROM phone_repairs WHERE phone_id=?", {phone_id})) {
    std::string ref = str_of(r, "ref");
    // A row without a stored reference falls back to the form add_cost builds: row 7 gives "rp#7".
    reverse_stock_payments(db, ref.empty() ? "rp#" + r["id"].dump() : ref);
  }
  for (const auto& r : db.all("SELECT id, ref FROM phone_discounts WHERE phone_id=?", {phone_id})) {
    std::string ref = str_of(r, "ref");
    reverse_stock_payments(db, ref.empty() ? "dc#" + r["id"].dump() : ref);
  }
  // Deleted only after the loops, which read the references from these rows.
  db.run("DELETE FROM phone_repairs WHERE phone_id=?", {phone_id});
  db.run("DELETE FROM phone_discounts WHERE phone_id=?", {phone_id});
}

std::string sup_key(const std::string& name) {
  // Lower case and without white space, both in Unicode's sense: "Ｓｔａｒ"
  // and a no-break space count as the letters and the blank they are. A
  // byte that does not read as UTF-8 is kept as it is.
  std::string key;
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  const auto n = static_cast<utf8proc_ssize_t>(name.size());
  for (utf8proc_ssize_t i = 0; i < n;) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t len = utf8proc_iterate(s + i, n - i, &c);
    if (len <= 0) {
      // One raw byte is taken and the index moves by one, so the loop ends on broken input too.
      key += name[static_cast<size_t>(i)];
      ++i;
      continue;
    }
    i += len;
    const utf8proc_property_t* p = utf8proc_get_property(c);
    // The category covers space separators such as the no-break space; the bidi classes add tabs
    // and line breaks, which are control characters by category.
    if (p->category == UTF8PROC_CATEGORY_ZS || p->bidi_class == UTF8PROC_BIDI_CLASS_WS ||
        p->bidi_class == UTF8PROC_BIDI_CLASS_B || p->bidi_class == UTF8PROC_BIDI_CLASS_S)
      continue;
    // Four bytes hold the longest UTF-8 form of one character.
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t out = utf8proc_encode_char(utf8proc_tolower(c), buf);
    key.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(out));
  }
  return key;
}

std::optional<int64_t> ensure_supplier(Db& db, const std::string& raw_name) {
  const std::string name = trim(raw_name);
  if (name.empty()) return std::nullopt;
  const std::string key = sup_key(name);
  // Keys exist only in code, so every supplier is compared here. The lowest id wins, and the
  // spelling in the book stays as it is.
  for (const auto& r : db.all("SELECT id, name FROM suppliers ORDER BY id"))
    if (sup_key(str_of(r, "name")) == key) return r["id"].get<int64_t>();
  db.run("INSERT INTO suppliers(name, created_at) VALUES(?, ?)", {name, now_moment()});
  return db.last_insert_id();
}

}  // namespace cv
