// The built-in model catalogue: its shape (keys in order, the number of
// models, the rows every shop relies on, no name twice within a brand, the
// brand words) and how a typed brand chooses its lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/stock/stock.h"

namespace {

using cv::WORLD_BRAND_ALIASES;
using cv::WORLD_MODELS;
using cv::world_models_for;

// Used just for comparing names without regard to case. The lambda takes each byte as unsigned
// char because std::tolower is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Looks a key up by a linear scan. For an unknown key it records a failure and still returns a
// valid reference, the first brand, so the calling test runs on and its later mismatches then
// compare against the wrong brand. ADD_FAILURE is used since the fatal gtest macros return without
// a value and can't stand in a function that returns one.
const cv::WorldBrand& brand(std::string_view key) {
  for (const auto& b : WORLD_MODELS)
    if (b.key == key) return b;
  ADD_FAILURE() << "no key " << key;
  return WORLD_MODELS.front();
}

// A key's list as texts.
std::vector<std::string> list_of(std::string_view key) {
  // The texts are copied into strings so that the result compares directly with what
  // world_models_for returns.
  const auto& b = brand(key);
  return {b.models.begin(), b.models.end()};
}

// Several keys' lists one after the other, each name once (case aside).
std::vector<std::string> lists_of(std::initializer_list<std::string_view> keys) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // The first occurrence of a name wins and keeps both its place and its spelling. For samsung
  // then google, Galaxy Nexus stays at the end of Samsung's part and is skipped in Google's.
  for (auto k : keys)
    for (const auto& m : list_of(k))
      if (seen.insert(lower(m)).second) out.push_back(m);
  return out;
}

// The match is exact, letter case included, unlike the duplicate checks that go through lower().
bool has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(WorldModels, HoldsTheKeysInOrderWithTheirModels) {
  // The order is part of the check, because the loop below compares position by position. A new
  // brand has to be inserted here at the same index as in WORLD_MODELS.
  const std::vector<std::string_view> keys = {
      "apple",     "samsung", "xiaomi",  "redmi",   "poco",      "oppo",       "vivo",     "iqoo",      "oneplus",
      "google",    "huawei",  "honor",   "realme",  "nothing",   "sony",       "motorola", "nokia",     "tecno",
      "infinix",   "itel",    "asus",    "zte",     "lenovo",    "meizu",      "htc",      "lg",        "blackberry",
      "tcl",       "alcatel", "lava",    "micromax", "gionee",   "cat",        "doogee",   "blackview", "oukitel",
      "ulefone",   "sharp",   "razer",   "essential", "palm",    "fairphone",  "microsoft", "panasonic"};
  // Fatal on purpose: the loop indexes both lists with the same i, so unequal sizes could read
  // past the end of WORLD_MODELS.
  ASSERT_EQ(WORLD_MODELS.size(), keys.size());
  size_t total = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(WORLD_MODELS[i].key, keys[i]) << i;
    EXPECT_FALSE(WORLD_MODELS[i].models.empty()) << keys[i];
    total += WORLD_MODELS[i].models.size();
    // A fresh set for each brand, so a name may stand under two brands but not twice under one,
    // not even in another letter case.
    std::set<std::string> seen;
    for (auto m : WORLD_MODELS[i].models) {
      EXPECT_TRUE(seen.insert(lower(m)).second) << keys[i] << " holds " << m << " twice";
      EXPECT_FALSE(m.empty()) << keys[i];
      EXPECT_TRUE(m.front() != ' ' && m.back() != ' ') << keys[i] << " '" << m << "'";
    }
  }
  // Sums the lists as they stand, so a name held by two brands counts twice. Adding or removing a
  // model anywhere changes this number, also for brands that have no row in the table below.
  EXPECT_EQ(total, 3396u);

  // Size and both ends of some lists. A model added in the middle shows up in the count, while a
  // renamed one in the middle would pass this table.
  const struct {
    const char* key;
    size_t count;
    const char* first;
    const char* last;
  } rows[] = {
      {"apple", 55, "iPhone (2G)", "iPhone 18 Pro Max"},
      {"samsung", 297, "Galaxy S", "Galaxy Nexus"},
      {"xiaomi", 108, "Mi 1", "Mi CC9 Pro"},
      {"redmi", 162, "Redmi 1", "Redmi A5"},
      {"poco", 57, "Pocophone F1", "Poco C85"},
      {"google", 45, "Nexus One", "Pixel 11 Pro XL"},
      {"razer", 2, "Razer Phone", "Razer Phone 2"},
      {"panasonic", 44, "Panasonic Eluga KX", "Panasonic Eluga Ray 810"},
  };
  for (const auto& r : rows) {
    const auto& b = brand(r.key);
    EXPECT_EQ(b.models.size(), r.count) << r.key;
    EXPECT_EQ(b.models.front(), r.first) << r.key;
    EXPECT_EQ(b.models.back(), r.last) << r.key;
  }
  // Samsung's list ends with the same name, as its row above shows. This overlap is what the
  // "samsung pixel" case in the last test depends on.
  EXPECT_TRUE(has(list_of("google"), "Galaxy Nexus"));
  for (auto m : brand("apple").models) EXPECT_EQ(m.substr(0, 6), "iPhone") << m;
}

