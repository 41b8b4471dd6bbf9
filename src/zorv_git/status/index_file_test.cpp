/*
 * Checks the readers of git's index file against two other accounts of the same bytes: the
 * library's own read and the listing of the git command. Tests build a repository with real git
 * commands, then read its `.git/index` whole, as a split index with its shared index, or as bytes
 * in memory. Others damage those bytes and expect a refusal, with the exact reason where one is
 * reported. Damage is made in two ways: under the old trailing hash, to test that hash, or under
 * one made anew, so that a count alone is at fault. State lives in the repository on disk, so
 * steps within a test build on one another and damaged files are put back before the next check.
 */
#include "zorv_git/status/index_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <tuple>

#include <openssl/evp.h>

#include "testing/allocations.h"
#include "testing/git_repo.h"
#include "zorv_base/text.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/index_testing.h"

namespace zorv_git::status {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::with_count;
using testing::write_bytes;

// The plan as plain values, to compare two plans field by field.
using EntryValues = std::tuple<std::string, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t, uint32_t, bool>;
struct PlanValues {
  // One tuple for each plan entry, in plan order; the order counts in the comparison.
  std::vector<EntryValues> entries;
  // A folder's path with its children, each a name and the `entry` number the plan gives it.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, int32_t>>>> folders;
  bool operator==(const PlanValues&) const = default;
};

// Copies the plan's names into strings of its own, so the result can outlive the plan and be
// compared with one built from another source.
PlanValues values_of(const ScanPlan& plan) {
  PlanValues out;
  for (const auto& e : plan.entries())
    out.entries.emplace_back(std::string(e.path), e.mtime_s, e.ctime_s, e.mtime_ns, e.ctime_ns, e.ino, e.uid, e.gid,
                             e.size, e.mode, e.vouched);
  for (const auto& f : plan.folders()) {
    // `emplace_back` returns the new element, so `children` refers to the list inside `out` and is
    // filled in place. The reference is used only until the next folder is added, which may move
    // the elements.
    auto& [path, children] =
        out.folders.emplace_back(std::string(f.path), std::vector<std::pair<std::string, int32_t>>{});
    for (const auto& c : f.children) children.emplace_back(std::string(c.name), c.entry);
  }
  return out;
}

// The plan the library's own read of the index makes.
PlanValues library_plan(const zorv_testing::GitRepo& repo) {
  auto local = GitRepo::open(repo.path())->local();
  git_index* raw = nullptr;
  // An EXPECT and not an ASSERT, since ASSERT returns without a value and this function must
  // return a plan.
  EXPECT_EQ(git_repository_index(&raw, local->get()), 0);
  // Takes over the raw handle, so that it is released on return.
  git2::Index index(raw);
  auto plan = ScanPlan::build(index.get());
  // A failed build gives empty values, which differ from those of an index with entries, so the
  // caller's comparison fails.
  return plan ? values_of(*plan) : PlanValues{};
}

// An index holding every kind of entry git writes: folders, a link, an executable file, a
// submodule, intent-to-add, skip-worktree and assume-unchanged entries, and a conflict.
struct EveryEntry {
  zorv_testing::GitRepo repo;
  // The order matters: the entries both branches share are committed first, then the two branches
  // part, then their merge is left in conflict, and the intent-to-add entry comes last.
  EveryEntry() {
    for (const char* name : {"a/one", "a/b/two", "a/b/c/three", "top", "conflict", "skipped", "assumed", "exec"})
      repo.write(name, std::string("text of ") + name + "\n");
    fs::permissions(repo.path() / "exec", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("top", repo.path() / "link");
    repo.commit("base");
    const std::string head = repo.out({"rev-parse", "HEAD"});
    // Mode 160000 marks a submodule. Its id may be that of any commit, so the repository's own
    // HEAD serves and no second repository is needed.
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + head + ",a/module"});
    repo.git({"update-index", "--skip-worktree", "skipped"});
    repo.git({"update-index", "--assume-unchanged", "assumed"});
    // Commits the submodule entry before the branches part, so that both sides hold it and the
    // merge has only `conflict` to settle.
    repo.git({"commit", "-q", "-m", "module"});
    repo.git({"checkout", "-q", "-b", "other"});
    // `conflict` gets different text on each branch over a common base, which leaves three entries
    // for the one path: stage 1 the base, 2 ours and 3 theirs.
    repo.commit_file("conflict", "theirs\n", "theirs");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("conflict", "ours\n", "ours");
    // The merge has to fail here: a clean one would leave no conflict in the index. It goes
    // through `run`, whose result can be looked at.
    EXPECT_FALSE(zorv_testing::run({"git", "merge", "-q", "other"}, {repo.path(), "", {}}).ok());
    repo.write("a/intent", "later\n");
    // `-N` records the path without its content. Nothing is committed after this, so the entry
    // stays one of intent.
    repo.git({"add", "-N", "a/intent"});
  }
  fs::path index() const { return repo.path() / ".git" / "index"; }
};

