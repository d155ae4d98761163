// The phone record as stored: inserting a new phone, and the limits of the
// fields every form that makes phones reads.
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/stock/stock.h"

namespace cv {

int64_t insert_phone(Db& db, const NewPhone& p) {
  db.run(
      "INSERT INTO phones(brand, model, variant, imei1, imei2, serial, storage, ram, color, condition, battery_health, "
      "warranty, purchase_price, sale_price, supplier, purchase_date, status, notes, created_at, sold_at, code, grade, "
      "purchase_currency, purchase_price_orig, fx_rate, payment_source, payment_person, payment_id, created_by) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, NULL, ?)",
      {p.brand, p.model, p.variant, p.imei1, p.imei2, p.serial, p.storage, p.ram, p.color, p.condition,
       p.battery_health, p.warranty, p.purchase_price, p.sale_price, p.supplier, p.purchase_date, p.status, p.notes,
       now_moment(), p.code, p.grade, p.purchase_currency, p.purchase_price_orig, p.fx_rate, p.payment_source,
       p.payment_person, p.created_by});
  return db.last_insert_id();
}

// The buy and sell prices: empty or missing is 0, otherwise a number of
// money. Gives the refusal to answer, if any.
std::optional<Reply> read_phone_prices(const json& body, double& buy, double& sell) {
  const NumberRule rule = money_rule("Prices", "Buy/Sell prices must be numbers.", "Prices cannot be negative.");
  // Both must read as numbers before either is checked for its sign.
  for (const char* key : {"purchase_price", "sale_price"})
    if (given(body, key) && !number_of(body[key])) return refuse(400, rule.not_number);
  if (auto r = read_number(body, "purchase_price", rule, 0, buy)) return r;
  return read_number(body, "sale_price", rule, 0, sell);
}

size_t phone_text_limit(const std::string& key) {
  if (key == "notes") return TEXT_NOTE;
  if (key == "imei1" || key == "imei2" || key == "serial" || key == "storage" || key == "ram" ||
      key == "battery_health" || key == "purchase_date")
    return TEXT_SHORT;
  return TEXT_NAME;
}


}  // namespace cv
