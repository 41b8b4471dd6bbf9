/*
 * Checks character classes and case mapping against fixed samples, without touching segmentation
 * or bidi runs.
 */
#include "frame/fonts/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace frame::fonts {
namespace {

TEST(Unicode, AlphanumericIsLettersAndEveryKindOfNumber) {
  // U+0663 is a decimal digit, U+216B a letter number, and U+00BD and U+00B2 are other numbers, so
  // each numeric category has a sample.
  for (char32_t c : {U'a', U'Z', U'\u00E9', U'\u0436', U'\u4E2D', U'7', U'\u0663', U'\u216B', U'\u00BD', U'\u00B2'})
    EXPECT_TRUE(is_alphanumeric(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {U'_', U' ', U'-', U'.', U'\n', U'\U0001F600', U'\u0301', U'\u00A0'})
    EXPECT_FALSE(is_alphanumeric(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(Unicode, CaseMappingIsFullAndKeepsWhatHasNoCase) {
  const std::vector<std::pair<std::string, std::string>> upper{
      {"b", "B"}, {"\u00E9t\u00E9", "\u00C9T\u00C9"}, {"\u00DF", "SS"}, {"7x", "7X"}, {"", ""}, {"\u4E2D", "\u4E2D"}};
  for (const auto& [in, out] : upper) EXPECT_EQ(to_upper(in), out) << in;
  const std::vector<std::pair<std::string, std::string>> lower{
      {"Blame", "blame"}, {"\u00C9COLE", "\u00E9cole"}, {"\u0416", "\u0436"}, {"a-B_9", "a-b_9"}};
  for (const auto& [in, out] : lower) EXPECT_EQ(to_lower(in), out) << in;
  // The literals are split because a hex escape takes every hex digit after it, and "b" is one.
  EXPECT_EQ(to_upper("a\xFF" "b"), "A\xFF" "B") << "bytes that are not UTF-8 pass through";
}

}  // namespace
}  // namespace frame::fonts
