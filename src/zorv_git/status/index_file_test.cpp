#include "zorv_git/status/index_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>

#include "testing/git_repo.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::status {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The plan as plain values, to compare two plans field by field.
using EntryValues = std::tuple<std::string, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t, uint32_t, bool>;
struct PlanValues {
  std::vector<EntryValues> entries;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, int32_t>>>> folders;
  bool operator==(const PlanValues&) const = default;
};

PlanValues values_of(const ScanPlan& plan) {
  PlanValues out;
  for (const auto& e : plan.entries())
    out.entries.emplace_back(std::string(e.path), e.mtime_s, e.ctime_s, e.mtime_ns, e.ctime_ns, e.ino, e.uid, e.gid,
                             e.size, e.mode, e.vouched);
  for (const auto& f : plan.folders()) {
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
  EXPECT_EQ(git_repository_index(&raw, local->get()), 0);
  git2::Index index(raw);
  auto plan = ScanPlan::build(index.get());
  return plan ? values_of(*plan) : PlanValues{};
}

// An index holding every kind of entry git writes: folders, a link, an executable file, a
// submodule, intent-to-add, skip-worktree and assume-unchanged entries, and a conflict.
struct EveryEntry {
  zorv_testing::GitRepo repo;
  EveryEntry() {
    for (const char* name : {"a/one", "a/b/two", "a/b/c/three", "top", "conflict", "skipped", "assumed", "exec"})
      repo.write(name, std::string("text of ") + name + "\n");
    fs::permissions(repo.path() / "exec", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("top", repo.path() / "link");
    repo.commit("base");
    const std::string head = repo.out({"rev-parse", "HEAD"});
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + head + ",a/module"});
    repo.git({"update-index", "--skip-worktree", "skipped"});
    repo.git({"update-index", "--assume-unchanged", "assumed"});
    repo.git({"commit", "-q", "-m", "module"});
    repo.git({"checkout", "-q", "-b", "other"});
    repo.commit_file("conflict", "theirs\n", "theirs");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("conflict", "ours\n", "ours");
    EXPECT_FALSE(zorv_testing::run({"git", "merge", "-q", "other"}, {repo.path(), "", {}}).ok());
    repo.write("a/intent", "later\n");
    repo.git({"add", "-N", "a/intent"});
  }
  fs::path index() const { return repo.path() / ".git" / "index"; }
};

TEST(IndexFile, ReadsEveryVersionGitWritesAsTheLibraryDoes) {
  EveryEntry f;
  for (const char* version : {"2", "3", "4"}) {
    SCOPED_TRACE(version);
    f.repo.git({"update-index", "--index-version", version});
    auto file = read_index_file(f.index(), nullptr);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(values_of(*file->plan), library_plan(f.repo));
    EXPECT_EQ(file->intents, std::vector<std::string>{"a/intent"});
    EXPECT_EQ(file->tree, std::nullopt) << "an index in conflict makes up no tree";
    auto bytes = file_bytes(f.index());
    EXPECT_EQ(file->checksum, Oid::from_raw(bytes.data() + bytes.size() - 20));
  }
}

TEST(IndexFile, TellsTheTreeOfTheIndexOnlyWhileItsCachedTreesAreValid) {
  zorv_testing::GitRepo repo;
  repo.write("a/one", "1\n");
  repo.write("b/two", "2\n");
  repo.commit("base");
  const fs::path index = repo.path() / ".git" / "index";
  auto tree = [&] { return read_index_file(index, nullptr)->tree; };
  EXPECT_EQ(tree(), Oid::from_hex(repo.out({"rev-parse", "HEAD^{tree}"})));
  repo.write("a/one", "changed\n");
  repo.git({"add", "a/one"});
  EXPECT_EQ(tree(), std::nullopt);
  const std::string written = repo.out({"write-tree"});
  EXPECT_EQ(tree(), Oid::from_hex(written));
}

TEST(IndexFile, LeavesToTheLibraryWhatItDoesNotFollow) {
  EveryEntry f;
  const std::vector<uint8_t> good = file_bytes(f.index());
  ASSERT_TRUE(parse_index_file(good).has_value());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> flipped = good;
  flipped[12 + 8] ^= 1;  // the first entry's modification time, under the unchanged hash
  std::vector<uint8_t> unknown_version = good;
  unknown_version[7] = 5;
  const std::vector<Case> cases = {
      {"a changed byte", flipped},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"no index", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'n', 'd', 'e', 'x'}},
      {"an unknown version", unknown_version},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_index_file(c.bytes), std::nullopt) << c.what;

  // A split index keeps its entries in a second file that this reader does not read.
  f.repo.git({"update-index", "--split-index"});
  EXPECT_EQ(read_index_file(f.index(), nullptr), std::nullopt);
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
  EXPECT_EQ(read_index_file(index, &marked)->intents, std::vector<std::string>{"marker"});
  repo.write("b", "2\n");
  repo.git({"add", "b"});
  auto second = read_index_file(index, &marked);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->intents.empty());
  EXPECT_NE(second->checksum, first->checksum);
  EXPECT_EQ(second->plan->entries().size(), 2u);
}

}  // namespace
}  // namespace zorv_git::status
