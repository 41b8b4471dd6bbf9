// Repositories damaged as a broken disk or a careless tool leaves them, open in the window:
// what cannot be read is said where it would have been shown, and nothing passes for clean or
// complete. The repositories come from the damaged-history fixture (300 commits, a
// commit-graph, the folder named "repo").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using namespace zorv_testing::e2e;

struct Damaged {
  zorv_testing::TempDir dir{"zorv-e2e-damaged"};
  std::filesystem::path path = dir.path() / "repo";
  std::string id;  // what the fixture damaged, when it says

  explicit Damaged(const std::string& damage) {
    auto made =
        zorv_testing::run({"python3", std::string(ZORV_FIXTURES_DIR) + "/damaged-history", path.string(), damage});
    EXPECT_TRUE(made.ok()) << made.err;
    id = made.out.substr(0, made.out.find('\n'));
  }
  // The commits the object store still holds whose message starts with `subject`.
  int commits_starting(const std::string& subject) const {
    auto all = zorv_testing::run({"git", "-C", path.string(), "cat-file", "--batch-all-objects", "--batch"});
    EXPECT_TRUE(all.ok()) << all.err;
    int n = 0;
    for (size_t at = all.out.find(" commit "); at != std::string::npos; at = all.out.find(" commit ", at + 1))
      n += all.out.compare(all.out.find("\n\n", at) + 2, subject.size(), subject) == 0;
    return n;
  }
};

int texts_containing(const Tree& t, std::string_view part) {
  int n = 0;
  for (const Text& text : t.texts) n += text.text.find(part) != std::string::npos;
  return n;
}

TEST(DamagedRepos, AStatusThatCannotBeReadIsShownWhereTheChangesAre) {
  for (const char* damage : {"head-missing", "index-fifo", "pack-truncated"}) {
    SCOPED_TRACE(damage);
    Damaged f(damage);
    Desktop desk;
    Zorv app = desk.start({f.path.string()});
    // The first row says the changes cannot be read, not that there is nothing to commit.
    Tree t = app.wait_for(
        [](const Tree& t) {
          return t.find("commits/wip") && t.text("Could not read the changes", t.find("commits/wip"));
        },
        "the work-in-progress row telling that the changes cannot be read");
    EXPECT_EQ(t.text("Nothing to commit"), nullptr);
    if (std::string(damage) == "head-missing") {
      // main's own commits cannot be shown: the window says why they are missing.
      app.wait_for_text("Objects are missing from repo: main points at commit " + f.id.substr(0, 7) +
                        ", which cannot be read");
    }

    app.key("ctrl+shift+c");
    Tree panel = app.wait_for([](const Tree& t) { return t.find("changed-files/status-error") != nullptr; },
                              "the status error in the staging panel");
    const Element* error = panel.find("changed-files/status-error");
    EXPECT_NE(panel.text("Could not read the changes", error), nullptr) << panel.describe();
    EXPECT_NE(panel.text_containing("could not read the status of " + (f.path / ".git").string(), error), nullptr)
        << panel.describe();
    // No empty lists under it, which would read as a clean work tree.
    EXPECT_EQ(panel.find("changed-files/changes"), nullptr) << panel.describe();
    EXPECT_EQ(panel.text("Unstaged"), nullptr);
    app.keep_screenshot(std::string("status-") + damage);
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

TEST(DamagedRepos, RowsWhoseCommitsCannotBeReadSaySoAndTheWindowTellsOnce) {
  for (const char* damage : {"pack-truncated", "graph-fake-id"}) {
    SCOPED_TRACE(damage);
    Damaged f(damage);
    Desktop desk;
    Zorv app = desk.start({f.path.string()});
    Tree t = app.wait_for(
        [](const Tree& t) {
          return t.find("commits/unreadable:*") && t.text_containing("Objects are missing from repo: ");
        },
        "a row that says its commit cannot be read, and the toast");
    // The loose commits made after the commit-graph read well.
    EXPECT_NE(t.text("Late 2", t.find("commits/commit:0")), nullptr) << t.describe();
    const Element* unreadable = t.find("commits/unreadable:*");
    EXPECT_NE(t.text("Could not read this commit", unreadable), nullptr);
    // The toast names the first damage found: topic's tip is in the cut pack; the made-up id
    // is the only commit missing from the other.
    const std::string told = std::string(damage) == "graph-fake-id"
                                 ? "Objects are missing from repo: commit " + f.id.substr(0, 7) + " cannot be read"
                                 : "Objects are missing from repo: topic points at commit ";
    EXPECT_NE(t.text_containing(told), nullptr) << t.describe();
    EXPECT_EQ(texts_containing(t, "Objects are missing from repo"), 1) << t.describe();
    app.keep_screenshot(std::string("rows-") + damage);
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

TEST(DamagedRepos, ASearchThatMetCommitsItCouldNotReadSaysItIsIncomplete) {
  Damaged f("commit-missing");
  const int changes = f.commits_starting("Change ");
  ASSERT_GT(changes, 100);
  Desktop desk;
  Zorv app = desk.start({f.path.string()});
  app.wait_for([](const Tree& t) { return t.find("commits/commit:7") && t.has_focus("graph"); }, "the graph");
  app.key("ctrl+f");
  app.wait_for([](const Tree& t) { return t.has_focus("commit-search"); }, "the keys in the search field");
  app.type("change");
  const std::string label = std::to_string(changes) + " matches \u00b7 1 commit unreadable";
  app.wait_for([&](const Tree& t) { return t.text(label, t.find("match-count")) != nullptr; }, label);
  app.keep_screenshot("search");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
