/*
 * Checks the status reader against the real git: a test builds a repository, changes it with git
 * commands, reads its status and mostly compares the entries with those git_entries parses from
 * git's porcelain output. Both sides hold StatusEntry values in the same order, so plain vector
 * equality is enough. collect_all reads without a cache, while collect_in_parts forces the scan
 * onto several threads through StatusCache. Later tests cover indexes that are damaged, missing or
 * replaced by something else, cancelled reads, and reads racing a thread that keeps rewriting the
 * index. The last test checks the text of HEAD's message.
 */
#include "zorv_git/status/working_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <functional>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "testing/git_repo.h"
#include "zorv_git/loader/shapes_testing.h"
#include "zorv_base/error.h"
#include "zorv_base/text.h"
#include "zorv_base/utf8.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/index_testing.h"
#include "zorv_git/status/status_job.h"

namespace zorv_git::status {
namespace {

using ::testing::HasSubstr;
using K = StatusKind;

// The counter and the token's own number are both 0 and nothing else holds the counter, so this
// token stays current for the whole read. ASupersededReadStops builds the opposite, a counter at 1
// with a token at 0.
refresh::SupersedeToken never() { return {std::make_shared<std::atomic<uint64_t>>(0), 0}; }

// A failed read is recorded as a test failure and turned into an empty status, so the caller can
// go on without checking. The streamed error() is evaluated only when the expectation fails, which
// is the only time the expected holds an error.
WorkingStatus collect_all(const std::filesystem::path& path, uint64_t limit = 1000) {
  auto status = WorkingStatus::read(path, limit);
  EXPECT_TRUE(status.has_value()) << status.error().message();
  return status ? *status : WorkingStatus{};
}

// The entries git reports in `git status --porcelain=v2 -z --untracked-files=all`, in the
// terms of StatusEntry: a staged type change is a modification, a submodule is a file.
std::vector<StatusEntry> git_entries(const zorv_testing::GitRepo& repo) {
  // With -z git ends each field with a NUL and writes paths byte for byte, without quoting. The
  // source path of a rename or copy then comes as a field of its own after the record.
  std::string out = repo.git({"status", "--porcelain=v2", "-z", "--untracked-files=all"}).out;
  std::vector<std::string> fields;
  for (size_t at = 0; at < out.size();) {
    // The last field ends with a NUL too, so the search finds one for every field, and `at` lands
    // exactly on out.size() after the last.
    size_t end = out.find('\0', at);
    fields.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  // Drops the first n space-separated columns and returns the rest whole, so a path that contains
  // spaces itself stays intact.
  auto after_spaces = [](const std::string& line, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = line.find(' ', at) + 1;
    return line.substr(at);
  };
  // git names files by their bytes; an entry shows them made valid and keeps them.
  auto entry = [](const std::string& path, bool staged, K kind, const std::optional<std::string>& source) {
    // The raw text stays empty for valid UTF-8, as StatusEntry has it. Filling it in every case
    // would make equal entries compare as different.
    auto raw = [](const std::string& bytes) { return zorv_base::is_valid_utf8(bytes) ? std::string() : bytes; };
    StatusEntry e{zorv_base::lossy_utf8(path), staged, kind, std::nullopt, raw(path)};
    if (source) {
      e.source_path = zorv_base::lossy_utf8(*source);
      e.raw_source_path = raw(*source);
    }
    return e;
  };
  // Maps the first status letter, HEAD against the index. A '.' means no change on this side; it
  // falls to the default and yields no entry.
  auto staged_kind = [](char c) -> std::optional<K> {
    switch (c) {
      case 'A':
        return K::Added;
      case 'M':
      case 'T':
        return K::Modified;
      case 'D':
        return K::Deleted;
      case 'R':
        return K::Renamed;
      case 'C':
        return K::Copied;
      default:
        return std::nullopt;
    }
  };
  // Maps the second letter, the index against the work tree. 'A' comes up here for intent-to-add
  // files, and unlike on the staged side 'T' keeps a kind of its own.
  auto unstaged_kind = [](char c) -> std::optional<K> {
    switch (c) {
      case 'A':
        return K::Added;
      case 'M':
        return K::Modified;
      case 'T':
        return K::TypeChanged;
      case 'D':
        return K::Deleted;
      default:
        return std::nullopt;
    }
  };
  std::vector<StatusEntry> entries;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& line = fields[i];
    if (line.empty()) continue;
    switch (line[0]) {
      case '?':
        // An untracked record is "? " followed by the path, so the path starts at offset 2.
        entries.push_back(entry(line.substr(2), false, K::Untracked, std::nullopt));
        break;
      case 'u':
        // An unmerged record has ten columns before its path: the marker, the two letters, the
        // submodule state, four modes and three object ids, which adds up to 1+1+1+4+3 = 10.
        entries.push_back(entry(after_spaces(line, 10), false, K::Conflicted, std::nullopt));
        break;
      case '1':
      case '2': {
        const bool renamed = line[0] == '2';
        // An ordinary record has eight columns before the path. A rename or copy record has one
        // more, the similarity score, hence nine.
        std::string path = after_spaces(line, renamed ? 9 : 8);
        std::optional<std::string> source;
        // Advancing i consumes the source field; otherwise the loop would take that path for a
        // record and switch on its first letter.
        if (renamed) source = fields[++i];
        // Offsets 2 and 3 hold the two letters, so one record can give two entries: "1 MM ..."
        // yields a staged and an unstaged Modified for the same path. The source belongs to the
        // staged one.
        if (auto k = staged_kind(line[2])) entries.push_back(entry(path, true, *k, source));
        if (auto k = unstaged_kind(line[3])) entries.push_back(entry(path, false, *k, std::nullopt));
        break;
      }
      default:
        ADD_FAILURE() << "unexpected line " << line;
    }
  }
  // git lists records grouped by type, while WorkingStatus promises StatusEntry order. In that
  // order false sorts before true, which puts the unstaged entry of a path first.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A repository with one change of every kind git reports, ignored files beside them.
struct EveryChange {
  zorv_testing::GitRepo repo;
  zorv_testing::GitRepo module;

  // The order of the steps matters. The files are committed first so that later edits count as
  // changes to tracked files, and the merge runs before those edits because git refuses to merge
  // when the index already differs from HEAD.
  EveryChange() {
    module.commit_file("m", "1\n", "module");
    repo.write("conflict", "base\n");
    for (const char* name : {"modified", "both", "gone", "removed", "typed"}) repo.write(name, "1\n");
    repo.write("old", "a file long enough to be found again after it was renamed\n");
    repo.write(".gitignore", "*.log\nbuild/\n");
    repo.git({"submodule", "add", "-q", module.path().string(), "sm"});
    repo.commit("base");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.commit_file("conflict", "theirs\n", "theirs");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("conflict", "ours\n", "ours");
    // Both branches changed the same line of "conflict", so the merge has to fail; that failure is
    // what leaves the unmerged entries in the index.
    EXPECT_FALSE(zorv_testing::run({"git", "merge", "-q", "other"}, {repo.path(), "", {}}).ok());

    repo.write("modified", "2\n");
    repo.write("both", "2\n");
    repo.git({"add", "both"});
    // Written again after the add, the file holds 3 while the index holds 2 and HEAD holds 1,
    // which gives one staged and one unstaged entry.
    repo.write("both", "3\n");
    std::filesystem::remove(repo.path() / "gone");
    repo.git({"rm", "-q", "removed"});
    repo.git({"mv", "old", "new"});
    std::filesystem::remove(repo.path() / "typed");
    // A symbolic link now stands where a regular file was committed, which git reports as a type
    // change and not as a modification.
    std::filesystem::create_symlink("modified", repo.path() / "typed");
    repo.write("added", "new\n");
    repo.git({"add", "added"});
    repo.write("intent", "later\n");
    repo.write("intent-empty", "");
    // An intent-to-add entry carries the id of the empty blob. For "intent-empty" the file's
    // content matches that id, so comparing content alone would miss it, yet git still reports it
    // as added.
    repo.git({"add", "-N", "intent", "intent-empty"});
    repo.write("debug.log", "ignored\n");
    repo.write("build/out", "ignored\n");
    repo.write("dir/sub/untracked", "u\n");
    repo.write("bad\xff name", "u\n");
    // An empty commit moves the submodule's HEAD away from the commit the outer repository
    // recorded, so "sm" shows as modified although none of its files changed.
    zorv_testing::run({"git", "commit", "-q", "--allow-empty", "-m", "moved"}, {repo.path() / "sm", "", {}});
  }
};

// Reads the status with the work tree scanned in up to `parts` parts, however small it is.
WorkingStatus collect_in_parts(const std::filesystem::path& path, size_t parts) {
  StatusCache cache;
  cache.max_parts = parts;
  // One entry is enough to earn a part, so even this small repository reaches max_parts.
  cache.entries_per_part = 1;
  auto local = GitRepo::open(path)->local();
  auto status = WorkingStatus::collect(local->get(), 1000, never(), &cache);
  EXPECT_TRUE(status.has_value()) << status.error().message();
  // Proves that the scan really was split as asked; without it a silent fall back to one scan
  // would pass the comparisons that follow.
  EXPECT_EQ(cache.part_indexes.size(), parts);
  return status ? *status : WorkingStatus{};
}

// The reader's result, whole and in parts, must equal git's own list. Since a gap in git_entries
// could hide a gap in the reader, single entries and totals are then checked by hand.
TEST(WorkingStatus, MatchesGitOnEveryKindOfChange) {
  EveryChange f;
  WorkingStatus status = collect_all(f.repo.path());
  auto expected = git_entries(f.repo);
  EXPECT_EQ(status.entries, expected);
  for (size_t parts : {2, 4}) {
    WorkingStatus split = collect_in_parts(f.repo.path(), parts);
    EXPECT_EQ(split.entries, expected) << parts << " parts";
    // The totals are compared as well as the entries, as they are counted separately and have to
    // come out the same however many parts contributed to them.
    EXPECT_EQ(std::tie(split.staged, split.unstaged, split.untracked, split.conflicted),
              std::tie(status.staged, status.unstaged, status.untracked, status.conflicted));
  }
  // Spot checks that the comparison is about what it should be.
  auto has = [&](const StatusEntry& e) { return std::find(expected.begin(), expected.end(), e) != expected.end(); };
  EXPECT_TRUE(has({"new", true, K::Renamed, "old"}));
  EXPECT_TRUE(has({"typed", false, K::TypeChanged, std::nullopt}));
  EXPECT_TRUE(has({"intent", false, K::Added, std::nullopt}));
  EXPECT_TRUE(has({"intent-empty", false, K::Added, std::nullopt}));
  EXPECT_TRUE(has({"sm", false, K::Modified, std::nullopt}));
  // The shown path carries U+FFFD in place of the byte 0xff, and the raw path keeps the original
  // bytes, so that the file can still be named on disk.
  EXPECT_TRUE(has({"bad\xEF\xBF\xBD name", false, K::Untracked, std::nullopt, "bad\xff name"}));

  EXPECT_EQ(status.conflicted, 1u);
  // Only "dir/sub/untracked" and the file with the invalid byte count; debug.log and build/out
  // match .gitignore.
  EXPECT_EQ(status.untracked, 2u);
  EXPECT_EQ(status.staged, 4u);    // both, removed, new, added
  EXPECT_EQ(status.unstaged, 7u);  // modified, both, gone, typed, intent, intent-empty, sm
  EXPECT_TRUE(status.loaded);
  EXPECT_TRUE(status.has_work_tree);
  EXPECT_EQ(status.error, nullptr);

  // The same path twice: the unstaged entry first.
  auto both = std::find_if(status.entries.begin(), status.entries.end(), [](auto& e) { return e.path == "both"; });
  ASSERT_NE(both, status.entries.end());
  EXPECT_FALSE(both->staged);
  EXPECT_TRUE(std::next(both)->staged);
}

// The index as git writes it in each of its versions.
TEST(WorkingStatus, MatchesGitWhateverVersionTheIndexHas) {
  EveryChange f;
  for (const char* version : {"4", "2", "3"}) {
    SCOPED_TRACE(version);
    f.repo.git({"update-index", "--index-version", version});
    WorkingStatus status = collect_all(f.repo.path());
    EXPECT_EQ(status.entries, git_entries(f.repo));
  }
}

// A split index, which the library cannot read itself, through the changes git makes to it:
// its own entries over a shared index it keeps, a shared index written anew, and back to one
// file. Read afresh, split over threads and by one cache that follows every step.
TEST(WorkingStatus, MatchesGitOnASplitIndexAsGitRewritesIt) {
  EveryChange f;
  // At 100 percent git keeps the shared index and writes changes on top of it. In an index this
  // small the default threshold could let a few changes trigger a new shared index; a later step
  // sets 0 to force exactly that.
  const std::string keep = "splitIndex.maxPercentChange=100";
  struct Step {
    const char* what;
    std::vector<std::vector<std::string>> commands;
  };
  // The steps run in turn on one repository, each starting from the index the previous one left.
  // The -f is needed because debug.log is ignored.
  const std::vector<Step> steps = {
      {"split", {{"update-index", "--split-index"}}},
      {"staged on top",
       {{"-c", keep, "add", "modified", "debug.log", "-f"}, {"-c", keep, "rm", "-q", "--cached", "added"}}},
      {"version 4",
       {{"update-index", "--index-version", "4"},
        {"update-index", "--split-index"},
        {"-c", keep, "add", "both"},
        {"-c", keep, "rm", "-q", "--cached", "new"}}},
      {"a new shared index", {{"-c", "splitIndex.maxPercentChange=0", "add", "dir/sub/untracked"}}},
      {"split again", {{"update-index", "--split-index"}}},
      {"one file again", {{"update-index", "--no-split-index"}}},
  };
  // Cache and handle live across all the steps, so anything kept from an earlier index and wrongly
  // reused would show as a difference from git.
  StatusCache cache;
  auto local = GitRepo::open(f.repo.path())->local();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const auto& command : step.commands) f.repo.git(command);
    // Confirms the form of the index before relying on it: of the six steps, the first five must
    // leave a split index and the last must not. Comparing addresses works because the loop takes
    // each step by reference.
    EXPECT_EQ(read_split_index(f.repo.path() / ".git" / "index").has_value(), &step != &steps.back());
    const auto expected = git_entries(f.repo);
    EXPECT_EQ(collect_all(f.repo.path()).entries, expected);
    EXPECT_EQ(collect_in_parts(f.repo.path(), 2).entries, expected);
    auto cached = WorkingStatus::collect(local->get(), 1000, never(), &cache);
    ASSERT_TRUE(cached.has_value()) << cached.error().message();
    EXPECT_EQ(cached->entries, expected);
  }
}

// A split index whose shared index is gone is an error that says so, never a status that looks
// clean.
TEST(WorkingStatus, ASplitIndexWithoutItsSharedIndexIsAnError) {
  EveryChange f;
  f.repo.git({"update-index", "--split-index"});
  for (const auto& entry : std::filesystem::directory_iterator(f.repo.path() / ".git"))
    if (entry.path().filename().string().starts_with("sharedindex.")) std::filesystem::remove(entry.path());
  // The limit is irrelevant here, since the read has to fail before it has any entries to keep.
  auto status = WorkingStatus::read(f.repo.path(), 10);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().kind(), GitError::Kind::Status);
  const std::string told = zorv_base::message_chain(status.error());
  // The shared index's file name goes on with a checksum that depends on the content, so the text
  // is matched only up to the dot.
  EXPECT_THAT(told, HasSubstr("could not read the split index: its shared index sharedindex."));
}

