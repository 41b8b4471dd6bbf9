// The sidebar in the main window: a repository with branches in folders, a bare remote over
// file://, a lightweight and an annotated tag, a stash, a linked worktree and a submodule;
// its sections and counts on screen, the filter typed and cleared from the keyboard, and a
// folded folder that stays folded over a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_ui/theme/theme.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zorv_testing::e2e;

struct SidebarRepo {
  zorv_testing::TempDir dir{"zorv-e2e-sidebar"};
  zorv_testing::GitRepo repo;
  zorv_testing::GitRepo remote{{"--bare"}};
  zorv_testing::GitRepo library;
  std::filesystem::path worktree = dir.path() / "linked";

  SidebarRepo() {
    library.commit_file("lib.txt", "lib\n", "Library");
    repo.git({"checkout", "-q", "-b", "main"});
    repo.commit_file("README.md", "# fixture\n", "Lay out the project");
    repo.git({"tag", "v1.0"});
    repo.commit_file("main.txt", "one\n", "Main line");
    repo.git({"tag", "-a", "-m", "Second release", "v2.0"});
    for (const char* name : {"feature/a", "feature/b", "fix/x"}) repo.git({"branch", name});
    repo.git({"remote", "add", "origin", "file://" + remote.path().string()});
    repo.git({"push", "-q", "-u", "origin", "main"});
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", library.path().string(), "vendor/lib"});
    repo.git({"commit", "-q", "-m", "Add the library"});
    repo.git({"worktree", "add", "-q", "-b", "wt-branch", worktree.string()});
    repo.write("main.txt", "stashed\n");
    repo.git({"stash", "push", "-q", "-m", "parked work"});
  }
};

// The sidebar's rows on screen, top to bottom, each as its texts joined by spaces.
std::vector<std::string> sidebar_rows(const Tree& t) {
  std::vector<const Element*> rows;
  for (const char* kind : {"sidebar-view/header:*", "sidebar-view/folder:*", "sidebar-view/entry:*"})
    for (const Element* e : t.find_all(kind)) rows.push_back(e);
  std::sort(rows.begin(), rows.end(), [](const Element* a, const Element* b) { return a->bounds.y < b->bounds.y; });
  std::vector<std::string> out;
  for (const Element* e : rows) out.push_back(t.text_of(*e));
  return out;
}

bool has_row(const Tree& t, std::string_view row) {
  for (const auto& r : sidebar_rows(t))
    if (r == row) return true;
  return false;
}

