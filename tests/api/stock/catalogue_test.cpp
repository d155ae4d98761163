// The stock tools over HTTP: the model list for a typed brand (catalogue, or
// the shop's own models), the brands in stock, the demand list with its day
// range, and bulk price updates with their preview, refusals, staff and two
// owners at once.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;
using cvtest::with_token;

// A status other than 200 is recorded as a failure with the path and body, and the caller gets
// null. The test runs on, so callers that index into the result first assert its size, which is 0
// for null.
json get_json(const Program& p, const std::string& path) {
  const auto a = p.get(path);
  EXPECT_EQ(a.status, 200) << path << " " << a.body;
  return a.status == 200 ? a.json_body() : json(nullptr);
}

// Writes the row straight into the database, so no HTTP call stands behind it. The price is json
// so that a test can store NULL, and the value returned serves the tests as the phone's id.
int64_t insert_phone(const Program& p, const std::string& brand, const std::string& model, const json& price,
                     const std::string& status = "In Stock") {
  return p.exec("INSERT INTO phones(code, brand, model, imei1, status, sale_price) VALUES(?, ?, ?, ?, ?, ?)",
                {"#" + cvtest::next_imei(), brand, model, cvtest::next_imei(), status, price});
}

// The local date days before today.
std::string days_ago(int days) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The day may drop to zero or below; mktime brings it back into the calendar. 5 March less 10
  // days is day -5, which becomes 23 February in a year of 28 February days.
  tm.tm_mday -= days;
  // Noon keeps the date right when the clocks changed in between: an hour's shift from midnight
  // could land on the neighbouring day. The -1 below lets mktime work out whether summer time
  // applies on that date.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// One sale on date with a line per (brand, model).
void insert_sale(cv::Db& db, const std::string& date, const std::vector<std::pair<std::string, std::string>>& lines) {
  db.run("INSERT INTO sales(invoice_no, date, total) VALUES(?, ?, 100)", {cvtest::next_imei(), date});
  // Read before the lines go in, because each line's own insert would replace the last id. The
  // lines carry phone_id 0, so brand and model are what ties them to stock.
  const int64_t sale = db.last_insert_id();
  for (const auto& [brand, model] : lines)
    db.run("INSERT INTO sale_items(sale_id, phone_id, brand, model, price) VALUES(?, 0, ?, ?, 100)",
           {sale, brand, model});
}

TEST(Catalogue, ModelsForATypedBrandAndTheBrandsInStock) {
  Program p;
  // The rows differ in case, status and completeness: K2 is there twice to show that it is listed
  // once, the empty model must not be listed, and Kiwiana must not answer for Kiwi.
  insert_phone(p, "Kiwi", "K2", 0);
  insert_phone(p, "kiwi", "K1", 0);
  insert_phone(p, "KIWI", "K2", 0, "Sold");
  insert_phone(p, "Kiwi", "", 0);
  insert_phone(p, "Kiwiana", "Other", 0);
  insert_phone(p, "i", "Custom i", 0);
  insert_phone(p, "Apple", "iPhone 12", 0);
  insert_phone(p, "", "Nameless", 0);

  const json xiaomi = get_json(p, "/api/models?brand=Xiaomi");
  // Three ranges follow one another, so index 108 is the first model after the 108 of the first
  // range. The size is asserted because the next lines index into the list.
  ASSERT_EQ(xiaomi.size(), 108u + 162u + 57u);
  EXPECT_EQ(xiaomi[0], "Mi 1");
  EXPECT_EQ(xiaomi[108], "Redmi 1");
  EXPECT_EQ(xiaomi.back(), "Poco C85");
  // A short name typed for the brand must give the very same list, in the same order.
  EXPECT_EQ(get_json(p, "/api/models?brand=mi"), xiaomi);
  const json apple = get_json(p, "/api/models?brand=%20iPhone%20");
  ASSERT_EQ(apple.size(), 55u);
  EXPECT_EQ(apple[0], "iPhone (2G)");

  const struct {
    const char* query;
    // The empty lists are spelled json::array() because empty braces would make null, which does
    // not equal an empty array.
    json models;
  } cases[] = {
      // A brand the catalogue does not know: the shop's own models of it,
      // case aside, each once, sorted.
      {"?brand=kiwi", {"K1", "K2"}},
      {"?brand=%20KIWI%20", {"K1", "K2"}},
      // One letter is too short for the catalogue.
      {"?brand=i", {"Custom i"}},
      {"?brand=Unknown", json::array()},
      {"?brand=", json::array()},
      {"?brand=%20%20", json::array()},
      {"", json::array()},
  };
  for (const auto& c : cases) EXPECT_EQ(get_json(p, std::string("/api/models") + c.query), c.models) << c.query;

  // Byte order: upper case before lower case.
  EXPECT_EQ(get_json(p, "/api/brands"), json({"Apple", "KIWI", "Kiwi", "Kiwiana", "i", "kiwi"}));
  // Staff may read the brand list too. KIWI is expected in it although its one phone is Sold, so
  // status does not filter the brands; the phone with an empty brand adds nothing.
  const std::string token = cvtest::staff_token(p);
  EXPECT_EQ(p.get("/api/brands", with_token(token)).status, 200);
}

