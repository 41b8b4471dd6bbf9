// The conflict view in the main window, on a repository made by the conflicts fixture (a merge
// stopped on five conflicted files): each file opened from the staging panel, resolved with
// clicks and keys, and checked afterwards in the repository with git; then the merge committed.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using namespace zorv_testing::e2e;

struct ConflictsRepo {
  zorv_testing::TempDir dir{"zorv-e2e-conflicts"};
  std::filesystem::path path = dir.path() / "repo";

  ConflictsRepo() {
    auto made = zorv_testing::run({"python3", std::string(ZORV_FIXTURES_DIR) + "/conflicts", path.string()});
    EXPECT_TRUE(made.ok()) << made.err;
  }
  std::string out(std::vector<std::string> args) const {
    std::vector<std::string> all{"git", "-C", path.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::string text = zorv_testing::run(all).out;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  bool unmerged(std::string_view path) const {
    return out({"ls-files", "-u", "--", std::string(path)}) != "";
  }
};

const Element* change_row(const Tree& t, std::string_view path) { return t.find_with_text("changes/change:*", path); }

// Clicks the conflicted file's row and waits for its conflict view, loaded.
void open_conflict(Zorv& app, std::string_view path, std::string_view shown) {
  Tree t = app.wait_for([&](const Tree& x) { return change_row(x, path) != nullptr; }, "the conflicted row");
  app.click(*change_row(t, path));
  app.wait_for([&](const Tree& x) { return x.text(path, x.find("conflict-view")) && x.text(shown, x.find("conflict-view")); },
               "the conflict view of the file");
}

// Waits until git lists the path as resolved and the panel has moved it out of the unstaged
// changes, so that the rows below it have settled before the next click.
void wait_resolved(Zorv& app, const ConflictsRepo& f, std::string_view path) {
  app.wait_for([&](const Tree& t) { return !f.unmerged(path) && change_row(t, path) == nullptr; },
               std::string(path) + " resolved");
}

// Clicks the element at `path` inside the conflict view and waits for the tree to change.
void press(Zorv& app, std::string_view path) {
  Tree t = app.wait_for([&](const Tree& x) { return x.find(std::string("conflict-view/") + std::string(path)) != nullptr; },
                        path);
  app.click(*t.find(std::string("conflict-view/") + std::string(path)));
  app.wait_for_change(t);
}

// The chosen lines the output list shows, from the top, joined with spaces.
std::string output_lines(const Tree& t) {
  const Element* list = t.find("conflict-view/conflict-output");
  std::string out;
  if (!list) return out;
  for (const Text* text : t.texts_in(*list)) {
    if (!text->text.starts_with("ours ") && !text->text.starts_with("theirs ")) continue;
    if (!out.empty()) out += ' ';
    out += text->text;
  }
  return out;
}

void wait_output(Zorv& app, std::string_view part) {
  app.wait_for([&](const Tree& t) { return output_lines(t).find(part) != std::string::npos; }, part);
}

TEST(ConflictView, ResolvesEveryKindOfConflictFromTheStagingPanelAndCommitsTheMerge) {
  ConflictsRepo f;
  Desktop desk;
  StartOptions tall;
  tall.window_size = "1600x900";
  Zorv app = desk.start({f.path.string()}, tall);
  app.key("ctrl+shift+c");

  // Each kind opens in its own form.
  open_conflict(app, "a.txt", "3 conflicts left");
  app.keep_screenshot("a-undecided-light");
  open_conflict(app, "image.bin", "Binary file changed on both sides");
  Tree t = app.tree();
  EXPECT_NE(t.text("Take ours", t.find("conflict-view")), nullptr);
  EXPECT_NE(t.text("Take theirs", t.find("conflict-view")), nullptr);
  EXPECT_EQ(t.find("conflict-view/mark-resolved"), nullptr) << "no hunks, no Mark resolved";
  open_conflict(app, "gone.txt", "Changed by us, deleted by them");
  t = app.tree();
  EXPECT_NE(t.text("Delete the file (theirs)", t.find("conflict-view")), nullptr);
  EXPECT_NE(t.text("Take ours", t.find("conflict-view")), nullptr);
  app.keep_screenshot("modify-delete-light");

  // a.txt: hunk 1 ours by its heading box, hunk 2 theirs, hunk 3 ours and then each theirs line.
  open_conflict(app, "a.txt", "3 conflicts left");
  t = app.tree();
  EXPECT_NE(t.text("Conflict 1 of 3", t.find("conflict-view")), nullptr);
  press(app, "ours:0");
  app.wait_for_text("2 conflicts left");
  wait_output(app, "ours 10");
  app.key("alt+Down");
  press(app, "theirs:1");
  app.wait_for_text("1 conflict left");
  wait_output(app, "theirs 50");
  app.key("alt+Down");
  press(app, "ours:2");
  app.wait_for_text("All conflicts resolved");
  press(app, "theirs-2-0");
  press(app, "theirs-2-1");
  wait_output(app, "ours 90 ours 91 theirs 90 theirs 91");
  press(app, "swap:2");
  wait_output(app, "theirs 90 theirs 91 ours 90 ours 91");
  app.keep_screenshot("a-chosen-light");
  app.run_from_palette("Theme: dark");
  app.keep_screenshot("a-chosen-dark");

  // Clear hunk 3 and pick single lines again: theirs 91, then ours 90.
  press(app, "clear:2");
  app.wait_for_text("1 conflict left");
  press(app, "theirs-2-1");
  press(app, "ours-2-0");
  wait_output(app, "theirs 91 ours 90");
  // alt-up goes back to the second hunk, whose lines then show; alt-down to the third again.
  app.key("alt+Up");
  app.wait_for([](const Tree& x) { return x.find("conflict-view/sides/theirs-1-0") && !x.find("conflict-view/sides/ours-2-0"); },
               "the second hunk in view");
  app.key("alt+Down");
  app.wait_for([](const Tree& x) { return x.find("conflict-view/sides/ours-2-0") != nullptr; }, "the third hunk in view");

  press(app, "mark-resolved");
  wait_resolved(app, f, "a.txt");
  std::string expected;
  for (int i = 1; i <= 100; ++i) {
    if (i == 10) expected += "ours 10\n";
    else if (i == 50) expected += "theirs 50\n";
    else if (i == 90) expected += "theirs 91\nours 90\n";
    else if (i != 91) expected += "line " + std::to_string(i) + "\n";
  }
  expected.pop_back();  // out() trims the last line feed
  EXPECT_EQ(f.out({"show", ":a.txt"}), expected);
  EXPECT_EQ(f.out({"diff", "--", "a.txt"}), "") << "the file holds what was staged";

  // added.txt: the theirs column header takes every theirs line.
  open_conflict(app, "added.txt", "1 conflict left");
  press(app, "sides-header/theirs");
  app.wait_for_text("All conflicts resolved");
  press(app, "mark-resolved");
  wait_resolved(app, f, "added.txt");
  EXPECT_EQ(f.out({"show", ":added.txt"}), "top\ntheirs\nbottom");

  // The binary file with ours, the deleted one by deleting it.
  open_conflict(app, "image.bin", "Binary file changed on both sides");
  press(app, "whole-file/ours");
  wait_resolved(app, f, "image.bin");
  EXPECT_EQ(f.out({"diff", "--cached", "--name-only", "HEAD", "--", "image.bin"}), "") << "ours is HEAD's";
  open_conflict(app, "gone.txt", "Changed by us, deleted by them");
  press(app, "whole-file/theirs");
  wait_resolved(app, f, "gone.txt");
  EXPECT_FALSE(std::filesystem::exists(f.path / "gone.txt"));
  EXPECT_EQ(f.out({"ls-files", "--", "gone.txt"}), "");

  // notes.txt, edited by hand after it is shown: both resolutions are refused.
  open_conflict(app, "notes.txt", "1 conflict left");
  zorv_testing::write_file(f.path / "notes.txt", "alpha\nfixed by hand\ngamma\n");
  const std::string refusal = "notes.txt was edited after its conflict was shown, so it was left alone";
  press(app, "ours:0");
  press(app, "mark-resolved");
  // The toast says it whole; the toolbar shows it as far as it fits.
  app.wait_for_text(refusal);
  app.wait_for([&](const Tree& x) { return x.text_containing("notes.txt was edited", x.find("conflict-view")) != nullptr; },
               "the refusal in the toolbar");
  app.keep_screenshot("refused-light");
  // The palette's "with ours" is refused too; it runs before the staging below, whose result
  // shows that nothing overwrote the edit.
  app.run_from_palette("Resolve notes.txt with ours");
  app.wait_for_text(refusal);
  t = app.tree();
  app.click(*change_row(t, "notes.txt"), 3);
  app.click(app.wait_for_text("Mark resolved as it is on disk"));
  wait_resolved(app, f, "notes.txt");
  EXPECT_EQ(f.out({"show", ":notes.txt"}), "alpha\nfixed by hand\ngamma");
  EXPECT_EQ(zorv_testing::read_file(f.path / "notes.txt"), "alpha\nfixed by hand\ngamma\n");
  app.wait_until_gone("conflict-view/mark-resolved");

  // The merge is committed with a typed summary.
  app.click(app.wait_for_element("commit-summary"));
  app.wait_for([](const Tree& x) { return x.has_focus("commit-summary"); }, "the summary field focused");
  // The box may fill in git's prepared message while the last conflict goes: the typed
  // summary replaces whatever the field holds until it reads as typed.
  auto summary = [](const Tree& x) {
    const Element* field = x.find("commit-summary");
    return field ? x.text_of(*field) : std::string();
  };
  for (int attempt = 0; attempt < 3 && summary(app.tree()) != "Merge their changes"; ++attempt) {
    app.key("ctrl+a");
    app.type("Merge their changes");
    app.wait_for([&](const Tree& x) { return summary(x).find("their changes") != std::string::npos; }, "the typed summary");
  }
  app.wait_for([&](const Tree& x) { return summary(x) == "Merge their changes"; }, "the summary as typed");
  app.key("ctrl+Return");
  // git moves HEAD a moment before it removes MERGE_HEAD: the commit is done once both happened.
  app.wait_for(
      [&](const Tree&) {
        return f.out({"log", "-1", "--format=%s"}) == "Merge their changes" &&
               !std::filesystem::exists(f.path / ".git/MERGE_HEAD");
      },
      "the commit, with the merge state gone");
  EXPECT_EQ(f.out({"rev-list", "--parents", "-n", "1", "HEAD"}).size(), 3 * 40 + 2) << "two parents";
  EXPECT_EQ(f.out({"status", "--porcelain"}), "");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// ZORV_SHOW=conflict: the uncommitted changes with the index's first conflicted file open in
// the conflict view, and the repository left as it was.
TEST(ConflictView, TheConflictStartScreenOpensTheFirstConflictedFile) {
  ConflictsRepo f;
  const std::string unmerged = f.out({"ls-files", "-u"});
  const std::string listed = f.out({"diff", "--name-only", "--diff-filter=U"});
  const std::string first = listed.substr(0, listed.find('\n'));
  ASSERT_FALSE(first.empty());
  Desktop desk;
  StartOptions show;
  show.env = {{"ZORV_SHOW", "conflict"}};
  Zorv app = desk.start({f.path.string()}, show);
  app.wait_for([&](const Tree& x) { return x.text(first, x.find("conflict-view")) && x.find("changes/change:0"); },
               "the conflict view of " + first + " beside the changes");
  app.keep_screenshot("conflict");
  // The view has the keyboard: Escape closes it, and the keys go on to the graph.
  app.wait_for([](const Tree& x) { return x.has_focus("conflict-view"); }, "the keyboard in the conflict view");
  app.key("Escape");
  app.wait_until_gone("conflict-view");
  app.wait_for([](const Tree& x) { return x.has_focus("graph"); }, "the keyboard on the graph");
  EXPECT_EQ(f.out({"ls-files", "-u"}), unmerged);
  EXPECT_EQ(app.close(), 0) << app.log();
}

// The view closes itself once its file is resolved: the graph takes the keyboard it held, and
// the arrows move the selection from the uncommitted changes to the first commit.
TEST(ConflictView, MarkResolvedHandsTheKeyboardToTheGraph) {
  ConflictsRepo f;
  Desktop desk;
  Zorv app = desk.start({f.path.string()});
  app.key("ctrl+shift+c");
  open_conflict(app, "added.txt", "1 conflict left");
  press(app, "sides-header/theirs");
  app.wait_for_text("All conflicts resolved");
  press(app, "mark-resolved");
  wait_resolved(app, f, "added.txt");
  app.wait_until_gone("conflict-view");
  app.wait_for([](const Tree& x) { return x.has_focus("graph"); }, "the keyboard on the graph");
  app.key("Down");
  app.wait_until_gone("changes/change:0");
  EXPECT_EQ(f.out({"show", ":added.txt"}), "top\ntheirs\nbottom");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
