// Compressed answers as clients meet them: every Accept-Encoding a client
// may send, on a streamed list, a list held whole and an interface file;
// small answers, images, ranges and HEAD. Bodies are read as they come off
// the wire and decoded here by zlib, brotli and zstd themselves.
#include <brotli/decode.h>
#include <httplib.h>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <optional>

#include "app/host/db.h"
#include "support/program.h"

namespace {

using cvtest::Program;

// The tests expect zstd for this list although it is named last, so the server's own preference
// decides, not the order in the header.
const char* BROWSER = "gzip, deflate, br, zstd";  // what Chromium sends

// A request whose answer is kept as it came: no decoding by the client.
httplib::Result fetch(const Program& p, const std::string& path, const httplib::Headers& headers = {},
                      bool head = false) {
  httplib::Client cli("127.0.0.1", p.port());
  // Left on, the client could hand back a decoded body, and neither the size on the wire nor the
  // decoders below would be tested.
  cli.set_decompress(false);
  cli.set_read_timeout(30, 0);
  return head ? cli.Head(path.c_str(), headers) : cli.Get(path.c_str(), headers);
}

// The body decoded from a Content-Encoding ("" is plain); nothing when it is
// not one whole stream of that coding.
std::optional<std::string> decoded(const std::string& coding, const std::string& body) {
  // No coding means the bytes are already the answer, so an empty body comes back as an empty
  // string and not as nothing.
  if (coding.empty()) return body;
  std::string out;
  char buf[64 * 1024];
  if (coding == "gzip") {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib accept only a gzip wrapper, so a bare deflate
    // or zlib stream fails here instead of passing as gzip.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    int rc = Z_OK;
    // A truncated body ends the loop too: with no input left and nothing more to write, inflate
    // returns Z_BUF_ERROR instead of Z_OK.
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      // Appended before rc is looked at, because the call that returns Z_STREAM_END may also
      // deliver the last bytes.
      out.append(buf, sizeof buf - z.avail_out);
    }
    // Input left over after the end of the stream counts as failure, so trailing bytes in an
    // answer are noticed.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? std::optional(out) : std::nullopt;
  }
  if (coding == "br") {
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(body.data());
    size_t avail_in = body.size();
    // This start value only lets the loop run once. A cut-off body ends it with NEEDS_MORE_INPUT,
    // which the final check turns into nothing.
    BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      uint8_t* next_out = reinterpret_cast<uint8_t*>(buf);
      size_t avail_out = sizeof buf;
      rc = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(buf, sizeof buf - avail_out);
    }
    BrotliDecoderDestroyInstance(s);
    return rc == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0 ? std::optional(out) : std::nullopt;
  }
  if (coding == "zstd") {
    ZSTD_DCtx* d = ZSTD_createDCtx();
    ZSTD_inBuffer in{body.data(), body.size(), 0};
    size_t left = 1;  // 0 once a frame is decoded and flushed
    while (left != 0) {
      ZSTD_outBuffer o{buf, sizeof buf, 0};
      left = ZSTD_decompressStream(d, &o, &in);
      // An error code is a nonzero size, so leaving here makes the check below return nothing. The
      // second condition catches a truncated frame: all input used, no output made and the frame
      // still open would otherwise loop for ever.
      if (ZSTD_isError(left) || (o.pos == 0 && in.pos == in.size && left != 0)) break;
      out.append(buf, o.pos);
    }
    ZSTD_freeDCtx(d);
    // The loop stops at the end of the first frame, so a second frame or stray bytes leave in.pos
    // short of in.size and are refused.
    return left == 0 && in.pos == in.size ? std::optional(out) : std::nullopt;
  }
  return std::nullopt;
}

// Writes straight to the program's database file, not through its API. For brand Apple the codes
// run from #Apple0 and the models repeat from Model 0 to Model 6, which gives lists that compress
// well.
void add_phones(const Program& p, const std::string& brand, int n) {
  cv::Db db(p.db_path());
  for (int i = 0; i < n; ++i)
    db.run("INSERT INTO phones(code, brand, model, color, storage, supplier) VALUES(?,?,?,?,?,?)",
           {"#" + brand + std::to_string(i), brand, "Model " + std::to_string(i % 7), "Midnight Black", "256GB",
            "Gulf Tech Distribution"});
  db.commit();
}

