// Reading spreadsheets for the import: workbooks and CSV files written by
// LibreOffice read into the right rows, crafted workbooks (a zip bomb, sizes
// that lie, a sheet path leading out of xl/) refused or kept inside, the cell
// cleaning rules, and damaged copies of every fixture read without a crash.
#include <gtest/gtest.h>
#include <zip.h>

#include <random>
#include <string>
#include <vector>

#include "app/stock/import.h"
#include "support/upload.h"

namespace {

using namespace cv::stock;
using cvtest::fixture;
using cvtest::zip_of;

// A row's cells from column 0 to its last non-empty one, empty texts between.
std::vector<std::string> dense(const SheetRow& row) {
  std::vector<std::string> out;
  for (const auto& [col, text] : row.cells) {
    out.resize(col + 1);
    out[col] = text;
  }
  return out;
}

const std::string SHEET_HEAD =
    "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const std::string SHEET_TAIL = "</sheetData></worksheet>";
std::string sheet(const std::string& rows) { return SHEET_HEAD + rows + SHEET_TAIL; }
// A sheet whose first row is one inline text.
std::string marked_sheet(const std::string& mark) {
  return sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + mark + "</t></is></c></row>");
}
std::string workbook_to(const std::string& target) {
  return zip_of({{"xl/workbook.xml",
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                  "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>"},
                 {"xl/_rels/workbook.xml.rels",
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId7\" Target=\"" + target + "\"/></Relationships>"},
                 {"evil.xml", marked_sheet("outside")},
                 {"xl/evil.xml", marked_sheet("xl-evil")},
                 {"xl/worksheets/sheet1.xml", marked_sheet("sheet1")},
                 {"xl/worksheets/sheet2.xml", marked_sheet("sheet2")}});
}
// The entries of a zip archive, by name.
std::vector<std::pair<std::string, std::string>> unzip(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr);
  for (zip_int64_t i = 0; za && i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out.emplace_back(st.name, data);
  }
  if (za) zip_discard(za);
  zip_error_fini(&err);
  return out;
}

std::string first_cell(const SheetRows& r) {
  return !r.refusal && !r.rows.empty() && r.rows[0].cells.count(0) ? r.rows[0].cells.at(0) : "";
}

TEST(ImportParse, LibreOfficeWorkbookReadsItsFirstSheetWithSheetRowNumbers) {
  const SheetRows r = parse_import_file(fixture("import/stock.xlsx"));
  ASSERT_FALSE(r.refusal) << *r.refusal;
  // The blank rows 2 and 6 are left out of the file; rows keep their sheet
  // numbers.
  ASSERT_EQ(r.count, 9u);
  EXPECT_EQ(r.rows[0].number, 1u);
  EXPECT_EQ(dense(r.rows[0]), std::vector<std::string>{"Spring lot from Dubai"});
  EXPECT_EQ(r.rows[1].number, 3u);
  EXPECT_EQ(dense(r.rows[1])[3], "IMEI-1");
  const auto apple = dense(r.rows[2]);
  EXPECT_EQ(r.rows[2].number, 4u);
  EXPECT_EQ(apple[3], "356789012345678");  // a number cell: exact digits
  EXPECT_EQ(apple[4], "");
  EXPECT_EQ(apple[7], "2300.5");
  EXPECT_EQ(apple[10], "45356");  // a date cell: its serial day
  EXPECT_EQ(dense(r.rows[3])[6], "AED 1,250");
  EXPECT_EQ(r.rows[4].number, 7u);
  EXPECT_EQ(dense(r.rows[4])[3], "35-678901-234567-1");
  // The second sheet ("Summary") is not read.
  for (const auto& row : r.rows) EXPECT_EQ(row.cells.count(2) && row.cells.at(2) == "All models", false);
}

TEST(ImportParse, CsvFilesReadAlikeWhateverTheirDelimiterAndEncoding) {
  const SheetRows comma = parse_import_file(fixture("import/stock.csv"));
  ASSERT_FALSE(comma.refusal);
  EXPECT_EQ(comma.count, 11u);  // the blank row is a line of its own here
  EXPECT_EQ(dense(comma.rows[2])[0], "Brand");
  EXPECT_EQ(dense(comma.rows[4])[6], "AED 1,250");
  for (const char* name : {"import/stock-semicolon.csv", "import/stock-utf16.csv"}) {
    const SheetRows other = parse_import_file(fixture(name));
    ASSERT_FALSE(other.refusal) << name;
    ASSERT_EQ(other.count, comma.count) << name;
    for (size_t i = 0; i < comma.rows.size(); ++i) {
      EXPECT_EQ(dense(other.rows[i]), dense(comma.rows[i])) << name << " row " << i + 1;
      EXPECT_EQ(other.rows[i].number, i + 1);
    }
  }
}

