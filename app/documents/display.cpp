// The customer display: a screen turned to the customer that shows the bill
// as the till rings it up. The till fills one feed row; the display page
// polls it with the shop's display key, and a wrong key learns nothing.
#include <string>

#include "app/documents/handlers.h"
#include "app/documents/public_html.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/host/secrets.h"
#include "app/store/store.h"

namespace cv {

namespace {

constexpr size_t MAX_ITEMS = 50;
constexpr size_t MAX_NAME = 80;
constexpr size_t MAX_MESSAGE = 120;

const char* const DISPLAY_CSS =
    "*{box-sizing:border-box}"
    "html,body{height:100%}"
    "body{margin:0;background:#050506;color:#f2f2f2;display:flex;align-items:center;justify-content:center;"
    "padding:24px;font-family:system-ui,-apple-system,'Segoe UI',Roboto,Helvetica,Arial,sans-serif}"
    ".card{width:100%;max-width:640px;max-height:100%;display:flex;flex-direction:column;background:#101013;"
    "border:1px solid #26262b;border-radius:20px;padding:36px;text-align:center}"
    ".shop{color:#ff2d55;font-weight:800;font-size:14px;letter-spacing:3px;text-transform:uppercase}"
    ".tag{color:#8a8a90;font-size:12px;margin-top:4px}"
    "#bill{margin-top:24px;min-height:0;display:flex;flex-direction:column}"
    ".idle{color:#636366;font-size:18px;line-height:1.6;margin:24px 0}"
    ".items{list-style:none;margin:0;padding:0;overflow-y:auto;min-height:0}"
    ".item{display:flex;justify-content:space-between;gap:16px;padding:10px 0;border-bottom:1px solid #1e1e22;"
    "font-size:18px;text-align:left}"
    ".item .price{white-space:nowrap;font-variant-numeric:tabular-nums}"
    ".total{font-size:56px;font-weight:800;margin-top:20px;font-variant-numeric:tabular-nums;overflow-wrap:anywhere}"
    ".msg{color:#30d158;font-size:20px;margin-top:12px;overflow-wrap:anywhere}";

// Asks for the feed at once and then every 2000 ms, one ask at a time; each
// ask is one small read. Names and the message go on screen as text, never
// as markup; a failed ask leaves the screen as it is, a refused key shows the
// welcome.
const char* const DISPLAY_SCRIPT = R"JS((function () {
  'use strict';
  var EVERY = 2000;
  var bill = document.getElementById('bill');
  var welcome = bill.firstElementChild.cloneNode(true);
  var currency = document.body.getAttribute('data-currency') || '';
  var key = new URLSearchParams(location.search).get('key') || '';
  var shown = '';
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    e.className = cls;
    e.textContent = text;
    return e;
  }
  function amount(v) {
    var n = Number(v);
    return currency + ' ' + (isFinite(n) ? n : 0).toFixed(2);
  }
  function show(cart) {
    var items = cart && Array.isArray(cart.items) ? cart.items : [];
    var text = items.length ? JSON.stringify(cart) : '';
    if (text === shown) return;
    shown = text;
    bill.textContent = '';
    if (!items.length) { bill.appendChild(welcome.cloneNode(true)); return; }
    var list = document.createElement('ul');
    list.className = 'items';
    items.forEach(function (it) {
      var li = el('li', 'item', '');
      var name = it && it.name != null ? String(it.name) : '';
      li.appendChild(el('span', 'name', name));
      li.appendChild(el('span', 'price', amount(it && it.price)));
      list.appendChild(li);
    });
    bill.appendChild(list);
    bill.appendChild(el('div', 'total', amount(cart.total)));
    if (cart.message) bill.appendChild(el('div', 'msg', String(cart.message)));
    list.scrollTop = list.scrollHeight;
  }
  function ask() {
    var started = Date.now();
    var ctl = window.AbortController ? new AbortController() : null;
    var limit = setTimeout(function () { if (ctl) ctl.abort(); }, 5000);
    fetch('/api/display?key=' + encodeURIComponent(key), { cache: 'no-store', signal: ctl ? ctl.signal : undefined })
      .then(function (res) {
        if (res.status === 403) return { cart: {} };
        if (!res.ok) throw new Error('feed ' + res.status);
        return res.json();
      })
      .then(function (data) { if (data && typeof data === 'object') show(data.cart); })
      .catch(function () {})
      .then(function () {
        clearTimeout(limit);
        setTimeout(ask, Math.max(0, EVERY - (Date.now() - started)));
      });
  }
  ask();
})();)JS";

