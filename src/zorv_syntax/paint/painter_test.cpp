/*
 * Feeds lists of captures to a Painter that writes into a LineBuilder, and compares the flattened
 * spans as text. The cases share one text of twelve bytes without newlines, so capture offsets and
 * expected span offsets are the same numbers.
 */
#include "zorv_syntax/paint/painter.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "zorv_syntax/text_testing.h"

namespace zorv_syntax::paint {
namespace {

TEST(Painter, FlattensCapturesInnermostOnTop) {
  using C = CaptureKind;
  using T = TokenKind;
  struct Case {
    const char* name;
    size_t start, limit;
    // Start, end and kind, ordered by start as Painter requires.
    std::vector<std::tuple<size_t, size_t, CaptureKind>> captures;
    std::string expected;
  };
  // In the plain case the string paints 0-3 and the first punctuation 3-5, the plain capture
  // leaves 5-6 bare, the second punctuation paints 6-7, and the string resumes up to 10.
  const Case cases[] = {
      {"nested", 0, 12, {{0, 10, T::String}, {3, 5, T::Escape}}, "0: 0-3 String, 3-5 Escape, 5-10 String"},
      {"gaps stay unpainted", 0, 12, {{0, 2, T::Keyword}, {5, 8, T::String}}, "0: 0-2 Keyword, 5-8 String"},
      // A substitution inside a template string: its own punctuation coloured, the rest plain.
      {"plain masks the enclosing colour",
       0,
       12,
       {{0, 10, T::String}, {3, 7, C::Plain}, {3, 5, T::Punctuation}, {6, 7, T::Punctuation}},
       "0: 0-3 String, 3-5 Punctuation, 6-7 Punctuation, 7-10 String"},
      {"ignored is as if absent", 0, 12, {{0, 10, T::String}, {3, 5, C::Ignored}}, "0: 0-10 String"},
      {"equal ends: the later one on top",
       0,
       12,
       {{0, 10, T::String}, {5, 10, T::Escape}},
       "0: 0-5 String, 5-10 Escape"},
      // The later capture ends last, so it sits below the earlier one until that ends.
      {"overlapping, not nested", 0, 12, {{0, 6, T::String}, {4, 10, T::Keyword}}, "0: 0-6 String, 6-10 Keyword"},
      {"clipped to the range",
       2,
       8,
       {{0, 10, T::Comment}, {6, 7, T::Number}},
       "0: 2-6 Comment, 6-7 Number, 7-8 Comment"},
      {"captures before the range", 6, 12, {{0, 4, T::Keyword}, {5, 9, T::String}}, "0: 6-9 String"},
  };
  for (const Case& c : cases) {
    const std::string text(12, 'x');
    // The builder keeps a view of `text` and the painter a reference to the builder, so both must
    // outlive their user.
    lines::LineBuilder out(text);
    Painter painter(out, c.start, c.limit);
    for (const auto& [start, end, kind] : c.captures) painter.paint(start, end, kind);
    // Must come before finish, which moves the result out. Without it "nested" would show only
    // 0-3, as the escape and the rest of the string are still open.
    painter.flush();
    EXPECT_EQ(test_text::describe(std::move(out).finish()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zorv_syntax::paint
