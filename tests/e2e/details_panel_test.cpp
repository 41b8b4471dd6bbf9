// The inspector and the diff pane as a user reaches them: a commit selected in the graph fills
// the panel on the right with its details and files; a file opens its diff in the centre, in
// place of the graph, and escape goes back. Checked against git's own answers on the fixture.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/colours.h"
#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "zorv_ui/theme/theme.h"

namespace {

using ::testing::HasSubstr;
using namespace zorv_testing::e2e;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The "@@ … @@" ranges of git's diff of one file, as the pane's hunk rows read them.
std::vector<std::string> git_hunks(const zorv_testing::GitRepo& repo, const std::vector<std::string>& range,
                                   const std::string& path) {
  std::vector<std::string> args = {"diff", "--histogram", "-U3", "--no-color"};
  args.insert(args.end(), range.begin(), range.end());
  args.insert(args.end(), {"--", path});
  // git leaves out a count of 1; the pane always shows it.
  auto side = [](const std::string& range) {
    return range.find(',') == std::string::npos ? range + ",1" : range;
  };
  std::vector<std::string> out;
  for (const auto& line : lines_of(repo.out(args))) {
    if (!line.starts_with("@@ ")) continue;
    std::istringstream in(line.substr(3));
    std::string old_range, new_range;
    in >> old_range >> new_range;
    out.push_back("@@ " + side(old_range) + " " + side(new_range) + " @@");
  }
  return out;
}

std::string numbered_source(int lines, int every, const char* mark) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    if (every && i % every == 7) out += std::string("int changed_") + std::to_string(i) + " = " + mark + ";\n";
    else out += "int value_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  }
  return out;
}

// History, newest first: a 20,000-line C file changed in many places; a merge of a side
// branch; a commit that edits Python and Rust, renames one file, deletes another and changes a
// binary file; the root.
struct Fixture {
  zorv_testing::GitRepo repo;
  std::string edits, merge, big;

  Fixture() {
    repo.write("app.py", "def greet(name):\n    return 'hi ' + name\n\n\nclass Box:\n    pass\n");
    repo.write("src/lib.rs", "pub fn add(a: i32, b: i32) -> i32 {\n    a + b\n}\n");
    repo.write("docs/old_name.txt", "kept as it is\n");
    repo.write("doomed.txt", "goes away\n");
    repo.write("logo.bin", std::string("\x89PNG\0\0\x01\x02", 8) + std::string(2040, 'x'));
    repo.write("big.c", numbered_source(20000, 0, ""));
    repo.commit("Root");

    repo.write("app.py", "def greet(name):\n    return 'hello ' + name\n\n\nclass Box:\n    size = 1\n");
    repo.write("src/lib.rs", "pub fn add(a: i32, b: i32) -> i32 {\n    let sum = a + b;\n    sum\n}\n");
    repo.git({"mv", "docs/old_name.txt", "docs/new_name.txt"});
    repo.git({"rm", "-q", "doomed.txt"});
    repo.write("logo.bin", std::string("\x89PNG\0\0\x01\x03", 8));
    edits = repo.commit("Edit the code, rename and delete");

    repo.git({"checkout", "-q", "-b", "side"});
    repo.write("side.txt", "from the side\n");
    repo.commit("Side work");
    repo.git({"checkout", "-q", "main"});
    repo.write("app.py", "def greet(name):\n    return 'hello ' + name\n\n\nclass Box:\n    size = 2\n");
    repo.commit("Main work");
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
    merge = repo.out({"rev-parse", "HEAD"});

    repo.write("big.c", numbered_source(20000, 400, "1"));
    big = repo.commit("Change the big file");
  }
};

// A changed file's row in the inspector, by its path (which may hold slashes).
const Element* file_row(const Tree& t, const std::string& path) {
  for (const Element& e : t.elements) {
    if (e.id == "file-" + path) return &e;
  }
  return nullptr;
}

