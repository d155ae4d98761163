// Importing phones from spreadsheets over HTTP: LibreOffice's workbook and
// CSV files read alike, every row rule with its reason, the payment booked
// once for the whole import, the refusals of damaged, crafted and oversized
// files (each leaving the shop exactly as it was), the row limits, the IMEI
// rule against stock already held, and a failure half-way saving nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"
#include "support/shop.h"
#include "support/upload.h"

namespace {

using cvtest::Answer;
using cvtest::fixture;
using cvtest::json;
using cvtest::Program;
using cvtest::today;
using cvtest::zip_of;

const char* const PATH = "/api/phones/import";
// Expected when the contents cannot be parsed: broken sheet XML, or a CSV quote left open.
// NOT_WORKBOOK below is for a workbook file cut short.
const char* const UNREADABLE =
    "The file could not be read. Open it in Excel/Numbers, save as .xlsx or .csv, and try again.";
const char* const NOT_WORKBOOK =
    "That file could not be read as an Excel workbook. Re-save it as .xlsx or .csv and try again.";
const char* const NO_HEADER =
    "No header row with Brand/Model columns was found in the first 15 rows. The sheet needs a header row like: Brand "
    "| Model | Storage | IMEI | Cost | Date. Download the template in the import window if you need one.";
// A reason for one row, not a refusal of the file: the other rows still go in.
const std::string NO_USD_RATE =
    "No exchange rate saved for USD yet. Set it in Settings \u2192 Currencies & exchange rates (or press \u2018Fetch "
    "live rates\u2019). Row skipped.";

// Sends the bytes under the form field name the import expects, without a staff token. The refusal
// test calls upload directly where it needs another field name or a token.
Answer send_file(const Program& p, const std::string& name, const std::string& bytes,
                 const std::map<std::string, std::string>& fields = {}) {
  return cvtest::upload(p, PATH, "file", name, bytes, fields);
}

// Covers phones and their events, suppliers, both money tables, the settings, which hold the next
// phone number, and the audit. Two equal snapshots therefore mean that an import left no trace in
// any of them.
json snapshot(const Program& p) {
  return cvtest::snapshot(p, {"phones", "phone_events", "suppliers", "stock_payments", "drawer", "settings", "audit"});
}

// Keeps the answer's order, so tests can check it. Starting from an array makes an answer with no
// errors come out as [] and not null.
json reasons(const json& answer) {
  json out = json::array();
  for (const auto& e : answer["errors"]) out.push_back({e["row"], e["reason"]});
  return out;
}

// A CSV with a header row and the given data rows.
std::string csv(const std::vector<std::string>& rows, const std::string& header = "Brand,Model,IMEI,Cost") {
  // Rows are joined as they stand, so a cell with a comma in it must be quoted by the caller, as
  // "1,000" is further down.
  std::string out = header + "\n";
  for (const auto& r : rows) out += r + "\n";
  return out;
}

// A workbook of n rows under a Brand | Model | IMEI | Cost header, written
// with inline strings and numbers as a spreadsheet program writes them.
std::string workbook_of_rows(int n) {
  std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Brand</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Model</t>"
      "</is></c><c r=\"C1\" t=\"inlineStr\"><is><t>IMEI</t></is></c></row>";
  for (int i = 0; i < n; ++i) {
    // Sheet rows count from 1 and the header takes the first, so data row 0 is sheet row 2.
    const std::string r = std::to_string(i + 2);
    // The IMEI is a plain number cell, each one higher than the last so that none repeats. Fifteen
    // digits still fit exactly in a double.
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>Apple</t></is></c><c r=\"B" + r +
            "\" t=\"inlineStr\"><is><t>iPhone</t></is></c><c r=\"C" + r + "\"><v>" + std::to_string(350000000000000 + i) +
            "</v></c></row>";
  }
  // The archive holds the worksheet part alone, without the workbook part a full file has.
  return zip_of({{"xl/worksheets/sheet1.xml",
                  "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
                      "</sheetData></worksheet>"}});
}

// Follows one import through everything it writes, from phones, events and suppliers to the
// payment, drawer, audit and number counter, then sends the same file again to show that a repeat
// writes nothing.
TEST(ImportApi, LibreOfficeWorkbookAddsTheGoodRowsBooksThePaymentAndReportsTheRest) {
  Program p;
  // Needed before the import: without a saved rate the row priced in USD would be skipped, as the
  // CSV test below shows.
  ASSERT_EQ(p.put("/api/fx", {{"code", "USD"}, {"rate", 3.6725}}).status, 200);
  const Answer a = send_file(p, "stock.xlsx", fixture("import/stock.xlsx"),
                             {{"payment_source", " Drawer "}, {"payment_person", "Omar"}});
  ASSERT_EQ(a.status, 200) << a.body;
  const json ans = a.json_body();
  EXPECT_EQ(ans["inserted"], 4);
  EXPECT_EQ(ans["skipped"], 3);
  EXPECT_EQ(ans["rows_seen"], 8);  // sheet rows 4 to 11, the two blank ones included
  // 1800 + 1250 + 1101.75 + 0, where 1101.75 is 300 USD at 3.6725. The spaces sent around Drawer
  // are gone from the answer.
  EXPECT_EQ(ans["total_cost"], 4151.75);
  EXPECT_EQ(ans["paid_from"], "Drawer");
  EXPECT_EQ(ans["file"], "stock.xlsx");
  // Rows are numbered as in the sheet, header and title lines included, so a user can find them.
  EXPECT_EQ(reasons(ans),
            json::parse(R"J([[8, "Cost \u201cn/a\u201d is not a number \u2014 row skipped."],
                            [9, "Brand/Model missing \u2014 row skipped."],
                            [10, "IMEI 356789012345679 appears twice in the file (first at row 5) \u2014 this row skipped."]])J"));
  ASSERT_EQ(ans["phones"].size(), 4u);
  json imeis = json::array();
  for (const auto& ph : ans["phones"]) imeis.push_back(ph["imei1"]);
  EXPECT_EQ(imeis, json({"356789012345678", "356789012345679", "356789012345671", "ABC123"}));

  const json phones = p.rows(
      "SELECT brand, model, storage, imei1, imei2, color, purchase_price, purchase_price_orig, purchase_currency, "
      "fx_rate, sale_price, supplier, purchase_date, status, notes, condition, created_by FROM phones ORDER BY id");
  // purchase_price holds the cost in AED, while the original amount, currency and rate are kept
  // beside it. A phone without a cost gets 0 at rate 1, and each phone keeps the supplier's name
  // as its own row spelled it.
  const json want = json::parse(R"J([
    {"brand":"Apple","model":"iPhone 13","storage":"128GB","imei1":"356789012345678","imei2":"","color":"Blue",
     "purchase_price":1800.0,"purchase_price_orig":1800.0,"purchase_currency":"AED","fx_rate":1.0,"sale_price":2300.5,
     "supplier":"Star Mobiles","purchase_date":"2024-03-05","status":"In Stock","notes":"","condition":"New","created_by":""},
    {"brand":"Samsung","model":"Galaxy S23","storage":"256GB","imei1":"356789012345679","imei2":"356789012345680",
     "color":"Black","purchase_price":1250.0,"purchase_price_orig":1250.0,"purchase_currency":"AED","fx_rate":1.0,
     "sale_price":1600.0,"supplier":"STAR MOBILES","purchase_date":"2024-03-06","status":"Reserved","notes":"Box opened",
     "condition":"New","created_by":""},
    {"brand":"Apple","model":"iPhone 12","storage":"64GB","imei1":"356789012345671","imei2":"","color":"White",
     "purchase_price":1101.75,"purchase_price_orig":300.0,"purchase_currency":"USD","fx_rate":3.6725,"sale_price":0.0,
     "supplier":"Gulf Traders","purchase_date":"2023-07-16","status":"Repair","notes":"","condition":"New","created_by":""},
    {"brand":"Nokia","model":"3310","storage":"","imei1":"ABC123","imei2":"","color":"","purchase_price":0.0,
     "purchase_price_orig":0.0,"purchase_currency":"AED","fx_rate":1.0,"sale_price":0.0,"supplier":"",
     "purchase_date":"2023-07-16","status":"In Stock","notes":"","condition":"New","created_by":""}])J");
  EXPECT_EQ(phones, want);
  EXPECT_EQ(p.rows("SELECT details FROM phone_events WHERE event='created' ORDER BY id"),
            json::parse(R"J([{"details":"Imported from stock.xlsx (row 4)"},{"details":"Imported from stock.xlsx (row 5)"},
                            {"details":"Imported from stock.xlsx (row 7)"},{"details":"Imported from stock.xlsx (row 11)"}])J"));
  // Star Mobiles and STAR MOBILES are one supplier.
  EXPECT_EQ(p.rows("SELECT name FROM suppliers ORDER BY name"),
            json::parse(R"J([{"name":"Gulf Traders"},{"name":"Star Mobiles"}])J"));
  // Four phones, but a single payment for their whole cost, dated today and not by the purchase
  // dates in the sheet.
  const json ledger = p.rows("SELECT id, date, ref, kind, source, person, amount FROM stock_payments");
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["ref"], "Excel import - 4 phone(s) from stock.xlsx");
  EXPECT_EQ(ledger[0]["kind"], "import");
  EXPECT_EQ(ledger[0]["amount"], 4151.75);
  EXPECT_EQ(ledger[0]["date"], today());
  EXPECT_EQ(ledger[0]["person"], "Omar");
  const json drawer = p.rows("SELECT kind, amount, reason, ref, dtype FROM drawer");
  ASSERT_EQ(drawer.size(), 1u);
  EXPECT_EQ(drawer[0]["amount"], 4151.75);
  // The drawer entry points back at the payment through its id.
  EXPECT_EQ(drawer[0]["ref"], "sp#" + ledger[0]["id"].dump());
  EXPECT_EQ(drawer[0]["reason"], "Stock payment - Excel import - 4 phone(s) from stock.xlsx");
  // Every imported phone carries the one booking, so an edit never books it again.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE payment_id=? AND payment_source='Drawer'", {ledger[0]["id"]}), 4);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.import'"),
            "4 phone(s) imported from stock.xlsx, 3 skipped, cost=4151.75 paid_from=Drawer");
  // Phones 1 to 4 took their numbers from this counter, so the next is 5.
  EXPECT_EQ(p.scalar("SELECT value FROM settings WHERE key='phone_next'"), "5");

  // The same file again: every row's IMEI is in stock now, nothing is written.
  const json before = snapshot(p);
  const Answer again = send_file(p, "stock.xlsx", fixture("import/stock.xlsx"), {{"payment_source", "Drawer"}});
  ASSERT_EQ(again.status, 200) << again.body;
  const json ans2 = again.json_body();
  EXPECT_EQ(ans2["inserted"], 0);
  // The three rows refused before plus the four now held. Faults within the file are listed first,
  // so the phones already held start at index 3.
  EXPECT_EQ(ans2["skipped"], 7);
  EXPECT_EQ(ans2["total_cost"], 0);
  // A payment source was sent, but with no phone added there is nothing to pay, so the answer
  // names none.
  EXPECT_EQ(ans2["paid_from"], "");
  EXPECT_FALSE(ans2.contains("phones"));
  EXPECT_EQ(ans2["errors"][3]["reason"], "IMEI 356789012345678 is already in inventory (ID #1) \u2014 row skipped.");
  EXPECT_EQ(ans2["errors"][6]["reason"], "IMEI ABC123 is already in inventory (ID #4) \u2014 row skipped.");
  EXPECT_EQ(snapshot(p), before);
}

