// Exploring one file as a user reaches it: its history from the inspector's file menu, its
// blame from the diff's mode bar, and the comparison of two branches from a ref's menu, each
// checked against git's own answers on the fixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testing/git_repo.h"

namespace {

using ::testing::HasSubstr;
using namespace zorv_testing::e2e;

// Cuts text at newlines. A final newline adds no extra entry and empty text gives an empty vector,
// but a blank line inside the text stays as an empty string, so callers that count lines have to
// skip those themselves.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Keys are 0-based while the wording is 1-based: {2, "..."} replaces "step 3 of the plan". Edits
// start from the untouched text, not from the last version written, so a caller repeats earlier
// edits to keep them. Keys must stay within 0 to 11, because a larger one would add a line and
// break the tests that expect 12.
std::string plan(std::initializer_list<std::pair<int, const char*>> changed) {
  std::map<int, std::string> lines;
  for (int i = 0; i < 12; ++i) lines[i] = "step " + std::to_string(i + 1) + " of the plan";
  for (auto [at, text] : changed) lines[at] = text;
  std::string out;
  for (auto& [i, line] : lines) out += line + "\n";
  return out;
}

// A file edited by two people, moved with git mv and edited again; a topic branch that
// diverges from main before the last two commits.
struct Fixture {
  zorv_testing::GitRepo repo;
  // What repo.commit returned for "Refine the plan", the tip of main. The tests pass it to git log
  // and git blame, so git's answer is for the same commit they select in the window.
  std::string refine;

  // Writes the identity into the repository's config, where it holds until the next call. It
  // therefore has to come before the commit it is meant for.
  void as(const char* name, const char* email) {
    repo.git({"config", "user.name", name});
    repo.git({"config", "user.email", email});
  }

