// Repositories damaged as a broken disk or a careless tool leaves them, open in the window:
// what cannot be read is said where it would have been shown, and nothing passes for clean or
// complete. The repositories come from the damaged-history fixture (300 commits, a
// commit-graph, the folder named "repo").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testing/fixtures.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using namespace zorv_testing::e2e;

struct Damaged {
  zorv_testing::TempDir dir{"zorv-e2e-damaged"};
  std::filesystem::path path = dir.path() / "repo";
  std::string id;  // what the fixture damaged, when it says

  explicit Damaged(const std::string& damage, int commits = 300) {
    auto made = zorv_testing::run({"python3", std::string(ZORV_FIXTURES_DIR) + "/damaged-history", path.string(), damage,
                                   "--commits", std::to_string(commits)});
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

// Screenshots to look at, in the light theme and then the dark one (which stays).
void shots(Zorv& app, const std::string& name) {
  app.keep_screenshot(name + "-light");
  app.run_from_palette("Theme: dark");
  app.keep_screenshot(name + "-dark");
}

TEST(DamagedRepos, AStatusThatCannotBeReadIsShownWhereTheChangesAre) {
  // A cut pack is not among these: with the index's cached trees matching HEAD's tree (whose id
  // the commit-graph holds) the status needs no object of the pack and is read whole and right;
  // the rows' test shows that damage.
  for (const char* damage : {"head-missing", "index-fifo"}) {
    SCOPED_TRACE(damage);
    Damaged f(damage);
    Desktop desk;
    Zorv app = desk.start({f.path.string()});
    if (std::string(damage) == "head-missing") {
      // main's own commits cannot be shown: the window says why they are missing, first, as the
      // toast goes after a while.
      app.wait_for_text("Objects are missing from repo: main points at commit " + f.id.substr(0, 7) +
                        ", which cannot be read");
    }
    // The first row says the changes cannot be read, not that there is nothing to commit.
    Tree t = app.wait_for(
        [](const Tree& t) {
          return t.find("commits/wip") && t.text("Could not read the changes", t.find("commits/wip"));
        },
        "the work-in-progress row telling that the changes cannot be read");
    EXPECT_EQ(t.text("Nothing to commit"), nullptr);

    if (t.find("changed-files") == nullptr) app.key("ctrl+shift+c");  // else open as it was left
    Tree panel = app.wait_for([](const Tree& t) { return t.find("changed-files/status-error") != nullptr; },
                              "the status error in the staging panel");
    const Element* error = panel.find("changed-files/status-error");
    EXPECT_NE(panel.text("Could not read the changes", error), nullptr) << panel.describe();
    EXPECT_NE(panel.text_containing("could not read the status of " + (f.path / ".git").string(), error), nullptr)
        << panel.describe();
    // No empty lists under it, which would read as a clean work tree.
    EXPECT_EQ(panel.find("changed-files/changes"), nullptr) << panel.describe();
    EXPECT_EQ(panel.text("Unstaged"), nullptr);
    // The sidebar lists the branches all the same: nothing waits for ever on the damage.
    app.wait_for([](const Tree& t) { return t.find_with_text("sidebar-view/entry:*", "topic") != nullptr; },
                 "the branches in the sidebar");
    shots(app, std::string("status-") + damage);
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

// An index whose header names more entries than it holds: the window says why the changes
// cannot be read and stays up, and the next start, which reopens the repository, does the same.
TEST(DamagedRepos, AnIndexThatNamesMoreEntriesThanItHoldsIsAnErrorAtEveryStart) {
  Damaged f("index-count", 30);
  const std::string told = "the index is damaged: its header names 4294967295 entries, more than its";
  Desktop desk;
  zorv_testing::write_file(desk.state_dir() / "state.toml", "version = 1\nonboarded = true\n");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    Zorv app = start == 0 ? desk.start({f.path.string()}) : desk.start();
    Tree t = app.wait_for(
        [](const Tree& t) {
          return t.find("commits/wip") && t.text("Could not read the changes", t.find("commits/wip"));
        },
        "the work-in-progress row telling that the changes cannot be read");
    // The rest of the window works: the history is there, and the branches.
    EXPECT_NE(t.text("Late 2", t.find("commits/commit:0")), nullptr) << t.describe();
    if (t.find("changed-files") == nullptr) app.key("ctrl+shift+c");  // else open as it was left
    Tree panel = app.wait_for([](const Tree& t) { return t.find("changed-files/status-error") != nullptr; },
                              "the status error in the staging panel");
    const Element* error = panel.find("changed-files/status-error");
    EXPECT_NE(panel.text("Could not read the changes", error), nullptr) << panel.describe();
    EXPECT_NE(panel.text_containing(told, error), nullptr) << panel.describe();
    app.wait_for([](const Tree& t) { return t.find_with_text("sidebar-view/entry:*", "topic") != nullptr; },
                 "the branches in the sidebar");
    if (start == 0) shots(app, "index-count");
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

TEST(DamagedRepos, RowsWhoseCommitsCannotBeReadSaySoAndTheWindowTellsOnce) {
  struct Case {
    const char* damage;
    int commits;  // few enough for the made-up id's row to be in view
  } cases[] = {{"pack-truncated", 300}, {"graph-fake-id", 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    Damaged f(c.damage, c.commits);
    // The first row that cannot be read: the newest commit of the cut pack, or the made-up id.
    std::string first = f.id;
    if (first.empty()) {
      auto parent = zorv_testing::run({"git", "-C", f.path.string(), "rev-parse", "HEAD~2"});
      ASSERT_TRUE(parent.ok()) << parent.err;
      first = parent.out;
    }
    const std::string told = "Objects are missing from repo: commit " + first.substr(0, 7) + " cannot be read";
    Desktop desk;
    Zorv app = desk.start({f.path.string()});
    Tree t = app.wait_for(
        [&](const Tree& t) { return t.find("commits/unreadable:*") && t.text(told); },
        "a row that says its commit cannot be read, and the toast");
    // The loose commits made after the commit-graph read well.
    EXPECT_NE(t.text("Late 2", t.find("commits/commit:0")), nullptr) << t.describe();
    const Element* unreadable = t.find("commits/unreadable:*");
    EXPECT_NE(t.text("Could not read this commit", unreadable), nullptr);
    EXPECT_EQ(texts_containing(t, "Objects are missing from repo"), 1) << t.describe();
    if (std::string(c.damage) == "graph-fake-id") {
      EXPECT_EQ(t.find_all("commits/unreadable:*").size(), 1u) << "only the made-up id: " << t.describe();
    }
    shots(app, std::string("rows-") + c.damage);
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

// A commit-graph whose parents go round in a circle stands for nothing: the history is read
// from the commits, every one git finds there, and a bar over the graph says why.
TEST(DamagedRepos, ACommitGraphWhoseParentsGoRoundIsPassedOverForTheCommits) {
  Damaged f("graph-parent-cycle", 312);
  auto counted =
      zorv_testing::run({"git", "-C", f.path.string(), "-c", "core.commitGraph=false", "rev-list", "--all", "--count"});
  ASSERT_EQ(counted.out, "312\n");
  Desktop desk;
  Zorv app = desk.start({f.path.string()});
  Tree t = app.wait_for([](const Tree& x) { return x.find("damaged-graph") && x.find("commits/commit:0"); },
                        "the history under the bar");
  EXPECT_NE(t.text("The commit-graph is damaged", t.find("damaged-graph")), nullptr) << t.describe();
  EXPECT_EQ(t.text("Could not open the repository"), nullptr);
  // The oldest commit, which the commit-graph's circle cuts off, is the last of 312 rows.
  app.wait_for([](const Tree& x) { return x.has_focus("graph"); }, "the graph with the keyboard");
  app.key("End");
  t = app.wait_for([](const Tree& x) { return x.text("Change 1  body of 1", x.find("commits/commit:311")) != nullptr; },
                   "the first commit in the last row");
  EXPECT_EQ(t.find("commits/commit:312"), nullptr) << t.describe();
  shots(app, "graph-parent-cycle");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// Types `query` into the search field, in place of what it held, and waits for the counter to
// read `label`.
void search_for(Zorv& app, const std::string& query, const std::string& label) {
  app.key("ctrl+f");
  app.wait_for([](const Tree& t) { return t.has_focus("commit-search"); }, "the keys in the search field");
  app.key("ctrl+a");
  app.type(query);
  app.wait_for([&](const Tree& t) { return t.text(label, t.find("match-count")) != nullptr; }, label);
}

TEST(DamagedRepos, ASearchThatMetCommitsItCouldNotReadSaysItIsIncomplete) {
  Damaged f("commit-missing");
  const int changes = f.commits_starting("Change ");
  ASSERT_GT(changes, 100);
  Desktop desk;
  Zorv app = desk.start({f.path.string()});
  app.wait_for([](const Tree& t) { return t.find("commits/commit:7") && t.has_focus("graph"); }, "the graph");
  search_for(app, "change", std::to_string(changes) + " matches \u00b7 1 commit unreadable");
  shots(app, "search");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A pack cut short, which git refuses whole: the search counts none of its commits as hits
// (every row of them says it cannot be read) and says how many it could not read.
TEST(DamagedRepos, ASearchOverACutPackCountsOnlyWhatCanBeRead) {
  Damaged f("pack-truncated");
  // What git reads of the store: only the loose commits made after the commit-graph.
  EXPECT_EQ(f.commits_starting("Change "), 0);
  EXPECT_EQ(f.commits_starting("Late "), 2);
  Desktop desk;
  Zorv app = desk.start({f.path.string()});
  app.wait_for([](const Tree& t) { return t.find("commits/unreadable:*") && t.has_focus("graph"); }, "the graph");
  search_for(app, "change", "No matches \u00b7 298 commits unreadable");
  // The commits that can be read are still found.
  search_for(app, "late", "2 matches \u00b7 298 commits unreadable");
  shots(app, "search-cut-pack");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// Blame of a file whose older version the object store has lost, and of one over the read
// limit: the view says which object is missing and where, or that the file is too large.
TEST(DamagedRepos, ABlameThatCannotBeDoneSaysWhy) {
  zorv_testing::GitRepo repo;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string first = repo.commit_file("a.txt", text, "Add a");
  const std::string lost = repo.out({"rev-parse", first + ":a.txt"});
  repo.commit_file("a.txt", "changed\n" + text, "Change a");
  repo.write("a.txt", "changed\n" + text + "more\n");
  repo.write("big.txt", std::string(8 * 1024 * 1024, 'x') + "\n");  // one byte over the limit
  repo.commit("Change a again, add big");
  std::filesystem::remove(repo.path() / ".git/objects" / lost.substr(0, 2) / lost.substr(2));

  struct Case {
    const char* path;
    std::string text;
  } cases[] = {
      {"a.txt", "could not read the history of a.txt: object " + lost + " (a.txt in commit " + first + ") cannot be read"},
      {"big.txt", "big.txt is too large to be blamed: the limit is 8 MiB"},
  };
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Tree t = app.wait_for([](const Tree& x) { return x.text("Change a again, add big") != nullptr; }, "the commit");
    app.click(*t.text("Change a again, add big"));
    const std::string row = std::string("file-") + c.path;
    t = app.wait_for([&](const Tree& x) { return x.find("inspector/" + row) != nullptr; }, "the commit's files");
    // The file menu: the diff's mode bar offers no blame for a file too large for a diff.
    app.click(*t.find("inspector/" + row), 3);
    t = app.wait_for([](const Tree& x) { return x.find_with_text("menu-panel:0/item:*", "Blame") != nullptr; },
                     "the file menu");
    app.click(*t.find_with_text("menu-panel:0/item:*", "Blame"));
    t = app.wait_for([&](const Tree& x) { return x.text(c.text, x.find("explore")) != nullptr; }, c.text);
    EXPECT_NE(t.text("Could not blame the file", t.find("explore")), nullptr) << t.describe();
    EXPECT_EQ(t.find("explore/blamed-lines"), nullptr) << "no lines that would pass for a blame";
    if (&c == &cases[0])
      shots(app, std::string("blame-") + c.path);
    else
      app.keep_screenshot(std::string("blame-") + c.path + "-dark");
    app.key("Escape");
    app.wait_for([](const Tree& x) { return x.find("graph") != nullptr && !x.text("Could not blame the file"); },
                 "the graph again");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A repository of a damaged-objects fixture (tests/fixtures/damaged-objects) made with `args`,
// the folder named "repo", and the lines the fixture printed.
struct DamagedObjects {
  zorv_testing::TempDir dir{"zorv-e2e-damaged"};
  std::filesystem::path path = dir.path() / "repo";
  std::vector<std::string> printed;

  explicit DamagedObjects(const std::string& name, std::vector<std::string> args = {}) {
    args.insert(args.begin(), path.string());
    printed = zorv_testing::run_fixture("damaged-objects/" + name, args);
  }
};

// A pack index whose count of objects does not fit its size, which the library read past the
// end of: the window says why the history cannot be read, in git's words, and a start with
// nothing to open comes back to the same repository, which the profile lists, and the same words.
TEST(DamagedRepos, APackIndexThatCannotBeReadIsToldAtEveryStart) {
  DamagedObjects f("pack-index-fanout");
  ASSERT_EQ(f.printed.size(), 1u);
  const std::string told = "wrong index v2 file size in " + f.printed[0];
  auto the_error = [&](const Tree& t) {
    return t.text("Could not open the repository") != nullptr && t.text_containing(told) != nullptr;
  };
  Desktop desk;
  // The profile lists it, as one the window knew before it was damaged.
  zorv_testing::write_file(desk.config_dir() / "profiles" / "personal.toml",
                           "name = \"Personal\"\n\n[[repos]]\npath = \"" + f.path.string() + "\"\n");
  {
    Zorv app = desk.start({f.path.string()});
    app.wait_for(the_error, "the history's error");
    shots(app, "pack-index");
    EXPECT_EQ(app.close(), 0) << app.log();
  }
  Zorv again = desk.start();
  again.wait_for_title("repo");
  again.wait_for(the_error, "the history's error after a start with nothing to open");
  EXPECT_EQ(again.close(), 0) << again.log();
}

// Two blobs, each stored as a delta on the other, which the library follows for ever: the
// diff of one says at once that the object is damaged, and the next file's diff loads in the
// same window, no worker kept.
TEST(DamagedRepos, ADeltaCycleIsDamagedAndTheNextDiffLoads) {
  DamagedObjects f("ref-delta-cycle");
  ASSERT_EQ(f.printed.size(), 2u);
  Desktop desk;
  Zorv app = desk.start({f.path.string()});
  Tree t = app.wait_for([](const Tree& x) { return x.text("Change a and c") != nullptr; }, "the commit");
  app.click(*t.text("Change a and c"));
  t = app.wait_for([](const Tree& x) { return x.find("inspector/file-c.txt") && x.find("inspector/file-a.txt"); },
                   "the commit's files");
  app.click(*t.find("inspector/file-a.txt"));
  const std::string told = "object " + f.printed[0] + " is damaged: its chain of deltas never ends";
  t = app.wait_for([&](const Tree& x) { return x.text(told) != nullptr; }, told);
  EXPECT_NE(t.text("Could not read the diff"), nullptr) << t.describe();
  shots(app, "delta-cycle");
  app.click(*t.find("inspector/file-c.txt"));
  t = app.wait_for([](const Tree& x) { return x.find("diff-rows") && x.text("c changed", x.find("diff-rows")); },
                   "c.txt's diff");
  EXPECT_EQ(t.text(told), nullptr) << t.describe();
  EXPECT_EQ(app.close(), 0) << app.log();
}

// HEAD's root tree and a spare tree, each stored as a delta on the other: HEAD's files say the
// tree is damaged, and the first commit's files load in the same window, no worker kept.
TEST(DamagedRepos, ATreeDeltaCycleIsDamagedAndAnotherCommitsFilesLoad) {
  DamagedObjects f("ref-delta-cycle", {"--tree"});
  ASSERT_EQ(f.printed.size(), 2u);
  Desktop desk;
  Zorv app = desk.start({f.path.string()});
  Tree t = app.wait_for([](const Tree& x) { return x.text("Change a and c") != nullptr; }, "the commit");
  app.click(*t.text("Change a and c"));
  const std::string told = "object " + f.printed[0] + " is damaged: its chain of deltas never ends";
  t = app.wait_for([&](const Tree& x) { return x.text_containing(told) != nullptr; }, told);
  EXPECT_NE(t.text("Could not read the commit"), nullptr) << t.describe();
  shots(app, "tree-delta-cycle");
  app.click(*t.text("Add the files"));
  t = app.wait_for([](const Tree& x) { return x.find("inspector/file-b.txt") && x.find("inspector/file-a.txt"); },
                   "the first commit's files");
  EXPECT_EQ(t.text_containing(told), nullptr) << t.describe();
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
