/*
 * Checks line lookup on a hand-built index and on damaged copies of it.
 */
#include "zorv_syntax/highlights.h"

#include <gtest/gtest.h>

namespace zorv_syntax {
namespace {

TEST(HighlightsLine, OnlyLinesTheIndexDescribes) {
  Highlights h;
  h.spans = {{0, 1, TokenKind::Keyword}, {2, 3, TokenKind::String}, {0, 4, TokenKind::Comment}};
  h.line_index = {0, 2, 2, 3};
  ASSERT_EQ(h.line(0).size(), 2u);
  EXPECT_EQ(h.line(0)[1], (HighlightSpan{2, 3, TokenKind::String}));
  EXPECT_TRUE(h.line(1).empty());
  ASSERT_EQ(h.line(2).size(), 1u);
  EXPECT_EQ(h.line(2)[0].kind, TokenKind::Comment);
  EXPECT_TRUE(h.line(3).empty());
  EXPECT_TRUE(h.line(1000).empty());

  Highlights broken = h;
  broken.line_index = {0, 2, 1, 9};  // decreasing, then past the span list
  EXPECT_TRUE(broken.line(1).empty());
  EXPECT_TRUE(broken.line(2).empty());
  EXPECT_EQ(broken.line(0).size(), 2u);
}

}  // namespace
}  // namespace zorv_syntax
