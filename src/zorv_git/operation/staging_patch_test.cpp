/*
 * Checks that a text diff and a choice of its rows turn into a patch that git accepts and that
 * changes just the chosen lines. The first tests compare patch text and hunk matching directly.
 * The StageRows tests then feed patches to git apply in a temporary repository and read the index
 * or the work tree back. Most of them share one path: diff_of builds the diff, select turns a Pick
 * into flags for the rows of each hunk, and build_patch writes the text for a direction.
 */
#include "zorv_git/operation/staging_patch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "testing/git_repo.h"

namespace zorv_git::operation::staging {
namespace {

using ::testing::HasSubstr;

namespace text = diff::text;
using text::DiffRowKind;

// The callback answers false each time, and the result is dereferenced unchecked, so the two texts
// must be ones a diff can be built from.
TextDiff diff_of(std::string old_text, std::string new_text) {
  return *text::build_text_diff(std::move(old_text), std::move(new_text), [] { return false; });
}

// A selection of the changed rows `pick` accepts (by the row's kind and line), in every hunk.
using Pick = std::function<bool(DiffRowKind kind, std::string_view line)>;
std::vector<HunkSelection> select(const TextDiff& diff, const Pick& pick) {
  std::vector<HunkSelection> out;
  for (uint32_t h = 0; h < diff.hunks.size(); ++h) {
    HunkSelection selection{h, {}};
    // An entry of diff.hunks is the index of the hunk's header row, so its own rows start one
    // later and end at the next header or the end of the rows. The flag at position r therefore
    // belongs to row hunks[h] + 1 + r.
    for (size_t r = diff.hunks[h] + 1; r < diff.rows.size() && diff.rows[r].kind != DiffRowKind::Header; ++r) {
      const auto& row = diff.rows[r];
      // Added rows number their line in the new text; the other kinds are looked up in the old
      // one.
      std::string_view line =
          row.kind == DiffRowKind::Added ? diff.new_.raw_line(row.values[0]) : diff.old.raw_line(row.values[0]);
      // Context rows get a flag too, set to false, because the flags are matched to rows by
      // position.
      selection.selected.push_back(row.kind != DiffRowKind::Context && pick(row.kind, line));
    }
    out.push_back(std::move(selection));
  }
  return out;
}

Pick all() {
  return [](DiffRowKind, std::string_view) { return true; };
}
// Lines are compared with their line ending, so "B\n" has to be written in full. Either side
// matches: a removed and an added line of the same text would both be picked.
Pick lines(std::vector<std::string> chosen) {
  return [chosen](DiffRowKind, std::string_view line) {
    return std::find(chosen.begin(), chosen.end(), line) != chosen.end();
  };
}
// The kind check keeps a removed line with the same text out of the selection, which lines() would
// let in.
Pick added(std::vector<std::string> chosen) {
  return [chosen](DiffRowKind kind, std::string_view line) {
    return kind == DiffRowKind::Added && std::find(chosen.begin(), chosen.end(), line) != chosen.end();
  };
}
Pick removed_only() {
  return [](DiffRowKind kind, std::string_view) { return kind == DiffRowKind::Removed; };
}

TEST(PatchPath, QuotesAsGitDoes) {
  // A space or a non-ASCII byte alone does not bring quotes. A control character, a quote or a
  // backslash does, and then the prefix moves inside the quotes and the non-ASCII bytes become
  // octal as well, as in the last case.
  const std::pair<const char*, const char*> cases[] = {
      {"plain/file.txt", "a/plain/file.txt"},     {"with space", "a/with space"},
      {"caf\xc3\xa9", "a/caf\xc3\xa9"},           {"tab\there", "\"a/tab\\there\""},
      {"say \"hi\"", "\"a/say \\\"hi\\\"\""},     {"back\\slash", "\"a/back\\\\slash\""},
      {"line\nfeed\r", "\"a/line\\nfeed\\015\""}, {"del\x7f caf\xc3\xa9\t", "\"a/del\\177 caf\\303\\251\\t\""},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(quote_patch_path("a/", path), quoted) << path;
}

TEST(BuildPatch, WritesOnlyTheChosenChanges) {
  struct Case {
    const char* name;
    std::string old_text, new_text;
    Pick pick;
    Direction direction;
    PatchHeader header;
    std::string patch;
  };
  const std::string head = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
  // Rows left out depend on the direction. Forward, an unchosen addition is dropped, so 6 old
  // lines and one chosen of three give "-1,6 +1,7". In reverse the patch must fit the new text:
  // the unchosen removal "b" is dropped and the unchosen addition "B" becomes context, giving a,
  // c, B, d (4 lines) against a, B, d (3). When the old last line has no line feed, adding a line
  // after it also has to rewrite that line, so "3" is removed and added again though only "4" was
  // chosen.
  const Case cases[] = {
      {"one added line of three", "1\n2\n3\n4\n5\n6\n", "1\n2\n3\nA\nB\nC\n4\n5\n6\n", lines({"B\n"}),
       Direction::Forward, PatchHeader::none(), head + "@@ -1,6 +1,7 @@\n 1\n 2\n 3\n+B\n 4\n 5\n 6\n"},
      {"unstaging one removed line", "a\nb\nc\nd\n", "a\nB\nd\n", lines({"c\n"}), Direction::Reverse,
       PatchHeader::none(), head + "@@ -1,4 +1,3 @@\n a\n-c\n B\n d\n"},
      {"only additions, none chosen", "", "x\ny\n", lines({}), Direction::Forward, PatchHeader::none(),
       head + "@@ -0,0 +0,0 @@\n"},
      {"an addition left out keeps the context", "1\n2\n", "1\n2\n3\n", lines({}), Direction::Forward,
       PatchHeader::none(), head + "@@ -1,2 +1,2 @@\n 1\n 2\n"},
      {"a new file whole", "", "x\ny\n", all(), Direction::Forward, PatchHeader::new_file(FileMode::Regular),
       "diff --git a/f b/f\nnew file mode 100644\n--- /dev/null\n+++ b/f\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"after a last line without a line feed", "1\n2\n3", "1\n2\n3\n4\n", added({"4\n"}), Direction::Forward,
       PatchHeader::none(), head + "@@ -1,3 +1,4 @@\n 1\n 2\n-3\n\\ No newline at end of file\n+3\n+4\n"},
      {"the same with CRLF", "1\r\n2\r\n3", "1\r\n2\r\n3\r\n4\r\n", added({"4\r\n"}), Direction::Forward,
       PatchHeader::none(), head + "@@ -1,3 +1,4 @@\n 1\r\n 2\r\n-3\n\\ No newline at end of file\n+3\r\n+4\r\n"},
  };
  for (const auto& c : cases) {
    TextDiff diff = diff_of(c.old_text, c.new_text);
    EXPECT_EQ(build_patch("f", c.header, diff, select(diff, c.pick), c.direction), c.patch) << c.name;
  }

  TextDiff diff = diff_of("1\n", "1\n2\n");
  EXPECT_EQ(
      build_patch("my file", PatchHeader::deleted_file(FileMode::Executable), diff, {{7, {true}}}, Direction::Forward),
      "diff --git a/my file b/my file\ndeleted file mode 100755\n--- a/my file\t\n+++ /dev/null\n")
      << "a name with a space gets a tab; a selection of no hunk is skipped";
}

TEST(BuildPatch, OffsetsLaterHunksByEarlierOnes) {
  std::string old_text, new_text;
  for (int i = 0; i < 20; ++i) old_text += std::to_string(i) + "\n";
  new_text = old_text;
  new_text.replace(new_text.find("2\n"), 2, "a\nb\nc\n");
  new_text.replace(new_text.find("15\n"), 3, "15\nd\n");
  TextDiff diff = diff_of(old_text, new_text);
  ASSERT_EQ(diff.hunks.size(), 2u);
  std::string patch = build_patch("f", PatchHeader::none(), diff, select(diff, all()), Direction::Forward);
  EXPECT_THAT(patch, HasSubstr("@@ -1,6 +1,8 @@"));
  EXPECT_THAT(patch, HasSubstr("@@ -14,6 +16,7 @@")) << "2 more lines before it";
}

TEST(NearestMatchingHunk, TakesTheNearestFreeIdenticalHunk) {
  // Two identical hunks: "x" becomes "y" between the same context lines.
  std::string old_text = "c\nc\nc\nx\nc\nc\nc\nq\nq\nq\nq\nq\nq\nq\nq\nc\nc\nc\nx\nc\nc\nc\n";
  std::string new_text = "c\nc\nc\ny\nc\nc\nc\nq\nq\nq\nq\nq\nq\nq\nq\nc\nc\nc\ny\nc\nc\nc\n";
  TextDiff fresh = diff_of(old_text, new_text);
  ASSERT_EQ(fresh.hunks.size(), 2u);
  // The hunks start at 0 and 15, so 10 is 10 lines from the first and 5 from the second.
  ShownHunk shown{fresh, 1, 10, 10};
  auto best = nearest_matching_hunk(shown, fresh, {}, 0, 2, kNoMatch);
  EXPECT_EQ(best.second, 1u) << "hunk 1 (at 15) is nearer to 10 than hunk 0 (at 0)";
  // Measured from 7 and 8, both hunks are equally far in sum: 7 + 8 = 15 from the one at 0, and 8
  // + 7 = 15 from the one at 15.
  ShownHunk midway{fresh, 0, 7, 8};
  EXPECT_EQ(nearest_matching_hunk(midway, fresh, {}, 0, 2, kNoMatch).second, 0u) << "a tie goes to the lower index";
  // The flags mark hunks already used, by index, so the tie no longer matters and hunk 1 wins.
  EXPECT_EQ(nearest_matching_hunk(midway, fresh, {true, false}, 0, 2, kNoMatch).second, 1u) << "hunk 0 is taken";
  // Here "x" becomes "z", so no hunk has the same content, and the kNoMatch passed in as the best
  // so far comes back.
  TextDiff other = diff_of("c\nc\nc\nx\n", "c\nc\nc\nz\n");
  EXPECT_EQ(nearest_matching_hunk(ShownHunk{other, 0, 0, 0}, fresh, {}, 0, 2, kNoMatch), kNoMatch);
}

// Staging chosen rows of a file's diff through git, and taking them out again.
class StageRows : public ::testing::Test {
 protected:
  std::string index_text(const std::string& path) { return repo.git({"show", ":" + path}).out; }
  void apply(const std::string& patch, std::vector<std::string> args) {
    std::vector<std::string> full = {"apply"};
    full.insert(full.end(), args.begin(), args.end());
    // The final "-" makes git apply read the patch from standard input, and nowarn stops it from
    // complaining about trailing white space in the patched lines.
    full.insert(full.end(), {"--whitespace=nowarn", "-"});
    auto result = repo.git(full, patch);
    // A failed assertion leaves only this helper, so the calling test carries on to its own
    // checks.
    ASSERT_TRUE(result.ok()) << patch;
  }
  zorv_testing::GitRepo repo;
};

// Each case stages its selection into the index, compares the index with the expected text and
// mode, then reverses the whole staged change and expects no difference from HEAD.
TEST_F(StageRows, StagesExactlyTheSelectionAndUnstagesItAgain) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> old_text;  // committed; none: an untracked new file
    std::optional<std::string> new_text;  // in the work tree; none: deleted
    bool executable = false;
    Pick pick;
    std::optional<std::string> staged;  // the index afterwards; none: not in the index
    std::string staged_mode = "100644";
  };
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += std::to_string(i) + "\n";
  std::string twenty_changed = twenty;
  twenty_changed.replace(twenty_changed.find("3\n"), 2, "three\n");
  twenty_changed.replace(twenty_changed.find("16\n"), 3, "");
  const Case cases[] = {
      {"added lines", "a.txt", "1\n2\n3\n", "1\nA\nB\n2\n3\nC\n", false, added({"B\n", "C\n"}), "1\nB\n2\n3\nC\n"},
      {"removed lines", "b.txt", "1\n2\n3\n4\n5\n", "1\n3\n5\n", false, lines({"4\n"}), "1\n2\n3\n5\n"},
      {"a changed line, its removal only", "c.txt", "a\nb\nc\n", "a\nB\nc\n", false, removed_only(), "a\nc\n"},
      {"two hunks, one row each", "d.txt", twenty, twenty_changed, false, lines({"three\n", "16\n"}),
       [&] {
         std::string s = twenty;
         s.replace(s.find("3\n"), 2, "3\nthree\n");
         s.replace(s.find("16\n"), 3, "");
         return s;
       }()},
      {"a new file, some lines", "new file.txt", std::nullopt, "x\ny\nz\n", false, lines({"x\n", "z\n"}), "x\nz\n"},
      {"a new file whole", "whole.txt", std::nullopt, "x\n", false, all(), "x\n"},
      {"a deleted file, some lines", "e.txt", "p\nq\nr\n", std::nullopt, false, lines({"q\n"}), "p\nr\n"},
      {"a deleted file whole", "gone.txt", "p\n", std::nullopt, false, all(), std::nullopt},
      {"a mode change with every line", "run.sh", "m\n", "m\nn\n", true, all(), "m\nn\n", "100755"},
      {"a mode change with some lines", "run2.sh", "m\n", "m\nn\no\n", true, lines({"n\n"}), "m\nn\n"},
      {"after a last line without a line feed", "f.txt", "1\n2\n3", "1\n2\n3\n4\n", false, added({"4\n"}),
       "1\n2\n3\n4\n"},
      {"the same with CRLF", "g.txt", "1\r\n2\r\n3", "1\r\n2\r\n3\r\n4\r\n", false, added({"4\r\n"}),
       "1\r\n2\r\n3\r\n4\r\n"},
      {"a quoted name", "tab\tand \"quote\".txt", "1\n", "1\n2\n", false, all(), "1\n2\n"},
  };
  // The old texts are written ahead of the single commit, which has to take them in: the patches
  // below are applied against their index entries.
  for (const auto& c : cases) {
    if (c.old_text) repo.write(c.path, *c.old_text);
  }
  repo.commit_file("keep.txt", "k\n", "base");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.new_text) {
      repo.write(c.path, *c.new_text);
    } else {
      std::filesystem::remove(repo.path() / c.path);
    }
    if (c.executable)
      std::filesystem::permissions(repo.path() / c.path, std::filesystem::perms::owner_exec,
                                   std::filesystem::perm_options::add);

