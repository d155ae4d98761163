// The codings of compressed answers: reading Accept-Encoding, and the zstd,
// brotli and gzip (zlib) encoders at the levels the benchmark chose.
#include "app/host/compression.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <iterator>
#include <stdexcept>

namespace cv {

namespace {

// The fastest level of each: the higher ones take two to six times as long
// for answers at most a third smaller, and brotli's default (11) takes
// seconds for a list of phones (bench/RESULTS.md, "Compressed answers").
constexpr int ZSTD_LEVEL = 1;
constexpr int BROTLI_QUALITY = 1;
constexpr int GZIP_LEVEL = 1;

// The program's codings, most preferred first: the cheapest to compress and
// to decode first.
constexpr Coding PREFERENCE[] = {Coding::Zstd, Coding::Brotli, Coding::Gzip};
constexpr size_t CODINGS = std::size(PREFERENCE);

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A q value ("1", "0.5", "0.000"); one that does not read as such counts
// as 0, not acceptable.
double q_value(std::string_view text) {
  double q = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), q);
  if (ec != std::errc() || end != text.data() + text.size() || q < 0 || q > 1) return 0;
  return q;
}

// One element of Accept-Encoding: "name" or "name;q=0.5" (other parameters
// ignored). Its name and q.
double element_q(std::string_view element, std::string_view& name) {
  size_t semi = element.find(';');
  name = trim(element.substr(0, semi));
  double q = 1;
  while (semi != std::string_view::npos) {
    element.remove_prefix(semi + 1);
    semi = element.find(';');
    const std::string_view param = trim(element.substr(0, semi));
    const size_t eq = param.find('=');
    if (eq != std::string_view::npos && same_text(trim(param.substr(0, eq)), "q")) q = q_value(trim(param.substr(eq + 1)));
  }
  return q;
}

}  // namespace

Coding accepted_coding(std::string_view header) {
  // The q the client gives each of the program's codings, "*" and identity;
  // -1 for not named.
  std::array<double, CODINGS> q;
  q.fill(-1);
  double q_any = -1, q_identity = -1;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view name;
    const double value = element_q(header.substr(0, comma), name);
    if (name == "*") q_any = value;
    else if (same_text(name, "identity")) q_identity = value;
    for (size_t i = 0; i < CODINGS; ++i)
      if (same_text(name, coding_name(PREFERENCE[i])) || (PREFERENCE[i] == Coding::Gzip && same_text(name, "x-gzip")))
        q[i] = value;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  Coding best = Coding::Identity;
  double best_q = 0;
  for (size_t i = 0; i < CODINGS; ++i) {
    const double rated = q[i] >= 0 ? q[i] : q_any;  // not named: as "*" says, and refused without it
    if (rated > best_q) {
      best = PREFERENCE[i];
      best_q = rated;
    }
  }
  // Identity wins only when the client rates it higher; unnamed, it comes last.
  return q_identity > best_q ? Coding::Identity : best;
}

const char* coding_name(Coding c) {
  switch (c) {
    case Coding::Gzip: return "gzip";
    case Coding::Brotli: return "br";
    case Coding::Zstd: return "zstd";
    case Coding::Identity: break;
  }
  return "identity";
}

bool compressible_type(std::string_view type) {
  type = trim(type.substr(0, type.find(';')));
  auto is = [&](std::string_view t) { return same_text(type, t); };
  auto starts = [&](std::string_view p) { return type.size() > p.size() && same_text(type.substr(0, p.size()), p); };
  return starts("text/") || is("application/json") || is("application/javascript") || is("image/svg+xml");
}

struct Encoder::State {
  Coding coding;
  ZSTD_CCtx* zstd = nullptr;
  BrotliEncoderState* brotli = nullptr;
  z_stream zlib{};
  bool zlib_open = false;
};