// An index whose header names more entries than it can hold fails the read with the reader's
// account of it, read afresh or again with what an earlier read left.
TEST(WorkingStatus, AnIndexThatNamesMoreEntriesThanItHoldsIsAnError) {
  EveryChange f;
  const std::filesystem::path index = f.repo.path() / ".git" / "index";
  const auto bytes = testing::file_bytes(index);
  // Only the entry count is meant to change. 0xffffffff is 4294967295, the number the expected
  // message quotes along with the unchanged size of the file.
  testing::write_bytes(index, testing::with_count(bytes, 0xffffffff));
  const std::string told = "could not read the status of " + (f.repo.path() / ".git").string() +
                           ": the index is damaged: its header names 4294967295 entries, more than its " +
                           zorv_base::grouped_digits(bytes.size()) + " bytes can hold";
  StatusCache cache;
  auto local = GitRepo::open(f.repo.path())->local();
  // The first pass meets an empty cache, the second whatever the failed read left in it, the third
  // no cache at all. The cast gives the braced list a single element type; a bare nullptr would
  // keep it from being deduced.
  for (StatusCache* with : {&cache, &cache, static_cast<StatusCache*>(nullptr)}) {
    auto status = WorkingStatus::collect(local->get(), 1000, never(), with);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(zorv_base::message_chain(status.error()), told);
  }
}

