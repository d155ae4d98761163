// Messages for the shop's customers as chat-app links: a phone number in the
// form a link needs, the WhatsApp click-to-chat link, and the share answers
// ({text, url, has_phone}) the interface offers. Nothing is sent from here:
// the user presses send in the chat app.
#include <fmt/format.h>

#include "app/access/access.h"
#include "app/documents/documents.h"
#include "app/documents/handlers.h"
#include "app/documents/messages.h"
#include "app/host/host.h"
#include "app/host/platform.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv {

namespace {

// WhatsApp's click-to-chat host; the number follows as the path.
constexpr const char* WA_HOST = "wa.me";
const std::string WA_BASE = std::string("https://") + WA_HOST + "/";

// The text as a query value: UTF-8 bytes, all but letters, digits and
// "_.-~/" as %XX with capital hex digits.
std::string percent_encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
        c == '-' || c == '~' || c == '/')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// A message and the link that opens it in a chat with raw_phone, with the
// shop's default country code. The text comes back even without a number,
// so the user can still copy it.
json share_answer(const std::string& text, const std::string& raw_phone,
                  const std::map<std::string, std::string>& settings) {
  const std::string cc = setting(settings, "default_cc", "971");
  const auto url = wa_link(raw_phone, text, cc);
  return {{"text", text}, {"url", url ? json(*url) : json(nullptr)}, {"has_phone", !norm_phone(raw_phone, cc).empty()}};
}

// The sale or repair a share path names, or nothing.
std::optional<Row> record_of(Ctx& ctx, const char* table, const char* key) {
  const auto id = path_id(ctx.path_value(key));
  if (!id) return std::nullopt;
  return ctx.db().one(std::string("SELECT * FROM ") + table + " WHERE id=?", {*id});
}

// Everything owed over all bills, by the due rule every bill answer follows:
// a refund paid on a return is not owed again. Bills paid over their total
// count with what they are over, as the dashboard's sum of dues does.
double dues_outstanding(Db& db) {
  const auto refunds = refunds_by_bill(db);
  Query bills(db, "SELECT id, total, COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0) FROM sales s");
  double owed = 0;
  while (bills.step()) {
    auto refund = refunds.find(bills.int_at(0));
    owed += due_after_refunds(bills.num_at(1), bills.num_at(2), refund == refunds.end() ? 0.0 : refund->second);
  }
  return round2(owed);
}

}  // namespace

std::string norm_phone(const std::string& raw, const std::string& cc) {
  const std::string text = trim(raw);
  const std::string digits = digits_only(text);
  const std::string code = digits_only(cc);
  // "00" is the international prefix and "+" marks a number already
  // international; only a local number gets the country code.
  if (digits.starts_with("00")) return digits.substr(2);
  if (text.starts_with("+") || digits.empty() || digits.starts_with(code)) return digits;
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "" : code + digits.substr(first);
}

std::optional<std::string> wa_link(const std::string& raw, const std::string& text, const std::string& cc) {
  const std::string number = norm_phone(raw, cc);
  if (number.empty()) return std::nullopt;
  return WA_BASE + number + "?text=" + percent_encode(text);
}

bool wa_link_ok(const std::string& url) {
  // Printable ASCII only: the link is handed to another program as it is.
  for (unsigned char c : url)
    if (c <= ' ' || c >= 0x7f) return false;
  const size_t colon = url.find("://");
  if (colon == std::string::npos || upper(url.substr(0, colon)) != "HTTPS") return false;
  const size_t host_at = colon + 3;
  const size_t path_at = url.find_first_of("/?#", host_at);
  // The host alone: no user part, no port.
  if (upper(url.substr(host_at, path_at == std::string::npos ? std::string::npos : path_at - host_at)) != upper(WA_HOST))
    return false;
  if (path_at == std::string::npos || url[path_at] != '/') return false;
  const size_t path_end = url.find_first_of("?#", path_at);
  const std::string number = url.substr(path_at + 1, path_end == std::string::npos ? std::string::npos : path_end - path_at - 1);
  return !number.empty() && digits_only(number) == number;
}