  // main ends up as Add, Rewrite, Move, Refine, and topic leaves it at Move with two commits of
  // its own. The tests lean on this order: HEAD~2 is "Rewrite two steps", and the branches differ
  // by two commits on one side and one on the other.
  Fixture() {
    as("Ada Quill", "ada@example.com");
    repo.write("notes/plan.md", plan({}));
    repo.write("readme.txt", "read me\n");
    repo.commit("Add the plan");
    as("Bea Lund", "bea@example.com");
    repo.write("notes/plan.md", plan({{2, "step 3, rewritten by Bea"}, {3, "step 4, rewritten by Bea"}}));
    repo.commit("Rewrite two steps");
    as("Ada Quill", "ada@example.com");
    // git mv does not create the target directory, so docs has to exist first.
    std::filesystem::create_directories(repo.path() / "docs");
    // The move is committed without touching the text, so git reports it as a rename and --follow
    // can cross from docs/plan.md to notes/plan.md.
    repo.git({"mv", "notes/plan.md", "docs/plan.md"});
    repo.commit("Move the plan to docs");
    // Branching after the move puts docs/plan.md on both sides, so comparing from the merge base
    // leaves the plan out, while comparing the two tips shows it as modified.
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.write("topic.txt", "topic work\n");
    repo.write("readme.txt", "read me, topic\n");
    repo.commit("Topic work");
    repo.write("topic.txt", "topic work, more\n");
    repo.commit("More topic work");
    repo.git({"checkout", "-q", "main"});
    as("Bea Lund", "bea@example.com");
    repo.write("docs/plan.md",
               plan({{2, "step 3, rewritten by Bea"}, {3, "step 4, rewritten by Bea"}, {9, "step 10, refined"}}));
    repo.write("main.txt", "main only\n");
    refine = repo.commit("Refine the plan");
  }
};

// The result points into t.elements, so the tree has to outlive it. It is null when the commit has
// no row for exactly this path.
const Element* file_row(const Tree& t, const std::string& path) {
  for (const Element& e : t.elements) {
    if (e.id == "file-" + path) return &e;
  }
  return nullptr;
}

// Returns the snapshot taken after the inspector caught up with the click, so callers can look up
// file rows in it at once.
Tree select_commit(Zorv& app, const std::string& summary) {
  Tree t = app.wait_for([&](const Tree& tree) { return tree.text(summary) != nullptr; }, "the commit in the graph");
  app.click(*t.text(summary));
  return app.wait_for(
      [&](const Tree& tree) {
        // The summary must match as a whole and the file list must be present, so details still
        // showing another commit do not end the wait.
        const Element* details = tree.find("inspector/commit-summary");
        return details && tree.text_of(*details) == summary && tree.find("inspector/file-list") != nullptr;
      },
      "the inspector to show the commit and its files");
}

// Clicks a menu entry of `panel` ("menu-panel:0", a submenu's "menu-panel:1"); a submenu's
// entries only once the submenu stands level with the entry that opened it.
void choose(Zorv& app, const std::string& panel, const std::string& label) {
  // Outlives the call on purpose: it holds the bounds of the entry clicked last, which the next
  // call needs to tell whether the submenu has reached its place.
  static std::optional<Rect> opener;
  // A top-level menu has no opener. Each chain of choices therefore starts at "menu-panel:0", or
  // the position left by an earlier menu would be used for the height check.
  if (panel == "menu-panel:0") opener.reset();
  Tree menu = app.wait_for(
      [&](const Tree& x) {
        const Element* item = x.find_with_text(panel + "/item:*", label);
        // The panel itself is needed for its top edge. With the opener at y 200, a submenu whose
        // top lies between 192 and 208 is accepted; one further off is waited for, since a click
        // on a moving entry could miss.
        const Element* own = x.find(panel);
        return item && own && (!opener || std::abs(own->bounds.y - opener->y) < 8);
      },
      "the menu entry " + label);
  const Element* item = menu.find_with_text(panel + "/item:*", label);
  // Stored before the click, for the call that picks from the submenu this entry opens.
  opener = item->bounds;
  app.click(*item);
}

// The summaries of the revision rows, top to bottom.
std::vector<std::string> revision_texts(const Tree& t) {
  std::vector<std::string> out;
  // The text is that of the whole row, with notes such as "renamed from notes/plan.md" after the
  // summary, which is why the history test compares by prefix.
  for (const Element* row : t.find_all("explore/revisions/revision:*")) out.push_back(t.text_of(*row));
  return out;
}

TEST(Explore, AFilesHistoryFollowsTheRenameAndDownMovesTheSelection) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = select_commit(app, "Refine the plan");
  const Element* row = file_row(t, "docs/plan.md");
  ASSERT_NE(row, nullptr) << t.describe();
  // Button 3 is the right click that opens the file's menu.
  app.click(*row, 3);
  choose(app, "menu-panel:0", "File history");

  // Without --follow git would stop at the commit that moved the file. With it the list is Refine,
  // Move, Rewrite, Add, newest first.
  const auto expected = lines_of(f.repo.out({"log", "--follow", "--format=%s", f.refine, "--", "docs/plan.md"}));
  // Waiting for equal counts also makes it valid to index both lists together below.
  t = app.wait_for([&](const Tree& x) { return revision_texts(x).size() == expected.size(); }, "the revisions");
  EXPECT_EQ(t.find("graph"), nullptr) << "the history takes the graph's place";
  const auto shown = revision_texts(t);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(shown[i].starts_with(expected[i])) << shown[i];
  // git's own word for the rename, and the row that carries it.
  const auto status = lines_of(f.repo.out({"log", "--follow", "--format=", "--name-status", f.refine, "--", "docs/plan.md"}));
  // k counts the non-blank status lines. With one followed file there is one such line per commit,
  // so k is also the row number. Here the lines are M, R, M, A, which makes renamed 1, the row of
  // "Move the plan to docs".
  size_t renamed = 0;
  for (size_t i = 0, k = 0; i < status.size(); ++i) {
    if (status[i].empty()) continue;
    if (status[i].starts_with("R")) renamed = k;
    ++k;
  }
  EXPECT_THAT(shown[renamed], HasSubstr("renamed from notes/plan.md"));
  EXPECT_TRUE(t.has_focus("explore")) << "the view has the keyboard";
  t = app.wait_for([](const Tree& x) { return x.find("explore/diff") != nullptr; }, "the first revision's diff");
  app.keep_screenshot("history");

