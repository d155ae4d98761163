// Making a bill: numbering, prices, discount, loyalty points, VAT, the first
// payment and the sold phones, all in one transaction.
#include <cmath>
#include <ctime>

#include "app/access/access.h"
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
  const std::string name = brand_model(phone);
  return name.empty() ? "#" + phone["id"].dump() : name;
}

// A sale as its steps fill it in. Each step reads and checks its part of the
// request and may refuse; nothing is written until every step has passed.
struct Sale {
  Sale(const json& request, bool by_owner) : body(request), owner(by_owner) {}
  const json& body;
  bool owner;
  std::map<std::string, std::string> settings;
  Rows phones;
  RequestCurrency cur;
  std::string invoice_no;
  int64_t counter = 0;
  std::vector<double> lines;  // the price of each phone on the bill
  double subtotal = 0;
  double discount = 0;
  std::string customer_phone, customer_name, notes, date, method;
  std::optional<Row> customer;
  bool new_customer = false;
  int64_t points_used = 0;
  double vat_percent = 0;
  bool own_vat = false;  // the request set a VAT rate other than the shop's
  // The payments made at the till, as method and amount: one, or the several
  // the request lists (cash and card).
  std::vector<std::pair<std::string, double>> payments;
  BillTotals totals;
  double profit = 0;
  double paid = 0;
  int64_t points_earned = 0;
  int64_t warranty_days = 0;
  std::string warranty_until;
};
using Step = std::optional<Reply>;

// The cart: every phone named, found and in stock.
Step read_cart(Db& db, Sale& s) {
  const json ids_in = s.body.value("phone_ids", json(nullptr));
  if (!ids_in.is_array() || ids_in.empty()) return refuse(400, "Select at least one phone to sell.");
  std::string placeholders;
  Params ids;
  for (const auto& v : ids_in) {
    auto id = id_of(v);
    if (!id) return refuse(400, "One of the selected phones was not found.");
    placeholders += placeholders.empty() ? "?" : ", ?";
    ids.push_back(*id);
  }
  s.phones = db.all("SELECT * FROM phones WHERE id IN (" + placeholders + ") ORDER BY id", ids);
  if (s.phones.size() != ids.size()) return refuse(400, "One of the selected phones was not found.");
  for (const auto& p : s.phones) {
    if (str_of(p, "status") != "In Stock")
      return refuse(400, brand_model(p) + " (" + str_of(p, "imei1") + ") is '" +
                             str_of(p, "status") + "' \u2014 only In Stock phones can be sold.");
  }
  return std::nullopt;
}

}  // namespace
}  // namespace cv::sales

namespace cv {

InvoiceNumber next_invoice(Db& db, const std::map<std::string, std::string>& settings, std::string prefix) {
  if (prefix.empty()) prefix = setting(settings, "invoice_prefix", "INV");
  if (prefix.empty()) prefix = "INV";
  InvoiceNumber n;
  n.counter = whole_of(json(setting(settings, "invoice_next", "1001"))).value_or(1001);
  n.invoice_no = prefix + "-" + std::to_string(n.counter);
  while (db.one("SELECT 1 FROM sales WHERE invoice_no=?", {n.invoice_no}))
    n.invoice_no = prefix + "-" + std::to_string(++n.counter);
  return n;
}

}  // namespace cv

