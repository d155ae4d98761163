// Reading the stock over HTTP: the phone list read in pages against the same
// list read whole, refused page arguments, the phones grouped by model (with
// the cost for the owner alone) and the lists the filter boxes offer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;
using cvtest::with_token;

// No token means the owner asks. A failed request is recorded and gives null, which fails the
// callers' comparisons instead of throwing while an error page is parsed.
json get_json(const Program& p, const std::string& path, const std::string& token = "") {
  const auto a = token.empty() ? p.get(path) : p.get(path, with_token(token));
  EXPECT_EQ(a.status, 200) << path << " " << a.body;
  return a.status == 200 ? a.json_body() : json(nullptr);
}

// Takes two numbers from next_imei(), one for the code and one for the IMEI. The cost fills both
// purchase price columns, as the currency is AED, and the sale price is json so that a test can
// store null.
void insert_phone(const Program& p, const std::string& brand, const std::string& model, const std::string& status,
                  const json& sale, double cost, const std::string& date = "2024-01-01",
                  const std::string& condition = "New", const std::string& grade = "") {
  p.exec(
      "INSERT INTO phones(code, brand, model, imei1, status, sale_price, purchase_price, purchase_price_orig, "
      "purchase_currency, purchase_date, condition, grade) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 'AED', ?, ?, ?)",
      {"#" + cvtest::next_imei(), brand, model, cvtest::next_imei(), status, sale, cost, cost, date, condition, grade});
}

TEST(PhonePages, PagesJoinedAreTheWholeListAndCountIt) {
  Program p;
  const char* brands[] = {"Apple", "Samsung", "Xiaomi"};
  for (int i = 1; i <= 23; ++i) {
    // Purchase dates repeat, so the date order leans on its tie-break by id.
    insert_phone(p, brands[i % 3], i % 2 ? "A" : "B", i % 4 ? "In Stock" : "Sold", i % 5 ? json(100 * i) : json(0),
                 50.0 * i, "2024-01-0" + std::to_string(1 + i % 3));
  }
  const std::string staff = cvtest::staff_token(p);
  // The cost range runs for the owner and for staff, whose range is on the sale price. Both find
  // 16 of the 23 phones, but not the same ones: the cost 50 * i reaches 400 from i = 8, the sale
  // price 100 * i from i = 4, less the multiples of 5, which are stored as 0.
  const struct {
    std::string filter;
    bool staff;
  } cases[] = {
      {"", false},
      {"status=In%20Stock", false},
      {"brand=Samsung&model=A", false},
      {"model=B&view=date_wise", false},
      {"q=xiao&view=with_price", false},
      {"price_field=cost&min_price=400", false},
      {"price_field=cost&min_price=400", true},
      {"view=date_wise", true},
  };
  for (const auto& c : cases) {
    const std::string token = c.staff ? staff : "";
    const std::string what = c.filter + (c.staff ? " (staff)" : "");
    // Without a limit the answer is a plain array; with one it is an object that holds the rows
    // and the count.
    const json whole = get_json(p, "/api/phones?" + c.filter, token);
    ASSERT_TRUE(whole.is_array()) << what;
    // An empty list would let the paging checks pass on nothing, and begin() + 1 below needs at
    // least one phone.
    ASSERT_FALSE(whole.empty()) << what;
    const auto total = static_cast<int64_t>(whole.size());
    for (int64_t size : {1, 4, 7, 1000}) {
      json joined = json::array();
      // One page past the end too: it is empty and still counts every phone.
      for (int64_t offset = 0; offset <= total; offset += size) {
        const std::string path = "/api/phones?" + c.filter + "&limit=" + std::to_string(size) +
                                 "&offset=" + std::to_string(offset);
        const json page = get_json(p, path, token);
        ASSERT_TRUE(page.is_object()) << path;
        EXPECT_EQ(page["count"], total) << path;
        EXPECT_EQ(page["offset"], offset) << path;
        EXPECT_EQ(page["limit"], size) << path;
        // With 23 phones in pages of 4, the page at offset 20 holds min(4, 3) = 3 rows. When the
        // size divides the total, the last offset equals the total and min gives 0.
        EXPECT_EQ(static_cast<int64_t>(page["rows"].size()), std::min(size, total - offset)) << path;
        for (const auto& r : page["rows"]) joined.push_back(r);
      }
      // Compared in order, so a sort that left ties open could show up here as a phone repeated or
      // skipped between pages.
      EXPECT_EQ(joined, whole) << what << " in pages of " << size;
    }
    // An offset alone skips that many phones of the whole list.
    const json rest = get_json(p, "/api/phones?" + c.filter + "&offset=1", token);
    EXPECT_EQ(rest, json(std::vector<json>(whole.begin() + 1, whole.end()))) << what;
  }
}

