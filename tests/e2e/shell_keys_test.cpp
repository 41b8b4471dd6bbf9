// Where the keyboard is in the main window, and the palette's key hints.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/small_repo.h"
#include "testing/temp_dir.h"

namespace {

using namespace zorv_testing::e2e;

using Fixture = SmallRepo;

TEST(ShellKeys, TheMainPaneHoldsTheKeyboardAfterStartAndAfterThePaletteCloses) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.wait_for([](const Tree& t) { return t.has_focus("centre-pane"); }, "the main pane to have the keyboard");
  // Escape and a second ctrl+k both have to close the palette. The second round opens it again
  // with ctrl+k, so each round ends by waiting until the main pane has the keyboard back.
  for (const char* close : {"Escape", "ctrl+k"}) {
    SCOPED_TRACE(close);
    app.key("ctrl+k");
    app.wait_for([](const Tree& t) { return t.has_focus("palette"); }, "the palette to have the keyboard");
    app.key(close);
    app.wait_until_gone("palette");
    app.wait_for([](const Tree& t) { return t.has_focus("centre-pane"); }, "the main pane to have it back");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(ShellKeys, ThePalettesKeyHintsAreWholeAndSixteenPixelsInFromTheEdge) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.key("ctrl+k");
  app.type("sidebar");
  Tree t = app.wait_for([](const Tree& t) { return t.find_with_text("palette/command:*", "Show or hide the sidebar"); },
                        "the sidebar toggle in the palette");
  const Element* row = t.find_with_text("palette/command:*", "Show or hide the sidebar");
  ASSERT_NE(row, nullptr);
  std::vector<const Text*> texts = t.texts_in(*row);
  ASSERT_FALSE(texts.empty());
  // The hint is taken as the last text in the row, after the command's title. The pointers refer
  // to the snapshot `t`, so `t` has to stay alive through the checks below.
  const Text* hint = texts.back();
  EXPECT_EQ(hint->text, "Ctrl+Alt+S") << t.describe();
  EXPECT_TRUE(hint->whole());
  // Measured between right edges with a tolerance of 1.5, so a gap of 14.5 to 17.5 passes.
  EXPECT_NEAR(row->bounds.right() - hint->bounds.right(), 16, 1.5);
  app.keep_screenshot("hints");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(ShellKeys, AKeymapEditedWhileRunningRebindsTheCommand) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.wait_for_element("sidebar-column");
  // Written only once the sidebar is on screen, so the running program has to pick the change up.
  zorv_testing::write_file(desk.config_dir() / "keymap.toml", "[view]\ntoggle-sidebar = \"alt-x\"\n");
  // The palette shows the new key once the file was read.
  app.wait_for(
      [&](const Tree& t) {
        // Until then the palette is opened again: it reads the keys when it opens.
        const Element* row = t.find_with_text("palette/command:*", "Show or hide the sidebar");
        if (row && t.text("Alt+X", row)) return true;
        // `t` was taken before this Escape and still holds the palette, so the reopening below
        // waits for a later poll. A palette without the row yet is left alone, which keeps
        // "sidebar" from being typed twice.
        if (row) app.key("Escape");
        if (!t.find("palette")) {
          app.key("ctrl+k");
          app.type("sidebar");
        }
        return false;
      },
      "the new key beside the sidebar toggle");
  // The wait ends with the palette open; it is closed first so that alt+x goes to the main window.
  app.key("Escape");
  app.wait_until_gone("palette");
  app.key("alt+x");
  app.wait_until_gone("sidebar-column");
  app.key("alt+x");
  app.wait_for_element("sidebar-column");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