TEST(IndexFile, ReadsEveryVersionGitWritesAsTheLibraryDoes) {
  EveryEntry f;
  for (const char* version : {"2", "3", "4"}) {
    SCOPED_TRACE(version);
    // Has git rewrite the same index for the version asked for, so the expected plan and intents
    // are the same on each round.
    f.repo.git({"update-index", "--index-version", version});
    auto file = read_index_file(f.index(), nullptr);
    // Ends the test here when nothing was read, since the lines below dereference the result.
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(values_of(*file->plan), library_plan(f.repo));
    EXPECT_EQ(file->intents, std::vector<std::string>{"a/intent"});
    EXPECT_EQ(file->tree, std::nullopt) << "an index in conflict makes up no tree";
    auto bytes = file_bytes(f.index());
    // The file's last 20 bytes are its trailing SHA-1, which the reader should hand on as the
    // checksum.
    EXPECT_EQ(file->checksum, Oid::from_raw(bytes.data() + bytes.size() - 20));
  }
}

TEST(IndexFile, TellsTheTreeOfTheIndexOnlyWhileItsCachedTreesAreValid) {
  zorv_testing::GitRepo repo;
  repo.write("a/one", "1\n");
  repo.write("b/two", "2\n");
  repo.commit("base");
  const fs::path index = repo.path() / ".git" / "index";
  // Reads the file anew at each call, with no previous read to take again, so each check sees what
  // git wrote last.
  auto tree = [&] { return read_index_file(index, nullptr)->tree; };
  // A commit leaves the cached trees valid up to the root, so the root's id must be that of HEAD's
  // tree.
  EXPECT_EQ(tree(), Oid::from_hex(repo.out({"rev-parse", "HEAD^{tree}"})));
  repo.write("a/one", "changed\n");
  repo.git({"add", "a/one"});
  // `git add` invalidates the cached trees from the changed path's folder up to the root, so there
  // is no id to tell.
  EXPECT_EQ(tree(), std::nullopt);
  // `write-tree` makes the missing trees and also stores their ids in the index, which makes the
  // root valid again.
  const std::string written = repo.out({"write-tree"});
  EXPECT_EQ(tree(), Oid::from_hex(written));
}

TEST(IndexFile, LeavesToTheLibraryWhatItDoesNotFollow) {
  EveryEntry f;
  const std::vector<uint8_t> good = file_bytes(f.index());
  // The undamaged bytes must be read, or the refusals below would prove nothing about the damage.
  ASSERT_TRUE(parse_index_file(good).has_value());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> flipped = good;
  flipped[12 + 8] ^= 1;  // the first entry's modification time, under the unchanged hash
  std::vector<uint8_t> unknown_version = good;
  // The version is a big-endian number in bytes 4 to 7, so the last of them alone turns it into 5.
  unknown_version[7] = 5;
  const std::vector<Case> cases = {
      {"a changed byte", flipped},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"no index", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'n', 'd', 'e', 'x'}},
      {"an unknown version", unknown_version},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_index_file(c.bytes), std::nullopt) << c.what;
    // No value at the outer level, rather than an error inside one: the bytes are not taken for a
    // split index at all. The function that would fetch a shared index is left empty, since none
    // should be asked for.
    EXPECT_FALSE(parse_split_index(c.bytes, {}).has_value()) << c.what;
  }
}