namespace cv::sales {
namespace {

// The invoice number: the prefix asked for (or the shop's) and the next
// number of the counter that no bill holds yet.
Step number_invoice(Db& db, Sale& s) {
  const std::string prefix = trim(field_text(s.body, "invoice_prefix"));
  if (auto r = too_long(prefix, 20, "The invoice prefix")) return r;
  const InvoiceNumber next = next_invoice(db, s.settings, prefix);
  s.invoice_no = next.invoice_no;
  s.counter = next.counter;
  return std::nullopt;
}

// Each line's price: the one typed at the till for that phone, else its sale
// price. The subtotal is their plain sum (the bill editor rounds its own).
Step price_lines(Sale& s) {
  std::map<int64_t, double> typed;
  const json prices = s.body.value("prices", json::object());
  if (prices.is_object()) {
    for (auto it = prices.begin(); it != prices.end(); ++it) {
      auto key = whole_of(json(it.key()));
      if (!key) continue;
      const NumberRule rule = money_rule("A wholesale price", "Bad wholesale price for phone #" + it.key() + ".",
                                         "Wholesale prices cannot be negative.");
      double price = 0;
      if (auto r = read_number(it.value(), rule, price)) return r;
      typed[*key] = price;
    }
  }
  for (const auto& p : s.phones) {
    const int64_t id = p["id"].get<int64_t>();
    const double line = typed.count(id) ? typed[id] : num_of(p, "sale_price", 0);
    s.lines.push_back(line);
    s.subtotal += line;
  }
  // Only the owner gives a discount; staff's is left out, not refused.
  if (s.owner)
    return read_number(s.body, "discount",
                       money_rule("The discount", "The discount must be a number.", "The discount cannot be negative."),
                       0, s.discount);
  return std::nullopt;
}

// The typed texts, each within its length.
Step read_texts(Sale& s) {
  s.customer_phone = trim(field_text(s.body, "customer_phone"));
  s.customer_name = trim(field_text(s.body, "customer_name"));
  s.notes = trim(field_text(s.body, "notes"));
  s.date = trim(field_text(s.body, "date"));
  s.method = trim(field_text(s.body, "payment_method"));
  return too_long({{s.customer_phone, TEXT_SHORT, "The customer's phone number"},
                   {s.customer_name, TEXT_NAME, "The customer's name"},
                   {s.notes, TEXT_NOTE, "The notes"},
                   {s.date, TEXT_SHORT, "The date"},
                   {s.method, TEXT_SHORT, "The payment method"}});
}

// The customer: by id, else by phone number, else a new record, made only
// when the sale is written.
void find_customer(Db& db, Sale& s) {
  if (given(s.body, "customer_id")) {
    if (auto cid = id_of(s.body["customer_id"])) s.customer = db.one("SELECT * FROM customers WHERE id=?", {*cid});
  }
  if (!s.customer && !s.customer_phone.empty()) {
    s.customer = db.one("SELECT * FROM customers WHERE phone=?", {s.customer_phone});
    s.new_customer = !s.customer && (!sent(s.body, "create_customer") || truthy(s.body["create_customer"]));
  }
}

// Loyalty points the customer spends: never more than they hold, and never
// worth more than what is left of the bill after the discount.
Step redeem_points(Sale& s) {
  int64_t asked = 0;
  NumberRule rule{"Points to redeem", 0, static_cast<double>(POINTS_MAX), "Points to redeem must be a whole number.",
                  "Points to redeem cannot be negative.", ""};
  if (auto r = read_whole(s.body, "points_redeem", rule, 0, asked)) return r;
  if (asked > 0 && !s.customer && !s.new_customer)
    return refuse(400, "Add the customer (phone number) first to redeem points.");
  if (asked <= 0 || !s.customer) return std::nullopt;
  double point_value = setting_number(s.settings, "loyalty_value", 1);
  if (point_value <= 0) point_value = 1;
  s.points_used = std::max<int64_t>(std::min(asked, int_of(*s.customer, "points")), 0);
  double value = round2(static_cast<double>(s.points_used) * point_value);
  const double cap = std::max(s.subtotal - s.discount, 0.0);
  if (value > cap) {
    // Below points_used, so the cut to a whole number is defined.
    const double fit = std::floor(cap / point_value);
    if (fit < static_cast<double>(s.points_used)) s.points_used = static_cast<int64_t>(fit);
    value = round2(static_cast<double>(s.points_used) * point_value);
  }
  s.discount = round2(s.discount + value);
  return std::nullopt;
}

// VAT (the request's rate, else the shop's), the totals and the profit.
Step work_out_totals(Db& db, Sale& s) {
  s.vat_percent = setting_number(s.settings, "vat_percent", 5);
  if (s.vat_percent < 0 || s.vat_percent > 100) s.vat_percent = 5;
  const double shop_vat = s.vat_percent;
  if (auto r = read_number(s.body, "vat_percent", NumberRule{"VAT", 0, 100, "", "", ""}, s.vat_percent, s.vat_percent))
    return r;
  s.own_vat = s.vat_percent != shop_vat;
  s.totals = bill_totals(s.subtotal, s.discount, s.vat_percent);
  std::vector<ProfitLine> lines;
  for (size_t i = 0; i < s.phones.size(); ++i)
    lines.push_back({s.phones[i]["id"].get<int64_t>(), s.lines[i], num_of(s.phones[i], "purchase_price", 0)});
  s.profit = bill_profit(db, lines, s.discount);
  return std::nullopt;
}

// The price and loss guards: a line at 0.00 or a sale below cost goes ahead
// only when confirmed. Staff are never told the loss, nor given the profit:
// either would tell them the phones' cost.
Step guard(Sale& s) {
  const bool confirmed = truthy(s.body.value("confirm_loss", json(false)));
  if (confirmed) return std::nullopt;
  std::vector<std::string> unpriced;
  for (size_t i = 0; i < s.phones.size(); ++i)
    if (s.lines[i] <= 0) unpriced.push_back(phone_name(s.phones[i]));
  if (!unpriced.empty()) {
    std::string names;
    for (size_t i = 0; i < unpriced.size() && i < 4; ++i) names += (i ? ", " : "") + unpriced[i];
    if (unpriced.size() > 4) names += " ...";
    json extra = {{"needs_confirm", true}};
    if (s.owner) extra["profit"] = s.profit;
    return refuse(400,
                  "STOP: no price set for " + names +
                      ". The bill would total 0.00. Type a price in the POS price box (or edit the phone), or tick "
                      "confirm to record it as a 0.00 sale.",
                  extra);
  }
  if (s.profit >= 0) return std::nullopt;
  if (!s.owner)
    return refuse(400,
                  "STOP: this sale is below what the shop paid for the phone(s). The owner must approve it before "
                  "you go ahead.",
                  {{"needs_confirm", true}});
  return refuse(400,
                "STOP: this sale LOSES " + fixed2(std::fabs(s.profit)) + " " + setting(s.settings, "currency", "AED") +
                    ". Tick confirm to proceed.",
                {{"needs_confirm", true}, {"profit", s.profit}});
}

// The payments listed by the request, each taken up to what is left of the
// total (the rest of cash tendered is change, not money kept). The first is
// written even at 0, as a single payment is.
Step split_payments(Sale& s) {
  if (sent(s.body, "amount_paid")) return refuse(400, "Send either the payments or amount_paid, not both.");
  const json& list = s.body["payments"];
  if (!list.is_array() || list.empty() || list.size() > 5)
    return refuse(400, "Payments must be a list of one to five payments.");
  double left = s.totals.total;
  for (const json& p : list) {
    if (!p.is_object() || !present(p, "amount")) return refuse(400, "Each payment needs an amount.");
    std::string method = trim(field_text(p, "method"));
    if (auto r = too_long(method, TEXT_SHORT, "A payment method")) return r;
    if (method.empty()) method = "Cash";
    double amount = 0;
    if (auto r = read_number(p["amount"],
                             money_rule("A payment", "Each payment amount must be a number.",
                                        "A payment amount cannot be negative."),
                             amount))
      return r;
    const double taken = round2(std::min(amount, left));
    left = round2(left - taken);
    if (s.payments.empty() || taken > 0) s.payments.emplace_back(method, taken);
  }
  double paid = 0;
  for (const auto& [method, amount] : s.payments) paid += amount;
  s.paid = round2(paid);
  if (!given(s.body, "payment_method")) s.method = s.payments.front().first;
  return std::nullopt;
}

// The payments (never above the total), the points earned and the warranty.
Step payment_points_warranty(Sale& s) {
  double amount_paid = s.totals.total;
  if (present(s.body, "payments")) {
    if (auto r = split_payments(s)) return r;
    amount_paid = s.paid;
  } else if (sent(s.body, "amount_paid")) {
    if (auto r = read_number(s.body["amount_paid"],
                             money_rule("The paid amount", "Paid amount must be a number.", "Paid amount cannot be negative."),
                             amount_paid))
      return r;
  }
  s.paid = round2(std::min(amount_paid, s.totals.total));

  const double earn_rate = setting_number(s.settings, "loyalty_earn", 50);
  const bool has_customer = s.customer || s.new_customer;
  const double earned = has_customer && earn_rate > 0 ? std::floor(s.totals.total / earn_rate) : 0;
  s.points_earned = earned < static_cast<double>(POINTS_MAX) ? static_cast<int64_t>(earned) : POINTS_MAX;

  if (s.date.empty()) s.date = today();
  s.warranty_days = whole_of(json(setting(s.settings, "warranty_default_days", "365"))).value_or(365);
  if (s.warranty_days < 0 || s.warranty_days > DAYS_MAX) s.warranty_days = 365;
  if (auto r = read_whole(s.body, "warranty_days",
                          NumberRule{"Warranty days", 0, static_cast<double>(DAYS_MAX), "", "", ""}, s.warranty_days,
                          s.warranty_days))
    return r;
  s.warranty_until = s.warranty_days > 0 ? add_days(s.date, s.warranty_days) : "";
  if (s.method.empty()) s.method = "Cash";
  if (s.payments.empty()) s.payments.emplace_back(s.method, s.paid);
  return std::nullopt;
}

// A staff sale below cost, or at a VAT rate of the seller's own, goes ahead
// only with the owner's approval (a right owner PIN at the till). Taken last,
// when nothing else can refuse the sale, so an approval is never used up on a
// sale that is not made. A shop whose owner has no PIN cannot give one, and
// sells as before.
Step owner_approval(Db& db, Sale& s) {
  if (s.owner || (s.profit >= 0 && !s.own_vat) || !owner_pin_set(db)) return std::nullopt;
  if (take_owner_approval(trim(field_text(s.body, "owner_approval")))) return std::nullopt;
  return refuse(403,
                s.profit < 0 ? "The owner must approve this sale below cost with their PIN."
                             : "The owner must approve a change of VAT with their PIN.",
                {{"needs_pin", true}});
}

// Everything is checked: the customer, the bill, its lines, the phones, the
// counter, the first payment and the points, then the answer.
json write_sale(Db& db, Sale& s, const json& user) {
  const std::string now = now_moment();
  const json user_id = user.value("id", json(nullptr));
  if (s.new_customer) {
    db.run("INSERT INTO customers(name, phone, points, total_spent, visits, created_at) VALUES(?, ?, 0, 0, 0, ?)",
           {s.customer_name.empty() ? "Walk-in" : s.customer_name, s.customer_phone, now});
    s.customer = db.one("SELECT * FROM customers WHERE id=?", {db.last_insert_id()});
  }
  const BillTotals& t = s.totals;
  db.run(
      "INSERT INTO sales(invoice_no, date, customer_name, customer_phone, payment_method, subtotal, discount, "
      "vat_percent, vat_amount, total, profit, notes, created_at, user_id, customer_id, points_earned, "
      "points_redeemed, warranty_days, warranty_until, currency, fx_rate) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {s.invoice_no, s.date, s.customer_name, s.customer_phone, s.method, s.subtotal, s.discount, s.vat_percent,
       t.vat_amount, t.total, s.profit, s.notes, now, user_id, s.customer ? (*s.customer)["id"] : json(nullptr),
       s.points_earned, s.points_used, s.warranty_days, s.warranty_until, s.cur.code, s.cur.multiplier});
  const int64_t sale_id = db.last_insert_id();

