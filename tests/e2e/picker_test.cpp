// The repository picker in the running program: Ctrl+O over the window, the filter, the arrows
// and Enter switching the shown repository, Escape giving the keyboard back; Ctrl+2, a row's
// menu, the profile list opened by resting on the switcher and by clicks, and "Manage
// profiles…".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/recording_app.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_ui/theme/theme.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

Rgb rgb(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// Repositories with the names given, one commit each, in one folder.
struct NamedRepos {
  zorv_testing::TempDir root{"picker-repos"};
  explicit NamedRepos(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      auto made = zorv_testing::sh("git init -q " + name + " && cd " + name +
                                       " && git -c user.name=T -c user.email=t@example.com commit -q --allow-empty -m First",
                                   root.path());
      EXPECT_TRUE(made.ok()) << made.err;
    }
  }
  fs::path path(std::string_view name) const { return root.path() / name; }
};

void write_profile(const Desktop& desk, const NamedRepos& repos, const std::vector<std::string>& names) {
  std::string text = "name = \"Personal\"\n";
  for (const auto& name : names) text += "\n[[repos]]\npath = \"" + repos.path(name).string() + "\"\n";
  zorv_testing::write_file(desk.config_dir() / "profiles" / "personal.toml", text);
}

// The names the picker lists, top to bottom.
std::vector<std::string> listed(const Tree& t) {
  std::vector<std::string> names;
  for (const Element* row : t.find_all("picker-repos/repo:*")) {
    // The tile's initial comes first, then the name.
    auto texts = t.texts_in(*row);
    names.push_back(texts.size() > 1 ? texts[1]->text : "");
  }
  return names;
}

// Opens the picker and waits until its surface stands at its full size and has faded in.
Tree open_picker(Zorv& app, bool dark, bool from_palette = false) {
  if (from_palette) {
    app.run_from_palette("Switch repository…");
  } else {
    app.key("ctrl+o");
  }
  Tree t = app.wait_for(
      [](const Tree& x) {
        const Element* surface = x.find("repo-picker");
        return surface && x.find("repo-picker/repo:0") && x.find("repo-picker/clone") &&
               x.has_focus("repo-picker");
      },
      "the picker with its rows and the keyboard");
  const Element* surface = t.find("repo-picker");
  app.wait_for_pixel({surface->bounds.x + 3, surface->bounds.center().y}, rgb(zorv_ui::theme::Theme(dark, false).elevated));
  return app.tree();
}

TEST(Picker, FilterArrowsAndEnterSwitchTheRepositoryAndEscapeGivesTheKeyboardBack) {
  NamedRepos repos({"alpha", "beta", "gamma"});
  Desktop desk;
  write_profile(desk, repos, {"alpha", "beta", "gamma"});
  Zorv app = desk.start();
  app.wait_for_title("alpha");
  app.wait_for_element("commits/commit:0");
  std::optional<std::string> before = app.tree().focused;

  Tree t = open_picker(app, false);
  const Element* surface = t.find("repo-picker");
  EXPECT_EQ(surface->bounds.width, 320) << t.describe();
  // Switcher, filter row, three 32 px rows, the add and clone entries: nothing collapsed.
  const Element* list = t.find("repo-picker/picker-repos");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->bounds.height, 3 * 32);
  EXPECT_TRUE(surface->bounds.contains(t.find("repo-picker/clone")->bounds));
  EXPECT_EQ(listed(t), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_NE(t.text("Find a repository", surface), nullptr);
  EXPECT_NE(t.text("Add repository…", surface), nullptr);
  app.keep_screenshot("light");

  // The filter narrows the list; Enter opens the best match.
  app.type("gam");
  app.wait_for([](const Tree& x) { return listed(x) == std::vector<std::string>{"gamma"}; }, "only gamma listed");
  app.key("Return");
  app.wait_for_title("gamma");
  app.wait_until_gone("repo-picker");

  // Now alpha was shown before gamma and is highlighted; Down moves on to beta.
  open_picker(app, false);
  app.key("Down Return");
  app.wait_for_title("beta");
  app.wait_until_gone("repo-picker");

  // From the palette; Escape closes it and the keyboard goes back where it was.
  app.wait_for_element("commits/commit:0");
  before = app.wait_for([](const Tree& x) { return x.focused.has_value(); }, "a focused pane").focused;
  open_picker(app, false, true);
  app.key("Escape");
  app.wait_until_gone("repo-picker");
  Tree after = app.wait_for([&](const Tree& x) { return x.focused == before; }, "the keyboard back on " + *before);
  EXPECT_EQ(after.title, "beta");

  // In the dark theme too.
  app.run_from_palette("Theme: dark");
  app.wait_until_gone("palette");
  open_picker(app, true);
  app.keep_screenshot("dark");
  app.key("Escape");
  app.wait_until_gone("repo-picker");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// Right-clicks the picker's row `name` and waits for its menu.
Tree row_menu(Zorv& app, const std::string& name) {
  Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text("picker-repos/repo:*", name); }, "the row " + name);
  app.click(*t.find_with_text("picker-repos/repo:*", name), 3);
  return app.wait_for([](const Tree& x) { return x.find("menu-panel:0/item:0") != nullptr; }, "the row's menu");
}

void choose(Zorv& app, const std::string& label) {
  Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text("menu-panel:0/item:*", label); }, label);
  app.click(*t.find_with_text("menu-panel:0/item:*", label));
  app.wait_until_gone("menu-panel:0");
}

