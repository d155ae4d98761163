// The bill PDF download, read back by qpdf and pdftotext. Sales, their items,
// payments and phones are written straight into the database so these tests
// need no sales endpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "support/pdf_check.h"
#include "support/program.h"

namespace {

using cvtest::json;
using cvtest::Program;

// The settings a bill reads, as every test starts with them.
const std::vector<std::pair<std::string, std::string>> BASE_SETTINGS = {
    {"shop_name", "Phone Hub"},  {"shop_tagline", ""},   {"shop_address", "Deira"},
    {"shop_phone", ""},          {"shop_trn", "TRN 1234"}, {"currency", "AED"},
    {"invoice_show_vat", "1"},   {"invoice_notes", "Exchange within 7 days."},
};

// Each test with a program of its own, its settings set as every bill test
// starts.
class Bill : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so a setting changed by one test does not reach the
  // next.
  void SetUp() override {
    for (const auto& [key, value] : BASE_SETTINGS) set(key, value);
  }
  Program& p() { return program_; }

  // Writes one row; the column names come from the tests themselves.
  int64_t insert(const std::string& table, const json& row) {
    std::string names, marks;
    cv::Params values;
    // Names, marks and values grow in the same pass, so they stay in step whatever order the keys
    // come in. Two keys a and b give "a, b" and "?, ?".
    for (const auto& [k, v] : row.items()) {
      names += (names.empty() ? "" : ", ") + k;
      marks += marks.empty() ? "?" : ", ?";
      values.push_back(v);
    }
    cv::Db db(p().db_path());
    db.run("INSERT INTO " + table + "(" + names + ") VALUES(" + marks + ")", values);
    // Has to be read from the connection that made the insert. The commit that follows lets the
    // program see the row through its own connection.
    const int64_t id = db.last_insert_id();
    db.commit();
    return id;
  }
  // A sale of 1,400.00 + 5% VAT, with the given columns changed.
  int64_t sale(const json& changes = json::object()) {
    // A chosen id leaves the counter alone, so later sales still number on from 101.
    const int64_t id = changes.contains("id") ? changes["id"].get<int64_t>() : ++last_sale_;
    json row = {{"id", id},         {"invoice_no", "INV-" + std::to_string(id)},
                {"date", "2026-03-14"}, {"subtotal", 1400},
                {"vat_percent", 5}, {"vat_amount", 70},
                {"total", 1470},    {"payment_method", ""}};
    // The test's columns win over the defaults, but nothing is worked out again: a changed total
    // keeps the old subtotal and VAT unless the test changes those too.
    row.update(changes);
    return insert("sales", row);
  }
  // A phone with its own stock code (codes are unique).
  int64_t phone(json details) {
    details["code"] = "#B" + std::to_string(++last_phone_);
    return insert("phones", details);
  }
  void pay(int64_t sale_id, double amount) { insert("payments", {{"sale_id", sale_id}, {"amount", amount}}); }
  void set(const std::string& key, const json& value) {
    cv::Db db(p().db_path());
    db.run("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", {key, value});
    db.commit();
  }

