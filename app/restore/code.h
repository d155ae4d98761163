// The restore code's format, from the outside in: "CVR1.", URL-safe base64
// with its padding, a gzip stream, and the JSON text of the document, written
// with ", " and ": " and every character outside printable ASCII escaped.
// Both ways stream: a code is written while the rows are read, and read while
// its rows are written, so no whole document is ever held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/db.h"

namespace cv {

inline constexpr const char* VAULT_PREFIX = "CVR1.";
inline constexpr const char* VAULT_APP = "CelvanoPro";
// The most JSON text one code may unpack to. A whole code fits in a request
// body of MAX_CONTENT_LENGTH, at most 9.4 MB of gzip; a shop's document is
// about ten times its gzip, so a real one stays under 100 MB. A crafted
// stream may grow a thousandfold: reading stops here.
inline constexpr uint64_t MAX_DOCUMENT_BYTES = uint64_t{1} << 29;
// The longest stretch of a document the JSON reader holds at once: from where
// a text or a number begins to where the next one begins. A real document's
// longest is one stored text; a crafted one (a text, or brackets, of a
// gigabyte) is damaged here, before the reader holds it.
inline constexpr uint64_t MAX_TOKEN_BYTES = uint64_t{1} << 24;

inline constexpr const char* NOT_A_CODE = "That is not a Celvano restore code.";
inline constexpr const char* DAMAGED_CODE = "That restore code is damaged or incomplete. Paste the whole code.";
inline constexpr const char* FOREIGN_CODE = "That code was not made by Celvano Pro.";

// A real as the document writes it: the shortest text that reads back as it,
// with an exponent below 1e-4 and from 1e16 on ("1050.0", "1e-05", "1e+16");
// a NaN or an infinity as null. (Texts are written by write_json_ascii.)
void append_code_real(std::string& out, double d);

// URL-safe base64 with "=" padding.
std::string base64url(std::string_view bytes);
// The bytes of base64 text: characters outside both alphabets are skipped,
// "-" and "+", "_" and "/" read alike, and "=" may only pad the end to a
// whole group of four; false when the text does not decode.
bool unbase64(std::string_view text, std::string& bytes);

// Writes a code: the document's JSON text goes in piece by piece and is
// compressed as it comes (gzip, level 9).
class CodeWriter {
 public:
  CodeWriter();
  ~CodeWriter();
  CodeWriter(const CodeWriter&) = delete;
  CodeWriter& operator=(const CodeWriter&) = delete;

  // Where the next piece of JSON text is appended; handed to the compressor
  // whenever it has grown.
  std::string& text() { return pending_; }
  void flush_if_full();
  // The finished code: the prefix and the base64 of the whole stream.
  std::string finish();
  // Bytes of JSON text written so far.
  uint64_t text_bytes() const { return text_bytes_; }

 private:
  void deflate_pending(bool last);

  struct Stream;
  std::unique_ptr<Stream> z_;
  std::string pending_;
  std::string compressed_;
  uint64_t text_bytes_ = 0;
};

// What reading a code hands on, member by member of its `tables`.
class TableSink {
 public:
  virtual ~TableSink() = default;
  // A member begins: the columns to take from its rows (row() hands their
  // values back in this order), or null to pass its rows over.
  virtual const std::vector<std::string>* begin_table(const std::string& name) = 0;
  // The member names its rows a second time: only the last list counts.
  virtual void rows_again() = 0;
  // One row of the member: values[i] for column i where has[i] is set.
  virtual void row(const std::vector<json>& values, const std::vector<char>& has) = 0;
};

// What a code holds, as far as the restore needs it before writing.
struct CodeReading {
  // The refusal of the code ('' when it reads): not a code, damaged, or not
  // made by this program.
  std::string refusal;
  // A document that reads but whose tables a restore cannot take (a row that
  // is not an object, a value that is a list...): why; '' when there is none.
  std::string problem;
  std::string made_at;   // the document's `ts`, '' when absent
  int tables_keys = 0;   // how many `tables` keys the document has (the last counts)
};

// Reads a code. With a sink, each member of the document's last `tables`
// goes to it as it is read; without one the code is only checked. A sink
// that fails throws, and the failure leaves here as it came.
CodeReading read_code(const std::string& code, TableSink* sink = nullptr, int use_tables = 0);

}  // namespace cv
