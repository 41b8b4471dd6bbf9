// The Settings page in the running program: its entry points and closing, the Appearance
// pane's controls and code themes with what settings.toml keeps of them, and the General
// pane's open-in commands and config folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_ui/theme/theme.h"
#include "zorv_update/version.h"

namespace {

using ::testing::HasSubstr;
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

// The keyword colour a dark code theme gives code.
Rgb dark_keyword(std::string_view theme) {
  return rgb_of(zorv_ui::theme::Theme(true, false).with_code_theme(theme).code_colors().syntax[2]);
}

// The last text on screen that holds `part` (the dark list's preview comes after the light one's).
const Text* last_text(const Tree& t, std::string_view part) {
  const Text* found = nullptr;
  for (const Text& x : t.texts)
    if (x.text.find(part) != std::string::npos) found = &x;
  return found;
}

// How many pixels of the last text holding `line` are near `colour`, once at least `least`
// are: the glyphs of its keywords painted in that colour.
size_t wait_for_coloured(Zorv& app, std::string_view line, Rgb colour, size_t least, std::string_view what) {
  size_t seen = 0;
  for (auto deadline = std::chrono::steady_clock::now() + wait_limit(); std::chrono::steady_clock::now() < deadline;) {
    Tree t = app.tree();
    if (const Text* text = last_text(t, line)) {
      seen = app.screenshot().count(text->visible, colour, 16);
      if (seen >= least) return seen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  app.keep_screenshot("coloured");
  ADD_FAILURE() << what << ": " << seen << " pixels near " << to_string(colour) << " in \"" << line << "\"";
  return seen;
}

// Waits until the file holds `part`; its last text.
std::string wait_for_file(const fs::path& path, std::string_view part) {
  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + wait_limit(); std::chrono::steady_clock::now() < deadline;) {
    text = zorv_testing::read_file(path);
    if (text.find(part) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
  repo.commit_file("src/lib.rs", "pub fn answer() -> u32 {\n    42\n}\n", "Add the library");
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

  // A dark code theme by click, then the next one by Down, each redrawing the dark preview
  // in its keyword colour.
  const std::string keywords = "pub struct Branch {";
  Element one_dark = app.wait_for_element("code-themes-Dark/code-theme-Dark-one-dark");
  ASSERT_LT(one_dark.bounds.bottom(), 1000) << app.tree().describe();
  app.click(one_dark);
  text = wait_for_file(settings, "code_theme_dark = \"one-dark\"");
  EXPECT_THAT(text, HasSubstr("code_theme_dark = \"one-dark\""));
  wait_for_coloured(app, keywords, dark_keyword("one-dark"), 3, "the preview in One Dark");
  app.key("Down");
  text = wait_for_file(settings, "code_theme_dark = \"dracula\"");
  EXPECT_EQ(text, "# Kept by hand\n[appearance]\ntheme = \"dark\" # mine\ntoasts = \"top-right\"\ncode_theme_dark = \"dracula\"\n");
  wait_for_coloured(app, keywords, dark_keyword("dracula"), 3, "the preview in Dracula");
  EXPECT_EQ(app.screenshot().count(last_text(app.tree(), keywords)->visible, dark_keyword("one-dark"), 16), 0u);
  app.keep_screenshot("code-theme");

  // "Top right" puts the next toast in the window's top right corner.
  app.key("Escape");
  app.wait_for([](const Tree& t) { return !t.find("settings-page") && t.has_focus("graph"); }, "back on the graph");
  app.key("ctrl+z");
  Text toast = app.wait_for_text("Nothing to undo");
  Tree shown = app.tree();
  EXPECT_GT(toast.bounds.x, shown.width / 2) << shown.describe();
  EXPECT_LT(toast.bounds.y, shown.height / 2) << shown.describe();

  // The inspector's diff of a Rust file draws its keywords in the chosen dark theme's colour.
  app.click(app.wait_for_text("Add the library"));
  // (The id holds a "/", so it is looked up whole rather than as a path.)
  auto file_row = [](const Tree& t) -> const Element* {
    for (const Element& e : t.elements)
      if (e.id == "file-src/lib.rs") return &e;
    return nullptr;
  };
  app.click(*file_row(app.wait_for([&](const Tree& t) { return file_row(t) != nullptr; }, "the commit's file")));
  wait_for_coloured(app, "pub fn answer() -> u32 {", dark_keyword("dracula"), 3, "the diff in Dracula");
  app.keep_screenshot("diff-dracula");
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

// The element id of the row (of those matching `rows`) that shows `text`, with its number.
std::string row_number(const Tree& t, std::string_view rows, std::string_view text) {
  const Element* row = t.find_with_text(rows, text);
  if (!row) return "";
  return row->id.substr(row->id.find(':') + 1);
}

// Types `query` into the keymap filter and gives the number of the row titled `title` once
// the whole query is in the filter (each key refilters and renumbers the rows).
std::string keymap_row(Zorv& app, const std::string& query, std::string_view title) {
  app.type(query);
  Tree t = app.wait_for(
      [&](const Tree& x) {
        return x.text(query, x.find("keymap-editor")) && x.find_with_text("keymap-command:*", title);
      },
      title);
  return row_number(t, "keymap-command:*", title);
}

TEST(Settings, ProfilesEditsReachTheProfileFile) {
  Repo repo;
  Desktop desk;
  fs::path file = desk.config_dir() / "profiles" / "personal.toml";
  zorv_testing::write_file(file, "# my profile\nname = \"Personal\"\n\n[identity]\nemail = \"old@home\" # mine\n\n[[repos]]\npath = \"" +
                                     repo.path().string() + "\"\n");
  Zorv app = desk.start({repo.path().string()});
  app.key("ctrl+comma");
  app.click(app.wait_for_element("settings-section:1"));
  app.wait_for_element("settings-profile-form");
  // The profile's name, then the identity's email; Tab leaves each input.
  Tree t = app.tree();
  const Element* form = t.find("settings-profile-form");
  ASSERT_TRUE(form);
  const Text* name = t.text("Personal", form);
  ASSERT_TRUE(name);
  app.click_into(*name);
  app.key("ctrl+a");
  app.type("Home");
  app.key("Tab");
  app.wait_for([](const Tree& x) { return x.text("Home", x.find("settings-profile:0")) != nullptr; }, "the list shows the new name");
  app.click_into(app.wait_for_text("old@home"));
  app.key("ctrl+a");
  app.type("me@home");
  app.key("Tab");
  std::string text = wait_for_file(file, "me@home");
  EXPECT_EQ(text, "# my profile\nname = \"Home\"\n\n[identity]\nemail = \"me@home\" # mine\n\n[[repos]]\npath = \"" +
                      repo.path().string() + "\"\n");

  // A bad accent: the store's refusal under the input, the file unchanged.
  app.click_into(app.wait_for_text("#451220"));
  app.key("ctrl+a");
  app.type("#12345");
  app.key("Tab");
  app.wait_for_text("`accent` is \"#12345\", but it must be a colour like #0A84FF");
  EXPECT_EQ(zorv_testing::read_file(file), text);

  // A new profile is listed and shown, with a file of its own.
  auto profile_files = [&] {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) n += entry.path().extension() == ".toml";
    return n;
  };
  app.click(app.wait_for_element("new-profile"));
  app.wait_for([](const Tree& x) { return x.find("settings-profile:1") != nullptr; }, "the new profile listed");
  app.wait_for([&](const Tree&) { return profile_files() == 2; }, "the new profile's file");
  app.keep_screenshot("profiles");

  // Delete…, then its confirmation: the new profile's file goes, the first one stays.
  app.click(app.scroll_to_text("settings-content", "Delete…"));
  app.click(app.wait_for_element("confirm-delete-profile"));
  app.wait_for([](const Tree& x) { return x.find("settings-profile:1") == nullptr; }, "one profile listed");
  app.wait_for([&](const Tree&) { return profile_files() == 1; }, "the new profile's file removed");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Settings, ARecordedKeyRebindsAndGoesNoFurther) {
  Repo repo;
  Desktop desk;
  fs::path keymap = desk.config_dir() / "keymap.toml";
  zorv_testing::write_file(keymap, "# my keys\n");
  Zorv app = desk.start({repo.path().string()});
  app.wait_for_element("sidebar-column");
  app.key("ctrl+alt+k");
  app.wait_for([](const Tree& t) { return t.has_focus("keymap-editor"); }, "the filter focused");
  std::string n = keymap_row(app, "sidebar", "Show or hide the sidebar");
  app.click(app.wait_for_element("record:" + n));
  app.wait_for_text("Press a key… (Esc cancels)");
  app.key("ctrl+shift+y");
  app.wait_for_text("Ctrl+Shift+Y");
  EXPECT_TRUE(app.tree().find("settings-page"));  // the key was the recording's alone
  std::string text = wait_for_file(keymap, "secondary-shift-y");
  EXPECT_TRUE(text.starts_with("# my keys\n")) << text;

  // Escape cancels a recording and leaves the page open; Ctrl+Q is recorded, not run.
  app.click(app.wait_for_element("record:" + n));
  app.key("Escape");
  app.wait_for_text("Ctrl+Shift+Y");
  EXPECT_TRUE(app.tree().find("settings-page"));
  app.click_into(app.wait_for_text("sidebar"));
  app.key("ctrl+a BackSpace");
  std::string q = keymap_row(app, "quit", "Quit");
  app.click(app.wait_for_element("record:" + q));
  app.key("ctrl+q");
  app.wait_for_text("Ctrl+Q");
  EXPECT_TRUE(app.running());

  EXPECT_EQ(app.close(), 0) << app.log();
}

// A recorded key works once the page is closed and the old one no longer does; Reset takes
// the entry out of keymap.toml again and the old key comes back.
TEST(Settings, ARecordedKeyActsAfterTheCloseAndResetRemovesIt) {
  Repo repo;
  Desktop desk;
  fs::path keymap = desk.config_dir() / "keymap.toml";
  zorv_testing::write_file(keymap, "# my keys\n");
  Zorv app = desk.start({repo.path().string()});
  app.wait_for_element("sidebar-column");
  auto open_row = [&]() {
    app.key("ctrl+alt+k");
    app.wait_for([](const Tree& t) { return t.has_focus("keymap-editor"); }, "the filter focused");
    return keymap_row(app, "sidebar", "Show or hide the sidebar");
  };
  std::string n = open_row();
  app.click(app.wait_for_element("record:" + n));
  app.wait_for_text("Press a key… (Esc cancels)");
  app.key("ctrl+shift+y");
  app.wait_for_text("Ctrl+Shift+Y");
  wait_for_file(keymap, "secondary-shift-y");
  EXPECT_EQ(zorv_testing::read_file(keymap), "# my keys\n\n[view]\ntoggle-sidebar = \"secondary-shift-y\"\n");
  app.key("Escape");
  app.wait_for([](const Tree& t) { return !t.find("settings-page") && t.has_focus("graph"); }, "back on the graph");

  app.key("ctrl+shift+y");
  app.wait_for([](const Tree& t) { return !t.find("sidebar-column"); }, "the sidebar hidden by the recorded key");
  app.key("ctrl+shift+y");
  app.wait_for_element("sidebar-column");
  app.key("ctrl+alt+s");
  app.key("ctrl+shift+y");
  app.wait_for([](const Tree& t) { return !t.find("sidebar-column"); }, "hidden again: the old key did nothing");
  app.key("ctrl+shift+y");
  app.wait_for_element("sidebar-column");

  n = open_row();
  app.click(app.wait_for_element("reset:" + n));
  app.wait_for([&](const Tree&) { return zorv_testing::read_file(keymap).find("secondary-shift-y") == std::string::npos; },
               "the entry gone from keymap.toml");
  EXPECT_TRUE(zorv_testing::read_file(keymap).starts_with("# my keys\n")) << zorv_testing::read_file(keymap);
  app.key("Escape");
  app.wait_for([](const Tree& t) { return !t.find("settings-page") && t.has_focus("graph"); }, "back on the graph");
  app.key("ctrl+alt+s");
  app.wait_for([](const Tree& t) { return !t.find("sidebar-column"); }, "the old key hides the sidebar again");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Settings, AboutShowsTheBuildAndCopiesTheVersion) {
  Repo repo;
  DesktopOptions options;
  options.portal = true;
  Desktop desk(options);
  Zorv app = desk.start({repo.path().string()});
  app.key("ctrl+alt+a");
  Tree t = app.wait_for([](const Tree& x) { return x.text_containing("Version ") != nullptr; }, "the version line");
  std::string line = t.text_containing("Version ")->text;
  ASSERT_THAT(line, HasSubstr(" · built "));
  std::string version = line.substr(8, line.find(" · built ") - 8);
  std::string date = line.substr(line.find(" · built ") + std::string(" · built ").size());
  // The version and date crash reports and the update check give.
  EXPECT_EQ(version, zorv_update::kRunningVersion) << line;
  EXPECT_EQ(date, zorv_update::kBuildDate) << line;
  EXPECT_TRUE(t.text("Lorvandel End-User Licence Agreement"));

  app.click(app.wait_for_element("about-text/segment:1"));
  app.wait_for_text("Third-party notices");
  app.wait_for_text("libgit2");
  app.keep_screenshot("about-notices");

  app.click(app.wait_for_element("about-copy"));
  app.wait_for_text("Copied");
  auto copied = desk.x().clipboard_text(wait_limit());
  EXPECT_EQ(copied, "Lorvandel " + version + " (built " + date + ", linux x86_64)");
  app.wait_for_text("Copy version");

  app.click(app.wait_for_element("about-website"));
  bool called = false;
  for (auto deadline = std::chrono::steady_clock::now() + wait_limit(); !called && std::chrono::steady_clock::now() < deadline;) {
    for (const auto& call : desk.portal()->calls()) called = called || call.starts_with("OpenURI.OpenURI ");
  }
  EXPECT_TRUE(called);
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
