// Secrets. The password-hash text is method, salt and digest joined by "$";
// new texts use PBKDF2-HMAC-SHA256, scrypt texts written by older builds
// still verify.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/host/secrets.h"

namespace cv {

namespace {

// None of these characters is "$", the separator of the hash text, so a generated salt cannot
// shift the fields that cv_verify cuts out.
const char SALT_CHARS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string hex(const unsigned char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

// 248 is 4 times 62, so bytes 0 to 247 hit each character exactly four times: byte 63 gives index
// 1, "b", while byte 250 is dropped. Without the cut the first eight characters would come up five
// times in 256. The outer loop draws another 32 bytes if too few were kept.
std::string random_salt(size_t length) {
  std::string salt;
  const size_t alphabet = sizeof SALT_CHARS - 1;  // 62
  while (salt.size() < length) {
    unsigned char b[32];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no secure random source");
    // Rejection sampling keeps every character equally likely.
    for (unsigned char c : b)
      if (c < 248 && salt.size() < length) salt += SALT_CHARS[c % alphabet];
  }
  return salt;
}

// Returns the derived key as hex, as long as the digest itself: 32 bytes or 64 characters for
// sha256. An unknown digest name or a count outside 1 to 100000000 gives nullopt, which cv_verify
// treats as no match. The upper bound limits the work a stored text can ask for and keeps the
// count within an int for the cast below.
std::optional<std::string> pbkdf2_hex(const std::string& digest_name, long iterations, const std::string& password,
                                      const std::string& salt) {
  const EVP_MD* md = EVP_get_digestbyname(digest_name.c_str());
  if (!md || iterations < 1 || iterations > 100000000) return std::nullopt;
  std::vector<unsigned char> out(EVP_MD_get_size(md));
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), md, static_cast<int>(out.size()), out.data()) != 1)
    return std::nullopt;
  return hex(out.data(), out.size());
}

std::optional<std::string> scrypt_hex(uint64_t n, uint64_t r, uint64_t p, const std::string& password,
                                      const std::string& salt) {
  unsigned char out[64];
  // Older texts use N=32768, r=8: 32 MiB of work space, just over OpenSSL's
  // default cap, so the cap is raised to what the parameters need.
  uint64_t maxmem = 128 * r * (n + p + 2) + (1u << 20);
  // For N=32768, r=8 and p=1 the sum above is 128 * 8 * 32771 plus 1 MiB, 34606080 bytes, far
  // below the 2 GiB limit set here.
  if (n < 2 || r < 1 || p < 1 || maxmem > (1ull << 31)) return std::nullopt;
  if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), n, r, p, maxmem, out, sizeof out) != 1)
    return std::nullopt;
  return hex(out, sizeof out);
}

// Empty pieces are kept and the result has at least one element, even for an empty text, so
// cv_verify may read parts[0] unchecked. "a::b" gives "a", "" and "b".
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) return out;
    i = j + 1;
  }
}

// Digits alone count: a sign, a blank or an empty text gives nullopt. Twelve digits at most keep
// std::stoll from overflowing and throwing.
std::optional<long long> whole(const std::string& s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(s);
}

}  // namespace

std::string sha256_hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex(digest, sizeof digest);
}

// Throws when the random source fails, so a caller never receives predictable bytes in place of
// random ones.
std::string random_hex(int bytes) {
  std::vector<unsigned char> b(bytes);
  if (RAND_bytes(b.data(), bytes) != 1) throw std::runtime_error("no secure random source");
  return hex(b.data(), b.size());
}

bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    // The result is dropped on purpose: comparing a with itself spends about the time a real
    // comparison would before the mismatch in length is reported.
    CRYPTO_memcmp(a.data(), a.data(), a.size());
    return false;
  }
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Each call draws a new salt, so hashing one password twice gives two different texts. Check a
// password through cv_verify, not by hashing it again and comparing.
std::string cv_hash(const std::string& password) {
  const std::string salt = random_salt(16);
  auto digest = pbkdf2_hex("sha256", PBKDF2_ITERATIONS, password, salt);
  if (!digest) throw std::runtime_error("password hashing failed");
  return "pbkdf2:sha256:" + std::to_string(PBKDF2_ITERATIONS) + "$" + salt + "$" + *digest;
}

// Recomputes the digest with the method, parameters and salt found in the stored text, so texts
// written with another iteration count go on matching after PBKDF2_ITERATIONS changes.
bool cv_verify(const std::string& stored, const std::string& password) {
  if (stored.empty()) return false;
  size_t first = stored.find('$');
  if (first == std::string::npos) return false;
  size_t second = stored.find('$', first + 1);
  if (second == std::string::npos) return false;
  const std::string method = stored.substr(0, first);
  const std::string salt = stored.substr(first + 1, second - first - 1);
  const std::string digest = stored.substr(second + 1);

  const auto parts = split(method, ':');
  std::optional<std::string> computed;
  // The count of parts is checked before parts[2] is read; "pbkdf2:sha256" without iterations
  // leaves computed empty and so fails.
  if (parts[0] == "pbkdf2" && parts.size() == 3) {
    auto iterations = whole(parts[2]);
    if (iterations) computed = pbkdf2_hex(parts[1], static_cast<long>(*iterations), password, salt);
  } else if (parts[0] == "scrypt" && parts.size() == 4) {
    auto n = whole(parts[1]), r = whole(parts[2]), p = whole(parts[3]);
    if (n && r && p) computed = scrypt_hex(*n, *r, *p, password, salt);
  }
  // An empty computed stands for an unknown method, unreadable numbers or a failed derivation, and
  // none of them may match. The comparison is exact, so a digest stored in uppercase hex does not
  // match either.
  return computed && same_secret(*computed, digest);
}

}  // namespace cv