  app.key("Down");
  t = app.wait_for(
      [&](const Tree& x) {
        const Element* title = x.find("explore/diff");
        return title && x.text_containing("notes/plan.md", x.find("explore")) != nullptr;
      },
      "the second revision's diff");
  app.key("Escape");
  t = app.wait_for([](const Tree& x) { return x.find("graph") != nullptr && !x.find("explore/revisions"); },
                   "the graph again");
  // The graph's selection moved with the revision: the inspector shows that commit.
  t = app.wait_for(
      [&](const Tree& x) {
        const Element* details = x.find("inspector/commit-summary");
        // One Down from the newest revision lands on expected[1], "Move the plan to docs".
        return details && x.text_of(*details) == expected[1];
      },
      "the inspector on the second revision");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// The commit ids git blame gives each line (0-based) at `commit`.
std::vector<std::string> git_blame(const zorv_testing::GitRepo& repo, const std::string& commit, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(repo.out({"blame", "--porcelain", commit, "--", path}))) {
    // A porcelain header is a 40-digit id, a space, then the line's number in the source commit
    // and in the final file. The length test comes first so that line[40] exists; most author
    // fields and file text drop out here.
    if (line.size() < 41 || line[40] != ' ') continue;
    std::istringstream in(line);
    std::string id;
    unsigned source = 0, final_line = 0;
    in >> id >> source >> final_line;
    // A line that merely has a space in that column is dropped unless two numbers follow it.
    if (!in || final_line == 0) continue;
    if (out.size() < final_line) out.resize(final_line);
    out[final_line - 1] = id;
  }
  return out;
}

// Waits for the whole blame of `blame.size()` lines and checks the gutter against git's ids:
// every id it shows is git's for that line, and each hunk's first line names its commit.
Tree expect_gutter(Zorv& app, const std::vector<std::string>& blame) {
  // Counts the rows that are built, so the whole file has to fit in the view at once, as the
  // fixture's 12 lines are meant to.
  Tree t = app.wait_for(
      [&](const Tree& x) { return x.find_all("explore/blamed-lines/blamed-line:*").size() == blame.size(); }, "every line");
  // The rows can stand before their commits are known. Checking the gutter while the progress text
  // is still shown could meet lines without an id.
  t = app.wait_for([&](const Tree& x) { return x.text_containing("lines blamed", x.find("explore")) == nullptr; },
                   "the whole blame");
  size_t named = 0;
  for (const Element* line : t.find_all("explore/blamed-lines/blamed-line:*")) {
    const size_t index = std::stoul(line->id.substr(line->id.find(':') + 1));
    const std::string text = t.text_of(*line);
    for (const std::string& id : blame) {
      // Seven characters are enough for a match, so the gutter may show a shortened id.
      if (text.find(id.substr(0, 7)) != std::string::npos) {
        EXPECT_EQ(id, blame[index]) << "line " << index + 1 << ": " << text;
        ++named;
      }
    }
    if (index == 0 || blame[index] != blame[index - 1]) {
      EXPECT_THAT(text, HasSubstr(blame[index].substr(0, 7))) << "a hunk's first line names it: " << text;
    }
  }
  EXPECT_GE(named, 4u);
  return t;
}

