// The graph's menus and ref chips in the running program: a stash row's menu applies, pops and
// drops the stash; a double click on a branch chip checks the branch out; a right click on the
// current branch's chip opens the commit's menu, on another branch's chip that branch's menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zorv_testing::e2e;

// main: First - Second (HEAD), topic at First; two stashes of README.md on Second.
struct MenuRepo {
  zorv_testing::GitRepo repo;
  MenuRepo() {
    repo.git({"checkout", "-q", "-b", "main"});
    repo.commit_file("README.md", "# fixture\n", "First");
    repo.git({"branch", "topic"});
    repo.commit_file("main.txt", "main\n", "Second");
    repo.write("README.md", "# older\n");
    repo.git({"stash", "push", "-q", "-m", "older"});
    repo.write("README.md", "# newer\n");
    repo.git({"stash", "push", "-q", "-m", "newer"});
  }
  // Empty while git replaces the file.
  std::string readme() const {
    std::ifstream in(repo.path() / "README.md");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string stashes() const { return repo.out({"stash", "list", "--format=%s"}); }
  // git writes the work tree before it lets go of the index: the test's own git waits for that.
  bool index_free() const { return !std::filesystem::exists(repo.path() / ".git" / "index.lock"); }
};

// Right-clicks `path` holding `text` and waits for its menu.
Tree menu_of(Zorv& app, const std::string& path, const std::string& text) {
  Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text(path, text) != nullptr; }, text);
  app.click(*t.find_with_text(path, text), 3);
  return app.wait_for([](const Tree& x) { return x.find("menu-panel:0/item:0") != nullptr; }, "the menu");
}

std::string menu_text(const Tree& t) { return t.text_of(*t.find("menu-panel:0")); }

void choose(Zorv& app, const Tree& menu, const std::string& label) {
  const Element* item = menu.find_with_text("menu-panel:0/item:*", label);
  ASSERT_NE(item, nullptr) << menu_text(menu);
  app.click(*item);
}

TEST(GraphMenus, AStashRowsMenuAppliesPopsAndDropsTheStash) {
  MenuRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.wait_for([](const Tree& t) { return t.find("commits/stash-row:1") != nullptr; }, "the stash rows");

  Tree menu = menu_of(app, "commits/stash-row:*", "On main: newer");
  for (const char* entry : {"Apply stash", "Pop stash", "Drop stash…", "View"})
    EXPECT_THAT(menu_text(menu), HasSubstr(entry));
  app.keep_screenshot("stash-menu");
  choose(app, menu, "Apply stash");
  app.wait_for([&](const Tree&) { return f.readme() == "# newer\n" && f.index_free(); }, "the newer stash applied");
  EXPECT_EQ(f.stashes(), "On main: newer\nOn main: older");
  f.repo.git({"checkout", "--", "README.md"});

  menu = menu_of(app, "commits/stash-row:*", "On main: older");
  choose(app, menu, "Pop stash");
  app.wait_for([&](const Tree&) { return f.stashes() == "On main: newer" && f.index_free(); }, "the older stash popped");
  EXPECT_EQ(f.readme(), "# older\n");
  f.repo.git({"checkout", "--", "README.md"});

  menu = menu_of(app, "commits/stash-row:*", "On main: newer");
  choose(app, menu, "Drop stash…");
  Tree sheet = app.wait_for([](const Tree& x) { return x.find_with_text("sheet-panel/sheet-button:*", "Drop stash"); },
                            "the drop sheet");
  app.click(*sheet.find_with_text("sheet-panel/sheet-button:*", "Drop stash"));
  app.wait_for([&](const Tree&) { return f.stashes().empty(); }, "the stash dropped");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(GraphMenus, BranchChipsCheckOutOnADoubleClickAndTheCurrentOneOpensTheCommitsMenu) {
  MenuRepo f;
  f.repo.git({"stash", "clear"});
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  const std::string chips = "commits/commit:*/ref-label:*";

  // The current branch's chip stands for its commit: the commit's menu.
  Tree menu = menu_of(app, chips, "main");
  EXPECT_THAT(menu_text(menu), HasSubstr("(detached HEAD)"));
  EXPECT_THAT(menu_text(menu), Not(HasSubstr("Rename main…")));
  app.key("Escape");
  app.wait_until_gone("menu-panel:0");

  // Another branch's chip: that branch's menu, with its commit in a submenu.
  menu = menu_of(app, chips, "topic");
  EXPECT_NE(menu.find_with_text("menu-panel:0/item:*", "Rename topic…"), nullptr) << menu_text(menu);
  EXPECT_THAT(menu_text(menu), HasSubstr("Commit "));
  app.key("Escape");
  app.wait_until_gone("menu-panel:0");

  Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text(chips, "topic") != nullptr; }, "the topic chip");
  app.double_click(t.find_with_text(chips, "topic")->bounds.center());
  app.wait_for([&](const Tree&) { return f.repo.out({"symbolic-ref", "--short", "HEAD"}) == "topic"; },
               "topic checked out");
  // git is done before the window has read the refs again: wait for it to show topic as current.
  app.wait_for(
      [](const Tree& x) {
        const Element* card = x.find("repo-card");
        return card && x.text("topic", card) != nullptr;
      },
      "topic shown as the current branch");
  // Now main is the other branch: a double click on its chip goes back.
  t = app.wait_for([&](const Tree& x) { return x.find_with_text(chips, "main") != nullptr; }, "the main chip");
  app.double_click(t.find_with_text(chips, "main")->bounds.center());
  app.wait_for([&](const Tree&) { return f.repo.out({"symbolic-ref", "--short", "HEAD"}) == "main"; },
               "main checked out again");
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
