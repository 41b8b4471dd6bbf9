/*
 * Checks the cutting of text into tokens and the marking of changed words, comparing the pieces of
 * text that the ranges cover instead of their offsets.
 */
#include <gtest/gtest.h>

#include "zorv_git/conflict/sides.h"

namespace zorv_git::conflict {
namespace {

std::vector<std::string> texts(std::string_view text, const std::vector<ByteRange>& ranges) {
  std::vector<std::string> out;
  for (auto [start, end] : ranges) out.emplace_back(text.substr(start, end - start));
  return out;
}

// The no-break space counts as white space, the two Chinese characters form one word, and each
// invalid byte stands alone.
TEST(WordTokens, CutsWordsSpacesAndSingleOthers) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a+=b", {"a", "+", "=", "b"}},
      {"word  word", {"word", "  ", "word"}},
      {"snake_case42 ()", {"snake_case42", " ", "(", ")"}},
      {"\u00e9t\u00e9\u00a0\u4e2d\u6587", {"\u00e9t\u00e9", "\u00a0", "\u4e2d\u6587"}},
      {"x\xff\xfey", {"x", "\xff", "\xfe", "y"}},
      {"", {}},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(texts(text, word_tokens(text)), tokens) << text;
}

TEST(WordChanges, MarksTheWordsThatDiffer) {
  struct Case {
    std::string first, second;
    std::vector<std::string> changed_first, changed_second;
  };
  std::string many_a, many_b;
  // Each round adds a word and a space, so 151 rounds give 302 tokens, just over the limit of 300.
  // Both texts then come back whole, even an empty one as a single empty range, while "one two"
  // against "" leaves the second list empty.
  for (int i = 0; i < 151; ++i) many_a += "w ", many_b += "v ";
  const Case cases[] = {
      {"int a = 1;", "int b = 1;", {"a"}, {"b"}}, {"call(x, y)", "call(x)", {", y"}, {}}, {"same", "same", {}, {}},
      {"one two", "", {"one two"}, {}},           {many_a, "w", {many_a}, {"w"}},         {"", many_b, {""}, {many_b}},
  };
  for (const auto& c : cases) {
    auto [first, second] = word_changes(c.first, c.second);
    EXPECT_EQ(texts(c.first, first), c.changed_first) << c.first;
    EXPECT_EQ(texts(c.second, second), c.changed_second) << c.second;
  }
}

}  // namespace
}  // namespace zorv_git::conflict