TEST(Explore, TheBlameFromTheModeBarNamesGitsCommitsAndAClickSelectsOne) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = select_commit(app, "Refine the plan");
  app.click(*file_row(t, "docs/plan.md"));
  t = app.wait_for([](const Tree& x) { return x.find("centre-pane/diff/file-view/segment:2") != nullptr; },
                   "the diff's mode bar");
  app.click(*t.find("centre-pane/diff/file-view/segment:2"));

  const auto blame = git_blame(f.repo, f.refine, "docs/plan.md");
  // Stops the test here if git's output was not read as expected, since blame[2] is used below.
  ASSERT_EQ(blame.size(), 12u);
  t = expect_gutter(app, blame);
  app.keep_screenshot("blame");

  // Line 3 was last changed by "Rewrite two steps": a click selects it in the graph.
  const std::string rewrite = f.repo.out({"rev-parse", "HEAD~2"});
  // HEAD is Refine and HEAD~1 is Move, so HEAD~2 is Rewrite. This checks the fixture itself before
  // the window is judged by it.
  ASSERT_EQ(blame[2], rewrite);
  app.click(*t.find("explore/blamed-lines/blamed-line:2"));
  t = app.wait_for(
      [&](const Tree& x) {
        const Element* details = x.find("inspector/commit-summary");
        return x.find("graph") && details && x.text_of(*details) == "Rewrite two steps";
      },
      "the blamed commit selected in the graph");
  EXPECT_EQ(t.find("explore/blamed-lines"), nullptr);
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Explore, AWorkingTreeFilesBlameOpensFromItsDiffAtHead) {
  Fixture f;
  f.repo.write("docs/plan.md", plan({{2, "step 3, rewritten by Bea"}, {3, "step 4, rewritten by Bea"},
                                     {9, "step 10, refined"}, {11, "step 12, not committed"}}));
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.key("ctrl+shift+c");
  Tree t = app.wait_for([](const Tree& x) { return x.find_with_text("changes/change:*", "plan.md") != nullptr; },
                        "the changed file among the changes");
  app.click(*t.find_with_text("changes/change:*", "plan.md"));
  t = app.wait_for([](const Tree& x) { return x.find("working-diff/file-view/segment:2") != nullptr; },
                   "the working diff's mode bar");
  app.keep_screenshot("working-diff-modes");
  app.click(*t.find("working-diff/file-view/segment:2"));

  const auto blame = git_blame(f.repo, "HEAD", "docs/plan.md");
  ASSERT_EQ(blame.size(), 12u);
  t = expect_gutter(app, blame);
  EXPECT_EQ(t.find("working-diff/working-diff-rows"), nullptr) << "the blame takes the working diff's place";
  EXPECT_TRUE(t.has_focus("explore")) << "the view has the keyboard";
  app.key("Escape");
  app.wait_for([](const Tree& x) { return x.find("graph") != nullptr && !x.find("explore/blamed-lines"); },
               "the graph again");
  // The blank first column means nothing is staged, and the M in the second that the work tree
  // still differs from the index.
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), " M docs/plan.md") << "the change is left as it was";
  EXPECT_EQ(app.close(), 0) << app.log();
}

// The index of the first blamed line built: the top of the list.
std::optional<size_t> first_blamed_line(const Tree& t) {
  // Stays empty while no line is built, so comparing it with a number is simply false during a
  // wait. Taking the smallest index makes the result independent of the order of the rows.
  std::optional<size_t> first;
  for (const Element* line : t.find_all("explore/blamed-lines/blamed-line:*")) {
    const size_t index = std::stoul(line->id.substr(line->id.find(':') + 1));
    if (!first || index < *first) first = index;
  }
  return first;
}

