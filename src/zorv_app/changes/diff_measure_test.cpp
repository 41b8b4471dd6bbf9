/*
 * Checks column counts against small hand-made texts, then the scroll limits with round pixel
 * numbers.
 */
#include "zorv_app/changes/diff_measure.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv_app::changes {
namespace {

using zorv_git::diff::DiffRow;
using zorv_git::diff::TextDiff;

TextDiff texts(std::string old_text, std::string new_text) {
  TextDiff diff;
  diff.old = zorv_git::diff::FileText(std::move(old_text));
  diff.new_ = zorv_git::diff::FileText(std::move(new_text));
  return diff;
}

TEST(DiffMeasure, RowWidthsInColumns) {
  const std::string wide(2001, 'w');
  // The first old line counts 1 for "a", 4 after the tab and 5 after "b", so its line ending adds
  // nothing. The accented letter is two bytes but one column.
  TextDiff d = texts("a\tb\r\n\xc3\xa9t\n", "x\n" + wide + "\n" + std::string(2000, 'y'));
  struct Case {
    DiffRow row;
    uint32_t width;
  };
  const std::vector<Case> cases{
      {DiffRow::header(0, 1, 0, 1), 0},   {DiffRow::removed(0), 5},    {DiffRow::removed(1), 2},
      {DiffRow::context(0, 0), 1},        {DiffRow::added(1), 2001},   {DiffRow::added(2), 2000},
      {DiffRow::added(7), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(row_char_width(d, c.row), c.width) << static_cast<int>(c.row.kind);
  d.rows = {DiffRow::removed(0), DiffRow::added(0)};
  EXPECT_EQ(widest_columns(d), 5u);
}

TEST(DiffMeasure, SideScrollStaysBetweenTheEnds) {
  // 100 columns of 8 px in a 496 px view: 400 px of text visible, at most 416 px to go.
  EXPECT_EQ(scrolled_x(0, 50, 100, 8, 496), 0);
  EXPECT_EQ(scrolled_x(0, -50, 100, 8, 496), 50);
  // 400 + 50 would be 450, cut to 100 * 8 + 16 - 400 = 416.
  EXPECT_EQ(scrolled_x(400, -50, 100, 8, 496), 416);
  EXPECT_EQ(scrolled_x(0, -50, 10, 8, 496), 0) << "a narrow diff does not scroll";
  // Visible text is clamped to 0 px, so the limit is 10 * 8 + 16 = 96 and the full 50 goes
  // through.
  EXPECT_EQ(scrolled_x(0, -50, 10, 8, 20), 50) << "a viewport narrower than the gutter shows no text";
}

}  // namespace
}  // namespace zorv_app::changes
