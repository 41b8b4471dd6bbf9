// Merging, rebasing, cherry-picking, reverting and resetting from the graph's menus, each
// taken back with the undo key; the undo refusing once HEAD moved behind the program's back;
// a rebase stopped on a conflict, shown in the banner under the top bar, continued and aborted.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_testing::e2e;

// main:    Base - Ours (a.txt changed)
// feature:    \- Feature work (f.txt)
// clash:      \- Clash (a.txt changed the other way) - Clash follow-up (c.txt)
struct IntegrateRepo {
  zorv_testing::GitRepo repo;
  // Full ids taken as the commits are made. The tip of clash is not kept; the test that needs it
  // resolves the branch by name.
  std::string base, ours, feature;

  // The order of the steps shapes the history: feature and clash both fork while main still stands
  // at Base, and Ours is committed last. So main has diverged from both, a merge of feature needs
  // a real merge commit, and the constructor ends with main checked out and HEAD at `ours`.
  IntegrateRepo() {
    repo.git({"checkout", "-q", "-b", "main"});
    base = repo.commit_file("a.txt", "base\n", "Base");
    repo.git({"checkout", "-q", "-b", "feature"});
    feature = repo.commit_file("f.txt", "feature\n", "Feature work");
    repo.git({"checkout", "-q", "-b", "clash", "main"});
    repo.commit_file("a.txt", "theirs\n", "Clash");
    repo.commit_file("c.txt", "c\n", "Clash follow-up");
    repo.git({"checkout", "-q", "main"});
    ours = repo.commit_file("a.txt", "ours\n", "Ours");
  }
  // Asks git afresh on each call, so it follows HEAD and the branches as the program moves them,
  // unlike the ids stored above.
  std::string rev(const std::string& name) const { return repo.out({"rev-parse", name}); }
};

// Menu entries, toasts and the reset question are matched against this seven-character form; `id`
// is a full id from the repository.
std::string short_id(const std::string& id) { return id.substr(0, 7); }

