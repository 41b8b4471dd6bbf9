// The palette's entries for the repository on screen, run from the palette in the running
// program: checking out a branch, the current branch's own menu, the stashes, and the history
// and blame of the open file; each checked with git or on screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/process.h"

namespace {

using namespace zorv_testing::e2e;

// main: First - Add the program; feature at First; one stash of README.md on main.
struct PaletteRepo {
  zorv_testing::GitRepo repo;
  PaletteRepo() {
    repo.git({"checkout", "-q", "-b", "main"});
    repo.commit_file("README.md", "# fixture\n", "First");
    repo.git({"branch", "feature"});
    repo.commit_file("src/main.c", "int main(void) { return 0; }\n", "Add the program");
    repo.write("README.md", "# stashed\n");
    repo.git({"stash", "push", "-q", "-m", "parked"});
  }
  // Empty while git replaces the file.
  std::string readme() const {
    std::ifstream in(repo.path() / "README.md");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Opens the palette, types `query` and waits until its first row reads `title`.
void first_row(Zorv& app, std::string_view query, std::string_view title) {
  app.key("ctrl+k");
  app.wait_for([](const Tree& t) { return t.has_focus("palette"); }, "the palette with the keyboard");
  app.type(query);
  app.wait_for([&](const Tree& t) { return t.text(title, t.find("palette/command:0")) != nullptr; },
               std::string("\"") + std::string(title) + "\" first in the palette");
}

TEST(PaletteEntries, BranchesAndStashesOfTheRepositoryRunFromThePalette) {
  PaletteRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.wait_for([](const Tree& t) { return t.find("commits/commit:1") && t.has_focus("graph"); }, "the graph");

  // "feature" alone ranks the current branch's "Compare main with › feature" first.
  first_row(app, "checkout feature", "Checkout feature");
  app.key("Return");
  app.wait_for([&](const Tree&) { return f.repo.out({"symbolic-ref", "--short", "HEAD"}) == "feature"; },
               "feature checked out");
  // The palette is built from the refs the window has read: wait until it shows feature as current.
  app.wait_for([](const Tree& t) { return t.text("feature", t.find("repo-card")) != nullptr; }, "feature on the card");

  // The current branch's own menu: now feature's.
  first_row(app, "rename", "Rename feature…");
  app.key("Return");
  app.wait_for([](const Tree& t) { return t.text("Rename branch feature") && t.has_focus("sheet-panel"); },
               "the rename sheet");
  app.key("Escape");
  app.wait_until_gone("sheet-panel");

  first_row(app, "apply", "Apply stash: stash@{0}");
  app.keep_screenshot("stash-entries");
  app.key("Return");
  app.wait_for([&](const Tree&) { return f.readme() == "# stashed\n"; }, "the stash applied");
  EXPECT_EQ(f.repo.out({"stash", "list", "--format=%s"}), "On main: parked") << "applying keeps the stash";

  first_row(app, "drop", "Drop stash: stash@{0}");
  app.key("Return");
  Tree t = app.wait_for([](const Tree& x) { return x.find_with_text("sheet-panel/sheet-button:*", "Drop stash"); },
                        "the drop sheet");
  app.click(*t.find_with_text("sheet-panel/sheet-button:*", "Drop stash"));
  // Asked while git drops it, the stash can be half gone ("bad revision"): only a clean answer counts.
  app.wait_for(
      [&](const Tree&) {
        zorv_testing::RunResult list = zorv_testing::run({"git", "stash", "list"}, {f.repo.path(), "", {}});
        return list.ok() && list.out.empty();
      },
      "the stash dropped");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(PaletteEntries, TheOpenFilesHistoryAndBlame) {
  PaletteRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = app.wait_for([](const Tree& x) { return x.find_with_text("commits/commit:*", "Add the program"); }, "the graph");
  app.click(*t.find_with_text("commits/commit:*", "Add the program"));
  app.key("space");
  app.wait_for([](const Tree& x) { return x.find("centre-pane/diff") && x.text("main.c", x.find("centre-pane")); },
               "the diff of src/main.c");

  first_row(app, "blame", "Blame: src/main.c");
  app.key("Return");
  app.wait_for([](const Tree& x) { return x.find("explore/blamed-lines") != nullptr; }, "the blame");
  first_row(app, "history", "File history: src/main.c");
  app.key("Return");
  app.wait_for([](const Tree& x) { return x.find("explore/revisions") != nullptr; }, "the file's history");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
