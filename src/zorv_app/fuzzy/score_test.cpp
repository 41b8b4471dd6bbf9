#include "zorv_app/fuzzy/score.h"

#include <gtest/gtest.h>

namespace zorv_app::fuzzy {
namespace {

TEST(FuzzyScore, RewardsWordStartsAndRuns) {
  struct Case {
    std::string_view query;
    std::string_view text;
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {"fb", "foo bar", 14},
      {"fo", "foo", 12},
      {"of", "foo", std::nullopt},
      {"", "anything", 0},
      {" \t", "anything", 0},
      {"", "", 0},
      {"x", "", std::nullopt},
      {"F B", "foo bar", 14},
      {"ab", "xab", 6},
      {"cb", "Create branch", 14},
      {"cr", "Create", 12},
      {"a/b", "a/b", 23},
      {"ac", "abc", 8},                // 7 for the a, 1 for the c after b
      {"b", "a1b", 1},                 // a digit is part of the word
      {"bc", "ab-c", 8},               // 1, then 7 for c after the hyphen
      {"fbar", "foo bar", 7 + 7 + 5 + 5},
      {"aa", "a", std::nullopt},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 17},  // "Été" against "été"
      {"\xC3\xA9", "\xC3\x89", 7},                        // the text is lower-cased too
      {"\xC3\xB6", "x\xC3\xA4\xC3\xB6", 1},               // after an alphabetic ä: no word start
      {"b", "\xE2\x80\xA2" "b", 7},                       // after a bullet, which is neither
      {"\xE3\x80\x80x", "x", 7},                          // ideographic space skipped
      {"i\xCC\x87", "\xC4\xB0", std::nullopt},            // İ lowers to i and U+0307 in a query only
      {"\xC4\xB0", "i\xCC\x87", 12},                      // so the query İ needs both
      {"2", "x\xD9\xA3" "2", 1},                          // an Arabic-Indic three is numeric
      {"\xEF\xBF\xBD", "a\xFF", 1},                        // a bad byte reads as U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score(c.query, c.text), c.expected) << c.query << " / " << c.text;
    // The match alone, as the filters ask it, agrees with the score.
    EXPECT_EQ(Pattern(c.query).matches(c.text), c.expected.has_value()) << c.query << " / " << c.text;
  }
}

}  // namespace
}  // namespace zorv_app::fuzzy
