// Stock codes, the code key of a scanned or typed text and the battery-health
// display form: rules that need no database.
#include <gtest/gtest.h>

#include <string>

#include "app/stock/stock.h"

namespace {

TEST(PhoneCode, PadsToFiveDigitsAndNeverCutsLongerNumbers) {
  const struct {
    int64_t n;
    const char* code;
  } cases[] = {
      {1, "#00001"}, {42, "#00042"}, {99999, "#99999"}, {100000, "#100000"}, {1234567, "#1234567"},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::fmt_phone_code(c.n), c.code) << c.n;
}

TEST(CodeKey, TurnsWhatWasScannedOrTypedIntoAStockCode) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      // However a number is written, it stands for the same stock code.
      {"#00012", "#00012"},
      {"12", "#00012"},
      {"0012", "#00012"},
      {"#12", "#00012"},
      {"code 12 please", "#00012"},
      {"  #00012\t", "#00012"},
      {"#100000", "#100000"},
      // A scanned IMEI keeps only its first ten digits: no stock code has them.
      {"356938035643809", "#3569380356"},
      // Legacy codes are found whatever their letter case.
      {"cv-ab3k9z", "CV-AB3K9Z"},
      {"label CV-AB3K9Z", "CV-AB3K9Z"},
      // "CV-" with fewer than four characters after it is no legacy code.
      {"cv-12", "#00012"},
      // Without any digit the text itself, upper-cased.
      {"abc", "ABC"},
      {" Serial-X ", "SERIAL-X"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::code_key(c.text), c.key) << "'" << c.text << "'";
}

TEST(Battery, ABareNumberGetsAPercentSign) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"87", "87%"},   {"87.5", "87.5%"}, {" 87 ", "87%"},  {"87%", "87%"},
      {"Good", "Good"}, {"", ""},          {"  ", ""},      {"87.5.1", "87.5.1"},
      {"100", "100%"},  {"-5", "-5"},      {"87 %", "87 %"},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::batt(c.text), c.shown) << "'" << c.text << "'";
}

}  // namespace