  // The history names the customer as typed, untrimmed, as it always has.
  const std::string sold_to = sent(s.body, "customer_name") ? field_text(s.body, "customer_name") : "Walk-in";
  for (size_t i = 0; i < s.phones.size(); ++i) {
    const Row& p = s.phones[i];
    db.run("INSERT INTO sale_items(sale_id, phone_id, brand, model, imei1, price, color, storage, grade) "
           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {sale_id, p["id"], str_of(p, "brand"), str_of(p, "model"), str_of(p, "imei1"), s.lines[i],
            str_of(p, "color"), str_of(p, "storage"), str_of(p, "grade")});
    db.run("UPDATE phones SET status='Sold', sold_at=?, sale_price=? WHERE id=?", {now, s.lines[i], p["id"]});
    log_event(db, p["id"].get<int64_t>(), "sold", s.invoice_no + " - " + sold_to + " - " + fixed2(s.lines[i]));
  }
  db.run("UPDATE settings SET value=? WHERE key='invoice_next'", {std::to_string(s.counter + 1)});
  for (const auto& [method, amount] : s.payments)
    db.run("INSERT INTO payments(sale_id, amount, date, method, notes, user_id, created_at) "
           "VALUES(?, ?, ?, ?, 'at sale', ?, ?)",
           {sale_id, amount, s.date, method, user_id, now});

