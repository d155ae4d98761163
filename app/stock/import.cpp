// Spreadsheet import: POST /api/phones/import reads an uploaded workbook or
// CSV file, finds its header row, cleans every row and adds one phone per
// good row, skipping bad rows with a reason; all in the request's one
// transaction, so a refused or failed import saves nothing.
#include <httplib.h>  // the uploaded file of a multipart request

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <set>
#include <unordered_map>

#include "app/currency/currency.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/purchasing/purchasing.h"
#include "app/stock/handlers.h"
#include "app/stock/import.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv::stock {

// Turns an uploaded sheet into phone records in two passes, so that nothing is inserted before the
// rows have been judged. parse_import_file picks a reader by the first bytes, find_header maps
// columns to phone fields, and import_phones cleans the cells with the import_* rules. The first
// pass checks a row by itself and against earlier rows through the seen map; the second drops rows
// whose IMEI phones_holding finds in the database. The survivors get codes, inserts, events,
// suppliers and at most one payment before the final commit. Both passes report through one skip
// counter and one capped list of reasons.
const char* const IMPORT_UNREADABLE =
    "The file could not be read. Open it in Excel/Numbers, save as .xlsx or .csv, and try again.";
// These refusals need the extern declarations in import.h: a const at namespace scope is otherwise
// private to its own source file, and the readers elsewhere could not link to it.
const char* const IMPORT_NOT_WORKBOOK =
    "That file could not be read as an Excel workbook. Re-save it as .xlsx or .csv and try again.";
const char* const IMPORT_NO_WORKSHEET = "No worksheet was found inside that file.";
const char* const IMPORT_OLD_XLS =
    "Old .xls files are not supported. Open the file and save it as .xlsx or .csv, then import again.";
const char* const IMPORT_TOO_BIG_UNPACKED =
    "That workbook unpacks to more than 64 MB, far more than a sheet of phones. Save only the phone list as .xlsx "
    "or .csv and try again.";

namespace {

// Used by this endpoint alone, so these texts sit in the unnamed namespace, unlike the refusals
// above that the readers share.
const char* const NO_FILE = "Choose an Excel (.xlsx) or CSV file first.";
const char* const EMPTY_FILE = "That file is empty.";
const char* const FILE_TOO_BIG = "That file is bigger than 10 MB \u2014 split it into smaller sheets.";
const char* const NO_HEADER =
    "No header row with Brand/Model columns was found in the first 15 rows. The sheet needs a header row like: Brand "
    "| Model | Storage | IMEI | Cost | Date. Download the template in the import window if you need one.";

// IMPORT_HEADER_MAP: the header keys each phone field is known by.
const std::vector<std::pair<const char*, std::vector<const char*>>> IMPORT_HEADER_MAP = {
    {"brand", {"brand", "make", "company", "manufacturer"}},
    {"model", {"model", "model name", "phone", "device", "phone model", "device model"}},
    {"variant", {"variant", "version"}},
    {"storage", {"storage", "capacity", "rom", "memory", "internal memory", "storage capacity"}},
    {"ram", {"ram"}},
    {"color", {"color", "colour"}},
    {"condition", {"condition", "cond"}},
    {"grade", {"grade", "grading", "condition grade", "quality"}},
    {"imei1", {"imei", "imei 1", "imei1", "imei no", "imei number"}},
    {"imei2", {"imei 2", "imei2"}},
    {"serial", {"serial", "serial no", "serial number", "sn"}},
    {"battery_health", {"battery", "battery health"}},
    {"warranty", {"warranty"}},
    {"purchase_price",
     {"cost", "cost price", "buy", "buy price", "buying price", "buying", "purchase price", "price", "unit cost",
      "unit price"}},
    {"sale_price", {"sale price", "sell price", "selling price"}},
    {"purchase_currency", {"currency", "purchase currency"}},
    {"supplier", {"supplier", "vendor", "seller"}},
    {"purchase_date", {"date", "purchase date", "buy date"}},
    {"status", {"status"}},
    {"notes", {"notes", "note", "remarks", "comments"}},
};

// The length each text of an imported phone is cut to, in characters.
const std::map<std::string, size_t> CUT_TO = {
    {"brand", 60},   {"model", 80},     {"variant", 60},        {"serial", 60},   {"storage", 30},
    {"ram", 30},     {"color", 40},     {"condition", 30},      {"grade", 5},     {"battery_health", 20},
    {"warranty", 60}, {"supplier", 80}, {"notes", 500},
};

// Reasons and answers list at most this many.
constexpr size_t MAX_REASONS = 12;
constexpr size_t MAX_LISTED = 50;
// Existing IMEIs are looked up this many at a time.
constexpr size_t IMEI_BATCH = 500;

// Days from 1970-01-01 of a civil date, and back (Howard Hinnant's rule).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the end of the counted year and lets one formula give the month starts.
  y -= m <= 2;
  // An era is 400 years, always 146097 days. Division truncates toward zero, so a negative year is
  // first moved down by 399 to land in the right era.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March as 0: 1 January gives (153 * 10 + 2) / 5 + 1 - 1 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 1 March of year 0 to 1970-01-01. That date itself gives 4 *
  // 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}
// Undoes days_from_civil step by step. Day 0 becomes day 135080 of era 4, then year 369 of the
// era, day 306 and shifted month 10, which reads 1970-01-01.
std::string civil_from_days(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The small divisions take the leap days out first, so that dividing by 365 cannot run into the
  // next year on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year before, so the calendar year is one higher.
  y += m <= 2;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
  return buf;
}

// The month must be checked before it indexes the table of days. For century years only multiples
// of 400 are leap: 2000-02-29 passes, 1900-02-29 does not.
bool valid_date(long long y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap);
}