  cvtest::Answer download(int64_t id) { return p().get("/api/bill/" + std::to_string(id) + ".pdf"); }
  // What a reader sees on the bill, runs of blanks made one.
  std::vector<std::string> lines(int64_t id) {
    const auto a = download(id);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/pdf");
    std::vector<std::string> out;
    // Layout blanks vary in number, so they are collapsed here. A test in which the number of
    // blanks matters has to search the PDF itself.
    for (const auto& l : cvtest::pdf_lines(a.body)) out.push_back(std::regex_replace(l, std::regex(" +"), " "));
    return out;
  }
  bool shows(int64_t id, const std::string& line) {
    const auto all = lines(id);
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  Program program_;
  // Sales get ids from here up, so a test can also pick a small id itself.
  int64_t last_sale_ = 100;
  int last_phone_ = 0;
};

TEST_F(Bill, WholeBillInOrder) {
  const int64_t phone_id = phone({{"storage", "256GB"}, {"color", "Black"}, {"grade", "A"}});
  // The figures agree by hand: 1400 - 50 = 1350, 5% of that is 67.50, and together they make
  // 1417.50. With 1000 paid, 417.50 is still due.
  const int64_t id = sale({{"invoice_no", "INV-2001"}, {"payment_method", "Card"}, {"discount", 50},
                           {"vat_amount", 67.5}, {"total", 1417.5}, {"points_earned", 28},
                           {"warranty_until", "2027-03-14"}});
  insert("sale_items", {{"sale_id", id}, {"phone_id", phone_id}, {"brand", "Apple"}, {"model", "iPhone 15"},
                        {"imei1", "356789012345678"}, {"price", 1000}});
  // No phone, brand or model: the description falls back to "Item" and no details line is printed.
  insert("sale_items", {{"sale_id", id}, {"price", 400}});
  pay(id, 1000);

  const std::vector<std::string> expected = {
      "Phone Hub",
      "Deira",
      "TRN 1234",
      "TAX INVOICE INV-2001",
      "Date: 2026-03-14",
      "Customer: Walk-in",
      "Payment: Card",
      "Item / Description",
      std::string(60, '-'),
      "Apple iPhone 15 IMEI 356789012345678",
      "256GB Black Grade A",
      "AED 1,000.00",
      "Item",
      "AED 400.00",
      std::string(60, '-'),
      "Subtotal AED 1,400.00",
      "Discount AED -50.00",
      "VAT (5.0%) AED 67.50",
      "TOTAL AED 1,417.50",
      "Paid AED 1,000.00",
      "BALANCE DUE AED 417.50",
      "Loyalty points earned: 28",
      "Warranty up to: 2027-03-14",
      "Exchange within 7 days.",
      "Thank you for shopping with us.",
  };
  // Comparing the whole list also catches a line that is extra, missing or out of place.
  EXPECT_EQ(lines(id), expected);

  // An empty bill of an unnamed shop.
  set("shop_name", "");
  set("shop_trn", "");
  set("shop_address", "");
  const auto empty = lines(sale());
  EXPECT_EQ(std::vector<std::string>(empty.begin(), empty.begin() + 2),
            (std::vector<std::string>{"Shop", "TAX INVOICE INV-" + std::to_string(last_sale_)}));
  EXPECT_NE(std::find(empty.begin(), empty.end(), "(no line items)"), empty.end());
}

TEST_F(Bill, ShopLinesAndCustomer) {
  set("shop_tagline", "Phones and more");
  set("shop_phone", "+971 4 000");
  struct Case {
    std::string name, phone, line;
  };
  const Case cases[] = {
      {"", "", "Customer: Walk-in"},
      {"Ali Khan", "", "Customer: Ali Khan"},
      {"Ali Khan", "0501234567", "Customer: Ali Khan  |  0501234567"},
      {"", "0501234567", "Customer: Walk-in  |  0501234567"},
  };
  for (const auto& c : cases) {
    const int64_t id = sale({{"customer_name", c.name}, {"customer_phone", c.phone}});
    // The blanks count, so these lines are looked for as written into the page.
    const std::string pdf = download(id).body;
    // Looks for the text operator as it stands in the page's content, which works only while that
    // content is not compressed.
    EXPECT_NE(pdf.find("(" + c.line + ") Tj"), std::string::npos) << c.line;
    EXPECT_NE(pdf.find("(Deira  +971 4 000) Tj"), std::string::npos);
    const auto got = lines(id);
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
              (std::vector<std::string>{"Phone Hub", "Phones and more", "Deira +971 4 000"}));
    // Three shop lines, the tax number, the title and the date come first, so the customer is at
    // index 6.
    EXPECT_EQ(got[6], std::regex_replace(c.line, std::regex(" +"), " "));
  }
}

TEST_F(Bill, TotalsPaidAndBalance) {
  struct Case {
    double total;
    std::vector<double> payments;
    std::string total_line, paid_line, balance_line;  // balance_line empty: no row
  };
  // The balance row depends on what is left: 1470 - 1469.996 = 0.004 is dropped, while 1470 -
  // 1469.99 = 0.01 is printed. Refunds count against the payments, so 1600 - 130 settles the bill.
  const Case cases[] = {
      {1470, {}, "TOTAL AED 1,470.00", "Paid AED 0.00", "BALANCE DUE AED 1,470.00"},
      {1234567.5, {}, "TOTAL AED 1,234,567.50", "Paid AED 0.00", "BALANCE DUE AED 1,234,567.50"},
      {1470, {1470}, "TOTAL AED 1,470.00", "Paid AED 1,470.00", ""},
      {1470, {1000, 469.996}, "TOTAL AED 1,470.00", "Paid AED 1,470.00", ""},  // 0.004 left counts as paid
      {1470, {1000, 469.99}, "TOTAL AED 1,470.00", "Paid AED 1,469.99", "BALANCE DUE AED 0.01"},
      {1470, {1600, -130}, "TOTAL AED 1,470.00", "Paid AED 1,470.00", ""},
  };
  for (const auto& c : cases) {
    const int64_t id = sale({{"total", c.total}});
    for (double amount : c.payments) pay(id, amount);
    const auto got = lines(id);
    const auto total = std::find(got.begin(), got.end(), c.total_line);
    ASSERT_NE(total, got.end()) << c.total_line;
    EXPECT_EQ(*(total + 1), c.paid_line);
    // With no balance row the shop's note moves up to this place, so finding the note here proves
    // the row is absent.
    EXPECT_EQ(*(total + 2), c.balance_line.empty() ? "Exchange within 7 days." : c.balance_line);
  }
}