// git's own account of the index it reads: each entry's mode, id, stage, path and stat data.
std::vector<IndexEntry> git_index_entries(const zorv_testing::GitRepo& repo) {
  // Git prints six lines for an entry: mode, id, stage and path on the first, then ctime, mtime,
  // dev with ino, uid with gid, and size with flags. The loop takes the six together, so one line
  // more or fewer would shift the entries that follow.
  std::vector<IndexEntry> out;
  std::istringstream lines(repo.out({"ls-files", "-s", "--debug"}));
  std::string line;
  auto field = [](const std::string& text, const std::string& name) {
    const size_t at = text.find(name + ": ");
    // Skips the name, its colon and the space. `stoul` stops at the first character that is no
    // digit, so a second field on the same line does no harm.
    return std::stoul(text.substr(at + name.size() + 2));
  };
  while (std::getline(lines, line)) {
    IndexEntry e;
    std::istringstream head(line.substr(0, line.find('\t')));
    std::string mode, id;
    int stage = 0;
    head >> mode >> id >> stage;
    e.path = line.substr(line.find('\t') + 1);
    // The mode is printed in octal, hence the base of 8.
    e.stat.mode = static_cast<uint32_t>(std::stoul(mode, nullptr, 8));
    e.id = *Oid::from_hex(id);
    // The stage sits in bits 12 and 13 of the flags, so stage 2 becomes 0x2000.
    e.flags = static_cast<uint16_t>(stage << 12);
    std::string ctime, mtime, dev, uid, size;
    std::getline(lines, ctime);
    std::getline(lines, mtime);
    std::getline(lines, dev);
    std::getline(lines, uid);
    std::getline(lines, size);
    e.stat.ctime_s = static_cast<uint32_t>(field(ctime, "ctime"));
    // The line reads like "  ctime: 17:5", seconds and then nanoseconds. The label's own colon is
    // at position 7, so a search from 9 finds the one between the numbers and yields 5.
    e.stat.ctime_ns = static_cast<uint32_t>(std::stoul(ctime.substr(ctime.find(':', 9) + 1)));
    e.stat.mtime_s = static_cast<uint32_t>(field(mtime, "mtime"));
    e.stat.mtime_ns = static_cast<uint32_t>(std::stoul(mtime.substr(mtime.find(':', 9) + 1)));
    e.stat.dev = static_cast<uint32_t>(field(dev, "dev"));
    e.stat.ino = static_cast<uint32_t>(field(dev, "ino"));
    e.stat.uid = static_cast<uint32_t>(field(uid, "uid"));
    e.stat.gid = static_cast<uint32_t>(field(uid, "gid"));
    e.stat.size = static_cast<uint32_t>(field(size, "size"));
    out.push_back(std::move(e));
  }
  return out;
}

// Our entries in the terms of git's listing: the stage alone of the flags.
std::vector<IndexEntry> as_listed(std::vector<IndexEntry> entries) {
  for (IndexEntry& e : entries) {
    // 0x3000 keeps bits 12 and 13. The name's length and the assume-unchanged and extended bits
    // go, as `git_index_entries` does not fill them in.
    e.flags &= 0x3000;
    e.flags_extended = 0;
  }
  return entries;
}

