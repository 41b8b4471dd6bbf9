/*
 * Drives LineBuilder on its own, pushing stretches by hand and comparing either the described
 * spans or the raw line index. The cases cover cutting at newlines, merging, overlap, clipping at
 * the end of the text, and the entry that a line gets even when nothing is painted.
 */
#include "zorv_syntax/lines/line_builder.h"

#include <gtest/gtest.h>

#include "zorv_syntax/text_testing.h"

namespace zorv_syntax::lines {
namespace {

using test_text::describe;

TEST(LineBuilder, CutsStretchesAtNewlines) {
  // Lines: "ab", "cd", "", "ef".
  LineBuilder b("ab\ncd\n\nef");
  // The newlines sit at 2, 5 and 6, so [1, 8) covers "b", "cd", nothing on the empty line, and
  // "e".
  b.push_span(1, 8, TokenKind::String);
  EXPECT_EQ(describe(std::move(b).finish()), "0: 1-2 String | 1: 0-2 String | 2: | 3: 0-1 String");
}

TEST(LineBuilder, MergesTouchingSpansOfOneKindOnOneLine) {
  struct Case {
    const char* name;
    std::string_view text;
    // Start, end and kind of each push, in call order. The order matters: in "behind" the second
    // push ends at 3, before the scanned position 4, and paints nothing.
    std::vector<std::tuple<size_t, size_t, TokenKind>> pushes;
    std::string expected;
  };
  const Case cases[] = {
      {"same kind, touching", "abcd", {{0, 1, TokenKind::Keyword}, {1, 3, TokenKind::Keyword}}, "0: 0-3 Keyword"},
      {"other kind", "abcd", {{0, 1, TokenKind::Keyword}, {1, 3, TokenKind::Type}}, "0: 0-1 Keyword, 1-3 Type"},
      {"gap between", "abcd", {{0, 1, TokenKind::Keyword}, {2, 3, TokenKind::Keyword}}, "0: 0-1 Keyword, 2-3 Keyword"},
      {"across a newline",
       "a\nb",
       {{0, 1, TokenKind::Keyword}, {2, 3, TokenKind::Keyword}},
       "0: 0-1 Keyword | 1: 0-1 Keyword"},
      // Whatever was painted is not painted again.
      {"overlap", "abcdef", {{0, 4, TokenKind::Keyword}, {2, 6, TokenKind::String}}, "0: 0-4 Keyword, 4-6 String"},
      {"behind", "abcdef", {{2, 4, TokenKind::Keyword}, {0, 3, TokenKind::String}}, "0: 2-4 Keyword"},
      {"past the end", "ab\nc", {{3, 99, TokenKind::Comment}}, "0: | 1: 0-1 Comment"},
      {"empty", "ab", {{1, 1, TokenKind::Comment}, {2, 1, TokenKind::Comment}}, "0:"},
      {"only the newline", "a\nb", {{1, 2, TokenKind::Comment}}, "0: | 1:"},
  };
  for (const Case& c : cases) {
    LineBuilder b(c.text);
    for (const auto& [start, end, kind] : c.pushes) b.push_span(start, end, kind);
    // finish can only be called on an rvalue and moves the result out, so each case builds its own
    // LineBuilder.
    EXPECT_EQ(describe(std::move(b).finish()), c.expected) << c.name;
  }
}

TEST(LineBuilder, EveryLineHasAnEntry) {
  struct Case {
    std::string_view text;
    size_t lines;
  };
  const Case cases[] = {{"", 1}, {"a", 1}, {"a\nb\n", 3}, {"\n\n\n", 4}};
  for (const Case& c : cases) {
    Highlights h = LineBuilder(c.text).finish();
    // Without spans each entry is 0, and there is one entry more than lines: "a\nb\n" has 3 lines
    // and gives four zeros.
    EXPECT_EQ(h.line_index, std::vector<uint32_t>(c.lines + 1, 0)) << c.text;
    EXPECT_TRUE(h.spans.empty());
  }
}

}  // namespace
}  // namespace zorv_syntax::lines
