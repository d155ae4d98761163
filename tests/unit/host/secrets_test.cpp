// The password-hash text: the form new texts take, and verification of every
// stored form, including texts written by other tools and older builds.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/host/secrets.h"

namespace {

// Made with python3's hashlib (pbkdf2_hmac and scrypt, dklen 64) for the
// password "kasse-2019", so they check our hashing against another one.
const std::string PBKDF2_SHA256_1000 =
    "pbkdf2:sha256:1000$Ab3dEf6hIj9kLm0n$0292a9caa072dfbffce13d0db60edd9c3288ad8f7602debda73d197d4aa53ac2";
const std::string PBKDF2_SHA512_2000 =
    "pbkdf2:sha512:2000$Zx1cVb2nMq3wEr4t$9d53d81a7543158ff96a1d0a2655ecc737032336332db6145e022175716e7cc0f872995b"
    "37dd592af1033663e40f49b8b44194d6fabe40b99758cec01d938007";
const std::string SCRYPT_32768 =
    "scrypt:32768:8:1$Qw7rTy2uIo5pAs8d$bf3cbc3e11417ab97ec336c2863992712755be204781eac5790b24853e3ed5df7d300e35408b"
    "636cfcd0e029d37b9473f145c4802bb2b5ac85ce2161540c81ab";
const std::string SCRYPT_16384 =
    "scrypt:16384:8:1$Lk8jHg7fDs6aPo5i$003ab89d20f186b5f0f10cbb88b804ca5803568da5781abced26628999860d1e7bb7b8efd7ff4"
    "3afc2cf180e46f5cede781e4d4a97d00b10eac04c00299eb14b";
// The same recipe for the UTF-8 password "pässwörd".
const std::string PBKDF2_UTF8 =
    "pbkdf2:sha256:1000$Ab3dEf6hIj9kLm0n$4ba1d34ba2db4ad33e905e277eb5b2b812b74f99acd130806efa7cf24e667887";

TEST(PasswordHash, NewTextsArePbkdf2WithAFreshSaltAndVerify) {
  const std::string a = cv::cv_hash("open sesame");
  const std::string b = cv::cv_hash("open sesame");
  const std::regex form("pbkdf2:sha256:600000\\$[A-Za-z0-9]{16}\\$[0-9a-f]{64}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);  // the salt is drawn anew
  EXPECT_TRUE(cv::cv_verify(a, "open sesame"));
  EXPECT_TRUE(cv::cv_verify(b, "open sesame"));
  EXPECT_FALSE(cv::cv_verify(a, "open sesame "));
  EXPECT_FALSE(cv::cv_verify(a, "Open sesame"));
  EXPECT_FALSE(cv::cv_verify(a, ""));
}

TEST(PasswordHash, VerifiesTextsMadeElsewhere) {
  struct Case {
    const std::string& stored;
    const char* password;
  };
  const Case cases[] = {
      {PBKDF2_SHA256_1000, "kasse-2019"},
      {PBKDF2_SHA512_2000, "kasse-2019"},
      {SCRYPT_32768, "kasse-2019"},
      {SCRYPT_16384, "kasse-2019"},
      {PBKDF2_UTF8, "p\xc3\xa4ssw\xc3\xb6rd"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(cv::cv_verify(c.stored, c.password)) << c.stored;
    EXPECT_FALSE(cv::cv_verify(c.stored, "kasse-2018")) << c.stored;
  }
}

TEST(PasswordHash, EmptyAndMalformedTextsNeverMatch) {
  const std::string digest = PBKDF2_SHA256_1000.substr(PBKDF2_SHA256_1000.rfind('$') + 1);
  const std::string cases[] = {
      "",
      "kasse-2019",
      "pbkdf2:sha256:1000$Ab3dEf6hIj9kLm0n",                     // one "$"
      "pbkdf2:sha256:1000" + digest,                             // none
      "pbkdf2:sha256:1000$Ab3dEf6hIj9kLm0n$",                    // no digest
      "pbkdf2:sha256:999$Ab3dEf6hIj9kLm0n$" + digest,             // another count
      "pbkdf2:sha256:1000$Ab3dEf6hIj9kLm0N$" + digest,            // another salt
      "pbkdf2:sha256:1000$Ab3dEf6hIj9kLm0n$" + digest + "$x",     // digest with a tail
      "pbkdf2:sha256:abc$Ab3dEf6hIj9kLm0n$" + digest,             // count not a number
      "pbkdf2:nosuchdigest:1000$Ab3dEf6hIj9kLm0n$" + digest,
      "pbkdf2:sha256:0$Ab3dEf6hIj9kLm0n$" + digest,
      "md5$Ab3dEf6hIj9kLm0n$" + digest,
      "scrypt:32768:8$Qw7rTy2uIo5pAs8d$" + digest,               // p missing
      "scrypt:1:8:1$Qw7rTy2uIo5pAs8d$" + digest,
  };
  for (const auto& stored : cases) EXPECT_FALSE(cv::cv_verify(stored, "kasse-2019")) << stored;
}

}  // namespace
