// Stock codes, the duplicate-IMEI rule, the code key of a scanned text and
// the battery-health display form.
#include <regex>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "app/host/host.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv {

// Hands out stock codes, finds IMEIs that are already in use, and brings scanned codes and battery
// readings to one written form. Generated codes and scanned numbers both go through
// fmt_phone_code, so they compare equal as text. It pads to at least five digits and cuts nothing:
// 7 gives #00007 and 123456 gives #123456.
std::string fmt_phone_code(int64_t n) { return fmt::format("#{:05d}", n); }

std::string gen_phone_code(Db& db) { return gen_phone_codes(db, 1).front(); }

// With phone_next at 7 and #00008 taken, a count of 2 gives #00007 and #00009 and stores 10. The
// counter moves on after each code, so a batch holds no repeats although none of it is in phones
// yet. Nothing is committed here.
std::vector<std::string> gen_phone_codes(Db& db, size_t count) {
  const std::string t = trim(setting(db, "phone_next"));
  int64_t n = 1;
  // Fewer than 18 characters keeps std::stoll within range. Any other text starts the count at 1.
  const bool digits = !t.empty() && t.size() < 18 &&
                      t.find_first_not_of("0123456789", t[0] == '-' || t[0] == '+' ? 1 : 0) == std::string::npos &&
                      t != "-" && t != "+";
  if (digits) n = std::stoll(t);
  if (n < 1) n = 1;
  std::vector<std::string> codes;
  codes.reserve(count);
  while (codes.size() < count) {
    // Codes already taken (by sync or by hand-made data) are skipped, and
    // the counter moves past them.
    int attempt = 0;
    for (;; ++attempt, ++n) {
      if (attempt == 100000) throw std::runtime_error("could not generate unique phone code");
      std::string code = fmt_phone_code(n);
      if (!db.one("SELECT 1 FROM phones WHERE code=?", {code})) {
        codes.push_back(std::move(code));
        ++n;
        break;
      }
    }
  }
  db.run("INSERT OR REPLACE INTO settings(key, value) VALUES('phone_next', ?)", {std::to_string(n)});
  return codes;
}

// Each IMEI is looked up in both columns, since a phone may hold it as either one. exclude_id
// leaves out the phone being edited; blank IMEIs never clash.
std::optional<std::string> dup_imei_err(Db& db, const std::string& imei1, const std::string& imei2,
                                        std::optional<int64_t> exclude_id) {
  for (const std::string& raw : {imei1, imei2}) {
    const std::string imei = trim(raw);
    if (imei.empty()) continue;
    auto hit = db.one(
        "SELECT id, brand, model, code FROM phones WHERE id IN ("
        "SELECT id FROM phones WHERE imei1=? UNION SELECT id FROM phones WHERE imei2=?) AND id != ? ORDER BY id LIMIT 1",
        {imei, imei, exclude_id ? json(*exclude_id) : json(-1)});
    if (!hit) continue;
    std::string what = brand_model(*hit);
    if (what.empty()) what = "a phone";
    const std::string code = str_of(*hit, "code");
    const std::string where = code.empty() ? "" : " (code " + code + ")";
    return "This phone already exists in your inventory \u2014 " + what + where + ", ID #" + (*hit)["id"].dump() +
           ", same IMEI " + imei + ". A phone can only be added once.";
  }
  return std::nullopt;
}

// Names each repeated IMEI once, at its second appearance: A, B, A, A gives just A.
std::vector<std::string> repeated_imeis(const std::vector<std::string>& imeis) {
  std::set<std::string> seen, named;
  std::vector<std::string> out;
  for (const auto& imei : imeis)
    if (!seen.insert(imei).second && named.insert(imei).second) out.push_back(imei);
  return out;
}

std::vector<std::string> imeis_on_stock(Db& db, const std::vector<std::string>& imeis) {
  std::vector<std::string> out;
  for (const auto& imei : imeis)
    if (db.one("SELECT 1 FROM phones WHERE imei1=? UNION ALL SELECT 1 FROM phones WHERE imei2=? LIMIT 1", {imei, imei}))
      out.push_back(imei);
  return out;
}

std::string first_eight(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size() && i < 8; ++i) out += (i ? ", " : "") + list[i];
  return out;
}

// Only a bare number gains the sign: "87" becomes "87%", while "87%" and "good" stay as they are.
std::string batt(const std::string& raw) {
  const std::string t = trim(raw);
  if (t.empty() || t.back() == '%') return t;
  static const std::regex bare_number(R"(\d+(\.\d*)?|\.\d+)");
  return std::regex_match(t, bare_number) ? t + "%" : t;
}

// The CV- form is tried first, because the number search would otherwise take the digits out of it
// and turn "CV-12AB" into #00012. Leading zeros are dropped before padding, so "42", "#42" and
// "00042" all give #00042. Text with neither form comes back trimmed and in upper case.
std::string code_key(const std::string& text) {
  const std::string t = upper(trim(text));
  static const std::regex legacy("CV-[A-Z0-9]{4,10}");
  std::smatch m;
  if (std::regex_search(t, m, legacy)) return m.str(0);
  static const std::regex number("#?0*([0-9]{1,10})");
  if (std::regex_search(t, m, number)) return fmt_phone_code(std::stoll(m.str(1)));
  return t;
}

}  // namespace cv
