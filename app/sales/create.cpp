// Making a bill: numbering, prices, discount, loyalty points, VAT, the first
// payment and the sold phones, all in one transaction.
#include <cmath>
#include <ctime>

#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/purchasing/purchasing.h"
#include "app/sales/handlers.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv::sales {

namespace {

// A setting read as a number, or the fallback when it does not read as one.
double setting_number(const std::map<std::string, std::string>& s, const char* key, double fallback) {
  auto it = s.find(key);
  if (it == s.end()) return fallback;
  auto n = number_of(json(it->second));
  return n ? *n : fallback;
}

// date + days as "%Y-%m-%d"; '' when date is not a real "%Y-%m-%d" day
// (strptime alone takes 2024-02-30, which mktime would move into March).
std::string add_days(const std::string& date, int64_t days) {
  std::tm tm{};
  const char* end = strptime(date.c_str(), "%Y-%m-%d", &tm);
  if (!end || *end != '\0' || date.size() != 10) return "";
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::tm check = tm;
  char buf[16];
  if (std::mktime(&check) == -1 || !std::strftime(buf, sizeof buf, "%Y-%m-%d", &check) || date != buf) return "";
  tm.tm_mday += static_cast<int>(days);
  if (std::mktime(&tm) == -1) return "";
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string phone_name(const Row& phone) {
  std::string name = trim(str_of(phone, "brand") + " " + str_of(phone, "model"));
  return name.empty() ? "#" + phone["id"].dump() : name;
}

}  // namespace

Reply create_sale(Ctx& ctx) {
  const json& body = ctx.object_body();
  const bool owner = ctx.user.value("role", std::string()) == "owner";
  // Every check below reads through the request's connection, inside the
  // write transaction the frame begins for it: a racing sale waits and then
  // sees the phones already sold.
  Db& db = ctx.db();

  const json ids_in = body.value("phone_ids", json(nullptr));
  if (!ids_in.is_array() || ids_in.empty()) return refuse(400, "Select at least one phone to sell.");
  std::vector<int64_t> ids;
  for (const auto& v : ids_in) {
    auto id = id_of(v);
    if (!id) return refuse(400, "One of the selected phones was not found.");
    ids.push_back(*id);
  }
  std::string placeholders;
  Params id_params;
  for (int64_t id : ids) {
    placeholders += placeholders.empty() ? "?" : ", ?";
    id_params.push_back(id);
  }
  const Rows phones = db.all("SELECT * FROM phones WHERE id IN (" + placeholders + ") ORDER BY id", id_params);
  if (phones.size() != ids.size()) return refuse(400, "One of the selected phones was not found.");
  for (const auto& p : phones) {
    if (str_of(p, "status") != "In Stock")
      return refuse(400, str_of(p, "brand") + " " + str_of(p, "model") + " (" + str_of(p, "imei1") + ") is '" +
                             str_of(p, "status") + "' \u2014 only In Stock phones can be sold.");
  }

  const auto settings = get_settings_dict();
  RequestCurrency cur = req_currency(db, body);
  if (cur.refusal) return *cur.refusal;

  std::string prefix = trim(field_text(body, "invoice_prefix"));
  if (auto r = too_long(prefix, 20, "The invoice prefix")) return *r;
  if (prefix.empty()) prefix = setting(settings, "invoice_prefix", "INV");
  if (prefix.empty()) prefix = "INV";
  int64_t counter = whole_of(json(setting(settings, "invoice_next", "1001"))).value_or(1001);
  std::string invoice_no = prefix + "-" + std::to_string(counter);
  while (db.one("SELECT 1 FROM sales WHERE invoice_no=?", {invoice_no}))
    invoice_no = prefix + "-" + std::to_string(++counter);

  std::map<int64_t, double> overrides;
  const json prices = body.value("prices", json::object());
  if (prices.is_object()) {
    for (auto it = prices.begin(); it != prices.end(); ++it) {
      auto key = whole_of(json(it.key()));
      if (!key) continue;
      const NumberRule rule = money_rule("A wholesale price", "Bad wholesale price for phone #" + it.key() + ".",
                                         "Wholesale prices cannot be negative.");
      double price = 0;
      if (auto r = read_number(it.value(), rule, price)) return *r;
      overrides[*key] = price;
    }
  }
  std::vector<double> lines;
  double subtotal = 0;
  for (const auto& p : phones) {
    const int64_t id = p["id"].get<int64_t>();
    const double line = overrides.count(id) ? overrides[id] : num_of(p, "sale_price", 0);
    lines.push_back(line);
    subtotal += line;
  }
  double discount = 0;
  if (owner) {
    if (auto r = read_number(body, "discount", money_rule("The discount", "The discount must be a number.",
                                                          "The discount cannot be negative."),
                             0, discount))
      return *r;
  }

  // Typed texts, each within its length.
  const std::string customer_phone = trim(field_text(body, "customer_phone"));
  const std::string customer_name = trim(field_text(body, "customer_name"));
  const std::string notes = trim(field_text(body, "notes"));
  std::string date = trim(field_text(body, "date"));
  std::string method = trim(field_text(body, "payment_method"));
  if (auto r = too_long({{customer_phone, TEXT_SHORT, "The customer's phone number"},
                         {customer_name, TEXT_NAME, "The customer's name"},
                         {notes, TEXT_NOTE, "The notes"},
                         {date, TEXT_SHORT, "The date"},
                         {method, TEXT_SHORT, "The payment method"}}))
    return *r;

  // The customer: by id, else by phone number, else a new record, made once
  // every check has passed.
  std::optional<Row> customer;
  if (given(body, "customer_id")) {
    if (auto cid = id_of(body["customer_id"])) customer = db.one("SELECT * FROM customers WHERE id=?", {*cid});
  }
  bool new_customer = false;
  if (!customer && !customer_phone.empty()) {
    customer = db.one("SELECT * FROM customers WHERE phone=?", {customer_phone});
    new_customer = !customer && (!body.contains("create_customer") || truthy(body["create_customer"]));
  }
  const bool has_customer = customer || new_customer;

  int64_t asked = 0;
  NumberRule points_rule{"Points to redeem", 0, static_cast<double>(POINTS_MAX), "Points to redeem must be a whole number.",
                         "Points to redeem cannot be negative.", ""};
  if (auto r = read_whole(body, "points_redeem", points_rule, 0, asked)) return *r;
  if (asked > 0 && !has_customer) return refuse(400, "Add the customer (phone number) first to redeem points.");
  int64_t points_used = 0;
  if (asked > 0 && customer) {
    double point_value = setting_number(settings, "loyalty_value", 1);
    if (point_value <= 0) point_value = 1;
    points_used = std::max<int64_t>(std::min(asked, int_of(*customer, "points")), 0);
    double value = round2(static_cast<double>(points_used) * point_value);
    const double cap = std::max(subtotal - discount, 0.0);
    if (value > cap) {
      // Below points_used, so the cut to a whole number is defined.
      const double fit = std::floor(cap / point_value);
      if (fit < static_cast<double>(points_used)) points_used = static_cast<int64_t>(fit);
      value = round2(static_cast<double>(points_used) * point_value);
    }
    discount = round2(discount + value);
  }

  double vat_percent = setting_number(settings, "vat_percent", 5);
  if (vat_percent < 0 || vat_percent > 100) vat_percent = 5;
  if (auto r = read_number(body, "vat_percent", NumberRule{"VAT", 0, 100, "", "", ""}, vat_percent, vat_percent))
    return *r;
  const double taxable = std::max(subtotal - discount, 0.0);
  const double vat_amount = round2(taxable * vat_percent / 100);
  const double total = round2(taxable + vat_amount);
  double margin = 0;
  for (size_t i = 0; i < phones.size(); ++i) {
    const int64_t id = phones[i]["id"].get<int64_t>();
    margin += lines[i] - num_of(phones[i], "purchase_price", 0) - phone_repair_total(db, id) +
              phone_discount_total(db, id);
  }
  const double profit = round2(margin - discount);

  // Staff may confirm a 0.00 line, never a loss: a refusal that names the
  // loss (or carries the profit) would tell them the phones' cost.
  const bool confirmed = truthy(body.value("confirm_loss", json(false)));
  if (!confirmed) {
    std::vector<std::string> unpriced;
    for (size_t i = 0; i < phones.size(); ++i)
      if (lines[i] <= 0) unpriced.push_back(phone_name(phones[i]));
    if (!unpriced.empty()) {
      std::string names;
      for (size_t i = 0; i < unpriced.size() && i < 4; ++i) names += (i ? ", " : "") + unpriced[i];
      if (unpriced.size() > 4) names += " ...";
      json extra = {{"needs_confirm", true}};
      if (owner) extra["profit"] = profit;
      return refuse(400,
                    "STOP: no price set for " + names +
                        ". The bill would total 0.00. Type a price in the POS price box (or edit the phone), or tick "
                        "confirm to record it as a 0.00 sale.",
                    extra);
    }
  }
  // Staff are asked to fetch the owner's approval without being told the
  // loss: its amount would tell them the phones' cost.
  if (profit < 0 && !confirmed && !owner)
    return refuse(400,
                  "STOP: this sale is below what the shop paid for the phone(s). The owner must approve it before "
                  "you go ahead.",
                  {{"needs_confirm", true}});
  if (profit < 0 && !confirmed)
    return refuse(400,
                  "STOP: this sale LOSES " + fixed2(std::fabs(profit)) + " " + setting(settings, "currency", "AED") +
                      ". Tick confirm to proceed.",
                  {{"needs_confirm", true}, {"profit", profit}});

  double amount_paid = total;
  if (body.contains("amount_paid")) {
    if (auto r = read_number(body["amount_paid"],
                             money_rule("The paid amount", "Paid amount must be a number.", "Paid amount cannot be negative."),
                             amount_paid))
      return *r;
  }
  const double paid = round2(std::min(amount_paid, total));

  const double earn_rate = setting_number(settings, "loyalty_earn", 50);
  const double earned = has_customer && earn_rate > 0 ? std::floor(total / earn_rate) : 0;
  const int64_t points_earned = earned < static_cast<double>(POINTS_MAX) ? static_cast<int64_t>(earned) : POINTS_MAX;

  const std::string now = now_moment();
  if (date.empty()) date = today();
  int64_t warranty_days = whole_of(json(setting(settings, "warranty_default_days", "365"))).value_or(365);
  if (warranty_days < 0 || warranty_days > DAYS_MAX) warranty_days = 365;
  if (auto r = read_whole(body, "warranty_days", NumberRule{"Warranty days", 0, static_cast<double>(DAYS_MAX), "", "", ""},
                          warranty_days, warranty_days))
    return *r;
  const std::string warranty_until = warranty_days > 0 ? add_days(date, warranty_days) : "";
  if (method.empty()) method = "Cash";
  const json user_id = ctx.user.value("id", json(nullptr));

  // Everything is checked: the writes.
  if (new_customer) {
    db.run("INSERT INTO customers(name, phone, points, total_spent, visits, created_at) VALUES(?, ?, 0, 0, 0, ?)",
           {customer_name.empty() ? "Walk-in" : customer_name, customer_phone, now});
    customer = db.one("SELECT * FROM customers WHERE id=?", {db.last_insert_id()});
  }
  db.run(
      "INSERT INTO sales(invoice_no, date, customer_name, customer_phone, payment_method, subtotal, discount, "
      "vat_percent, vat_amount, total, profit, notes, created_at, user_id, customer_id, points_earned, "
      "points_redeemed, warranty_days, warranty_until, currency, fx_rate) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {invoice_no, date, customer_name, customer_phone, method, subtotal, discount, vat_percent, vat_amount, total,
       profit, notes, now, user_id, customer ? (*customer)["id"] : json(nullptr), points_earned, points_used,
       warranty_days, warranty_until, cur.code, cur.multiplier});
  const int64_t sale_id = db.last_insert_id();

