// The main window's frame as a user meets it: panels at their default widths, the toggle keys,
// the splitters under the mouse, the keyboard's place, the palette's hints, the back button,
// key bindings edited while running and the ways the program ends.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace {

using namespace zorv_testing::e2e;

struct Fixture {
  zorv_testing::GitRepo repo;
  Fixture() {
    repo.commit_file("README.md", "# fixture\n", "First");
    repo.commit_file("src/main.c", "int main(void) { return 0; }\n", "Add the program");
  }
};

double width_of(const Tree& t, std::string_view id) {
  const Element* e = t.find(id);
  return e ? e->bounds.width : -1;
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
    ASSERT_NE(t.find("sidebar"), nullptr);
    EXPECT_NEAR(t.find("sidebar")->bounds.center().x, 260, 4);
    EXPECT_NEAR(t.find("inspector")->bounds.center().x, 1280 - 390, 4);
    EXPECT_EQ(t.find("command_log"), nullptr);

    app.key("ctrl+alt+s");
    app.wait_until_gone("sidebar-column");
    app.key("ctrl+alt+i");
    app.wait_until_gone("inspector-column");
    app.key("ctrl+shift+g");
    Tree log = app.wait_for([](const Tree& t) { return t.find("command-log-element") != nullptr; },
                            "the command log to open");
    EXPECT_EQ(log.find("command-log-element")->bounds.height, 260);
    EXPECT_EQ(width_of(log, "centre"), 1280);
    ASSERT_NE(log.find("command_log"), nullptr);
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
  Element grip = app.wait_for_element("sidebar");
  double y = 400;
  app.drag({grip.bounds.center().x, y}, {330, y});
  Tree wider = app.wait_for([](const Tree& t) { return width_of(t, "sidebar-column") > 300; }, "a wider sidebar");
  EXPECT_NEAR(width_of(wider, "sidebar-column"), 330, 2);
  EXPECT_NEAR(width_of(wider, "centre-pane"), 1280 - 390 - width_of(wider, "sidebar-column"), 1);

  // Far past its narrowest, the sidebar collapses.
  grip = app.wait_for_element("sidebar");
  app.drag({grip.bounds.center().x, y}, {60, y});
  app.wait_until_gone("sidebar-column");
  // The closing animation runs out.
  app.wait_until_gone("snap-shut-panel");
  // Its grip stays at the window's edge; dragging it out shows the sidebar again.
  grip = app.wait_for_element("sidebar");
  EXPECT_LE(grip.bounds.x, 4);
  app.drag({grip.bounds.center().x, y}, {300, y});
  app.wait_for_element("sidebar-column");

  // The inspector's grip widens it leftwards; a double-click resets it.
  grip = app.wait_for_element("inspector");
  app.drag({grip.bounds.center().x, y}, {1280 - 500, y});
  app.wait_for([](const Tree& t) { return width_of(t, "inspector-column") > 450; }, "a wider inspector");
  grip = app.wait_for_element("inspector");
  app.double_click({grip.bounds.center().x, y});
  app.wait_for([](const Tree& t) { return width_of(t, "inspector-column") == 390; }, "the inspector reset to 390");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