// Sales are written with their dates chosen, phones are then added to give some models stock, and
// the list is read with the default range, with a year, and with odd values for days.
TEST(Catalogue, DemandListsBestSellersWithNoUnitInStock) {
  Program p;
  {
    // One transaction holds all 92 sales. It is committed, and this connection closed at the end
    // of the block, before the program is asked for the list.
    cv::Db db(p.db_path());
    db.begin_write();
    // Five days ago lies inside the default 60 days; 100 days ago lies outside it but inside a
    // year.
    const std::string today = days_ago(0), week = days_ago(5), old = days_ago(100);
    // Sold 10 times with one unit still in stock (its brand and model in
    // another case): not wanted.
    for (int i = 0; i < 10; ++i) insert_sale(db, today, {{"Samsung", "Galaxy S23"}});
    // Sold 10 times, none in stock (one sold, one in repair).
    for (int i = 0; i < 9; ++i) insert_sale(db, week, {{"Google", "Pixel 8"}});
    // One sale with three lines: the tenth Pixel 8, which also moves its last sale from five days
    // ago to today, a line without a model that must not be listed, and a Nokia sold once.
    insert_sale(db, today, {{"Google", "Pixel 8"}, {"Google", ""}, {"Nokia", "3310"}});
    // Sold 12 times, but 100 days ago.
    for (int i = 0; i < 12; ++i) insert_sale(db, old, {{"Apple", "iPhone 11"}});
    // 60 more models sold once each.
    for (int i = 0; i < 60; ++i) insert_sale(db, week, {{"Tecno", "Spark " + std::to_string(100 + i)}});
    db.commit();
  }
  insert_phone(p, "samsung", "GALAXY S23", 900);
  insert_phone(p, "Google", "Pixel 8", 700, "Sold");
  insert_phone(p, "Google", "Pixel 8", 700, "Repair");

  const json d = get_json(p, "/api/demand");
  EXPECT_EQ(d["days"], 60);
  // 62 models qualify (Pixel 8, 3310 and the 60 Sparks), so a size of 50 shows the list being cut.
  ASSERT_EQ(d["items"].size(), 50u);
  // Ten sold, nine plus one, puts the Pixel first. Its Sold and Repair phones do not count as
  // stock, hence 0.
  EXPECT_EQ(d["items"][0], json({{"brand", "Google"}, {"model", "Pixel 8"}, {"sold", 10}, {"last_sold", days_ago(0)},
                                 {"stock", 0}}));
  // One check for each reason to be left out: a unit in stock, sales older than the range, and an
  // empty model.
  for (const auto& item : d["items"]) {
    EXPECT_NE(item["model"], "Galaxy S23");
    EXPECT_NE(item["model"], "iPhone 11");
    EXPECT_NE(item["model"], "");
  }
  // With a year's range the sales of 100 days ago count, and 12 iPhones pass the 10 Pixels.
  const json year = get_json(p, "/api/demand?days=365");
  EXPECT_EQ(year["items"][0]["model"], "iPhone 11");
  EXPECT_EQ(year["items"][0]["sold"], 12);
  EXPECT_EQ(year["items"][0]["last_sold"], days_ago(100));

  // Whole numbers are held between 7 and 365, so 3 and -5 give 7 and 1000 gives 365. Text that is
  // not a whole number, such as 7.5 or nothing, falls back to 60, while a number too long for an
  // integer still counts as large and gives 365.
  const struct {
    const char* days;
    int used;
  } ranges[] = {{"3", 7}, {"1000", 365}, {"30", 30}, {"-5", 7}, {"abc", 60}, {"7.5", 60}, {"", 60},
                {"99999999999999999999999", 365}};
  for (const auto& r : ranges)
    EXPECT_EQ(get_json(p, std::string("/api/demand?days=") + r.days)["days"], r.used) << r.days;
}