// The first file's answer becomes the pattern for the other two. The stock is emptied after each,
// and a workbook with two cost columns follows.
TEST(ImportApi, CsvFilesOfTheSameSheetReadAlikeAndCostTakesTheRightmostColumn) {
  Program p;
  json first;
  for (const char* name : {"stock.csv", "stock-semicolon.csv", "stock-utf16.csv"}) {
    const Answer a = send_file(p, name, fixture(std::string("import/") + name));
    ASSERT_EQ(a.status, 200) << name << a.body;
    json ans = a.json_body();
    EXPECT_EQ(ans["file"], name);
    // The file name differs by design, and the phones belong to each import alone; everything else
    // must be equal, error texts and their order included.
    for (const char* k : {"file", "phones"}) ans.erase(k);
    if (first.is_null()) {
      first = ans;
      // No USD rate in this shop: that row is skipped with the rate's refusal.
      EXPECT_EQ(ans["inserted"], 3);
      EXPECT_EQ(ans["rows_seen"], 8);
      // 1800 + 1250: the same sheet as the workbook above, less the USD phone. Its row 7 joins the
      // three other refusals, and comes first because it stands higher in the sheet.
      EXPECT_EQ(ans["total_cost"], 3050);
      EXPECT_EQ(ans["paid_from"], "");
      EXPECT_EQ(reasons(ans)[0], json({7, NO_USD_RATE}));
      EXPECT_EQ(reasons(ans).size(), 4u);
      EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='phone.import'"),
                "3 phone(s) imported from stock.csv, 4 skipped, cost=3050.00");
    } else {
      EXPECT_EQ(ans, first) << name;
    }
    // Without this the next file's IMEIs would be found in stock and its rows refused.
    ASSERT_EQ(p.post("/api/phones/bulk-delete", {{"all", true}}).status, 200);
  }

  // Cost and Price both map to the buy price: the rightmost wins, even empty.
  const Answer a = send_file(p, "costprice.xlsx", fixture("import/costprice.xlsx"));
  ASSERT_EQ(a.status, 200) << a.body;
  // The Nord 3 has an empty cell in the rightmost cost column, so it goes in at 0 and is not
  // skipped.
  EXPECT_EQ(a.json_body()["inserted"], 2);
  EXPECT_EQ(p.rows("SELECT brand, model, imei1, purchase_price, notes FROM phones ORDER BY id"),
            json::parse(R"J([{"brand":"OnePlus","model":"11","imei1":"867530012345671","purchase_price":1250.0,
                             "notes":"list price in Cost"},
                            {"brand":"OnePlus","model":"Nord 3","imei1":"867530012345672","purchase_price":0.0,"notes":""}])J"));
}