TEST(PhonePages, LimitsAndOffsetsOutOfRangeAreRefused) {
  Program p;
  cvtest::add_phone(p);
  const std::string LIMIT = "The limit must be a whole number from 1 to 1,000.";
  const std::string OFFSET = "The offset must be a whole number from 0 to 1,000,000,000.";
  // 1001 and 1000000001 lie just outside their ranges and pin the upper bounds. Each argument is
  // checked by itself: a bad offset is refused without a limit, and a bad price even beside a good
  // limit.
  const struct {
    std::string path, error;
  } cases[] = {
      {"/api/phones?limit=0", LIMIT},
      {"/api/phones?limit=1001", LIMIT},
      {"/api/phones?limit=-5", LIMIT},
      {"/api/phones?limit=2.5", LIMIT},
      {"/api/phones?limit=ten", LIMIT},
      {"/api/phones?limit=10&offset=-1", OFFSET},
      {"/api/phones?limit=10&offset=1.5", OFFSET},
      {"/api/phones?offset=x", OFFSET},
      {"/api/phones?offset=1000000001", OFFSET},
      {"/api/phones?limit=10&min_price=cheap", "Price range must be numbers."},
      {"/api/phones/models?max_price=1x", "Price range must be numbers."},
  };
  for (const auto& c : cases) {
    const auto a = p.get(c.path);
    EXPECT_EQ(a.status, 400) << c.path << " " << a.body;
    EXPECT_EQ(a.json_body().value("error", ""), c.error) << c.path;
  }
}

// Six phones of three models, and one with no brand, condition " Used "
// (kept as sent) and grades that the filter lists count.
void stock_a_few_models(const Program& p) {
  insert_phone(p, "Apple", "iPhone 12", "In Stock", 1500, 1000, "2024-01-01", "New", "A");
  insert_phone(p, "Apple", "iPhone 12", "In Stock", 0, 900, "2024-01-01", "New", "A");
  insert_phone(p, "Apple", "iPhone 12", "Sold", 1700, 1100, "2024-01-01", "Used", "B");
  insert_phone(p, "Samsung", "A54", "In Stock", 800, 600);
  // The fractions .5 and .25 are exact in binary, so the sums expected of these prices can be
  // compared for equality.
  insert_phone(p, "Samsung", "A54", "In Stock", 900.5, 650.25, "2024-01-01", " Used ");
  insert_phone(p, "Xiaomi", "13", "Reserved", nullptr, 300);
  insert_phone(p, "  ", "", "Repair", 50, 20, "2024-01-01", "", "");
}

json model(const std::string& brand, const std::string& name, int count, const json& min, const json& max,
           double sale_total, double cost) {
  return {{"brand", brand},          {"model", name},         {"count", count}, {"min_price", min},
          {"max_price", max},        {"sale_total", sale_total}, {"cost", cost}};
}