// The written date forms, in the order tried: each a pattern whose groups
// are year, month and day in the order named.
struct DateForm {
  // Must hold exactly three groups, since import_date reads groups 1 to 3 and takes the meaning of
  // each from the letter at the same place in order.
  std::regex pattern;
  const char* order;  // "ymd", "dmy" or "mdy"
  bool short_year;
};
const std::vector<DateForm>& date_forms() {
  // Day and month take one or two digits, as a month or day can be written.
  const std::string Y = "(\\d{4})", y = "(\\d{2})", m = "(1[0-2]|0[1-9]|[1-9])", d = "(3[01]|[12]\\d|0[1-9]|[1-9])";
  // Static, so the patterns are compiled on the first call only. The order decides ambiguous
  // dates: the year-first forms come first, and the month-first forms are reached only when no
  // day-first form gave a real date.
  static const std::vector<DateForm> forms = {
      {std::regex(Y + "-" + m + "-" + d), "ymd", false}, {std::regex(Y + "/" + m + "/" + d), "ymd", false},
      {std::regex(Y + m + d), "ymd", false},             {std::regex(d + "/" + m + "/" + Y), "dmy", false},
      {std::regex(d + "-" + m + "-" + Y), "dmy", false}, {std::regex(d + "\\." + m + "\\." + Y), "dmy", false},
      {std::regex(d + "/" + m + "/" + y), "dmy", true},  {std::regex(d + "-" + m + "-" + y), "dmy", true},
      {std::regex(m + "/" + d + "/" + Y), "mdy", false}, {std::regex(m + "-" + d + "-" + Y), "mdy", false},
  };
  return forms;
}

// True for an empty text as well, so a caller that needs a digit must check the length itself.
bool all_digits(const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; }

// Everything one import reads before it writes.
struct Record {
  // The row's number in the sheet, not its index in the vector, so that later skip reasons and the
  // phone's event name the row the user sees.
  size_t row = 0;
  NewPhone phone;
};

// A field without an entry in CUT_TO comes back whole, so a new text field needs its own limit
// there.
std::string cut(const std::string& field, const std::string& text) {
  auto it = CUT_TO.find(field);
  return it == CUT_TO.end() ? text : first_chars(text, it->second);
}

}  // namespace

