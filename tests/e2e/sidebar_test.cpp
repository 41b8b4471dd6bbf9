// The sidebar in the main window: a repository with branches in folders, a bare remote over
// file://, a lightweight and an annotated tag, a stash, a linked worktree and a submodule;
// its sections and counts on screen, the filter typed and cleared from the keyboard, and a
// folded folder that stays folded over a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace {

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
    EXPECT_NE(t.text_of(*card).find(repo_name), std::string::npos) << t.text_of(*card);
    EXPECT_NE(t.text_of(*card).find("main"), std::string::npos) << t.text_of(*card);
    app.keep_screenshot("light");

    // Typing on the list filters; Escape clears the text, then leaves the sidebar.
    app.click(*t.find_with_text("sidebar-view/entry:*", "fix/x"));
    app.wait_for([](const Tree& tree) { return tree.has_focus("sidebar-rows"); }, "the keyboard on the list");
    app.type("fea");
    const std::vector<std::string> fea = {"Branches 2", "feature 2", "a", "b"};
    t = app.wait_for([&](const Tree& tree) { return sidebar_rows(tree) == fea; }, "the rows matching fea");
    EXPECT_TRUE(t.find("sidebar-view/sidebar-filter"));
    app.key("BackSpace BackSpace BackSpace");
    app.type("zzz");
    t = app.wait_for([](const Tree& tree) { return tree.text("Nothing matches “zzz”") != nullptr; }, "no match");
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

}  // namespace