// Without an index file, everything on disk is untracked, and what HEAD holds is deleted
// from the index.
TEST(WorkingStatus, ARepositoryWithoutAnIndexFileIsGits) {
  struct Case {
    const char* what;
    bool commit;
  };
  for (const Case& c : {Case{"no commit", false}, Case{"a commit", true}}) {
    SCOPED_TRACE(c.what);
    zorv_testing::GitRepo repo;
    repo.write("a", "1\n");
    repo.write("dir/b", "2\n");
    if (c.commit) repo.commit("base");
    // Without a commit there may be no index file yet; remove() then just returns false.
    std::filesystem::remove(repo.path() / ".git" / "index");
    WorkingStatus status = collect_all(repo.path());
    EXPECT_EQ(status.untracked, 2u);
    // With a commit both files count twice, as staged deletions against HEAD and as untracked
    // files on disk. Without one there is nothing to be deleted from.
    EXPECT_EQ(status.staged, c.commit ? 2u : 0u);
    EXPECT_EQ(status.entries, git_entries(repo));
  }
}

// A submodule that is not checked out is unchanged for git whatever its folder holds; one
// whose folder is gone is deleted.
TEST(WorkingStatus, ASubmoduleThatIsNotCheckedOutIsGits) {
  zorv_testing::GitRepo repo;
  repo.write("a", "1\n");
  const std::string head = repo.commit("base");
  // Mode 160000 marks an entry as a submodule link. Putting it straight into the index needs no
  // clone, and any commit id will do, so the repository's own HEAD serves.
  for (const char* module : {"empty", "stray", "bare-link", "gone"})
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + head + "," + module});
  // "bare-link" is left out of .gitmodules on purpose: a link in the index without any
  // configuration must be handled as well.
  for (const char* module : {"empty", "stray", "gone"}) {
    repo.git({"config", "-f", ".gitmodules", std::string("submodule.") + module + ".path", module});
    repo.git({"config", "-f", ".gitmodules", std::string("submodule.") + module + ".url", "./" + std::string(module)});
  }
  repo.git({"add", ".gitmodules"});
  repo.git({"commit", "-q", "-m", "modules"});
  // "gone" gets no folder, which makes it the only one of the four that git calls deleted. "stray"
  // gets a file below but no repository, so it still counts as not checked out.
  for (const char* module : {"empty", "stray", "bare-link"}) std::filesystem::create_directory(repo.path() / module);
  repo.write("stray/file", "x\n");
  WorkingStatus status = collect_all(repo.path());
  EXPECT_EQ(status.entries, git_entries(repo));
  EXPECT_EQ(status.entries, (std::vector<StatusEntry>{{"gone", false, K::Deleted, std::nullopt}}));
}