// Rounds each channel rather than cutting it off, so the result can be compared with a pixel on
// screen: 0.5 * 255 = 127.5 becomes 128, not 127.
Rgb rgb(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// Waits until the open sheet has faded in, then keeps a screenshot.
void keep_sheet(Zorv& app, std::string_view name, bool dark = false) {
  // The probed point lies 6 px inside the panel's left edge at half its height. While the sheet
  // fades in, its colour there is not yet the theme's `elevated`, so `dark` has to name the theme
  // the program is showing.
  Element panel = app.wait_for_element("sheet-panel");
  app.wait_for_pixel({panel.bounds.x + 6, panel.bounds.y + panel.bounds.height / 2},
                     rgb(zorv_ui::theme::Theme(dark, false).elevated));
  app.keep_screenshot(name);
}

// Drives the menus and toasts of one running program. It carries two things between calls: where
// the last chosen menu entry stood, so that a submenu is only used once it is in place, and the
// number of commit rows, so that a test can tell when the graph has caught up with an undo.
class Session {
 public:
  explicit Session(Zorv& app) : app_(app) {}

  // Right-clicks the graph row whose summary is `summary`.
  void commit_menu(const std::string& summary) {
    Tree t = app_.wait_for([&](const Tree& x) { return x.find_with_text("commits/commit:*", summary); },
                           "the row " + summary);
    app_.click(*t.find_with_text("commits/commit:*", summary), 3);
    // A menu opened by a right click has no entry that opened it, so the next `choose` must not
    // compare its position with an entry from an earlier menu.
    opener_.reset();
  }
  // Right-clicks the ref label `name` on a graph row.
  void ref_menu(const std::string& name) {
    Tree t = app_.wait_for([&](const Tree& x) { return x.find_with_text("commits/commit:*/ref-label:*", name); },
                           "the label " + name);
    app_.click(*t.find_with_text("commits/commit:*/ref-label:*", name), 3);
    opener_.reset();
  }
  // Clicks a menu entry of the panel once the panel stands beside the entry that opened it.
  void choose(const std::string& panel, const std::string& label) {
    // Entry and panel must be found in the same tree. For a submenu the panel's top must also be
    // less than 8 px from the top of the entry chosen before: with that entry at y = 300, a panel
    // at 305 is accepted and one at 320 is waited out. After a right click `opener_` is empty and
    // any position will do.
    Tree menu = app_.wait_for(
        [&](const Tree& x) {
          const Element* item = x.find_with_text(panel + "/item:*", label);
          const Element* own = x.find(panel);
          return item && own && (!opener_ || std::abs(own->bounds.y - opener_->y) < 8);
        },
        "the menu entry " + label);
    const Element* item = menu.find_with_text(panel + "/item:*", label);
    // Stored for the next `choose`, which may be dealing with the submenu this click opens.
    opener_ = item->bounds;
    app_.click(*item);
  }
  // The commit rows shown now; after an undo git is done before the window has read the history
  // again, and a right click could land on a row about to move.
  void remember_rows() {
    // Base is the root of the history, so its row is a sign that the commits have been read. Call
    // this before the first operation, since the count is what `rows_as_remembered` later waits
    // for.
    rows_ = app_.wait_for([](const Tree& x) { return x.find_with_text("commits/commit:*", "Base"); }, "the rows")
                .find_all("commits/commit:*")
                .size();
  }
  void rows_as_remembered() {
    app_.wait_for([&](const Tree& x) { return x.find_all("commits/commit:*").size() == rows_; }, "the rows as before");
  }
  // Waits for a toast with exactly this text.
  void toast(const std::string& text) { app_.wait_for_text(text); }
  // The undo key, then its success toast.
  void undo(const std::string& label) {
    // `label` is the operation's own name, which may be shorter than the menu entry: "Merge
    // feature into main" is undone as "Merge feature".
    app_.key("ctrl+z");
    toast("Undid " + label);
  }

 private:
  // Held by reference, so the program must outlive the session; the tests declare the session
  // after it.
  Zorv& app_;
  // Bounds of the entry `choose` clicked last, empty after a right click.
  std::optional<Rect> opener_;
  size_t rows_ = 0;
};

// Borrows the program's wait to watch the repository instead of the window, ignoring the tree.
// `done` may run many times, so it should only read.
void wait_for_git(Zorv& app, const std::function<bool()>& done, const std::string& what) {
  app.wait_for([&](const Tree&) { return done(); }, what);
}

TEST(Integrate, MergesAndRebasesFromTheRefMenuAndUndoRefusesOnceHeadMoved) {
  IntegrateRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Session s(app);
  s.remember_rows();

  // The sidebar's branch row offers the same entries as the graph's label.
  Tree side = app.wait_for([](const Tree& t) { return t.find_with_text("sidebar-rows/entry:*", "feature"); },
                           "the sidebar's feature row");
  app.click(*side.find_with_text("sidebar-rows/entry:*", "feature"), 3);
  app.wait_for([](const Tree& t) { return t.find_with_text("menu-panel:0/item:*", "Rebase main onto feature"); },
               "the sidebar row's menu");
  app.key("Escape");
  // The next menu uses the same panel id, so this one has to be gone before another is opened.
  app.wait_until_gone("menu-panel:0");

  s.ref_menu("feature");
  s.choose("menu-panel:0", "Merge feature into main");
  s.toast("Merged feature into main");
  // Before the merge HEAD^1 is Base; it becomes Ours only when HEAD is the new merge commit.
  wait_for_git(app, [&] { return f.rev("HEAD^1") == f.ours; }, "the merge");
  EXPECT_EQ(f.repo.out({"rev-parse", "HEAD^2"}), f.feature);
  EXPECT_EQ(f.rev("HEAD^1"), f.ours);
  app.keep_screenshot("merged");
  s.undo("Merge feature");
  wait_for_git(app, [&] { return f.rev("HEAD") == f.ours; }, "the merge taken back");
  s.rows_as_remembered();

  s.ref_menu("feature");
  s.choose("menu-panel:0", "Rebase main onto feature");
  s.toast("Rebased main onto feature");
  // The rebase replays Ours on top of Feature work under a new id, so the commit is recognised by
  // its parent and its subject.
  EXPECT_EQ(f.rev("HEAD~1"), f.feature);
  EXPECT_EQ(f.repo.out({"log", "-1", "--format=%s"}), "Ours");
  s.undo("Rebase onto feature");
  wait_for_git(app, [&] { return f.rev("HEAD") == f.ours; }, "the rebase taken back");
  s.rows_as_remembered();

  // A commit made behind the program's back: the undo refuses and changes nothing.
  s.ref_menu("feature");
  s.choose("menu-panel:0", "Merge and rebase options");
  // The second panel is the submenu of the entry just chosen, and `choose` waits until it stands
  // beside it.
  s.choose("menu-panel:1", "Merge feature into main (no fast-forward)");
  // %P prints the parents separated by a space. With HEAD still at Ours it gives Base alone, so
  // the comparison holds only for a commit with exactly two parents, the second being feature.
  wait_for_git(app, [&] { return f.repo.out({"log", "-1", "--format=%P"}) == f.rev("HEAD~1") + " " + f.feature; },
               "the merge without fast-forward");
  const std::string merged = f.rev("HEAD");
  f.repo.commit_file("t.txt", "terminal\n", "Made in a terminal");
  app.wait_for([](const Tree& t) { return t.find_with_text("commits/commit:*", "Made in a terminal"); },
               "the terminal's commit in the graph");
  app.key("ctrl+z");
  s.toast("Can't undo Merge feature: HEAD has moved since");
  // The refusal is also checked in the menu, where the undo entry itself must carry the reason.
  s.commit_menu("Made in a terminal");
  Tree menu = app.wait_for([](const Tree& t) { return t.find_with_text("menu-panel:0/item:*", "Undo Merge feature"); },
                           "the undo entry");
  const Element* entry = menu.find_with_text("menu-panel:0/item:*", "Undo Merge feature");
  EXPECT_NE(menu.text("HEAD has moved since", entry), nullptr) << menu.text_of(*entry);
  app.keep_screenshot("undo-refused");
  app.key("Escape");
  // The terminal's commit is still on top of the merge, so the refused undo moved nothing.
  EXPECT_EQ(f.repo.out({"rev-parse", "HEAD~1"}), merged);
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "");
  EXPECT_EQ(app.close(), 0);
}

