// The working changes in the main window: the staging panel in the inspector, the working
// diff in the centre and the commit box below the lists, on a repository made by the
// working-changes fixture; every step is checked afterwards in the repository with git.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zorv_testing::e2e;

// The fixture's repository: two commits; two-hunks.txt changed at lines 3 and 30, other.txt
// changed, untracked.txt new, big.py (20,000 lines) changed in three places.
struct ChangesRepo {
  zorv_testing::TempDir dir{"zorv-e2e-changes"};
  std::filesystem::path path = dir.path() / "repo";

  ChangesRepo() {
    auto made = zorv_testing::run({"python3", std::string(ZORV_FIXTURES_DIR) + "/working-changes", path.string()});
    EXPECT_TRUE(made.ok()) << made.err;
  }
  std::string out(std::vector<std::string> args) const {
    std::vector<std::string> all{"git", "-C", path.string()};
    all.insert(all.end(), args.begin(), args.end());
    auto result = zorv_testing::run(all);
    std::string text = result.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
};

// The row of a change in the unstaged ("changes") or staged ("staged-changes") list.
const Element* change_row(const Tree& t, std::string_view list, std::string_view path) {
  return t.find_with_text(std::string(list) + "/change:*", path);
}

// Shows the uncommitted changes and waits for the panel with the unstaged untracked file.
void show_changes(Zorv& app) {
  app.key("ctrl+shift+c");
  app.wait_for([](const Tree& t) { return change_row(t, "changes", "untracked.txt") != nullptr; },
               "the staging panel with the changes");
}

// Clicks a change's row and waits for its diff in the centre.
void open_change(Zorv& app, std::string_view list, std::string_view path) {
  Tree t = app.tree();
  const Element* row = change_row(t, list, path);
  ASSERT_NE(row, nullptr) << t.describe();
  app.click(*row);
  app.wait_for([&](const Tree& tree) { return tree.find("working-diff/working-diff-rows") && tree.text(path, tree.find("working-diff")); },
               "the working diff of the change");
}

TEST(StagingViews, StagesAFileByKeyAndByButtonThenAHunkThenOneLineAndUnstagesIt) {
  ChangesRepo f;
  Desktop desk;
  StartOptions wide;
  wide.window_size = "1600x900";
  Zorv app = desk.start({f.path.string()}, wide);
  show_changes(app);

  // big.py's row, then the arrow down to other.txt, and space.
  open_change(app, "changes", "big.py");
  app.key("Down");
  app.wait_for([](const Tree& t) { return t.text("other.txt", t.find("working-diff")); }, "other.txt selected");
  app.key("space");
  app.wait_for([](const Tree& t) { return change_row(t, "staged-changes", "other.txt") != nullptr; },
               "other.txt among the staged changes");
  EXPECT_EQ(f.out({"diff", "--cached", "--name-only"}), "other.txt");

  // The Stage button of untracked.txt's row.
  Tree t = app.tree();
  const Element* untracked = change_row(t, "changes", "untracked.txt");
  ASSERT_NE(untracked, nullptr);
  const std::string untracked_id = untracked->id;
  app.move(untracked->bounds.center());
  t = app.wait_for_change(t);
  const Element* stage = t.find("changes/" + untracked_id + "/staged:*");
  ASSERT_NE(stage, nullptr) << t.describe();
  app.click(*stage);
  app.wait_for([](const Tree& tree) { return change_row(tree, "staged-changes", "untracked.txt") != nullptr; },
               "untracked.txt staged");
  EXPECT_EQ(f.out({"diff", "--cached", "--name-only"}), "other.txt\nuntracked.txt");

  // The second hunk of two-hunks.txt by its header's button.
  open_change(app, "changes", "two-hunks.txt");
  t = app.tree();
  const Text* second = t.text("changed 30", t.find("working-diff"));
  ASSERT_NE(second, nullptr) << t.describe();
  const Element* hunk = t.find("working-diff/hunk:1");
  ASSERT_NE(hunk, nullptr) << t.describe();
  app.move({hunk->bounds.center().x - 200, hunk->bounds.center().y});
  app.click(*hunk);
  app.wait_for([&](const Tree&) { return !f.out({"diff", "--cached", "two-hunks.txt"}).empty(); }, "the hunk staged");
  const std::string staged = f.out({"diff", "--cached", "-U0", "two-hunks.txt"});
  EXPECT_THAT(staged, HasSubstr("+changed 30"));
  EXPECT_THAT(staged, Not(HasSubstr("+changed 3\n")));
  EXPECT_EQ(f.out({"diff", "--cached", "--numstat", "two-hunks.txt"}), "1\t1\ttwo-hunks.txt");

  // One added line of the hunk left: picked with a click, staged with s.
  t = app.wait_for(
      [](const Tree& tree) {
        return tree.text("changed 3", tree.find("working-diff")) && !tree.text("changed 30", tree.find("working-diff"));
      },
      "the diff of what is left");
  const Text* line = t.text("changed 3", t.find("working-diff"));
  ASSERT_NE(line, nullptr) << t.describe();
  app.click(*line);
  app.wait_for_text("Stage 1 line");
  app.keep_screenshot("picked-light");
  app.key("s");
  app.wait_for([&](const Tree&) { return f.out({"diff", "--cached", "--numstat", "two-hunks.txt"}) == "2\t1\ttwo-hunks.txt"; },
               "the one added line staged");
  EXPECT_EQ(f.out({"diff", "--numstat", "two-hunks.txt"}), "0\t1\ttwo-hunks.txt") << "the removed line stays unstaged";

  // On the staged side, u takes the line out again.
  open_change(app, "staged-changes", "two-hunks.txt");
  // The unstaged diff of the same file satisfies open_change's wait; the staged one has its
  // Unstage buttons.
  t = app.wait_for(
      [](const Tree& x) {
        const Element* diff = x.find("working-diff");
        return x.text("Unstage hunk", diff) && x.text("changed 3", diff);
      },
      "the staged side's diff");
  line = t.text("changed 3", t.find("working-diff"));
  ASSERT_NE(line, nullptr) << t.describe();
  app.click(*line);
  app.wait_for_text("Unstage 1 line");
  app.key("u");
  app.wait_for([&](const Tree&) { return f.out({"diff", "--cached", "--numstat", "two-hunks.txt"}) == "1\t1\ttwo-hunks.txt"; },
               "the line unstaged");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(StagingViews, DiscardsToTheTrashCommitsAndAmendsTheMessage) {
  ChangesRepo f;
  Desktop desk;
  StartOptions wide;
  wide.window_size = "1600x900";
  Zorv app = desk.start({f.path.string()}, wide);
  show_changes(app);

  // The untracked file and a tracked one, each through its menu and the confirmation.
  for (std::string_view path : {"untracked.txt", "other.txt"}) {
    SCOPED_TRACE(path);
    Tree t = app.tree();
    const Element* row = change_row(t, "changes", path);
    ASSERT_NE(row, nullptr) << t.describe();
    app.click(*row, 3);
    app.click(app.wait_for_text("Discard changes…"));
    app.click(app.wait_for_text("Discard"));
    app.wait_for([&](const Tree& tree) { return !change_row(tree, "changes", path); }, "the change gone from the list");
  }
  EXPECT_FALSE(std::filesystem::exists(f.path / "untracked.txt"));
  EXPECT_TRUE(std::filesystem::exists(desk.home() / ".local/share/Trash/files/untracked.txt"));
  EXPECT_EQ(f.out({"diff", "other.txt"}), "") << "other.txt is its index version again";
  EXPECT_EQ(f.out({"show", ":other.txt"}), "first");

  // Everything staged, then a summary and a description, and the commit key.
  app.key("ctrl+shift+a");
  app.wait_for([](const Tree& t) { return change_row(t, "staged-changes", "two-hunks.txt") && !change_row(t, "changes", "big.py"); },
               "all staged");
  // Each field is typed into once it holds the keyboard.
  app.click(app.wait_for_element("commit-summary"));
  app.wait_for([](const Tree& t) { return t.has_focus("commit-summary"); }, "the summary field focused");
  app.type("Tidy the files");
  // Tab goes on to the description, as in a form.
  app.key("Tab");
  app.wait_for([](const Tree& t) { return t.has_focus("commit-description"); }, "the description field focused");
  app.type("Both hunks.");
  app.key("Return");
  app.type("And big.py.");
  app.keep_screenshot("message-light");
  app.key("ctrl+Return");
  app.wait_for([&](const Tree&) { return f.out({"rev-list", "--count", "HEAD"}) == "3"; }, "the commit");
  EXPECT_EQ(f.out({"log", "-1", "--format=%B"}), "Tidy the files\n\nBoth hunks.\nAnd big.py.");
  EXPECT_EQ(f.out({"status", "--short"}), "");
  const std::string parent = f.out({"rev-parse", "HEAD~1"});

  // The palette's amend fills in HEAD's message; an edited summary is committed over it.
  app.key("ctrl+k");
  app.wait_for_element("palette");
  app.type("Amend the last commit");
  app.wait_for([](const Tree& t) { return t.text("Amend the last commit", t.find("palette")); }, "the amend entry");
  app.key("Return");
  app.wait_until_gone("palette");
  app.wait_for([](const Tree& t) { return t.text("Tidy the files", t.find("commit-summary")) && t.text("Amend", t.find("commit")); },
               "HEAD's message in the box");
  app.click(app.wait_for_element("commit-summary"));
  app.wait_for([](const Tree& t) { return t.has_focus("commit-summary"); }, "the summary field focused");
  app.key("End");
  app.type(" again");
  app.key("ctrl+Return");
  app.wait_for([&](const Tree&) { return f.out({"log", "-1", "--format=%s"}) == "Tidy the files again"; }, "the amended commit");
  EXPECT_EQ(f.out({"rev-list", "--count", "HEAD"}), "3");
  EXPECT_EQ(f.out({"rev-parse", "HEAD~1"}), parent);
  EXPECT_EQ(f.out({"log", "-1", "--format=%B"}), "Tidy the files again\n\nBoth hunks.\nAnd big.py.");

  // Both themes over the staging panel and the commit box.
  app.run_from_palette("Theme: dark");
  app.keep_screenshot("committed-dark");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace

namespace {

// A split index (git keeps most entries in a shared index beside it): the changes read as git
// reads them, a file staged in the program, its staged diff shown and committed.
TEST(StagingViews, StagesAndCommitsOnASplitIndex) {
  ChangesRepo f;
  f.out({"config", "core.splitIndex", "true"});
  f.out({"update-index", "--split-index"});
  ASSERT_NE(f.out({"rev-parse", "--shared-index-path"}), "");
  Desktop desk;
  StartOptions wide;
  wide.window_size = "1600x900";
  Zorv app = desk.start({f.path.string()}, wide);
  show_changes(app);
  Tree t = app.tree();
  EXPECT_EQ(t.text("Could not read the changes"), nullptr) << t.describe();
  for (std::string_view path : {"two-hunks.txt", "other.txt", "big.py"})
    EXPECT_NE(change_row(t, "changes", path), nullptr) << path << t.describe();

  open_change(app, "changes", "other.txt");
  app.key("space");
  app.wait_for([](const Tree& x) { return change_row(x, "staged-changes", "other.txt") != nullptr; },
               "other.txt among the staged changes");
  EXPECT_EQ(f.out({"diff", "--cached", "--name-only"}), "other.txt");
  EXPECT_NE(f.out({"rev-parse", "--shared-index-path"}), "") << "git kept the index split";

  // The staged side's diff, read from the split index.
  open_change(app, "staged-changes", "other.txt");
  app.wait_for([](const Tree& x) { return x.text("Unstage hunk", x.find("working-diff")) != nullptr; },
               "the staged diff of other.txt");
  app.keep_screenshot("split-index-staged-light");
  app.run_from_palette("Theme: dark");
  app.keep_screenshot("split-index-staged-dark");

  app.click(app.wait_for_element("commit-summary"));
  app.wait_for([](const Tree& x) { return x.has_focus("commit-summary"); }, "the summary field focused");
  app.type("Change other.txt");
  app.key("ctrl+Return");
  app.wait_for([&](const Tree&) { return f.out({"rev-list", "--count", "HEAD"}) == "3"; }, "the commit");
  EXPECT_EQ(f.out({"show", "--format=%s", "--name-only", "HEAD"}), "Change other.txt\n\nother.txt");
  app.wait_for(
      [](const Tree& x) { return !change_row(x, "staged-changes", "other.txt") && change_row(x, "changes", "big.py"); },
      "the staged list emptied, the other changes kept");
  EXPECT_EQ(f.out({"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// The unstaged header's Stash button shows while there are unstaged changes, also while a
// sheet has the keyboard.
TEST(StagingViews, TheStashButtonShowsWhileASheetHasTheKeyboard) {
  ChangesRepo f;
  Desktop desk;
  Zorv app = desk.start({f.path.string()});
  show_changes(app);
  app.wait_for_element("stash-changes");
  app.key("ctrl+b");
  Tree t = app.wait_for([](const Tree& x) { return x.text("Create branch") && x.has_focus("sheet-panel"); },
                        "the new-branch sheet with the keyboard");
  EXPECT_NE(t.find("stash-changes"), nullptr) << t.describe();
  app.keep_screenshot("sheet-over-changes");
  app.key("Escape");
  app.wait_until_gone("sheet-panel");
  EXPECT_NE(app.tree().find("stash-changes"), nullptr);
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A change's menu offers the open-in entries; "Show in file manager" asks the desktop's portal
// to show that file.
TEST(StagingViews, TheChangeMenuShowsTheFileInTheFileManager) {
  ChangesRepo f;
  DesktopOptions with_portal;
  with_portal.portal = true;
  Desktop desk(with_portal);
  StartOptions wide;
  wide.window_size = "1600x900";
  Zorv app = desk.start({f.path.string()}, wide);
  show_changes(app);
  Tree t = app.tree();
  const Element* row = change_row(t, "changes", "other.txt");
  ASSERT_NE(row, nullptr) << t.describe();
  app.click(*row, 3);
  app.wait_for_text("Open in editor");
  app.click(app.wait_for_text("Show in file manager"));
  const std::string wanted = "OpenURI.OpenDirectory " + (f.path / "other.txt").string();
  app.wait_for(
      [&](const Tree&) {
        for (const std::string& call : desk.portal()->calls())
          if (call == wanted) return true;
        return false;
      },
      "the portal asked to show other.txt");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
