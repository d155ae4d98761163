// Times the codings a browser may accept on saved answers of the program:
// for each file, gzip (zlib) at levels 1 and 6, brotli at qualities 1 to 5
// and 11, zstd at levels 1 and 3: the time to compress (what the server
// pays), the ratio, the time to decode (what the browser pays) and the time
// the compressed bytes take through a loopback TCP connection, against the
// time of the plain bytes through the same connection; and what the three
// come to on a 100 Mbit/s network (transfer reckoned from the size).
//
//   celvano-codecs [--runs N] <file>...
//
// Compressing and decoding are timed in the thread's CPU time, which other
// work on a shared machine does not stretch; the loopback transfer, which
// takes two threads and the kernel, in wall time. Each figure is the median
// of N runs (default 5; the loopback times of 3N).
#include <arpa/inet.h>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

double cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double median_cpu_ms(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const double start = cpu_ms();
    f();
    t.push_back(cpu_ms() - start);
  }
  return median(t);
}

// The codecs write into a buffer of the caller's, made once and reused, so
// that what is timed is the codec and not the first touch of fresh memory
// (the program's encoders, too, reuse their buffers). Each gives the
// length it wrote.
size_t gzip(const std::string& in, std::string& out, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib deflate");
  const size_t n = z.total_out;
  deflateEnd(&z);
  return n;
}

size_t gunzip(const std::string& in, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("zlib");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (inflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib inflate");
  const size_t n = z.total_out;
  inflateEnd(&z);
  return n;
}

size_t brotli(const std::string& in, std::string& out, int quality) {
  size_t n = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &n, reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli");
  return n;
}

size_t unbrotli(const std::string& in, std::string& out) {
  size_t n = out.size();
  if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &n,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
    throw std::runtime_error("brotli decode");
  return n;
}

size_t zstd(const std::string& in, std::string& out, int level) {
  const size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  return n;
}

size_t unzstd(const std::string& in, std::string& out) {
  const size_t n = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
  if (ZSTD_isError(n)) throw std::runtime_error("zstd decode");
  return n;
}

// Milliseconds for bytes to go from one thread to another through a
// loopback TCP connection (with TCP_NODELAY, as the program sends), read
// 256 KiB at a time.
double loopback_ms(const std::string& bytes) {
  const int lsock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(lsock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lsock, 1) != 0 ||
      ::getsockname(lsock, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("loopback listen");
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  const int server = ::accept(lsock, nullptr, nullptr);
  int yes = 1;
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  const auto start = Clock::now();
  std::thread sender([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(server, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  });
  std::vector<char> buf(256 * 1024);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  sender.join();
  ::close(server);
  ::close(client);
  ::close(lsock);
  if (got != bytes.size()) throw std::runtime_error("loopback transfer cut short");
  return ms;
}

double median_loopback_ms(int runs, const std::string& bytes) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(loopback_ms(bytes));
  return median(t);
}

struct Setting {
  std::string name;
  std::function<size_t(const std::string&, std::string&)> encode;
  std::function<size_t(const std::string&, std::string&)> decode;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: celvano-codecs [--runs N] <file>...\n");
    return 2;
  }
  std::vector<Setting> settings;
  for (int level : {1, 6})
    settings.push_back({"gzip " + std::to_string(level),
                        [level](const std::string& in, std::string& out) { return gzip(in, out, level); }, gunzip});
  for (int q : {1, 2, 3, 4, 5, 11})
    settings.push_back({"br " + std::to_string(q),
                        [q](const std::string& in, std::string& out) { return brotli(in, out, q); }, unbrotli});
  for (int level : {1, 3})
    settings.push_back({"zstd " + std::to_string(level),
                        [level](const std::string& in, std::string& out) { return zstd(in, out, level); }, unzstd});

  try {
    for (const char* path : files) {
      const std::string plain = read_all(path);
      // Written through once, so that no run pays for its pages.
      std::string packed(ZSTD_compressBound(plain.size()) + BrotliEncoderMaxCompressedSize(plain.size()), '\1');
      std::string unpacked(plain.size(), '\1');
      const double plain_ms = median_loopback_ms(3 * runs, plain);
      std::printf("%s: %zu bytes\n", path, plain.size());
      std::printf("| setting | compress ms | MB/s | bytes | ratio | decode ms | loopback ms | sum ms | at 100 Mbit/s ms |\n");
      std::printf("|---|---|---|---|---|---|---|---|---|\n");
      std::printf("| plain | | | %zu | 1.0 | | %.1f | %.1f | %.0f |\n", plain.size(), plain_ms, plain_ms,
                  plain.size() * 8 / 1e5);
      for (const auto& s : settings) {
        // brotli 11 takes seconds a run: once is enough.
        const int n = s.name == "br 11" ? 1 : runs;
        size_t packed_size = 0;
        const double enc = median_cpu_ms(n, [&] { packed_size = s.encode(plain, packed); });
        const std::string wire(packed, 0, packed_size);
        if (s.decode(wire, unpacked) != plain.size() || unpacked != plain)
          throw std::runtime_error(s.name + " does not give the text back");
        const double dec = median_cpu_ms(n, [&] { s.decode(wire, unpacked); });
        const double sent = median_loopback_ms(3 * runs, wire);
        const double sum = enc + sent + dec;
        std::printf("| %s | %.1f | %.0f | %zu | %.1f | %.1f | %.1f | %.1f | %.0f |\n", s.name.c_str(), enc,
                    plain.size() / 1e3 / enc, wire.size(), static_cast<double>(plain.size()) / wire.size(), dec, sent,
                    sum, enc + dec + wire.size() * 8 / 1e5);
      }
      std::printf("\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "celvano-codecs: %s\n", e.what());
    return 1;
  }
  return 0;
}