TEST(Integrate, PicksRevertsAndResetsFromTheCommitMenuEachUndone) {
  IntegrateRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Session s(app);
  s.remember_rows();

  s.commit_menu("Feature work");
  s.choose("menu-panel:0", "Cherry-pick " + short_id(f.feature));
  s.toast("Cherry-picked " + short_id(f.feature) + " onto main");
  EXPECT_EQ(f.rev("HEAD~1"), f.ours);
  // The file holds "feature" and a newline; `out` gives the text without the final newline.
  EXPECT_EQ(f.repo.out({"show", "HEAD:f.txt"}), "feature");
  s.undo("Cherry-pick " + short_id(f.feature));
  wait_for_git(app, [&] { return f.rev("HEAD") == f.ours; }, "the cherry-pick taken back");
  s.rows_as_remembered();

  s.commit_menu("Ours");
  s.choose("menu-panel:0", "Revert " + short_id(f.ours));
  s.toast("Reverted " + short_id(f.ours));
  EXPECT_EQ(f.repo.out({"show", "HEAD:a.txt"}), "base");
  s.undo("Revert " + short_id(f.ours));
  wait_for_git(app, [&] { return f.rev("HEAD") == f.ours; }, "the revert taken back");
  s.rows_as_remembered();

  // Serves both as the menu entry and as the start of the toast, which adds the mode in brackets.
  const std::string reset = "Reset main to " + short_id(f.base);
  for (auto [entry, word] : {std::pair{"Soft: keep all changes staged", "soft"},
                             std::pair{"Mixed: keep changes, unstaged", "mixed"}}) {
    SCOPED_TRACE(word);
    s.commit_menu("Base");
    s.choose("menu-panel:0", reset);
    s.choose("menu-panel:1", entry);
    s.toast(reset + " (" + word + ")");
    EXPECT_EQ(f.rev("HEAD"), f.base);
    s.undo(std::string("Reset (") + word + ") to " + short_id(f.base));
    // HEAD alone is not enough: after the mixed reset the index holds Base's a.txt, so with HEAD
    // back at Ours the status would stay non-empty until the index is restored too.
    wait_for_git(app, [&] { return f.rev("HEAD") == f.ours && f.repo.out({"status", "--porcelain"}).empty(); },
                 "the reset taken back");
  s.rows_as_remembered();
  }

  s.commit_menu("Base");
  s.choose("menu-panel:0", reset);
  s.choose("menu-panel:1", "Hard: discard all changes…");
  app.wait_for_text("Hard reset main to " + short_id(f.base) + "?");
  // The count is 1 because main is one commit ahead of Base, and neither feature nor clash
  // contains Ours.
  app.wait_for_text("1 commit will no longer be on main; unless another branch has it, only the reflog does. There "
                    "are no uncommitted changes to tracked files. (git reset --hard " +
                    short_id(f.base) + ")");
  keep_sheet(app, "hard-reset-question");
  EXPECT_EQ(f.rev("HEAD"), f.ours) << "nothing is reset before the answer";
  app.click(app.wait_for_text("Reset and discard"));
  s.toast(reset + " (hard)");
  EXPECT_EQ(f.rev("HEAD"), f.base);
  EXPECT_EQ(f.repo.out({"show", "HEAD:a.txt"}), "base");
  s.undo("Reset (hard) to " + short_id(f.base));
  wait_for_git(app, [&] { return f.rev("HEAD") == f.ours; }, "the hard reset taken back");
  EXPECT_EQ(app.close(), 0);
}

