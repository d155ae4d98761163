// The text rules every subsystem shares: UTF-8 stepping, phone names and
// HTML escaping.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/host/host.h"

namespace {

// Texts without quotes or control characters, so that the JSON library's
// dump is the text itself between quotes.
const char* const UTF8_CASES[] = {
    "plain",
    "h\xC3\xA9llo \xE2\x9C\x93",
    "cut \xFF\xFE short \xE2\x9C",
    "overlong \xC0\x80 surrogate \xED\xA0\x80",
    "beyond \xF4\x90\x80\x80 broken \xE2\x28\xA1 half \xF0\x9F\x98x emoji \xF0\x9F\x98\x80",
    "\x80\x80 lone continuations, lead at the end \xC3",
};

TEST(Utf8, CleaningAgreesWithTheJsonLibrarysReplacement) {
  for (const char* text : UTF8_CASES) {
    const std::string dumped = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ("\"" + cv::utf8_clean(text) + "\"", dumped) << text;
  }
}

TEST(Names, BrandAndModelAreTrimmedAndJoinedByOneBlank) {
  struct Case {
    const char* brand;
    const char* model;
    const char* name;
  };
  // The last case trims both parts to nothing, and then the joining blank must go too.
  for (const Case& c : {Case{"Apple", "iPhone 15", "Apple iPhone 15"}, Case{" Apple ", " iPhone 15 ", "Apple iPhone 15"},
                        Case{"Apple", "", "Apple"}, Case{"", "Galaxy S24", "Galaxy S24"}, Case{" ", "\t", ""}})
    EXPECT_EQ(cv::brand_model(c.brand, c.model), c.name) << c.brand << "|" << c.model;
}

TEST(Html, EscapingLeavesNoMarkupAndNoBrokenText) {
  EXPECT_EQ(cv::html_escape(R"(<a href="x" title='y'>Tom & Jerry</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt;");
  // The & is escaped even where it already begins a reference, so the reader sees exactly what was
  // typed.
  EXPECT_EQ(cv::html_escape("&amp;"), "&amp;amp;") << "a reference typed as text stays text";
  EXPECT_EQ(cv::html_escape("h\xC3\xA9 \xE2\x9C\x85"), "h\xC3\xA9 \xE2\x9C\x85");
  // E2 announces three bytes but only 9C follows. A stepper that trusted the lead byte would take
  // < as the third and let the tag through unescaped.
  EXPECT_EQ(cv::html_escape("cut \xE2\x9C<b>"), "cut \xEF\xBF\xBD&lt;b&gt;") << "a broken sequence cannot swallow the <";
}

}  // namespace