TEST(IndexFile, MakesASplitIndexWholeAsGitDoes) {
  EveryEntry f;
  // Kept shared, so that the changes are the split index's own: replaced, deleted and added.
  const std::vector<std::string> keep = {"-c", "splitIndex.maxPercentChange=100"};
  // Puts the `-c` option before the subcommand, where git expects its own options.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Step {
    const char* what;
    // Held as a function and run in the loop below, because each step changes the index the one
    // before it left.
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"split",
       [&] {
         // Moves the entries into a shared index; the index file itself then holds only changes to
         // it.
         f.repo.git({"update-index", "--split-index"});
       }},
      {"changed on top",
       [&] {
         // Gives one change of each kind over the shared index: `top` replaced, `a/b/new` added
         // and `a/one` deleted.
         f.repo.write("top", "changed\n");
         f.repo.write("a/b/new", "new\n");
         f.repo.git(with(keep, {"add", "top", "a/b/new"}));
         f.repo.git(with(keep, {"rm", "-q", "--cached", "a/one"}));
       }},
      {"version 4",
       [&] {
         // A new version makes a plain index: split again, and changed on top, its entries
         // replaced with nameless ones.
         f.repo.git({"update-index", "--index-version", "4"});
         f.repo.git({"update-index", "--split-index"});
         f.repo.write("a/b/two", "changed\n");
         f.repo.git(with(keep, {"add", "a/b/two"}));
         f.repo.git(with(keep, {"rm", "-q", "--cached", "assumed"}));
       }},
      {"a new shared index",
       [&] {
         f.repo.write("exec", "changed\n");
         // At 0 percent git writes a new shared index on any change, so the reader has to follow
         // the index to another file name.
         f.repo.git({"-c", "splitIndex.maxPercentChange=0", "add", "exec"});
       }},
      {"split again",
       [&] {
         f.repo.git({"update-index", "--split-index"});
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    auto split = read_split_index(f.index());
    ASSERT_TRUE(split.has_value());
    // Two levels: the outer value says that the index is split, the inner one that it could be
    // made whole, or else why not.
    ASSERT_TRUE(split->has_value()) << split->error();
    // Compares the order too, so entries merged in from the shared index must stand where git
    // lists them.
    EXPECT_EQ(as_listed((*split)->entries), git_index_entries(f.repo));
    auto bytes = file_bytes(f.index());
    // The checksum is that of the index file itself, not of the shared index it names.
    EXPECT_EQ((*split)->checksum, Oid::from_raw(bytes.data() + bytes.size() - 20));
    // The direct read takes the same entries.
    auto file = read_index_file(f.index(), nullptr);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->plan->entries().size(), (*split)->entries.size() - 2) << "the conflict's three stages are one";
    EXPECT_EQ(file->intents, std::vector<std::string>{"a/intent"});
  }
  f.repo.git({"update-index", "--no-split-index"});
  // Once the index is plain again the split reader has no value to give, while the direct read
  // still works.
  EXPECT_FALSE(read_split_index(f.index()).has_value());
  EXPECT_TRUE(read_index_file(f.index(), nullptr).has_value());
}

// Entries deleted by the hundred: the delete bitmap holds runs of whole words.
TEST(IndexFile, FollowsTheRunsOfASplitIndexsBitmaps) {
  zorv_testing::GitRepo repo;
  // The numbers all have four digits, so the sorted order of the names is that of `i`, and entry
  // `i` stands at position `i` in the shared index.
  for (int i = 0; i < 400; ++i) repo.write("f" + std::to_string(1000 + i), std::to_string(i) + "\n");
  repo.commit("base");
  repo.git({"update-index", "--split-index"});
  std::vector<std::string> rm = {"-c", "splitIndex.maxPercentChange=100", "rm", "-q", "--cached"};
  // Deletes positions 10 to 299. Bits 64 to 255, three whole 64-bit words, are then all set and
  // can be stored as a run, with partly set words on both sides.
  for (int i = 10; i < 300; ++i) rm.push_back("f" + std::to_string(1000 + i));
  repo.git(rm);
  auto split = read_split_index(repo.path() / ".git" / "index");
  ASSERT_TRUE(split && *split);
  // 400 entries less the 290 deleted.
  EXPECT_EQ((*split)->entries.size(), 110u);
  EXPECT_EQ(as_listed((*split)->entries), git_index_entries(repo));
}

