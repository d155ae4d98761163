// The pages customers open without signing in and the customer display:
// a phone's page and a repair's tracking page show only what a customer may
// see, every stored text escaped; the display feed opens only to the display
// key and keeps what the till pushes within its limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::Answer;
using cvtest::json;
using cvtest::Program;

// Compared as a whole string with the header, so a change in the order or spacing of the
// directives fails the page checks too.
const char* NO_CACHE = "no-store, no-cache, must-revalidate, max-age=0";

// Writes straight to the settings table, past the API. INSERT OR REPLACE lets a test set a key
// whether or not a row for it exists, and set it again later, as the display test does by emptying
// display_key.
void set(const Program& p, const std::string& key, const std::string& value) {
  p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", {key, value});
}

// Counts matches that do not overlap, since each search resumes after the end of the last match.
// The part must not be empty: the position would then never advance and the loop would not end.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Uses EXPECT checks, so a failing page still runs the caller's remaining checks. The content type
// is matched by its beginning, which leaves room for a charset after text/html.
void expect_html_page(const Answer& a, int status, const std::string& what) {
  EXPECT_EQ(a.status, status) << what << ": " << a.body;
  EXPECT_EQ(a.header("Content-Type").rfind("text/html", 0), 0u) << what;
  EXPECT_EQ(a.header("Cache-Control"), NO_CACHE) << what;
  EXPECT_EQ(a.header("Pragma"), "no-cache") << what;
}

// Stores a phone by SQL with marker words in the columns that PHONE_SECRETS looks for, such as
// 777.77 as purchase price. Fields left out of the JSON take defaults: an Apple iPhone 13 in stock
// at 1499.5. An explicit null sale_price is kept as null because contains() is true for it.
int64_t insert_phone(const Program& p, const json& f) {
  // Fixed texts stand between the question marks, so the thirteen bound values must keep the order
  // of the marks: five up to imei1, six from storage to warranty, then sale price and status.
  return p.exec(
      "INSERT INTO phones(code, brand, model, variant, imei1, imei2, serial, storage, ram, color, condition, "
      "battery_health, warranty, purchase_price, sale_price, supplier, purchase_date, status, notes, created_at, "
      "sold_at, purchase_currency, purchase_price_orig, payment_source, payment_person, created_by) "
      "VALUES(?, ?, ?, ?, ?, 'IMEI2-SECRET-35', 'SERIAL-SECRET', ?, ?, ?, ?, ?, ?, 777.77, ?, 'SUPPLIER-SECRET', "
      "'2025-12-31', ?, 'NOTES-SECRET <b>x</b>', '2026-01-02 10:00', '2026-01-03 11:00', 'AED', 777.77, 'Bank', "
      "'PAYER-SECRET', 'CREATOR-SECRET')",
      {f.value("code", ""), f.value("brand", "Apple"), f.value("model", "iPhone 13"), f.value("variant", ""),
       f.value("imei1", "356938035643809"), f.value("storage", ""), f.value("ram", ""), f.value("color", ""),
       f.value("condition", "New"), f.value("battery", ""), f.value("warranty", ""),
       f.contains("sale_price") ? f["sale_price"] : json(1499.5), f.value("status", "In Stock")});
}

// What must never be on a phone's page: its cost, where it came from, its
// other identifiers, its notes, its code and its dates.
const std::vector<std::string> PHONE_SECRETS = {
    "777", "SUPPLIER-SECRET", "SERIAL-SECRET", "IMEI2-SECRET", "NOTES-SECRET", "PAYER-SECRET", "CREATOR-SECRET",
    "Bank", "#0000", "00007", "2025-12-31", "2026-01-0"};

