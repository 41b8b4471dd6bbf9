/*
 * Checks the line diff against hand-written rows and counts, and against the hunks git itself
 * prints. The comparisons with git turn a TextDiff into patch text through unified_text and reduce
 * git's output with git_hunks, so that the two can be compared as strings. One such test uses
 * small text pairs written to a temporary directory, the other every modified file in a
 * repository's history. They need a git executable, and the generated history also needs python3.
 */
#include "zorv_git/diff/text/line_diff.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_git/diff/text/unified_text.h"
#include "zorv_git/git2.h"

namespace zorv_git::diff::text {
namespace {

using R = DiffRow;
using S = SplitRow;

// A null callback never cancels, so the optional always holds a value and can be dereferenced.
TextDiff diff_of(std::string a, std::string b) { return *build_text_diff(std::move(a), std::move(b), nullptr); }

// git's hunks from "@@" on, with the function context after the second "@@" taken off.
std::string git_hunks(std::string_view patch) {
  // Everything before the first hunk, such as the file names, is dropped. A patch without hunks
  // gives an empty string, which is what identical texts should compare to.
  size_t at = patch.find("\n@@");
  if (at == std::string_view::npos) return {};
  std::string out;
  for (std::string_view rest = patch.substr(at + 1); !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    rest.remove_prefix(line.size());
    // Lines of content begin with a space, a sign or a backslash, so only a header can start with
    // "@@".
    if (line.starts_with("@@")) {
      // The search starts at 2 to pass the opening "@@". From "@@ -1,3 +1,3 @@ int a() {" the part
      // up to the second "@@" is kept, and its lost line feed is put back.
      size_t close = line.find(" @@", 2);
      out += std::string(line.substr(0, close + 3)) + "\n";
    } else {
      out += line;
    }
  }
  return out;
}

// Many copies of two lines, a blank one every `every`; past 64 copies no line is rare enough
// for the histogram to anchor on.
std::string frequent_lines(int n, int every) {
  std::string s;
  // Blank lines fall on multiples of `every`. With n = 200 and every = 3 there are 67 blank lines
  // and 133 braces, both past 64; with n = 90 there are 30 and 60, both within it.
  for (int i = 0; i < n; ++i) s += i % every ? "}\n" : "\n";
  return s;
}

TEST(LineDiff, RowsOfOneChangedLine) {
  TextDiff d = diff_of("a\nb\nc\n", "a\nB\nc\n");
  EXPECT_EQ(d.rows, (std::vector<R>{R::header(0, 3, 0, 3), R::context(0, 0), R::removed(1), R::added(1), R::context(2, 2)}));
  EXPECT_EQ(d.split_rows, (std::vector<S>{S::header(0, 3, 0, 3), S::context(0, 0), S::pair(1, 1), S::context(2, 2)}));
  EXPECT_EQ(d.hunks, std::vector<uint32_t>{0});
  EXPECT_EQ(d.split_hunks, std::vector<uint32_t>{0});
  EXPECT_EQ(d.added, 1u);
  EXPECT_EQ(d.removed, 1u);
}

TEST(LineDiff, EmptySidesUnevenPairsAndIdenticalTexts) {
  TextDiff added = diff_of("", "x\ny\n");
  // A side without lines has start 0 and count 0 in the header, and all rows are additions.
  EXPECT_EQ(added.rows, (std::vector<R>{R::header(0, 0, 0, 2), R::added(0), R::added(1)}));
  EXPECT_EQ(added.split_rows, (std::vector<S>{S::header(0, 0, 0, 2), S::pair(std::nullopt, 0), S::pair(std::nullopt, 1)}));

  TextDiff uneven = diff_of("k\na\nb\nc\nk2\n", "k\nz\nk2\n");
  EXPECT_EQ(uneven.split_rows, (std::vector<S>{S::header(0, 5, 0, 3), S::context(0, 0), S::pair(1, 1),
                                               S::pair(2, std::nullopt), S::pair(3, std::nullopt), S::context(4, 2)}));
  EXPECT_EQ(uneven.removed, 3u);
  EXPECT_EQ(uneven.added, 1u);

  TextDiff same = diff_of("a\nb\n", "a\nb\n");
  // Without an edit there is no hunk, and so not even a header row.
  EXPECT_TRUE(same.rows.empty());
  EXPECT_TRUE(same.hunks.empty());
  EXPECT_EQ(same.added + same.removed, 0u);
}

TEST(LineDiff, EditsSixLinesApartShareAHunkAndSevenDoNot) {
  // The two positions get another prefix, which changes those lines alone; -1 matches no line. The
  // number in each line keeps all lines distinct, so the diff has only one sensible alignment.
  auto lines = [](int n, int change_a, int change_b) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i == change_a || i == change_b ? "X" : "l") + std::to_string(i) + "\n";
    return s;
  };
  std::string base = lines(20, -1, -1);
  EXPECT_EQ(diff_of(base, lines(20, 3, 10)).hunks.size(), 1u);  // lines 4..9 unchanged: 6
  EXPECT_EQ(diff_of(base, lines(20, 3, 11)).hunks.size(), 2u);  // 7 unchanged
  TextDiff first = diff_of(base, lines(20, 0, -1));
  EXPECT_EQ(first.rows.front(), R::header(0, 4, 0, 4));
  TextDiff last = diff_of(base, lines(20, 19, -1));
  EXPECT_EQ(last.rows.front(), R::header(16, 4, 16, 4));
}

