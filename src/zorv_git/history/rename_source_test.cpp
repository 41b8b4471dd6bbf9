/*
 * Checks RenameSearch against git on commits that delete a set of files and add new/t.txt. Each
 * case names the expected source, and that expectation is tested twice: against git's blame, where
 * the file has lines to blame, and against source_of on the trees of the two commits. The file
 * contents are built from rows of known length, so their likeness can be worked out by hand and
 * placed just beside a threshold. A second test checks when the likeness search asks whether it
 * was cancelled.
 */
#include "zorv_git/history/rename_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "testing/git_repo.h"
#include "zorv_git/repo.h"

namespace zorv_git::history {
namespace {

// `n` lines of exactly ten bytes, "<tag><number>\n", numbered from `first`.
std::string ten_byte_rows(const char* tag, int first, int n) {
  std::string s;
  char line[16];
  for (int i = first; i < first + n; ++i) {
    // Three letters, six digits and the line feed make ten bytes. A longer tag is cut to three
    // letters, while a one-letter tag gives rows of eight bytes.
    std::snprintf(line, sizeof line, "%.3s%06d\n", tag, i);
    s += line;
  }
  return s;
}

// A hundred-byte file of ten lines, `shared` of them the target's: alike by shared × 10 %.
std::string sharing_rows(int shared, const char* tag) {
  // `tag` has to differ from "tgt", or the filler rows would count as shared. With 9 shared rows
  // the score is 54000 of 60000, with 8 it is 48000, and with 5 exactly the 30000 a rename needs.
  return ten_byte_rows("tgt", 0, shared) + ten_byte_rows(tag, 0, 10 - shared);
}

// Each line grows by one byte, so a row of ten bytes becomes eleven.
std::string crlf_rows(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// A zero byte and forty lines of 64 bytes, the first `changed` of them other than the target's.
std::string binary_rows(int changed) {
  // The zero byte makes the content binary. It also shifts the first line, whose line feed becomes
  // a span of its own; the other 39 lines are spans of 64 bytes.
  std::string s(1, '\0');
  for (int i = 0; i < 40; ++i) {
    // Characters stay between 'A' and 'y', so no line feed or zero byte turns up inside a line.
    // With 10 lines changed, 1921 of 2561 bytes are shared, about 75 %; with 25 changed, 961,
    // about 38 %.
    for (int j = 0; j < 63; ++j) s += static_cast<char>('A' + (i * 31 + j * 7 + (i < changed ? 13 : 0)) % 57);
    s += '\n';
  }
  return s;
}

// One commit pair: the files of `before` are committed, then all removed in the commit that adds
// new/t.txt.
struct RenameSourceCase {
  const char* name;
  // The parent's files, all gone in the commit; a path starting with '@' is a symbolic link
  // whose target is the content.
  std::vector<std::pair<std::string, std::string>> before;
  std::string target;  // the content of new/t.txt in the commit
  std::string source;  // what it was renamed from, or empty
};

// The file that git's blame of new/t.txt at HEAD finds lines in, or empty.
std::string git_blamed_source(const zorv_testing::GitRepo& repo) {
  // Porcelain output names the file each blamed commit had the lines in, on a line starting with
  // "filename ", nine characters long.
  const std::string out = repo.out({"blame", "--porcelain", "HEAD", "--", "new/t.txt"});
  for (size_t at = out.find("filename "); at != std::string::npos; at = out.find("filename ", at + 1)) {
    const size_t end = out.find('\n', at);
    const std::string name = out.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
    // Lines that are new in the last commit carry the new path itself; the first other name is the
    // source.
    if (name != "new/t.txt") return name;
  }
  return {};
}

TEST(RenameSource, FindsTheSourceGitFinds) {
  const std::string target = ten_byte_rows("tgt", 0, 10);
  // Two hundred and one bytes, of which `copied` are the target's: just under and just over half.
  const std::string half_under = ten_byte_rows("tgt", 0, 10) + ten_byte_rows("tgu", 0, 9) + "tguXXXXXXX\n";
  // Scores for the two pairs: with 100 of 201 bytes shared, 29850, just short of 30000; with the
  // eleven-byte row shared in place of a ten-byte one, 101 bytes, 30149.
  const std::string half_over = ten_byte_rows("tgt", 0, 9) + "tgtXXXXXXX\n" + ten_byte_rows("tgu", 0, 10);
  std::vector<std::pair<std::string, std::string>> many;
  // Numbers from 1000 keep the names equally long, so tree order is number order and z.txt comes
  // last, as the 1101st deleted file. It is found only if the search compares them all.
  for (int i = 0; i < 1100; ++i)
    many.emplace_back("many/f" + std::to_string(1000 + i) + ".txt", ten_byte_rows("m", i * 10, 10));
  many.emplace_back("many/z.txt", sharing_rows(9, "zzz"));
  // Equal blobs before one of the same name: only the first hundred are weighed for their name.
  auto equal_before_name = [&](int n) {
    // With 99 files before it, b/t.txt is the hundredth equal blob and its name still wins. With
    // 100 it is not weighed, and the first file, a/f100.txt, is taken.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i) files.emplace_back("a/f" + std::to_string(100 + i) + ".txt", target);
    files.emplace_back("b/t.txt", target);
    return files;
  };
  // The least obvious case is the later file in a lower place. Files s1 to s4, with 5, 9, 6 and 6
  // shared rows, fill the four places in order. s5, with 9, replaces the least alike, s1, in the
  // first place. It now stands before the equal s2, and the stable sort keeps it there. With five
  // equal files nothing is replaced, as a candidate has to be better than the worst one kept.
  const RenameSourceCase cases[] = {
      {"the very same blob before a closer name",
       {{"old/t.txt", sharing_rows(9, "old")}, {"other/x.txt", target}},
       target,
       "other/x.txt"},
      {"of equal blobs the one of the same name",
       {{"a/one.txt", target}, {"b/t.txt", target}, {"c/two.txt", target}},
       target,
       "b/t.txt"},
      {"of equal blobs without the name the first",
       {{"a/one.txt", target}, {"c/two.txt", target}},
       target,
       "a/one.txt"},
      {"the name of the hundredth equal blob counts", equal_before_name(99), target, "b/t.txt"},
      {"the name of the hundred and first does not", equal_before_name(100), target, "a/f100.txt"},
      {"a link with the blob is no source", {{"@link/x", "abc/def"}}, "abc/def", ""},
      {"a link replaced by the file is changed, not renamed",
       {{"@new/t.txt", "elsewhere"}, {"old/t.txt", target}},
       target,
       ""},
      {"an empty file moved", {{"old/e.txt", ""}, {"old/t.txt", "x\n"}}, "", "old/e.txt"},
      {"an empty file made", {{"old/t.txt", "x\n"}}, "", ""},
      {"the only one of the name at 80 % before another at 90 %",
       {{"a/close.txt", sharing_rows(9, "cls")}, {"a/t.txt", sharing_rows(8, "nam")}},
       target,
       "a/t.txt"},
      {"a name held twice is no hint",
       {{"a/close.txt", sharing_rows(9, "cls")},
        {"a/t.txt", sharing_rows(8, "na1")},
        {"b/t.txt", sharing_rows(8, "na2")}},
       target,
       "a/close.txt"},
      {"the name under 75 % is no hint",
       {{"a/other.txt", sharing_rows(7, "oth")}, {"a/t.txt", sharing_rows(6, "nam")}},
       target,
       "a/other.txt"},
      {"a file moved and heavily edited",
       {{"a/t.txt", sharing_rows(6, "nam")}, {"a/x.txt", sharing_rows(2, "xxx")}},
       target,
       "a/t.txt"},
      {"equal likeness: the name, then the first",
       {{"a/one.txt", sharing_rows(6, "one")}, {"b/t.txt", sharing_rows(6, "nam")}},
       target,
       "b/t.txt"},
      {"equal likeness without the name: the first",
       {{"a/one.txt", sharing_rows(9, "one")}, {"b/two.txt", sharing_rows(9, "two")}},
       target,
       "a/one.txt"},
      {"five equally alike: the first",
       {{"e/s1.txt", sharing_rows(9, "e1x")},
        {"e/s2.txt", sharing_rows(9, "e2x")},
        {"e/s3.txt", sharing_rows(9, "e3x")},
        {"e/s4.txt", sharing_rows(9, "e4x")},
        {"e/s5.txt", sharing_rows(9, "e5x")}},
       target,
       "e/s1.txt"},
      {"equal likeness where the later one took a lower place",
       {{"d/s1.txt", sharing_rows(5, "s1x")},
        {"d/s2.txt", sharing_rows(9, "s2x")},
        {"d/s3.txt", sharing_rows(6, "s3x")},
        {"d/s4.txt", sharing_rows(6, "s4x")},
        {"d/s5.txt", sharing_rows(9, "s5x")}},
       target,
       "d/s5.txt"},
      {"just under half",
       {{"old/s.txt", ten_byte_rows("tgt", 0, 10) + ten_byte_rows("snd", 0, 9) + "sndXXXXXXX\n"}},
       half_under,
       ""},
      {"just over half",
       {{"old/s.txt", ten_byte_rows("tgt", 0, 9) + "tgtXXXXXXX\n" + ten_byte_rows("snd", 0, 10)}},
       half_over,
       "old/s.txt"},
      // Half the lines end in a carriage return: alike by half only where they count.
      {"carriage returns of text do not count",
       {{"old/s.txt", ten_byte_rows("tgt", 0, 5) + crlf_rows(ten_byte_rows("tgt", 5, 5))}},
       target,
       "old/s.txt"},
      {"carriage returns of a binary file count",
       {{"old/s.txt", std::string("\0\n", 2) + ten_byte_rows("tgt", 0, 5) + crlf_rows(ten_byte_rows("tgt", 5, 5))}},
       std::string("\0\n", 2) + target,
       ""},
      {"a binary file moved and edited", {{"old/s.bin", binary_rows(10)}}, binary_rows(0), "old/s.bin"},
      {"a binary file mostly rewritten", {{"old/s.bin", binary_rows(25)}}, binary_rows(0), ""},
      {"the likeness search is not cut at a thousand", many, target, "many/z.txt"},
  };
  for (const RenameSourceCase& c : cases) {
    zorv_testing::GitRepo repo;
    // Unchanged in both commits and so not deleted: it must not be offered as a source.
    repo.write("keep.txt", "kept\n");
    for (const auto& [path, content] : c.before) {
      if (path[0] == '@') {
        const std::filesystem::path link = repo.path() / path.substr(1);
        std::filesystem::create_directories(link.parent_path());
        // Git stores a link's target text as its blob, so a link to "abc/def" has the same id as a
        // file with that content. Only the mode tells them apart. The target need not exist.
        std::filesystem::create_symlink(content, link);
      } else {
        repo.write(path, content);
      }
    }
    repo.commit("before");
    std::vector<std::string> remove = {"rm", "-q", "--"};
    for (const auto& [path, content] : c.before) remove.push_back(path[0] == '@' ? path.substr(1) : path);
    // Removal comes before the write because one case has new/t.txt itself among the parent's
    // files, and the regular file has to take the link's place.
    repo.git(remove);
    repo.write("new/t.txt", c.target);
    repo.commit("after");

    // An empty file has no lines to blame.
    if (!c.target.empty()) {
      // Git is asked first, so a wrong expectation in the table shows up as such and is not blamed
      // on the search.
      EXPECT_EQ(git_blamed_source(repo), c.source) << c.name << " (git)";
    }
    auto opened = GitRepo::open_local(repo.path());
    ASSERT_TRUE(opened.has_value());
    TreeReader trees(opened->get());
    // The search keeps a reference to `trees`, which therefore has to be declared before it.
    // Without packed objects given, blobs are read through the library.
    RenameSearch search(opened->get(), trees);
    // source_of takes tree ids, so the commit is peeled to its tree.
    auto tree = [&](const char* rev) { return *Oid::from_hex(repo.out({"rev-parse", std::string(rev) + "^{tree}"})); };
    std::optional<RenameSource> found = search.source_of(tree("HEAD~"), tree("HEAD"), "new/t.txt");
    // No source found compares as the empty string, which is how the table writes it.
    EXPECT_EQ(found ? found->path : std::string(), c.source) << c.name;
  }
}

// A cancelled search stops among the deleted files and finds nothing.
TEST(RenameSource, StopsOnceCancelled) {
  zorv_testing::GitRepo repo;
  std::vector<std::string> remove = {"rm", "-q", "--"};
  for (int i = 0; i < 300; ++i) {
    const std::string path = "old/f" + std::to_string(100 + i) + ".txt";
    // Only the last file, old/f399.txt, is alike. No deleted file has the target's blob or its
    // name, so the earlier steps find nothing and the likeness search has to run.
    repo.write(path, i == 299 ? sharing_rows(9, "src") : ten_byte_rows("oth", i * 10, 10));
    remove.push_back(path);
  }
  repo.commit("before");
  repo.git(remove);
  repo.write("new/t.txt", ten_byte_rows("tgt", 0, 10));
  repo.commit("after");
  auto opened = GitRepo::open_local(repo.path());
  ASSERT_TRUE(opened.has_value());
  const Oid before = *Oid::from_hex(repo.out({"rev-parse", "HEAD~^{tree}"}));
  const Oid after = *Oid::from_hex(repo.out({"rev-parse", "HEAD^{tree}"}));
  for (bool cancel : {false, true}) {
    TreeReader trees(opened->get());
    // A new search for each round, so the second cannot draw on counts kept by the first.
    RenameSearch search(opened->get(), trees);
    int asked = 0;
    auto found = search.source_of(before, after, "new/t.txt", [&] {
      ++asked;
      return cancel;
    });
    // When cancelled, the search stops before it reaches the one match, and gives nothing rather
    // than the best so far.
    EXPECT_EQ(found ? found->path : std::string(), cancel ? "" : "old/f399.txt");
    // The question comes before the 256th file and would next come before the 512th. With 300
    // files it is asked once, whether or not the search goes on.
    EXPECT_EQ(asked, 1);
  }
}

}  // namespace
}  // namespace zorv_git::history
