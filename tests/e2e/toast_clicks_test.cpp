// A toast over the rows of the graph and of the sidebar keeps every click and right-click that
// lands on it: its "Details" button opens the details, and nothing under the toast is selected
// or opens its menu.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "e2e/colours.h"
#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_testing::e2e;

// Forty commits, each the tip of a branch of its own, so that graph rows and sidebar rows reach
// the bottom of the window; and a remote whose fetch fails.
struct Fixture {
  zorv_testing::GitRepo repo;
  zorv_testing::TempDir gone{"zorv-e2e-gone"};

  Fixture() {
    for (int i = 1; i <= 40; ++i) {
      repo.commit_file(fmt::format("f{}.txt", i), "x\n", fmt::format("Commit {}", i));
      repo.git({"branch", fmt::format("topic-{:02}", i)});
    }
    repo.git({"remote", "add", "origin", (gone.path() / "no-such-repo").string()});
  }
};

// The ids of the graph rows drawn as selected: the colour at the left end of each row,
// before its labels and lanes.
std::vector<std::string> selected_rows(Zorv& app, const Tree& t) {
  const Image shot = app.screenshot();
  const zorv_ui::theme::Theme theme(false, false);
  const Rgb selected = over(theme.row_selected, theme.background);
  std::vector<std::string> out;
  for (const Element* row : t.find_all("commits/commit:*")) {
    const Point at{row->bounds.x + 3, row->bounds.center().y};
    if (near(shot.at(at), selected, 4)) out.push_back(row->id);
  }
  return out;
}

// The failure toast of a fetch, standing still in its place.
Element failed_fetch(Zorv& app) {
  Tree t = app.wait_for([](const Tree& x) { return x.find("remote-bar/fetch") != nullptr; }, "the remote bar");
  app.click(*t.find("remote-bar/fetch"));
  t = app.wait_for(
      [](const Tree& x) { return x.find_with_text("toast-action:*", "Details") && x.find_all("toast:*").size() == 1; },
      "the failed fetch's toast, alone");
  // Faded in: the card's corner inside its border is drawn in its own opaque colour.
  const Rect card = t.find("toast:*")->bounds;
  app.wait_for_pixel({card.right() - 6, card.y + 4}, rgb(zorv_ui::theme::Theme(false, false).elevated));
  return *t.find_with_text("toast-action:*", "Details");
}

// The element of `rows` ("commits/commit:*") that lies under `at`.
const Element* row_under(const Tree& t, std::string_view rows, Point at) {
  for (const Element* row : t.find_all(rows)) {
    const Rect& b = row->bounds;
    if (at.x >= b.x && at.x < b.right() && at.y >= b.y && at.y < b.bottom()) return row;
  }
  return nullptr;
}

struct SidebarSpot {
  Point on_toast;  // over the row, on the toast
  Point beside;    // over the same row, left of the toast
  std::string label;
};

// A branch row of the sidebar that shows under the toast `card` far enough to be clicked: the
// sidebar's list ends above its footer, and the toast covers both.
std::optional<SidebarSpot> sidebar_row_under(const Tree& t, const Rect& card, double sidebar_right) {
  for (const Element* entry : t.find_all("sidebar-view/entry:*")) {
    const Text* label = t.texts_in(*entry).empty() ? nullptr : t.texts_in(*entry).front();
    if (!label || !label->text.starts_with("topic-")) continue;
    const double top = std::max(label->visible.y, card.y);
    const double bottom = std::min(label->visible.bottom(), card.bottom());
    if (bottom - top < 6 || sidebar_right - card.x < 6) continue;
    const double y = (top + bottom) / 2;
    return SidebarSpot{{(card.x + sidebar_right) / 2, y}, {entry->bounds.x + 40, y}, label->text};
  }
  return std::nullopt;
}

// A right-click has no effect of its own to wait for: the palette opened after it shows that it
// was handled, and a menu it opened would be drawn by then.
Tree after_right_click(Zorv& app) {
  app.key("ctrl+k");
  Tree t = app.wait_for([](const Tree& x) { return x.find("palette") || x.find("menu-panel:0"); },
                        "the palette, or a menu");
  EXPECT_EQ(t.find("menu-panel:0"), nullptr) << "the right-click opened a menu under the toast";
  app.key("Escape");
  app.wait_until_gone("palette");
  return t;
}

TEST(Toasts, ClicksOnAToastReachNothingUnderIt) {
  Fixture f;
  Desktop desk;
  // A wide sidebar and no inspector: the toast at the bottom centre lies over both the sidebar
  // and the graph.
  zorv_testing::write_file(desk.state_dir() / "state.toml",
                           "version = 1\nonboarded = true\n[layout]\nsidebar = 420\ninspector_hidden = true\n");
  StartOptions options;
  options.window_size = "900x800";
  Zorv app = desk.start({f.repo.path().string()}, options);
  Tree t = app.wait_for([](const Tree& x) { return x.text("Commit 40") && x.find("sidebar-view/entry:*"); },
                        "the graph and the sidebar");
  app.click(*t.text("Commit 40"));
  app.move(Point{t.width / 2, 4});  // off the rows, which show the pointer over them
  const std::vector<std::string> newest{t.find_with_text("commits/commit:*", "Commit 40")->id};
  t = app.wait_for([&](const Tree& x) { return selected_rows(app, x) == newest; }, "the newest commit selected");

  // The Details button over a graph row, clicked: the details open, the selection stays.
  const Element details = failed_fetch(app);
  t = app.tree();
  ASSERT_NE(row_under(t, "commits/commit:*", details.bounds.center()), nullptr) << t.describe();
  app.keep_screenshot("toast-over-rows");
  app.click(details);
  app.wait_for_element("git-answer");
  app.key("Escape");
  app.wait_until_gone("git-answer");
  EXPECT_EQ(selected_rows(app, app.tree()), newest) << "no row under the button selected";

  // Right-clicked: neither the row's menu nor its selection.
  app.click(failed_fetch(app), 3);
  after_right_click(app);
  EXPECT_EQ(selected_rows(app, app.tree()), newest);

  // Its close button, over the sidebar, closes it and nothing else.
  t = app.tree();
  const Rect close = t.find("toast-close:*")->bounds;
  app.move(t.find("toast:*")->bounds.center());
  app.click(close.center());
  app.wait_until_gone("toast:*");
  EXPECT_EQ(selected_rows(app, app.tree()), newest) << "no row under the close button selected";

  // The toast's message over a sidebar row, clicked and right-clicked.
  failed_fetch(app);
  t = app.tree();
  const Element* card = t.find("toast:*");
  const Element* sidebar = t.find("sidebar-view");
  ASSERT_TRUE(card && sidebar) << t.describe();
  const std::optional<SidebarSpot> spot = sidebar_row_under(t, card->bounds, sidebar->bounds.right());
  ASSERT_TRUE(spot) << "a sidebar row under the toast: " << t.describe();
  app.click(spot->on_toast);
  app.click(spot->on_toast, 3);
  after_right_click(app);
  EXPECT_EQ(selected_rows(app, app.tree()), newest) << "the sidebar row " << spot->label << " under the toast";

  // Beside the toast the same row takes the click: it selects its branch's commit.
  app.click(spot->beside);
  app.wait_for([&](const Tree& x) { return selected_rows(app, x) != newest; }, "the sidebar row's commit selected");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