// Back and forward return to a file's history and blame as they were left: the revision that
// was selected and the lines scrolled to.
TEST(Explore, BackAndForwardRestoreAHistoryAndABlameAndACheckoutClosesThem) {
  zorv_testing::GitRepo repo;
  std::string text;
  // Far more lines than the view can hold, so that the blame has something to scroll.
  for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(i) + "\n";
  repo.write("long.txt", text);
  repo.commit("First");
  repo.write("long.txt", text + "line 301, added second\n");
  repo.commit("Second");
  // other points at the same commit as the current branch, so checking it out changes HEAD and no
  // file.
  repo.git({"branch", "other"});
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  Tree t = select_commit(app, "Second");
  app.click(*file_row(t, "long.txt"), 3);
  choose(app, "menu-panel:0", "File history");
  app.wait_for([](const Tree& x) { return revision_texts(x).size() == 2; }, "both revisions");
  auto shows_first = [](const Tree& x) {
    const Element* diff = x.find("explore/diff");
    return diff && x.text("line 1", diff) && !x.text("line 301, added second", diff);
  };
  app.wait_for([](const Tree& x) { return x.text("line 301, added second", x.find("explore/diff")) != nullptr; },
               "the newest revision's diff");
  app.key("Down");
  t = app.wait_for(shows_first, "the first revision's diff");

  // Its blame, scrolled down ten wheel clicks.
  app.click(*t.find("explore/file-view/segment:2"));
  t = app.wait_for([](const Tree& x) { return first_blamed_line(x) == 0u; }, "the blame at its top");
  app.wheel(t.find("explore/blamed-lines")->bounds.center(), 10);
  // A wheel click moves the 20 px rows by one: the scroll is at rest once all ten are in.
  const size_t top = 10;
  app.wait_for([&](const Tree& x) { return first_blamed_line(x) == top; }, "the blame scrolled ten rows");

  // Escape leaves the whole exploration for the graph, not just the blame. The steps behind it are
  // then the blame and, before that, the history, which the two calls of back() visit in turn.
  app.key("Escape");
  app.wait_for([](const Tree& x) { return x.find("graph") != nullptr && !x.find("explore"); }, "the graph again");
  app.back();
  app.wait_for([&](const Tree& x) { return first_blamed_line(x) == top; }, "the blame where it was left");
  app.back();
  t = app.wait_for([&](const Tree& x) { return revision_texts(x).size() == 2 && shows_first(x); },
                   "the history with the first revision selected");
  EXPECT_TRUE(t.has_focus("explore")) << "the view has the keyboard";
  // Left by Back without a scroll, the restored blame kept its place.
  app.forward();
  app.wait_for([&](const Tree& x) { return first_blamed_line(x) == top; }, "the blame again where it was left");

  // A checkout that succeeds leaves nothing explored.
  t = app.wait_for([](const Tree& x) { return x.find_with_text("sidebar-view/entry:*", "other") != nullptr; },
                   "the other branch in the sidebar");
  app.double_click(t.find_with_text("sidebar-view/entry:*", "other")->bounds.center());
  app.wait_for([](const Tree& x) { return x.find("graph") != nullptr && !x.find("explore"); },
               "the graph after the checkout");
  EXPECT_EQ(repo.out({"symbolic-ref", "--short", "HEAD"}), "other");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// "M\tpath" lines as the compared-file rows show them: the status letter and the path.
std::vector<std::string> git_files(const zorv_testing::GitRepo& repo, std::vector<std::string> revisions) {
  // One revision argument such as "main...topic" compares topic with the merge base; two arguments
  // compare the tips directly.
  std::vector<std::string> args = {"diff", "--name-status"};
  args.insert(args.end(), revisions.begin(), revisions.end());
  return lines_of(repo.out(args));
}

std::vector<std::string> shown_files(const Tree& t) {
  std::vector<std::string> out;
  for (const Element* row : t.find_all("explore/compared-files/compared-file:*")) out.push_back(t.text_of(*row));
  return out;
}

void expect_files(const std::vector<std::string>& git, const std::vector<std::string>& shown) {
  // Ends this helper on a mismatch, before the loop could index past the shorter list. The calling
  // test carries on.
  ASSERT_EQ(shown.size(), git.size());
  for (size_t i = 0; i < git.size(); ++i) {
    // The last tab is the one to cut at, because a rename line holds two paths: "R100", the old
    // one and the new one.
    const std::string path = git[i].substr(git[i].rfind('\t') + 1);
    // "docs/plan.md" gives "plan.md". Without a slash rfind returns npos, and adding 1 wraps to 0,
    // which keeps the whole path.
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_THAT(shown[i], HasSubstr(name)) << shown[i] << " for " << git[i];
    // The first character alone is compared, so the score in a status such as "R100" does not
    // matter.
    EXPECT_THAT(shown[i], HasSubstr(git[i].substr(0, 1))) << shown[i] << " for " << git[i];
  }
}

TEST(Explore, ComparingTwoBranchesListsGitsFilesAndCommitsInBothModes) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = app.wait_for([](const Tree& x) { return x.find_with_text("sidebar-view/entry:*", "topic") != nullptr; },
                        "the topic branch in the sidebar");
  app.click(*t.find_with_text("sidebar-view/entry:*", "topic"), 3);
  choose(app, "menu-panel:0", "Compare topic with");
  choose(app, "menu-panel:1", "main");

  t = app.wait_for([](const Tree& x) { return x.find("explore/compared-files") != nullptr; }, "the compared files");
  expect_files(git_files(f.repo, {"main...topic"}), shown_files(t));
  // The sections: topic's own commits first, then main's.
  auto heading = [](const zorv_testing::GitRepo& repo, const std::string& range, const std::string& side) {
    // The count picks singular or plural: the fixture gives "2 commits only on topic" and "1
    // commit only on main".
    const size_t n = lines_of(repo.out({"log", "--format=%s", range})).size();
    return (n == 1 ? std::string("1 commit") : std::to_string(n) + " commits") + " only on " + side;
  };
  std::vector<std::string> expected = {heading(f.repo, "main..topic", "topic")};
  for (const auto& s : lines_of(f.repo.out({"log", "--format=%s", "main..topic"}))) expected.push_back(s);
  expected.push_back(heading(f.repo, "topic..main", "main"));
  for (const auto& s : lines_of(f.repo.out({"log", "--format=%s", "topic..main"}))) expected.push_back(s);
  std::vector<std::string> shown;
  // Gathers headings and summaries alike; an expected line has to equal one of these texts in
  // full.
  for (const Text* text : t.texts_in(*t.find("explore/compared-commits"))) shown.push_back(text->text);
  for (const auto& line : expected)
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line << "\n" << t.describe();
  app.keep_screenshot("compare-light");

  app.click(*t.find("explore/compare-mode/segment:1"));
  // Between the tips git lists docs/plan.md, main.txt, readme.txt and topic.txt, against two files
  // from the merge base. The differing counts let the wait below tell the new list from the old.
  const auto direct = git_files(f.repo, {"main", "topic"});
  t = app.wait_for([&](const Tree& x) { return shown_files(x).size() == direct.size(); }, "the direct comparison");
  expect_files(direct, shown_files(t));

  app.key("Escape");
  app.wait_for([](const Tree& x) { return x.find("graph") != nullptr && !x.find("explore/compared-files"); },
               "the graph again");
  app.run_from_palette("Theme: dark");
  // The tree returned by wait_for is not stored, but it lives until the end of this full
  // expression, so the element found in it is still valid during the click.
  app.click(*app.wait_for([](const Tree& x) { return x.find_with_text("sidebar-view/entry:*", "topic") != nullptr; },
                          "the sidebar")
                 .find_with_text("sidebar-view/entry:*", "topic"),
            3);
  // Naming the top-level panel again clears the opener left from the first comparison.
  choose(app, "menu-panel:0", "Compare topic with");
  choose(app, "menu-panel:1", "main");
  app.wait_for([](const Tree& x) { return x.find("explore/compared-files") != nullptr; }, "the comparison, dark");
  app.keep_screenshot("compare-dark");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
