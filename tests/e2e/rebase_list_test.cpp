// An interactive rebase arranged in the rebase list: commits moved with alt-up and with the
// mouse, one squashed, one dropped and one reworded with a message full of shell syntax, which
// must reach git byte for byte and never run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"

namespace {

using namespace zorv_testing::e2e;

// main: Base; topic: One - Two - Three - Four (one new file each), checked out.
struct TopicRepo {
  zorv_testing::GitRepo repo;
  TopicRepo() {
    repo.git({"checkout", "-q", "-b", "main"});
    repo.commit_file("base.txt", "base\n", "Base");
    repo.git({"checkout", "-q", "-b", "topic"});
    for (const char* name : {"One", "Two", "Three", "Four"}) repo.commit_file(std::string(name) + ".txt", "x\n", name);
  }
};

// The rows' summaries from the top, as drawn.
std::string rows(const Tree& t) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const Element* row = t.find("rebase-list/rebase-row:" + std::to_string(i));
    if (!row) return out + "?";
    for (const char* name : {"One", "Two", "Three", "Four"})
      if (t.text(name, row)) out += std::string(out.empty() ? "" : " ") + name;
  }
  return out;
}

Tree wait_for_rows(Zorv& app, const std::string& expected) {
  return app.wait_for([&](const Tree& t) { return rows(t) == expected; }, "the rows " + expected);
}

TEST(RebaseList, ArrangesAnInteractiveRebaseByKeysAndMouse) {
  TopicRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});

  Tree t = app.wait_for([](const Tree& x) { return x.find_with_text("commits/commit:*/ref-label:*", "main"); },
                        "the main label");
  app.click(*t.find_with_text("commits/commit:*/ref-label:*", "main"), 3);
  t = app.wait_for([](const Tree& x) { return x.find_with_text("menu-panel:0/item:*", "Merge and rebase options"); },
                   "the ref menu");
  const Element* options = t.find_with_text("menu-panel:0/item:*", "Merge and rebase options");
  const double opener_y = options->bounds.y;
  app.click(*options);
  // The submenu, once it stands beside the entry that opened it.
  t = app.wait_for(
      [&](const Tree& x) {
        const Element* panel = x.find("menu-panel:1");
        return panel && std::abs(panel->bounds.y - opener_y) < 8 &&
               x.find_with_text("menu-panel:1/item:*", "Rebase topic onto main interactively…");
      },
      "the options submenu");
  app.click(*t.find_with_text("menu-panel:1/item:*", "Rebase topic onto main interactively…"));
  app.wait_for_text("Rebase topic onto main");
  t = wait_for_rows(app, "Four Three Two One");
  ASSERT_NE(t.find("rebase-list/rebase-hint"), nullptr);
  EXPECT_NE(t.text_containing("or drag to reorder", t.find("rebase-list/rebase-hint")), nullptr);

  // Three up by alt-up, One above Two by the mouse.
  app.key("Down alt+Up");
  t = wait_for_rows(app, "Three Four Two One");
  app.drag(t.find("rebase-list/rebase-row:3")->bounds.center(), t.find("rebase-list/rebase-row:2")->bounds.center());
  t = wait_for_rows(app, "Three Four One Two");

  // Four squashed into One, Two dropped.
  app.click(*t.find("rebase-list/rebase-row:1"));
  app.key("s");
  app.click(*t.find("rebase-list/rebase-row:3"));
  app.key("d");
  t = app.wait_for([](const Tree& x) { return x.text("squash") && x.text("drop"); }, "the squash and the drop");

  // Three reworded: r gives the message field the keyboard, and every letter typed stays text.
  const std::string message = "it's \"quoted\" $(touch PWNED) `id` \\c end";
  app.click(*t.find("rebase-list/rebase-row:0"));
  app.key("r");
  app.wait_for_text("New message");
  app.key("ctrl+a");
  app.type(message);
  app.wait_for_text(message);
  t = app.tree();
  EXPECT_NE(t.find_with_text("rebase-list/rebase-row:1/rebase-mark:1", "squash"), nullptr);
  EXPECT_NE(t.find_with_text("rebase-list/rebase-row:3/rebase-mark:3", "drop"), nullptr);
  app.keep_screenshot("arranged");

  app.click(app.wait_for_text("Start rebase"));
  app.wait_for_text("Rebased topic onto main");
  EXPECT_EQ(f.repo.out({"log", "-1", "--format=%B"}), message);
  EXPECT_EQ(f.repo.out({"rev-list", "--count", "main..topic"}), "2");
  EXPECT_EQ(f.repo.out({"show", "--format=", "--name-only", "HEAD~1"}), "Four.txt\nOne.txt") << "squashed together";
  EXPECT_EQ(f.repo.out({"show", "--format=", "--name-only", "HEAD"}), "Three.txt");
  EXPECT_FALSE(std::filesystem::exists(f.repo.path() / "Two.txt")) << "the dropped change is gone";
  EXPECT_FALSE(std::filesystem::exists(f.repo.path() / "PWNED"));
  EXPECT_FALSE(std::filesystem::exists(desk.home() / "PWNED"));
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "");
  EXPECT_EQ(app.close(), 0);
}

}  // namespace