// The tree is laid out so that a wrong boundary between parts would lose or repeat an entry:
// nested folders, new files beside tracked ones, and a folder that exists only on disk.
TEST(WorkingStatus, AScanInPartsFindsWhatOneScanFinds) {
  zorv_testing::GitRepo repo;
  repo.write(".gitignore", "*.log\n");
  for (const char* dir : {"src/a", "src/b", "src/b/deep"}) {
    for (int i = 0; i < 4; ++i) repo.write(std::string(dir) + "/" + std::to_string(i), "x\n");
  }
  // In byte order '-' and '.' come before '/', so "src-old/x" and "src.txt" sort ahead of
  // everything in "src/". Splitting by folder name without the slash would get this wrong.
  for (const char* name : {"src-old/x", "src.txt", "f", "z"}) repo.write(name, "x\n");
  repo.commit("base");
  repo.write("src/a/2", "changed\n");
  std::filesystem::remove(repo.path() / "src/b/3");
  std::filesystem::remove(repo.path() / "f");
  // "f" was a tracked file and is now a folder, which has to give both a deletion of "f" and an
  // untracked "f/inner".
  for (const char* name : {"src/a/new", "src/c/new", "f/inner", "src/b/deep/new", "top"}) repo.write(name, "u\n");
  repo.write("src/b/build.log", "ignored\n");
  const auto expected = git_entries(repo);
  // Three tracked changes (src/a/2, src/b/3, f) and five untracked files make eight;
  // src/b/build.log is ignored.
  ASSERT_EQ(expected.size(), 8u);
  for (size_t parts : {2, 3, 4}) {
    EXPECT_EQ(collect_in_parts(repo.path(), parts).entries, expected) << parts << " parts";
  }
}

