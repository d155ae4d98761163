// Compressed answers: the coding a request's Accept-Encoding lets the
// program use, the media types worth compressing, and the encoders.
// The coding and its level were chosen by timing them on the program's own
// answers (bench/RESULTS.md, "Compressed answers").
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace cv {

enum class Coding { Identity, Gzip, Brotli, Zstd };

// Answers smaller than this go out plain: one or two packets either way,
// and setting a coding up (about 15 microseconds) costs more than it saves.
inline constexpr size_t MIN_COMPRESSED_BYTES = 2048;

// The coding to answer with, given the request's Accept-Encoding value (an
// absent header counts as empty): of the codings the program writes, the
// one the client rates highest (zstd, then br, then gzip when rated alike),
// "*" standing for any coding the value does not name. Identity when it
// accepts none of them (q=0 refuses a coding), or rates identity above them.
Coding accepted_coding(std::string_view accept_encoding);

// The coding's name in Content-Encoding ("gzip", "br", "zstd").
const char* coding_name(Coding c);

// Whether answers of a media type are compressed: JSON and text (the
// interface's HTML, JavaScript and CSS), not images or PDFs, which are
// compressed already.
bool compressible_type(std::string_view content_type);

// Compresses one answer piece by piece into a single stream of the coding
// (not Identity), so that a streamed answer is never held whole.
class Encoder {
 public:
  explicit Encoder(Coding c);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Appends to out what the coding gives for the next piece of the answer;
  // with last, the end of the stream too. Throws when the library fails.
  void add(std::string_view piece, std::string& out, bool last);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A whole text in the coding (not Identity).
std::string compress(Coding c, std::string_view text);

}  // namespace cv