TEST(PhoneModels, GroupsByModelMostFirstUnderTheListFilters) {
  Program p;
  stock_a_few_models(p);
  const std::string staff = cvtest::staff_token(p);
  // The phone priced 0 counts as a unit and in the cost, but not as the lowest price: the minimum
  // is 1500, the total 1500 + 0 + 1700 = 3200 and the cost 1000 + 900 + 1100 = 3000.
  const json apple3 = model("Apple", "iPhone 12", 3, 1500, 1700, 3200, 3000);
  const json samsung = model("Samsung", "A54", 2, 800, 900.5, 1700.5, 1250.25);
  // A null price gives no lowest or highest price, but a sale total of 0.
  const json xiaomi = model("Xiaomi", "13", 1, nullptr, nullptr, 0, 300);
  // Equal counts go by brand, and a space sorts before a letter, so this group comes ahead of
  // Xiaomi.
  const json blank = model("  ", "", 1, 50, 50, 50, 20);
  // The with_price view drops the Apple phone at 0, so the cost is 1000 + 1100 = 2100. A cost from
  // 700 keeps all three Apple phones for the owner; the same query from staff goes by sale price,
  // which drops the one at 0 and lets in both Samsungs at 800 and 900.5.
  const struct {
    std::string filter;
    std::string token;
    json models;  // for the owner; staff get the same without cost
  } cases[] = {
      {"", "", {apple3, samsung, blank, xiaomi}},
      // Apple and Samsung have two each: the brand decides.
      {"status=In%20Stock", "", {model("Apple", "iPhone 12", 2, 1500, 1500, 1500, 1900), samsung}},
      {"q=a54", "", {samsung}},
      {"brand=Apple&model=iPhone%2012&view=with_price", "", {model("Apple", "iPhone 12", 2, 1500, 1700, 3200, 2100)}},
      {"price_field=cost&min_price=700", "", {apple3}},
      {"", staff, {apple3, samsung, blank, xiaomi}},
      // Staff ranges are on the sale price whatever they ask.
      {"price_field=cost&min_price=700", staff, {model("Apple", "iPhone 12", 2, 1500, 1700, 3200, 2100), samsung}},
  };
  for (const auto& c : cases) {
    const std::string what = c.filter + (c.token.empty() ? "" : " (staff)");
    json want = c.models;
    if (!c.token.empty())
      for (auto& m : want) m.erase("cost");
    EXPECT_EQ(get_json(p, "/api/phones/models?" + c.filter, c.token), want) << what;
    // The units of the models add up to the list's count under the same filter.
    int64_t units = 0;
    for (const auto& m : want) units += m["count"].get<int64_t>();
    // One row is enough here, since the count covers every matching phone whatever the limit.
    const json page = get_json(p, "/api/phones?" + c.filter + "&limit=1", c.token);
    EXPECT_EQ(page["count"], units) << what;
  }
}

TEST(PhoneFilters, ListsTheDistinctValuesWithTheirCounts) {
  Program p;
  const json empty = {{"brands", json::array()}, {"statuses", json::array()}, {"conditions", json::array()},
                      {"grades", json::array()}};
  EXPECT_EQ(get_json(p, "/api/phones/filters"), empty) << "a shop without stock";
  stock_a_few_models(p);
  // Values are sorted by their text, not by count, so " Used " comes first for its leading space.
  // Blank values are left out: of seven phones the brand counts add up to 6, as one brand is only
  // spaces, and the grades to 3.
  const json want = {
      {"brands", {{{"brand", "Apple"}, {"count", 3}}, {{"brand", "Samsung"}, {"count", 2}},
                  {{"brand", "Xiaomi"}, {"count", 1}}}},
      {"statuses", {{{"status", "In Stock"}, {"count", 4}}, {{"status", "Repair"}, {"count", 1}},
                    {{"status", "Reserved"}, {"count", 1}}, {{"status", "Sold"}, {"count", 1}}}},
      // Listed exactly as stored, so that choosing one matches its phones.
      {"conditions", {{{"condition", " Used "}, {"count", 1}}, {{"condition", "New"}, {"count", 4}},
                      {{"condition", "Used"}, {"count", 1}}}},
      {"grades", {{{"grade", "A"}, {"count", 2}}, {{"grade", "B"}, {"count", 1}}}},
  };
  EXPECT_EQ(get_json(p, "/api/phones/filters"), want);
  EXPECT_EQ(get_json(p, "/api/phones/filters", cvtest::staff_token(p)), want) << "staff see the same lists";
  // The spaces must survive the query: trimmed, the filter would ask for "Used" and find an Apple
  // phone instead.
  const json chosen = get_json(p, "/api/phones?condition=%20Used%20");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0]["brand"], "Samsung");
}

}  // namespace