// A gap is only remembered, and written as one blank when another letter or digit follows. Leading
// and trailing signs therefore leave nothing: " Cost / Price* " gives "cost price".
std::string import_header_key(const std::string& title) {
  std::string key;
  bool gap = false;
  for (char ch : title) {
    const unsigned char c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !key.empty()) key += ' ';
      key += static_cast<char>(c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return key;
}

// Compares whole keys, so entries in the map must be written in the reduced form that
// import_header_key gives; one with a capital or a hyphen would never match.
std::string import_field_of(const std::string& key) {
  for (const auto& [field, keys] : IMPORT_HEADER_MAP)
    for (const char* k : keys)
      if (key == k) return field;
  return "";
}

// Reads the letters as a base-26 number with A as 1 and stops at the first other character: "AA7"
// counts 1, then 27, and returns 26.
long long import_col_index(const std::string& ref) {
  long long n = 0;
  for (char ch : ref) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c < 'A' || c > 'Z') break;
    // Past any column a spreadsheet has: kept from growing without bound.
    if (n < (1LL << 40)) n = n * 26 + (c - 'A' + 1);
  }
  return n - 1;
}

// Tries the serial day first, then the written forms in their order. An empty result covers both a
// blank cell and an unreadable one; import_phones replaces either with today's date.
std::string import_date(const std::string& raw) {
  std::string t = trim(raw);
  if (t.empty()) return "";
  // Exactly five digits, with or without a fraction: a serial day.
  const size_t dot = t.find('.');
  const std::string whole = t.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : t.substr(dot + 1);
  // The fraction is the time of day and is dropped: 45292 and 45292.75 both give 2024-01-01. Day 0
  // is taken as 1899-12-30.
  if (whole.size() == 5 && all_digits(whole) && (dot == std::string::npos || (!fraction.empty() && all_digits(fraction))))
    return civil_from_days(days_from_civil(1899, 12, 30) + std::stoll(whole));
  std::smatch sm;
  // Cuts off a time part, since the patterns must match the whole text: "2024-03-05T10:00" and
  // "2024-03-05 10:00" both leave "2024-03-05".
  t = t.substr(0, t.find('T'));
  t = t.substr(0, t.find(' '));
  for (const DateForm& f : date_forms()) {
    // "05/03/2024" matches day first and gives 2024-03-05. "03/25/2024" cannot, as 25 is no month,
    // and falls through to the month-first form, giving 2024-03-25.
    if (!std::regex_match(t, sm, f.pattern)) continue;
    long long year = 0;
    int month = 0, day = 0;
    for (int i = 0; i < 3; ++i) {
      const long long v = std::stoll(sm.str(i + 1));
      const char which = f.order[i];
      if (which == 'y') year = v;
      else if (which == 'm') month = static_cast<int>(v);
      else day = static_cast<int>(v);
    }
    // Two-digit years split at 68: 68 becomes 2068 and 69 becomes 1969.
    if (f.short_year) year += year <= 68 ? 2000 : 1900;
    // The patterns check digits, not the calendar: 31/02/2024 matches but is no date. Going on
    // rather than returning leaves the later forms their turn.
    if (!valid_date(year, month, day)) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", year, month, day);
    return buf;
  }
  return "";
}

// Keeps the two failures apart: a blank cell is a valid 0, while a text that holds no readable
// number gives nullopt. A negative amount is returned as it is, and the caller decides whether to
// accept it.
std::optional<double> import_money(const std::string& raw) {
  const std::string t = trim(raw);
  if (t.empty()) return 0.0;
  std::string kept;
  for (char c : t)
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') kept += c;
  while (!kept.empty() && kept.back() == '-') kept.pop_back();
  // What is left must read as a number: a sign, digits and one point.
  const std::string body = !kept.empty() && kept[0] == '-' ? kept.substr(1) : kept;
  // "1,500/-" has become "1500" by now and passes. A second point, an inner minus as in "10-20",
  // or a text without digits is refused here, because strtod would quietly read just the front
  // part.
  const size_t point = body.find('.');
  if (body.find('-') != std::string::npos || (point != std::string::npos && body.find('.', point + 1) != std::string::npos) ||
      body.find_first_of("0123456789") == std::string::npos)
    return std::nullopt;
  const double v = std::strtod(kept.c_str(), nullptr);
  // A number of money the program can hold, like every amount it reads.
  if (!std::isfinite(v) || v > MONEY_MAX || v < -MONEY_MAX) return std::nullopt;
  return v;
}

