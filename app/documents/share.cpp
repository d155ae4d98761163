// Messages for the shop's customers as chat-app links: a phone number in the
// form a link needs, the WhatsApp click-to-chat link, and the share answers
// ({text, url, has_phone}) the interface offers. Nothing is sent from here:
// the user presses send in the chat app.
#include <fmt/format.h>

#include "app/documents/documents.h"
#include "app/documents/handlers.h"
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

namespace {

// WhatsApp's click-to-chat address; the number follows as the path.
constexpr const char* WA_BASE = "https://wa.me/";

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

}  // namespace documents

}  // namespace cv