    // A missing side is diffed as empty text, so a new file is all additions and a deleted one all
    // removals.
    TextDiff diff = diff_of(c.old_text.value_or(""), c.new_text.value_or(""));
    auto selections = select(diff, c.pick);
    // True only if every added and removed row is chosen; context rows do not count.
    bool every_row = true;
    for (const auto& s : selections) {
      for (size_t r = 0; r < s.selected.size(); ++r) {
        auto kind = diff.rows[diff.hunks[s.hunk] + 1 + r].kind;
        every_row = every_row && (kind == DiffRowKind::Context || s.selected[r]);
      }
    }
    // Deleting the file or changing its mode is put in the header only when the whole change is
    // chosen. With "q" alone picked from a deleted file, the file must stay in the index as "p"
    // and "r", so a plain header is used. A new file needs its header even for some lines, because
    // the index has no entry to patch.
    PatchHeader header = !c.old_text                 ? PatchHeader::new_file(FileMode::Regular)
                         : !c.new_text && every_row  ? PatchHeader::deleted_file(FileMode::Regular)
                         : c.executable && every_row ? PatchHeader::mode_change(FileMode::Regular, FileMode::Executable)
                                                     : PatchHeader::none();
    apply(build_patch(c.path, header, diff, selections, Direction::Forward), {"--cached"});
    if (c.staged) {
      EXPECT_EQ(index_text(c.path), *c.staged);
      // The first six characters of this listing are the file mode.
      EXPECT_EQ(repo.out({"ls-files", "-s", "--", c.path}).substr(0, 6), c.staged_mode);
    } else {
      EXPECT_EQ(repo.out({"ls-files", "--", c.path}), "");
    }

