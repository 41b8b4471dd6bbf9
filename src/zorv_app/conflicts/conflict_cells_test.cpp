/*
 * Runs emphasis_runs over a table of styled lines, source texts and byte ranges, and compares the
 * whole run list, so positions, styles and backgrounds must agree at once. It also checks the
 * singular and plural wording of fold_text.
 */
#include "zorv_app/conflicts/conflict_cells.h"

#include <gtest/gtest.h>

namespace zorv_app::conflicts {
namespace {

using code_lines::HighlightRun;
using code_lines::RunStyle;

TEST(ConflictCells, EmphasisIsCutAndMergedIntoTheSyntaxRuns) {
  const frame::Hsla keyword{0.5f, 1, 0.5f, 1};
  const frame::Hsla string{0.1f, 1, 0.5f, 1};
  const frame::Hsla amber{0.12f, 1, 0.5f, 0.28f};
  const RunStyle kw{keyword, std::nullopt, false};
  const RunStyle str{string, std::nullopt, false};
  struct Case {
    const char* name;
    code_lines::StyledLine line;
    std::string source;
    std::vector<ByteRange> ranges;
    std::vector<EmphasisRun> expected;
  };
  // In the first case the run 0-3 and the range 2-5 cut the line at 0, 2, 3 and 5. Byte 5, the
  // semicolon, lies in neither, so no piece is expected for it.
  const Case cases[] = {
      {"a range across a run's end",
       {"int x;", {HighlightRun{0, 3, kw}}, std::nullopt},
       "int x;",
       {{2, 5}},
       {{0, 2, kw, std::nullopt}, {2, 3, kw, amber}, {3, 5, {}, amber}}},
      {"shared end points give no empty pieces",
       {"ab\"c\"", {HighlightRun{0, 2, kw}, HighlightRun{2, 5, str}}, std::nullopt},
       "ab\"c\"",
       {{2, 5}},
       {{0, 2, kw, std::nullopt}, {2, 5, str, amber}}},
      {"a range over uncoloured text is painted in the default style",
       {"a b", {}, std::nullopt},
       "a b",
       {{2, 3}},
       {{2, 3, {}, amber}}},
      {"no ranges: the runs as they are",
       {"int", {HighlightRun{0, 3, kw}}, std::nullopt},
       "int",
       {},
       {{0, 3, kw, std::nullopt}}},
      {"an expanded tab drops the emphasis",
       {"    x", {HighlightRun{4, 5, kw}}, std::vector<uint32_t>{0, 4, 5}},
       "\tx",
       {{0, 2}},
       {{4, 5, kw, std::nullopt}}},
  };
  // The case name is printed on a mismatch, since the loop shares one assertion.
  for (const Case& c : cases) EXPECT_EQ(emphasis_runs(c.line, c.source, c.ranges, amber), c.expected) << c.name;

  EXPECT_EQ(fold_text(1), "\u22ef 1 line");
  EXPECT_EQ(fold_text(25), "\u22ef 25 lines");
}

}  // namespace
}  // namespace zorv_app::conflicts
