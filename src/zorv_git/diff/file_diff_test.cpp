/*
 * Runs the tree, blob and work tree diffs against small repositories that git itself writes, so
 * ids, modes and index states are real ones. Helpers turn a revision into a tree or blob id and
 * open the fixture through libgit2, and the tests then compare whole results. A commit's changes
 * go through tree_changes and then count_changed_lines, which fills in the same list. Single files
 * go through blob_diff or working_file_diff, where the tests also cover size limits, binary
 * content, damaged objects and cancellation.
 */
#include "zorv_git/diff/file_diff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "testing/fixtures.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/repo.h"

namespace zorv_git::diff {
namespace {

using refresh::SupersedeToken;

// A token compares its own number with a shared counter. Here both are 0, so the request is still
// the latest; stale_token below has the counter at 1 against its own 0, which makes blob_diff end
// in Cancelled.
SupersedeToken current_token() { return SupersedeToken(std::make_shared<std::atomic<uint64_t>>(0), 0); }
SupersedeToken stale_token() { return SupersedeToken(std::make_shared<std::atomic<uint64_t>>(1), 0); }

// EXPECT_TRUE and not ASSERT_TRUE, because gtest's fatal assertions need a function that returns
// void.
git2::Repository open(const zorv_testing::GitRepo& fixture) {
  auto repo = GitRepo::open_local(fixture.path());
  EXPECT_TRUE(repo.has_value());
  return std::move(*repo);
}

// The ^{tree} suffix makes git peel the commit to its tree. The result can be a temporary in a
// call: tree_at(...).get() stays valid until the full expression ends, so tree_changes can use it.
git2::Tree tree_at(git_repository* repo, const zorv_testing::GitRepo& fixture, const std::string& rev) {
  auto id = Oid::from_hex(fixture.out({"rev-parse", rev + "^{tree}"}));
  git_oid oid = git_id(*id);
  git_tree* raw = nullptr;
  EXPECT_EQ(git_tree_lookup(&raw, repo, &oid), 0);
  return git2::Tree(raw);
}

// Takes the form "HEAD:a", which git resolves to the id of the blob at that path in that commit.
Oid blob_id(const zorv_testing::GitRepo& fixture, const std::string& rev_path) {
  return *Oid::from_hex(fixture.out({"rev-parse", rev_path}));
}

// Lines that change by `edited` of 10 lines between two versions.
std::string ten_lines(int edited, const char* tag) {
  std::string s;
  for (int i = 0; i < 10; ++i) s += (i < edited ? std::string(tag) : std::string("line")) + std::to_string(i) + " of the file\n";
  return s;
}

// What a change looks like without ids and counts, so that an expected list can be written by
// hand.
struct Summary {
  ChangeKind kind;
  std::string path;
  std::optional<std::string> old_path;
  bool operator==(const Summary&) const = default;
};

// Keeps the order of the list, so comparing summaries also checks the sorting.
std::vector<Summary> summaries(const std::vector<ChangedFile>& changes) {
  std::vector<Summary> out;
  for (const auto& c : changes) out.push_back({c.kind, c.path, c.old_path});
  return out;
}

TEST(TreeChanges, RenamesDirectoriesAndModeChanges) {
  zorv_testing::GitRepo f;
  f.write("keep.txt", ten_lines(0, "x"));
  // keep.txt, moved.txt and split.txt all hold the same blob. Both files that disappear are
  // therefore equally similar to renamed.txt, and the expected list pins moved.txt as its old
  // side; keep.txt stays and must not become the source of a copy.
  f.write("moved.txt", ten_lines(0, "x"));
  f.write("split.txt", ten_lines(0, "x"));
  f.write("tool.sh", "echo\n");
  f.write("becomes_dir", "file\n");
  f.commit("one");
  f.git({"mv", "moved.txt", "renamed.txt"});
  f.write("renamed.txt", ten_lines(5, "y"));  // half the lines kept: still a rename
  f.git({"mv", "split.txt", "other.txt"});
  f.write("other.txt", ten_lines(6, "z"));  // fewer than half kept: a deletion and an addition
  // Changes the mode in the tree entry but not the blob, which gives a Modified entry with the
  // same id on both sides.
  std::filesystem::permissions(f.path() / "tool.sh", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // The file has to go first, as a directory of the same name is about to take its place.
  f.git({"rm", "-q", "becomes_dir"});
  f.write("becomes_dir/a", "1\n");
  f.write("dir/a", "1\n");
  f.write("dir/b", "2\n");
  f.write("dir/c", "3\n");
  f.commit("two");

  auto repo = open(f);
  // A null old tree stands for the empty tree, so all five files of the first commit are
  // additions. Three of them share a blob, yet without a deletion there is nothing to pair as a
  // rename.
  auto root = tree_changes(repo.get(), nullptr, tree_at(repo.get(), f, "HEAD~").get());
  ASSERT_TRUE(root.has_value());
  for (const auto& c : *root) EXPECT_EQ(c.kind, ChangeKind::Added) << c.path;
  EXPECT_EQ(root->size(), 5u);

  auto changes = tree_changes(repo.get(), tree_at(repo.get(), f, "HEAD~").get(), tree_at(repo.get(), f, "HEAD").get());
  ASSERT_TRUE(changes.has_value());
  // The order is by path bytes, so "becomes_dir" comes before "becomes_dir/a". New directories are
  // listed file by file, and the unchanged keep.txt does not appear.
  EXPECT_EQ(summaries(*changes), (std::vector<Summary>{
                                     {ChangeKind::Deleted, "becomes_dir", {}},
                                     {ChangeKind::Added, "becomes_dir/a", {}},
                                     {ChangeKind::Added, "dir/a", {}},
                                     {ChangeKind::Added, "dir/b", {}},
                                     {ChangeKind::Added, "dir/c", {}},
                                     {ChangeKind::Added, "other.txt", {}},
                                     {ChangeKind::Renamed, "renamed.txt", "moved.txt"},
                                     {ChangeKind::Deleted, "split.txt", {}},
                                     {ChangeKind::Modified, "tool.sh", {}},
                                 }));
  // A reference into the list: count_changed_lines fills the entries in place, so the counts
  // checked through it below are the new ones. It holds only while the vector is not resized.
  const ChangedFile& tool = changes->back();
  EXPECT_EQ(tool.old.id, tool.new_.id);
  EXPECT_EQ(tool.old.kind, SideKind::File);
  EXPECT_EQ((*changes)[0].new_.kind, SideKind::Absent);
  EXPECT_EQ((*changes)[1].old.kind, SideKind::Absent);

  ASSERT_TRUE(count_changed_lines(repo.get(), *changes, [] { return false; }));
  // A change of mode alone counts as 0 and 0. Entry 6, the rename with five of ten lines replaced,
  // gives 5 added and 5 removed; entry 7, the deleted split.txt, gives 0 and 10.
  EXPECT_EQ(tool.counts, (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ((*changes)[6].counts, (std::pair<uint32_t, uint32_t>{5, 5}));
  EXPECT_EQ((*changes)[7].counts, (std::pair<uint32_t, uint32_t>{0, 10}));

  // A copy of the list that has no counts yet: cancelled from the start, the count returns false
  // and leaves the first entry empty.
  std::vector<ChangedFile> untouched = *root;
  EXPECT_FALSE(count_changed_lines(repo.get(), untouched, [] { return true; }));
  EXPECT_FALSE(untouched[0].counts.has_value());
}

TEST(BlobContent, BinaryProbeAndReadLimit) {
  struct Case {
    size_t zero_at;  // npos: none
    size_t length;
    // Offsets start at 0, so 7999 is the last byte the probe looks at and 8000 the first it does
    // not: the same length of 9000 is binary in one case and text in the other.
    bool binary;
  } cases[] = {{7999, 9000, true}, {8000, 9000, false}, {std::string::npos, 10, false}, {3, 4, true}, {0, 1, true}};
  for (const Case& c : cases) {
    std::string bytes(c.length, 'a');
    if (c.zero_at != std::string::npos) bytes[c.zero_at] = '\0';
    BlobContent content = classify_content(bytes);
    EXPECT_EQ(std::holds_alternative<BlobContent::Binary>(content.value), c.binary) << c.zero_at;
    // The size is the full length in either case, also where the bytes themselves were dropped as
    // binary.
    EXPECT_EQ(content.size(), c.length);
  }

  zorv_testing::GitRepo f;
  // The limit is inclusive: 8388608 bytes are still read, and one more makes the file TooLarge.
  f.write("at_limit", std::string(kReadLimit, 'a'));
  f.write("over_limit", std::string(kReadLimit + 1, 'a'));
  f.write("small", "old\n");
  f.commit("one");
  auto repo = open(f);
  auto at_limit = read_blob(repo.get(), blob_id(f, "HEAD:at_limit"), kReadLimit);
  ASSERT_TRUE(at_limit.has_value());
  ASSERT_NE(at_limit->bytes(), nullptr);
  EXPECT_EQ(at_limit->bytes()->size(), kReadLimit);

  FileSide small{SideKind::File, blob_id(f, "HEAD:small")};
  FileSide over{SideKind::File, blob_id(f, "HEAD:over_limit")};
  auto diff = blob_diff(repo.get(), small, over, current_token());
  ASSERT_TRUE(diff.has_value());
  // One side over the limit decides for the pair, and the side that could be read still gives its
  // size: "old\n" is 4 bytes.
  EXPECT_EQ(*diff, FileDiff(FileDiff::TooLarge{4, kReadLimit + 1}));

  // A well-formed id that no object in the fixture has, so the failure comes from the lookup and
  // not from parsing.
  auto missing = read_blob(repo.get(), *Oid::from_hex(std::string(40, 'e')), kReadLimit);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "could not read the file content " + std::string(40, 'e'));
}

TEST(BlobDiff, SubmodulesUnchangedBinaryTextAndSupersession) {
  zorv_testing::GitRepo f;
  f.write("a", "one\ntwo\n");
  f.write("b", "one\nTWO\n");
  // The length is given because the content starts with a zero byte; built from the literal alone
  // the string would be empty.
  f.write("bin", std::string("\0\1\2", 3));
  f.commit("one");
  auto repo = open(f);
  FileSide a{SideKind::File, blob_id(f, "HEAD:a")};
  FileSide b{SideKind::File, blob_id(f, "HEAD:b")};
  FileSide bin{SideKind::File, blob_id(f, "HEAD:bin")};
  // No such commits exist in the fixture: a submodule's diff is made from the two ids without
  // reading an object.
  Oid c1 = *Oid::from_hex(std::string(40, '1')), c2 = *Oid::from_hex(std::string(40, '2'));

  struct Case {
    const char* name;
    FileSide old_side, new_side;
    FileDiff want;
  } cases[] = {
      {"submodule bumped", {SideKind::Submodule, c1}, {SideKind::Submodule, c2}, FileDiff::Submodule{c1, c2}},
      {"submodule removed", {SideKind::Submodule, c1}, {}, FileDiff::Submodule{c1, std::nullopt}},
      {"same blob", a, a, FileDiff::Unchanged{}},
      {"binary added", {}, bin, FileDiff::Binary{std::nullopt, 3}},
      {"binary against text", a, bin, FileDiff::Binary{8, 3}},
  };
  // An absent side gives no size or id at all instead of a zero. In the last case the text side
  // still reports its 8 bytes, "one\ntwo\n", next to the 3 binary ones.
  for (const Case& c : cases) {
    auto got = blob_diff(repo.get(), c.old_side, c.new_side, current_token());
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }

  auto text = blob_diff(repo.get(), a, b, current_token());
  ASSERT_TRUE(text.has_value());
  const TextDiff* t = text->as<TextDiff>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->added, 1u);
  EXPECT_EQ(t->removed, 1u);
  EXPECT_EQ(t->new_.line(1), "TWO");

  // The same two blobs that just gave a text diff: only the token differs, and the result is an
  // error of its own kind, not an empty diff.
  auto stale = blob_diff(repo.get(), a, b, stale_token());
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().kind(), ContentError::Kind::Cancelled);
}

// text() points into the diff held here, so it is valid only as long as this object, and it is
// null when the diff is not a text one.
struct Working {
  WorkingFileDiff diff;
  const TextDiff* text() const { return diff.diff.as<TextDiff>(); }
};

// Opens the repository afresh on each call, so that changes made by git commands between two calls
// are seen whatever an earlier handle had loaded.
Working working(const zorv_testing::GitRepo& f, std::string path, bool staged,
                std::optional<std::string> original = std::nullopt) {
  auto repo = open(f);
  auto got = working_file_diff(repo.get(), {path, original, staged}, [] { return false; });
  EXPECT_TRUE(got.has_value()) << path << ": " << (got ? "" : got.error().message());
  // After a failure the caller goes on with an empty result: Unchanged, with both modes Absent.
  return {got ? std::move(*got) : WorkingFileDiff{}};
}

TEST(WorkingFileDiff, SidesOfTheIndexAndTheWorkTree) {
  zorv_testing::GitRepo f;
  f.write("kept", "a\nb\n");
  f.write("gone", "x\n");
  f.write("mode", "m\n");
  f.commit("one");

  // A staged diff before any commit: everything is added.
  zorv_testing::GitRepo empty;
  empty.write("first", "1\n2\n");
  empty.git({"add", "first"});
  Working first = working(empty, "first", true);
  ASSERT_NE(first.text(), nullptr);
  EXPECT_EQ(first.text()->added, 2u);
  EXPECT_EQ(first.diff.old_mode, WorkingMode::Absent);
  EXPECT_EQ(first.diff.new_mode, WorkingMode::Regular);

  // Removed from disk but not from the index, so the old side is the index entry and the new side
  // is nothing.
  std::filesystem::remove(f.path() / "gone");
  Working gone = working(f, "gone", false);
  EXPECT_EQ(gone.diff.new_mode, WorkingMode::Absent);
  ASSERT_NE(gone.text(), nullptr);
  EXPECT_EQ(gone.text()->removed, 1u);

  f.write("untracked", "new\n");
  Working untracked = working(f, "untracked", false);
  // The index has no entry for an untracked file, which makes its whole content an addition.
  EXPECT_EQ(untracked.diff.old_mode, WorkingMode::Absent);
  ASSERT_NE(untracked.text(), nullptr);
  EXPECT_EQ(untracked.text()->added, 1u);

  std::filesystem::permissions(f.path() / "mode", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  Working mode = working(f, "mode", false);
  // With equal content the change of mode shows only in old_mode and new_mode, so a caller has to
  // look at them even when the diff says Unchanged.
  EXPECT_EQ(mode.diff.diff, FileDiff(FileDiff::Unchanged{}));
  EXPECT_EQ(mode.diff.old_mode, WorkingMode::Regular);
  EXPECT_EQ(mode.diff.new_mode, WorkingMode::Executable);
  EXPECT_TRUE(mode.diff.exact);

  // The byte 0xff cannot occur in UTF-8. It is shown as U+FFFD, whose encoding is the three bytes
  // expected below, and `exact` turns false because the shown text no longer equals the file.
  f.write("kept", "a\n\xff\n");
  Working invalid = working(f, "kept", false);
  ASSERT_NE(invalid.text(), nullptr);
  EXPECT_FALSE(invalid.diff.exact);
  EXPECT_EQ(invalid.text()->new_.line(1), "\xef\xbf\xbd");

  f.git({"add", "kept"});
  Working staged = working(f, "kept", true);
  ASSERT_NE(staged.text(), nullptr);
  EXPECT_EQ(staged.text()->old.line(1), "b");
  // The same sides from a split index, which the library cannot read itself.
  f.git({"update-index", "--split-index"});
  // Compared with the results from before the split, once for HEAD against the index and once for
  // the index against the work tree.
  EXPECT_EQ(working(f, "kept", true).diff.diff, staged.diff.diff);
  EXPECT_EQ(working(f, "gone", false).diff.diff, gone.diff.diff);

  std::filesystem::create_directory(f.path() / "folder");
  f.write("folder/inside", "1\n");
  auto repo = open(f);
  // A directory is an error that names the path, not an empty diff.
  auto folder = working_file_diff(repo.get(), {"folder", std::nullopt, false}, [] { return false; });
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "folder is a directory");
  auto cancelled = working_file_diff(repo.get(), {"untracked", std::nullopt, false}, [] { return true; });
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind(), ContentError::Kind::Cancelled);
}

TEST(WorkingFileDiff, FileModeConfigRenamesAndLineEndingConversion) {
  zorv_testing::GitRepo f;
  f.write("tool", "run\n");
  f.write("old_name", "1\n2\n3\n");
  f.write("crlf.txt", "a\nb\n");
  f.commit("one");
  // Sets the executable bit in the index without touching the file on disk.
  f.git({"update-index", "--chmod=+x", "tool"});
  f.git({"commit", "-qm", "exec"});
  f.git({"config", "core.fileMode", "false"});
  ::chmod((f.path() / "tool").c_str(), 0644);
  Working tool = working(f, "tool", false);
  // With core.fileMode off the bits on disk do not count: the file is 0644 there, and the new side
  // still takes Executable from the index.
  EXPECT_EQ(tool.diff.new_mode, WorkingMode::Executable);
  EXPECT_EQ(tool.diff.diff, FileDiff(FileDiff::Unchanged{}));

  f.git({"mv", "old_name", "new_name"});
  // The fourth line is only in the work tree. The unstaged diff therefore has text, while the
  // staged one compares old_name in HEAD with new_name in the index, which are the same blob.
  f.write("new_name", "1\n2\n3\n4\n");
  Working renamed = working(f, "new_name", false, "old_name");
  ASSERT_NE(renamed.text(), nullptr);
  EXPECT_EQ(renamed.diff.original_path, "old_name");
  Working staged_rename = working(f, "new_name", true, "old_name");
  EXPECT_EQ(staged_rename.diff.diff, FileDiff(FileDiff::Unchanged{}));

  // The work tree's CRLF lines become LF on the way to git: nothing changed.
  f.write(".gitattributes", "*.txt text eol=crlf\n");
  f.write("crlf.txt", "a\r\nb\r\n");
  // The attributes file is neither added nor committed; the copy in the work tree is enough for
  // the conversion to apply.
  Working crlf = working(f, "crlf.txt", false);
  EXPECT_EQ(crlf.diff.diff, FileDiff(FileDiff::Unchanged{}));
}

// Blobs stored in ways the library cannot survive or misreads: a chain of deltas whose bases
// go round (the library follows it for ever), and a header, loose or in a pack, that claims
// 2^31 bytes of a blob of 46. Each read says the object is damaged, at once; a size alone is
// trusted where nothing is shown of it.
TEST(BlobContent, ADamagedBlobIsSaidToBeDamaged) {
  zorv_testing::TempDir dir("zorv-damaged-blobs");
  for (const zorv_testing::DamagedBlob& c : zorv_testing::make_damaged_blobs(dir.path())) {
    // Names the repository under test in each failure message, as all of them run through the same
    // checks.
    SCOPED_TRACE(c.made_by);
    const std::filesystem::path& path = c.repo;
    auto opened = GitRepo::open_local(path);
    ASSERT_TRUE(opened.has_value());
    git_repository* repo = opened->get();
    auto id_of = [&](const std::string& rev) {
      // Cutting at 40 characters leaves the hex id without the newline that git prints after it.
      return *Oid::from_hex(zorv_testing::run({"git", "-C", path.string(), "rev-parse", rev}).out.substr(0, 40));
    };
    auto tree_of = [&](const std::string& rev) {
      git_oid oid = git_id(id_of(rev + "^{tree}"));
      git_tree* raw = nullptr;
      EXPECT_EQ(git_tree_lookup(&raw, repo, &oid), 0);
      return git2::Tree(raw);
    };
    const Oid id = *Oid::from_hex(c.id);
    // One message for reading the blob and for its diff, so blob_diff has to hand on the error of
    // read_blob unaltered.
    const std::string says = "object " + c.id + " is damaged: " + c.what;
    auto read = read_blob(repo, id, kReadLimit);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), says);
    // The commit that changed it: its diff says so, its line counts leave it out.
    FileSide old_side{SideKind::File, id_of("HEAD~:" + c.path)};
    auto diff = blob_diff(repo, old_side, FileSide{SideKind::File, id}, current_token());
    ASSERT_FALSE(diff.has_value());
    EXPECT_EQ(diff.error().message(), says);
    auto changes = tree_changes(repo, tree_of("HEAD~").get(), tree_of("HEAD").get());
    ASSERT_TRUE(changes.has_value());
    ASSERT_TRUE(count_changed_lines(repo, *changes, [] { return false; }));
    // One damaged blob does not stop the count: its own entry stays without counts and the other
    // changed files get theirs.
    for (const ChangedFile& change : *changes)
      EXPECT_EQ(change.counts.has_value(), change.path != c.path) << change.path;
    // Where only its size matters, the claim is taken as it stands.
    if (c.made_by.starts_with("blob-size-claim")) {
      auto unchecked = read_blob(repo, id, kReadLimit, false);
      ASSERT_TRUE(unchecked.has_value());
      EXPECT_EQ(unchecked->size(), uint64_t{1} << 31);
    }
  }
}
}  // namespace
}  // namespace zorv_git::diff