TEST(Sidebar, ShowsTheSectionsFiltersAndKeepsAFoldOverARestart) {
  SidebarRepo f;
  Desktop desk;
  StartOptions tall;
  tall.window_size = "1280x1000";
  std::vector<std::string> expected = {
      "Branches 5",  "feature 2",     "a",          "b",           "fix/x",        "main ↑1",     "wt-branch",
      "Remotes 1",   "origin 1",      "main",       "Tags 2",      "v1.0",         "v2.0",        "Stashes 1",
      "On main: parked work", "Worktrees 2",
  };
  {
    Zorv app = desk.start({f.repo.path().string()}, tall);
    Tree t = app.wait_for([](const Tree& tree) { return has_row(tree, "vendor/lib"); }, "the sidebar's sections");
    std::vector<std::string> rows = sidebar_rows(t);
    ASSERT_GE(rows.size(), expected.size() + 4) << t.describe();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + static_cast<long>(expected.size())), expected);
    const std::string repo_name = f.repo.path().filename().string();
    EXPECT_EQ(rows[expected.size()], repo_name + " · main ↑1");
    EXPECT_EQ(rows[expected.size() + 1], "linked · wt-branch");
    EXPECT_EQ(rows[expected.size() + 2], "Submodules 1");
    EXPECT_EQ(rows[expected.size() + 3], "vendor/lib");
    // The card names the repository and its branch.
    const Element* card = t.find("sidebar-view/repo-card");
    ASSERT_NE(card, nullptr);
    EXPECT_THAT(t.text_of(*card), HasSubstr(repo_name));
    EXPECT_THAT(t.text_of(*card), HasSubstr("main"));
    app.keep_screenshot("light");

    // Typing on the list filters; Escape clears the text, then leaves the sidebar.
    app.click(*t.find_with_text("sidebar-view/entry:*", "fix/x"));
    app.wait_for([](const Tree& tree) { return tree.has_focus("sidebar-rows"); }, "the keyboard on the list");
    app.type("fea");
    const std::vector<std::string> fea = {"Branches 2", "feature 2", "a", "b"};
    t = app.wait_for([&](const Tree& tree) { return sidebar_rows(tree) == fea; }, "the rows matching fea");
    EXPECT_TRUE(t.find("sidebar-view/sidebar-filter"));
    app.key("BackSpace BackSpace BackSpace");
    // A sign no row holds: the folders' random names can hold the letters of any word in order.
    app.type("zz%");
    t = app.wait_for([](const Tree& tree) { return tree.text("Nothing matches “zz%”") != nullptr; }, "no match");
    EXPECT_TRUE(sidebar_rows(t).empty());
    app.key("Escape");
    t = app.wait_for([](const Tree& tree) { return has_row(tree, "vendor/lib") && !tree.find("sidebar-view/sidebar-filter"); },
                     "every row again, without the filter row");
    EXPECT_TRUE(t.has_focus("sidebar-rows")) << t.describe();
    app.key("Escape");
    app.wait_for([](const Tree& tree) { return !tree.has_focus("sidebar-rows"); }, "the keyboard back in the centre");

    // ctrl+alt+f: the filter row with the keyboard in it.
    app.key("ctrl+alt+f");
    app.wait_for([](const Tree& tree) { return tree.find("sidebar-view/sidebar-filter") && tree.has_focus("sidebar-filter"); },
                 "the filter field");
    app.key("Escape");
    app.wait_until_gone("sidebar-view/sidebar-filter");

    // Fold the folder feature.
    app.click(*app.tree().find_with_text("sidebar-view/folder:*", "feature"));
    app.wait_for([](const Tree& tree) { return !has_row(tree, "a") && has_row(tree, "feature 2"); }, "feature folded");
    EXPECT_EQ(app.close(), 0);
  }
  {
    Zorv app = desk.start({f.repo.path().string()}, tall);
    Tree t = app.wait_for([](const Tree& tree) { return has_row(tree, "vendor/lib"); }, "the sidebar after a restart");
    EXPECT_TRUE(has_row(t, "feature 2"));
    EXPECT_FALSE(has_row(t, "a")) << t.describe();
    // ctrl+alt+s hides the sidebar and shows it again.
    app.key("ctrl+alt+s");
    app.wait_until_gone("sidebar-view");
    app.key("ctrl+alt+s");
    app.wait_for_element("sidebar-view/repo-card");
    EXPECT_EQ(app.close(), 0);
  }
  zorv_testing::write_file(desk.config_dir() / "settings.toml", "[appearance]\ntheme = \"dark\"\n");
  {
    Zorv app = desk.start({f.repo.path().string()}, tall);
    app.wait_for([](const Tree& tree) { return has_row(tree, "vendor/lib"); }, "the sidebar in the dark theme");
    app.keep_screenshot("dark");
    EXPECT_EQ(app.close(), 0);
  }
}

// Clicks a menu entry of `panel` ("menu-panel:0", a submenu's "menu-panel:1") once it is there;
// a submenu's entries only once the submenu stands level with the entry that opened it.
void choose(Zorv& app, const std::string& panel, const std::string& label) {
  static std::optional<Rect> opener;
  if (panel == "menu-panel:0") opener.reset();
  Tree menu = app.wait_for(
      [&](const Tree& x) {
        const Element* item = x.find_with_text(panel + "/item:*", label);
        const Element* own = x.find(panel);
        return item && own && (!opener || std::abs(own->bounds.y - opener->y) < 8);
      },
      "the menu entry " + label);
  const Element* item = menu.find_with_text(panel + "/item:*", label);
  opener = item->bounds;
  app.click(*item);
}

