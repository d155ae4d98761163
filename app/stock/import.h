// Reading a spreadsheet of phones: the .xlsx and CSV readers that turn an
// uploaded file into rows of cell texts, and the rules that clean a cell
// (header words, dates, money, IMEIs). The endpoint that saves the rows is in
// import.cpp.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::stock {

// The most rows one import takes after its header row, and how far down the
// header row may stand.
inline constexpr size_t IMPORT_MAX_ROWS = 2000;
inline constexpr size_t IMPORT_HEADER_ROWS = 15;
// The largest file one import reads.
inline constexpr size_t IMPORT_MAX_BYTES = 10485760;
// What the entries a workbook reader opens may unpack to, together: a real
// sheet of a few thousand phones is a few MB, a zip bomb is gigabytes. The
// parsed XML takes several times its text, so this also bounds the memory
// one import may take (about 0.5 GB at worst).
inline constexpr size_t IMPORT_MAX_UNPACKED = 64u * 1024 * 1024;

// One row of a sheet: its number in the sheet (counting from 1; a workbook
// may leave blank rows out, and reports name rows as the sheet shows them)
// and its non-empty cell texts (trimmed) by column, 0 being the first. Empty
// cells are left out, so a cell far to the right costs nothing for the
// columns between.
struct SheetRow {
  size_t number = 0;
  std::map<size_t, std::string> cells;
};

// A file read into rows: the first rows (at most the keep limit the reader
// was given) and how many rows the file holds in all, so a sheet too long to
// import is refused without holding every row. Or the refusal text when the
// file cannot be read.
struct SheetRows {
  std::vector<SheetRow> rows;
  size_t count = 0;
  size_t last = 0;  // the number of the last row
  std::optional<std::string> refusal;
};

// Refusals of the readers.
extern const char* const IMPORT_UNREADABLE;  // any failure while reading
extern const char* const IMPORT_NOT_WORKBOOK;
extern const char* const IMPORT_NO_WORKSHEET;
extern const char* const IMPORT_OLD_XLS;
extern const char* const IMPORT_TOO_BIG_UNPACKED;

// Bytes to rows: a zip archive ("PK") as a workbook, the old Excel format
// refused, anything else as CSV. Never throws; keeps at most keep rows.
SheetRows parse_import_file(std::string_view bytes, size_t keep = IMPORT_HEADER_ROWS + IMPORT_MAX_ROWS);
// The first worksheet of an .xlsx workbook.
SheetRows xlsx_rows(std::string_view bytes, size_t keep);
// A CSV file: UTF-16 by its byte-order mark, else UTF-8 (with or without a
// mark), else Latin-1; comma, semicolon or tab as detected.
SheetRows csv_rows(std::string_view bytes, size_t keep);

// The text a numeric cell shows: a whole number below 2^53 as its exact
// digits (an IMEI stored as 3.56789012345678E+14 gives 356789012345678),
// any other finite number as its shortest exact text; other texts as they are.
std::string cell_number_text(const std::string& v);

// A column title reduced to its key: lower case, every run of other
// characters than a-z and 0-9 one blank, trimmed ("IMEI-1" gives "imei 1").
std::string import_header_key(const std::string& title);
// The phone field a header key stands for, or '' when none.
std::string import_field_of(const std::string& key);
// The column of a cell reference ("A1" is 0, "AA7" is 26); -1 without letters.
long long import_col_index(const std::string& ref);
// A date cell as "YYYY-MM-DD": a spreadsheet serial day, or one of the
// accepted written forms (day first before month first); '' when none fits.
std::string import_date(const std::string& text);
// A money cell: empty is 0; separators, currency words and a trailing "/-"
// are dropped; nothing when what is left is not a number.
std::optional<double> import_money(const std::string& text);
// An IMEI cell: its digits alone when it holds at least ten, else the text.
std::string import_imei(const std::string& text);

}  // namespace cv::stock