// Stores four phones and five repairs, then reads their pages as a visitor without a token.
// Positive checks look for exact escaped markup; negative checks search the whole body, its styles
// included, for texts that must be absent.
TEST(PublicPages, PhoneAndRepairPagesShowOnlyWhatACustomerMaySeeEscaped) {
  Program p;
  set(p, "shop_name", "Zed <Shop> & Co");
  set(p, "shop_address", "Deira \"Gold\" Souk");
  set(p, "shop_phone", "+971 <50>");
  // Puts markup characters into brand, model, variant and color, so each has its own escaping
  // check below. RAM is left out to test that an empty value gives no row.
  insert_phone(p, {{"code", "#00007"}, {"brand", "<script>alert(1)</script>"}, {"model", "iPhone \"13\""},
                   {"variant", "Pro & Max <i>"}, {"storage", "128GB"}, {"color", "<u>Blue</u>"}, {"battery", "91"},
                   {"warranty", "6 months"}});
  insert_phone(p, {{"code", "#00008"}, {"status", "Reserved"}, {"model", "Reserved One"}});
  insert_phone(p, {{"code", "#00009"}, {"status", "Sold"}, {"model", "Sold One"}});
  // Combines the edge cases of an old-style code: stored in lower case, a null price and an empty
  // condition.
  insert_phone(p, {{"code", "cv-ab12"}, {"model", "Legacy One"}, {"sale_price", nullptr}, {"condition", ""}});

  // The same phone from its number, its code with "#" sent encoded, its
  // zero-padded digits and a code typed with blanks round it.
  const Answer page = p.get("/p/7");
  expect_html_page(page, 200, "/p/7");
  // %23 stands for "#", which would otherwise begin a fragment and never reach the program.
  // Comparing whole bodies also means that the page cannot echo the path as it was typed.
  for (const char* path : {"/p/%2300007", "/p/00007", "/p/%20%2300007%20"})
    EXPECT_EQ(p.get(path).body, page.body) << path;

  const std::string& b = page.body;
  EXPECT_NE(b.find("<title>&lt;script&gt;alert(1)&lt;/script&gt; iPhone &quot;13&quot;</title>"), std::string::npos) << b;
  EXPECT_NE(b.find("<h1>&lt;script&gt;alert(1)&lt;/script&gt; iPhone &quot;13&quot;</h1>"), std::string::npos);
  EXPECT_NE(b.find("Pro &amp; Max &lt;i&gt;"), std::string::npos);
  EXPECT_NE(b.find("<div class=\"shop\">Zed &lt;Shop&gt; &amp; Co</div>"), std::string::npos);
  // The price is insert_phone's default of 1499.5, shown with two decimals.
  EXPECT_NE(b.find("AED 1499.50"), std::string::npos);
  EXPECT_NE(b.find("<b class=\"ok\">Available \u2705</b>"), std::string::npos);
  for (const char* row : {"<span>Storage</span><b>128GB</b>", "<span>Color</span><b>&lt;u&gt;Blue&lt;/u&gt;</b>",
                          "<span>Battery</span><b>91%</b>", "<span>Warranty</span><b>6 months</b>",
                          "<span>Condition</span><b>New</b>", "<span>IMEI</span><b>356938035643809</b>"})
    EXPECT_NE(b.find(row), std::string::npos) << row;
  EXPECT_EQ(b.find("<span>RAM</span>"), std::string::npos) << "an empty value has no row";
  // The escaped bytes are the UTF-8 forms of the pin, the middle dot and the telephone receiver.
  // Address and phone come from the settings and are escaped like the phone's own texts.
  EXPECT_NE(b.find("\xF0\x9F\x93\x8D Deira &quot;Gold&quot; Souk \xC2\xB7 \xF0\x9F\x93\x9E +971 &lt;50&gt;<br>"
                   "Show this screen at the counter to buy."),
            std::string::npos);
  // These are plain substring searches over the entire page. A style colour such as #000000 would
  // match "#0000", and a new fixture value containing 777 would fail as well, so choose visible
  // values that hold none of the secrets.
  for (const auto& secret : PHONE_SECRETS) EXPECT_EQ(b.find(secret), std::string::npos) << secret;
  // Because the searches cover the page's own markup too, a template that starts to use a script,
  // i or u element fails here even when the stored texts are escaped.
  for (const char* markup : {"<script", "<i>", "<u>", "<Shop>", "<50>"}) EXPECT_EQ(b.find(markup), std::string::npos) << markup;

  struct StatusCase {
    const char* path;
    const char* shows;
  };
  // One phone is opened by its short number and the other by its encoded code, so both forms of
  // address are tried on phones that are not for sale.
  for (const StatusCase& c : std::vector<StatusCase>{{"/p/8", "<span>Status</span><b>Reserved</b>"},
                                                     {"/p/%2300009", "<span>Status</span><b>Sold</b>"}}) {
    const Answer a = p.get(c.path);
    expect_html_page(a, 200, c.path);
    EXPECT_NE(a.body.find(c.shows), std::string::npos) << c.path << ": " << a.body;
    // The green class and the word Available belong to phones in stock; a reserved or sold phone
    // must show its plain status instead.
    EXPECT_EQ(a.body.find("class=\"ok\""), std::string::npos) << c.path << " must not show green";
    EXPECT_EQ(a.body.find("Available"), std::string::npos) << c.path;
  }
  // An old-style code in any case; a price that cannot be read shows the currency alone.
  const Answer legacy = p.get("/p/CV-AB12");
  expect_html_page(legacy, 200, "legacy code");
  // The price was stored as null. The page keeps the price block but writes no figure, rather than
  // a misleading 0.00.
  EXPECT_NE(legacy.body.find("<div class=\"price\">AED</div>"), std::string::npos) << legacy.body;
  EXPECT_EQ(legacy.body.find("<span>Condition</span>"), std::string::npos);

  // An unknown number, an unknown old-style code and plain letters must all end in the same 404
  // page.
  for (const char* path : {"/p/12345", "/p/CV-ZZZZ", "/p/ABC"}) {
    const Answer a = p.get(path);
    expect_html_page(a, 404, path);
    EXPECT_NE(a.body.find("Tag not found. Ask in the shop. - Zed &lt;Shop&gt; &amp; Co"), std::string::npos) << a.body;
    // The refusal names the shop but must not carry its address, a price or details of the phones
    // stored above.
    for (const char* other : {"iPhone", "Apple", "AED", "Deira"})
      EXPECT_EQ(a.body.find(other), std::string::npos) << path;
  }

  // Repairs: the steps, the status and the balance, nothing of the customer,
  // the fault, the notes, the technician or the other figures.
  const char* insert_job =
      "INSERT INTO repairs(job_no, date_in, customer_name, customer_phone, brand, model, imei, issue, status, "
      "est_cost, advance, final_cost, date_out, notes, technician, created_at) VALUES(?, '2026-03-04', "
      "'CUSTNAME-SECRET', '0509999999', '<img src=x>', 'S22 & co', '35693803564380', 'ISSUE-SECRET', ?, ?, ?, ?, "
      "'2026-05-06', 'RNOTES-SECRET', 'TECH-SECRET', '2026-03-04 09:30')";
  // One repair with what its page must show: how many steps are finished, which one is current and
  // the balance after the advance.
  struct JobCase {
    const char* job;
    const char* status;
    double est, advance, final_cost;
    int done;             // green steps
    const char* current;  // the red step, or nullptr
    const char* due;
  };
  // The final cost replaces the estimate once it is set, and the balance stops at zero. RP-1001
  // gives 313 - 47 = 266, RP-1002 gives 412 - 47 = 365, RP-1003 gives 20 - 47, shown as 0, and
  // RP-1004 gives 112 - 147, also 0.
  const std::vector<JobCase> jobs = {
      {"RP-1001", "Ready", 313, 47, 0, 3, "Ready", "AED 266.00"},
      {"RP-1002", "Delivered", 313, 47, 412, 5, nullptr, "AED 365.00"},
      {"RP-1003", "Received", 20, 47, 0, 0, "Received", "AED 0.00"},
      {"RP-1004", "Cancelled", 313, 147, 112, 0, nullptr, "AED 0.00"},
      {"RP-1005", "Diagnosing", 0, 0, 0, 1, "Diagnosing", "AED 0.00"},
  };
  for (const auto& j : jobs) p.exec(insert_job, {j.job, j.status, j.est, j.advance, j.final_cost});
  for (const auto& j : jobs) {
    const std::string job = j.job;
    const Answer a = p.get("/r/" + job);
    expect_html_page(a, 200, job);
    const std::string& r = a.body;
    EXPECT_NE(r.find("<title>Repair " + job + "</title>"), std::string::npos) << r;
    EXPECT_NE(r.find("Zed &lt;Shop&gt; &amp; Co \xC2\xB7 Repair tracking"), std::string::npos);
    EXPECT_NE(r.find("<h1>&lt;img src=x&gt; S22 &amp; co</h1>"), std::string::npos);
    EXPECT_NE(r.find("Ticket " + job + " \xC2\xB7 received 2026-03-04"), std::string::npos);
    EXPECT_EQ(count_of(r, "class=\"step done\""), j.done) << job;
    // Delivered has all five steps done and Cancelled has none, so neither has a current step.
    EXPECT_EQ(count_of(r, "class=\"step now\""), j.current ? 1 : 0) << job;
    if (j.current) {
      // Matches the class, the dot and the step's name in one piece, so the marker must sit on the
      // right step and not merely exist somewhere.
      EXPECT_NE(r.find(std::string("class=\"step now\"><span class=\"dot\"></span>") + j.current), std::string::npos);
    }
    // The open-ended class text matches plain, done and current steps alike. Five are listed
    // whatever the status, for a cancelled job too.
    EXPECT_EQ(count_of(r, "<li class=\"step"), 5);
    EXPECT_NE(r.find(std::string("<span>Status</span><b>") + j.status + "</b>"), std::string::npos);
    EXPECT_NE(r.find(std::string("<span>Balance due</span><b>") + j.due + "</b>"), std::string::npos) << job << r;
    EXPECT_NE(r.find("\xF0\x9F\x93\x8D Deira &quot;Gold&quot; Souk \xC2\xB7 \xF0\x9F\x93\x9E +971 &lt;50&gt;</div>"),
              std::string::npos);
    // Estimate, advance and final cost are searched as substrings, so no expected balance may
    // contain one of them. 266.00, 365.00 and 0.00 do not. The date in is shown, but the date out
    // and the time of entry are not.
    for (const char* secret : {"CUSTNAME-SECRET", "0509999999", "ISSUE-SECRET", "RNOTES-SECRET", "TECH-SECRET",
                               "35693803564380", "313", "47.00", "147", "412", "112", "2026-05-06", "09:30", "<img"})
      EXPECT_EQ(r.find(secret), std::string::npos) << job << " shows " << secret;
  }
  // "Ready" as the customer sees it: three done, Ready current, Delivered grey.
  EXPECT_NE(p.get("/r/RP-1001").body.find("<li class=\"step\"><span class=\"dot\"></span>Delivered</li>"),
            std::string::npos);
  // Equal bodies mean the page prints the stored job number, not the lower-case or padded one that
  // was asked for.
  for (const char* path : {"/r/rp-1001", "/r/%20RP-1001%20"}) EXPECT_EQ(p.get(path).body, p.get("/r/RP-1001").body) << path;
  // Bare digits are not completed to RP-1001, unlike a phone's page, where 7 finds #00007.
  for (const char* path : {"/r/RP-9999", "/r/1001"}) {
    const Answer a = p.get(path);
    expect_html_page(a, 404, path);
    // The closing bracket before the message and the body's end tag after it pin down the full
    // text, so nothing else may follow it there.
    EXPECT_NE(a.body.find(">Ticket not found. Call +971 &lt;50&gt;.</body>"), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("S22"), std::string::npos);
  }
}

