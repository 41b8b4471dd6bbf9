// Branches dragged from the sidebar onto a ref label of the graph: the menu at the pointer,
// a fast-forward and a rebase run from it, an entry that cannot run with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"

namespace {

using namespace zorv_testing::e2e;

// main: Base - Main two; feature: Main two - Feature (ahead); side: Base - Side (diverged).
struct DropRepo {
  zorv_testing::GitRepo repo;
  DropRepo() {
    repo.git({"checkout", "-q", "-b", "main"});
    repo.commit_file("base.txt", "base\n", "Base");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit_file("side.txt", "s\n", "Side");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("main.txt", "m\n", "Main two");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit_file("feature.txt", "f\n", "Feature");
    repo.git({"checkout", "-q", "main"});
  }
  std::string rev(const std::string& name) const { return repo.out({"rev-parse", name}); }
};

// Drags the sidebar's row `branch` onto the graph's label `onto`; the drop point.
Point drag_onto_label(Zorv& app, const std::string& branch, const std::string& onto) {
  Tree t = app.wait_for(
      [&](const Tree& x) {
        return x.find_with_text("sidebar-rows/entry:*", branch) &&
               x.find_with_text("commits/commit:*/ref-label:*", onto);
      },
      "the row " + branch + " and the label " + onto);
  const Point from = t.find_with_text("sidebar-rows/entry:*", branch)->bounds.center();
  const Point to = t.find_with_text("commits/commit:*/ref-label:*", onto)->bounds.center();
  app.drag(from, to);
  return to;
}

// Waits for the drop menu and checks that it opened where the ref was dropped.
Tree wait_for_drop_menu(Zorv& app, Point at, const std::string& first) {
  Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text("menu-panel:0/item:*", first); }, "the drop menu");
  const Element* panel = t.find("menu-panel:0");
  EXPECT_LT(std::abs(panel->bounds.x - at.x), 24) << "the menu opens at the pointer";
  EXPECT_LT(std::abs(panel->bounds.y - at.y), 24) << "the menu opens at the pointer";
  return t;
}

TEST(RefDrag, ABranchDroppedOnAGraphLabelOffersMergeRebaseAndFastForward) {
  DropRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});

  // side has a commit of its own: main cannot be moved to it, side can be rebased onto main.
  Point at = drag_onto_label(app, "side", "main");
  Tree t = wait_for_drop_menu(app, at, "Merge side into main");
  const Element* forward = t.find_with_text("menu-panel:0/item:*", "Fast-forward main to side");
  ASSERT_NE(forward, nullptr);
  EXPECT_NE(t.text("main has commits that side does not have", forward), nullptr) << t.text_of(*forward);
  app.keep_screenshot("drop-menu");
  app.click(*forward);
  EXPECT_NE(app.tree().find("menu-panel:0"), nullptr) << "a disabled entry does nothing";
  app.click(*t.find_with_text("menu-panel:0/item:*", "Rebase side onto main"));
  app.wait_for([&](const Tree&) { return f.rev("side~1") == f.rev("main"); }, "side rebased onto main");
  EXPECT_EQ(f.repo.out({"log", "-1", "--format=%s", "side"}), "Side");
  app.wait_for([](const Tree& x) { return x.find_with_text("commits/commit:0", "Side"); }, "the graph redrawn");

  // feature is ahead of main: main moves up to it, without a checkout.
  at = drag_onto_label(app, "feature", "main");
  t = wait_for_drop_menu(app, at, "Merge feature into main");
  EXPECT_NE(t.find_with_text("menu-panel:0/item:*", "Rebase feature onto main"), nullptr);
  app.click(*t.find_with_text("menu-panel:0/item:*", "Fast-forward main to feature"));
  app.wait_for([&](const Tree&) { return f.rev("main") == f.rev("feature"); }, "main moved to feature");
  EXPECT_EQ(f.repo.out({"symbolic-ref", "--short", "HEAD"}), "side");
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "");
  EXPECT_EQ(app.close(), 0);
}

// Escape while a branch is dragged over the graph ends the drag: the preview goes, a release
// over a label drops nothing, and the next drag works as before.
TEST(RefDrag, EscapeCancelsADragOverTheGraph) {
  DropRepo f;
  const std::string before = f.rev("main") + f.rev("side") + f.rev("feature");
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = app.wait_for(
      [&](const Tree& x) {
        return x.find_with_text("sidebar-rows/entry:*", "side") && x.find_with_text("commits/commit:*/ref-label:*", "main");
      },
      "the row side and the label main");
  auto copies = [](const Tree& x) {
    size_t n = 0;
    for (const Text& text : x.texts) n += text.text == "side" ? 1 : 0;
    return n;
  };
  const size_t resting = copies(t);
  const Point from = t.find_with_text("sidebar-rows/entry:*", "side")->bounds.center();
  const Point to = t.find_with_text("commits/commit:*/ref-label:*", "main")->bounds.center();
  app.move(from);
  desk.xdotool({"mousedown", "1"});
  for (int i = 1; i <= 6; ++i) app.move({from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6});
  app.wait_for([&](const Tree& x) { return copies(x) > resting; }, "the dragged branch's preview");
  app.keep_screenshot("dragging");
  app.key("Escape");
  app.wait_for([&](const Tree& x) { return copies(x) == resting; }, "the preview gone");
  desk.xdotool({"mouseup", "1"});
  // What a drop would have opened comes from a worker: two frames of the sidebar later it
  // would be there.
  app.key("ctrl+alt+s");
  app.wait_until_gone("sidebar-column");
  app.key("ctrl+alt+s");
  app.wait_for_element("sidebar-column");
  EXPECT_EQ(app.tree().find("menu-panel:0"), nullptr) << "nothing was dropped";
  EXPECT_EQ(f.rev("main") + f.rev("side") + f.rev("feature"), before);

  Point at = drag_onto_label(app, "side", "main");
  wait_for_drop_menu(app, at, "Merge side into main");
  EXPECT_EQ(app.close(), 0);
}

}  // namespace