TEST(IndexFile, SaysWhyASplitIndexCannotBeMadeWhole) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  repo.git({"update-index", "--split-index"});
  const fs::path git_dir = repo.path() / ".git";
  fs::path shared;
  // The shared index's name ends in its hash, so the file is found by its prefix.
  for (const auto& entry : fs::directory_iterator(git_dir))
    if (entry.path().filename().string().starts_with("sharedindex.")) shared = entry.path();
  ASSERT_FALSE(shared.empty());
  const std::string name = shared.filename().string();
  const std::vector<uint8_t> good = file_bytes(shared);
  auto write = [&](const std::vector<uint8_t>& bytes) {
    std::ofstream(shared, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  std::vector<uint8_t> flipped = good;
  // Changes the first entry's modification time and leaves the hash as it was, so the content no
  // longer matches it.
  flipped[12 + 8] ^= 1;
  // Another index's content under the name: a valid file, but not the one the index names.
  zorv_testing::GitRepo elsewhere;
  elsewhere.commit_file("b", "2\n", "other");
  const std::vector<uint8_t> other = file_bytes(elsewhere.path() / ".git" / "index");
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { fs::remove(shared); },
       "its shared index " + name + " cannot be read: No such file or directory"},
      {"a changed byte", [&] { write(flipped); }, "its shared index " + name + " is damaged"},
      {"another index", [&] { write(other); }, "its shared index " + name + " is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the good shared index, which the end of the loop puts back, even after
    // the file was removed.
    c.damage();
    auto split = read_split_index(git_dir / "index");
    // The index file itself is whole and split, so there is an outer value; the trouble with the
    // shared index shows as the error inside it.
    ASSERT_TRUE(split.has_value());
    ASSERT_FALSE(split->has_value());
    EXPECT_EQ(split->error(), c.error);
    // The direct read gives no reason, only that there is nothing to use.
    EXPECT_EQ(read_index_file(git_dir / "index", nullptr), std::nullopt);
    write(good);
  }
}

// A header that names more entries than its file can hold is refused before anything is sized
// by its count: an index's own, or its shared index's.
TEST(IndexFile, RefusesAHeaderThatNamesMoreEntriesThanItsBytesHold) {
  EveryEntry f;
  // Taken before the split, so that both a plain and a split form of the index can be damaged
  // below.
  const std::vector<uint8_t> plain = file_bytes(f.index());
  f.repo.git({"update-index", "--split-index"});
  const std::vector<uint8_t> split = file_bytes(f.index());
  fs::path shared;
  for (const auto& entry : fs::directory_iterator(f.index().parent_path()))
    if (entry.path().filename().string().starts_with("sharedindex.")) shared = entry.path();
  ASSERT_FALSE(shared.empty());
  const std::vector<uint8_t> shared_bytes = file_bytes(shared);
  // 64 bytes an entry at the least, after the header's 12 and before the hash's 20.
  auto past = [](const std::vector<uint8_t>& bytes) { return static_cast<uint32_t>((bytes.size() - 32) / 64 + 1); };
  auto held = [](const std::vector<uint8_t>& bytes, uint32_t count) {
    return "its header names " + std::to_string(count) + " entries, more than its " +
           zorv_base::grouped_digits(bytes.size()) + " bytes can hold";
  };
  // The largest count the header can name, and the first one past the limit, which catches a bound
  // that is off by one.
  for (uint32_t count : {uint32_t{0xffffffff}, past(plain)}) {
    SCOPED_TRACE(count);
    // The hash is made anew over the changed count, so the refusal has to come from the count and
    // not from the hash.
    const std::vector<uint8_t> damaged = with_count(plain, count);
    zorv_testing::LargestAllocation largest;
    EXPECT_EQ(parse_index_file(damaged), std::nullopt);
    EXPECT_FALSE(parse_split_index(damaged, {}).has_value());
    write_bytes(f.index(), damaged);
    EXPECT_EQ(read_index_file(f.index(), nullptr), std::nullopt);
    // `plain` can stand for the damaged bytes in the message, because the count is overwritten in
    // place and the size stays the same.
    EXPECT_EQ(index_file_fault(f.index()), "the index is damaged: " + held(plain, count));
    // Room for 0xffffffff entries at 64 bytes each would be about 256 GiB, so a limit of 64 KiB
    // shows that nothing was sized by the count.
    EXPECT_LT(largest.bytes(), 64u * 1024) << "no room made for the count";
  }
  for (uint32_t count : {uint32_t{0xffffffff}, past(split)}) {
    SCOPED_TRACE(count);
    write_bytes(f.index(), with_count(split, count));
    zorv_testing::LargestAllocation largest;
    EXPECT_FALSE(read_split_index(f.index()).has_value());
    EXPECT_EQ(index_file_fault(f.index()), "the index is damaged: " + held(split, count));
    EXPECT_LT(largest.bytes(), 64u * 1024);
  }
  // Puts the good split index back first, so that from here on only the shared index is at fault.
  write_bytes(f.index(), split);
  for (uint32_t count : {uint32_t{0xffffffff}, past(shared_bytes)}) {
    SCOPED_TRACE(count);
    write_bytes(shared, with_count(shared_bytes, count));
    zorv_testing::LargestAllocation largest;
    auto read = read_split_index(f.index());
    // Unlike damage to the index's own header, which gives no outer value, damage to the shared
    // index is told as an error.
    ASSERT_TRUE(read.has_value());
    ASSERT_FALSE(read->has_value());
    EXPECT_EQ(read->error(), "its shared index " + shared.filename().string() + " is damaged: " +
                                 held(shared_bytes, count));
    EXPECT_EQ(read_index_file(f.index(), nullptr), std::nullopt);
    EXPECT_EQ(index_file_fault(f.index()), std::nullopt) << "the index itself is whole";
    EXPECT_LT(largest.bytes(), 64u * 1024);
  }
  // The count the bytes do hold is no fault.
  write_bytes(shared, shared_bytes);
  EXPECT_TRUE(read_split_index(f.index()).value().has_value());
  EXPECT_EQ(index_file_fault(f.index()), std::nullopt);
  // Comes last so that the other checks run in such a build too; the test is then reported as
  // skipped instead of passed.
  if (!zorv_testing::LargestAllocation::watched()) GTEST_SKIP() << "allocations are not watched in this build";
}