Encoder::Encoder(Coding c) : state_(std::make_unique<State>()) {
  state_->coding = c;
  if (c == Coding::Zstd) {
    state_->zstd = ZSTD_createCCtx();
    if (!state_->zstd || ZSTD_isError(ZSTD_CCtx_setParameter(state_->zstd, ZSTD_c_compressionLevel, ZSTD_LEVEL)))
      throw std::runtime_error("zstd encoder could not start");
  } else if (c == Coding::Brotli) {
    state_->brotli = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state_->brotli || !BrotliEncoderSetParameter(state_->brotli, BROTLI_PARAM_QUALITY, BROTLI_QUALITY) ||
        !BrotliEncoderSetParameter(state_->brotli, BROTLI_PARAM_MODE, BROTLI_MODE_TEXT))
      throw std::runtime_error("brotli encoder could not start");
  } else if (c == Coding::Gzip) {
    // Window bits 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&state_->zlib, GZIP_LEVEL, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("gzip encoder could not start");
    state_->zlib_open = true;
  } else {
    throw std::logic_error("no encoder for identity");
  }
}

Encoder::~Encoder() {
  if (state_->zstd) ZSTD_freeCCtx(state_->zstd);
  if (state_->brotli) BrotliEncoderDestroyInstance(state_->brotli);
  if (state_->zlib_open) deflateEnd(&state_->zlib);
}

void Encoder::add(std::string_view piece, std::string& out, bool last) {
  constexpr size_t ROOM = 64 * 1024;
  if (state_->coding == Coding::Zstd) {
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
    while (true) {
      const size_t start = out.size();
      out.resize(start + ROOM);
      ZSTD_outBuffer o{out.data() + start, ROOM, 0};
      const size_t left = ZSTD_compressStream2(state_->zstd, &o, &in, mode);
      if (ZSTD_isError(left)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(left));
      out.resize(start + o.pos);
      // Done once the piece is taken and, at the end, the frame is closed.
      if (last ? left == 0 : in.pos == in.size) break;
    }
    return;
  }
  if (state_->coding == Coding::Brotli) {
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(piece.data());
    size_t avail_in = piece.size();
    const BrotliEncoderOperation op = last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    while (true) {
      const size_t start = out.size();
      out.resize(start + ROOM);
      uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data() + start);
      size_t avail_out = ROOM;
      if (!BrotliEncoderCompressStream(state_->brotli, op, &avail_in, &next_in, &avail_out, &next_out, nullptr))
        throw std::runtime_error("brotli: the encoder failed");
      out.resize(start + ROOM - avail_out);
      if (last ? BrotliEncoderIsFinished(state_->brotli)
               : avail_in == 0 && !BrotliEncoderHasMoreOutput(state_->brotli))
        break;
    }
    return;
  }
  z_stream& z = state_->zlib;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  z.avail_in = static_cast<uInt>(piece.size());
  while (true) {
    const size_t start = out.size();
    out.resize(start + ROOM);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
    z.avail_out = static_cast<uInt>(ROOM);
    const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip: the encoder failed");
    out.resize(start + ROOM - z.avail_out);
    if (last ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
  }
}

namespace {

// A zstd context kept by each thread for the whole answers it compresses:
// making one anew costs ten times what compressing a 2.5 KB answer does
// (about 95 against 10 microseconds with four threads at it). One that a
// large answer has grown past this is let go, so that a hundred idle
// workers never hold half a megabyte each.
constexpr size_t KEPT_ZSTD_CONTEXT = 128 * 1024;

std::string compress_zstd(std::string_view text) {
  struct Kept {
    ZSTD_CCtx* cctx = nullptr;
    ~Kept() { ZSTD_freeCCtx(cctx); }
  };
  thread_local Kept kept;
  if (!kept.cctx) kept.cctx = ZSTD_createCCtx();
  if (!kept.cctx) throw std::runtime_error("zstd encoder could not start");
  ZSTD_CCtx_reset(kept.cctx, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(kept.cctx, ZSTD_c_compressionLevel, ZSTD_LEVEL);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const size_t n = ZSTD_compress2(kept.cctx, out.data(), out.size(), text.data(), text.size());
  if (ZSTD_sizeof_CCtx(kept.cctx) > KEPT_ZSTD_CONTEXT) {
    ZSTD_freeCCtx(kept.cctx);
    kept.cctx = nullptr;
  }
  if (ZSTD_isError(n)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

}  // namespace

std::string compress(Coding c, std::string_view text) {
  if (c == Coding::Zstd) return compress_zstd(text);
  std::string out;
  Encoder(c).add(text, out, true);
  return out;
}

}  // namespace cv