// Clicks the graph's row of the commit with this summary and waits for the inspector to show it.
Tree select_commit(Zorv& app, const std::string& summary) {
  Tree t = app.wait_for([&](const Tree& tree) { return tree.text(summary) != nullptr; }, "the commit in the graph");
  app.click(*t.text(summary));
  return app.wait_for(
      [&](const Tree& tree) {
        const Element* details = tree.find("inspector/commit-summary");
        const Element* header = tree.find("inspector/files-header");
        // The line counts come after the file list: the header's "·" says they are in.
        return details && tree.text_of(*details) == summary && tree.find("inspector/file-list") != nullptr &&
               header && tree.text_of(*header).find("\u00b7") != std::string::npos;
      },
      "the inspector to show the commit, its files and their line counts");
}

TEST(Inspector, ACommitsDetailsAndFilesMatchGit) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = select_commit(app, "Edit the code, rename and delete");

  EXPECT_EQ(t.text_of(*t.find("inspector/commit-id")), f.repo.out({"rev-parse", "--short=7", f.edits}));
  EXPECT_EQ(t.text_of(*t.find("inspector/commit-parent:0")),
            "parent " + f.repo.out({"rev-parse", "--short=7", f.edits + "^"}));
  EXPECT_NE(t.text_of(*t.find("inspector/commit-author")).size(), 0u);

  // One row per file of git's list, with numstat's counts.
  std::map<std::string, std::pair<std::string, std::string>> numstat;
  for (const auto& line : lines_of(f.repo.out({"show", "--numstat", "--format=", "-M", f.edits}))) {
    if (line.find("=>") != std::string::npos) continue;  // a rename
    std::istringstream in(line);
    std::string added, removed, path;
    in >> added >> removed >> path;
    numstat[path] = {added, removed};
  }
  const auto status = lines_of(f.repo.out({"show", "--name-status", "--format=", "-M", f.edits}));
  EXPECT_EQ(t.find_all("inspector/file-list/file-*").size(), status.size()) << t.describe();
  for (const auto& line : status) {
    const std::string path = line.substr(line.rfind('\t') + 1);
    const Element* row = file_row(t, path);
    ASSERT_NE(row, nullptr) << path << "\n" << t.describe();
    const std::string text = t.text_of(*row);
    EXPECT_THAT(text, HasSubstr(line.substr(0, 1)));
    auto counts = numstat.find(path);
    if (counts != numstat.end() && counts->second.first != "-" && counts->second.first != "0") {
      EXPECT_THAT(text, HasSubstr("+" + counts->second.first)) << path << ": " << text;
    }
  }

  // Tree shows the folders.
  app.click(*t.text("Tree", t.find("inspector/files-header")));
  Tree tree = app.wait_for([](const Tree& x) { return x.find("inspector/folder:*") != nullptr; }, "folder rows");
  EXPECT_NE(tree.find_with_text("inspector/folder:*", "docs"), nullptr) << tree.describe();
  EXPECT_NE(tree.find_with_text("inspector/folder:*", "src"), nullptr) << tree.describe();
  app.keep_screenshot("inspector-tree");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// The hunk rows the pane shows, top to bottom.
std::vector<std::string> shown_hunks(const Tree& t) {
  std::vector<std::string> out;
  const Element* rows = t.find("diff-rows");
  if (!rows) return out;
  for (const Text* text : t.texts_in(*rows)) {
    if (text->text.starts_with("@@ ")) out.push_back(text->text);
  }
  return out;
}

// Opens a file of the inspected commit; waits for its rows unless it has none (a binary file).
Tree open_file(Zorv& app, const Tree& t, const std::string& path, bool rows = true) {
  const Element* row = file_row(t, path);
  EXPECT_NE(row, nullptr) << path << "\n" << t.describe();
  if (!row) return t;
  app.click(*row);
  return app.wait_for(
      [&](const Tree& x) { return x.find("centre-pane/diff") && !x.find("graph") && (!rows || !shown_hunks(x).empty()); },
      "the diff in the centre");
}