// Fewer than ten digits are not treated as an IMEI, so such a cell keeps its trimmed text, letters
// and signs included.
std::string import_imei(const std::string& raw) {
  const std::string t = trim(raw);
  const std::string digits = digits_only(t);
  return digits.size() >= 10 ? digits : t;
}

// The readers may throw, as the CSV reader does on broken UTF-16. The catch-all turns that into a
// refusal, so the caller has only the refusal field to test.
SheetRows parse_import_file(std::string_view bytes, size_t keep) {
  try {
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K') return xlsx_rows(bytes, keep);
    // The casts matter: where char is signed, a byte such as 0xD0 is negative and would never
    // equal the constant.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xD0 && static_cast<unsigned char>(bytes[1]) == 0xCF) {
      SheetRows out;
      out.refusal = IMPORT_OLD_XLS;
      return out;
    }
    return csv_rows(bytes, keep);
  } catch (...) {
    SheetRows out;
    out.refusal = IMPORT_UNREADABLE;
    return out;
  }
}

namespace {

// The header row: its index among the rows and each mapped column's field.
struct Header {
  // An index into the rows kept, which can differ from the sheet's row number when blank rows were
  // left out.
  size_t index = 0;
  std::map<size_t, std::string> fields;  // column -> phone field
};

// Scores the candidate rows by their number of mapped columns, so a title line that happens to
// contain a known word loses to the real header. Returns nothing when no row qualifies.
std::optional<Header> find_header(const std::vector<SheetRow>& rows) {
  std::optional<Header> best;
  for (size_t i = 0; i < rows.size() && i < IMPORT_HEADER_ROWS; ++i) {
    Header h{i, {}};
    std::set<std::string> fields;
    for (const auto& [col, text] : rows[i].cells) {
      const std::string field = import_field_of(import_header_key(text));
      if (field.empty()) continue;
      h.fields[col] = field;
      fields.insert(field);
    }
    // A model column is required, together with a brand or a first IMEI column, which mirrors what
    // import_phones later asks of each row.
    if (!fields.count("model") || (!fields.count("brand") && !fields.count("imei1"))) continue;
    // Strictly greater, so the upper of two equally good rows wins.
    if (!best || h.fields.size() > best->fields.size()) best = std::move(h);
  }
  return best;
}

// The row's texts by field; the rightmost of two columns of one field wins,
// even when it is empty.
std::map<std::string, std::string> record_of(const SheetRow& row, const Header& h) {
  // Columns are visited in ascending order and each overwrites the last, which is why the
  // rightmost wins. Every mapped field gets an entry, empty if the cell is missing; unmapped
  // fields have none.
  std::map<std::string, std::string> rec;
  for (const auto& [col, field] : h.fields) {
    auto it = row.cells.find(col);
    rec[field] = it == row.cells.end() ? "" : it->second;
  }
  return rec;
}

// The first phone holding each IMEI as its first or second IMEI, looked up
// IMEI_BATCH at a time: IMEI -> phone id.
std::unordered_map<std::string, int64_t> phones_holding(Db& db, const std::vector<std::string>& imeis) {
  std::unordered_map<std::string, int64_t> found;
  for (size_t start = 0; start < imeis.size(); start += IMEI_BATCH) {
    // The last batch may be short: 1200 numbers are read as 500, 500 and 200. With no numbers the
    // loop does not run and no query is made.
    const size_t n = std::min(IMEI_BATCH, imeis.size() - start);
    std::string marks;
    Params params;
    for (size_t i = 0; i < n; ++i) {
      marks += i ? ",?" : "?";
      params.push_back(imeis[start + i]);
    }
    // The list of marks stands in the statement twice, once for each IMEI column, so the values
    // must be bound twice in the same order: 500 numbers make 1000 parameters.
    const Params both = [&] {
      Params p = params;
      p.insert(p.end(), params.begin(), params.end());
      return p;
    }();
    for (const auto& r : db.all("SELECT imei1 AS imei, id FROM phones WHERE imei1 IN (" + marks +
                                    ") UNION ALL SELECT imei2, id FROM phones WHERE imei2 IN (" + marks +
                                    ") ORDER BY id",
                                both)) {
      // emplace keeps the entry already there, and the rows come in id order, so within a batch
      // the phone with the lowest id is the one reported.
      found.emplace(str_of(r, "imei"), r["id"].get<int64_t>());
    }
  }
  return found;
}

}  // namespace

