/*
 * Checks the line merge against hand-written segments and against git merge-file, the pairing of a
 * hunk's lines into rows, and the loading of conflicts from a real index. The merge cases pass
 * their texts straight in, while the comparison with git writes them to a temporary directory and
 * runs git there. The loading cases turn both the model's stages and git's own listing into the
 * same text form before comparing them. The last test writes index stages by hand, so that blobs
 * sit exactly at the size and binary limits.
 */
#include <gtest/gtest.h>

#include "zorv_git/conflict/conflict_testing.h"
#include "zorv_git/conflict/resolution.h"
#include "zorv_git/conflict/sides.h"

namespace zorv_git::conflict {
namespace {

using Segments = std::vector<ConflictSegment>;

// Lines both sides share at the edges of a conflict belong to the plain text around it. In the
// case of shared first and last lines, x and mid join the a before them and z joins the d after
// them, so the hunk sets only ours against theirs over the base lines b and c. When nothing is
// left of the file, the expected list is empty, not one empty string.
TEST(MergeLines, MergesWhatOneSideChangedAndSplitsWhatBothDid) {
  struct Case {
    const char* name;
    std::string base, ours, theirs;
    Segments segments;
  };
  const Case cases[] = {
      {"changes apart", "a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nb\nc\nD\n", {"a\nB\nc\nD\n"}},
      {"changes next to each other conflict, as in git",
       "a\nb\nc\n",
       "a\nB\nc\n",
       "a\nb\nC\n",
       {"a\n", ConflictHunk{"b\nc\n", "B\nc\n", "b\nC\n"}}},
      {"one line both ways", "a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n", {"a\n", ConflictHunk{"b\n", "X\n", "Y\n"}, "c\n"}},
      {"the same change", "a\nb\nc\n", "a\nS\nc\n", "a\nS\nc\n", {"a\nS\nc\n"}},
      {"an insertion where the other change ends",
       "a\nb\nc\n",
       "a\nB\nc\n",
       "a\nb\nnew\nc\n",
       {"a\n", ConflictHunk{"b\n", "B\n", "b\nnew\n"}, "c\n"}},
      {"shared first and last lines",
       "a\nb\nc\nd\n",
       "a\nx\nmid\nours\nz\nd\n",
       "a\nx\nmid\ntheirs\nz\nd\n",
       {"a\nx\nmid\n", ConflictHunk{"b\nc\n", "ours\n", "theirs\n"}, "z\nd\n"}},
      {"a last line with and without its line feed",
       "a\nold\n",
       "a\nend\n",
       "a\nend",
       {"a\n", ConflictHunk{"old\n", "end\n", "end"}}},
      {"added on both sides",
       "",
       "top\nours\nbottom\n",
       "top\ntheirs\nbottom\n",
       {"top\n", ConflictHunk{"", "ours\n", "theirs\n"}, "bottom\n"}},
      {"only theirs changed", "a\nb\n", "a\nb\n", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"everything removed on one side", "a\nb\n", "", "a\nb\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_lines(c.base, c.ours, c.theirs), c.segments) << c.name;
}

// The merge agrees with git's own: what merges cleanly merges to git's text, and taking
// ours, theirs or both in every hunk gives what git writes for that choice.
TEST(MergeLines, AgreesWithGitMergeFile) {
  zorv_testing::TempDir dir;
  struct Case {
    std::string base, ours, theirs;
  };
  std::string long_base;
  for (int i = 0; i < 40; ++i) long_base += "line " + std::to_string(i) + "\n";
  auto edit = [&](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const Case cases[] = {
      {"a\nb\nc\n", "a\nB\nc\n", "a\nb\nC\n"},
      {"a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n"},
      {long_base, edit(long_base, "line 3\n", "three\n"),
       edit(edit(long_base, "line 30\n", "thirty\n"), "line 5\n", "")},
      {long_base, edit(long_base, "line 10\nline 11\n", "ten\neleven\nmore\n"),
       edit(long_base, "line 10\nline 11\n", "TEN\neleven\n")},
      {"int f() {\n  return 1;\n}\n", "int f() {\n  return 2;\n}\n", "int f() {\n  return 3;\n}\n\nint g();\n"},
  };
  // The files are rewritten on each call, so runs with different flags start from the same input.
  // With -p git prints the result and leaves the file of ours as it was.
  auto git_merge = [&](const Case& c, const char* flag) {
    zorv_testing::write_file(dir / "ours", c.ours);
    zorv_testing::write_file(dir / "base", c.base);
    zorv_testing::write_file(dir / "theirs", c.theirs);
    std::vector<std::string> argv = {"git", "merge-file", "-p"};
    if (*flag) argv.push_back(flag);
    // git merge-file expects the current file, then the base, then the other file. Swapping them
    // would exchange the meaning of --ours and --theirs.
    for (const char* f : {"ours", "base", "theirs"}) argv.push_back((dir / f).string());
    return zorv_testing::run(argv);
  };
  for (const auto& c : cases) {
    // Composing a resolution reads only the merge, so the stages and the stamp can stay empty
    // here.
    ConflictFile file{"f", merge_lines(c.base, c.ours, c.theirs), {}, {}, {}, {}};
    std::vector<LineChoices> ours, theirs, both;
    for (const auto& segment : *file.segments()) {
      if (const auto* hunk = std::get_if<ConflictHunk>(&segment)) {
        // Building the flags from the hunk gives one per line of each side, the count
        // compose_resolution insists on. Setting them all to 1 keeps that count.
        LineChoices none(*hunk, false);
        LineChoices all = none;
        std::fill(all.ours.begin(), all.ours.end(), 1);
        std::fill(all.theirs.begin(), all.theirs.end(), 1);
        both.push_back(all);
        ours.push_back({all.ours, none.theirs, false});
        theirs.push_back({none.ours, all.theirs, false});
      }
    }
    // Each hunk adds one entry to all three lists, so an empty list means the merge was clean. Git
    // must then agree by exiting with 0, as its exit status otherwise counts the conflicts.
    if (both.empty()) {
      auto clean = git_merge(c, "");
      EXPECT_EQ(clean.status, 0);
      EXPECT_EQ(compose_resolution(file, {}), clean.out);
      continue;
    }
    EXPECT_EQ(compose_resolution(file, ours), git_merge(c, "--ours").out) << c.ours;
    EXPECT_EQ(compose_resolution(file, theirs), git_merge(c, "--theirs").out) << c.theirs;
    // Both sides are taken with ours first, the order in which --union writes them.
    EXPECT_EQ(compose_resolution(file, both), git_merge(c, "--union").out) << c.base;
  }
}

TEST(AlignSides, PairsChangedLinesTopToBottom) {
  ConflictHunk hunk{"", "same\nx\ny\nz\nend\n", "same\nw\nend\n"};
  EXPECT_EQ(align_sides(hunk),
            (std::vector<SideRow>{
                {true, 0, 0}, {false, 1, 1}, {false, 2, std::nullopt}, {false, 3, std::nullopt}, {true, 4, 2}}));
  EXPECT_EQ(align_sides(ConflictHunk{"", "a\n", ""}), (std::vector<SideRow>{{false, 0, std::nullopt}}));
}

class Load : public ::testing::Test {
 protected:
  testing::ConflictRepo fixture;
};

// Each path's stages as git lists them: "mode id stage" lines.
std::string git_stages(const zorv_testing::GitRepo& repo, const std::string& path) {
  std::string out;
  // The lambda's vector is a temporary that the range-for keeps alive until the loop ends. A last
  // line without a line feed is still taken, and empty output gives no lines.
  for (const auto& line : [&] {
         std::vector<std::string> lines;
         std::string all = repo.out({"ls-files", "-u", "--", path});
         for (size_t start = 0; start < all.size();) {
           size_t end = all.find('\n', start);
           lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
           start = end == std::string::npos ? all.size() : end + 1;
         }
         return lines;
       }()) {
    // Git puts a tab between the stage number and the path, so cutting there leaves "mode id
    // stage".
    out += line.substr(0, line.find('\t')) + "\n";
  }
  return out;
}

// Must produce the same characters as git_stages, including the order of stages. The array runs
// base, ours, theirs, so index 0 is written as stage 1 and an absent stage writes no line, as in
// git's listing.
std::string model_stages(const ConflictFile& file) {
  std::string out;
  const std::optional<ConflictStage>* stages[] = {&file.base, &file.ours, &file.theirs};
  for (int i = 0; i < 3; ++i) {
    if (*stages[i]) {
      out += std::string(operation::file_mode_text((*stages[i])->mode)) + " " + (*stages[i])->id.hex() + " " +
             std::to_string(i + 1) + "\n";
    }
  }
  return out;
}

TEST_F(Load, MatchesTheStagesGitReports) {
  struct Case {
    const char* path;
    std::variant<Segments, WholeOnlyReason> merge;
  };
  const Case cases[] = {
      {"content.txt", Segments{"a\n", ConflictHunk{"b\n", "B ours\n", "B theirs\n"}, "c\n"}},
      {"add-add.txt", Segments{"top\n", ConflictHunk{"", "ours\n", "theirs\n"}, "bottom\n"}},
      {"crlf.txt", Segments{"one\n", ConflictHunk{"two\n", "TWO ours\n", "TWO theirs\n"}, "three\n"}},
      {"binary.bin", WholeOnlyReason::Binary},
      {"link", WholeOnlyReason::SpecialFile},
      {"deleted-by-them.txt", WholeOnlyReason::TheirsDeleted},
      {"deleted-by-us.txt", WholeOnlyReason::OursDeleted},
  };
  for (const auto& c : cases) {
    auto loaded = ConflictFile::load(fixture.path(), c.path);
    // Two levels are checked: that loading did not fail, and that the path had stages at all. The
    // double dereference below relies on both.
    ASSERT_TRUE(loaded && *loaded) << c.path;
    const ConflictFile& file = **loaded;
    EXPECT_EQ(file.path, c.path);
    EXPECT_EQ(model_stages(file), git_stages(fixture.repo, c.path)) << c.path;
    EXPECT_EQ(file.merge, c.merge) << c.path;
    EXPECT_EQ(file.work_tree_stamp, work_tree_stamp(fixture.path(), c.path));
  }
  // Comparing with nullopt also demands that the load succeeded, since an error does not equal an
  // empty value.
  EXPECT_EQ(ConflictFile::load(fixture.path(), ".gitattributes"), std::nullopt) << "not conflicted";
  zorv_testing::TempDir nothing;
  EXPECT_TRUE(ConflictFile::load(nothing.path(), "content.txt").error().as<ConflictError::Read>());
}

// Blobs at the edges of the size and binary limits, through index stages written by hand.
TEST(LoadLimits, ReadsUpToTheLimitsOnly) {
  zorv_testing::GitRepo repo;
  repo.commit_file("x", "x\n", "first");
  struct Case {
    const char* name;
    std::string ours;
    std::optional<WholeOnlyReason> whole;
  };
  // The limit itself, 8388608 bytes, must still load by lines, and 8388609 must not. For the
  // binary check the edge lies between indices 7999 and 8000, so a NUL counts only among the first
  // 8000 bytes.
  std::string at_limit(8 * 1024 * 1024, 'a');
  std::string nul_late(8001, 'a'), nul_early(8001, 'a');
  nul_late[8000] = '\0';
  nul_early[7999] = '\0';
  const Case cases[] = {
      {"exactly 8 MiB", at_limit, std::nullopt},
      {"one byte more", at_limit + "a", WholeOnlyReason::TooLarge},
      {"a NUL at byte 8000", nul_late, std::nullopt},
      {"a NUL at byte 7999", nul_early, WholeOnlyReason::Binary},
      {"not UTF-8", "caf\xe9\n", WholeOnlyReason::NotText},
  };
  for (const auto& c : cases) {
    // The printed id is 40 hex digits and a line feed, which must not get into the index lines
    // below.
    std::string ours_id = repo.git({"hash-object", "-w", "--stdin"}, c.ours).out.substr(0, 40);
    std::string theirs_id = repo.git({"hash-object", "-w", "--stdin"}, "theirs\n").out.substr(0, 40);
    // The line with mode 0 removes every entry of f first, so the stages of the case before do not
    // linger. Stages 2 and 3 follow without a stage 1, as when both sides added the file.
    repo.git({"update-index", "--index-info"}, "0 0000000000000000000000000000000000000000\tf\n100644 " + ours_id +
                                                   " 2\tf\n100644 " + theirs_id + " 3\tf\n");
    auto loaded = ConflictFile::load(repo.path(), "f");
    ASSERT_TRUE(loaded && *loaded) << c.name;
    if (c.whole) {
      EXPECT_EQ((*loaded)->merge, (std::variant<Segments, WholeOnlyReason>(*c.whole))) << c.name;
    } else {
      EXPECT_TRUE((*loaded)->segments()) << c.name;
    }
  }
}

}  // namespace
}  // namespace zorv_git::conflict
