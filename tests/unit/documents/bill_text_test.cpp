// The bill's money text, its chat text and the bills folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/documents/documents.h"
#include "app/host/db.h"
#include "app/store/store.h"
#include "support/temp_dir.h"

namespace {

using cv::json;

// money_txt takes a JSON value rather than a double: numeric text is parsed ("1234.5" gives
// 1,234.50), while null, empty text, words and arrays all come out as 0.00 instead of failing.
// Rounding comes before grouping, so 999.999 gains a separator as 1,000.00.
TEST(MoneyTxt, TwoDecimalsWithThousandsSeparators) {
  struct Case {
    json amount;
    std::string text;
  };
  const Case cases[] = {
      {1234.5, "1,234.50"},  {-50, "-50.00"},   {-1234567.891, "-1,234,567.89"}, {999.999, "1,000.00"},
      {0, "0.00"},           {100, "100.00"},   {"1234.5", "1,234.50"},          {nullptr, "0.00"},
      {"", "0.00"},          {"abc", "0.00"},   {json::array(), "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::money_txt(c.amount), c.text) << c.amount.dump();
}

TEST(BillDir, OrvantaBillsInDocumentsNotCreated) {
  const char* old = std::getenv("HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. After that, old
  // serves only to tell an unset HOME from an empty one.
  const std::string saved = old ? old : "";
  const std::string home = (std::filesystem::temp_directory_path() / "cv-home-none").string();
  ::setenv("HOME", home.c_str(), 1);
  // EXPECT rather than ASSERT, so a mismatch still reaches the lines that restore HOME for the
  // tests that follow in this process.
  EXPECT_EQ(cv::bill_dir(), home + "/Documents/Orvanta Bills");
  EXPECT_FALSE(std::filesystem::exists(home));
  if (old) ::setenv("HOME", saved.c_str(), 1);
  else ::unsetenv("HOME");
}

// A shop database in a folder removed afterwards.
class BillText : public ::testing::Test {
 protected:
  BillText() {
    db_ = std::make_unique<cv::Db>(dir_ / "inventory.db");
    cv::init_db(*db_);
  }

  // A sale of 1400 + 70 VAT - discount, with its payments; returns its row.
  cv::Row sale(double discount, const std::vector<double>& payments, const std::string& warranty = "") {
    cv::Db& db = *db_;
    db.run("INSERT INTO sales(invoice_no, date, subtotal, discount, vat_percent, vat_amount, total, warranty_until) "
           "VALUES(?, '2026-03-14', 1400, ?, 5, 70, ?, ?)",
           {"INV-" + std::to_string(++count_), discount, 1470 - discount, warranty});
    // Read before the payments go in, since each of those inserts changes the last insert id.
    const int64_t id = db.last_insert_id();
    for (double amount : payments) db.run("INSERT INTO payments(sale_id, amount) VALUES(?, ?)", {id, amount});
    db.commit();
    // Read back from the table so that bill_text gets a full stored row, with the columns the
    // INSERT left out.
    return *db.one("SELECT * FROM sales WHERE id=?", {id});
  }
  std::string text(const cv::Row& s, const std::vector<cv::Row>& items = {},
                   const std::map<std::string, std::string>& settings = {}) {
    // Payments are not an argument: they reach bill_text only through the database, where sale()
    // has put them.
    return cv::bill_text(*db_, s, items, settings);
  }

 private:
  cvtest::TempDir dir_;  // goes after the database it holds
  std::unique_ptr<cv::Db> db_;
  int count_ = 1000;
};

// The two prices add up to the fixed subtotal of 1400. An empty model leaves two spaces after the
// brand, amounts carry no thousands separator, and a zero discount gets no line of its own.
TEST_F(BillText, WholeTextOfADueBill) {
  const std::vector<cv::Row> items = {
      {{"brand", "Samsung"}, {"model", ""}, {"imei1", ""}, {"price", 400}},
      {{"brand", "Apple"}, {"model", "iPhone 15 Pro"}, {"imei1", "356789012345678"}, {"price", 1000}},
  };
  // The VAT line stays in the chat text even when the PDF hides VAT.
  const std::map<std::string, std::string> settings = {
      {"shop_name", "Phone Hub"}, {"currency", "USD"}, {"invoice_show_vat", "0"}};
  EXPECT_EQ(text(sale(0, {}, "2027-03-14"), items, settings),
            "*Phone Hub*\n"
            "Bill INV-1001 - 2026-03-14\n"
            "- Samsung  (no IMEI): USD 400.00\n"
            "- Apple iPhone 15 Pro (356789012345678): USD 1000.00\n"
            "VAT: USD 70.00\n"
            "*Total: USD 1470.00*\n"
            "Paid: USD 0.00 | Due: USD 1470.00\n"
            "Warranty until: 2027-03-14\n"
            "Thank you for shopping with us! \xf0\x9f\x99\x8f");
}

TEST_F(BillText, PaidLineDiscountAndDefaults) {
  struct Case {
    double discount;
    std::vector<double> payments;
    // discount_line brings its own newline, because it is joined straight onto the VAT line; left
    // empty, it adds nothing.
    std::string discount_line, paid_line;
  };
  // Negative payments count against the paid sum: 1500 - 30 = 1470 settles the bill. With a 20.50
  // discount the total is 1449.50, so 1000 paid leaves 449.50.
  const Case cases[] = {
      {0, {}, "", "Paid: AED 0.00 | Due: AED 1470.00"},
      {0, {1470}, "", "Paid: AED 1470.00 (Paid in full \xe2\x9c\x85)"},
      {0, {1000, 469.996}, "", "Paid: AED 1470.00 (Paid in full \xe2\x9c\x85)"},  // 0.004 left counts as paid
      {0, {1000, 469.99}, "", "Paid: AED 1469.99 | Due: AED 0.01"},
      {0, {1500, -30}, "", "Paid: AED 1470.00 (Paid in full \xe2\x9c\x85)"},
      {20.5, {1000}, "Discount: -AED 20.50\n", "Paid: AED 1000.00 | Due: AED 449.50"},
  };
  for (const auto& c : cases) {
    // The fixture lives through the whole loop, so the invoice number rises with each case; only
    // the start and the end of the text are compared.
    const std::string got = text(sale(c.discount, c.payments));
    // No shop name or currency set: the program's name and AED.
    EXPECT_TRUE(got.starts_with("*Celvano Pro*\n")) << got;
    const std::string total = c.discount ? "*Total: AED 1449.50*" : "*Total: AED 1470.00*";
    EXPECT_TRUE(got.ends_with(c.discount_line + "VAT: AED 70.00\n" + total + "\n" + c.paid_line +
                              "\nThank you for shopping with us! \xf0\x9f\x99\x8f"))
        << got;
  }
}

}  // namespace