// GoogleTest builds a new fixture object for each test, so phones and audit rows of one test are
// not seen by the next. The helpers send an update over HTTP and read its effects directly from
// the database.
class Prices : public ::testing::Test {
 protected:
  Program p;

  // Returns the answer whatever its status, since refusals are checked through it as well.
  cvtest::Answer update(const json& body, const cvtest::Headers& headers = {}) const {
    return p.send("POST", "/api/prices/update", body.dump(), "application/json", headers);
  }
  json price(int64_t id) const { return p.scalar("SELECT sale_price FROM phones WHERE id = ?", {id}); }
  json history(int64_t id) const {
    return p.rows("SELECT event, details FROM phone_events WHERE phone_id = ? ORDER BY id", {id});
  }
  // Two equal snapshots mean that no price, phone event or audit row was written in between.
  json snapshot() const { return cvtest::snapshot(p, {"phones", "phone_events", "audit"}); }
};

// Each case adds its own phone, previews the change, then makes it. The brands differ, and M5, the
// one case without a brand, is a model no other case uses, so exactly one phone matches each time.
TEST_F(Prices, EachModeChangesThePricesItMatches) {
  // 999.99 less 10 percent is 899.991, kept as 899.99; 150 less 200 stops at 0; 200 plus 12.5
  // percent is 225. Amounts are sent both as numbers and as text.
  const struct {
    const char* brand;  // the phone's
    const char* model;
    json old_price;
    json body;
    double new_price;
    const char* audit;  // nullptr when nothing changes
  } cases[] = {
      {"B1", "X", 999.99, {{"brand", "B1"}, {"mode", "pct_sub"}, {"amount", 10}}, 899.99,
       "B1 * mode=pct_sub amount=10 status=In Stock -> 1 phone(s)"},
      {"B2", "X", 150, {{"brand", "B2"}, {"mode", "sub"}, {"amount", "200"}}, 0,
       "B2 * mode=sub amount=200 status=In Stock -> 1 phone(s)"},
      {"B3", "X", 200, {{"brand", "B3"}, {"mode", "pct_add"}, {"amount", 12.5}}, 225,
       "B3 * mode=pct_add amount=12.5 status=In Stock -> 1 phone(s)"},
      // Brand and model compared without regard to case; the mode trimmed.
      {"B4", "M4", 10.2, {{"brand", "b4"}, {"model", "m4"}, {"mode", " add "}, {"amount", 0.1}}, 10.3,
       "b4 m4 mode=add amount=0.1 status=In Stock -> 1 phone(s)"},
      // No mode is "set"; an empty price is 0.
      {"B5", "M5", nullptr, {{"model", "M5"}, {"amount", 450}}, 450,
       "* M5 mode=set amount=450 status=In Stock -> 1 phone(s)"},
      {"B6", "X", 500, {{"brand", "B6"}, {"mode", "set"}, {"amount", 500}}, 500, nullptr},
      // Less than half a fils is no change.
      {"B7", "X", 100, {{"brand", "B7"}, {"mode", "add"}, {"amount", 0.004}}, 100, nullptr},
      {"B8", "X", 80, {{"brand", "B8"}, {"mode", "set"}}, 0, "B8 * mode=set amount=0 status=In Stock -> 1 phone(s)"},
      {"B9", "X", 80, {{"brand", "B9"}, {"mode", "set"}, {"amount", -5}}, 0,
       "B9 * mode=set amount=-5 status=In Stock -> 1 phone(s)"},
      // A price stops at the money ceiling, however often it is raised.
      {"B10", "X", 1e12, {{"brand", "B10"}, {"mode", "pct_add"}, {"amount", 50}}, 1e12, nullptr},
  };
  for (const auto& c : cases) {
    const int64_t id = insert_phone(p, c.brand, c.model, c.old_price);
    const bool changes = c.audit != nullptr;
    const json audits = p.scalar("SELECT COUNT(*) FROM audit");

    // A copy, so that c.body stays without dry_run for the real update below.
    auto preview = c.body;
    preview["dry_run"] = true;
    const auto a = update(preview);
    ASSERT_EQ(a.status, 200) << c.body.dump() << " " << a.body;
    // The count is of prices that would change, matched is of phones chosen: setting 500 on a
    // phone at 500 gives 0 and 1.
    EXPECT_EQ(a.json_body()["count"], changes ? 1 : 0) << c.body.dump();
    EXPECT_EQ(a.json_body()["matched"], 1) << c.body.dump();

    // This also proves that the preview wrote nothing. Had it stored its result, B2 would already
    // stand at 0 and this update would report no change.
    const auto b = update(c.body);
    ASSERT_EQ(b.status, 200) << c.body.dump() << " " << b.body;
    EXPECT_EQ(b.json_body(), json({{"ok", true}, {"updated", changes ? 1 : 0}, {"matched", 1}})) << c.body.dump();
    EXPECT_DOUBLE_EQ(price(id).get<double>(), c.new_price) << c.body.dump();
    const json h = history(id);
    // An update that changes no price leaves neither a phone event nor an audit row. The continue
    // also keeps the null c.audit away from the comparison at the end.
    if (!changes) {
      EXPECT_TRUE(h.empty()) << h.dump();
      EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM audit"), audits) << c.body.dump();
      continue;
    }
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["event"], "price_updated");
    // The event gives both prices with two decimals and an empty old price as zero: for B5, "Sell
    // price 0.00 -> 450.00 (bulk update)".
    char details[96];
    std::snprintf(details, sizeof details, "Sell price %.2f -> %.2f (bulk update)",
                  c.old_price.is_null() ? 0.0 : c.old_price.get<double>(), c.new_price);
    EXPECT_EQ(h[0]["details"], details);
    EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action = 'prices.update' ORDER BY id DESC LIMIT 1"), c.audit);
  }
}

