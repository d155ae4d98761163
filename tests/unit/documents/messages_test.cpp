// The chat messages' wording, kind by kind, with and without their optional
// parts, and which links may be opened on the shop computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/documents/documents.h"
#include "app/documents/messages.h"

namespace {

using cv::json;

// Settings shared by the tests below. Passing {} instead brings out each message's own fallbacks,
// which differ between messages.
const cv::SettingsMap SHOP = {{"shop_name", "Phone Hub"}, {"currency", "USD"}, {"shop_address", "Deira, Dubai"},
                              {"shop_phone", "04 123 4567"}};

// due_text prints the paid and balance figures it is given and does not work them out from the
// sale. Names are trimmed, so a blank one becomes "valued customer". A missing shop name falls
// back to the program's name, but one stored empty does not. 0.125 and 10.125 are exact in binary,
// so they show that a tie goes to the even digit: 0.12 and 10.12, not 0.13 and 10.13.
TEST(Messages, DueReminder) {
  struct Case {
    json sale;
    cv::SettingsMap settings;
    double paid, balance;
    std::string text;
  };
  const json sale = {{"customer_name", "  Sara "}, {"invoice_no", "INV-1001"}, {"date", "2026-03-14"}};
  const Case cases[] = {
      {sale, SHOP, 600, 870,
       "Hello Sara, this is *Phone Hub* 🙏\n"
       "Friendly reminder: *USD 870.00* is still due on bill INV-1001 (2026-03-14). Paid so far: USD 600.00.\n"
       "Thank you!"},
      // No name, no shop name, no currency: the defaults.
      {{{"customer_name", " "}, {"invoice_no", "INV-7"}, {"date", "2026-01-02"}}, {}, 0, 1234.5,
       "Hello valued customer, this is *Celvano Pro* 🙏\n"
       "Friendly reminder: *AED 1234.50* is still due on bill INV-7 (2026-01-02). Paid so far: AED 0.00.\n"
       "Thank you!"},
      // A shop name stored empty stays empty.
      {sale, {{"shop_name", ""}}, 0.125, 10.125,
       "Hello Sara, this is ** 🙏\n"
       "Friendly reminder: *AED 10.12* is still due on bill INV-1001 (2026-03-14). Paid so far: AED 0.12.\n"
       "Thank you!"},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::due_text(c.sale, c.paid, c.balance, c.settings), c.text);
}

// The due is the final cost, or the estimate while the final cost is 0, less the advance, and
// never below zero. So 300 - 100 gives 200, 350.5 - 100 gives 250.50, and 250 - 300 gives 0.
TEST(Messages, RepairUpdateByStatusAndBalance) {
  struct Case {
    json job;
    std::string text;
    // Checked on its own because only the Ready message shows an amount.
    double due;
  };
  const json base = {{"customer_name", "Omar"}, {"brand", "Samsung"}, {"model", "A54"}, {"job_no", "RP-1001"},
                     {"est_cost", 300},         {"advance", 100},     {"final_cost", 0}};
  // Works on a copy of base, so one case's changes do not leak into the next; update() replaces
  // the keys given and keeps the rest.
  auto with = [&](json changes) {
    json j = base;
    j.update(changes);
    return j;
  };
  // Brand and model are joined without stray spaces, so an empty brand leaves just "A54". When
  // both are blank the fallback is "your device", which after "Your" reads "Your your device"; the
  // expected text pins that wording. Statuses other than Ready and Delivered share the general
  // update message.
  const Case cases[] = {
      {with({{"status", "Ready"}}),
       "Good news Omar! ✅ Your Samsung A54 (RP-1001) is REPAIRED and ready for pickup at *Phone Hub*.\n"
       "Balance due: *USD 200.00*\nDeira, Dubai",
       200},
      {with({{"status", "Ready"}, {"final_cost", 250}, {"advance", 300}}),
       "Good news Omar! ✅ Your Samsung A54 (RP-1001) is REPAIRED and ready for pickup at *Phone Hub*.\n"
       "Balance due: *USD 0.00*\nDeira, Dubai",
       0},
      {with({{"status", "Ready"}, {"final_cost", 350.5}}),
       "Good news Omar! ✅ Your Samsung A54 (RP-1001) is REPAIRED and ready for pickup at *Phone Hub*.\n"
       "Balance due: *USD 250.50*\nDeira, Dubai",
       250.5},
      {with({{"status", "Delivered"}, {"customer_name", ""}, {"brand", ""}, {"model", " "}}),
       "Thank you valued customer! 🙏 Your your device (RP-1001) was delivered. - *Phone Hub*", 200},
      {with({{"status", "Diagnosing"}, {"brand", ""}}),
       "Update from *Phone Hub*: your A54 (RP-1001) is now: *Diagnosing*. We will message you when it is ready. 🙏",
       200},
      {with({{"status", "Cancelled"}, {"est_cost", 50}}),
       "Update from *Phone Hub*: your Samsung A54 (RP-1001) is now: *Cancelled*. We will message you when it is "
       "ready. 🙏",
       0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cv::repair_text(c.job, SHOP), c.text) << c.job.dump();
    EXPECT_EQ(cv::repair_due(c.job), c.due) << c.job.dump();
  }
  // Without settings: no shop name, the home currency, an empty address line.
  EXPECT_EQ(cv::repair_text(with({{"status", "Ready"}}), {}),
            "Good news Omar! ✅ Your Samsung A54 (RP-1001) is REPAIRED and ready for pickup at **.\n"
            "Balance due: *AED 200.00*\n");
}

// An empty IMEI prints as "-" here, where the bill text says "(no IMEI)".
TEST(Messages, WarrantyCard) {
  const std::vector<json> items = {{{"brand", "Apple"}, {"model", "iPhone 13"}, {"imei1", "356789012345678"}},
                                   {{"brand", "Xiaomi"}, {"model", "Note 12"}, {"imei1", ""}}};
  EXPECT_EQ(cv::warranty_text({{"customer_name", "Sara"}, {"invoice_no", "INV-1001"}, {"date", "2026-03-14"},
                               {"warranty_until", "2026-04-13"}},
                              items, SHOP),
            "*Phone Hub - DIGITAL WARRANTY CARD* 🛡️\nCustomer: Sara\nBill INV-1001 - 2026-03-14\n"
            "- Apple iPhone 13 | IMEI 356789012345678\n- Xiaomi Note 12 | IMEI -\n"
            "*Warranty valid until: 2026-04-13*\nQuestions? Call 04 123 4567");
  // The sparse card: no customer key, a null warranty date, no items and no settings. The item
  // lines vanish, the date becomes "as per shop policy", and the shop name and phone stay empty
  // rather than taking a default.
  EXPECT_EQ(cv::warranty_text({{"invoice_no", "INV-9"}, {"date", "2026-03-15"}, {"warranty_until", nullptr}}, {}, {}),
            "* - DIGITAL WARRANTY CARD* 🛡️\nCustomer: valued customer\nBill INV-9 - 2026-03-15\n"
            "*Warranty valid until: as per shop policy*\nQuestions? Call ");
}

// Only the date is set at first, so the first text also pins the starting values of DailyFigures:
// zeros, and no top seller, which prints as "-".
TEST(Messages, DailyReport) {
  cv::DailyFigures f;
  f.date = "2026-03-14";
  EXPECT_EQ(cv::daily_text(f, {}),
            "* - DAILY REPORT* 📊\n2026-03-14\nBills: 0 | Revenue: *AED 0.00*\nProfit: *AED 0.00*\n"
            "Dues collected: AED 0.00 | Dues outstanding: AED 0.00\nRepairs ready for pickup: 0\nTop seller: -");
  // The same struct is then filled in. A loss keeps its minus sign after the currency, as in "USD
  // -12.50".
  f.bills = 3;
  f.revenue = 4410;
  f.profit = -12.5;
  f.collected = 250;
  f.outstanding = 1870.25;
  f.repairs_ready = 2;
  f.top_seller = std::pair{std::string("sara"), 2940.0};
  EXPECT_EQ(cv::daily_text(f, SHOP),
            "*Phone Hub - DAILY REPORT* 📊\n2026-03-14\nBills: 3 | Revenue: *USD 4410.00*\nProfit: *USD -12.50*\n"
            "Dues collected: USD 250.00 | Dues outstanding: USD 1870.25\nRepairs ready for pickup: 2\n"
            "Top seller: sara (USD 2940.00)");
}

// A link passes only with the https scheme, the exact host wa.me in either letter case, no user or
// port, and a path that is one run of digits. A query or fragment may follow, but a raw space or
// line break is refused.
TEST(WaLinkOk, OnlyWhatsAppChatLinks) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"https://wa.me/971501234567?text=Hi%20there", true},
      {"https://wa.me/971501234567", true},
      {"HTTPS://WA.ME/971501234567?text=x", true},
      {"https://wa.me/971501234567#x", true},
      {"http://wa.me/971501234567", false},
      {"https://evil.example/971501234567", false},
      {"https://wa.me.evil.example/971501234567", false},
      {"https://user@wa.me/971501234567", false},
      {"https://wa.me:8443/971501234567", false},
      {"https://wa.me/97150abc", false},
      {"https://wa.me/", false},
      {"https://wa.me", false},
      {"https://wa.me?text=Hi", false},
      {"https://wa.me/971/501", false},
      {"https://wa.me/971501234567?text=a b", false},
      {"https://wa.me/971501234567\n--help", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  // The last check ties the two functions together: a message with spaces, an emoji and URL marks
  // such as ? and & must come out of wa_link encoded, since a raw space would fail wa_link_ok. A
  // change to either one has to keep them in step.
  for (const auto& c : cases) EXPECT_EQ(cv::wa_link_ok(c.url), c.ok) << c.url;
  // Every link the program makes passes.
  EXPECT_TRUE(cv::wa_link_ok(*cv::wa_link("050 123 4567", "*Total* ✅ a/b?c=d&e", "971")));
}

}  // namespace