TEST_F(Bill, VatRowFollowsRateAndSetting) {
  struct Case {
    double rate;
    std::string show_vat;
    std::string row;  // empty: no VAT row
  };
  // The stored VAT of 70 is the same in each case. At 7.5% the row still says 70.00, though 7.5%
  // of 1400 would be 105, so the amount is printed and not recalculated. A rate of 0 or the
  // setting "0" hides the row.
  const Case cases[] = {
      {5, "1", "VAT (5.0%) AED 70.00"},
      {7.5, "1", "VAT (7.5%) AED 70.00"},
      {5, "0", ""},
      {0, "1", ""},
  };
  for (const auto& c : cases) {
    set("invoice_show_vat", c.show_vat);
    const auto got = lines(sale({{"vat_percent", c.rate}}));
    const auto subtotal = std::find(got.begin(), got.end(), "Subtotal AED 1,400.00");
    ASSERT_NE(subtotal, got.end());
    // Without a VAT row the total comes straight after the subtotal.
    EXPECT_EQ(*(subtotal + 1), c.row.empty() ? "TOTAL AED 1,470.00" : c.row) << c.rate << " " << c.show_vat;
  }
  // A missing setting shows VAT.
  {
    cv::Db db(p().db_path());
    db.run("DELETE FROM settings WHERE key='invoice_show_vat'");
    db.commit();
  }
  EXPECT_TRUE(shows(sale(), "VAT (5.0%) AED 70.00"));
}

TEST_F(Bill, ItemDetailsFallBackToThePhone) {
  const int64_t phone_id = phone({{"storage", "128GB"}, {"color", "Blue"}, {"grade", "B"}});
  struct Case {
    json item;
    std::string details;  // empty: no details line
  };
  // Each field falls back on its own, and one holding only blanks counts as empty: the second case
  // takes storage and grade from the phone but keeps its own Red. An item without a phone has
  // nothing to fall back on.
  const Case cases[] = {
      {{{"storage", ""}, {"color", ""}, {"grade", ""}}, "128GB Blue Grade B"},
      {{{"storage", "  "}, {"color", "Red"}, {"grade", ""}}, "128GB Red Grade B"},
      {{{"storage", "512GB"}, {"color", "Gold"}, {"grade", "A+"}}, "512GB Gold Grade A+"},
      {{{"phone_id", nullptr}, {"storage", "64GB"}}, "64GB"},
      {{{"phone_id", nullptr}}, ""},
  };
  for (const auto& c : cases) {
    const int64_t id = sale();
    // The empty model leaves the brand alone as the description, which gives the search below a
    // fixed line to find.
    json item = {{"sale_id", id}, {"phone_id", phone_id}, {"brand", "Apple"}, {"model", ""}, {"price", 900}};
    item.update(c.item);
    insert("sale_items", item);
    const auto got = lines(id);
    const auto desc = std::find(got.begin(), got.end(), "Apple");
    ASSERT_NE(desc, got.end());
    // The details stand directly under the description; without them the price takes that place.
    EXPECT_EQ(*(desc + 1), c.details.empty() ? "AED 900.00" : c.details) << c.item.dump();
  }
}

TEST_F(Bill, NoteComesFromTheSaleOrTheShop) {
  struct Case {
    json footer_note;
    std::string note;  // empty: no note printed
  };
  // Null means the sale has no note of its own and the shop's is used. An empty or blank note is a
  // choice to print none, and does not fall back.
  const Case cases[] = {
      {nullptr, "Exchange within 7 days."},
      {"", ""},
      {"   ", ""},
      {"  No exchange on sale items.  ", "No exchange on sale items."},
  };
  for (const auto& c : cases) {
    const auto got = lines(sale({{"footer_note", c.footer_note}}));
    ASSERT_GE(got.size(), 2u);
    // The thank-you line closes the bill, so the line before it is the note, or the balance row
    // when no note is printed.
    EXPECT_EQ(got.end()[-2], c.note.empty() ? "BALANCE DUE AED 1,470.00" : c.note) << c.footer_note.dump();
  }
  set("invoice_notes", "  ");
  EXPECT_EQ(lines(sale()).end()[-2], "BALANCE DUE AED 1,470.00");
}

TEST_F(Bill, DownloadNameAndMissingBill) {
  struct Case {
    int64_t id;
    std::string invoice_no, file;
  };
  // The file name keeps letters, digits, dots, dashes and underscores; the slash, blank, brackets
  // and quote are dropped. A quote left in would end the quoted name in the header early. With no
  // invoice number the name is made from the id, as in bill-7.pdf.
  const Case cases[] = {
      {++last_sale_, "INV/7", "INV7.pdf"},
      {7, "", "bill-7.pdf"},
      {++last_sale_, "A_1.b-2 (copy)\"", "A_1.b-2copy.pdf"},
  };
  for (const auto& c : cases) {
    sale({{"id", c.id}, {"invoice_no", c.invoice_no}});
    const auto a = download(c.id);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Disposition"), "attachment; filename=\"" + c.file + "\"");
  }

  // An id that no sale here uses. The reply is a JSON error and not an empty PDF.
  const auto missing = download(999999);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json_body(), json({{"error", "Not found"}}));
}

}  // namespace