TEST(Inspector, AFilesDiffShowsGitsHunksTintsColoursAndSplitAndEscapeGoesBack) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = open_file(app, select_commit(app, "Edit the code, rename and delete"), "app.py");
  EXPECT_EQ(t.find("graph"), nullptr) << "the diff takes the graph's place";
  EXPECT_EQ(shown_hunks(t), git_hunks(f.repo, {f.edits + "^", f.edits}, "app.py"));

  // Added and removed rows are tinted over the whole row.
  const zorv_ui::theme::Theme light(false, false);
  const auto code = light.code_colors();
  const Text* added = t.text("    return 'hello ' + name");
  const Text* removed = t.text("    return 'hi ' + name");
  ASSERT_TRUE(added && removed) << t.describe();
  const Element* rows = t.find("diff-rows");
  Image shot = app.screenshot();
  const double right = rows->bounds.right() - 8;
  EXPECT_TRUE(near(shot.at(Point{right, added->bounds.center().y}), over(code.added_tint, light.background), 4))
      << to_string(shot.at(Point{right, added->bounds.center().y}));
  EXPECT_TRUE(near(shot.at(Point{right, removed->bounds.center().y}), over(code.removed_tint, light.background), 4))
      << to_string(shot.at(Point{right, removed->bounds.center().y}));

  // Once highlighted, "def" is drawn in the code theme's keyword colour.
  app.wait_for(
      [&](const Tree& x) {
        for (const Text& text : x.texts) {
          if (!text.text.starts_with("def greet")) continue;
          for (const TextRun& run : text.runs) {
            if (run.text == "def" && near(rgb_of(run.color), rgb(code.syntax[2]), 2)) return true;
          }
        }
        return false;
      },
      "the keyword coloured");
  app.keep_screenshot("diff-unified");

  // Split: both halves on one row, with the divider between them.
  app.click(*t.text("Split", t.find("diff")));
  Tree split = app.wait_for([](const Tree& x) { return x.find("diff-rows/diff") != nullptr; }, "the split divider");
  const Text* left = split.text("    return 'hi ' + name");
  const Text* right_half = split.text("    return 'hello ' + name");
  ASSERT_TRUE(left && right_half) << split.describe();
  EXPECT_EQ(left->bounds.y, right_half->bounds.y);
  EXPECT_LT(left->bounds.right(), split.find("diff-rows/diff")->bounds.center().x);
  EXPECT_GT(right_half->bounds.x, split.find("diff-rows/diff")->bounds.center().x);
  EXPECT_FALSE(shown_hunks(split).empty());
  app.keep_screenshot("diff-split");

  app.key("Escape");
  app.wait_until_gone("diff-rows");
  // The file was opened from the inspector, which keeps the keyboard.
  Tree back = app.wait_for([](const Tree& x) { return x.find("centre-pane/graph") && x.has_focus("inspector"); },
                           "the graph back in the centre, the keys in the inspector");
  EXPECT_EQ(back.find("diff"), nullptr);
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Inspector, AMergesSecondParentAndABinaryFile) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = select_commit(app, "Merge side");
  app.click(*t.text("Parent 2"));
  const auto against_second = lines_of(f.repo.out({"diff", "--name-only", f.merge + "^2", f.merge}));
  Tree second = app.wait_for(
      [&](const Tree& x) { return x.find_all("inspector/file-list/file-*").size() == against_second.size() &&
                                  file_row(x, against_second.front()) != nullptr; },
      "the files against the second parent");
  for (const auto& path : against_second) EXPECT_NE(file_row(second, path), nullptr) << path;

  Tree binary = open_file(app, select_commit(app, "Edit the code, rename and delete"), "logo.bin", false);
  (void)binary;
  app.wait_for_text("Binary file");
  app.wait_for_text("2.0 KB \u2192 8 bytes");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Inspector, TheLargeChangeScrollsAndStepsToItsLastHunk) {
  Fixture f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  select_commit(app, "Change the big file");
  app.key("space");  // the first file of the selected commit
  Tree t = app.wait_for([](const Tree& x) { return !shown_hunks(x).empty(); }, "the big diff");
  const auto hunks = git_hunks(f.repo, {f.big + "^", f.big}, "big.c");
  ASSERT_GT(hunks.size(), 20u);
  EXPECT_EQ(shown_hunks(t).front(), hunks.front());

  const Element* rows = t.find("diff-rows");
  app.wheel(rows->bounds.center(), 5);
  app.wait_for([&](const Tree& x) { return shown_hunks(x).empty() || shown_hunks(x).front() != hunks.front(); },
               "the wheel to scroll the rows");

  // Next change, held, walks hunk to hunk down to the last one, which git numbers alike.
  // Under load a press may come before the last step is drawn: press until it shows, within
  // twice the hunks.
  auto at_last = [&](const Tree& x) {
    auto shown = shown_hunks(x);
    return !shown.empty() && shown.back() == hunks.back();
  };
  for (size_t i = 0; i < 2 * hunks.size() && !at_last(app.tree()); ++i) app.key("alt+Down");
  Tree last = app.wait_for(
      [&](const Tree& x) {
        auto shown = shown_hunks(x);
        return !shown.empty() && shown.back() == hunks.back();
      },
      "the last hunk in view");
  const Text* header = last.text(hunks.back());
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(last.find("diff-rows")->bounds.contains(header->visible)) << last.describe();
  app.keep_screenshot("last-hunk");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A commit whose message has twenty thousand lines: its body shows in its box, scrolls through
// its lines, and gives way to the next commit's.
TEST(Inspector, ALongMessageScrollsInItsBoxAndTheNextCommitReplacesIt) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "one\n", "Before the long one");
  std::string message = "The long one\n\n";
  for (int i = 0; i < 20000; ++i) message += "Line " + std::to_string(100000 + i).substr(1) + " of the body.\n";
  repo.write(".git/long-message", message);
  repo.write("a.txt", "two\n");
  repo.git({"commit", "-q", "-a", "-F", ".git/long-message"});
  repo.write("a.txt", "three\n");
  repo.git({"commit", "-q", "-a", "-m", "After the long one", "-m", "A short body."});

  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  // A graph row shows the summary and the body's first line in one text.
  auto select = [&](const std::string& summary) {
    Tree rows = app.wait_for([&](const Tree& x) { return x.text_containing(summary + "  ") != nullptr; },
                             "the commit in the graph");
    app.click(*rows.text_containing(summary + "  "));
    return app.wait_for(
        [&](const Tree& x) {
          const Element* details = x.find("inspector/commit-summary");
          return details && x.text_of(*details) == summary && x.find("inspector/file-list") != nullptr;
        },
        "the inspector to show the commit");
  };
  Tree t = select("The long one");
  t = app.wait_for([](const Tree& x) { return x.text("Line 00000 of the body.") != nullptr; }, "the body's first line");
  const Element* body = t.find("inspector/commit-body");
  ASSERT_NE(body, nullptr) << t.describe();
  EXPECT_EQ(body->bounds.height, 180) << t.describe();
  app.keep_screenshot("inspector-long-message");

  app.wheel(body->bounds.center(), 40);
  t = app.wait_for(
      [](const Tree& x) {
        const Element* b = x.find("inspector/commit-body");
        return b && x.text("Line 00000 of the body.") == nullptr && !x.texts_in(*b).empty();
      },
      "the body scrolled past its first line");
  const Element* scrolled = t.find("inspector/commit-body");
  const std::vector<const Text*> shown = t.texts_in(*scrolled);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown.front()->text.starts_with("Line ")) << shown.front()->text;
  EXPECT_LE(shown.size(), 11u) << "only the lines in the box are drawn";
  app.run_from_palette("Theme: dark");
  app.wait_for([](const Tree& x) { return x.find("inspector/commit-body") != nullptr; }, "the body, dark");
  app.keep_screenshot("inspector-long-message-dark");

  t = select("After the long one");
  EXPECT_EQ(t.text_of(*t.find("inspector/commit-body")), "A short body.");
  EXPECT_EQ(t.text("Line 00000 of the body."), nullptr);
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A commit that 10,000 tags point at: its labels do not push the files out of the window;
// the details scroll under the wheel and the files stay in view below them.
TEST(Inspector, ACommitWithTenThousandTagsKeepsItsFilesInView) {
  zorv_testing::GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit("Root");
  repo.write("a.txt", "two\n");
  repo.write("b.txt", "new\n");
  const std::string tagged = repo.commit("Tagged many times");
  std::string refs;
  for (int i = 0; i < 10000; ++i) refs += fmt::format("create refs/tags/release-{:05} {}\n", i, tagged);
  repo.git({"update-ref", "--stdin"}, refs);
  repo.git({"pack-refs", "--all"});
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  Tree t = select_commit(app, "Tagged many times");

  const Element* details = t.find("inspector/commit-details");
  const Element* list = t.find("inspector/file-list");
  ASSERT_TRUE(details && list) << t.describe();
  EXPECT_LE(details->bounds.bottom(), t.height) << t.describe();
  EXPECT_LE(list->bounds.bottom(), t.height + 0.5) << t.describe();
  EXPECT_GE(list->bounds.height, 200) << "the files keep room of their own";
  for (const char* path : {"a.txt", "b.txt"}) {
    const Element* row = file_row(t, path);
    ASSERT_NE(row, nullptr) << path << "\n" << t.describe();
    const Text* name = t.text(path, row);
    ASSERT_NE(name, nullptr) << t.describe();
    EXPECT_TRUE(name->whole()) << path << " is in view: " << t.describe();
  }
  app.keep_screenshot("many-tags");

  // The wheel over the details scrolls them, and the files stay where they are.
  const double summary_y = t.text("Tagged many times", details)->bounds.y;
  app.wheel(details->bounds.center(), 3);
  Tree scrolled = app.wait_for(
      [&](const Tree& x) {
        const Text* summary = x.text("Tagged many times", x.find("inspector/commit-details"));
        return !summary || summary->bounds.y < summary_y;
      },
      "the details to scroll under the wheel");
  EXPECT_EQ(scrolled.find("inspector/file-list")->bounds, list->bounds);
  app.run_from_palette("Theme: dark");
  app.keep_screenshot("many-tags-scrolled-dark");
  app.click(*file_row(scrolled, "b.txt"));
  app.wait_for([](const Tree& x) { return x.find("centre-pane/diff") != nullptr; }, "the diff of a file of the commit");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A file over the 4 MiB that line counting reads: it has no counts, which is not a count of 0.
// Neither its row nor the Files header shows one; its diff, read up to 8 MiB, counts it.
TEST(Inspector, AFileTooLargeToCountShowsNoCounts) {
  zorv_testing::GitRepo repo;
  auto text = [](const char* mark) {
    std::string out;
    for (int i = 0; i < 60000; ++i)
      out +=
          fmt::format("{} line {:06} of a file too large to count its lines, each of them padded out a bit\n", mark, i);
    return out;
  };
  repo.write("huge.txt", text("old"));
  repo.commit("Root");
  repo.write("huge.txt", text("new"));
  repo.commit("Rewrite the huge file");
  ASSERT_GT(std::filesystem::file_size(repo.path() / "huge.txt"), 4u << 20);
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  Tree t =
      app.wait_for([](const Tree& x) { return x.text("Rewrite the huge file") != nullptr; }, "the commit in the graph");
  app.click(*t.text("Rewrite the huge file"));
  t = app.wait_for(
      [](const Tree& x) {
        return x.text("Rewrite the huge file", x.find("inspector/commit-summary")) &&
               file_row(x, "huge.txt") != nullptr;
      },
      "the commit's file in the inspector");
  // Its diff, read whole, counts every line; the line counting is long done by then.
  app.click(*file_row(t, "huge.txt"));
  t = app.wait_for([](const Tree& x) { return x.text("+60000", x.find("centre-pane/diff")) != nullptr; },
                   "the diff's own counts");
  const Element* row = file_row(t, "huge.txt");
  ASSERT_NE(row, nullptr) << t.describe();
  EXPECT_EQ(t.text_of(*row), "huge.txt M") << t.describe();
  EXPECT_EQ(t.text_of(*t.find("inspector/files-header")), "Files 1 List Tree") << t.describe();
  app.keep_screenshot("uncounted-light");
  app.run_from_palette("Theme: dark");
  app.keep_screenshot("uncounted-dark");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