// The payload of a push: at most MAX_ITEMS items, names and the message cut,
// prices and the total rounded; or the refusal of a price that is no number.
struct Pushed {
  json payload;
  std::optional<Reply> refusal;
};

Pushed read_push(const json& body) {
  Pushed out;
  json items = json::array();
  const json& sent_items = body.contains("items") ? body["items"] : json();
  if (sent_items.is_array()) {
    for (size_t i = 0; i < sent_items.size() && i < MAX_ITEMS; ++i) {
      const json& item = sent_items[i];
      double price = 0;
      if (given(item, "price")) {
        const std::string name = "The price of item " + std::to_string(i + 1);
        NumberRule rule{name, -MONEY_MAX, MONEY_MAX, name + " must be a number.", name + " is too large.",
                        name + " is too large."};
        if (auto r = read_number(item["price"], rule, price)) {
          out.refusal = r;
          return out;
        }
      }
      items.push_back({{"name", first_chars(trim(field_text(item, "name")), MAX_NAME)}, {"price", round2(price)}});
    }
  }
  // The total the customer is shown: 0 when it is not an amount of money.
  double total = 0;
  if (auto t = number_of(body.contains("total") ? body["total"] : json()); t && *t >= -MONEY_MAX && *t <= MONEY_MAX)
    total = round2(*t);
  out.payload = {{"items", std::move(items)},
                 {"total", total},
                 {"message", first_chars(trim(field_text(body, "message")), MAX_MESSAGE)}};
  return out;
}

void store_feed(Db& db, const json& payload) {
  db.run(
      "INSERT INTO display_state(id, payload, updated) VALUES(1, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, updated = excluded.updated",
      {payload.dump(), now_moment()});
  db.commit();
}

}  // namespace

namespace documents {

Reply page_display(Ctx& ctx) {
  Db& db = ctx.db();
  const auto s = settings_of(db);
  const std::string shop = setting(s, "shop_name", APP_NAME);
  const std::string nonce = random_hex(16);
  const std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<meta name=\"robots\" content=\"noindex\"><title>" +
      html_escape(shop + " - Customer Display") + "</title><style>" + DISPLAY_CSS +
      "</style></head><body data-currency=\"" + html_escape(setting(s, "currency", "AED")) +
      "\"><main class=\"card\"><div class=\"shop\">" + html_escape(shop) + "</div><div class=\"tag\">" +
      html_escape(setting(s, "shop_tagline")) +
      "</div><div id=\"bill\" aria-live=\"polite\"><p class=\"idle\">Welcome! \xF0\x9F\x91\x8B<br>"
      "Your bill will appear here.</p></div></main><script nonce=\"" +
      nonce + "\">" + DISPLAY_SCRIPT + "</script></body></html>\n";
  return html_reply(page, 200, nonce);
}

Reply api_display(Ctx& ctx) {
  Db& db = ctx.db();
  const std::string key = setting(db, "display_key");
  // Without a key set nobody reads the feed; the comparison takes the same
  // time wherever a wrong key differs.
  if (key.empty() || !same_secret(ctx.query("key"), key)) return refuse(403, "bad key");
  auto row = db.one("SELECT payload, updated FROM display_state WHERE id = 1");
  json cart = json::object();
  if (row) {
    const json parsed = json::parse(str_of(*row, "payload"), nullptr, false);
    if (parsed.is_object()) cart = parsed;
  }
  return ok({{"updated", row ? str_of(*row, "updated") : ""}, {"cart", std::move(cart)}});
}

Reply api_display_push(Ctx& ctx) {
  Pushed pushed = read_push(ctx.object_body());
  if (pushed.refusal) return *pushed.refusal;
  store_feed(ctx.db(), pushed.payload);
  return ok({{"ok", true}});
}

Reply api_display_clear(Ctx& ctx) {
  store_feed(ctx.db(), json::object());
  return ok({{"ok", true}});
}

}  // namespace documents

}  // namespace cv