TEST(Picker, CtrlTwoTheRowMenuAndManageProfiles) {
  NamedRepos repos({"alpha", "beta", "gamma"});
  zorv_testing::TempDir bin("picker-bin");
  recording_app(bin.path(), "code");
  DesktopOptions options;
  options.portal = true;
  Desktop desk(options);
  write_profile(desk, repos, {"alpha", "beta", "gamma"});
  StartOptions start;
  start.env = {{"PATH", bin.path().string() + ":" + std::getenv("PATH")}};
  Zorv app = desk.start({}, start);
  app.wait_for_title("alpha");

  // Ctrl+2 opens the second row listed, whichever is highlighted.
  open_picker(app, false);
  app.key("ctrl+2");
  app.wait_for_title("beta");
  app.wait_until_gone("repo-picker");

  open_picker(app, false);
  Tree menu = row_menu(app, "gamma");
  std::vector<std::string> items;
  for (const Element* item : menu.find_all("menu-panel:0/item:*")) items.push_back(menu.text_of(*item));
  EXPECT_EQ(items, (std::vector<std::string>{"Open in editor", "Open in terminal", "Show in file manager",
                                             "Remove from Personal"}));
  app.wait_for_pixel({menu.find("menu-panel:0")->bounds.x + 3, menu.find("menu-panel:0")->bounds.center().y},
                     rgb(zorv_ui::theme::Theme(false, false).elevated));
  app.keep_screenshot("row-menu");

  choose(app, "Open in editor");
  std::string gamma = repos.path("gamma").string();
  EXPECT_EQ(wait_for_file(bin.path() / "code.log"), "cwd=" + gamma + "\narg=" + gamma + "\n");

  row_menu(app, "gamma");
  choose(app, "Show in file manager");
  app.wait_for(
      [&](const Tree&) {
        for (const auto& call : desk.portal()->calls()) {
          if (call == "OpenURI.OpenDirectory " + gamma) return true;
        }
        return false;
      },
      "the portal asked to show gamma");

  row_menu(app, "gamma");
  choose(app, "Remove from Personal");
  app.wait_for([](const Tree& x) { return listed(x) == std::vector<std::string>{"alpha", "beta"}; }, "gamma gone");
  EXPECT_THAT(zorv_testing::read_file(desk.config_dir() / "profiles" / "personal.toml"), Not(HasSubstr("gamma")));

  // Resting the pointer on the switcher opens the profile list; with the pointer still there
  // (no new hover, no timer), clicks close and open it again. A click made while the resting
  // timer is still pending races with it (the timer's opening and the click's toggle), so the
  // clicks wait for the list that resting opened.
  app.move(app.wait_for_element("repo-picker/profile").bounds.center());
  app.wait_for_element("picker-profiles/manage");
  app.click(app.wait_for_element("repo-picker/profile"));
  app.wait_until_gone("picker-profiles");
  app.click(app.wait_for_element("repo-picker/profile"));
  // Its last entry opens the Profiles pane.
  app.click(app.wait_for_element("picker-profiles/manage"));
  app.wait_until_gone("repo-picker");
  app.wait_for_element("settings-profiles");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A repository opened by its path that no profile lists is shown as it is: apart from the
// profile's rows, open and in no profile. With no folder chooser on this desktop the picker
// still adds it to the active profile, asking for no folder.
TEST(Picker, ARepositoryInNoProfileStandsApartAndIsAddedWithoutAChooser) {
  NamedRepos repos({"alpha", "beta", "loose"});
  Desktop desk;
  write_profile(desk, repos, {"alpha", "beta"});
  const fs::path profile = desk.config_dir() / "profiles" / "personal.toml";
  Zorv app = desk.start({repos.path("loose").string()});
  app.wait_for_title("loose");
  app.wait_for_element("commits/commit:0");

  Tree t = open_picker(app, false);
  const Element* apart = t.find("repo-picker/picker-unlisted");
  ASSERT_NE(apart, nullptr) << t.describe();
  EXPECT_NE(t.text("Open, in no profile", apart), nullptr) << t.describe();
  EXPECT_NE(t.find_with_text("picker-unlisted/repo:*", "loose"), nullptr) << t.describe();
  EXPECT_EQ(listed(t), (std::vector<std::string>{"alpha", "beta"})) << "the profile's rows are its own";
  const Element* add = t.find("repo-picker/add-current");
  ASSERT_NE(add, nullptr) << t.describe();
  EXPECT_NE(t.text("Add \u201cloose\u201d to Personal", add), nullptr) << t.describe();
  app.keep_screenshot("in-no-profile");
  // Its menu offers the same.
  app.click(*t.find_with_text("picker-unlisted/repo:*", "loose"), 3);
  Tree menu = app.wait_for([](const Tree& x) { return x.find("menu-panel:0/item:0") != nullptr; }, "the row's menu");
  EXPECT_NE(menu.find_with_text("menu-panel:0/item:*", "Add to Personal"), nullptr) << menu.describe();
  EXPECT_EQ(menu.find_with_text("menu-panel:0/item:*", "Remove from Personal"), nullptr) << menu.describe();
  app.key("Escape");
  app.wait_until_gone("menu-panel:0");

  app.click(*add);
  app.wait_until_gone("repo-picker");
  app.wait_for([&](const Tree&) { return zorv_testing::read_file(profile).find(repos.path("loose").string()) !=
                                         std::string::npos; },
               "loose in the profile");
  t = open_picker(app, false);
  t = app.wait_for(
      [](const Tree& x) {
        return listed(x) == std::vector<std::string>{"alpha", "beta", "loose"} && !x.find("picker-unlisted") &&
               !x.find("add-current");
      },
      "loose among the profile's rows");
  EXPECT_EQ(t.text_containing("The folder chooser could not be opened"), nullptr) << "no folder was asked for";
  app.keep_screenshot("added");
  app.key("Escape");
  app.wait_until_gone("repo-picker");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
