// Secrets: the password-hash text used for passwords, PINs and the master
// code, constant-time comparison, digests and secure random text.
#pragma once

#include <string>

namespace cv {

// The password-hash text of a password: "pbkdf2:sha256:<n>$<salt>$<hex>".
std::string cv_hash(const std::string& password);
// Whether a password matches a stored hash text (pbkdf2 or scrypt forms);
// an empty or malformed text never matches.
bool cv_verify(const std::string& stored, const std::string& password);
// Iterations written into new hash texts.
inline constexpr int PBKDF2_ITERATIONS = 600000;

// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(const std::string& a, const std::string& b);
// SHA-256 of a text as 64 lowercase hexadecimal characters.
std::string sha256_hex(const std::string& text);
// n bytes from the secure random source as 2n lowercase hexadecimal characters.
std::string random_hex(int bytes);

}  // namespace cv
