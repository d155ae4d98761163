// The restore code's format: the document's JSON text to the byte (texts,
// reals, table order, what is left out), the base64 rules, and reading a
// code: the refusals in their order, what a damaged document is, and what
// reading hands on row by row.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "app/host/db.h"
#include "app/restore/code.h"
#include "app/restore/restore.h"
#include "support/temp_dir.h"

namespace {

using cv::json;

// The JSON text inside a code (base64, then gunzip, without the reader).
std::string document_of(const std::string& code) {
  // Checks the prefix, then undoes base64 and gzip with zlib directly, so a fault in read_code
  // cannot hide a matching fault in the writer.
  EXPECT_EQ(code.compare(0, 5, "CVR1."), 0);
  std::string bytes;
  EXPECT_TRUE(cv::unbase64(code.substr(5), bytes));
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer instead of
  // its own format.
  inflateInit2(&z, 15 + 16);
  z.next_in = reinterpret_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  int rc = Z_OK;
  // inflate returns Z_OK while there is more to do. A finished stream ends the loop with
  // Z_STREAM_END; one cut short ends it with an error code, which the check after the loop
  // reports.
  while (rc == Z_OK) {
    char buf[4096];
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the room left in buf, so the difference is what this round produced; the last
    // round is usually a partial one.
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

// A code around any text, made by the program's own writer.
std::string code_of(const std::string& text) {
  // The text is appended to the writer's buffer as it stands and need not be valid JSON, which
  // lets the tests wrap broken documents in a sound code. finish comes last, as it returns the
  // completed code.
  cv::CodeWriter w;
  w.text() += text;
  return w.finish();
}

// A raw gzip stream of text (one member).
std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest size the output can reach, so a single deflate call with
  // Z_FINISH can complete the stream. It needs the initialised stream, hence the order.
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes written; leftover zeros would otherwise count as data after the
  // stream.
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Pins where the notation changes: 0.0001 and 1000000000000000.0 are written out, while 1e-05 and
// 1e+16 take an exponent with a sign and at least two digits. Whole reals keep ".0", and minus
// zero keeps its sign.
TEST(RestoreCodeText, RealsAndTextsAreWrittenAsAnAsciiJsonWriterWritesThem) {
  // The expected texts are what Python's json.dumps gives for the same values.
  const std::vector<double> reals = {0.0, -0.0, 1050.0, 0.1, 1e-05, 0.0001, 0.00012345, 1e16, 1e15,
                                     9999999999999998.0, 1.5e300, 123456789012345678.0, 5e-324, 2.5e-07, -3.6725,
                                     1.7976931348623157e308, 100.0, 1e22, 0.3333333333333333, 12.34, -1e-7, 2.675};
  std::string got = "[";
  for (size_t i = 0; i < reals.size(); ++i) {
    if (i) got += ", ";
    cv::append_code_real(got, reals[i]);
  }
  got += "]";
  EXPECT_EQ(got,
            "[0.0, -0.0, 1050.0, 0.1, 1e-05, 0.0001, 0.00012345, 1e+16, 1000000000000000.0, 9999999999999998.0, "
            "1.5e+300, 1.2345678901234568e+17, 5e-324, 2.5e-07, -3.6725, 1.7976931348623157e+308, 100.0, 1e+22, "
            "0.3333333333333333, 12.34, -1e-07, 2.675]");

  // Not a number of JSON: a stored infinity is written as null.
  std::string inf;
  // Both calls append to the same string and add no separator, so the two results run together.
  cv::append_code_real(inf, HUGE_VAL);
  cv::append_code_real(inf, -HUGE_VAL);
  EXPECT_EQ(inf, "nullnull");

  // The zero byte is added as its own string because a literal converted from const char* would
  // end there. The writer gets pointer and length, so it must carry on past the zero.
  const std::string text = "\u00e9\x7f" + std::string(1, '\0') +
                           "\x1f\u2028\U0001F600\"\\\n\r\t\b\f/~ A\u00ff\uffff\U0010FFFF";
  std::string out;
  cv::write_json_ascii(out, text.data(), text.size());
  // Characters above U+FFFF become surrogate pairs: U+1F600 less 0x10000 is 0xF600, whose upper
  // ten bits give d83d and lower ten de00.
  EXPECT_EQ(out,
            "\"\\u00e9\\u007f\\u0000\\u001f\\u2028\\ud83d\\ude00\\\"\\\\\\n\\r\\t\\b\\f/~ "
            "A\\u00ff\\uffff\\udbff\\udfff\"");
  // Bytes that are not UTF-8 (a blob, a file written by another program):
  // each ill-formed step is one U+FFFD.
  out.clear();
  // The literal is split because "\x82b" would be read as one longer hex escape. FF is one step
  // and the cut-off E2 82 is one, but ED A0 80 makes three, since A0 may not follow ED and each
  // byte then fails alone.
  cv::write_json_ascii(out, "a\xff\xe2\x82" "b\xed\xa0\x80", 8);
  EXPECT_EQ(out, "\"a\\ufffd\\ufffdb\\ufffd\\ufffd\\ufffd\"");
}

TEST(RestoreCodeDump, TheDocumentIsWrittenToTheByte) {
  cvtest::TempDir dir;
  cv::Db db(dir / "shop.db");
  // AUTOINCREMENT makes SQLite create sqlite_sequence, one of the tables that must not reach the
  // dump. The REAL column turns the whole number 1050 into 1050.0, and 1e-5 stays a real even in
  // an INTEGER column, as SQLite converts only when nothing is lost.
  db.script(R"sql(
    CREATE TABLE phones (id INTEGER PRIMARY KEY AUTOINCREMENT, brand TEXT DEFAULT '', price REAL DEFAULT 0, note TEXT);
    INSERT INTO phones(brand, price, note) VALUES ('Apple', 1050, NULL), ('Café "Ü"', 0.1, 'line
two	tab\'), ('😀', 1e16, '');
    CREATE TABLE "odd ""name""" (k TEXT PRIMARY KEY, v INTEGER);
    INSERT INTO "odd ""name""" VALUES ('a', -9223372036854775808), ('b', 1e-5);
    CREATE TABLE vault (id INTEGER PRIMARY KEY, master_hash TEXT);
    INSERT INTO vault VALUES (1, 'pbkdf2:sha256:1$salt$digest');
    CREATE TABLE sqlitex (a);
    INSERT INTO sqlitex VALUES (1);
    CREATE TABLE sqlite (a);
    INSERT INTO sqlite VALUES (2.5e-07);
    CREATE TABLE Zeta (a);
    CREATE TABLE empty_one (a TEXT, b REAL);
  )sql");
  db.commit();

  // Tables by the code points of their names (capitals first); vault,
  // sqlite_sequence and "sqlitex" are left out, a table named "sqlite" is not.
  EXPECT_EQ(cv::vault_tables(db), (std::vector<std::string>{"Zeta", "empty_one", "odd \"name\"", "phones", "sqlite"}));
  cv::CodeWriter w;
  // The dump fills the writer, and the time text goes into "ts" unchanged. The code itself exists
  // once finish is called below.
  const cv::DumpCounts counts = cv::vault_dump(db, "2026-01-02 03:04", w);
  // Tables without rows count as well: Zeta and empty_one are among the five.
  EXPECT_EQ(counts.tables, 5);
  EXPECT_EQ(counts.phones, 3);
  // What Python's json.dumps writes for the same rows read by its sqlite3.
  EXPECT_EQ(document_of(w.finish()),
            R"({"app": "CelvanoPro", "fmt": 1, "ts": "2026-01-02 03:04", "tables": {"Zeta": {"cols": ["a"], "rows": []}, )"
            R"("empty_one": {"cols": ["a", "b"], "rows": []}, "odd \"name\"": {"cols": ["k", "v"], "rows": [{"k": "a", )"
            R"("v": -9223372036854775808}, {"k": "b", "v": 1e-05}]}, "phones": {"cols": ["id", "brand", "price", "note"], )"
            R"("rows": [{"id": 1, "brand": "Apple", "price": 1050.0, "note": null}, {"id": 2, "brand": )"
            R"("Caf\u00e9 \"\u00dc\"", "price": 0.1, "note": "line\ntwo\ttab\\"}, {"id": 3, "brand": "\ud83d\ude00", )"
            R"("price": 1e+16, "note": ""}]}, "sqlite": {"cols": ["a"], "rows": [{"a": 2.5e-07}]}}})");

  // A blob goes as the text of its bytes; an infinite real as null.
  cvtest::TempDir other;
  cv::Db odd(other / "odd.db");
  odd.script("CREATE TABLE b (x, y REAL); INSERT INTO b VALUES (x'00ff41', 9e999);");
  odd.commit();
  cv::CodeWriter w2;
  cv::vault_dump(odd, "", w2);
  EXPECT_EQ(document_of(w2.finish()), R"({"app": "CelvanoPro", "fmt": 1, "ts": "", "tables": {"b": {"cols": ["x", "y"], )"
                                      R"("rows": [{"x": "\u0000\ufffdA", "y": null}]}}})");
}

// The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, the two places where the
// alphabets differ, so "-_-_" and "+/+/" must decode alike.
TEST(RestoreCodeText, Base64ReadsBothAlphabetsAndRefusesABrokenEnd) {
  EXPECT_EQ(cv::base64url(""), "");
  EXPECT_EQ(cv::base64url("A"), "QQ==");
  EXPECT_EQ(cv::base64url("AB"), "QUI=");
  EXPECT_EQ(cv::base64url("\xfb\xff\xbf"), "-_-_");
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"QQ==", true, "A"},
      {"QUI=", true, "AB"},
      {"QUJD", true, "ABC"},
      {"-_-_", true, "\xfb\xff\xbf"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"Q\r\nU J\tD", true, "ABC"},            // line breaks and blanks pasted in
      {"Q\xc2\xa0QUJD\xe2\x80\xa6", false, ""},  // others too, and five letters are no whole group
      {"QQ==QUJD", true, "A"},                 // the padding ends the data
      {"=QUJD", true, "ABC"},                  // a pad that finishes no group is passed over
      {"QQ=", false, ""},
      {"QQ", false, ""},
      {"QUI", false, ""},
      {"Q", false, ""},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(cv::unbase64(c.text, bytes), c.ok) << c.text;
    // The bytes are compared for accepted texts alone; what a refused text leaves in the output is
    // not fixed here.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

// The prefix is judged first, then whether the contents can be read to the end, and last whose
// document it is. So "not JSON" names the right app and is still damaged, while a well-formed "[]"
// is foreign.
TEST(RestoreCodeRead, RefusalsComeInTheirOrder) {
  const std::string doc = R"({"app": "CelvanoPro", "fmt": 1, "ts": "2026-03-01 14:15", "tables": {"phones": {"cols": ["id"], "rows": [{"id": 1}]}}})";
  const std::string good = code_of(doc);
  std::string plus = good;  // the standard alphabet
  // Starts at 5 to leave the "CVR1." prefix alone.
  for (size_t i = 5; i < plus.size(); ++i) {
    if (plus[i] == '-') plus[i] = '+';
    if (plus[i] == '_') plus[i] = '/';
  }
  std::string flipped = good;
  // Swaps one letter for another of the alphabet, so the base64 still decodes and the damage has
  // to be noticed further on, in the compressed data or its checksum.
  flipped[good.size() / 2] = flipped[good.size() / 2] == 'A' ? 'B' : 'A';
  const std::string bytes = gzip(doc);

  const std::string NOT = cv::NOT_A_CODE, DAMAGED = cv::DAMAGED_CODE, FOREIGN = cv::FOREIGN_CODE;
  struct Case {
    std::string what, code, refusal;
  };
  // An empty refusal means the code is accepted. The two gzip members split the document after 30
  // bytes, so neither half is JSON alone and the reader must go on into the second member. Where a
  // key is repeated, the last one decides: a good "tables" followed by null is refused.
  const std::vector<Case> cases = {
      {"the code", good, ""},
      {"white space around it", "  \n" + good + "\r\n ", ""},
      {"a line break in the middle", good.substr(0, 40) + "\r\n" + good.substr(40), ""},
      {"the standard alphabet", plus, ""},
      {"two gzip members", "CVR1." + cv::base64url(gzip(doc.substr(0, 30)) + gzip(doc.substr(30))), ""},
      {"nothing", "", NOT},
      {"another prefix", "CVR2." + good.substr(5), NOT},
      {"the prefix in small letters", "cvr1." + good.substr(5), NOT},
      {"a blank inside the prefix", "CVR 1." + good.substr(5), NOT},
      {"the prefix alone", "CVR1.", DAMAGED},
      {"the last character missing", good.substr(0, good.size() - 1), DAMAGED},
      {"the last ten characters missing", good.substr(0, good.size() - 10), DAMAGED},
      {"half of it", good.substr(0, good.size() / 2), DAMAGED},
      {"a character changed", flipped, DAMAGED},
      {"not gzip", "CVR1." + cv::base64url("{\"app\": \"CelvanoPro\"}"), DAMAGED},
      {"bytes after the stream", "CVR1." + cv::base64url(bytes + "xyz"), DAMAGED},
      {"not JSON", code_of("{\"app\": \"CelvanoPro\", "), DAMAGED},
      {"more after the JSON", code_of(doc + " {}"), DAMAGED},
      {"not UTF-8", code_of("{\"app\": \"CelvanoPro\", \"ts\": \"\xff\", \"tables\": {\"a\": {}}}"), DAMAGED},
      {"a number out of range", code_of("{\"app\": \"CelvanoPro\", \"fmt\": 1e999, \"tables\": {\"a\": {}}}"), DAMAGED},
      {"a list", code_of("[]"), FOREIGN},
      {"a text", code_of("\"CelvanoPro\""), FOREIGN},
      {"another program", code_of(R"({"app": "OtherPro", "tables": {"phones": {}}})"), FOREIGN},
      {"no app", code_of(R"({"tables": {"phones": {}}})"), FOREIGN},
      {"app not a text", code_of(R"({"app": ["CelvanoPro"], "tables": {"phones": {}}})"), FOREIGN},
      {"no tables", code_of(R"({"app": "CelvanoPro", "fmt": 1})"), FOREIGN},
      {"tables empty", code_of(R"({"app": "CelvanoPro", "tables": {}})"), FOREIGN},
      {"tables a list", code_of(R"({"app": "CelvanoPro", "tables": [{"phones": {}}]})"), FOREIGN},
      {"the last tables null", code_of(R"({"app": "CelvanoPro", "tables": {"phones": {}}, "tables": null})"), FOREIGN},
      {"the last app another", code_of(R"({"app": "CelvanoPro", "tables": {"phones": {}}, "app": "x"})"), FOREIGN},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::read_code(c.code).refusal, c.refusal) << c.what;

  const cv::CodeReading r = cv::read_code(good);
  EXPECT_EQ(r.made_at, "2026-03-01 14:15");
  EXPECT_EQ(r.problem, "");
  // Counts how often the document has the key "tables"; a second reading that hands rows on needs
  // this number.
  EXPECT_EQ(r.tables_keys, 1);
  EXPECT_EQ(cv::read_code(code_of(R"({"app": "CelvanoPro", "tables": {"x": {}}})")).made_at, "");
  // A "ts" that is not a text is treated like a missing one and does not make the code foreign.
  EXPECT_EQ(cv::read_code(code_of(R"({"ts": 5, "app": "CelvanoPro", "tables": {"x": {}}})")).made_at, "");
}

TEST(RestoreCodeRead, AStretchTooLongToHoldIsDamaged) {
  // One text, or rows with no text or number between them, longer than the
  // reader may hold: damaged, before the reader holds it. A long text that
  // fits reads.
  const std::string head = R"({"app": "CelvanoPro", "tables": {"x": {"rows": [)";
  // Ten bytes past the limit, while the accepted text below has half the limit, so the cases do
  // not depend on the limit's exact value.
  const size_t over = cv::MAX_TOKEN_BYTES + 10;
  // Each "{}, " adds four bytes and ends in a comma, so the document closes the list with one more
  // "{}" to stay valid JSON. Its length is then the reason for the refusal.
  std::string rows;
  while (rows.size() < over) rows += "{}, ";
  const struct {
    std::string what, doc, refusal;
  } cases[] = {
      {"a long text", head + "{\"a\": \"" + std::string(cv::MAX_TOKEN_BYTES / 2, 'x') + "\"}]}}}", ""},
      {"a text too long", head + "{\"a\": \"" + std::string(over, 'x') + "\"}]}}}", cv::DAMAGED_CODE},
      {"a number too long", head + "{\"a\": " + std::string(over, '7') + "}]}}}", cv::DAMAGED_CODE},
      {"empty rows too many", head + rows + "{}]}}}", cv::DAMAGED_CODE},
      {"blanks too many", head + "{}" + std::string(over, ' ') + "]}}}", cv::DAMAGED_CODE},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::read_code(code_of(c.doc)).refusal, c.refusal) << c.what;
}

// Such a code is genuine, so refusal stays empty and the fault goes into problem instead; a caller
// has to look at both. Unknown keys inside a table, such as "x" with nested lists, are no problem.
// 9223372036854775808 is one more than the largest signed 64-bit number.
TEST(RestoreCodeRead, TablesARestoreCannotTakeAreNamed) {
  struct Case {
    const char* tables;
    const char* problem;
  };
  const Case cases[] = {
      {R"({"phones": {"cols": [], "rows": []}, "other": {"rows": [], "x": [[1], {"a": 2}]}})", ""},
      {R"({"phones": 5})", "the code's \"phones\" is not a table"},
      {R"({"phones": [1]})", "the code's \"phones\" is not a table"},
      {R"({"phones": {"rows": {"id": 1}}})", "the rows of \"phones\" are not a list"},
      {R"({"phones": {"rows": "all"}})", "the rows of \"phones\" are not a list"},
      {R"({"phones": {"rows": [[1]]}})", "a row of \"phones\" is not an object"},
      {R"({"phones": {"rows": [{"id": 1}, 2]}})", "a row of \"phones\" is not an object"},
      {R"({"phones": {"rows": [{"id": [1]}]}})", "a value in \"phones\" is not a number, a text or null"},
      {R"({"phones": {"rows": [{"id": {"n": 1}}]}})", "a value in \"phones\" is not a number, a text or null"},
      {R"({"phones": {"rows": [{"id": 9223372036854775808}]}})", "a value in \"phones\" is too large a whole number"},
  };
  for (const auto& c : cases) {
    const auto r = cv::read_code(code_of(std::string(R"({"app": "CelvanoPro", "tables": )") + c.tables + "}"));
    EXPECT_EQ(r.refusal, "") << c.tables;
    EXPECT_EQ(r.problem, c.problem) << c.tables;
  }
}

// Records what reading hands on.
struct Recorder : cv::TableSink {
  // The column order the reader must follow when it fills a row. begin_table hands out a pointer
  // to this list, so it has to live unchanged for as long as reading goes on.
  std::vector<std::string> cols = {"id", "name", "n"};
  std::vector<std::string> log;
  // A null result declines the table: its rows are passed over and reading goes on with the next
  // one.
  const std::vector<std::string>* begin_table(const std::string& name) override {
    log.push_back("table " + name);
    return name == "skipped" ? nullptr : &cols;
  }
  // Called when a table has a second "rows" key. The rows already handed on came from the earlier
  // list, so a sink that stores them learns here that the list starts over.
  void rows_again() override { log.push_back("again"); }
  // Both vectors run parallel to cols. has tells a column the row lacks from one that is present,
  // so values[c] is used only where has[c] is set; an empty row is logged as "{}".
  void row(const std::vector<json>& values, const std::vector<char>& has) override {
    json r = json::object();
    for (size_t c = 0; c < cols.size(); ++c)
      if (has[c]) r[cols[c]] = values[c];
    log.push_back(r.dump());
  }
};

// Reading takes two passes, because rows are handed on before the end of the document is seen. The
// first pass, without a sink, validates the code and counts the "tables" keys. Given that count,
// the second hands on rows from the last one alone, so "first" with its id 9 never reaches the
// log.
TEST(RestoreCodeRead, RowsGoOnAsTheyAreReadFromTheLastTables) {
  const std::string code = code_of(
      R"({"tables": {"first": {"rows": [{"id": 9}]}}, "app": "CelvanoPro", "tables": {)"
      R"("a": {"cols": ["id"], "rows": [{"n": 1.5, "id": 1, "extra": "x", "name": "\u00e9"}, {}, {"other": 1}]},)"
      R"("skipped": {"rows": [{"id": 2}]},)"
      R"("b": {"rows": [{"id": 3}], "rows": [{"id": true, "name": null, "n": false, "name": "last"}]}}})");
  const cv::CodeReading checked = cv::read_code(code);
  // Stops the test here if the code is refused, since the count would then be no basis for the
  // second pass.
  ASSERT_EQ(checked.refusal, "");
  EXPECT_EQ(checked.tables_keys, 2);
  Recorder rec;
  cv::read_code(code, &rec, checked.tables_keys);
  // Values arrive in the order of cols, not of the document, and the unknown keys "extra" and
  // "other" are dropped. In the last row true and false become 1 and 0, and the second "name"
  // replaces the null before it.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"table a", R"({"id":1,"name":"é","n":1.5})", "{}", "{}", "table skipped",
                                               "table b", R"({"id":3})", "again", R"({"id":1,"name":"last","n":0})"}));
}

}  // namespace
