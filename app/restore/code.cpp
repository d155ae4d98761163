// Writing and reading restore codes: the document's JSON text, the gzip
// stream around it and the base64 around that; reading walks the document
// event by event (nlohmann's SAX interface) while it is unpacked.
#include "app/restore/code.h"

#include <zlib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <streambuf>

#include "app/host/host.h"

namespace cv {

namespace {

// The URL-safe alphabet: a character's position is its six-bit value. base64url indexes it to
// write, and unbase64 inverts it into its lookup table, so both directions follow from this one
// string.
const char B64URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

// Appends d as a JSON number that still reads as a real: a whole value keeps ".0". The shortest
// digits and their exponent are taken apart and laid out again, plainly for exponents -4 to 15 and
// in scientific form outside that. Thus 100 gives "100.0", 0.00012 stays "0.00012" and 1e16 gives
// "1e+16".
void append_code_real(std::string& out, double d) {
  // JSON has no spelling for infinity or NaN, so either is written as null.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The shortest digits that read back as d, in the form d.ddde+XX.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  size_t at = 0;
  if (sci[0] == '-') {
    out += '-';
    at = 1;
  }
  const size_t e_at = sci.find('e');
  std::string digits;
  for (size_t k = at; k < e_at; ++k)
    if (sci[k] != '.') digits += sci[k];
  int exp = 0;
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over along with the
  // 'e'.
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  if (exp < -4 || exp >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    const int a = exp < 0 ? -exp : exp;
    // The exponent has at least two digits: 1.5e-5 is written "1.5e-05".
    if (a < 10) out += '0';
    out += std::to_string(a);
  } else if (exp < 0) {
    out += "0.";
    // With exponent -4 and digits "12", three zeros go in between, giving 0.00012.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else {
    // The number of digits before the point. For 1234.5 the digits are "12345" and the exponent 3,
    // so four go before the point and "5" after it; for 100 the single digit "1" is filled up with
    // two zeros.
    const size_t whole = static_cast<size_t>(exp) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole);
    }
  }
}

// Encodes three bytes into four characters and pads the last group with '=', so the length is
// always a multiple of four and the reserve is exact. The bytes are read as unsigned, since a
// negative char would spill its sign bits over its neighbours in v.
std::string base64url(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += B64URL[v >> 18];
    out += B64URL[(v >> 12) & 63];
    out += B64URL[(v >> 6) & 63];
    out += B64URL[v & 63];
  }
  const size_t left = bytes.size() - i;
  if (left) {
    // One byte left gives two characters and "==", two give three and "=". The single byte "A"
    // (0x41) becomes "QQ==": its bits are shifted to the top and the missing ones count as zero.
    const unsigned v = (p[i] << 16) | (left > 1 ? p[i + 1] << 8 : 0);
    out += B64URL[v >> 18];
    out += B64URL[(v >> 12) & 63];
    out += left > 1 ? B64URL[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Read the way the usual lenient decoders read: a group of four finished by
// its padding ends the data, padding that finishes no group is passed over,
// and a last group left short is a failure.
bool unbase64(std::string_view text, std::string& bytes) {
  static const auto table = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int k = 0; k < 64; ++k) t[static_cast<unsigned char>(B64URL[k])] = static_cast<signed char>(k);
    // The standard alphabet's '+' and '/' are accepted beside '-' and '_', so text in either
    // alphabet decodes.
    t['+'] = 62;
    t['/'] = 63;
    return t;
  }();
  bytes.clear();
  bytes.reserve(text.size() / 4 * 3 + 3);
  int quad = 0, pads = 0;
  unsigned left = 0;
  for (const char ch : text) {
    if (ch == '=') {
      // Padding counts only once a group has two characters: after two it takes two '=' to finish,
      // after three it takes one. In "QQ==" the second '=' makes 2 + 2, and whatever follows is
      // ignored.
      if (quad >= 2 && quad + ++pads >= 4) return true;
      continue;
    }
    const int v = table[static_cast<unsigned char>(ch)];
    // A character outside both alphabets, such as a line break inside a pasted code, is passed
    // over without disturbing the group or the padding count.
    if (v < 0) continue;
    pads = 0;
    switch (quad) {
      case 0: left = static_cast<unsigned>(v); quad = 1; break;
      // The first two characters hold 12 bits: eight make a byte and the low four wait in left for
      // the next character. The later cases carry two bits and then none.
      case 1: bytes += static_cast<char>((left << 2) | (v >> 4)); left = v & 0x0F; quad = 2; break;
      case 2: bytes += static_cast<char>((left << 4) | (v >> 2)); left = v & 0x03; quad = 3; break;
      default: bytes += static_cast<char>((left << 6) | v); quad = 0; break;
    }
  }
  return quad == 0;
}

