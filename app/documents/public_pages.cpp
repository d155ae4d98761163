// The pages customers open without signing in: a phone's page (the target of
// the QR code on its tag) and a repair ticket's tracking page. They are built
// here as finished HTML and read only the columns a customer may see, so no
// cost, supplier, serial, note or other customer can reach them.
#include <string>
#include <vector>

#include "app/documents/documents.h"
#include "app/documents/handlers.h"
#include "app/documents/public_html.h"
#include "app/host/host.h"
#include "app/repairs/repairs.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv {

namespace {

// The look both pages share: one dark card on a near-black page.
const char* const PUBLIC_CSS =
    "*{box-sizing:border-box}"
    "body{margin:0;background:#0a0a0c;color:#f2f2f2;padding:24px;"
    "font-family:system-ui,-apple-system,'Segoe UI',Roboto,Helvetica,Arial,sans-serif}"
    ".card{max-width:560px;margin:0 auto;background:#141417;border:1px solid #2a2a2e;border-radius:16px;"
    "padding:28px;box-shadow:0 0 48px rgba(255,45,85,.12)}"
    ".shop{color:#ff2d55;font-weight:800;text-transform:uppercase;font-size:13px;letter-spacing:2px}"
    "h1{font-size:26px;margin:10px 0 4px}"
    ".price{font-size:34px;font-weight:800;margin:16px 0 12px}"
    ".row{display:flex;justify-content:space-between;gap:16px;padding:9px 0;border-top:1px solid #232326;"
    "font-size:15px}"
    ".row b{color:#fff;text-align:right}"
    ".row b.ok{color:#30d158}"
    ".muted{color:#9a9aa0;font-size:13px}"
    ".steps{list-style:none;margin:20px 0;padding:0}"
    ".step{display:flex;align-items:center;gap:12px;padding:6px 0;color:#9a9aa0}"
    ".dot{width:14px;height:14px;border-radius:50%;background:#3a3a3c;flex:none}"
    ".step.done{color:#f2f2f2}.step.done .dot{background:#30d158}"
    ".step.now{color:#fff;font-weight:700}.step.now .dot{background:#ff2d55;box-shadow:0 0 10px rgba(255,45,85,.8)}"
    ".foot{margin-top:20px;padding-top:14px;border-top:1px solid #232326;color:#9a9aa0;font-size:13px;"
    "line-height:1.6}";

// Only what a customer may see of a phone.
const char* const PHONE_COLUMNS =
    "brand, model, variant, sale_price, status, storage, ram, color, condition, battery_health, warranty, imei1";
// Only what a customer may see of a repair job.
const char* const REPAIR_COLUMNS = "job_no, brand, model, date_in, status, est_cost, advance, final_cost";

// Plain text, not HTML: callers escape it themselves or hand it to something that does, as
// not_found does with its whole message. Escaping here as well would show "&" as "&amp;" on the
// page.
std::string shop_name(const std::map<std::string, std::string>& s) { return setting(s, "shop_name", APP_NAME); }
std::string currency(const std::map<std::string, std::string>& s) { return setting(s, "currency", "AED"); }

// The short page for a code or job that matches nothing.
Reply not_found(const std::string& text) {
  // The text arrives unescaped and is escaped here once. This page carries its own inline style
  // and uses neither page_head nor PAGE_END, so a change to the shared card look does not reach
  // it.
  const std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>Not found</title></head>"
      "<body style=\"margin:0;background:#0a0a0c;color:#fff;font-family:system-ui,sans-serif;padding:40px\">" +
      html_escape(text) + "</body></html>\n";
  return html_reply(page, 404);
}

// Leaves body and main open, so whatever is built on it must end with PAGE_END. The title is taken
// as plain text, and the style sheet goes inline because html_reply's policy allows inline styles
// and no linked ones.
std::string page_head(const std::string& title) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<meta name=\"robots\" content=\"noindex\"><title>" +
         html_escape(title) + "</title><style>" + PUBLIC_CSS + "</style></head><body><main class=\"card\">";
}

const char* const PAGE_END = "</main></body></html>\n";

// Label and value are escaped here, so callers pass plain text. cls goes into the attribute as it
// is and must stay a fixed word from the code, such as "ok", which PUBLIC_CSS colours green; null
// leaves the attribute out.
std::string detail_row(const std::string& label, const std::string& value, const char* cls = nullptr) {
  return "<div class=\"row\"><span>" + html_escape(label) + "</span><b" +
         (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + html_escape(value) + "</b></div>";
}

// Returns finished HTML with the two settings already escaped, so callers append it without
// escaping it again.
std::string footer(const std::map<std::string, std::string>& s) {
  return "\xF0\x9F\x93\x8D " + html_escape(setting(s, "shop_address")) + " \xC2\xB7 \xF0\x9F\x93\x9E " +
         html_escape(setting(s, "shop_phone"));
}

// The five steps of the job, each done, current or still to come.
std::string repair_steps(const std::string& status) {
  const auto& flow = REPAIR_FLOW;
  size_t current = flow.size();  // outside the flow: every dot grey
  for (size_t i = 0; i < flow.size(); ++i)
    if (flow[i] == status) current = i;
  // The last step counts as done once reached; without this case a finished job would still show
  // its final step as in progress.
  const bool delivered = current == flow.size() - 1;
  std::string out = "<ol class=\"steps\">";
  // With five steps and a status matching the third, current is 2: steps 0 and 1 are done, 2 is
  // now, 3 and 4 stay plain. A match on the last step marks all five done. A status that matches
  // none leaves current at 5, which no i reaches, so no step is marked.
  for (size_t i = 0; i < flow.size(); ++i) {
    const char* cls = "step";
    if (current < flow.size() && (i < current || delivered)) cls = "step done";
    else if (i == current) cls = "step now";
    out += std::string("<li class=\"") + cls + "\"><span class=\"dot\"></span>" + html_escape(flow[i]) + "</li>";
  }
  return out + "</ol>";
}

}  // namespace