// Files a minute old, so that their stat data can vouch for them.
void age_files(const std::filesystem::path& root) {
  const auto then = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::minutes(1));
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().filename() == ".git") continue;
    // The two values are the access and the modification time. The flag in the call below stamps a
    // symbolic link itself and not its target.
    const timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
}

// The library is split among threads by the work the quick pass leaves it, not by the size
// of the index: a few changed files in a large tree are read on one thread.
TEST(WorkingStatus, SplitsTheScanByTheWorkLeftToTheLibrary) {
  zorv_testing::GitRepo repo;
  auto file = [](int i) {
    std::string path = "d";
    path += std::to_string(i % 6);
    path += "/f";
    path += std::to_string(i);
    return path;
  };
  for (int i = 0; i < 60; ++i) repo.write(file(i), "x\n");
  // Aging comes before the commit so that the index records the old times. A file as recent as the
  // index could have changed within the same clock tick, and its content would have to be read to
  // be sure.
  age_files(repo.path());
  repo.commit("base");
  struct Case {
    int changed;
    size_t parts;
  };
  // With 10 entries per part, 3 changed files stay below one part and no part index is made, while
  // 40 give 40 / 10 = 4 parts. Judged by the 60 index entries, both cases would have been split.
  for (const Case& c : {Case{3, 0}, Case{40, 4}}) {
    SCOPED_TRACE(c.changed);
    // The second case writes the first three files again along with 37 others, so the total is 40
    // and not 43.
    for (int i = 0; i < c.changed; ++i) repo.write(file(i), "changed\n");
    StatusCache cache;
    cache.entries_per_part = 10;
    auto local = GitRepo::open(repo.path())->local();
    auto status = WorkingStatus::collect(local->get(), 1000, never(), &cache);
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(cache.part_indexes.size(), c.parts);
    EXPECT_EQ(status->unstaged, static_cast<uint64_t>(c.changed));
    EXPECT_EQ(status->entries, git_entries(repo));
  }
}

