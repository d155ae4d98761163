// The share answer of a bill: its chat text as the bill's own text rule
// writes it, and the WhatsApp link to the customer's number.
#include <gtest/gtest.h>

#include <string>

#include "app/documents/documents.h"
#include "app/host/db.h"
#include "app/store/store.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

// A query value read back: %XX as its byte, everything else as it is.
std::string percent_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

class ShareBill : public ::testing::Test {
 protected:
  Program p;

  void set(const std::string& key, const std::string& value) const {
    p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", {key, value});
  }
  // A bill for two phones made at the till, part paid, to this customer number.
  int64_t sale(const std::string& customer_phone) const {
    const int64_t a = cvtest::add_phone(p, {{"brand", "Samsung"}, {"model", "S23"}, {"sale_price", 1000}});
    const int64_t b = cvtest::add_phone(p, {{"model", "iPhone 12"}, {"imei1", ""}, {"sale_price", 450}});
    const auto made = p.post("/api/sales", {{"phone_ids", {a, b}}, {"vat_percent", 5}, {"discount", 50},
                                            {"customer_name", "Sara"}, {"customer_phone", customer_phone},
                                            {"amount_paid", 600}, {"warranty_days", 30}});
    EXPECT_EQ(made.status, 200) << made.body;
    return made.json_body().value("id", int64_t{-1});
  }
  // The bill's chat text as the program's bill text rule writes it.
  std::string bill_text(int64_t sid) const {
    cv::Db db(p.db_path());
    const auto s = db.one("SELECT * FROM sales WHERE id=?", {sid});
    return s ? cv::bill_text(db, *s, cv::bill_items(db, sid), cv::settings_of(db)) : "";
  }
  json share(int64_t sid) const {
    const auto a = p.get("/api/share/bill/" + std::to_string(sid));
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json_body();
  }
};

TEST_F(ShareBill, TextOfTheBillAndLinkToTheCustomer) {
  set("shop_name", "Phone Hub");
  set("default_cc", "44");
  struct Case {
    std::string customer_phone;
    json number;  // the link's number, or null for no link
  };
  const Case cases[] = {
      {"07946 0958", "4479460958"},
      {"+971 50 123 4567", "971501234567"},
      {"0044 20 7946 0958", "442079460958"},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const int64_t sid = sale(c.customer_phone);
    const json got = share(sid);
    const std::string text = bill_text(sid);
    ASSERT_TRUE(text.starts_with("*Phone Hub*\nBill INV-")) << text;
    ASSERT_NE(text.find("- Samsung S23 ("), std::string::npos) << text;
    EXPECT_EQ(got["text"], text);
    EXPECT_EQ(got["has_phone"], !c.number.is_null());
    if (c.number.is_null()) {
      EXPECT_TRUE(got["url"].is_null()) << got.dump();
      continue;
    }
    const std::string url = got["url"].get<std::string>();
    const std::string head = "https://wa.me/" + c.number.get<std::string>() + "?text=";
    ASSERT_TRUE(url.starts_with(head)) << url;
    EXPECT_TRUE(url.starts_with(head + "%2APhone%20Hub%2A%0ABill%20INV-")) << url;
    EXPECT_EQ(url.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-~/%", head.size()),
              std::string::npos)
        << url;
    EXPECT_EQ(percent_decode(url.substr(head.size())), text);
  }
}

TEST_F(ShareBill, MissingBillAndSignInRequired) {
  const auto missing = p.get("/api/share/bill/999999");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json_body(), json({{"error", "Not found"}}));

  const int64_t sid = sale("0501234567");
  const std::string token = cvtest::staff_token(p);
  set("require_login", "1");
  EXPECT_EQ(p.get("/api/share/bill/" + std::to_string(sid)).status, 401);
  const auto staff = p.get("/api/share/bill/" + std::to_string(sid), cvtest::with_token(token));
  EXPECT_EQ(staff.status, 200) << staff.body;
  EXPECT_EQ(staff.json_body()["url"].get<std::string>().rfind("https://wa.me/971501234567?text=", 0), 0u);
}

}  // namespace
