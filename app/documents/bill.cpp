// What a bill says: the lines of the PDF tax invoice, the chat text, the
// money texts they use, the bill download and the folder bills are saved in.
#include <cstdlib>

#include <fmt/format.h>

#include "app/documents/documents.h"
#include "app/documents/handlers.h"
#include "app/host/host.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv {

namespace {

// Turns a stored sale into what the customer reads, in two forms. bill_lines loads the sale, its
// items and the settings and produces sized lines, which bill_pdf renders into a download;
// bill_text builds the chat message from rows its caller has already loaded. Both take the paid
// and due amounts from sale_money and let is_due decide whether a balance is shown, so the two
// forms agree on what is owed.
const std::string RULE(60, '-');
const std::string INDENT(5, ' ');

// Font sizes of the bill's line kinds.
constexpr int SHOP_NAME_SIZE = 17;
constexpr int TITLE_SIZE = 13;
constexpr int BODY_SIZE = 10;
constexpr int SMALL_SIZE = 9;
constexpr int NOTE_SIZE = 8;

// The non-empty texts joined by sep.
std::string join_set(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    // The separator goes in only once something has been written, so "", "Blue" and "Grade A" give
    // no leading gap.
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// A sale without a name still shows its phone, as in "Walk-in  |  0501".
std::string customer_part(const Row& sale) {
  std::string name = str_of(sale, "customer_name");
  if (name.empty()) name = "Walk-in";
  const std::string phone = str_of(sale, "customer_phone");
  return phone.empty() ? name : name + "  |  " + phone;
}

// An item's description, its storage/colour/grade line (when any is known)
// and its price; details missing on the item come from its phone.
void add_item_block(Db& db, const Row& item, const std::string& currency, std::vector<BillLine>& out) {
  std::string storage = trim(str_of(item, "storage"));
  std::string color = trim(str_of(item, "color"));
  std::string grade = trim(str_of(item, "grade"));
  // The phone is read only when a detail is missing, and each detail is filled on its own, so what
  // the item itself recorded wins over the phone's present data.
  if (storage.empty() || color.empty() || grade.empty()) {
    if (auto phone = db.one("SELECT storage, color, grade FROM phones WHERE id=?", {item.value("phone_id", json())})) {
      if (storage.empty()) storage = trim(str_of(*phone, "storage"));
      if (color.empty()) color = trim(str_of(*phone, "color"));
      if (grade.empty()) grade = trim(str_of(*phone, "grade"));
    }
  }

  std::string desc = brand_model(item);
  if (desc.empty()) desc = "Item";
  const std::string imei = str_of(item, "imei1");
  if (!imei.empty()) desc += "   IMEI " + imei;
  out.push_back({desc, BODY_SIZE, false});

  // The word "Grade" is added only to a known grade; otherwise the bare prefix would count as a
  // non-empty part and be printed.
  const std::string details = join_set({storage, color, grade.empty() ? "" : "Grade " + grade}, "  ");
  if (!details.empty()) out.push_back({INDENT + details, SMALL_SIZE, false});
  out.push_back({INDENT + currency + " " + money_txt(item.value("price", json())), BODY_SIZE, false});
}

// Pads the label to 26 characters, so the currency follows at the same position in every row whose
// label fits: "TOTAL" gets 21 spaces of padding and then the separating one.
BillLine total_row(const std::string& label, const std::string& currency, const std::string& amount,
                   bool bold = false) {
  return {fmt::format("{:<26} {} {}", label, currency, amount), BODY_SIZE, bold};
}

// The sale's own footer note wins over the shop's, even when it is empty:
// that is how a bill is saved without a note.
std::string bill_note(const Row& sale, const std::map<std::string, std::string>& sett) {
  auto it = sale.find("footer_note");
  // Null and empty mean different things here, so the field is tested in the row itself before it
  // is read as text: null or absent takes the shop's note, an empty text prints none.
  const bool own = it != sale.end() && !it->is_null();
  return trim(own ? str_of(sale, "footer_note") : setting(sett, "invoice_notes"));
}

// The download's file name: only characters every system and header allow.
std::string bill_file_name(const Row& sale, int64_t sale_id) {
  std::string base = str_of(sale, "invoice_no");
  if (base.empty()) base = "bill-" + std::to_string(sale_id);
  std::string name;
  // Other characters are dropped, not replaced: "INV/12 A" becomes "INV12A.pdf". Quotes and line
  // breaks fall away too, which the quoted header value in bill_pdf relies on.
  for (char c : base + ".pdf")
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.')
      name += c;
  return name;
}

}  // namespace

namespace documents {

// A malformed id and an unknown sale get the same 404. The sale row that comes back with the lines
// supplies the file name, which saves a second read.
Reply bill_pdf(Ctx& ctx) {
  const auto sid = path_id(ctx.path_value("sid"));
  if (!sid) return refuse(404, "Not found");
  auto bill = bill_lines(ctx.db(), *sid);
  if (!bill) return refuse(404, "Not found");
  Reply r;
  r.content_type = "application/pdf";
  r.raw = pdf_doc(bill->first);
  r.headers.push_back({"Content-Disposition", "attachment; filename=\"" + bill_file_name(bill->second, *sid) + "\""});
  return r;
}

}  // namespace documents

std::string money_txt(const json& amount) {
  // A null or unreadable amount is printed as zero rather than stopping the bill.
  const auto v = number_of(amount);
  return money_text(v ? *v : 0.0);
}

Rows bill_items(Db& db, int64_t sale_id) {
  // Sorting by id keeps the items in the same order each time the bill is made.
  return db.all("SELECT * FROM sale_items WHERE sale_id=? ORDER BY id", {sale_id});
}

// Returns nothing when the sale does not exist. Otherwise the lines come in printing order,
// together with a copy of the sale row.
std::optional<std::pair<std::vector<BillLine>, Row>> bill_lines(Db& db, int64_t sale_id) {
  auto found = db.one("SELECT * FROM sales WHERE id=?", {sale_id});
  if (!found) return std::nullopt;
  const Row& s = *found;
  const auto sett = settings_of(db);
  const Rows items = bill_items(db, sale_id);
  const std::string cur = setting(sett, "currency", "AED");

  const double total = num_of(s, "total");
  // This start value, all paid and nothing due, is what remains if sale_money throws.
  SaleMoney money{total, 0};
  try {
    money = sale_money(db, sale_id, total);
  } catch (const std::exception&) {
    // Shown as paid rather than not printed at all.
  }

  std::vector<BillLine> lines;
  std::string shop = setting(sett, "shop_name");
  lines.push_back({shop.empty() ? "Shop" : shop, SHOP_NAME_SIZE, true});
  for (const std::string& text :
       {setting(sett, "shop_tagline"), join_set({setting(sett, "shop_address"), setting(sett, "shop_phone")}, "  "),
        setting(sett, "shop_trn")})
    if (!text.empty()) lines.push_back({text, SMALL_SIZE, false});
  // An empty text serves as vertical space between the blocks of the bill.
  lines.push_back({"", SMALL_SIZE, false});

  lines.push_back({"TAX INVOICE  " + str_of(s, "invoice_no"), TITLE_SIZE, true});
  lines.push_back({"Date: " + str_of(s, "date"), BODY_SIZE, false});
  lines.push_back({"Customer: " + customer_part(s), BODY_SIZE, false});
  const std::string method = str_of(s, "payment_method");
  if (!method.empty()) lines.push_back({"Payment: " + method, BODY_SIZE, false});
  lines.push_back({"", SMALL_SIZE, false});

  lines.push_back({"Item / Description", BODY_SIZE, true});
  lines.push_back({RULE, SMALL_SIZE, false});
  for (const auto& item : items) add_item_block(db, item, cur, lines);
  if (items.empty()) lines.push_back({"(no line items)", BODY_SIZE, false});
  lines.push_back({RULE, SMALL_SIZE, false});

  lines.push_back(total_row("Subtotal", cur, money_txt(s.value("subtotal", json()))));
  const double discount = num_of(s, "discount");
  // The amount is negated so that the row reads as a deduction; a zero discount gets no row.
  if (discount > 0) lines.push_back(total_row("Discount", cur, money_txt(-discount)));
  const double vat_percent = num_of(s, "vat_percent");
  // The setting counts as "1" when absent, so VAT is shown unless it was turned off. Hiding the
  // row changes no figure: TOTAL is the stored total either way.
  if (vat_percent > 0 && setting(sett, "invoice_show_vat", "1") == "1")
    lines.push_back(total_row("VAT (" + num_text(vat_percent) + "%)", cur, money_txt(s.value("vat_amount", json()))));
  lines.push_back(total_row("TOTAL", cur, money_txt(s.value("total", json())), true));
  lines.push_back(total_row("Paid", cur, money_txt(money.paid)));
  // Asks is_due rather than comparing with zero, so the rule for what counts as owed stays in one
  // place.
  if (is_due(money.balance)) lines.push_back(total_row("BALANCE DUE", cur, money_txt(money.balance), true));

  const int64_t points = int_of(s, "points_earned");
  if (points != 0) lines.push_back({fmt::format("Loyalty points earned: {}", points), SMALL_SIZE, false});
  const std::string warranty = str_of(s, "warranty_until");
  if (!warranty.empty()) lines.push_back({"Warranty up to: " + warranty, SMALL_SIZE, false});
  const std::string note = bill_note(s, sett);
  if (!note.empty()) {
    lines.push_back({"", SMALL_SIZE, false});
    lines.push_back({note, NOTE_SIZE, false});
  }
  lines.push_back({"", SMALL_SIZE, false});
  lines.push_back({"Thank you for shopping with us.", BODY_SIZE, false});
  // The row is copied because s refers to found, which ends with this function.
  return std::pair{std::move(lines), s};
}

// The sale row must hold "id", since the payments are looked up by it. The caller chooses the
// items and their order. Unlike bill_lines, this lets an exception from sale_money through to the
// caller.
std::string bill_text(Db& db, const Row& sale, const std::vector<Row>& items,
                      const std::map<std::string, std::string>& settings) {
  const std::string cur = setting(settings, "currency", "AED");
  // Chat amounts carry no group separators.
  auto amount = [](double v) { return fmt::format("{:.2f}", v); };

  std::vector<std::string> out;
  // The asterisks are the chat's mark for bold text, used again around the total.
  out.push_back("*" + setting(settings, "shop_name", "Celvano Pro") + "*");
  out.push_back(fmt::format("Bill {} - {}", str_of(sale, "invoice_no"), str_of(sale, "date")));
  for (const auto& it : items) {
    std::string imei = str_of(it, "imei1");
    if (imei.empty()) imei = "no IMEI";
    // The item line keeps a place for each of brand and model, even an empty one.
    out.push_back(fmt::format("- {} {} ({}): {} {}", str_of(it, "brand"), str_of(it, "model"), imei, cur,
                              amount(num_of(it, "price"))));
  }
  const double discount = num_of(sale, "discount");
  if (discount != 0) out.push_back(fmt::format("Discount: -{} {}", cur, amount(discount)));
  // Whether VAT is mentioned depends on the stored amount alone; the invoice_show_vat setting is
  // not consulted here.
  const double vat = num_of(sale, "vat_amount");
  if (vat != 0) out.push_back(fmt::format("VAT: {} {}", cur, amount(vat)));
  const double total = num_of(sale, "total");
  out.push_back(fmt::format("*Total: {} {}*", cur, amount(total)));

  const SaleMoney money = sale_money(db, int_of(sale, "id"), total);
  std::string paid = fmt::format("Paid: {} {}", cur, amount(money.paid));
  // Exactly one ending is added: the amount still due, or the note that the bill is paid in full.
  paid += is_due(money.balance) ? fmt::format(" | Due: {} {}", cur, amount(money.balance)) : " (Paid in full ✅)";
  out.push_back(paid);
  const std::string warranty = str_of(sale, "warranty_until");
  if (!warranty.empty()) out.push_back("Warranty until: " + warranty);
  out.push_back("Thank you for shopping with us! 🙏");

  std::string text;
  // The line break goes before each line but the first, so the message does not end in one.
  for (size_t i = 0; i < out.size(); ++i) text += (i ? "\n" : "") + out[i];
  return text;
}

// Only builds the path and does not create the folder. An unset or empty HOME falls back to the
// root, which keeps the path absolute.
std::string bill_dir() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/") + "/Documents/Orvanta Bills";
}

}  // namespace cv
