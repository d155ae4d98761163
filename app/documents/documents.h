// Documents: what a bill says (as PDF lines and as chat text), the PDF
// writer, where bill files are saved for sending, and chat links.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// One line of a bill: its text, font size in points, and whether it is bold.
struct BillLine {
  std::string text;
  int size = 10;
  bool bold = false;
};

// The bytes of a one-page A4 PDF showing the lines (at most 47 of them).
std::string pdf_doc(const std::vector<BillLine>& lines);
// A text made safe for a PDF string literal.
std::string pdf_str(const std::string& text);

// Money with two decimals and thousands separators; "0.00" when unreadable.
std::string money_txt(const json& amount);

// The item rows of a sale in the order they were billed.
Rows bill_items(Db& db, int64_t sale_id);
// The bill lines of a sale and the sale's row; nothing when there is none.
std::optional<std::pair<std::vector<BillLine>, Row>> bill_lines(Db& db, int64_t sale_id);
// The chat text of a sale, given its row, its item rows (in the order they
// are to be listed) and the settings.
std::string bill_text(Db& db, const Row& sale, const std::vector<Row>& items,
                      const std::map<std::string, std::string>& settings);

// Messaging. The form a phone number takes in a chat link: digits only,
// international, without "+" or "00". A local number (leading zeros) gets
// cc, the shop's default country code, in front.
std::string norm_phone(const std::string& raw, const std::string& cc);
// The WhatsApp click-to-chat link to that number with text filled in;
// nothing when the number has no digits.
std::optional<std::string> wa_link(const std::string& raw, const std::string& text, const std::string& cc);
// Whether a link may be opened on the shop computer as a WhatsApp chat: the
// scheme https, WhatsApp's click-to-chat host (any case, no user or port),
// and a path of "/" and digits only; printable ASCII throughout.
bool wa_link_ok(const std::string& url);

// The chat apps a bill can be sent through, by key, with their labels.
extern const std::vector<std::pair<std::string, std::string>> CHAT_APPS;

// The folder bill PDFs are saved in for sending: "Orvanta Bills" in the
// user's Documents folder.
std::string bill_dir();

// What a repair customer still owes, rounded: the final cost minus the
// advance, or, while no final cost is set (0), the estimate minus the
// advance; never below 0.
double repair_balance_due(double final_cost, double est_cost, double advance);

std::vector<Route> documents_routes();

}  // namespace cv