TEST(Integrate, TheBannerFollowsARebaseStoppedOnAConflictThroughContinueAndAbort) {
  IntegrateRepo f;
  f.repo.git({"checkout", "-q", "clash"});
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Session s(app);

  // The first run continues the rebase in the light theme, the second aborts it in the dark one.
  // The first puts clash back at its old tip, so both meet the same conflict.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "continued" : "aborted");
    const std::string before = f.rev("HEAD");
    s.ref_menu("main");
    s.choose("menu-panel:0", "Rebase clash onto main");
    s.toast("Rebase onto main stopped on conflicts: resolve them, then press Continue");
    // Two commits are replayed, Clash and Clash follow-up. The first stops because it and Ours
    // both change the line in a.txt.
    Tree t = app.wait_for([](const Tree& x) { return x.text("REBASING 1/2 · 1 conflicted file"); }, "the banner");
    const Element* banner = t.find("in-progress-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_NE(t.find("in-progress-banner/abort-in-progress"), nullptr);
    EXPECT_NE(t.find("in-progress-banner/skip-in-progress"), nullptr);
    app.keep_screenshot(run == 0 ? "conflict-banner-light" : "conflict-banner-dark");

    if (run == 0) {
      // Continue does nothing while the file is conflicted.
      app.click(*t.find("in-progress-banner/continue-in-progress"));
      f.repo.write("a.txt", "resolved\n");
      f.repo.git({"add", "a.txt"});
      Tree ready = app.wait_for([](const Tree& x) { return x.text("REBASING 1/2"); }, "the conflict resolved");
      // The resolution is staged but not committed, which also shows that the earlier press of
      // Continue had no effect.
      EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "M  a.txt") << "the rebase did not go on by itself";
      app.click(*ready.find("in-progress-banner/continue-in-progress"));
      s.toast("Continued the rebase");
      app.wait_until_gone("in-progress-banner");
      // From the tip down: Clash follow-up, Clash, then Ours. The resolution therefore belongs to
      // HEAD~1, checked next.
      EXPECT_EQ(f.rev("HEAD~2"), f.ours);
      EXPECT_EQ(f.repo.out({"show", "HEAD~1:a.txt"}), "resolved");
      // Back to the old clash for the second run, in the dark theme.
      f.repo.git({"reset", "-q", "--hard", before});
      app.key("ctrl+k");
      app.wait_for_element("palette");
      app.type("Theme: dark");
      // Return runs the first row, so the wanted command must have reached the top before the key
      // is sent.
      app.wait_for([](const Tree& tree) { return tree.text("Theme: dark", tree.find("palette/command:0")); },
                   "the dark theme first in the palette");
      app.key("Return");
      app.wait_until_gone("palette");
    } else {
      app.click(*t.find("in-progress-banner/abort-in-progress"));
      app.wait_for_text("Abort the rebase?");
      // Dark, because the first run switched the theme.
      keep_sheet(app, "abort-question-dark", true);
      app.click(app.wait_for_text("Abort rebase"));
      s.toast("Aborted the rebase");
      app.wait_until_gone("in-progress-banner");
      EXPECT_EQ(f.rev("HEAD"), before);
      // A rebase works on a detached HEAD, where symbolic-ref fails; the name shows that the
      // branch is checked out again.
      EXPECT_EQ(f.repo.out({"symbolic-ref", "--short", "HEAD"}), "clash");
    }
  }
  EXPECT_EQ(app.close(), 0);
}