Reply import_phones(Ctx& ctx) {
  if (!ctx.req.has_file("file")) return refuse(400, NO_FILE);
  const auto file = ctx.req.get_file_value("file");
  // A browser form sent without a chosen file still carries the part, with an empty file name, so
  // this is answered like a missing part.
  if (file.filename.empty()) return refuse(400, NO_FILE);
  if (file.content.empty()) return refuse(400, EMPTY_FILE);
  // Checked before parsing, so an oversized upload costs no reading work.
  if (file.content.size() > IMPORT_MAX_BYTES) return refuse(400, FILE_TOO_BIG);
  // The name is shown in texts only, never used as a path.
  const std::string file_name = first_chars(utf8_clean(file.filename), TEXT_NAME);
  auto text_field = [&](const char* name) {
    return ctx.req.has_file(name) ? trim(ctx.req.get_file_value(name).content) : std::string();
  };
  const std::string source = text_field("payment_source");
  const std::string person = text_field("payment_person");
  // The payer's name is refused when too long, not cut, and before the sheet is parsed.
  if (auto r = too_long(person, TEXT_NAME, "The payer's name")) return *r;

  SheetRows sheet = parse_import_file(file.content);
  if (sheet.refusal) return refuse(400, *sheet.refusal);
  const std::optional<Header> header = find_header(sheet.rows);
  if (!header) return refuse(400, NO_HEADER);
  // Rows as the sheet numbers them: blank rows a workbook leaves out count.
  const size_t rows_seen = sheet.last - sheet.rows[header->index].number;
  if (rows_seen > IMPORT_MAX_ROWS)
    return refuse(400, "That sheet has " + std::to_string(rows_seen) + " rows \u2014 the limit is " +
                           std::to_string(IMPORT_MAX_ROWS) + " per import. Split it and import again.");

  Db& db = ctx.db();
  const std::string home = fx_home();
  const std::string day = today();
  json errors = json::array();
  size_t skipped = 0;
  // Counts every skipped row but stores only the first MAX_REASONS reasons, so the count in the
  // answer can be larger than the list.
  auto skip = [&](size_t row, const std::string& reason) {
    ++skipped;
    if (errors.size() < MAX_REASONS) errors.push_back({{"row", row}, {"reason", reason}});
  };
  std::map<std::string, FxRate> rates;         // asked once per currency
  std::unordered_map<std::string, size_t> seen;  // IMEI -> the row it was first met on
  std::vector<Record> records;
  for (size_t i = header->index + 1; i < sheet.rows.size(); ++i) {
    const size_t row = sheet.rows[i].number;
    auto rec = record_of(sheet.rows[i], *header);
    bool any = false;
    for (const auto& [field, text] : rec) any = any || !text.empty();
    if (!any) continue;
    // A field whose column the sheet lacks reads as empty, the same as a blank cell.
    auto get = [&](const char* field) { return rec.count(field) ? rec.at(field) : std::string(); };
    // Read before the check below because an IMEI can stand in for a missing brand; the model has
    // no such substitute.
    const std::string imei1 = first_chars(import_imei(get("imei1")), TEXT_SHORT);
    if (get("model").empty() || (get("brand").empty() && imei1.empty())) {
      skip(row, "Brand/Model missing \u2014 row skipped.");
      continue;
    }
    const std::optional<double> cost = import_money(get("purchase_price"));
    // A blank cost has become 0 and passes. Unreadable and negative costs lose the row.
    if (!cost || *cost < 0) {
      skip(row, "Cost \u201c" + first_chars(get("purchase_price"), 20) + "\u201d is not a number \u2014 row skipped.");
      continue;
    }
    const std::string currency = upper(first_chars(get("purchase_currency"), TEXT_SHORT));
    double multiplier = 1.0;
    if (!currency.empty() && currency != home) {
      auto it = rates.find(currency);
      // A refused rate is cached too, so further rows in that currency are skipped with the same
      // text without asking again.
      if (it == rates.end()) it = rates.emplace(currency, fx_rate(db, currency)).first;
      if (!it->second.multiplier) {
        skip(row, it->second.refusal + " Row skipped.");
        continue;
      }
      multiplier = *it->second.multiplier;
    }
    const std::string imei2 = first_chars(import_imei(get("imei2")), TEXT_SHORT);
    // One IMEI, one handset: a number met on an earlier row, as either IMEI.
    std::string repeated;
    // The row's own numbers join seen only after this check, so a row is never compared with
    // itself. Rows skipped further up registered nothing, and a good copy lower in the sheet can
    // still come in.
    for (const std::string& imei : {imei1, imei2})
      if (repeated.empty() && !imei.empty() && seen.count(imei)) repeated = imei;
    if (!repeated.empty()) {
      skip(row, "IMEI " + repeated + " appears twice in the file (first at row " + std::to_string(seen.at(repeated)) +
                    ") \u2014 this row skipped.");
      continue;
    }
    for (const std::string& imei : {imei1, imei2})
      if (!imei.empty()) seen.emplace(imei, row);
    // The limit is tested again after conversion, since an amount within it in its own currency
    // can exceed it in the home currency.
    const double home_buy = round2(*cost * multiplier);
    if (home_buy > MONEY_MAX) {
      skip(row, "Cost \u201c" + first_chars(get("purchase_price"), 20) + "\u201d is not a number \u2014 row skipped.");
      continue;
    }
    const std::string status_cell = [&] {
      std::string s = get("status");
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    }();

    Record r;
    r.row = row;
    NewPhone& p = r.phone;
    // Pairs each target member with its field name, which serves both to fetch the cell and to
    // find its limit in CUT_TO.
    for (auto [field, key] : {std::pair{&p.brand, "brand"}, {&p.model, "model"}, {&p.variant, "variant"},
                              {&p.serial, "serial"}, {&p.storage, "storage"}, {&p.ram, "ram"}, {&p.color, "color"},
                              {&p.condition, "condition"}, {&p.grade, "grade"},
                              {&p.battery_health, "battery_health"}, {&p.warranty, "warranty"},
                              {&p.supplier, "supplier"}, {&p.notes, "notes"}})
      *field = cut(key, get(key));
    if (p.condition.empty()) p.condition = "New";
    p.imei1 = imei1;
    p.imei2 = imei2;
    // Only the first three letters count, so "reserve" and "Reserved" agree. Any other text, blank
    // included, becomes "In Stock".
    p.status = status_cell.rfind("res", 0) == 0   ? "Reserved"
               : status_cell.rfind("rep", 0) == 0 ? "Repair"
                                                  : "In Stock";
    // The home amount, the amount as written and the rate are stored together: 100 at a rate of
    // 3.5 is kept as 350, 100 and 3.5.
    p.purchase_price = home_buy;
    p.purchase_price_orig = round2(*cost);
    // Unlike the cost, an unreadable sale price does not lose the row; it becomes 0.
    p.sale_price = round2(import_money(get("sale_price")).value_or(0.0));
    p.purchase_currency = currency.empty() ? home : currency;
    p.fx_rate = multiplier;
    p.purchase_date = import_date(get("purchase_date"));
    if (p.purchase_date.empty()) p.purchase_date = day;
    records.push_back(std::move(r));
  }

  // Numbers already on a phone, as its first or second IMEI.
  std::vector<std::string> imeis;
  for (const auto& r : records)
    for (const std::string* imei : {&r.phone.imei1, &r.phone.imei2})
      if (!imei->empty()) imeis.push_back(*imei);
  // Looked up once for the whole file, after the first pass, which takes a few batched queries
  // instead of one or two per row.
  const auto held = phones_holding(db, imeis);
  std::vector<Record> kept;
  for (auto& r : records) {
    // The first IMEI is tried before the second, and the first hit is the one named in the reason.
    std::optional<std::pair<std::string, int64_t>> hit;
    for (const std::string* imei : {&r.phone.imei1, &r.phone.imei2})
      if (!hit && !imei->empty())
        if (auto it = held.find(*imei); it != held.end()) hit = *it;
    if (hit)
      skip(r.row, "IMEI " + hit->first + " is already in inventory (ID #" + std::to_string(hit->second) +
                      ") \u2014 row skipped.");
    else
      kept.push_back(std::move(r));
  }

  // Built only now because skipped and errors are copied into it; built before the second pass, it
  // would miss the rows dropped there.
  json answer = {{"inserted", 0},  {"skipped", skipped}, {"errors", errors}, {"rows_seen", rows_seen},
                 {"total_cost", 0}, {"paid_from", ""},     {"file", file_name}};
  // No usable row is still a normal answer that carries the reasons. Returning here also
  // guarantees that ids is not empty when its ends are read below.
  if (kept.empty()) {
    db.commit();
    return ok(answer);
  }

  double total = 0;
  json listed = json::array();
  std::vector<int64_t> ids;
  std::vector<std::string> suppliers;  // each text once, in the order met
  // One code per kept phone, fetched together and handed out by index, so the result must be as
  // long as kept.
  const std::vector<std::string> codes = gen_phone_codes(db, kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    Record& r = kept[i];
    r.phone.code = codes[i];
    const int64_t id = insert_phone(db, r.phone);
    // Kept in insertion order, since the first and last id bound the range that the payment update
    // writes to.
    ids.push_back(id);
    total += r.phone.purchase_price;
    log_event(db, id, "created", "Imported from " + file_name + " (row " + std::to_string(r.row) + ")");
    if (listed.size() < MAX_LISTED) listed.push_back({{"id", id}, {"code", r.phone.code}, {"imei1", r.phone.imei1}});
    if (std::find(suppliers.begin(), suppliers.end(), r.phone.supplier) == suppliers.end())
      suppliers.push_back(r.phone.supplier);
  }
  for (const auto& s : suppliers) ensure_supplier(db, s);
  // Adding many doubles leaves tiny binary errors, so the sum is rounded again before it is booked
  // and shown.
  total = round2(total);
  const std::string count = std::to_string(kept.size());
  std::optional<int64_t> payment;
  // Without a recognised source, or with a total of 0, the phones are imported and no payment is
  // booked.
  if (is_pay_source(source) && total > 0) {
    payment = record_stock_payment(db, source, person, total,
                                   "Excel import - " + count + " phone(s) from " + file_name, "import", day);
    // The phones carry the booking, as a bulk lot's do, so that editing one
    // later never books its cost a second time. Their ids form one range:
    // they were inserted one after another in this write transaction.
    if (payment)
      db.run("UPDATE phones SET payment_id=?, payment_source=?, payment_person=? WHERE id BETWEEN ? AND ?",
             {*payment, source, person, ids.front(), ids.back()});
  }
  // Written after the payment step, so that the source is named only when a payment was really
  // recorded.
  std::string detail = count + " phone(s) imported from " + file_name;
  if (skipped) detail += ", " + std::to_string(skipped) + " skipped";
  detail += ", cost=" + fixed2(total);
  if (payment) detail += " paid_from=" + source;
  audit_log(db, "phone.import", detail);
  // Must stay after the last write: phones, events, suppliers, payment and audit line are saved
  // together or not at all.
  db.commit();
  // The full number inserted, while the phones list below stops at MAX_LISTED.
  answer["inserted"] = kept.size();
  answer["total_cost"] = total;
  answer["paid_from"] = payment ? source : "";
  answer["phones"] = listed;
  return ok(answer);
}

}  // namespace cv::stock