namespace documents {

Reply share_bill(Ctx& ctx) {
  const auto sid = path_id(ctx.path_value("sid"));
  Db& db = ctx.db();
  const auto sale = sid ? db.one("SELECT * FROM sales WHERE id=?", {*sid}) : std::nullopt;
  if (!sale) return refuse(404, "Not found");
  const auto settings = settings_of(db);
  const std::string text = bill_text(db, *sale, bill_items(db, *sid), settings);
  return ok(share_answer(text, str_of(*sale, "customer_phone"), settings));
}

Reply share_due(Ctx& ctx) {
  const auto sale = record_of(ctx, "sales", "sid");
  if (!sale) return refuse(404, "Not found");
  Db& db = ctx.db();
  const int64_t sid = int_of(*sale, "id");
  const double total = num_of(*sale, "total");
  // What is owed follows the due rule of the dues list; what was paid is the
  // money as the bill shows it.
  const SaleMoney money = sale_money(db, sid, total);
  const auto settings = settings_of(db);
  const std::string text = due_text(*sale, money.paid, due_balance(db, sid, total), settings);
  return ok(share_answer(text, str_of(*sale, "customer_phone"), settings));
}

Reply share_repair(Ctx& ctx) {
  const auto job = record_of(ctx, "repairs", "rid");
  if (!job) return refuse(404, "Not found");
  const auto settings = settings_of(ctx.db());
  return ok(share_answer(repair_text(*job, settings), str_of(*job, "customer_phone"), settings));
}

Reply share_warranty(Ctx& ctx) {
  const auto sale = record_of(ctx, "sales", "sid");
  if (!sale) return refuse(404, "Not found");
  Db& db = ctx.db();
  const auto settings = settings_of(db);
  const std::string text = warranty_text(*sale, bill_items(db, int_of(*sale, "id")), settings);
  return ok(share_answer(text, str_of(*sale, "customer_phone"), settings));
}

Reply share_daily(Ctx& ctx) {
  Db& db = ctx.db();
  DailyFigures f;
  f.date = today();
  const Row day = *db.one("SELECT count(*) AS n, total(total) AS revenue, total(profit) AS profit FROM sales WHERE date=?",
                          {f.date});
  f.bills = int_of(day, "n");
  f.revenue = round2(num_of(day, "revenue"));
  f.profit = round2(num_of(day, "profit"));
  // Money taken later against a balance: neither the payment made with the
  // bill nor a refund paid back on a return or an edit.
  f.collected = round2(num_of(*db.one("SELECT total(amount) AS t FROM payments WHERE date=? AND amount > 0 AND "
                                      "COALESCE(notes, '') <> 'at sale'",
                                      {f.date}),
                              "t"));
  f.outstanding = dues_outstanding(db);
  f.repairs_ready = int_of(*db.one("SELECT count(*) AS n FROM repairs WHERE status='Ready'"), "n");
  if (auto top = db.one("SELECT user_id, total(total) AS t FROM sales WHERE date=? GROUP BY user_id "
                        "ORDER BY t DESC, min(id) LIMIT 1",
                        {f.date}))
    f.top_seller = std::pair{username_of(db, (*top)["user_id"]), round2(num_of(*top, "t"))};
  const auto settings = settings_of(db);
  return ok(share_answer(daily_text(f, settings), setting(settings, "owner_whatsapp"), settings));
}

Reply open_whatsapp(Ctx& ctx) {
  // Only the shop computer's own screen opens links on it.
  if (!ctx.from_loopback()) return ok({{"opened", false}});
  const std::string url = trim(field_text(ctx.object_body(true), "url"));
  if (!wa_link_ok(url)) return refuse(400, "Invalid WhatsApp link.");
  std::string note;
  const bool opened = platform::open_with_system(url, note);
  return ok({{"opened", opened}, {"note", note}});
}

}  // namespace documents

}  // namespace cv