// Runs in one program from a normal push through wrong keys, refused pushes, odd totals and
// clearing to the sign-in rules. The order matters: later parts rely on the state left before
// them, and the key is emptied last because no feed can be read afterwards.
TEST(CustomerDisplay, FeedOpensOnlyToTheKeyAndKeepsPushesWithinLimits) {
  Program p;
  set(p, "shop_name", "<b>Zed</b> Phones");
  // The test never writes this setting; the program has already made it by the time it is read.
  // The length is asserted because the shortened and altered keys below are built from it.
  const std::string key = p.scalar("SELECT value FROM settings WHERE key='display_key'").get<std::string>();
  ASSERT_EQ(key.size(), 8u);

  // A push: 60 items of 100-character names (two bytes each), prices as
  // numbers, texts and blanks, a long message, a total to round.
  std::string long_name;
  // Each character takes two bytes, so the name has 100 characters in 200 bytes. This tells a
  // limit counted in characters from one counted in bytes.
  for (int i = 0; i < 100; ++i) long_name += "\xC3\xA9";
  json items = json::array();
  for (int i = 0; i < 60; ++i) items.push_back({{"name", i == 0 ? long_name : "Phone " + std::to_string(i)}, {"price", 10 + i}});
  // 12.125 is exact in binary, so it is a true tie and rounds to the even cent, 12.12. Rounding
  // halves up would give 12.13.
  items[1]["price"] = " 12.125 ";
  items[2]["price"] = "";
  // Replaces the whole item, so it has no price at all, which counts as 0 like the blank price
  // before it.
  items[3] = {{"name", "<img src=x onerror=alert(1)>"}};
  const Answer pushed = p.post("/api/display/push", {{"items", items}, {"total", "1234.5678"},
                                                     {"message", std::string(130, 'm')}});
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.json_body(), json({{"ok", true}}));

  const Answer feed = p.get("/api/display?key=" + key);
  ASSERT_EQ(feed.status, 200) << feed.body;
  const json cart = feed.json_body()["cart"];
  ASSERT_EQ(cart["items"].size(), 50u);
  EXPECT_EQ(cart["items"][0]["name"].get<std::string>().size(), 160u) << "80 characters of two bytes";
  EXPECT_EQ(cart["items"][0]["price"], 10.0);
  EXPECT_EQ(cart["items"][1]["price"], 12.12) << "money is rounded, ties to even on the exact value";
  EXPECT_EQ(cart["items"][2]["price"], 0.0);
  EXPECT_EQ(cart["items"][3], json({{"name", "<img src=x onerror=alert(1)>"}, {"price", 0.0}}));
  // Index 49 still holds "Phone 49", so the first fifty of the sixty items are kept, in their
  // order.
  EXPECT_EQ(cart["items"][49]["name"], "Phone 49");
  EXPECT_EQ(cart["total"], 1234.57);
  EXPECT_EQ(cart["message"], std::string(120, 'm'));
  EXPECT_EQ(feed.json_body()["updated"].get<std::string>().size(), 16u);

  // Wrong keys learn nothing: the same refusal, nothing of the cart.
  std::string near_key = key;
  // Changes just the last character and always to a different one, so the key is wrong by the
  // smallest possible step.
  near_key.back() = near_key.back() == '0' ? '1' : '0';
  std::vector<std::string> wrong = {"/api/display",
                                    "/api/display?key=",
                                    "/api/display?key=" + near_key,
                                    "/api/display?key=" + key + "0",
                                    "/api/display?key=" + key.substr(0, 7),
                                    "/api/display?key=%20" + key,
                                    "/api/display?k=" + key};
  std::string upper_key = key;
  for (char& c : upper_key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A key without lower-case letters is unchanged by toupper and would be the right key, so it
  // joins the wrong ones only when it differs.
  if (upper_key != key) wrong.push_back("/api/display?key=" + upper_key);
  for (const auto& path : wrong) {
    const Answer a = p.get(path);
    EXPECT_EQ(a.status, 403) << path;
    EXPECT_EQ(a.body, R"({"error":"bad key"})") << path;
  }

  // Refused pushes change nothing.
  const json before = cvtest::snapshot(p, {"display_state"});
  struct Refused {
    json price;
    const char* error;
  };
  for (const Refused& r : std::vector<Refused>{{"abc", "The price of item 2 must be a number."},
                                               {"inf", "The price of item 2 must be a number."},
                                               {"NaN", "The price of item 2 must be a number."},
                                               {json::array(), "The price of item 2 must be a number."},
                                               {1e13, "The price of item 2 is too large."}}) {
    // The first item is valid and the second is not. The error must name the item by its position
    // counted from 1, and the good item must not be saved on its own.
    const json two = json::array({json{{"name", "a"}, {"price", 1}}, json{{"name", "b"}, {"price", r.price}}});
    const Answer a = p.post("/api/display/push", {{"items", two}, {"total", 5}});
    EXPECT_EQ(a.status, 400) << r.price.dump();
    EXPECT_EQ(a.json_body().value("error", ""), r.error) << r.price.dump();
  }
  EXPECT_EQ(cvtest::snapshot(p, {"display_state"}), before);

  // A total that is not an amount is shown as 0; items that are not a list, none.
  for (const json& total : {json("abc"), json("1e999"), json(nullptr), json(2e12)}) {
    // Unlike a bad item price, these do not refuse the push: the answer is 200 and the cart is
    // stored with a total of 0. "1e999" is too large for a double.
    ASSERT_EQ(p.post("/api/display/push", {{"items", "x"}, {"total", total}}).status, 200);
    const json c = p.get("/api/display?key=" + key).json_body()["cart"];
    EXPECT_EQ(c, json({{"items", json::array()}, {"total", 0.0}, {"message", ""}})) << total.dump();
  }

  ASSERT_EQ(p.send("POST", "/api/display/clear", "").status, 200);
  // Clearing leaves an empty object, not a cart with an empty item list.
  EXPECT_EQ(p.get("/api/display?key=" + key).json_body()["cart"], json::object());
  // A payload that cannot be read is an empty cart.
  p.exec("UPDATE display_state SET payload='{not json' WHERE id=1");
  EXPECT_EQ(p.get("/api/display?key=" + key).json_body()["cart"], json::object());

  // The page: the shop's name escaped, never the key.
  const Answer page = p.get("/display?key=" + key);
  expect_html_page(page, 200, "/display");
  EXPECT_NE(page.body.find("<title>&lt;b&gt;Zed&lt;/b&gt; Phones - Customer Display</title>"), std::string::npos);
  EXPECT_EQ(page.body.find("<b>Zed"), std::string::npos);
  // The key was in the page's address, so this shows that the page does not write it back into its
  // HTML.
  EXPECT_EQ(page.body.find(key), std::string::npos);
  EXPECT_NE(page.body.find("Your bill will appear here."), std::string::npos);

  // Filling the feed needs a signed-in user once sign-in is on; reading it
  // still needs only the key.
  const auto staff = cvtest::with_token(cvtest::staff_token(p));
  set(p, "require_login", "1");
  // Taken after sign-in is switched on, so the comparison covers just the two refused requests
  // that follow.
  const json after_wall = cvtest::snapshot(p, {"display_state"});
  EXPECT_EQ(p.post("/api/display/push", {{"items", json::array({json{{"name", "x"}, {"price", 1}}})}, {"total", 1}}).status,
            401);
  EXPECT_EQ(p.send("POST", "/api/display/clear", "{}").status, 401);
  EXPECT_EQ(cvtest::snapshot(p, {"display_state"}), after_wall);
  EXPECT_EQ(p.send("POST", "/api/display/push", R"({"items":[{"name":"Staff sale","price":5}],"total":5})",
                   "application/json", staff).status, 200);
  EXPECT_EQ(p.get("/api/display?key=" + key).json_body()["cart"]["items"][0]["name"], "Staff sale");
  EXPECT_EQ(p.get("/display").status, 200);

  // With the key setting empty, every feed request is refused, the empty key too.
  set(p, "display_key", "");
  // An empty key would equal the empty setting if the two were simply compared. The explicit
  // std::string values give the braced list the single element type that the loop needs.
  for (const std::string& path : {"/api/display?key=" + key, std::string("/api/display?key="), std::string("/api/display")}) {
    const Answer a = p.get(path);
    EXPECT_EQ(a.status, 403) << path;
    EXPECT_EQ(a.body, R"({"error":"bad key"})") << path;
  }
}

}  // namespace