    // Unstaging every staged row brings the index back to HEAD.
    TextDiff staged = diff_of(c.old_text.value_or(""), c.staged.value_or(""));
    // The header still describes the change from HEAD to the index. Reversing turns a new file
    // into a removal and a deletion into a new entry, so it must not be swapped here.
    PatchHeader back = !c.old_text                 ? PatchHeader::new_file(FileMode::Regular)
                       : !c.staged                 ? PatchHeader::deleted_file(FileMode::Regular)
                       : c.staged_mode != "100644" ? PatchHeader::mode_change(FileMode::Regular, FileMode::Executable)
                                                   : PatchHeader::none();
    apply(build_patch(c.path, back, staged, select(staged, all()), Direction::Reverse), {"--cached", "--reverse"});
    EXPECT_EQ(repo.out({"diff", "--cached", "--", c.path}), "");
  }
}

TEST_F(StageRows, UnstagesAndDiscardsPartOfTheChanges) {
  repo.commit_file("f.txt", "a\nb\nc\nd\n", "base");
  repo.write("f.txt", "a\nB\nc\nD\n");
  repo.git({"add", "f.txt"});

  TextDiff staged = diff_of("a\nb\nc\nd\n", "a\nB\nc\nD\n");
  // The index holds "B" and "D" at this point. Reversing the "b" to "B" pair alone puts "b" back
  // and leaves "D" staged.
  apply(build_patch("f.txt", PatchHeader::none(), staged, select(staged, lines({"b\n", "B\n"})), Direction::Reverse),
        {"--cached", "--reverse"});
  EXPECT_EQ(index_text("f.txt"), "a\nb\nc\nD\n");

  TextDiff unstaged = diff_of("a\nb\nc\nD\n", "a\nB\nc\nD\n");
  // Without --cached the patch goes to the work tree. Only the addition is picked, so "B" is taken
  // out but "b" is not put back, which leaves a, c and D.
  apply(build_patch("f.txt", PatchHeader::none(), unstaged, select(unstaged, lines({"B\n"})), Direction::Reverse),
        {"--reverse"});
  EXPECT_EQ(zorv_testing::read_file(repo.path() / "f.txt"), "a\nc\nD\n") << "only the addition left the work tree";
}

}  // namespace
}  // namespace zorv_git::operation::staging