// Where git left the index's cached trees valid, they tell the staged side without HEAD's
// trees being read: naming HEAD's tree with an intent-to-add entry beside it, naming another
// tree, and left invalid by an addition, the entries are git's.
TEST(WorkingStatus, TheStagedSideIsGitsWhateverTheIndexCachedTreesSay) {
  zorv_testing::GitRepo repo;
  repo.write("a/one", "1\n");
  repo.write("b/two", "2\n");
  repo.commit("base");
  // The steps build on one another and `staged` is the running total: 0, then a/one, then a/one
  // and b/two.
  struct Step {
    const char* what;
    std::function<void()> make;
    uint64_t staged;
  } steps[] = {
      {"HEAD's tree",
       [&] {
         repo.write("a/intent", "later\n");
         repo.git({"add", "-N", "a/intent"});
         // write-tree stores the trees of the index and caches their ids in it. An intent-to-add
         // entry is left out of a tree, so the result is still HEAD's tree and nothing is staged.
         repo.git({"write-tree"});
       },
       0},
      {"another tree",
       [&] {
         repo.write("a/one", "changed\n");
         repo.git({"add", "a/one"});
         repo.git({"write-tree"});
       },
       1},
      {"invalid",
       [&] {
         repo.write("b/two", "changed\n");
         // No write-tree follows, so the cached trees above b/two stay invalid and the staged side
         // has to be worked out from the entries.
         repo.git({"add", "b/two"});
       },
       2},
  };
  for (const Step& step : steps) {
    step.make();
    WorkingStatus status = collect_all(repo.path());
    EXPECT_EQ(status.entries, git_entries(repo)) << step.what;
    EXPECT_EQ(status.staged, step.staged) << step.what;
  }
}

TEST(WorkingStatus, KeepsTheFirstEntriesUpToTheLimitAndCountsThemAll) {
  zorv_testing::GitRepo repo;
  // Written out of order, so that a correct result shows sorting by path and not the order of
  // creation.
  for (const char* name : {"c", "a", "b"}) repo.write(name, "1\n");
  repo.commit("base");
  for (const char* name : {"c", "a", "b"}) repo.write(name, "2\n");
  struct Case {
    uint64_t limit;
    std::vector<std::string> paths;
  };
  // Fewer than there are, none and more than there are: a limit of 2 keeps a and b, 0 keeps
  // nothing, 5 keeps all three. The total stays 3 each time.
  for (const Case& c : {Case{2, {"a", "b"}}, Case{0, {}}, Case{5, {"a", "b", "c"}}}) {
    SCOPED_TRACE(c.limit);
    WorkingStatus status = collect_all(repo.path(), c.limit);
    std::vector<std::string> paths;
    for (const auto& e : status.entries) paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(status.unstaged, 3u);
  }
}

TEST(WorkingStatus, AnUntrackedRepositoryInsideIsOneFolderEntry) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  zorv_testing::write_file(repo.path() / "nested" / "f", "x\n");
  // The commit gives the inner repository a HEAD. git does not look inside such a folder even when
  // asked for all untracked files, and lists it once with a trailing slash.
  ASSERT_TRUE(zorv_testing::sh("git init -q && git add f && git commit -qm n", repo.path() / "nested").ok());
  WorkingStatus status = collect_all(repo.path());
  ASSERT_EQ(status.entries.size(), 1u);
  EXPECT_EQ(status.entries[0], (StatusEntry{"nested/", false, K::Untracked, std::nullopt}));
  EXPECT_EQ(status.untracked, 1u);
  EXPECT_EQ(status.entries, git_entries(repo));
}

TEST(WorkingStatus, ABareRepositoryHasNoWorkTree) {
  zorv_testing::GitRepo repo({"--bare"});
  WorkingStatus status = collect_all(repo.path());
  // A bare repository is a completed read with nothing to report, not an error; has_work_tree is
  // what tells it from an unchanged work tree.
  EXPECT_TRUE(status.loaded);
  EXPECT_FALSE(status.has_work_tree);
  EXPECT_TRUE(status.entries.empty());
  EXPECT_EQ(status.staged + status.unstaged + status.untracked + status.conflicted, 0u);
}

TEST(WorkingStatus, ASupersededReadStops) {
  zorv_testing::GitRepo repo;
  // The first pass has an untracked file to find, the second has none. Cancellation must be
  // noticed in both, so it cannot depend on an entry being reported.
  for (bool changed : {true, false}) {
    SCOPED_TRACE(changed);
    if (changed) repo.write("a", "1\n");
    auto local = GitRepo::open(repo.path())->local();
    ASSERT_TRUE(local.has_value());
    auto generations = std::make_shared<std::atomic<uint64_t>>(1);
    auto status = WorkingStatus::collect(local->get(), 10, refresh::SupersedeToken(generations, 0));
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind(), GitError::Kind::Cancelled);
    if (changed) std::filesystem::remove(repo.path() / "a");
  }
  // The same repository reads without error under a current token, which shows that the token
  // alone caused the failures above.
  EXPECT_TRUE(WorkingStatus::collect(GitRepo::open(repo.path())->local()->get(), 10, never()).has_value());
}

