// Profiles and appearance in the running program: switching the theme and
// what settings.toml keeps of it, switching profiles and coming back to them after a restart, a
// repository whose folder went away, and adding repositories through the desktop's folder
// chooser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_ui/theme/theme.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

Rgb background(bool dark) {
  frame::Rgba c = zorv_ui::theme::Theme(dark, false).background.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// A repository with one commit.
struct Repo : zorv_testing::GitRepo {
  explicit Repo(std::string_view file) { commit_file(file, "one\n", "First"); }
};

// The id of the X server's root window, which takes the keyboard from the program's window.
std::string root_window(const Desktop& desk) {
  std::string command = "DISPLAY=" + desk.display() + " xdotool search --maxdepth 0 ''";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  EXPECT_FALSE(out.empty()) << "no root window on " << desk.display();
  return out;
}

std::string title_of(const fs::path& repo) { return repo.filename().string(); }

void write_profile(const Desktop& desk, std::string_view id, std::string_view name, const fs::path& repo) {
  zorv_testing::write_file(desk.config_dir() / "profiles" / (std::string(id) + ".toml"),
                           "name = \"" + std::string(name) + "\"\n\n[[repos]]\npath = \"" + repo.string() + "\"\n");
}

TEST(Appearance, ThemeFromThePaletteIsSavedAndAHandEditSwitchesBack) {
  Repo repo("a.txt");
  Desktop desk;
  fs::path settings = desk.config_dir() / "settings.toml";
  zorv_testing::write_file(settings, "# Kept by hand\n[appearance]\ntheme = \"light\"\n");
  Zorv app = desk.start({repo.path().string()});
  Point probe = app.wait_for_element("main-window").bounds.center();
  app.wait_for_pixel(probe, background(false));

  app.run_from_palette("Theme: dark");
  app.wait_for_pixel(probe, background(true));
  app.keep_screenshot("dark");
  // The store writes the one key; the user's comment stays.
  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + wait_limit(); std::chrono::steady_clock::now() < deadline;) {
    text = zorv_testing::read_file(settings);
    if (text.find("theme = \"dark\"") != std::string::npos) break;
  }
  EXPECT_THAT(text, HasSubstr("theme = \"dark\""));
  EXPECT_TRUE(text.starts_with("# Kept by hand\n")) << text;

  // The file edited while the program runs brings the light theme back.
  zorv_testing::write_file(settings, "# Kept by hand\n[appearance]\ntheme = \"light\"\n");
  app.wait_for_pixel(probe, background(false));
  app.keep_screenshot("light");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Profiles, SwitchingFromThePaletteOpensTheProfilesRepositoryAndARestartComesBack) {
  Repo home("home.txt");
  Repo work("work.txt");
  Desktop desk;
  write_profile(desk, "personal", "Personal", home.path());
  write_profile(desk, "work", "Work", work.path());
  {
    Zorv app = desk.start();
    app.wait_for_title(title_of(home.path()));
    app.run_from_palette("Switch to profile Work");
    app.wait_for_title(title_of(work.path()));
    EXPECT_EQ(app.close(), 0) << app.log();
  }
  Zorv again = desk.start();
  again.wait_for_title(title_of(work.path()));
  // Back to the first profile the same way.
  again.run_from_palette("Switch to profile Personal");
  again.wait_for_title(title_of(home.path()));
  EXPECT_EQ(again.close(), 0) << again.log();
}