TEST(ImportParse, CsvQuotingLineEndsLatin1AndBrokenQuotes) {
  struct Case {
    std::string bytes;
    std::vector<std::vector<std::string>> rows;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"Brand,Model\r\n\"Apple, Inc\",\"iPhone \"\"13\"\"\"\r\n", {{"Brand", "Model"}, {"Apple, Inc", "iPhone \"13\""}}},
      {"a;b\n\"multi\nline\";x\n\nlast", {{"a", "b"}, {"multi\nline", "x"}, {}, {"last"}}},
      {"a\tb\tc\n1\t2\t3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
      // A quote inside an unquoted cell is kept, as spreadsheet programs read it.
      {"Model,Notes\nX,6.1\" screen\n", {{"Model", "Notes"}, {"X", "6.1\" screen"}}},
      // Not UTF-8: read as Latin-1.
      {"Brand,Colour\nApple,Gr\xFCn\n", {{"Brand", "Colour"}, {"Apple", "Gr\xC3\xBCn"}}},
      {"Brand,Model\nApple,\"iPhone 13\n", {}},
      {std::string("\xFF\xFE" "a\0", 5), {}},  // UTF-16 of an odd length
  };
  for (const auto& c : cases) {
    const SheetRows r = parse_import_file(c.bytes);
    if (c.rows.empty()) {
      ASSERT_TRUE(r.refusal) << c.bytes;
      EXPECT_EQ(*r.refusal, IMPORT_UNREADABLE);
      continue;
    }
    ASSERT_FALSE(r.refusal) << c.bytes;
    std::vector<std::vector<std::string>> got;
    for (const auto& row : r.rows) got.push_back(dense(row));
    EXPECT_EQ(got, c.rows) << c.bytes;
  }
}

TEST(ImportParse, WorkbookCellsTheirTypesAndReferences) {
  const std::string strings =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Brand</t></si>"
      "<si><r><t>iPhone</t></r><r><t xml:space=\"preserve\"> </t></r><r><rPr><b/></rPr><t>13</t></r></si></sst>";
  const std::string rows =
      "<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c><c r=\"D1\" t=\"s\"><v>9</v></c></row>"
      "<row r=\"7\"><c r=\"B7\"><v>3.56789012345678E+14</v></c><c r=\"C7\"><v>356789012345678</v></c>"
      "<c r=\"E7\"><v>1250.5</v></c><c r=\"F7\"><v>0.1</v></c><c r=\"G7\" t=\"str\"><v> formula </v></c>"
      "<c r=\"H7\"><v>1E+300</v></c></row>"
      // Cells without a reference: the number of cells read before them.
      "<row><c><v>a</v></c><c r=\"D8\"><v>d</v></c><c><v>c</v></c></row>"
      "<row/>"
      "<row r=\"10\"><c r=\"AA9\" t=\"inlineStr\"><is><t>far</t></is></c><c r=\"XFD9\"><v>5</v></c></row>";
  const SheetRows r = xlsx_rows(zip_of({{"xl/sharedStrings.xml", strings}, {"xl/worksheets/sheet1.xml", sheet(rows)}}),
                                100);
  ASSERT_FALSE(r.refusal) << *r.refusal;
  ASSERT_EQ(r.rows.size(), 5u);
  EXPECT_EQ(dense(r.rows[0]), (std::vector<std::string>{"Brand", "", "iPhone 13"}));  // a bad index is empty
  EXPECT_EQ(r.rows[1].number, 7u);
  EXPECT_EQ(dense(r.rows[1]),
            (std::vector<std::string>{"", "356789012345678", "356789012345678", "", "1250.5", "0.1", "formula",
                                      "1e+300"}));
  EXPECT_EQ(dense(r.rows[2]), (std::vector<std::string>{"a", "", "c", "d"}));
  EXPECT_EQ(r.rows[3].number, 9u);
  EXPECT_TRUE(r.rows[3].cells.empty());
  EXPECT_EQ(r.rows[4].cells.at(26), "far");
  EXPECT_EQ(r.rows[4].cells.at(16383), "5");
}

