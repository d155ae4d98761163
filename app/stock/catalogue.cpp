// What the phone forms offer as the user types: the catalogue's models for a
// typed brand (or the shop's own models of a brand the catalogue does not
// know), and the brands already in stock.
#include <set>

#include "app/host/host.h"
#include "app/stock/handlers.h"
#include "app/stock/stock.h"

namespace cv {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether word stands in text as a whole word between blanks (or the ends).
bool whole_word(const std::string& text, std::string_view word) {
  const std::string w(word);
  if (text == w) return true;
  if (text.size() <= w.size()) return false;
  if (text.compare(0, w.size() + 1, w + " ") == 0) return true;
  if (text.compare(text.size() - w.size() - 1, std::string::npos, " " + w) == 0) return true;
  return text.find(" " + w + " ") != std::string::npos;
}

}  // namespace

std::vector<std::string> world_models_for(const std::string& brand) {
  const std::string b = ascii_lower(trim(brand));
  if (b.empty()) return {};
  const bool long_enough = text_length(b) >= 3;
  std::set<std::string_view> chosen;
  for (const WorldBrand& entry : WORLD_MODELS) {
    const std::string key(entry.key);
    if (b == key || b.find(key) != std::string::npos || (long_enough && key.find(b) != std::string::npos))
      chosen.insert(entry.key);
  }
  for (const BrandAlias& alias : WORLD_BRAND_ALIASES)
    if (whole_word(b, alias.word)) chosen.insert(alias.key);
  // Redmi and Poco are Xiaomi's own lines.
  if (chosen.count("xiaomi")) chosen.insert({"redmi", "poco"});

  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const WorldBrand& entry : WORLD_MODELS) {
    if (!chosen.count(entry.key)) continue;
    for (std::string_view model : entry.models)
      if (seen.insert(ascii_lower(model)).second) out.emplace_back(model);
  }
  return out;
}

namespace stock {

Reply world_models(Ctx& ctx) {
  const std::string brand = trim(ctx.query("brand"));
  json out = json::array();
  if (brand.empty()) return ok(out);
  const std::vector<std::string> known = world_models_for(brand);
  if (!known.empty()) {
    for (const auto& m : known) out.push_back(m);
    return ok(out);
  }
  Query q(ctx.db(),
          "SELECT DISTINCT CAST(model AS TEXT) AS m FROM phones WHERE brand = ? COLLATE NOCASE AND model IS NOT NULL "
          "AND model <> '' ORDER BY m",
          {brand});
  while (q.step()) out.push_back(q.text_at(0));
  return ok(out);
}

Reply brands(Ctx& ctx) {
  // Text compares by its bytes here (SQLite's BINARY collation): upper case
  // before lower case.
  json out = json::array();
  Query q(ctx.db(),
          "SELECT DISTINCT CAST(brand AS TEXT) AS b FROM phones WHERE brand IS NOT NULL AND brand <> '' ORDER BY b");
  while (q.step()) out.push_back(q.text_at(0));
  return ok(out);
}

}  // namespace stock

}  // namespace cv