TEST(WorldModels, BrandWordsPointAtTheirKeys) {
  // Pairs of a word a user may type and the catalogue key it stands for, in the order of
  // WORLD_BRAND_ALIASES. Several words can share a key, as rog, zenfone and asus do.
  const std::vector<std::pair<std::string_view, std::string_view>> words = {
      {"iphone", "apple"},      {"apple", "apple"},       {"galaxy", "samsung"},    {"samsung", "samsung"},
      {"xiaomi", "xiaomi"},     {"mi", "xiaomi"},         {"redmi", "redmi"},       {"poco", "poco"},
      {"pocophone", "poco"},    {"oppo", "oppo"},         {"vivo", "vivo"},         {"iqoo", "iqoo"},
      {"oneplus", "oneplus"},   {"google", "google"},     {"pixel", "google"},      {"huawei", "huawei"},
      {"honor", "honor"},       {"realme", "realme"},     {"nothing", "nothing"},   {"sony", "sony"},
      {"xperia", "sony"},       {"motorola", "motorola"}, {"moto", "motorola"},     {"nokia", "nokia"},
      {"tecno", "tecno"},       {"infinix", "infinix"},   {"itel", "itel"},         {"asus", "asus"},
      {"rog", "asus"},          {"zenfone", "asus"},      {"zte", "zte"},           {"nubia", "zte"},
      {"red magic", "zte"},     {"lenovo", "lenovo"},     {"legion", "lenovo"},     {"meizu", "meizu"},
      {"htc", "htc"},           {"lg", "lg"},             {"blackberry", "blackberry"}, {"bb", "blackberry"},
      {"tcl", "tcl"},           {"alcatel", "alcatel"},   {"lava", "lava"},         {"micromax", "micromax"},
      {"gionee", "gionee"},     {"cat", "cat"},           {"caterpillar", "cat"},   {"doogee", "doogee"},
      {"blackview", "blackview"}, {"oukitel", "oukitel"}, {"ulefone", "ulefone"},   {"sharp", "sharp"},
      {"aquos", "sharp"},       {"razer", "razer"},       {"essential", "essential"}, {"microsoft", "microsoft"},
      {"lumia", "microsoft"},   {"surface", "microsoft"}, {"panasonic", "panasonic"}, {"eluga", "panasonic"},
      {"palm", "palm"},         {"treo", "palm"},         {"webos", "palm"},        {"fairphone", "fairphone"}};
  // The loop runs over the 64 pairs above and indexes the real table with the same i, so the size
  // has to be right before it starts. A new alias needs its pair here and a higher number.
  ASSERT_EQ(WORLD_BRAND_ALIASES.size(), 64u);
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(WORLD_BRAND_ALIASES[i].word, words[i].first) << i;
    EXPECT_EQ(WORLD_BRAND_ALIASES[i].key, words[i].second) << i;
  }
}

TEST(WorldModels, ATypedBrandChoosesItsLists) {
  // The expected lists are put together by lists_of in the order of the keys given, so the cases
  // check the order of the result as well as its content.
  const auto xiaomi_family = lists_of({"xiaomi", "redmi", "poco"});
  const struct {
    const char* typed;
    // An empty list means that no brand was recognised. Two words for one brand, as in "apple
    // iphone", must not list its models twice. In "red magic" the word "red" also begins the key
    // redmi, yet ZTE's list alone is expected.
    std::vector<std::string> expected;
  } cases[] = {
      // Redmi and Poco come with Xiaomi, by the key and by the brand word.
      {"Xiaomi", xiaomi_family},
      {"  mi ", xiaomi_family},
      {"iPhone", list_of("apple")},
      {"apple iphone", list_of("apple")},
      // Too short to stand inside a key, and no brand word.
      {"i", {}},
      {"", {}},
      {"   ", {}},
      // Three letters choose the keys they stand inside.
      {"sam", list_of("samsung")},
      {"samsung galaxy a54", list_of("samsung")},
      {"nokia lumia", lists_of({"nokia", "microsoft"})},
      // Galaxy Nexus is in both lists and listed once.
      {"samsung pixel", lists_of({"samsung", "google"})},
      {"red magic", list_of("zte")},
      {"Kiwi Mobile", {}},
      // A brand word inside another word is no brand word.
      {"bbq", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(world_models_for(c.typed), c.expected) << "'" << c.typed << "'";

  const auto both = world_models_for("samsung pixel");
  EXPECT_EQ(std::count(both.begin(), both.end(), "Galaxy Nexus"), 1);
  // The sizes come from the rows of the first test: 297 Samsung and 45 Google models, less the
  // shared one, make 341.
  EXPECT_EQ(both.size(), 297u + 45u - 1u);
  // Redmi's list follows Xiaomi's last model, Poco's follows Redmi's.
  EXPECT_EQ(xiaomi_family[108], "Redmi 1");
  // Xiaomi's 108 models fill the indexes 0 to 107, which puts Redmi's first at 108. Both checks
  // look at the expected list built by this test; the "Xiaomi" case in the table ties
  // world_models_for to it.
  EXPECT_EQ(xiaomi_family.back(), "Poco C85");
}

}  // namespace