TEST(LineDiff, FileTextLines) {
  // Covers the three ways a line can end: carriage return with line feed, line feed alone, and the
  // end of the text.
  FileText t("one\r\ntwo\nthree");
  ASSERT_EQ(t.line_count(), 3u);
  EXPECT_EQ(t.line(0), "one");
  EXPECT_EQ(t.line(1), "two");
  EXPECT_EQ(t.line(2), "three");
  EXPECT_EQ(t.line(3), "");
  EXPECT_EQ(FileText("a\n").line_count(), 1u);
  EXPECT_EQ(FileText("a\n\n").line_count(), 2u);
  EXPECT_EQ(FileText("").line_count(), 0u);
  // A start that is not on a character boundary gives the empty text.
  FileText cut("\xC3\xA9\n");
  cut.line_starts.push_back(1);
  EXPECT_EQ(cut.line(1), "");
  EXPECT_EQ(cut.line(0), "");
}

TEST(LineDiff, CountsOfChangedLines) {
  // Counts are given as added, then removed. Line endings belong to the line, so going from CRLF
  // to LF changes both lines, and adding only the final line feed counts as one line removed and
  // one added.
  struct Case {
    std::string_view old_text, new_text;
    std::pair<uint32_t, uint32_t> counts;
  } cases[] = {
      {"", "", {0, 0}},
      {"", "a\nb", {2, 0}},
      {"a\nb\n", "", {0, 2}},
      {"a\nb\nc\n", "a\nc\nd\n", {1, 1}},
      {"a\r\nb\r\n", "a\nb\n", {2, 2}},
      {"a\nb", "a\nb\n", {1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(count_changes(c.old_text, c.new_text), c.counts) << c.old_text << "|" << c.new_text;
}

// Each pair is diffed by git and by the line diff; the hunks must be the same text.
TEST(LineDiff, MatchesGitOnTextPairs) {
  // The pairs aim at places where several diffs are equally short and the choice of anchor or the
  // sliding of a block decides, along with line endings, missing final line feeds and empty sides.
  struct Case {
    const char* name;
    std::string old_text, new_text;
  } cases[] = {
      {"moved block", "a\nb\nc\nd\ne\nf\ng\n", "a\ne\nf\nb\nc\nd\ng\n"},
      {"repeated lines", "x\nx\nx\ny\nx\nx\n", "x\ny\nx\nx\nx\nx\ny\n"},
      {"inserted function slides to blank line",
       "int a() {\n    return 1;\n}\n\nint c() {\n    return 3;\n}\n",
       "int a() {\n    return 1;\n}\n\nint b() {\n    return 2;\n}\n\nint c() {\n    return 3;\n}\n"},
      {"braces slide",
       "if (x) {\n    f();\n}\nif (y) {\n    g();\n}\n",
       "if (x) {\n    f();\n}\nif (z) {\n    h();\n}\nif (y) {\n    g();\n}\n"},
      {"blank-line runs", "a\n\n\nb\n\n\nc\n", "a\n\n\nb\n\n\nx\n\n\nc\n"},
      {"nested indent", "def f():\n    if a:\n        b()\n    c()\n", "def f():\n    if a:\n        b()\n        b()\n    c()\n"},
      {"crlf against lf", "a\r\nb\r\nc\r\n", "a\nb\nc\n"},
      {"crlf one line", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n"},
      {"no final newline added", "a\nb", "a\nb\n"},
      {"no final newline removed", "a\nb\nc\n", "a\nb\nc"},
      {"both without final newline", "a\nb", "a\nc"},
      {"empty old", "", "one\ntwo\n"},
      {"empty new", "one\ntwo\n", ""},
      {"all different", "a\nb\nc\n", "d\ne\nf\n"},
      {"equal ends that choose the anchor", frequent_lines(90, 3), frequent_lines(90, 4)},
      {"no line rare enough to anchor on", frequent_lines(200, 3), frequent_lines(200, 4)},
      {"rare lines among frequent ones", frequent_lines(150, 5) + "a\n" + frequent_lines(120, 3),
       frequent_lines(100, 4) + "a\n" + frequent_lines(160, 6)},
      {"tabs", "\tif (a) {\n\t\tb();\n\t}\n", "\tif (a) {\n\t\tb();\n\t\tc();\n\t}\n\tif (a) {\n\t\tb();\n\t}\n"},
      {"two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n", "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nY\n16\n"},
  };
  zorv_testing::TempDir dir;
  auto check = [&](const char* name, const std::string& a, const std::string& b) {
    zorv_testing::write_file(dir / "old", a);
    zorv_testing::write_file(dir / "new", b);
    auto r = zorv_testing::run({"git", "diff", "--no-index", "--histogram", "--indent-heuristic", "-U3", "old", "new"},
                               {.cwd = dir.path(), .input = {}, .env = {}});
    // With --no-index git exits with 1 when the files differ, so a plain check for success would
    // reject the normal case. The assertion leaves only the lambda, and the remaining pairs still
    // run.
    ASSERT_NE(r.status, 2) << r.err;
    EXPECT_EQ(unified_text(diff_of(a, b)), git_hunks(r.out)) << name;
  };
  for (const Case& c : cases) check(c.name, c.old_text, c.new_text);
}

// Every file revision of a history, diffed by git in one `git log -p` and by the line diff.
// The history is built by tests/fixtures/edit-history; ZORV_DIFF_CORPUS names another
// repository (a real one) to check all of its history instead.
TEST(LineDiff, MatchesGitOverFileRevisions) {
  zorv_testing::TempDir dir;
  std::string repo_path;
  const char* corpus = std::getenv("ZORV_DIFF_CORPUS");
  if (corpus) {
    repo_path = corpus;
  } else {
    repo_path = (dir / "repo").string();
    // ZORV_SOURCE_DIR must be set when no corpus is given, because a std::string cannot be built
    // from a null pointer.
    std::string script = std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/edit-history";
    auto made = zorv_testing::run({"python3", script, repo_path, "320"});
    ASSERT_TRUE(made.ok()) << made.err;
  }
  // The options make the log easy to parse: --full-index prints whole object ids, --format= leaves
  // out the commit text, and --diff-filter=M keeps only files that exist on both sides.
  auto log = zorv_testing::run({"git", "-C", repo_path, "log", "-p", "--full-index", "--no-renames", "--histogram",
                                "--indent-heuristic", "-U3", "--format=", "--diff-filter=M", "--no-color"});
  ASSERT_TRUE(log.ok()) << log.err;

  git2::ensure_init();
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, repo_path.c_str()), 0);
  git2::Repository repo(raw);
  auto blob_text = [&](std::string_view hex, std::string& out) {
    git_oid id;
    if (git_oid_fromstrn(&id, hex.data(), hex.size()) != 0) return false;
    git_blob* blob = nullptr;
    if (git_blob_lookup(&blob, repo.get(), &id) != 0) return false;
    git2::Blob owned(blob);
    // Copies by size rather than up to a zero byte, so the text is complete and outlives the blob.
    out.assign(static_cast<const char*>(git_blob_rawcontent(blob)), git_blob_rawsize(blob));
    return true;
  };

  size_t compared = 0, mismatches = 0;
  std::string_view all = log.out;
  for (size_t at = all.find("diff --git "); at != std::string_view::npos;) {
    // The leading line feed ties the match to the start of a line; file content cannot match, as
    // its lines carry a prefix in the patch.
    size_t next = all.find("\ndiff --git ", at + 1);
    std::string_view section = all.substr(at, next == std::string_view::npos ? std::string_view::npos : next + 1 - at);
    at = next == std::string_view::npos ? next : next + 1;
    size_t index = section.find("\nindex ");
    // A change of mode alone has no index line, and binary files have no hunks to compare.
    if (index == std::string_view::npos || section.find("\nBinary files") != std::string_view::npos) continue;
    // Seven characters cover the line feed and "index "; then come 40 hex digits, two dots and 40
    // more, so the new id starts at 42.
    std::string_view ids = section.substr(index + 7, 40 + 2 + 40);
    std::string old_text, new_text;
    ASSERT_TRUE(blob_text(ids.substr(0, 40), old_text) && blob_text(ids.substr(42, 40), new_text)) << ids;
    std::string expected = git_hunks(section);
    std::string ours = unified_text(diff_of(old_text, new_text));
    ++compared;
    if (ours != expected) {
      ++mismatches;
      ADD_FAILURE() << "differs for " << ids << "\n--- git\n" << expected << "--- ours\n" << ours;
      // Stops at the fourth mismatch, as each one prints both patches in full.
      if (mismatches > 3) break;
    }
  }
  if (!corpus) {
    // A lower bound keeps the test from passing when parsing skips nearly everything. It applies
    // only to the generated history, since the size of a given corpus is not known.
    EXPECT_GE(compared, 300u);
  }
  EXPECT_EQ(mismatches, 0u) << "of " << compared;
}

}  // namespace
}  // namespace zorv_git::diff::text