  int64_t customer_points = 0;
  if (s.customer) {
    const json cid = (*s.customer)["id"];
    db.run("UPDATE customers SET points = points + ?, total_spent = total_spent + ?, visits = visits + 1 WHERE id=?",
           {s.points_earned - s.points_used, t.total, cid});
    if (s.points_earned > 0)
      db.run("INSERT INTO loyalty_tx(customer_id, sale_id, points, kind, created_at) VALUES(?, ?, ?, 'earn', ?)",
             {cid, sale_id, s.points_earned, now});
    if (s.points_used > 0)
      db.run("INSERT INTO loyalty_tx(customer_id, sale_id, points, kind, created_at) VALUES(?, ?, ?, 'redeem', ?)",
             {cid, sale_id, -s.points_used, now});
    customer_points = db.scalar("SELECT points FROM customers WHERE id=?", {cid}).get<int64_t>();
  }

  std::string detail = s.invoice_no + " total=" + fixed2(t.total) + " paid=" + fixed2(s.paid) +
                       " by=" + user.value("username", std::string());
  if (s.cur.multiplier != 0 && s.cur.multiplier != 1)
    detail += " (" + fixed2(t.total / s.cur.multiplier) + " " + s.cur.code + ")";
  audit_log(db, "sale", detail);

  json answer = {{"id", sale_id},
                 {"invoice_no", s.invoice_no},
                 {"total", t.total},
                 {"items", s.phones.size()},
                 {"paid", s.paid},
                 {"balance", round2(t.total - s.paid)},
                 {"profit", s.profit},
                 {"currency", s.cur.code},
                 {"fx_rate", s.cur.multiplier},
                 {"total_in_currency", s.cur.multiplier != 0 ? round2(t.total / s.cur.multiplier) : t.total},
                 {"points_earned", s.points_earned},
                 {"points_redeemed", s.points_used},
                 {"customer_points", customer_points}};
  // The profit tells the phones' cost: staff never see it.
  if (!s.owner) answer.erase("profit");
  return answer;
}

}  // namespace

Reply create_sale(Ctx& ctx) {
  // Every step reads through the request's connection, inside the write
  // transaction the frame begins for it: a racing sale waits and then sees
  // the phones already sold.
  Db& db = ctx.db();
  Sale s(ctx.object_body(), is_owner(ctx));
  if (auto r = read_cart(db, s)) return *r;
  s.settings = settings_of(db);
  s.cur = req_currency(db, s.body);
  if (s.cur.refusal) return *s.cur.refusal;
  if (auto r = number_invoice(db, s)) return *r;
  if (auto r = price_lines(s)) return *r;
  if (auto r = read_texts(s)) return *r;
  find_customer(db, s);
  if (auto r = redeem_points(s)) return *r;
  if (auto r = work_out_totals(db, s)) return *r;
  if (auto r = guard(s)) return *r;
  if (auto r = payment_points_warranty(s)) return *r;
  if (auto r = owner_approval(db, s)) return *r;
  json answer = write_sale(db, s, ctx.user);
  db.commit();
  return ok(std::move(answer));
}

}  // namespace cv::sales
