// The settings table: defaults, the reader, and the endpoints that save the
// shop's settings and the interface's appearance.
#include <algorithm>
#include <optional>

#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/store/handlers.h"
#include "app/store/store.h"

namespace cv {

namespace {

// Created by the first upgrade step when missing.
const std::vector<SettingDefault> BASE_SETTINGS = {
    {"shop_name", "Celvano Pro"},
    {"shop_tagline", "FUTURE OF MOBILE RETAIL"},
    {"shop_address", "Deira, Dubai, UAE"},
    {"shop_phone", "+971 50 000 0000"},
    {"shop_email", "hello@celvano-shop.example"},
    {"shop_trn", "TRN: 100000000000003"},
    {"currency", "AED"},
    {"vat_percent", "5"},
    {"invoice_prefix", "INV"},
    {"invoice_next", "1001"},
    {"invoice_notes", "Warranty as per shop policy. Goods once sold can be exchanged within 7 days with receipt."},
    {"invoice_show_logo", "1"},
    {"invoice_show_imei", "1"},
    {"invoice_show_payment", "1"},
    {"invoice_show_vat", "1"},
    {"sticker_shop", "1"},
    {"sticker_price", "1"},
    {"sticker_imei", "1"},
    {"sticker_storage", "1"},
    {"sticker_warranty", "0"},
    {"sticker_size", "medium"},
    {"low_stock_limit", "5"},
    {"phone_next", "1"},
    {"screen_lock_minutes", "never"},
};

// Created by later upgrade steps when missing (display_key is random).
const std::vector<SettingDefault> LATER_SETTINGS = {
    {"repair_next", "1001"},  {"owner_whatsapp", ""},   {"default_cc", "971"},
    {"loyalty_earn", "50"},   {"loyalty_value", "1"},   {"dead_days", "45"},
    {"warranty_default_days", "365"}, {"shipment_next", "1"}, {"phonecode_seq_v1", "1"},
};

const std::vector<std::string> APPEARANCE_KEYS = {"cv_theme", "cv_accent", "cv_glass", "cv_contrast", "cv_motion", "cv_icons"};

const std::vector<std::string> THEME_ICONS = {
    "sky", "stage", "porcelain", "champagne", "sage-linen", "slate", "sandstone", "noir", "inkwell", "graphite-dark",
    "titanium", "deep-forest", "glass-light", "glass-dark", "vitrine", "obsidian-copper", "aurora-slate",
    "boutique-rose", "carbon-red", "persian-silk", "persian-midnight"};

// A JSON value as the text the settings table keeps.
std::string setting_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return num_text(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_null()) return "";
  return v.dump();
}

// Only the digits; one to four of them make a country code, else "971".
std::string country_code(const std::string& text) {
  const std::string digits = digits_only(text);
  return (digits.empty() || digits.size() > 4) ? "971" : digits;
}

// Settings that sales, bills and reports read as numbers. A value that is
// not one is refused when it is saved, so the shop never runs on a rate or a
// counter it cannot read.
struct NumericSetting {
  const char* key;
  const char* name;
  double lo;
  double hi;
  bool whole;
};
const NumericSetting NUMERIC_SETTINGS[] = {
    {"vat_percent", "VAT %", 0, 100, false},
    {"loyalty_earn", "Money per loyalty point", 0, MONEY_MAX, false},
    {"loyalty_value", "Value of one loyalty point", 0, MONEY_MAX, false},
    {"warranty_default_days", "Warranty days", 0, static_cast<double>(DAYS_MAX), true},
    {"low_stock_limit", "Low-stock limit", 0, 1e6, true},
    {"dead_days", "Slow-stock days", 1, static_cast<double>(DAYS_MAX), true},
    {"invoice_next", "Next bill number", 1, 1e12, true},
    {"phone_next", "Next stock code number", 1, 1e12, true},
    {"repair_next", "Next repair job number", 1, 1e12, true},
    {"shipment_next", "Next shipment number", 1, 1e12, true},
};

// The stored text of a numeric setting, or the refusal of its value.
std::optional<Reply> checked_number(const NumericSetting& rule, const json& v, std::string& text) {
  const json value = v.is_string() ? json(trim(v.get<std::string>())) : v;
  const NumberRule number{rule.name, rule.lo, rule.hi, "", "", ""};
  if (rule.whole) {
    int64_t n = 0;
    if (auto r = read_whole(value, number, n)) return r;
    text = std::to_string(n);
  } else {
    double d = 0;
    if (auto r = read_number(value, number, d)) return r;
    text = setting_text(value);
  }
  return std::nullopt;
}

// Every value is read by every sale and bill: a few huge ones would slow
// the whole shop down, so names and values have a length limit.
constexpr size_t MAX_SETTING_KEY = 100;
constexpr size_t MAX_SETTING_VALUE = 2000;
constexpr size_t MAX_APPEARANCE_VALUE = 200;

bool longer_than(const std::string& text, size_t limit) { return text.size() > limit && text_length(text) > limit; }

// The settings a body names, as key and stored text, or the refusal of the
// first key or value that is too long.
struct SettingPairs {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<Reply> refusal;
};

SettingPairs checked_pairs(Db& db, const json& body, const std::vector<std::string>& keys, size_t value_limit) {
  SettingPairs out;
  for (auto it = body.begin(); it != body.end(); ++it) {
    const std::string& key = it.key();
    if (!keys.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
    if (longer_than(key, MAX_SETTING_KEY)) {
      out.refusal = refuse(400, "A setting name is too long (at most " + std::to_string(MAX_SETTING_KEY) + " characters).");
      return out;
    }
    std::string value = setting_text(it.value());
    if (key == "default_cc") value = country_code(value);
    for (const auto& rule : NUMERIC_SETTINGS)
      if (key == rule.key) {
        if (auto r = checked_number(rule, it.value(), value)) {
          out.refusal = *r;
          return out;
        }
      }
    if (key == "currency") {
      value = upper(trim(value));
      if (!db.one("SELECT 1 FROM fx_rates WHERE code=?", {value})) {
        out.refusal = refuse(400, "The home currency must be a three-letter code from your currency list (Settings \u2192 Currencies & exchange rates).");
        return out;
      }
    }
    if (longer_than(value, value_limit)) {
      out.refusal = refuse(400, "The setting '" + key + "' is too long (at most " + std::to_string(value_limit) + " characters).");
      return out;
    }
    out.pairs.emplace_back(key, std::move(value));
  }
  return out;
}

// The application icon only changes on macOS with the native window.
bool apply_app_icon(const std::string& /*path*/) { return false; }

}  // namespace

namespace store {

Reply get_settings(Ctx&) {
  Db db(pooled, paths().db_path);
  return ok(settings_json(db));
}

Reply put_settings(Ctx& ctx) {
  Db& db = ctx.db();
  auto checked = checked_pairs(db, ctx.object_body(), {}, MAX_SETTING_VALUE);
  if (checked.refusal) return *checked.refusal;
  for (const auto& [key, value] : checked.pairs)
    db.run("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", {key, value});
  audit_log(db, "settings", "shop settings updated");
  db.commit();
  return ok(settings_json(db));
}

Reply put_appearance(Ctx& ctx) {
  Db& db = ctx.db();
  auto checked = checked_pairs(db, ctx.object_body(true), APPEARANCE_KEYS, MAX_APPEARANCE_VALUE);
  if (checked.refusal) return *checked.refusal;
  for (const auto& [key, value] : checked.pairs)
    db.run("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", {key, value});
  db.commit();
  return ok({{"ok", true}});
}

Reply get_app_icon(Ctx& ctx) {
  if (!ctx.from_loopback()) return refuse(403, "local only", {{"ok", false}});
  std::string theme = saved_theme();
  return ok({{"theme", theme.empty() ? "porcelain" : theme}});
}

Reply post_app_icon(Ctx& ctx) {
  if (!ctx.from_loopback()) return refuse(403, "local only", {{"ok", false}});
  const json& body = ctx.object_body(true);
  std::string theme = clean_theme(sent(body, "theme") ? setting_text(body["theme"]) : "");
  if (theme.empty()) theme = "porcelain";
  bool applied = apply_app_icon(paths().base_dir + "/theme-icons/" + theme + ".png");
  return ok({{"ok", applied}, {"theme", theme}});
}

}  // namespace store

const std::vector<SettingDefault>& base_settings() { return BASE_SETTINGS; }

std::string setting_default(const std::string& key) {
  for (const auto* list : {&BASE_SETTINGS, &LATER_SETTINGS})
    for (const auto& s : *list)
      if (key == s.key) return s.value;
  return "";
}

std::map<std::string, std::string> settings_of(Db& db) {
  std::map<std::string, std::string> out;
  for (const auto& r : db.all("SELECT key, value FROM settings")) out[str_of(r, "key")] = str_of(r, "value");
  return out;
}

json settings_json(Db& db) {
  json out = json::object();
  for (const auto& [key, value] : settings_of(db)) out[key] = value;
  return out;
}

std::map<std::string, std::string> get_settings_dict() {
  Db db(pooled, paths().db_path);
  return settings_of(db);
}

std::string setting(Db& db, const std::string& key, const std::string& fallback) {
  auto row = db.one("SELECT value FROM settings WHERE key=?", {key});
  return row ? str_of(*row, "value") : fallback;
}

std::string setting(const std::map<std::string, std::string>& s, const std::string& key, const std::string& fallback) {
  auto it = s.find(key);
  return it == s.end() ? fallback : it->second;
}

const std::vector<std::string>& appearance_keys() { return APPEARANCE_KEYS; }
const std::vector<std::string>& theme_icons() { return THEME_ICONS; }

std::string clean_theme(const std::string& raw) {
  std::string t;
  for (char c : raw)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') t += c;
  if (t.size() > 24) t.resize(24);
  return std::find(THEME_ICONS.begin(), THEME_ICONS.end(), t) == THEME_ICONS.end() ? "" : t;
}

std::string saved_theme() {
  try {
    Db db(pooled, paths().db_path);
    return clean_theme(setting(db, "cv_theme"));
  } catch (...) {
    return "";
  }
}

}  // namespace cv
