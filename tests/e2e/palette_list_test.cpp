// The command palette's list in the running program: the kit's virtual list of list rows,
// scrolled by the wheel and by the arrow keys past the rows it shows, with key hints shown
// whole and the highlighted row in its theme colour, light and dark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_testing::e2e;
using zorv_ui::theme::over;
using zorv_ui::theme::Theme;

constexpr double kRowHeight = 32;
constexpr int kShownRows = 10;

Rgb rgb(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// The highlighted row's fill as it reaches the screen: over the panel, over the backdrop.
Rgb highlighted_fill(bool dark) {
  Theme t(dark, false);
  return rgb(over(t.row_selected, over(t.elevated, over(t.scrim, t.background))));
}

// The index of a "command:N" row.
int row_number(const Element& row) { return std::stoi(row.id.substr(row.id.find(':') + 1)); }

// The rows the list lays out (copied: trees are replaced), and the first and last of them
// wholly inside its viewport.
struct Shown {
  Rect viewport;
  std::vector<Element> rows;
  int first = -1, last = -1;
};

Shown shown(const Tree& t) {
  Shown s;
  const Element* list = t.find("palette/palette-commands");
  if (!list) return s;
  s.viewport = list->bounds;
  for (const Element* r : t.find_all("palette/palette-commands/command:*")) s.rows.push_back(*r);
  for (const Element& r : s.rows) {
    if (!s.viewport.contains(r.bounds)) continue;
    int n = row_number(r);
    if (s.first < 0 || n < s.first) s.first = n;
    s.last = std::max(s.last, n);
  }
  return s;
}

// Where a row's own fill shows: in its left padding, clear of its text.
Point fill_probe(const Element& row) { return {row.bounds.x + 6, row.bounds.y + row.bounds.height / 2}; }

void open_palette(Zorv& app) {
  app.key("ctrl+k");
  // The frame that first shows the rows may come before the one that moves the focus.
  app.wait_for([](const Tree& t) { return shown(t).first == 0 && t.has_focus("palette"); },
               "the palette listing from its first command, with the keyboard");
}

struct Fixture {
  zorv_testing::GitRepo repo;
  Fixture() { repo.commit_file("README.md", "# fixture\n", "First"); }
};

// The laid-out row that shows the highlight's fill, when exactly one does.
std::optional<int> highlighted_row(const Tree& t, const Image& shot, bool dark) {
  std::optional<int> found;
  for (const Element* r : t.find_all("palette/palette-commands/command:*")) {
    if (!near(shot.at(fill_probe(*r)), highlighted_fill(dark))) continue;
    if (found) return std::nullopt;
    found = row_number(*r);
  }
  return found;
}

TEST(PaletteList, ArrowsKeepTheHighlightInViewAndTheWheelMovesOnlyWhatDoesNotFit) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  open_palette(app);
  app.move({2, 790});  // the pointer on the backdrop, hovering no row
  Tree t = app.tree();
  const Shown first = shown(t);
  ASSERT_GT(first.rows.size(), 0u) << t.describe();
  // At most ten rows of 32 px show; the rows below are neither laid out nor drawn.
  const bool fits = first.viewport.height < kShownRows * kRowHeight;
  EXPECT_EQ(first.viewport.height, std::min<double>(kShownRows, first.last + 1) * kRowHeight);
  EXPECT_LE(first.rows.size(), static_cast<size_t>(kShownRows + 1));
  for (const Element& r : first.rows) EXPECT_EQ(r.bounds.height, kRowHeight) << r.id;
  // Key hints are shown whole, however long the title beside them.
  int hints = 0;
  for (const Element& r : first.rows) {
    for (const Text* text : t.texts_in(r)) {
      if (!text->text.starts_with("Ctrl+")) continue;
      ++hints;
      EXPECT_TRUE(text->whole()) << text->text;
    }
  }
  EXPECT_GT(hints, 0) << t.describe();

  // Down past as many rows as the list shows: each step highlights the next row, or wraps to
  // the first, and the highlighted row is always wholly in view.
  int at = 0;
  bool wrapped = false;
  for (int step = 1; step <= kShownRows + 2; ++step) {
    SCOPED_TRACE("down " + std::to_string(step));
    app.key("Down");
    int now = -1;
    t = app.wait_for(
        [&](const Tree& tree) {
          std::optional<int> h = highlighted_row(tree, app.screenshot(), false);
          if (h) now = *h;
          return h && *h != at;
        },
        "the highlight to move");
    EXPECT_TRUE(now == at + 1 || now == 0) << at << " then " << now;
    wrapped |= now == 0;
    const Element* row = t.find("palette/palette-commands/command:" + std::to_string(now));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(shown(t).viewport.contains(row->bounds)) << row->id;
    at = now;
  }
  // A list that fits wraps; a longer one has scrolled its first row away.
  EXPECT_TRUE(fits ? wrapped : shown(t).first > 0) << t.describe();

  // Back to the top, then the wheel over the list.
  app.key("Escape");
  app.wait_until_gone("palette");
  open_palette(app);
  app.wheel(first.viewport.center(), 3);
  if (fits) {
    // Nothing to scroll: after the wheel, a key moves the highlight and the rows stay put.
    app.key("Down");
    t = app.wait_for(
        [&](const Tree& tree) { return highlighted_row(tree, app.screenshot(), false) == 1; },
        "the highlight on the second row");
    Shown after = shown(t);
    ASSERT_EQ(after.rows.size(), first.rows.size());
    for (size_t i = 0; i < after.rows.size(); ++i) EXPECT_EQ(after.rows[i].bounds, first.rows[i].bounds);
  } else {
    t = app.wait_for([](const Tree& tree) { return shown(tree).first > 0; }, "the wheel to scroll the list");
    EXPECT_EQ(shown(t).viewport, first.viewport);
    app.wheel(first.viewport.center(), -10);
    app.wait_for([](const Tree& tree) { return shown(tree).first == 0; }, "the wheel to scroll back to the top");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(PaletteList, TheHighlightedRowHasItsColourInBothThemes) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    if (dark) app.run_from_palette("Theme: dark");
    open_palette(app);
    app.move({2, 790});  // the pointer on the backdrop, hovering no row
    Tree t = app.tree();
    const Element* first = t.find("palette/command:0");
    const Element* second = t.find("palette/command:1");
    ASSERT_TRUE(first && second) << t.describe();
    Image shot = app.wait_for_pixel(fill_probe(*first), highlighted_fill(dark));
    EXPECT_FALSE(near(shot.at(fill_probe(*second)), highlighted_fill(dark))) << "only the highlighted row is filled";
    app.key("Down");
    app.wait_for_pixel(fill_probe(*second), highlighted_fill(dark));
    app.keep_screenshot(dark ? "dark" : "light");
    app.key("Escape");
    app.wait_until_gone("palette");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