TEST(Profiles, ARepositoryWhoseFolderWentAwayIsClosedOnTheNextActivation) {
  Repo repo("a.txt");
  Desktop desk;
  write_profile(desk, "personal", "Personal", repo.path());
  Zorv app = desk.start({repo.path().string()});
  app.wait_for_title(title_of(repo.path()));
  fs::remove_all(repo.path());
  // The window loses the keyboard to the root window and gets it back.
  desk.xdotool({"windowfocus", "--sync", root_window(desk)});
  desk.xdotool({"windowfocus", "--sync", std::to_string(app.window())});
  app.wait_for_title("Lorvandel");
  app.wait_for_element("welcome");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Profiles, AddingThroughTheFolderChooserWritesTheProfileAndOpensTheRepository) {
  Repo first("a.txt");
  Repo added("b.txt");
  zorv_testing::TempDir plain("plain-folder");
  DesktopOptions options;
  options.portal = true;
  Desktop desk(options);
  write_profile(desk, "personal", "Personal", first.path());
  Zorv app = desk.start({first.path().string()});
  app.wait_for_title(title_of(first.path()));

  desk.portal()->queue_chooser_answer({added.path().string(), plain.path().string()});
  app.run_from_palette("Add a repository…");
  app.wait_for_title(title_of(added.path()));
  auto options_seen = desk.portal()->chooser_options();
  EXPECT_THAT(options_seen["directory"], HasSubstr("true"));
  EXPECT_THAT(options_seen["multiple"], HasSubstr("true"));
  EXPECT_THAT(options_seen["accept_label"], HasSubstr("Add"));

  std::string profile = zorv_testing::read_file(desk.config_dir() / "profiles" / "personal.toml");
  EXPECT_THAT(profile, HasSubstr(fs::canonical(added.path()).string()));
  EXPECT_THAT(profile, Not(HasSubstr(plain.path().filename().string())));
  // The plain folder's refusal stays on screen as the sidebar's last row, below the added
  // repository's refs; a click clears it.
  auto tree = app.wait_for(
      [](const Tree& t) {
        return t.text_containing("Could not add \u201c") != nullptr && t.find("sidebar-rows/entry:*") != nullptr;
      },
      "the notice row below the refs");
  const auto* notice = tree.find("sidebar-view/notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_THAT(tree.text_of(*notice), HasSubstr(plain.path().filename().string().substr(0, 6)));
  app.click(*notice);
  app.wait_until_gone("notice");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// Every way of adding a repository besides the first-run steps, each in a run of its own.
struct WayIn {
  const char* name;
  bool repo_open;  // the window shows a repository, else the welcome screen
  void (*ask)(Zorv&);
};

void click_welcome_add(Zorv& app) { app.click(app.wait_for_element("welcome-add")); }
void press_add_key(Zorv& app) { app.key("ctrl+alt+o"); }
void pick_add_in_picker(Zorv& app) {
  app.key("ctrl+o");
  app.click(app.wait_for_element("repo-picker/add"));
}
void add_in_settings(Zorv& app) {
  app.key("ctrl+comma");
  app.click(app.wait_for_element("settings-section:1"));
  app.wait_for_element("settings-profile-form");
  app.click(app.scroll_to_text("settings-content", "Add a repository…"));
}

const WayIn kWaysIn[] = {
    {"the welcome screen's button", false, click_welcome_add},
    {"the add key on the welcome screen", false, press_add_key},
    {"the picker's entry over the welcome screen", false, pick_add_in_picker},
    {"the add key over a repository", true, press_add_key},
    {"the picker's entry over a repository", true, pick_add_in_picker},
    {"the profiles settings", true, add_in_settings},
};

// A desktop past its first run, started on the repository when the way in wants one open;
// otherwise its profile lists nothing and the welcome screen shows.
Zorv start_for(Desktop& desk, const WayIn& way, const fs::path& repo) {
  zorv_testing::write_file(desk.state_dir() / "state.toml", "version = 1\nonboarded = true\n");
  if (way.repo_open) {
    write_profile(desk, "personal", "Personal", repo);
  } else {
    zorv_testing::write_file(desk.config_dir() / "profiles" / "personal.toml", "name = \"Personal\"\n");
  }
  Zorv app = way.repo_open ? desk.start({repo.string()}) : desk.start();
  app.wait_for_element(way.repo_open ? "commits/commit:0" : "welcome");
  return app;
}

// Where the answer of each way in shows: the welcome screen and the settings under their
// buttons, over a repository a toast.
std::string notice_place(const WayIn& way) {
  if (way.ask == add_in_settings) return "settings-page/chooser-notice";
  return way.repo_open ? "toast:*" : "welcome/chooser-notice";
}

// Without a file-chooser portal (no session bus here) each way in says that the chooser could
// not open, and how a repository still opens, where the user asked.
TEST(AddingRepositories, WithoutAFolderChooserEachWayInNamesTheCommandLine) {
  const std::string said = "The folder chooser could not be opened (";
  const std::string way_out = "Open a repository by naming its folder on the command line: zorv\u00A0<folder>";
  Repo repo("a.txt");
  for (const WayIn& way : kWaysIn) {
    SCOPED_TRACE(way.name);
    Desktop desk;
    Zorv app = start_for(desk, way, repo.path());
    way.ask(app);
    const std::string place = notice_place(way);
    // On screen, not clipped away.
    Tree t = app.wait_for(
        [&](const Tree& x) {
          const Element* notice = x.find(place);
          const Text* text = notice ? x.text_containing(said, notice) : nullptr;
          return text && text->whole() && text->text.find(way_out) != std::string::npos;
        },
        "the notice in " + place);
    if (const Element* sidebar = t.find("sidebar-view")) {
      EXPECT_EQ(t.text_containing(way_out, sidebar), nullptr) << "the sidebar keeps its own notices";
    }
    // Both themes, to look at: the settings file switches to dark while the program runs.
    const std::string shot = "way-" + std::to_string(&way - kWaysIn);
    app.keep_screenshot(shot + "-light");
    auto colour = [&](const Tree& x) {
      const Text* text = x.text_containing(way_out, x.find(place));
      return text && !text->runs.empty() ? text->runs.front().color : std::string();
    };
    const std::string light = colour(t);
    zorv_testing::write_file(desk.config_dir() / "settings.toml", "[appearance]\ntheme = \"dark\"\n");
    app.wait_for([&](const Tree& x) { return !colour(x).empty() && colour(x) != light; },
                 "the notice in the dark theme");
    app.keep_screenshot(shot + "-dark");
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

// With the desktop's folder chooser each way in adds the folder chosen: to the active profile,
// opened at once, or from the settings to the profile shown there.
TEST(AddingRepositories, WithTheFolderChooserEachWayInAddsTheChosenFolder) {
  Repo repo("a.txt");
  for (const WayIn& way : kWaysIn) {
    SCOPED_TRACE(way.name);
    Repo added("b.txt");
    DesktopOptions options;
    options.portal = true;
    Desktop desk(options);
    const fs::path profile = desk.config_dir() / "profiles" / "personal.toml";
    Zorv app = start_for(desk, way, repo.path());
    desk.portal()->queue_chooser_answer({added.path().string()});
    way.ask(app);
    app.wait_for(
        [&](const Tree&) {
          return zorv_testing::read_file(profile).find(fs::canonical(added.path()).string()) != std::string::npos;
        },
        "the chosen folder in the profile");
    if (way.ask != add_in_settings) app.wait_for_title(title_of(added.path()));
    EXPECT_EQ(app.tree().find("chooser-notice"), nullptr);
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

}  // namespace
