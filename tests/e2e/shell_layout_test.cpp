// The main window's frame as a user meets it: panels at their default widths, the toggle keys,
// the splitters under the mouse, the keyboard's place, the palette's hints, the back button,
// key bindings edited while running and the ways the program ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/small_repo.h"
#include "testing/temp_dir.h"

namespace {

using namespace zorv_testing::e2e;

using Fixture = SmallRepo;

double width_of(const Tree& t, std::string_view id) {
  const Element* e = t.find(id);
  return e ? e->bounds.width : -1;
}

// A splitter's grip carries its panel's slot name, as the panel's own view may: the grip is
// the thin one.
const Element* grip_in(const Tree& t, std::string_view slot) {
  for (const Element* e : t.find_all(slot)) {
    if (e->id == slot && std::min(e->bounds.width, e->bounds.height) <= 16) return e;
  }
  return nullptr;
}

Element grip(Zorv& app, std::string_view slot) {
  Tree t = app.wait_for([&](const Tree& t) { return grip_in(t, slot) != nullptr; }, "a splitter grip");
  return *grip_in(t, slot);
}

TEST(ShellLayout, PanelsTakeTheirDefaultWidthsAndToggleKeysHideThemOverARestart) {
  Fixture f;
  Desktop desk;
  {
    Zorv app = desk.start({f.repo.path().string()});
    Tree t = app.wait_for([](const Tree& t) { return t.find("inspector-column") && t.find("top-bar"); },
                          "the repository's panels");
    // 1280 px: sidebar 260, inspector 390, the centre keeps the rest.
    EXPECT_EQ(width_of(t, "sidebar-column"), 260) << t.describe();
    EXPECT_EQ(width_of(t, "inspector-column"), 390);
    EXPECT_EQ(width_of(t, "centre-pane"), 1280 - 260 - 390);
    EXPECT_EQ(t.find("top-bar")->bounds.height, 52);
    EXPECT_EQ(t.find("command-log-element"), nullptr);
    // Each splitter sits on its panel's inner edge.
    ASSERT_NE(grip_in(t, "sidebar"), nullptr);
    ASSERT_NE(grip_in(t, "inspector"), nullptr);
    EXPECT_NEAR(grip_in(t, "sidebar")->bounds.center().x, 260, 4);
    EXPECT_NEAR(grip_in(t, "inspector")->bounds.center().x, 1280 - 390, 4);
    EXPECT_EQ(grip_in(t, "command_log"), nullptr);

    app.key("ctrl+alt+s");
    app.wait_until_gone("sidebar-column");
    app.key("ctrl+alt+i");
    app.wait_until_gone("inspector-column");
    app.key("ctrl+shift+g");
    Tree log = app.wait_for([](const Tree& t) { return t.find("command-log-element") != nullptr; },
                            "the command log to open");
    EXPECT_EQ(log.find("command-log-element")->bounds.height, 260);
    EXPECT_EQ(width_of(log, "centre"), 1280);
    ASSERT_NE(grip_in(log, "command_log"), nullptr);
    // The main pane keeps the keyboard through the toggles.
    EXPECT_TRUE(log.has_focus("centre-pane")) << log.describe();
    app.keep_screenshot("panels-hidden");
    EXPECT_EQ(app.close(), 0) << app.log();
  }
  // The flags were saved: a second run shows the same panels.
  Zorv again = desk.start({f.repo.path().string()});
  Tree t = again.wait_for([](const Tree& t) { return t.find("centre-pane") != nullptr; }, "the repository");
  EXPECT_EQ(t.find("sidebar-column"), nullptr) << t.describe();
  EXPECT_EQ(t.find("inspector-column"), nullptr);
  again.key("ctrl+alt+s ctrl+alt+i");
  t = again.wait_for([](const Tree& t) { return t.find("sidebar-column") && t.find("inspector-column"); },
                     "both side panels back");
  EXPECT_EQ(width_of(t, "sidebar-column"), 260);
  EXPECT_EQ(again.close(), 0) << again.log();
}

TEST(ShellLayout, SplittersResizeCollapseAndResetUnderTheMouse) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  double y = 400;
  app.drag({grip(app, "sidebar").bounds.center().x, y}, {330, y});
  Tree wider = app.wait_for([](const Tree& t) { return std::abs(width_of(t, "sidebar-column") - 330) <= 2; },
                            "a sidebar 330 px wide");
  EXPECT_NEAR(width_of(wider, "centre-pane"), 1280 - 390 - width_of(wider, "sidebar-column"), 1);

  // Far past its narrowest, the sidebar collapses.
  app.drag({grip(app, "sidebar").bounds.center().x, y}, {60, y});
  app.wait_until_gone("sidebar-column");
  // The closing animation runs out.
  app.wait_until_gone("snap-shut-panel");
  // Its grip stays at the window's edge; dragging it out shows the sidebar again.
  Element edge = grip(app, "sidebar");
  EXPECT_LE(edge.bounds.x, 4);
  app.drag({edge.bounds.center().x, y}, {300, y});
  app.wait_for_element("sidebar-column");

  // The inspector's grip widens it leftwards, up to what leaves the centre 480 px (1280 - 330
  // - 480 = 470); a double-click resets it.
  app.drag({grip(app, "inspector").bounds.center().x, y}, {1280 - 450, y});
  app.wait_for([](const Tree& t) { return std::abs(width_of(t, "inspector-column") - 450) <= 2; },
               "an inspector 450 px wide");
  app.double_click({grip(app, "inspector").bounds.center().x, y});
  app.wait_for([](const Tree& t) { return width_of(t, "inspector-column") == 390; }, "the inspector reset to 390");

  // A drop right before the quit is saved too.
  app.drag({grip(app, "sidebar").bounds.center().x, y}, {340, y});
  EXPECT_EQ(app.close(), 0) << app.log();
  std::string state = zorv_testing::read_file(desk.state_dir() / "state.toml");
  size_t at = state.find("sidebar = ");
  ASSERT_NE(at, std::string::npos) << state;
  EXPECT_NEAR(std::stoi(state.substr(at + 10)), 340, 2) << state;
}

}  // namespace
