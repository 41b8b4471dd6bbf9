// The program as a user starts it: the main window on a repository, the command palette by
// its key, switching the theme from the palette, and ending by the window's close button; on
// X11 and in a Wayland session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/small_repo.h"
#include "zorv_ui/theme/theme.h"

namespace {

using ::testing::HasSubstr;
using namespace zorv_testing::e2e;

Rgb background(bool dark) {
  frame::Rgba c = zorv_ui::theme::Theme(dark, false).background.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

using Fixture = SmallRepo;

enum class Session { X11, Wayland };

class MainWindow : public ::testing::TestWithParam<Session> {
 protected:
  DesktopOptions options() const {
    DesktopOptions o;
    o.wayland = GetParam() == Session::Wayland;
    return o;
  }
};

TEST_P(MainWindow, OpensOnARepositoryTitledAndTimed) {
  Fixture f;
  Desktop desk(options());
  Zorv app = desk.start({f.repo.path().string()});
  EXPECT_GT(*app.bench("window_ms"), 0);
  Tree t = app.tree();
  // The repository's folder name is the title.
  std::string name = f.repo.path().filename().string();
  EXPECT_EQ(t.title, name);
  // Under Wayland the title goes to the compositor, which shows no window name to X.
  if (!desk.wayland()) {
    EXPECT_EQ(desk.x().window_name(app.window()), name);
  }
  EXPECT_EQ(t.width, 1280);
  EXPECT_EQ(t.height, 800);
  const Element* root = t.find("main-window");
  ASSERT_NE(root, nullptr) << t.describe();
  EXPECT_EQ(root->bounds, (Rect{0, 0, 1280, 800}));
  // The screen shows what the frame painted: the light theme's background.
  // Under Wayland the compositor may show the window a frame later: wait for it.
  app.wait_for_pixel(root->bounds.center(), background(false));
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST_P(MainWindow, ThePaletteOpensByItsKeyFiltersAndClosesWithEscape) {
  Fixture f;
  Desktop desk(options());
  Zorv app = desk.start({f.repo.path().string()});
  app.key("ctrl+k");
  // The frame that first shows the rows may come before the one that moves the focus.
  Tree open = app.wait_for([](const Tree& t) { return t.find("palette/command:0") && t.has_focus("palette"); },
                           "the palette to open with the keyboard");
  std::vector<const Element*> rows = open.find_all("palette/command:*");
  ASSERT_GE(rows.size(), 5u) << open.describe();
  // Rows are 32 px high, one under the other, each with a command's title.
  EXPECT_EQ(rows[0]->bounds.height, 32);
  EXPECT_EQ(rows[1]->bounds.y, rows[0]->bounds.bottom());
  EXPECT_FALSE(open.text_of(*rows[0]).empty());

  app.type("theme:");
  Tree filtered = app.wait_for(
      [](const Tree& t) {
        // The whole query typed: "theme" alone also matches other commands loosely.
        const Element* first = t.find("palette/command:0");
        return first && t.text_of(*first).starts_with("Theme") && t.text("theme:", t.find("palette"));
      },
      "the palette to list the theme commands");
  std::vector<const Element*> shown = filtered.find_all("palette/command:*");
  for (const Element* e : shown) EXPECT_THAT(filtered.text_of(*e), HasSubstr("Theme"));
  EXPECT_GE(shown.size(), 4u);
  EXPECT_LT(shown.size(), rows.size());
  ASSERT_NE(filtered.text("Theme: dark"), nullptr);

  app.key("Escape");
  app.wait_until_gone("palette");
  // Closed, it opens again by its key, unfiltered.
  app.key("ctrl+k");
  app.wait_for([&](const Tree& t) { return t.find_all("palette/command:*").size() == rows.size(); },
               "the palette to open again with every row");
  // Under Wayland the window is closed by its key, which the palette's field would take.
  app.key("Escape");
  app.wait_until_gone("palette");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST_P(MainWindow, ThemeCommandsFromThePaletteRepaintTheWindow) {
  Fixture f;
  Desktop desk(options());
  Zorv app = desk.start({f.repo.path().string()});
  Point probe = app.wait_for_element("main-window").bounds.center();
  app.wait_for_pixel(probe, background(false));

  for (auto [query, dark] : {std::pair{"Theme: dark", true}, std::pair{"Theme: light", false}}) {
    SCOPED_TRACE(query);
    app.run_from_palette(query);
    app.wait_for_pixel(probe, background(dark));
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST_P(MainWindow, FollowsTheDesktopsDarkSchemeFromItsPortal) {
  Fixture f;
  DesktopOptions dark = options();
  dark.portal = true;
  dark.portal_config.scheme = 1;  // dark
  Desktop desk(dark);
  Zorv app = desk.start({f.repo.path().string()});
  app.wait_for_pixel(app.wait_for_element("main-window").bounds.center(), background(true));
  // Under Wayland the window decorations ask the portal too, so the program's question need not be first.
  const std::vector<std::string> calls = desk.portal()->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Settings.ReadOne"), calls.end());
  EXPECT_EQ(app.close(), 0) << app.log();
}

INSTANTIATE_TEST_SUITE_P(Sessions, MainWindow, ::testing::Values(Session::X11, Session::Wayland),
                         [](const ::testing::TestParamInfo<Session>& info) {
                           return info.param == Session::X11 ? "X11" : "Wayland";
                         });

}  // namespace