// A merge git stopped on a conflict: the commit box carries git's merge message and, once the
// file is resolved, its button continues the merge.
TEST(Integrate, TheCommitBoxContinuesAMergeStoppedOnAConflict) {
  IntegrateRepo f;
  // The merge runs before the program starts and has to fail, as a.txt was changed on both sides;
  // the program then opens on a merge already under way.
  EXPECT_FALSE(zorv_testing::run({"git", "-C", f.repo.path().string(), "merge", "-q", "clash"}).ok());
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  // The inspector's back row names the operation; it leads to the working changes.
  app.click(app.wait_for([](const Tree& x) { return x.text("Merging · 1 conflict", x.find("back-to-changes")); },
                         "the back row naming the merge")
                .find("back-to-changes")
                ->bounds.center());
  Tree t = app.wait_for(
      [](const Tree& x) {
        return x.text("Continue merge", x.find("commit")) && x.text("Merge branch 'clash'", x.find("commit-summary")) &&
               x.text_containing("1 conflict", x.find("commit-progress"));
      },
      "the commit box continuing the merge");
  EXPECT_NE(t.find("commit-box/abort-continuing"), nullptr);
  EXPECT_EQ(t.find("commit-box/skip-continuing"), nullptr) << "a merge has no step to skip";
  EXPECT_EQ(t.find("commit-box/amend"), nullptr);
  app.keep_screenshot("continue-merge-light");

  // While a.txt is conflicted the button does nothing.
  app.click(*t.find("commit-box/commit"));
  f.repo.write("a.txt", "both\n");
  f.repo.git({"add", "a.txt"});
  Tree ready = app.wait_for([](const Tree& x) { return x.text_containing("Ready to continue", x.find("commit-progress")); },
                            "the conflict resolved");
  // Git keeps MERGE_HEAD as long as a merge is unfinished, so neither the earlier click nor
  // staging the file has ended it.
  EXPECT_TRUE(std::filesystem::exists(f.repo.path() / ".git" / "MERGE_HEAD")) << "the merge did not go on by itself";
  app.click(*ready.find("commit-box/commit"));
  app.wait_for([](const Tree& x) { return x.find("commit-box/amend") != nullptr; }, "the ordinary commit controls");
  EXPECT_FALSE(std::filesystem::exists(f.repo.path() / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(f.repo.out({"log", "-1", "--format=%s"}), "Merge branch 'clash'");
  // Main's tip is the first parent and clash the second, so the button made a true merge commit.
  EXPECT_EQ(f.repo.out({"log", "-1", "--format=%P"}), f.ours + " " + f.rev("clash"));
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "");
  app.wait_for([](const Tree& x) { return x.text("Merge branch 'clash'", x.find("commit-summary")) == nullptr; },
               "the merge message gone with the merge");
  EXPECT_EQ(app.close(), 0);
}

}  // namespace