TEST(WorkingStatus, AnUnreadableIndexIsAStatusErrorNamingTheGitFolder) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  zorv_testing::write_file(repo.path() / ".git" / "index", "not an index");
  auto status = WorkingStatus::read(repo.path(), 10);
  ASSERT_FALSE(status.has_value());
  // Only the outer message is compared; it names the .git folder, not the work tree that was
  // passed in.
  EXPECT_EQ(status.error().message(), "could not read the status of " + (repo.path() / ".git").string());
}

TEST(WorkingStatus, AHeadWhoseCommitCannotBeReadIsAStatusErrorNotAnUnbornBranch) {
  using testing_shapes::Damage;
  for (Damage d : {Damage::MissingObjects, Damage::TruncatedPack, Damage::BranchAtMissing}) {
    SCOPED_TRACE(testing_shapes::damage_name(d));
    zorv_testing::GitRepo repo;
    repo.commit_file("a", "1\n", "base");
    repo.commit_file("b", "2\n", "second");
    testing_shapes::damage(repo, d);
    // Read twice: the library's revision parser leaked at every read of a missing HEAD.
    for (int read = 0; read < 2; ++read) {
      auto status = WorkingStatus::read(repo.path(), 10);
      // If an unreadable commit were taken for an unborn branch, HEAD would count as empty and
      // each file in the index would look newly added.
      ASSERT_FALSE(status.has_value()) << "every file would show as added";
      EXPECT_EQ(status.error().kind(), GitError::Kind::Status);
      EXPECT_EQ(status.error().message(), "could not read the status of " + (repo.path() / ".git").string());
      EXPECT_NE(status.error().source(), nullptr);
    }
    auto message = GitRepo::head_message(repo.path());
    ASSERT_TRUE(message.has_value());
    // For the same damage head_message succeeds with no message, where the status read fails.
    // Callers must not take an empty message as proof that there is no commit.
    EXPECT_EQ(*message, std::nullopt);
  }
}

TEST(WorkingStatus, AFifoInPlaceOfTheIndexIsAStatusErrorAndNeverBlocks) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  const auto index = repo.path() / ".git" / "index";
  std::filesystem::remove(index);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The read
  // must therefore find out what kind of file it has without blocking, or this test would hang.
  ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
  auto status = WorkingStatus::read(repo.path(), 10);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().kind(), GitError::Kind::Status);
  ASSERT_NE(status.error().source(), nullptr);
  EXPECT_EQ(status.error().source()->message(), "the index is not a regular file");
}