  const std::string sold_to = body.contains("customer_name") ? field_text(body, "customer_name") : "Walk-in";
  for (size_t i = 0; i < phones.size(); ++i) {
    const Row& p = phones[i];
    db.run("INSERT INTO sale_items(sale_id, phone_id, brand, model, imei1, price, color, storage, grade) "
           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {sale_id, p["id"], str_of(p, "brand"), str_of(p, "model"), str_of(p, "imei1"), lines[i], str_of(p, "color"),
            str_of(p, "storage"), str_of(p, "grade")});
    db.run("UPDATE phones SET status='Sold', sold_at=?, sale_price=? WHERE id=?", {now, lines[i], p["id"]});
    log_event(db, p["id"].get<int64_t>(), "sold", invoice_no + " - " + sold_to + " - " + fixed2(lines[i]));
  }
  db.run("UPDATE settings SET value=? WHERE key='invoice_next'", {std::to_string(counter + 1)});
  db.run("INSERT INTO payments(sale_id, amount, date, method, notes, user_id, created_at) VALUES(?, ?, ?, ?, 'at sale', ?, ?)",
         {sale_id, paid, date, method, user_id, now});

  int64_t customer_points = 0;
  if (customer) {
    const json cid = (*customer)["id"];
    db.run("UPDATE customers SET points = points + ?, total_spent = total_spent + ?, visits = visits + 1 WHERE id=?",
           {points_earned - points_used, total, cid});
    if (points_earned > 0)
      db.run("INSERT INTO loyalty_tx(customer_id, sale_id, points, kind, created_at) VALUES(?, ?, ?, 'earn', ?)",
             {cid, sale_id, points_earned, now});
    if (points_used > 0)
      db.run("INSERT INTO loyalty_tx(customer_id, sale_id, points, kind, created_at) VALUES(?, ?, ?, 'redeem', ?)",
             {cid, sale_id, -points_used, now});
    customer_points = db.scalar("SELECT points FROM customers WHERE id=?", {cid}).get<int64_t>();
  }

  std::string detail = invoice_no + " total=" + fixed2(total) + " paid=" + fixed2(paid) +
                       " by=" + ctx.user.value("username", std::string());
  if (cur.multiplier != 0 && cur.multiplier != 1) detail += " (" + fixed2(total / cur.multiplier) + " " + cur.code + ")";
  audit_log(db, "sale", detail);
  db.commit();

  json answer = {{"id", sale_id},
             {"invoice_no", invoice_no},
             {"total", total},
             {"items", phones.size()},
             {"paid", paid},
             {"balance", round2(total - paid)},
             {"profit", profit},
             {"currency", cur.code},
             {"fx_rate", cur.multiplier},
             {"total_in_currency", cur.multiplier != 0 ? round2(total / cur.multiplier) : total},
             {"points_earned", points_earned},
             {"points_redeemed", points_used},
             {"customer_points", customer_points}};
  // The profit tells the phones' cost: staff never see it.
  if (!owner) answer.erase("profit");
  return ok(std::move(answer));
}

}  // namespace cv::sales