// ---------------------------------------------------------------------------
// Writing.

struct CodeWriter::Stream {
  // Held through a pointer so that its address stays fixed: zlib's internal state points back to
  // its z_stream.
  z_stream z{};
};

CodeWriter::CodeWriter() : z_(std::make_unique<Stream>()) {
  // windowBits 15 + 16: a gzip stream with its header and trailer.
  if (deflateInit2(&z_->z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("the compressor would not start");
  pending_.reserve(1 << 17);
}

// Defined here, where Stream is complete, because the unique_ptr needs the full type to delete it.
// deflateEnd runs first, while the z_stream still exists.
CodeWriter::~CodeWriter() { deflateEnd(&z_->z); }

// Hands the gathered text to the compressor once it reaches 64 KiB, so the whole document never
// has to stand in memory uncompressed.
void CodeWriter::flush_if_full() {
  if (pending_.size() >= (1 << 16)) deflate_pending(false);
}

// Compresses all of pending_ onto the end of compressed_ and empties it. Without last, zlib may
// hold output back for a later call; with last, the loop goes on after the input is used up, until
// the gzip trailer is out.
void CodeWriter::deflate_pending(bool last) {
  z_stream& z = z_->z;
  text_bytes_ += pending_.size();
  z.next_in = reinterpret_cast<Bytef*>(pending_.data());
  z.avail_in = static_cast<uInt>(pending_.size());
  const int flush = last ? Z_FINISH : Z_NO_FLUSH;
  int rc;
  do {
    const size_t have = compressed_.size();
    const size_t room = (1 << 16);
    compressed_.resize(have + room);
    z.next_out = reinterpret_cast<Bytef*>(compressed_.data() + have);
    z.avail_out = static_cast<uInt>(room);
    rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("the compressor failed");
    // Cuts off the room deflate left unused: if it wrote 1000 bytes, avail_out is 64536 and the
    // string ends at have + 1000.
    compressed_.resize(have + room - z.avail_out);
  } while (z.avail_in > 0 || (last && rc != Z_STREAM_END));
  pending_.clear();
}

// Ends the gzip stream and returns the finished code. Call it once, after the last text, since the
// stream takes no more input afterwards.
std::string CodeWriter::finish() {
  deflate_pending(true);
  std::string code = VAULT_PREFIX + base64url(compressed_);
  // The swap gives the memory back, where clear() would usually keep the capacity.
  std::string().swap(compressed_);
  return code;
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

// The JSON text of a gzip stream, unpacked as the parser asks for it. One
// member after another, as gzip allows; bytes after a member that do not
// start another are a failure, and so is more text than MAX_DOCUMENT_BYTES.
class Gunzip : public std::streambuf {
 public:
  // Keeps a pointer into bytes rather than a copy, so the string must outlive this object
  // unchanged. The cast only satisfies zlib's non-const field; inflate does not write to its
  // input.
  explicit Gunzip(const std::string& bytes) {
    if (inflateInit2(&z_, 15 + 16) != Z_OK) throw std::runtime_error("the decompressor would not start");
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
  }
  ~Gunzip() override { inflateEnd(&z_); }
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  // Whether the whole stream was read, every member whole and checked.
  bool whole() const { return ended_ && !failed_; }

 protected:
  // Unpacks until there is some text to hand over, or the stream ends or fails. A call that yields
  // no characters just goes round again. Failure looks like end of text to the parser, which is
  // why read_code also asks whole().
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (!ended_ && !failed_) {
      if (member_done_) {
        if (z_.avail_in == 0) {
          ended_ = true;
          break;
        }
        // The reset keeps the input position, so the next member is read from where the last one
        // ended.
        if (inflateReset(&z_) != Z_OK) failed_ = true;
        member_done_ = false;
        continue;
      }
      z_.next_out = reinterpret_cast<Bytef*>(out_);
      z_.avail_out = sizeof out_;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const size_t got = sizeof out_ - z_.avail_out;
      // inflate reports the end of a member only after its checksum and length have matched. The
      // text of this last piece is still handed over first; member_done_ is acted on at the next
      // call.
      if (rc == Z_STREAM_END) member_done_ = true;
      else if (rc != Z_OK) failed_ = true;  // damaged, or cut short (no input left)
      total_ += got;
      // Checked on every piece, because a small stream can unpack to an enormous text; the excess
      // is at most one buffer.
      if (total_ > MAX_DOCUMENT_BYTES || !bounded(got)) failed_ = true;
      if (got && !failed_) {
        setg(out_, out_, out_ + got);
        return traits_type::to_int_type(*gptr());
      }
    }
    return traits_type::eof();
  }

 private:
  // Follows the text just unpacked as the JSON reader's lexer does: it keeps
  // every character from the start of the last text or number it read, so
  // that stretch is what must stay short.
  bool bounded(size_t got) {
    for (size_t k = 0; k < got; ++k) {
      const char ch = out_[k];
      ++run_;
      if (in_text_) {
        if (escaped_) escaped_ = false;
        else if (ch == '\\') escaped_ = true;
        else if (ch == '"') in_text_ = false;
      } else if (ch == '"') {
        in_text_ = true;
        run_ = 0;
      } else {
        const bool digit = ch >= '0' && ch <= '9';
        const bool in_number = digit || ch == '-' || ch == '+' || ch == '.' || ch == 'e' || ch == 'E';
        // Only a digit or a minus outside a number starts one, so the minus in "1e-5" does not
        // restart the count, while the one in "12,-5" does.
        if (!in_number_ && (digit || ch == '-')) run_ = 0;
        in_number_ = in_number;
      }
      if (run_ > MAX_TOKEN_BYTES) return false;
    }
    return true;
  }

  z_stream z_{};
  char out_[1 << 16];
  // The scanning state lives across calls, so a text split between two buffers is measured as one.
  uint64_t run_ = 0;
  bool in_text_ = false, escaped_ = false, in_number_ = false;
  uint64_t total_ = 0;
  bool member_done_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

// Walks the document's events: keeps `app` and `ts`, checks the shape of
// `tables` and hands the members of the counted `tables` to the sink.
class DocumentReader {
 public:
  using string_t = std::string;
  using binary_t = json::binary_t;

  // use_tables says which `tables` key feeds the sink, counted from 1, since a document may repeat
  // the key. With a null sink only the shape is checked.
  DocumentReader(TableSink* sink, int use_tables) : sink_(sink), use_tables_(use_tables) {}

  CodeReading reading;
  bool top_object = false;
  bool app_ok = false;
  bool tables_ok = false;  // the last `tables` is an object with members

  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v ? 1 : 0); }
  bool number_integer(int64_t v) { return scalar(v); }
  // The parser reports non-negative whole numbers here. One above INT64_MAX, such as
  // 9223372036854775808, does not fit the signed type and becomes null, with a note if it stood in
  // a row.
  bool number_unsigned(uint64_t v) {
    if (v > static_cast<uint64_t>(INT64_MAX)) {
      if (in(Where::Row)) note("a value in " + table_named() + " is too large a whole number");
      return scalar(nullptr);
    }
    return scalar(static_cast<int64_t>(v));
  }
  bool number_float(double v, const std::string&) { return scalar(v); }
  bool string(std::string& v) { return scalar(std::move(v)); }
  bool binary(binary_t&) { return scalar(nullptr); }

  bool start_object(std::size_t) {
    if (skipping_) return ++skipping_, true;
    switch (where()) {
      case Where::Nowhere: top_object = true; return enter(Where::Top);
      case Where::Top:
        if (key_ == "tables") {
          ++reading.tables_keys;
          tables_ok = false;
          active_ = sink_ && reading.tables_keys == use_tables_;
          return enter(Where::Tables);
        }
        // A repeated key replaces the earlier one, so an `app` or `ts` that is an object cancels a
        // good value seen before.
        if (key_ == "app") app_ok = false;
        if (key_ == "ts") reading.made_at.clear();
        return skip();
      case Where::Tables:
        tables_ok = true;
        table_ = key_;
        rows_lists_ = 0;
        // A null answer means the sink does not take this table; its rows are still walked to
        // check their shape.
        cols_ = active_ ? sink_->begin_table(table_) : nullptr;
        if (cols_) {
          values_.assign(cols_->size(), json());
          has_.assign(cols_->size(), 0);
        }
        return enter(Where::Member);
      case Where::Member:
        if (key_ == "rows") note("the rows of " + table_named() + " are not a list");
        return skip();
      case Where::Rows:
        // Only the flags are cleared for each row. values_ may still hold an earlier row's values,
        // so has_ alone tells which belong to this one.
        if (cols_) std::fill(has_.begin(), has_.end(), 0);
        next_col_ = 0;
        return enter(Where::Row);
      case Where::Row:
        note("a value in " + table_named() + " is not a number, a text or null");
        return skip();
    }
    return skip();
  }

  bool end_object() {
    if (skipping_) return --skipping_, true;
    if (where() == Where::Row && cols_) sink_->row(values_, has_);
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    if (skipping_) return ++skipping_, true;
    switch (where()) {
      case Where::Top:
        if (key_ == "tables") ++reading.tables_keys, tables_ok = false;
        if (key_ == "app") app_ok = false;
        if (key_ == "ts") reading.made_at.clear();
        return skip();
      case Where::Tables:
        tables_ok = true;
        note("the code's " + quoted(key_) + " is not a table");
        return skip();
      case Where::Member:
        if (key_ != "rows") return skip();
        // Tells the sink that the table names "rows" again, before any row of the new list
        // arrives.
        if (++rows_lists_ > 1 && cols_) sink_->rows_again();
        return enter(Where::Rows);
      case Where::Rows:
        note("a row of " + table_named() + " is not an object");
        return skip();
      case Where::Row:
        note("a value in " + table_named() + " is not a number, a text or null");
        return skip();
      default: return skip();
    }
  }

  bool end_array() {
    if (skipping_) return --skipping_, true;
    stack_.pop_back();
    return true;
  }

  // Inside a row the key is turned into a column index and key_ is left alone. A column the sink
  // did not list gives -1, and scalar() then drops its value.
  bool key(std::string& k) {
    if (skipping_) return true;
    if (where() == Where::Row) {
      col_ = -1;
      if (cols_) {
        const auto& cols = *cols_;
        // Rows name their columns in the table's order: try the next one first.
        if (next_col_ < cols.size() && cols[next_col_] == k) col_ = static_cast<int>(next_col_);
        else
          for (size_t c = 0; c < cols.size(); ++c)
            if (cols[c] == k) col_ = static_cast<int>(c);
        if (col_ >= 0) next_col_ = static_cast<size_t>(col_) + 1;
      }
      return true;
    }
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Where { Nowhere, Top, Tables, Member, Rows, Row };

  Where where() const { return stack_.empty() ? Where::Nowhere : stack_.back(); }
  bool in(Where w) const { return !skipping_ && where() == w; }
  bool enter(Where w) {
    stack_.push_back(w);
    return true;
  }
  // Passes over the object or array just opened. Every opening inside it raises the depth and
  // every close lowers it, so normal handling resumes at 0 without the stack being touched.
  bool skip() {
    skipping_ = 1;
    return true;
  }
  // Keeps the first problem only; reading goes on, so the rest of the document is still checked.
  void note(const std::string& problem) {
    if (reading.problem.empty()) reading.problem = problem;
  }
  static std::string quoted(const std::string& name) { return "\"" + first_chars(name, 60) + "\""; }
  std::string table_named() const { return quoted(table_); }

  // Every single value ends up here and is judged by where it stands. Only those in a listed
  // column of a row are stored; end_object() hands them on.
  bool scalar(json v) {
    if (skipping_) return true;
    switch (where()) {
      case Where::Nowhere: return true;  // a document that is not an object
      case Where::Top:
        if (key_ == "app") app_ok = v.is_string() && v.get_ref<const std::string&>() == VAULT_APP;
        else if (key_ == "ts") reading.made_at = v.is_string() ? v.get<std::string>() : "";
        else if (key_ == "tables") ++reading.tables_keys, tables_ok = false;
        return true;
      case Where::Tables:
        tables_ok = true;
        note("the code's " + quoted(key_) + " is not a table");
        return true;
      case Where::Member:
        if (key_ == "rows") note("the rows of " + table_named() + " are not a list");
        return true;
      case Where::Rows:
        note("a row of " + table_named() + " is not an object");
        return true;
      case Where::Row:
        if (cols_ && col_ >= 0) {
          values_[static_cast<size_t>(col_)] = std::move(v);
          has_[static_cast<size_t>(col_)] = 1;
        }
        return true;
    }
    return true;
  }

  TableSink* sink_;
  int use_tables_;
  bool active_ = false;  // inside the `tables` whose members go to the sink
  std::vector<Where> stack_;
  int skipping_ = 0;  // depth inside a value passed over
  std::string key_;   // the last key outside rows
  std::string table_;
  int rows_lists_ = 0;
  const std::vector<std::string>* cols_ = nullptr;
  std::vector<json> values_;
  std::vector<char> has_;
  int col_ = -1;
  size_t next_col_ = 0;
};

}  // namespace

// Strips the prefix, decodes the base64, then parses while unpacking. The sink receives rows as
// they are read, before the end of the code has been checked, so a caller must be ready to discard
// them if a refusal comes back.
CodeReading read_code(const std::string& code, TableSink* sink, int use_tables) {
  CodeReading r;
  const std::string text = trim(code);
  const size_t prefix = std::strlen(VAULT_PREFIX);
  if (text.compare(0, prefix, VAULT_PREFIX) != 0) {
    r.refusal = NOT_A_CODE;
    return r;
  }
  std::string bytes;
  if (!unbase64(std::string_view(text).substr(prefix), bytes)) {
    r.refusal = DAMAGED_CODE;
    return r;
  }
  Gunzip unpacked(bytes);
  std::istream in(&unpacked);
  DocumentReader doc(sink, use_tables);
  const bool parsed = json::sax_parse(in, &doc, json::input_format_t::json, true);
  // Both are needed: the JSON may be complete while the gzip trailer after it is damaged or
  // missing. The strict parse reads on to the end of the text, which is what lets whole() become
  // true.
  if (!parsed || !unpacked.whole()) {
    r.refusal = DAMAGED_CODE;
    return r;
  }
  r = std::move(doc.reading);
  // The document was readable but is not one of ours by shape or `app`. The rest of the reading is
  // returned along with the refusal.
  if (!doc.top_object || !doc.app_ok || !doc.tables_ok) r.refusal = FOREIGN_CODE;
  return r;
}

}  // namespace cv