TEST(Compression, LargeAnswersDecodeToThePlainAnswerForEveryAcceptEncoding) {
  Program p;
  add_phones(p, "Apple", 1000);
  add_phones(p, "Nokia", 60);
  struct Path {
    const char* what;
    std::string path;
  };
  const Path paths[] = {
      {"list streamed in pieces", "/api/phones"},
      {"list held whole", "/api/phones?brand=Nokia"},
      {"interface file", "/style.css"},
  };
  struct Case {
    std::optional<std::string> accept;
    std::string coding;
  };
  // No value sends no Accept-Encoding at all. A q of 0 refuses gzip, so that answer must be plain,
  // while the wildcard leaves the choice to the server.
  const Case cases[] = {
      {std::nullopt, ""}, {"gzip", "gzip"}, {"br", "br"},   {"zstd", "zstd"}, {BROWSER, "zstd"},
      {"identity", ""},   {"gzip;q=0", ""}, {"*", "zstd"},
  };
  for (const auto& path : paths) {
    // The answer to a request without Accept-Encoding is the reference for each case below, so the
    // assertions stop the test if it is missing or encoded.
    auto plain = fetch(p, path.path);
    ASSERT_TRUE(plain) << path.what;
    ASSERT_EQ(plain->status, 200) << path.what;
    ASSERT_EQ(plain->get_header_value("Content-Encoding"), "") << path.what;
    if (path.path == "/api/phones") {
      ASSERT_GT(plain->body.size(), 256u * 1024) << "more than one piece of a stream";
    }
    for (const auto& c : cases) {
      httplib::Headers headers;
      if (c.accept) headers.emplace("Accept-Encoding", *c.accept);
      const std::string what = std::string(path.what) + ", Accept-Encoding: " + c.accept.value_or("(none)");
      auto a = fetch(p, path.path, headers);
      ASSERT_TRUE(a) << what;
      EXPECT_EQ(a->status, 200) << what;
      EXPECT_EQ(a->get_header_value("Content-Encoding"), c.coding) << what;
      // get_header_value shows just one value, so a header sent twice would go unnoticed without
      // the count.
      EXPECT_EQ(a->get_header_value_count("Content-Encoding"), c.coding.empty() ? 0u : 1u) << what;
      // Expected on plain answers too: a cache must keep the variants apart whichever one it
      // stored first.
      EXPECT_EQ(a->get_header_value("Vary"), "Accept-Encoding") << what;
      EXPECT_EQ(a->get_header_value("Content-Type"), plain->get_header_value("Content-Type")) << what;
      if (!c.coding.empty()) {
        // A plain answer of 300000 bytes, for example, must take fewer than 100000 on the wire.
        EXPECT_LT(a->body.size(), plain->body.size() / 3) << what;
      }
      const auto text = decoded(c.coding, a->body);
      EXPECT_TRUE(text && *text == plain->body) << what << ": " << a->body.size() << " bytes on the wire decode to "
                                                << (text ? std::to_string(text->size()) + " bytes" : "nothing")
                                                << ", the plain answer is " << plain->body.size();
    }
  }
}

TEST(Compression, SmallAnswersImagesAndRangesGoPlainAndHeadTellsWhatGetSends) {
  Program p;
  add_phones(p, "Apple", 1000);
  const int64_t id = p.scalar("SELECT MIN(id) FROM phones").get<int64_t>();
  const std::string label = "/api/phones/" + std::to_string(id) + "/barcode.png";
  const std::string css = fetch(p, "/style.css")->body;
  // The range below ends at byte 5099, so the file must be longer than that for the expected slice
  // to be full and still only a part.
  ASSERT_GT(css.size(), 6000u);
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
    int status;
    std::string body;  // the plain bytes expected; empty: those of the plain request
  };
  // Both ends of a byte range are included: 100 to 5099 is 5099 - 100 + 1 = 5000 bytes, the same
  // as substr(100, 5000).
  const Case cases[] = {
      {"small JSON", "/api/health", {{"Accept-Encoding", BROWSER}}, 200, ""},
      {"PNG label", label, {{"Accept-Encoding", BROWSER}}, 200, ""},
      {"range of an interface file", "/style.css", {{"Accept-Encoding", BROWSER}, {"Range", "bytes=100-5099"}}, 206,
       css.substr(100, 5000)},
  };
  for (const auto& c : cases) {
    auto a = fetch(p, c.path, c.headers);
    ASSERT_TRUE(a) << c.what;
    EXPECT_EQ(a->status, c.status) << c.what;
    EXPECT_FALSE(a->has_header("Content-Encoding")) << c.what;
    // With no body given, the same path is fetched again without headers, so the answer must not
    // change between two requests.
    const std::string want = c.body.empty() ? fetch(p, c.path)->body : c.body;
    EXPECT_TRUE(a->body == want) << c.what << ": " << a->body.size() << " bytes, " << want.size() << " expected";
  }
  EXPECT_EQ(fetch(p, label)->get_header_value("Content-Type"), "image/png");

  // HEAD names the coding GET sends, and the length when GET gives one.
  for (const std::string path : {"/api/phones", "/style.css"}) {
    const httplib::Headers browser = {{"Accept-Encoding", BROWSER}};
    auto get = fetch(p, path, browser);
    auto head = fetch(p, path, browser, true);
    ASSERT_TRUE(get && head) << path;
    EXPECT_EQ(head->status, 200) << path;
    EXPECT_EQ(head->body, "") << path;
    EXPECT_EQ(get->get_header_value("Content-Encoding"), "zstd") << path;
    // A header missing from an answer reads as an empty string, so one that GET leaves out must be
    // absent from HEAD as well, or at least empty.
    for (const char* h : {"Content-Encoding", "Content-Length", "Transfer-Encoding", "Vary"})
      EXPECT_EQ(head->get_header_value(h), get->get_header_value(h)) << path << " " << h;
  }
}

}  // namespace