TEST(ImportParse, NumericCellTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3.56789012345678E+14", "356789012345678"}, {"356789012345678", "356789012345678"},
      {"35678901234567.8", "35678901234567.8"},    {"45123", "45123"},
      {"45123.5", "45123.5"},                     {"-12", "-12"},
      {"1E+16", "1e+16"},                          {"0.30000000000000004", "0.30000000000000004"},
      {"abc", "abc"},                              {"", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(cell_number_text(in), want) << in;
}

TEST(ImportParse, CraftedWorkbooksAreRefusedOrKeptInside) {
  // The first sheet by the workbook's relationships; a target leading out of
  // xl/ is never followed.
  EXPECT_EQ(first_cell(xlsx_rows(workbook_to("worksheets/sheet2.xml"), 10)), "sheet2");
  EXPECT_EQ(first_cell(xlsx_rows(workbook_to("/xl/worksheets/sheet2.xml"), 10)), "sheet2");
  EXPECT_EQ(first_cell(xlsx_rows(workbook_to("../evil.xml"), 10)), "sheet1");
  EXPECT_EQ(first_cell(xlsx_rows(workbook_to("worksheets/../../evil.xml"), 10)), "sheet1");
  EXPECT_EQ(first_cell(xlsx_rows(workbook_to("/evil.xml"), 10)), "xl-evil");  // inside xl/: an entry like any
  // No sheet1, no relationships: the first worksheet by name.
  EXPECT_EQ(first_cell(xlsx_rows(zip_of({{"xl/worksheets/b.xml", marked_sheet("b")},
                                         {"xl/worksheets/a.xml", marked_sheet("a")}}),
                                 10)),
            "a");
  auto refusal = [](const std::string& bytes) {
    const SheetRows r = parse_import_file(bytes);
    return r.refusal ? *r.refusal : std::string("(read)");
  };
  EXPECT_EQ(refusal(zip_of({{"docProps/app.xml", "<x/>"}, {"xl/../xl/worksheets/x.xml", marked_sheet("x")}})),
            IMPORT_NO_WORKSHEET);
  EXPECT_EQ(refusal("PK\x03\x04 not really a zip"), IMPORT_NOT_WORKBOOK);
  EXPECT_EQ(refusal(std::string("\xD0\xCF\x11\xE0", 4)), IMPORT_OLD_XLS);
  EXPECT_EQ(refusal(zip_of({{"xl/worksheets/sheet1.xml", SHEET_HEAD + "<row><c><v>1</v></c>"}})), IMPORT_UNREADABLE);

  // A bomb: 65 MB of blanks packed into a few hundred KB, refused by its
  // declared size before anything is unpacked.
  const std::string bomb = zip_of({{"xl/worksheets/sheet1.xml", SHEET_HEAD + std::string(65u << 20, ' ') + SHEET_TAIL}},
                                  1);
  EXPECT_LT(bomb.size(), 2u << 20);
  EXPECT_EQ(refusal(bomb), IMPORT_TOO_BIG_UNPACKED);

  // An entry that claims to be 100 bytes and unpacks to 1 MB: read no
  // further than it claimed, and refused.
  std::string liar = zip_of({{"xl/worksheets/sheet1.xml", sheet(std::string(1u << 20, ' '))}});
  auto patch = [&](const char* sig, size_t at) {
    const size_t pos = liar.find(sig);
    ASSERT_NE(pos, std::string::npos);
    const uint32_t claimed = 100;
    liar.replace(pos + at, 4, reinterpret_cast<const char*>(&claimed), 4);
  };
  patch("PK\x03\x04", 22);
  patch("PK\x01\x02", 24);
  const std::string said = refusal(liar);
  EXPECT_TRUE(said == IMPORT_UNREADABLE || said == IMPORT_NOT_WORKBOOK) << said;

  // Every row is counted, only the kept ones are built.
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "<row><c><v>" + std::to_string(i) + "</v></c></row>";
  const SheetRows counted = xlsx_rows(zip_of({{"xl/worksheets/sheet1.xml", sheet(many)}}), 20);
  EXPECT_EQ(counted.count, 3000u);
  EXPECT_EQ(counted.rows.size(), 20u);
}

TEST(ImportParse, CleaningRules) {
  EXPECT_EQ(import_header_key("  IMEI-1 "), "imei 1");
  EXPECT_EQ(import_header_key("Imei  1"), "imei 1");
  EXPECT_EQ(import_header_key("IMEI No."), "imei no");
  EXPECT_EQ(import_field_of(import_header_key("Phone Model")), "model");
  EXPECT_EQ(import_field_of(import_header_key("Selling-Price")), "sale_price");
  EXPECT_EQ(import_field_of("units"), "");
  EXPECT_EQ(import_col_index("A1"), 0);
  EXPECT_EQ(import_col_index("Z9"), 25);
  EXPECT_EQ(import_col_index("AA7"), 26);
  EXPECT_EQ(import_col_index("XFD1"), 16383);
  EXPECT_EQ(import_col_index("12"), -1);

  const std::vector<std::pair<std::string, std::string>> dates = {
      {"45123", "2023-07-16"},      {"45123.75", "2023-07-16"}, {"16/07/2023", "2023-07-16"},
      {"2023-07-16T10:00:00", "2023-07-16"}, {"2023-07-16 10:00", "2023-07-16"}, {"2023/7/6", "2023-07-06"},
      {"20230716", "2023-07-16"},   {"03/04/2024", "2024-04-03"}, {"12/25/2024", "2024-12-25"},
      {"16.07.2023", "2023-07-16"}, {"16-07-23", "2023-07-16"}, {"1/2/69", "1969-02-01"},
      {"31/12/68", "2068-12-31"},   {"31/02/2024", ""},         {"tomorrow", ""},
      {"", ""},                     {"1234", ""}};
  for (const auto& [in, want] : dates) EXPECT_EQ(import_date(in), want) << in;

  const std::vector<std::pair<std::string, std::optional<double>>> money = {
      {"1,250.50", 1250.5}, {"AED 1,250", 1250}, {"1250/-", 1250}, {"", 0},  {"-5", -5},
      {"n/a", std::nullopt}, {"1.2.3", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt},
      {"-.", std::nullopt}, {".5", 0.5}, {std::string(400, '9'), std::nullopt}};
  for (const auto& [in, want] : money) EXPECT_EQ(import_money(in), want) << in;

  EXPECT_EQ(import_imei(" 35-678901-234567-1 "), "356789012345671");
  EXPECT_EQ(import_imei("ABC123"), "ABC123");
  EXPECT_EQ(import_imei("12-34"), "12-34");
  EXPECT_EQ(import_imei(""), "");
}

// Cut and flipped copies of every fixture: each is read or refused, never a
// crash (the sanitizer build runs this too).
TEST(ImportParse, DamagedCopiesOfTheFixturesNeverCrash) {
  std::mt19937 rng(20261218);
  for (const char* name : {"import/stock.xlsx", "import/costprice.xlsx", "import/stock.csv",
                           "import/stock-semicolon.csv", "import/stock-utf16.csv"}) {
    const std::string good = fixture(name);
    ASSERT_FALSE(good.empty()) << name;
    size_t refused = 0;
    const size_t step = std::max<size_t>(1, good.size() / 97);
    for (size_t cut = 0; cut < good.size(); cut += step) {
      const SheetRows r = parse_import_file(good.substr(0, cut));
      refused += r.refusal.has_value();
      EXPECT_LE(r.rows.size(), r.count);
    }
    for (int i = 0; i < 300; ++i) {
      std::string bad = good;
      for (int k = 0; k < 1 + i % 3; ++k)
        bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
      const SheetRows r = parse_import_file(bad);
      refused += r.refusal.has_value();
      EXPECT_LE(r.rows.size(), r.count);
    }
    // Inside a workbook the XML itself cut and flipped, packed again, so
    // the XML reading is reached and not only the zip's checks.
    if (std::string(name).find(".xlsx") != std::string::npos) {
      const auto entries = unzip(good);
      for (size_t e = 0; e < entries.size(); ++e) {
        for (int i = 0; i < 40; ++i) {
          auto copy = entries;
          std::string& bad = copy[e].second;
          if (i % 2) bad = bad.substr(0, rng() % (bad.size() + 1));
          else
            for (int k = 0; k < 4 && !bad.empty(); ++k) bad[rng() % bad.size()] = "<>\"/=&;:x1 "[rng() % 12];
          const SheetRows r = parse_import_file(zip_of(copy, 1));
          EXPECT_LE(r.rows.size(), r.count);
        }
      }
    }
    // A cut workbook is refused (its directory is at the end).
    if (std::string(name).find(".xlsx") != std::string::npos) {
      EXPECT_GT(refused, 90u) << name;
    }
  }
}

}  // namespace