// Right-clicks the sidebar's entry labelled `label`.
void entry_menu(Zorv& app, std::string_view label) {
  Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text("sidebar-view/entry:*", label) != nullptr; },
                        "the sidebar entry");
  app.click(*t.find_with_text("sidebar-view/entry:*", label), 3);
}

// Waits for the sheet titled `title` to hold the keyboard.
void sheet(Zorv& app, std::string_view title) {
  app.wait_for([&](const Tree& x) { return x.text(title) != nullptr && x.has_focus("sheet-panel"); },
               "the sheet with the keyboard");
}

// Presses the sheet's button labelled `label`.
void press(Zorv& app, std::string_view label) {
  Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text("sheet-panel/sheet-button:*", label) != nullptr; },
                        "the sheet's button");
  app.click(*t.find_with_text("sheet-panel/sheet-button:*", label));
}

// A stash's message that does not fit loses its end, as a sentence does, not its middle (which
// cut through the commit's short id).
TEST(Sidebar, AStashMessageThatDoesNotFitLosesItsEnd) {
  zorv_testing::GitRepo repo;
  repo.git({"checkout", "-q", "-b", "main"});
  repo.commit_file("a.txt", "one\n", "Describe the first commit at some length so that it cannot fit");
  repo.write("a.txt", "changed\n");
  repo.git({"stash", "push", "-q"});
  const std::string message = repo.out({"stash", "list", "-n", "1", "--format=%gs"});
  ASSERT_TRUE(message.starts_with("WIP on main: ")) << message;
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  auto stash_text = [](const Tree& x) -> std::optional<std::string> {
    for (const Element* e : x.find_all("sidebar-view/entry:*")) {
      if (x.text_of(*e).starts_with("WIP on")) return x.text_of(*e);
    }
    return std::nullopt;
  };
  Tree t = app.wait_for([&](const Tree& x) { return stash_text(x).has_value(); }, "the stash's row");
  const std::string shown = *stash_text(t);
  EXPECT_TRUE(shown.starts_with(message.substr(0, 20))) << shown;
  EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
  app.keep_screenshot("stash-row");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(SidebarActions, BranchesTagsAndStashesFromTheRowsEachCheckedWithGit) {
  SidebarRepo f;
  // An unmerged branch; a remote whose receive-pack answers with credentials in both forms.
  f.repo.git({"checkout", "-q", "-b", "topic"});
  f.repo.commit_file("topic.txt", "topic\n", "Topic work");
  f.repo.git({"checkout", "-q", "main"});
  const std::filesystem::path wrapper = f.dir.path() / "receive-pack";
  zorv_testing::write_file(wrapper,
                           "#!/bin/sh\necho 'fatal: unable to access https://alice:hunter2@example.com/x' >&2\n"
                           "echo 'fatal: unable to look up user:secret@127.0.0.1:1 (port 9418)' >&2\nexit 1\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  f.repo.git({"config", "remote.origin.receivepack", wrapper.string()});
  f.repo.git({"remote", "add", "second", "git://user:secret@127.0.0.1:1/x"});
  Desktop desk;
  StartOptions tall;
  tall.window_size = "1280x1000";
  Zorv app = desk.start({f.repo.path().string()}, tall);
  app.wait_for([](const Tree& tree) { return has_row(tree, "vendor/lib"); }, "the sidebar");

  // ctrl+b: a new branch, created and checked out.
  app.key("ctrl+b");
  sheet(app, "Create branch");
  app.type("work/one");
  app.wait_for_text("work/one");  // as for the rename below
  app.keep_screenshot("create-branch");
  press(app, "Create and checkout");
  app.wait_for_text("Created and checked out work/one");
  EXPECT_EQ(f.repo.out({"symbolic-ref", "--short", "HEAD"}), "work/one");

  // Renamed from its row's menu.
  entry_menu(app, "work/one");
  choose(app, "menu-panel:0", "Rename work/one…");
  sheet(app, "Rename branch work/one");
  app.key("ctrl+a");
  app.type("work/two");
  // A frame with the new name, whose button is live: a click on the frame before lands on
  // the button as it was while the old name stood.
  app.wait_for_text("work/two");
  press(app, "Rename");
  app.wait_for_text("Renamed work/one to work/two");
  EXPECT_EQ(f.repo.out({"symbolic-ref", "--short", "HEAD"}), "work/two");

  // The unmerged topic: git refuses, Force delete deletes it.
  entry_menu(app, "topic");
  choose(app, "menu-panel:0", "Delete topic");
  sheet(app, "Delete branch topic?");
  press(app, "Force delete");
  app.wait_for_text("Deleted branch topic");
  EXPECT_EQ(f.repo.out({"branch", "--list", "topic"}), "");

  // An annotated tag at fix/x from its row, then deleted from the tag's row.
  entry_menu(app, "fix/x");
  choose(app, "menu-panel:0", "Create");
  choose(app, "menu-panel:1", "Create tag at fix/x…");
  sheet(app, "Create tag");
  app.type("v3.0");
  app.wait_for_text("v3.0");
  const std::optional<std::string> name_field = app.tree().focused;
  app.key("Tab");
  app.wait_for([&](const Tree& x) { return x.focused != name_field; }, "the message field");
  app.type("Third");
  press(app, "Create tag");
  app.wait_for_text("Created annotated tag v3.0");
  EXPECT_EQ(f.repo.out({"cat-file", "-t", "v3.0"}), "tag");
  EXPECT_EQ(f.repo.out({"rev-parse", "v3.0^{commit}"}), f.repo.out({"rev-parse", "fix/x"}));
  entry_menu(app, "v3.0");
  choose(app, "menu-panel:0", "Delete tag v3.0…");
  press(app, "Delete tag");
  app.wait_for_text("Deleted tag v3.0");
  EXPECT_EQ(f.repo.out({"tag", "--list", "v3.0"}), "");

  // A push git fails: no credential reaches the toast or the Details sheet.
  entry_menu(app, "v1.0");
  choose(app, "menu-panel:0", "Push v1.0 to");
  choose(app, "menu-panel:1", "origin");
  app.wait_for_text("Push tag v1.0 to origin failed");
  app.click(app.wait_for_text("Details"));
  Tree details = app.wait_for([](const Tree& x) { return x.text_containing("unable to look up") != nullptr; },
                              "the Details sheet");
  for (const auto& text : details.texts) {
    EXPECT_THAT(text.text, Not(HasSubstr("secret")));
    EXPECT_THAT(text.text, Not(HasSubstr("hunter2")));
  }
  press(app, "Close");

  // Stash with an untracked file (the box starts ticked), then pop it from the stash's row.
  f.repo.write("new.txt", "new\n");
  app.wait_for_text("1 untracked");
  app.key("ctrl+shift+s");
  sheet(app, "Stash changes");
  app.type("with untracked");
  press(app, "Stash");
  app.wait_for_text("Stashed the changes");
  EXPECT_EQ(f.repo.out({"stash", "list", "-n", "1", "--format=%s"}), "On work/two: with untracked");
  EXPECT_FALSE(std::filesystem::exists(f.repo.path() / "new.txt"));
  entry_menu(app, "On work/two: with untracked");
  choose(app, "menu-panel:0", "Pop stash");
  app.wait_for_text("Popped the stash");
  EXPECT_TRUE(std::filesystem::exists(f.repo.path() / "new.txt"));
  EXPECT_EQ(f.repo.out({"stash", "list", "--format=%s"}), "On main: parked work");

  // A double click on a branch checks it out.
  Tree t = app.wait_for([](const Tree& x) { return x.find_with_text("sidebar-view/entry:*", "main") != nullptr; },
                        "the main row");
  app.double_click(t.find_with_text("sidebar-view/entry:*", "main")->bounds.center());
  app.wait_for_text("Moved 1 changed file onto main");
  EXPECT_EQ(f.repo.out({"symbolic-ref", "--short", "HEAD"}), "main");
  EXPECT_EQ(app.close(), 0);
}

}  // namespace

// The repository card: a right click opens the folder's open-in menu at the pointer; "Open in
// terminal" starts the first known terminal on PATH (a stand-in that records its arguments and
// folder) in the repository, and "Show in file manager" asks the portal for the folder.
TEST(SidebarCard, ARightClickOpensTheRepositoryInATerminalOrTheFileManager) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "one\n", "First");
  zorv_testing::TempDir place{"zorv-e2e-card"};
  const std::filesystem::path bin = place.path() / "bin";
  const std::filesystem::path seen = place.path() / "terminal";
  zorv_testing::write_file(bin / "ghostty", "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                                                seen.string() + ".tmp'\nmv '" + seen.string() + ".tmp' '" +
                                                seen.string() + "'\n");
  std::filesystem::permissions(bin / "ghostty", std::filesystem::perms::owner_all);
  DesktopOptions with_portal;
  with_portal.portal = true;
  Desktop desk(with_portal);
  StartOptions options;
  options.env = {{"PATH", bin.string() + ":" + std::string(std::getenv("PATH"))}};
  Zorv app = desk.start({repo.path().string()}, options);
  const std::string name = repo.path().filename().string();
  // The card once the refs arrived (its detail names the branch), so that it stays put.
  Tree t = app.wait_for(
      [&](const Tree& x) {
        const Element* card = x.find("sidebar-view/repo-card");
        return card && x.text_of(*card).find(name) != std::string::npos && x.find("sidebar-view/header:0");
      },
      "the repository card");
  const Element* card = t.find("sidebar-view/repo-card");
  const Point at{card->bounds.x + 40, card->bounds.y + card->bounds.height / 2};

  auto menu_items = [&] {
    app.click(at, 3);
    Tree m = app.wait_for([](const Tree& x) { return x.find_with_text("menu-panel:0/item:*", "Open in terminal"); },
                          "the card's menu");
    const Element* panel = m.find("menu-panel:0");
    EXPECT_LT(std::abs(panel->bounds.y - at.y), 12) << "the menu opens at the pointer";
    EXPECT_LT(std::abs(panel->bounds.x - at.x), 12);
    std::vector<std::string> texts;
    std::vector<const Element*> items = m.find_all("menu-panel:0/item:*");
    std::sort(items.begin(), items.end(), [](const Element* a, const Element* b) { return a->bounds.y < b->bounds.y; });
    for (const Element* item : items) texts.push_back(m.text_of(*item));
    return std::pair{m, texts};
  };
  auto [menu, texts] = menu_items();
  const Element* panel = menu.find("menu-panel:0");
  frame::Rgba elevated = zorv_ui::theme::Theme(false, false).elevated.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  app.wait_for_pixel({panel->bounds.x + 6, panel->bounds.y + panel->bounds.height / 2},
                     {byte(elevated.r), byte(elevated.g), byte(elevated.b)});
  app.keep_screenshot("card-menu");
  ASSERT_GE(texts.size(), 3u) << menu.describe();
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3),
            (std::vector<std::string>{"Open in editor", "Open in terminal", "Show in file manager"}));
  app.click(*menu.find_with_text("menu-panel:0/item:*", "Open in terminal"));
  app.wait_until_gone("menu-panel:0");
  app.wait_for([&](const Tree&) { return std::filesystem::exists(seen); }, "the terminal started");
  const std::string folder = std::filesystem::canonical(repo.path()).string();
  EXPECT_EQ(zorv_testing::read_file(seen), folder + "\n--working-directory=" + repo.path().string() + "\n");

  auto [again, _] = menu_items();
  app.click(*again.find_with_text("menu-panel:0/item:*", "Show in file manager"));
  app.wait_until_gone("menu-panel:0");
  const std::string reveal = "OpenURI.OpenDirectory " + repo.path().string();
  app.wait_for(
      [&](const Tree&) {
        const auto calls = desk.portal()->calls();
        return std::find(calls.begin(), calls.end(), reveal) != calls.end();
      },
      "the folder shown through the portal");
  EXPECT_EQ(app.close(), 0);
}