// Every case sends one bad upload, checks the status and message, and compares the shop before and
// after. A phone added at the start gives the snapshots something that could be damaged.
TEST(ImportApi, RefusalsLeaveTheShopAsItWas) {
  Program p;
  cvtest::add_phone(p, {{"imei1", "111111111111111"}});
  const std::string staff = cvtest::staff_token(p);
  // Exactly the limit of 2000 data rows, the header not counted; one more row is one too many.
  std::string rows_2000 = "Brand,Model\n";
  for (int i = 0; i < 2000; ++i) rows_2000 += "Apple,iPhone\n";
  const std::string rows_2001 = rows_2000 + "Apple,iPhone\n";
  const std::string title_then_2000 = "Stock list\n" + rows_2000;
  // Fifteen lines of notes push the header to row 16, just past the 15 that are searched.
  std::string late_header;
  for (int i = 0; i < 15; ++i) late_header += "note\n";
  late_header += "Brand,Model\nApple,iPhone\n";
  const std::string good_xlsx = fixture("import/stock.xlsx");
  const std::string sheet_open =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // 65 MB of spaces is just over the 64 MB allowed once unpacked, yet it packs down far below the
  // 10 MB limit on the upload, so the unpacked size is what gets it refused.
  const std::string bomb = zip_of({{"xl/worksheets/sheet1.xml", sheet_open + std::string(65u << 20, ' ')}}, 1);
  // A sound zip archive, but with no worksheet in it.
  const std::string docx = zip_of({{"word/document.xml", "<w:document/>"}, {"[Content_Types].xml", "<Types/>"}});
  // The length 16 is given because the text contains zero bytes, at which a plain C string would
  // end. Though the name says .xlsx, the refusal expected is the one for a missing header.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(200, '\x01');

  struct Case {
    const char* what;
    std::string field, name, bytes;
    std::map<std::string, std::string> fields;
    int status;
    std::string error;
  };
  // Sizes sit right at the limits: 10485761 bytes is 10 MB plus one, and 201 letters is one too
  // many for the payer. The payer case uses the sheet of 2000 rows, which is allowed, so the name
  // is what is refused.
  const std::vector<Case> cases = {
      {"no file", "", "", "", {{"payment_source", "Drawer"}}, 400, "Choose an Excel (.xlsx) or CSV file first."},
      {"other field", "upload", "a.csv", "x", {}, 400, "Choose an Excel (.xlsx) or CSV file first."},
      {"no file name", "file", "", "Brand,Model\n", {}, 400, "Choose an Excel (.xlsx) or CSV file first."},
      {"empty", "file", "a.csv", "", {}, 400, "That file is empty."},
      {"over 10 MB", "file", "a.csv", std::string(10485761, 'a'), {}, 400,
       "That file is bigger than 10 MB \u2014 split it into smaller sheets."},
      {"old xls", "file", "a.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), {}, 400,
       "Old .xls files are not supported. Open the file and save it as .xlsx or .csv, then import again."},
      {"truncated workbook", "file", "a.xlsx", good_xlsx.substr(0, good_xlsx.size() / 2), {}, 400, NOT_WORKBOOK},
      {"docx renamed", "file", "a.xlsx", docx, {}, 400, "No worksheet was found inside that file."},
      {"png renamed", "file", "a.xlsx", png, {}, 400, NO_HEADER},
      {"sheet XML broken", "file", "a.xlsx", zip_of({{"xl/worksheets/sheet1.xml", sheet_open + "<row><c>"}}), {}, 400,
       UNREADABLE},
      {"broken quote", "file", "a.csv", "Brand,Model\nApple,\"iPhone\n", {}, 400, UNREADABLE},
      {"zip bomb", "file", "a.xlsx", bomb, {}, 400,
       "That workbook unpacks to more than 64 MB, far more than a sheet of phones. Save only the phone list as .xlsx "
       "or .csv and try again."},
      {"no header", "file", "a.csv", "Name,Price\nApple,5\n", {}, 400, NO_HEADER},
      {"header below row 15", "file", "a.csv", late_header, {}, 400, NO_HEADER},
      {"2001 rows", "file", "a.csv", rows_2001, {}, 400,
       "That sheet has 2001 rows \u2014 the limit is 2000 per import. Split it and import again."},
      {"10,000-row workbook", "file", "big.xlsx", workbook_of_rows(10000), {}, 400,
       "That sheet has 10000 rows \u2014 the limit is 2000 per import. Split it and import again."},
      {"payer too long", "file", "a.csv", rows_2000, {{"payment_person", std::string(201, 'x')}}, 400,
       "The payer's name can be at most 200 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, so a change is reported under the case that made it.
    const json before = snapshot(p);
    const Answer a = cvtest::upload(p, PATH, c.field, c.name, c.bytes, c.fields);
    EXPECT_EQ(a.status, c.status) << a.body.substr(0, 300);
    // Parsing without exceptions: if the body is not JSON, the line below compares its raw text,
    // and the failure shows what came back.
    const json body = json::parse(a.body, nullptr, false);
    EXPECT_EQ(body.is_object() ? body.value("error", "") : a.body.substr(0, 200), c.error);
    EXPECT_EQ(snapshot(p), before);
  }
  // Not a form at all.
  const json before = snapshot(p);
  // A JSON body in place of an upload gets the same answer as a form without a file.
  const Answer not_form = p.post(PATH, {{"file", "stock.csv"}});
  EXPECT_EQ(not_form.status, 400);
  EXPECT_EQ(not_form.json_body()["error"], "Choose an Excel (.xlsx) or CSV file first.");
  // Only the owner imports.
  const Answer a = cvtest::upload(p, PATH, "file", "a.csv", title_then_2000, {}, cvtest::with_token(staff));
  // The sheet itself is within the limits, so the refusal comes from the staff token.
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(snapshot(p), before);
}

// Two imports into one shop: a full-sized sheet with some bad rows, then a short one where IMEIs
// clash with stock and with each other.
TEST(ImportApi, RowRulesLimitsAndStockAlreadyHeld) {
  Program p;
  // Holds a number in each IMEI column, so the second import can try each of them in the opposite
  // one.
  const int64_t held = cvtest::add_phone(p, {{"imei1", "490154203237518"}, {"imei2", "490154203237526"}});
  // A title line, then 2000 rows of which 15 are bad: the rest goes in, 12
  // reasons are reported and every bad row is counted.
  std::vector<std::string> rows;
  // The remainder is 7 at i = 7, 140, 273 and so on up to 1869, which makes 15 bad rows. Odd ones
  // lack a brand, even ones have a cost that is no number.
  for (int i = 0; i < 2000; ++i) {
    if (i % 133 == 7) rows.push_back(i % 2 ? ",Galaxy,,100" : "Samsung,Galaxy,,abc");
    else rows.push_back("Samsung,Galaxy," + std::to_string(860000000000000 + i) + ",\"1,000\"");
  }
  const Answer a = send_file(p, "lot.csv", "Packing list,,,\n" + csv(rows), {{"payment_source", "Bank"}});
  ASSERT_EQ(a.status, 200) << a.body;
  const json ans = a.json_body();
  // The sheet is accepted, so the title line does not count towards the 2000 rows.
  EXPECT_EQ(ans["inserted"], 1985);
  EXPECT_EQ(ans["skipped"], 15);
  // The lists in the answer are cut, at 12 errors and 50 phones, while the counts beside them stay
  // complete.
  EXPECT_EQ(ans["errors"].size(), 12u);
  EXPECT_EQ(ans["rows_seen"], 2000);
  EXPECT_EQ(ans["phones"].size(), 50u);
  // 1985 phones at 1,000 each; the comma is read as a thousands separator.
  EXPECT_EQ(ans["total_cost"], 1985000);
  // The title is row 1 and the header row 2, so i = 7 stands in row 10.
  EXPECT_EQ(ans["errors"][0], json({{"row", 10}, {"reason", "Brand/Model missing \u2014 row skipped."}}));
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones"), 1986);
  EXPECT_EQ(p.rows("SELECT kind, source, amount FROM stock_payments"),
            json::parse(R"J([{"kind":"import","source":"Bank","amount":1985000.0}])J"));
  // Paid from the bank: the payment is booked, but the cash drawer is not touched.
  EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM drawer"), 0);

  // One IMEI, one handset: a number held as a phone's first or second IMEI
  // is refused on either column of the sheet, and so is a number met on an
  // earlier row as either IMEI. Blank records pass silently.
  const Answer b = send_file(p, "more.csv",
                             csv({"Apple,iPhone 15,490154203237526,,", "Apple,iPhone 15,,,490154203237518",
                                  "Apple,iPhone 15,353535353535353,,", ",,,,", "Apple,iPhone 15 Pro,,,353535353535353",
                                  "Apple,iPhone 15 Pro Max,,-5,", "Google,,999999999999999,,"},
                                 "Brand,Model,IMEI,Cost,IMEI 2"));
  ASSERT_EQ(b.status, 200) << b.body;
  const std::string id = std::to_string(held);
  // The order matters. Faults found within the file come first, then the numbers already in stock,
  // each group in row order. The pairs start with a number, so json keeps them as arrays and does
  // not turn them into an object.
  const json want = {
      {6, "IMEI 353535353535353 appears twice in the file (first at row 4) \u2014 this row skipped."},
      {7, "Cost \u201c-5\u201d is not a number \u2014 row skipped."},
      {8, "Brand/Model missing \u2014 row skipped."},
      {2, "IMEI 490154203237526 is already in inventory (ID #" + id + ") \u2014 row skipped."},
      {3, "IMEI 490154203237518 is already in inventory (ID #" + id + ") \u2014 row skipped."}};
  EXPECT_EQ(reasons(b.json_body()), want);
  // Row 4 alone goes in. The blank row 5 is counted as seen but gives no error.
  EXPECT_EQ(b.json_body()["inserted"], 1);
  EXPECT_EQ(b.json_body()["rows_seen"], 7);
}

TEST(ImportApi, AFailureHalfWaySavesNothing) {
  Program p;
  // The database itself refuses the third phone, after two were written.
  p.exec("CREATE TRIGGER refuse_boom BEFORE INSERT ON phones WHEN NEW.model='Boom' "
         "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  // Taken after the trigger is made and before the upload, so the comparison at the end covers the
  // import alone.
  const json before = snapshot(p);
  // RAISE(ABORT) undoes just the statement that failed, so the two phones before it would stay
  // unless the import rolls back its whole transaction. A payment source is sent so that a stray
  // booking would show as well.
  const Answer a = send_file(p, "a.csv", csv({"Apple,iPhone,111,5", "Apple,iPhone,222,5", "Apple,Boom,333,5"}),
                             {{"payment_source", "Drawer"}});
  // A failure of the database is answered with 500, where a fault in the file gives 400.
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(snapshot(p), before);
}

}  // namespace