// Reads racing writers of the index, git itself and a lock file filled and renamed over the
// index as git does it: every read gives the status of one of the two indexes written, never
// an error, never a status of every file added or deleted.
TEST(WorkingStatus, AReadRacingWritesOfTheIndexSeesOneOfTheIndexesWritten) {
  // Two complete indexes are captured, one with "a" staged and one with it unstaged, together with
  // git's entries for each. A read during the race is correct if it equals either list; a mix of
  // the two matches neither.
  zorv_testing::GitRepo repo;
  for (int i = 0; i < 40; ++i) repo.write("d" + std::to_string(i % 4) + "/f" + std::to_string(i), "x\n");
  repo.write("a", "1\n");
  repo.commit("base");
  repo.write("a", "2\n");
  repo.write("u", "new\n");
  const auto index = repo.path() / ".git" / "index";
  repo.git({"add", "a"});
  const std::string staged_index = zorv_testing::read_file(index);
  const auto staged_entries = git_entries(repo);
  repo.git({"reset", "-q", "--", "a"});
  const std::string head_index = zorv_testing::read_file(index);
  const auto unstaged_entries = git_entries(repo);
  // If the lists were equal, a read of one index could not be told from a read of the other and
  // the race would prove little.
  ASSERT_NE(staged_entries, unstaged_entries);

  enum class Writer { Git, RenamedLock };
  // Reads without a cache, through one cache on one handle, the same in parts, and as the
  // status job reads (its cache, a new handle each time).
  enum class Reader { Fresh, Cached, CachedInParts, Job };
  struct Case {
    const char* what;
    Writer writer;
    Reader reader;
  };
  const Case cases[] = {
      {"git, fresh reads", Writer::Git, Reader::Fresh},
      {"git, reads with a cache", Writer::Git, Reader::Cached},
      {"git, reads in parts", Writer::Git, Reader::CachedInParts},
      {"renamed lock, fresh reads", Writer::RenamedLock, Reader::Fresh},
      {"renamed lock, reads with a cache", Writer::RenamedLock, Reader::Cached},
      {"renamed lock, reads in parts", Writer::RenamedLock, Reader::CachedInParts},
      {"git, the status job", Writer::Git, Reader::Job},
      {"renamed lock, the status job", Writer::RenamedLock, Reader::Job},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> done = false;
    std::atomic<int> writes = 0;
    std::thread writer([&] {
      const auto lock = repo.path() / ".git" / "index.lock";
      for (bool stage = true; !done; stage = !stage) {
        if (c.writer == Writer::Git) {
          zorv_testing::run(stage ? std::vector<std::string>{"git", "add", "a"}
                                  : std::vector<std::string>{"git", "reset", "-q", "--", "a"},
                            {repo.path(), "", {}});
        } else {
          // The stream is a temporary, so it is flushed and closed at the end of this statement,
          // before the rename puts the complete file in place in one step. A reader opening the
          // index gets the old file or the new one, never half of one.
          std::ofstream(lock, std::ios::binary | std::ios::trunc) << (stage ? staged_index : head_index);
          std::filesystem::rename(lock, index);
        }
        ++writes;
      }
    });
    StatusCache cache;
    if (c.reader == Reader::CachedInParts) {
      cache.max_parts = 2;
      cache.entries_per_part = 1;
    }
    auto local = GitRepo::open(repo.path())->local();
    ASSERT_TRUE(local.has_value());
    // The handler takes the writing end of the cell, and job_reader stays here to pick up what
    // each run publishes.
    auto [cell, job_reader] = refresh::ResultCell<WorkingStatus>::create(WorkingStatus{});
    StatusJob::Handler job(std::move(cell), repo.path());
    auto read = [&]() -> std::expected<WorkingStatus, GitError> {
      switch (c.reader) {
        case Reader::Fresh:
          return WorkingStatus::read(repo.path(), 100);
        case Reader::Job: {
          job.run(100, never());
          auto latest = job_reader.latest();
          // The job reports a failure inside the published status. Turning it back into an
          // unexpected value lets the loop below treat all four kinds of reader alike.
          if (latest->error) return std::unexpected(*latest->error);
          return *latest;
        }
        default:
          return WorkingStatus::collect(local->get(), 100, never(), &cache);
      }
    };
    std::vector<std::string> errors;
    int wrong = 0;
    int reads = 0;
    // Goes on until both counts are reached. If 60 reads finish while the writer has managed only
    // 12 writes, reading continues up to the 30th, so a slow writer still overlaps with enough
    // reads.
    while (reads < 60 || writes < 30) {
      ++reads;
      auto status = read();
      if (!status) {
        errors.push_back(zorv_base::message_chain(status.error()));
      } else if (status->entries != staged_entries && status->entries != unstaged_entries) {
        ++wrong;
      }
    }
    // The writer is stopped and joined before the results are checked, because the final
    // comparison with git needs an index that no longer changes.
    done = true;
    writer.join();
    EXPECT_EQ(errors, std::vector<std::string>{}) << reads << " reads, " << writes << " writes";
    EXPECT_EQ(wrong, 0) << reads << " reads, " << writes << " writes";
    // Once the writes end, a read sees the index last written.
    auto last = read();
    ASSERT_TRUE(last.has_value()) << last.error().message();
    EXPECT_EQ(last->entries, git_entries(repo));
  }
}

TEST(HeadMessage, IsTheRawMessageOrNoneWithoutACommit) {
  zorv_testing::GitRepo repo;
  auto none = GitRepo::head_message(repo.path());
  ASSERT_TRUE(none.has_value());
  // A repository without a commit is a success that holds no message, while the missing folder at
  // the end is an error.
  EXPECT_EQ(*none, std::nullopt);
  repo.write("a", "1\n");
  repo.git({"add", "a"});
  // Declared Latin-1, so that git keeps the byte as it is.
  repo.git(
      {"-c", "i18n.commitEncoding=latin1", "commit", "-q", "--cleanup=verbatim", "-m", "subject\n\n  body \xff\n"});
  auto message = GitRepo::head_message(repo.path());
  ASSERT_TRUE(message.has_value());
  // The blank line, the indentation and the final newline survive; only the byte that is not valid
  // UTF-8 is replaced, by U+FFFD.
  EXPECT_EQ(*message, "subject\n\n  body \xEF\xBF\xBD\n");
  EXPECT_FALSE(GitRepo::head_message(repo.path() / "missing").has_value());
}

}  // namespace
}  // namespace zorv_git::status