TEST(IndexFile, TakesThePreviousReadAgainOnlyForTheSameContent) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  const fs::path index = repo.path() / ".git" / "index";
  auto first = read_index_file(index, nullptr);
  ASSERT_TRUE(first.has_value());
  // A marker that only the previous read carries: taken again, it shows.
  IndexFile marked = *first;
  marked.intents = {"marker"};
  // The file has not changed since `first`, so the previous read is handed back with its marker,
  // which a new read could not contain.
  EXPECT_EQ(read_index_file(index, &marked)->intents, std::vector<std::string>{"marker"});
  repo.write("b", "2\n");
  repo.git({"add", "b"});
  auto second = read_index_file(index, &marked);
  ASSERT_TRUE(second.has_value());
  // No marker: the changed file was read anew, although a previous read was offered.
  EXPECT_TRUE(second->intents.empty());
  EXPECT_NE(second->checksum, first->checksum);
  EXPECT_EQ(second->plan->entries().size(), 2u);
}

// An index of folders two deep, whose cached trees (TREE extension) are those git writes:
// "<name>\0<entries> <subtrees>\n" and the tree's id, subtrees after their folder.
struct CachedTrees {
  zorv_testing::GitRepo repo;
  // The index as git wrote it, which both forms of `with` copy and leave unchanged.
  std::vector<uint8_t> good;

  // Gives the root 4 entries and 2 subtrees, `doc` 1 and 0, `src` 2 and 1, and `lib` 1 and 0. The
  // cases below search for these very counts, so a file added here changes what they must look
  // for.
  CachedTrees() {
    repo.write("top", "t\n");
    repo.write("doc/x.txt", "x\n");
    repo.write("src/main.txt", "m\n");
    repo.write("src/lib/deep.txt", "d\n");
    repo.commit("base");
    good = file_bytes(repo.path() / ".git" / "index");
  }
  // The index with its TREE extension's data changed by `change`, the extension's size and the
  // trailing hash made right again.
  std::vector<uint8_t> with(const std::function<void(std::string&)>& change) const {
    const std::string_view text(reinterpret_cast<const char*>(good.data()), good.size());
    const size_t tree = text.find("TREE");
    // An extension is a four-byte name, a big-endian size of four bytes and then its data, so the
    // data starts 8 bytes after the name does.
    const size_t size = (size_t{good[tree + 4]} << 24) | (size_t{good[tree + 5]} << 16) | (size_t{good[tree + 6]} << 8) |
                        good[tree + 7];
    std::string data(text.substr(tree + 8, size));
    change(data);
    // Keeps the bytes up to and including the extension's name; its size and data are written
    // anew.
    std::vector<uint8_t> out(good.begin(), good.begin() + static_cast<long>(tree + 4));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(data.size() >> shift));
    out.insert(out.end(), data.begin(), data.end());
    // Copies what follows the extension, without the old hash of 20 bytes.
    out.insert(out.end(), good.begin() + static_cast<long>(tree + 8 + size), good.end() - 20);
    uint8_t digest[20];
    unsigned int n = 0;
    EVP_Digest(out.data(), out.size(), digest, &n, EVP_sha1(), nullptr);
    out.insert(out.end(), digest, digest + 20);
    return out;
  }
  // The same with the counts `from` of a tree replaced by `to`.
  std::vector<uint8_t> with(const std::string& name, const std::string& from, const std::string& to) const {
    return with([&](std::string& data) {
      // The zero byte is added as a character, since a string literal would end at it. The root's
      // name is empty, so its record starts with that byte.
      const std::string was = name + '\0' + from + '\n';
      const size_t at = data.find(was);
      // ASSERT can be used here because the lambda returns nothing. When it fails it leaves only
      // the lambda, and the bytes are put together with their counts unchanged.
      ASSERT_NE(at, std::string::npos) << name << " " << from;
      data.replace(at, was.size(), name + '\0' + to + '\n');
    });
  }
};

