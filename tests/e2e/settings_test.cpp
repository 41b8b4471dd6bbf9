// The Settings page in the running program: its entry points and closing, the Appearance
// pane's controls and code themes with what settings.toml keeps of them, and the General
// pane's open-in commands and config folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

Rgb rgb_of(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

struct Repo : zorv_testing::GitRepo {
  Repo() { commit_file("a.txt", "one\n", "First"); }
};

// Waits until the file holds `part`; its last text.
std::string wait_for_file(const fs::path& path, std::string_view part) {
  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + wait_limit(); std::chrono::steady_clock::now() < deadline;) {
    text = zorv_testing::read_file(path);
    if (text.find(part) != std::string::npos) break;
  }
  return text;
}

bool showing(const Tree& t, std::string_view pane_text) {
  const Element* content = t.find("settings-content");
  return content && t.text(pane_text, content);
}

TEST(Settings, EachEntryPointOpensItsPaneAndEscapeGoesBackToTheGraph) {
  Repo repo;
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  app.wait_for([](const Tree& t) { return t.has_focus("graph"); }, "the graph focused");

  struct Entry {
    const char* keys;        // empty: the palette's "Settings…"
    const char* pane_text;   // a text of the pane's own
    const char* focused;     // an element on the focus path
  } entries[] = {
      {"ctrl+comma", "The apps files open in, and where Lorvandel keeps its own.", "settings-page"},
      {"", "The apps files open in, and where Lorvandel keeps its own.", "settings-page"},
      {"ctrl+alt+k", "Every command and its shortcut.", "keymap-editor"},
      {"ctrl+alt+a", "About", "settings-page"},
  };
  for (const Entry& e : entries) {
    if (*e.keys) {
      app.key(e.keys);
    } else {
      app.run_from_palette("Settings…");
    }
    app.wait_for([&](const Tree& t) { return showing(t, e.pane_text) && t.has_focus(e.focused); }, e.pane_text);
    EXPECT_FALSE(app.tree().find("graph")) << e.pane_text;
    app.key("Escape");
    app.wait_for([](const Tree& t) { return !t.find("settings-page") && t.has_focus("graph"); }, "back on the graph");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Settings, AppearanceChangesApplyAtOnceAndSaveOneKeyEach) {
  Repo repo;
  Desktop desk;
  fs::path settings = desk.config_dir() / "settings.toml";
  zorv_testing::write_file(settings, "# Kept by hand\n[appearance]\ntheme = \"light\" # mine\n");
  StartOptions tall;
  tall.window_size = "1280x1000";  // the dark list in view without scrolling
  Zorv app = desk.start({repo.path().string()}, tall);
  app.key("ctrl+comma");
  app.click(app.wait_for_element("settings-section:2"));
  Element dark = app.wait_for_element("appearance-pane/theme/segment:2");
  Point probe = app.wait_for_element("settings-content").bounds.center();
  app.click(dark);
  app.wait_for_pixel({probe.x, probe.y - 200}, rgb_of(zorv_ui::theme::Theme(true, false).background));
  app.keep_screenshot("appearance-dark");
  std::string text = wait_for_file(settings, "theme = \"dark\"");
  EXPECT_EQ(text, "# Kept by hand\n[appearance]\ntheme = \"dark\" # mine\n");

  app.click(app.wait_for_element("appearance-pane/toasts/segment:2"));
  text = wait_for_file(settings, "toasts");
  EXPECT_EQ(text, "# Kept by hand\n[appearance]\ntheme = \"dark\" # mine\ntoasts = \"top-right\"\n");

  // A dark code theme by click, then the next one by Down, each redrawing the preview.
  Element one_dark = app.wait_for_element("code-themes-Dark/code-theme-Dark-one-dark");
  ASSERT_LT(one_dark.bounds.bottom(), 1000) << app.tree().describe();
  Tree before = app.tree();
  app.click(one_dark);
  text = wait_for_file(settings, "code_theme_dark = \"one-dark\"");
  EXPECT_NE(text.find("code_theme_dark = \"one-dark\""), std::string::npos) << text;
  Tree clicked = app.wait_for_change(before);
  app.key("Down");
  text = wait_for_file(settings, "code_theme_dark = \"");
  app.wait_for([&](const Tree&) { return zorv_testing::read_file(settings).find("one-dark") == std::string::npos; },
               "the next dark code theme saved");
  app.keep_screenshot("code-theme");
  EXPECT_TRUE(zorv_testing::read_file(settings).starts_with("# Kept by hand\n")) << zorv_testing::read_file(settings);
  (void)clicked;
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Settings, GeneralSavesTheEditorOnTabAndRevealsTheConfigFolder) {
  Repo repo;
  DesktopOptions options;
  options.portal = true;
  Desktop desk(options);
  fs::path settings = desk.config_dir() / "settings.toml";
  zorv_testing::write_file(settings, "# Mine\n[open_in]\nterminal = \"foot\" # kept\n");
  Zorv app = desk.start({repo.path().string()});
  app.key("ctrl+comma");
  app.click(app.wait_for_text("The first one found, e.g. zed"));
  app.wait_for([](const Tree& t) { return t.has_focus("settings-general"); }, "the editor input focused");
  app.type("myedit --line {path}");
  app.wait_for_text("myedit --line {path}");
  EXPECT_EQ(zorv_testing::read_file(settings), "# Mine\n[open_in]\nterminal = \"foot\" # kept\n");
  app.key("Tab");
  std::string text = wait_for_file(settings, "editor");
  EXPECT_EQ(text, "# Mine\n[open_in]\nterminal = \"foot\" # kept\neditor = \"myedit --line {path}\"\n");

  app.click(app.wait_for_element("reveal-config"));
  std::string wanted = "OpenURI.OpenDirectory";
  bool called = false;
  for (auto deadline = std::chrono::steady_clock::now() + wait_limit(); !called && std::chrono::steady_clock::now() < deadline;) {
    for (const auto& call : desk.portal()->calls()) called = called || call.starts_with(wanted);
  }
  EXPECT_TRUE(called);
  app.keep_screenshot("general");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
