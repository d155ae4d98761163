// The wording of the chat messages: see messages.h. "*" around a text makes
// it bold in the chat apps; lines are joined by line breaks.
#include "app/documents/messages.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/documents/documents.h"
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

namespace {

// The break goes before each part but the first, so the text never gains one at its end. An empty
// part still takes a line of its own, and an empty list gives "".
std::string lines(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? "\n" : "") + parts[i];
  return text;
}

std::string currency(const SettingsMap& s) { return setting(s, "currency", "AED"); }

}  // namespace

// A name of blanks alone counts as missing, so a greeting always has someone to address.
std::string greeting_name(const std::string& name) {
  const std::string n = trim(name);
  return n.empty() ? "valued customer" : n;
}

// Both amounts are printed as the caller passes them; nothing here checks them against the sale
// row or leaves the reminder out when the balance is 0.
std::string due_text(const Row& sale, double paid, double balance, const SettingsMap& settings) {
  const std::string cur = currency(settings);
  return lines({
      fmt::format("Hello {}, this is *{}* 🙏", greeting_name(str_of(sale, "customer_name")),
                  setting(settings, "shop_name", "Celvano Pro")),
      fmt::format("Friendly reminder: *{} {}* is still due on bill {} ({}). Paid so far: {} {}.", cur,
                  fixed2(balance), str_of(sale, "invoice_no"), str_of(sale, "date"), cur, fixed2(paid)),
      "Thank you!",
  });
}

// Only picks the three columns; the rule stays in repair_balance_due. With a final cost of 0, an
// estimate of 300 and an advance of 100, that rule gives 200.
double repair_due(const Row& job) {
  return repair_balance_due(num_of(job, "final_cost"), num_of(job, "est_cost"), num_of(job, "advance"));
}

std::string repair_text(const Row& job, const SettingsMap& settings) {
  std::string device = brand_model(job);
  if (device.empty()) device = "your device";
  const std::string name = greeting_name(str_of(job, "customer_name"));
  const std::string shop = setting(settings, "shop_name");
  const std::string job_no = str_of(job, "job_no");
  const std::string status = str_of(job, "status");
  // Statuses are matched exactly, case included. This is the one wording that states a balance,
  // and it does so even when nothing is owed.
  if (status == "Ready")
    return lines({
        fmt::format("Good news {}! ✅ Your {} ({}) is REPAIRED and ready for pickup at *{}*.", name, device, job_no, shop),
        fmt::format("Balance due: *{} {}*", currency(settings), fixed2(repair_due(job))),
        setting(settings, "shop_address"),
    });
  if (status == "Delivered")
    return fmt::format("Thank you {}! 🙏 Your {} ({}) was delivered. - *{}*", name, device, job_no, shop);
  // Any other status, an empty one too, ends here and is shown to the customer just as stored.
  return fmt::format("Update from *{}*: your {} ({}) is now: *{}*. We will message you when it is ready. 🙏", shop,
                     device, job_no, status);
}

// Three heading lines, one line per item in the caller's order, then two closing lines: a sale of
// two items gives seven.
std::string warranty_text(const Row& sale, const std::vector<Row>& items, const SettingsMap& settings) {
  std::vector<std::string> out = {
      fmt::format("*{} - DIGITAL WARRANTY CARD* 🛡️", setting(settings, "shop_name")),
      "Customer: " + greeting_name(str_of(sale, "customer_name")),
      fmt::format("Bill {} - {}", str_of(sale, "invoice_no"), str_of(sale, "date")),
  };
  for (const auto& it : items) {
    std::string imei = str_of(it, "imei1");
    // The dash keeps the IMEI column filled for items that have none.
    if (imei.empty()) imei = "-";
    out.push_back(fmt::format("- {} {} | IMEI {}", str_of(it, "brand"), str_of(it, "model"), imei));
  }
  // Copied as stored, without comparing it to today's date.
  std::string until = str_of(sale, "warranty_until");
  if (until.empty()) until = "as per shop policy";
  out.push_back("*Warranty valid until: " + until + "*");
  out.push_back("Questions? Call " + setting(settings, "shop_phone"));
  return lines(out);
}

std::string daily_text(const DailyFigures& f, const SettingsMap& settings) {
  const std::string cur = currency(settings);
  // The optional is read only once it is known to hold a value; {"cashier1", 950.5} in AED becomes
  // "cashier1 (AED 950.50)".
  const std::string top =
      f.top_seller ? fmt::format("{} ({} {})", f.top_seller->first, cur, fixed2(f.top_seller->second)) : "-";
  return lines({
      fmt::format("*{} - DAILY REPORT* 📊", setting(settings, "shop_name")),
      f.date,
      fmt::format("Bills: {} | Revenue: *{} {}*", f.bills, cur, fixed2(f.revenue)),
      fmt::format("Profit: *{} {}*", cur, fixed2(f.profit)),
      fmt::format("Dues collected: {} {} | Dues outstanding: {} {}", cur, fixed2(f.collected), cur,
                  fixed2(f.outstanding)),
      fmt::format("Repairs ready for pickup: {}", f.repairs_ready),
      "Top seller: " + top,
  });
}

}  // namespace cv