// One set of phones goes through a preview and two updates in turn, so each expected price builds
// on the steps before it.
TEST_F(Prices, StatusBrandAndModelChooseThePhones) {
  const int64_t a = insert_phone(p, "Apple", "iPhone 13", 1000);
  const int64_t b = insert_phone(p, "APPLE", "IPHONE 13", 1100);
  const int64_t sold = insert_phone(p, "Apple", "iPhone 13", 900, "Sold");
  const int64_t reserved = insert_phone(p, "Apple", "iPhone 14", 1500, "Reserved");
  const int64_t other = insert_phone(p, "Samsung", "iPhone 13", 700);

  // The preview's sample: the first five changes in stock order.
  auto r = update({{"brand", "apple"}, {"model", "iphone 13"}, {"mode", "add"}, {"amount", 50}, {"dry_run", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Two match because a missing status means In Stock: the Sold phone stays out, and the Samsung
  // shares the model but not the brand.
  EXPECT_EQ(r.json_body(),
            json({{"count", 2},
                  {"matched", 2},
                  {"sample",
                   {{{"brand", "Apple"}, {"model", "iPhone 13"}, {"code", p.scalar("SELECT code FROM phones WHERE id=?", {a})},
                     {"old", 1000.0}, {"new", 1050.0}},
                    {{"brand", "APPLE"}, {"model", "IPHONE 13"}, {"code", p.scalar("SELECT code FROM phones WHERE id=?", {b})},
                     {"old", 1100.0}, {"new", 1150.0}}}}}));

  r = update({{"brand", "Apple"}, {"status", "Reserved"}, {"mode", "set"}, {"amount", 1400}});
  EXPECT_EQ(r.json_body()["updated"], 1) << r.body;
  EXPECT_EQ(price(reserved), 1400.0);
  // Sent empty, the status takes every phone of the brand.
  r = update({{"brand", "Apple"}, {"status", ""}, {"mode", "sub"}, {"amount", 100}});
  // The Sold phone is now taken too. 1000 and 1100 fall to 900 and 1000, which also shows that the
  // preview's 50 was not added, and the Reserved phone goes from 1400 to 1300.
  EXPECT_EQ(r.json_body()["updated"], 4) << r.body;
  EXPECT_EQ(price(a), 900.0);
  EXPECT_EQ(price(b), 1000.0);
  EXPECT_EQ(price(sold), 800.0);
  EXPECT_EQ(price(reserved), 1300.0);
  EXPECT_EQ(price(other), 700.0);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action = 'prices.update' ORDER BY id DESC LIMIT 1"),
            "Apple * mode=sub amount=100 status= -> 4 phone(s)");
}

TEST_F(Prices, PreviewsRefusalsAndStaffLeaveTheShopAsItWas) {
  // Prices run from 100 to 106, so each line of the sample can be told by its old price.
  for (int i = 0; i < 7; ++i) insert_phone(p, "Nokia", "3310", 100 + i);
  const json before = snapshot();

  const auto r = update({{"brand", "nokia"}, {"mode", "pct_add"}, {"amount", "10"}, {"dry_run", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json_body()["count"], 7);
  EXPECT_EQ(r.json_body()["matched"], 7);
  // Seven phones change but the sample stops at five. Its last entry is the phone at 104, and 10
  // percent more is 114.4.
  ASSERT_EQ(r.json_body()["sample"].size(), 5u);
  EXPECT_EQ(r.json_body()["sample"][4]["old"], 104.0);
  EXPECT_EQ(r.json_body()["sample"][4]["new"], 114.4);
  EXPECT_EQ(snapshot(), before);

  const char* NO_BRAND = "Choose a brand (and/or model) first.";
  const char* NO_MODE = "Unknown price mode.";
  const char* NOT_NUMBER = "Amount must be a number.";
  // Blank names count as missing, and a mode must match in case. 1e400 is beyond a double; 1e300
  // fits in one but is refused all the same. 201 letters is one over the limit for a brand.
  const struct {
    json body;
    int status;
    const char* error;
  } cases[] = {
      {json::object(), 400, NO_BRAND},
      {{{"brand", "  "}, {"model", ""}, {"amount", 5}}, 400, NO_BRAND},
      {{{"brand", "Nokia"}, {"mode", "double"}, {"amount", 5}}, 400, NO_MODE},
      {{{"brand", "Nokia"}, {"mode", "SET"}, {"amount", 5}}, 400, NO_MODE},
      {{{"brand", "Nokia"}, {"amount", "ten"}}, 400, NOT_NUMBER},
      {{{"brand", "Nokia"}, {"amount", "NaN"}}, 400, NOT_NUMBER},
      {{{"brand", "Nokia"}, {"amount", "inf"}}, 400, NOT_NUMBER},
      {{{"brand", "Nokia"}, {"amount", "1e400"}}, 400, NOT_NUMBER},
      {{{"brand", "Nokia"}, {"mode", "pct_add"}, {"amount", 1e300}}, 400, NOT_NUMBER},
      {{{"brand", "Nokia"}, {"amount", json::array({5})}}, 400, NOT_NUMBER},
      {{{"brand", std::string(201, 'N')}, {"amount", 5}}, 400, "Brand can be at most 200 characters."},
  };
  for (const auto& c : cases) {
    const auto a = update(c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << " " << a.body;
    EXPECT_EQ(a.json_body()["error"], c.error) << c.body.dump();
    EXPECT_EQ(snapshot(), before) << c.body.dump();
  }
  const std::string token = cvtest::staff_token(p);
  // Taken again after the staff token is made, so that whatever making it writes is not blamed on
  // the refused updates.
  const json with_staff = snapshot();
  // Staff are refused the preview as well as the change.
  for (const bool dry : {false, true}) {
    const auto a = update({{"brand", "Nokia"}, {"amount", 1}, {"dry_run", dry}}, with_token(token));
    EXPECT_EQ(a.status, 403) << a.body;
    EXPECT_EQ(snapshot(), with_staff);
  }
}

// The price all the phones share shows which updates landed: 100, then 105, 125 and 135.
TEST_F(Prices, ManyPhonesInOnePassAndTwoOwnersAtOnce) {
  constexpr int N = 20000;
  {
    // Written directly and in one transaction, which keeps setting up 20,000 phones quick.
    cv::Db db(p.db_path());
    db.begin_write();
    for (int i = 0; i < N; ++i)
      db.run("INSERT INTO phones(code, brand, model, imei1, status, sale_price) VALUES(?, 'Itel', 'A70', ?, "
             "'In Stock', 100)",
             {"#B" + std::to_string(i), "35" + std::to_string(1000000 + i)});
    db.commit();
  }
  auto r = update({{"brand", "Itel"}, {"mode", "add"}, {"amount", 5}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json_body()["updated"], N);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE sale_price = 105"), N);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phone_events WHERE event = 'price_updated'"), N);
  // Each phone gets its own event, but the whole update gets a single audit row.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM audit WHERE action = 'prices.update'"), 1);

  // Two updates at the same moment: one waits for the other, so both steps
  // land; a preview racing them sees the prices of one moment and writes nothing.
  const cvtest::Call add = {"POST", "/api/prices/update", {{"brand", "Itel"}, {"mode", "add"}, {"amount", 10}}};
  const auto [first, second] = cvtest::at_once(p, add, add);
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(second.status, 200) << second.body;
  // 105 plus 10 twice. If one update had worked from prices read before the other's were saved, a
  // step would be lost and phones would stand at 115.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE sale_price = 125"), N);
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM audit WHERE action = 'prices.update'"), 3);

  const cvtest::Call preview = {"POST", "/api/prices/update",
                                {{"brand", "Itel"}, {"mode", "set"}, {"amount", 125}, {"dry_run", true}}};
  const auto [seen, done] = cvtest::at_once(p, preview, add);
  EXPECT_EQ(done.status, 200) << done.body;
  const int64_t count = seen.json_body()["count"].get<int64_t>();
  // Setting 125 changes nothing before the racing add and all N phones after it, when they stand
  // at 135. A count in between would mean that the preview read half of the other update.
  EXPECT_TRUE(count == 0 || count == N) << seen.body;
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE sale_price = 135"), N);
  // One row more than before, for the add; the preview leaves none.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM audit WHERE action = 'prices.update'"), 4);
}

}  // namespace