Reply html_reply(const std::string& page, int status, const std::string& script_nonce) {
  Reply r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.raw = page;
  // A second guard beside the escaping: these pages run no script but the
  // display's own and load nothing from elsewhere.
  std::string policy = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";
  // Without a nonce there is no script-src, so default-src 'none' blocks every script. With one,
  // only script tags carrying the same nonce run, and connect-src 'self' lets them call this
  // server, which default-src would otherwise forbid.
  if (!script_nonce.empty()) policy += "; script-src 'nonce-" + script_nonce + "'; connect-src 'self'";
  r.headers.emplace_back("Content-Security-Policy", policy);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // The page's address holds the stock code or job number; this keeps it out of the requests the
  // browser makes from the page.
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  return r;
}

namespace documents {

Reply public_phone(Ctx& ctx) {
  Db& db = ctx.db();
  // Read before the lookup because the not-found page needs the shop's settings too.
  const auto s = settings_of(db);
  const std::string key = code_key(ctx.path_value("code"));
  // The key is compared with the upper-cased code, so it has to be in capitals to match. If
  // several codes differ only in case, the lowest id wins. A field used further down must also be
  // named in PHONE_COLUMNS.
  auto phone = db.one(std::string("SELECT ") + PHONE_COLUMNS + " FROM phones WHERE upper(code) = ? ORDER BY id LIMIT 1",
                      {key});
  if (!phone) return not_found("Tag not found. Ask in the shop. - " + shop_name(s));
  const Row& p = *phone;
  const std::string name = brand_model(str_of(p, "brand"), str_of(p, "model"));
  const std::string status = str_of(p, "status");

  std::string page = page_head(name);
  page += "<div class=\"shop\">" + html_escape(shop_name(s)) + "</div>";
  page += "<h1>" + html_escape(name) + "</h1>";
  const std::string variant = trim(str_of(p, "variant"));
  if (!variant.empty()) page += "<div class=\"muted\">" + html_escape(variant) + "</div>";
  // The currency stands alone when sale_price yields no number, so the price line is never left
  // out.
  std::string price = currency(s);
  if (auto sale_price = number_of(p["sale_price"])) price += " " + fixed2(*sale_price);
  page += "<div class=\"price\">" + html_escape(price) + "</div>";
  // Only the exact text "In Stock" becomes the green available row; any other status is shown as
  // stored, and the page still opens.
  page += status == "In Stock" ? detail_row("Status", "Available \xE2\x9C\x85", "ok") : detail_row("Status", status);
  const std::pair<const char*, std::string> rows[] = {
      {"Storage", str_of(p, "storage")},     {"RAM", str_of(p, "ram")},
      {"Color", str_of(p, "color")},         {"Condition", str_of(p, "condition")},
      {"Battery", batt(str_of(p, "battery_health"))}, {"Warranty", str_of(p, "warranty")},
      {"IMEI", str_of(p, "imei1")},
  };
  // Rows appear in the order of the array, and blank values are dropped, so a phone with no RAM
  // recorded simply has no such row.
  for (const auto& [label, value] : rows)
    if (!trim(value).empty()) page += detail_row(label, trim(value));
  page += "<div class=\"foot\">" + footer(s) + "<br>Show this screen at the counter to buy.</div>";
  page += PAGE_END;
  return html_reply(page);
}

Reply public_repair(Ctx& ctx) {
  Db& db = ctx.db();
  const auto s = settings_of(db);
  // Both sides are upper-cased, so a job number typed in small letters still finds its ticket.
  const std::string job = upper(trim(ctx.path_value("job")));
  auto found = db.one(std::string("SELECT ") + REPAIR_COLUMNS +
                          " FROM repairs WHERE upper(job_no) = ? ORDER BY id LIMIT 1",
                      {job});
  if (!found) return not_found("Ticket not found. Call " + setting(s, "shop_phone") + ".");
  const Row& r = *found;
  const std::string job_no = str_of(r, "job_no");
  const std::string status = str_of(r, "status");
  // The estimate stands in while the final cost is 0: final 0, estimate 300 and advance 100 give
  // 200 due. An advance above the price, such as 300 against 250, gives 0 and not a negative
  // balance.
  const double due = repair_balance_due(num_of(r, "final_cost"), num_of(r, "est_cost"), num_of(r, "advance"));

  std::string page = page_head("Repair " + job_no);
  page += "<div class=\"shop\">" + html_escape(shop_name(s)) + " \xC2\xB7 Repair tracking</div>";
  page += "<h1>" + html_escape(brand_model(str_of(r, "brand"), str_of(r, "model"))) + "</h1>";
  page += "<div class=\"muted\">Ticket " + html_escape(job_no) + " \xC2\xB7 received " +
          html_escape(str_of(r, "date_in")) + "</div>";
  page += repair_steps(status);
  // A status outside the repair flow marks no step above, so this row is the only place the
  // customer sees it.
  page += detail_row("Status", status);
  page += detail_row("Balance due", currency(s) + " " + fixed2(due));
  page += "<div class=\"foot\">" + footer(s) + "</div>";
  page += PAGE_END;
  return html_reply(page);
}

}  // namespace documents

}  // namespace cv
