// Looking a phone up by what was scanned or typed: its stock code, an IMEI
// or its serial number; the answer is the phone's whole file.
#include "app/host/host.h"
#include "app/purchasing/purchasing.h"
#include "app/stock/handlers.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv::stock {

namespace {

// The searches run in a fixed order and the first hit wins: stock code, then IMEI, then serial
// number. The result is empty when none of them finds a row.
std::optional<Row> find_phone(Db& db, const std::string& text) {
  const std::string key = code_key(text);
  if (auto p = db.one("SELECT * FROM phones WHERE upper(code)=? LIMIT 1", {key})) return p;
  const std::string up = upper(trim(text));
  const std::string digits = digits_only(up);
  // Text with fewer than eight digits is not tried as an IMEI. MAX(id) picks the newest phone when
  // several rows carry the number in either column; with no match it is NULL, which equals no id,
  // so the search goes on to the serial.
  if (digits.size() >= 8) {
    if (auto p = db.one("SELECT * FROM phones WHERE id = (SELECT MAX(id) FROM ("
                        "SELECT id FROM phones WHERE imei1=? UNION ALL SELECT id FROM phones WHERE imei2=?))",
                        {digits, digits}))
      return p;
  }
  return db.one("SELECT * FROM phones WHERE upper(serial)=? ORDER BY id DESC LIMIT 1", {up});
}

}  // namespace

Reply lookup(Ctx& ctx) {
  const std::string& text = ctx.path_value("code");
  Db& db = ctx.db();
  auto found = find_phone(db, text);
  if (!found) return refuse(404, "No phone found for '" + text + "'. Check the code and try again.");
  Row phone = *found;
  const int64_t id = phone["id"].get<int64_t>();
  const bool owner = is_owner(ctx);

  json events = db.all("SELECT * FROM phone_events WHERE phone_id=? ORDER BY id", {id});
  if (!owner)
    for (auto& e : events) e["details"] = "";
  phone["events"] = events;
  if (owner) {
    phone["repairs"] = db.all("SELECT * FROM phone_repairs WHERE phone_id=? ORDER BY id DESC", {id});
    phone["repair_total"] = phone_repair_total(db, id);
    phone["discounts"] = db.all("SELECT * FROM phone_discounts WHERE phone_id=? ORDER BY id DESC", {id});
    phone["discount_total"] = phone_discount_total(db, id);
    phone["net_cost"] = phone_net_cost(db, id);
  }
  json qc = qc_of(db, id);
  qc.erase("checked_at");
  phone["qc"] = qc;
  if (owner) {
    // MAX(sale_id) picks the latest bill when the phone was sold more than once. Without a bill or
    // a return the key is still sent, as null.
    auto sale = db.one("SELECT * FROM sales WHERE id = (SELECT MAX(sale_id) FROM sale_items WHERE phone_id=?)", {id});
    phone["sale"] = sale ? *sale : json(nullptr);
    auto ret = db.one("SELECT * FROM returns WHERE phone_id=? ORDER BY id DESC LIMIT 1", {id});
    phone["return"] = ret ? *ret : json(nullptr);
  } else {
    // The cost keys are dropped here altogether, whereas masked() in phones.cpp keeps them as
    // null.
    for (const char* k : COST_FIELDS) phone.erase(k);
  }
  phone["settings"] = settings_json(db);
  return ok(phone);
}

}  // namespace cv::stock
