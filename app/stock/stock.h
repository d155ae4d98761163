// Stock: the phone record, stock codes, the duplicate-IMEI rule, lookup by a
// scanned code, Code 128 labels and quality checks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// The phone's columns that tell its cost, which staff never see.
inline constexpr const char* COST_FIELDS[] = {"purchase_price", "purchase_price_orig", "purchase_currency"};

// The statuses a phone can be given, in the order the editor offers them.
// Only "In Stock" sells and a sale sets "Sold"; an edit stores any text.
extern const std::vector<std::string> PHONE_STATUSES;

// "#" plus n zero-padded to at least five digits.
std::string fmt_phone_code(int64_t n);
// The next free stock code; advances phone_next inside the caller's
// transaction, so the counter moves only when the caller commits.
std::string gen_phone_code(Db& db);
// The refusal text when imei1 or imei2 already stands on another phone.
std::optional<std::string> dup_imei_err(Db& db, const std::string& imei1, const std::string& imei2,
                                        std::optional<int64_t> exclude_id = std::nullopt);
// A new phone as stored; created_at is now and sold_at empty.
struct NewPhone {
  std::string brand, model, variant, imei1, imei2, serial, storage, ram, color, condition = "New", battery_health,
      warranty;
  double purchase_price = 0, sale_price = 0;
  std::string supplier, purchase_date, status = "In Stock", notes, code, grade, purchase_currency;
  double purchase_price_orig = 0, fx_rate = 1;
  std::string payment_source, payment_person, created_by;
};
// Inserts the phone and returns its id.
int64_t insert_phone(Db& db, const NewPhone& p);
// The length each text field of a phone may have.
size_t phone_text_limit(const std::string& key);
// The buy and sell prices of a body (purchase_price, sale_price): empty or
// missing is 0, otherwise money. Gives the refusal to answer, if any.
std::optional<Reply> read_phone_prices(const json& body, double& buy, double& sell);

// The IMEIs of a list that repeat in it (each named once, in the order its
// repetition is met), and those that already stand on a phone as its first
// or second IMEI: one IMEI, one handset.
std::vector<std::string> repeated_imeis(const std::vector<std::string>& imeis);
std::vector<std::string> imeis_on_stock(Db& db, const std::vector<std::string>& imeis);
// The first eight of a list joined by ", ", as the refusals name them.
std::string first_eight(const std::vector<std::string>& list);

// Battery health as shown on the public phone page: a bare number gets "%".
std::string batt(const std::string& text);
// The stock code a scanned or typed text stands for (see code lookup).
std::string code_key(const std::string& text);

// Code 128 (code set B): start, data values, check value, stop.
std::vector<int> code128_values(const std::string& text);
// The bar and space widths of symbol values 0 to 106.
extern const char* const CODE128_PATTERNS[107];
// A label barcode as PNG bytes: black bars on white, the text under them.
std::string barcode_png(const std::string& text, int module_width = 3, int height = 110, bool show_text = true,
                        int quiet_zone = 10);

// Quality checks.
extern const std::vector<std::string> QC_ITEMS;
// "failed" when any item failed, "passed" when all eight passed, else "pending".
std::string qc_verdict(const std::map<std::string, std::string>& items);
// A phone's check for its file: items, remarks, checked_by, checked_at, verdict.
json qc_of(Db& db, int64_t phone_id);

// The built-in catalogue of the world's phone models: brand keys (lower case)
// in a fixed order, each with its models from the oldest to the newest.
struct WorldBrand {
  std::string_view key;
  std::span<const std::string_view> models;
};
extern const std::span<const WorldBrand> WORLD_MODELS;
// The words that name a catalogue key when typed as a whole word of a brand.
struct BrandAlias {
  std::string_view word;
  std::string_view key;
};
extern const std::span<const BrandAlias> WORLD_BRAND_ALIASES;
// The catalogue's models for a typed brand, each name once (compared without
// regard to case); empty when the text chooses no key.
std::vector<std::string> world_models_for(const std::string& brand);

std::vector<Route> stock_routes();

}  // namespace cv