// Every count of the cached trees is read before the library sees the index, which sets aside
// room for as many subtrees as one claims (16 GB for 2^31-1): what no bytes could hold, what is
// no count, trees nested deeper than git nests folders and bytes after the last are refused.
TEST(IndexFile, RefusesCachedTreesWhoseCountsCannotBe) {
  CachedTrees f;
  const std::string damaged = "the index is damaged: its cached trees (the TREE extension) ";
  // A root and 2101 folders, each the only subtree of the one before.
  std::string deep = std::string("\0-1 1\n", 6);
  for (int i = 0; i < 2100; ++i) deep += std::string("a\0-1 1\n", 7);
  // The last folder claims no subtrees, so the counts agree with the records and only the depth is
  // at fault.
  deep += std::string("a\0-1 0\n", 7);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::optional<std::string> fault;  // its start
  };
  const std::vector<Case> cases = {
      {"as git wrote it", f.good, std::nullopt},
      {"a tree invalidated", f.with([](std::string& data) {
         // An octal escape takes at most three digits, so `\000` is the zero byte and the 1 after
         // it is the entry count.
         const size_t doc = data.find(std::string("doc\0001 0\n", 8));
         // Replaces the record's 8 bytes and the 20 of its id, since an invalidated tree is stored
         // without one. Left in place, the id would be read as the next tree.
         data.replace(doc, 8 + 20, std::string("doc\000-1 0\n", 9));
       }),
       std::nullopt},
      {"2^31-1 subtrees of the root", f.with("", "4 2", "4 2147483647"),
       damaged + "claim 2147483647 subtrees for the root in "},
      {"99 subtrees of src", f.with("src", "2 1", "2 99"), damaged + "claim 99 subtrees for \"src\" in "},
      {"a count past 31 bits", f.with("", "4 2", "4 2147483648"), damaged + "give no counts for the root"},
      {"a count that is no number", f.with("lib", "1 0", "1 x"), damaged + "give no counts for \"src/lib\""},
      {"a byte after the last tree", f.with([](std::string& data) { data += 'x'; }),
       damaged + "go on past the last tree"},
      {"nested 2101 deep", f.with([&](std::string& data) { data = deep; }),
       damaged + "nest more than 2048 folders deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> fault = cached_trees_fault(c.bytes);
    // A case without a fault must also be accepted by the full read, so the check does not refuse
    // what git itself writes.
    if (!c.fault) {
      EXPECT_EQ(fault, std::nullopt);
      EXPECT_TRUE(parse_index_file(c.bytes).has_value());
      continue;
    }
    ASSERT_TRUE(fault.has_value());
    // Compares only the start, as some of the messages go on after the part given in the case.
    EXPECT_TRUE(fault->starts_with(*c.fault)) << *fault;
    EXPECT_EQ(parse_index_file(c.bytes), std::nullopt);
    // The library reads the extensions before it checks the trailing hash: a wrong one is no excuse.
    std::vector<uint8_t> unhashed = c.bytes;
    unhashed.back() ^= 1;
    // The fault must be the same one, which shows that the counts are judged before, or without,
    // the hash.
    EXPECT_EQ(cached_trees_fault(unhashed), fault);
  }
}

}  // namespace
}  // namespace zorv_git::status
