#include "zorv_git/status/library_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/fixtures.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/working_status.h"

namespace zorv_git::status {
namespace {

namespace fs = std::filesystem;

Oid trailer_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return Oid::from_raw(bytes.data() + bytes.size() - 20);
}

size_t git_entry_count(const zorv_testing::GitRepo& repo) {
  const std::string listed = repo.out({"ls-files", "-s"});
  return static_cast<size_t>(std::count(listed.begin(), listed.end(), '\n')) + (listed.empty() ? 0 : 1);
}

// A repository with attributes, a submodule and a few files, its index split.
struct SplitRepo {
  zorv_testing::GitRepo module;
  zorv_testing::GitRepo repo;
  SplitRepo() {
    module.commit_file("m", "1\n", "module");
    repo.write(".gitattributes", "*.dat binary\n");
    repo.write("sub/.gitattributes", "*.txt -diff\n");
    repo.write("a.dat", "one\n");
    repo.write("sub/b.txt", "one\n");
    repo.git({"submodule", "add", "-q", module.path().string(), "sm"});
    repo.commit("base");
    repo.write("a.dat", "two\n");
    repo.write("sub/b.txt", "two\n");
    repo.commit("change");
    repo.git({"update-index", "--split-index"});
  }
  fs::path index() const { return repo.path() / ".git" / "index"; }
};

// The library's look-ups that name no index (attributes, submodules) read the repository's
// own; a handle of a split index answers them, where the library alone fails on the file.
TEST(LibraryIndex, AHandleOfASplitIndexAnswersTheLibrarysOwnLookUps) {
  SplitRepo f;
  auto handle = GitRepo::open(f.repo.path())->local();
  ASSERT_TRUE(handle.has_value());
  git_repository* repo = handle->get();
  struct Attr {
    const char* path;
    const char* name;
    git_attr_value_t value;
  } attrs[] = {{"a.dat", "diff", GIT_ATTR_VALUE_FALSE},
               {"sub/b.txt", "diff", GIT_ATTR_VALUE_FALSE},
               {"sub/c.md", "diff", GIT_ATTR_VALUE_UNSPECIFIED}};
  for (const Attr& a : attrs) {
    const char* value = nullptr;
    ASSERT_EQ(git_attr_get(&value, repo, GIT_ATTR_CHECK_INDEX_ONLY, a.path, a.name), 0)
        << a.path << ": " << git2::last_error(-1)->message();
    EXPECT_EQ(git_attr_value(value), a.value) << a.path;
  }
  std::vector<std::string> modules;
  ASSERT_EQ(git_submodule_foreach(
                repo,
                [](git_submodule*, const char* name, void* payload) {
                  static_cast<std::vector<std::string>*>(payload)->push_back(name);
                  return 0;
                },
                &modules),
            0);
  EXPECT_EQ(modules, std::vector<std::string>{"sm"});

  // The whole index, read for whoever reads it, and made the handle's.
  LibraryIndex whole;
  ASSERT_EQ(read_library_index(repo, whole, false), 0) << git2::last_error(-1)->message();
  EXPECT_EQ(git_index_entrycount(whole.index.get()), git_entry_count(f.repo));
  EXPECT_EQ(whole.content, trailer_of(f.index()));
  git_index* held = nullptr;
  ASSERT_EQ(git_repository_index(&held, repo), 0);
  EXPECT_EQ(held, whole.index.get());
  git_index_free(held);

  // One file again: the library reads it itself, into the same slot.
  f.repo.git({"update-index", "--no-split-index"});
  ASSERT_EQ(read_library_index(repo, whole, false), 0) << git2::last_error(-1)->message();
  EXPECT_NE(git_index_path(whole.index.get()), nullptr);
  EXPECT_EQ(git_index_entrycount(whole.index.get()), git_entry_count(f.repo));
  EXPECT_EQ(whole.content, trailer_of(f.index()));
}

// An index whose root claims 2^31-1 cached subtrees, which the library would zero 16 GB for:
// every way to it refuses it first, in the program's words, and the handle's own look-ups get
// an empty index instead of the file.
TEST(LibraryIndex, CachedTreesThatCannotBeReadNeverReachTheLibrary) {
  zorv_testing::TempDir dir("zorv-library-index");
  const fs::path path = dir.path() / "repo";
  zorv_testing::run_fixture("damaged-objects/index-tree-count", {path.string()});
  const fs::path index = path / ".git" / "index";
  const std::string why = "the index is damaged: its cached trees (the TREE extension) claim 2147483647 subtrees for "
                          "the root in ";
  auto says_why = [&](int rc) {
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(git2::last_error(rc)->message().starts_with(why)) << git2::last_error(rc)->message();
  };
  auto handle = GitRepo::open(path)->local();
  ASSERT_TRUE(handle.has_value());
  LibraryIndex opened;
  says_why(open_library_index(index, opened));
  EXPECT_FALSE(opened);
  LibraryIndex read;
  says_why(read_library_index(handle->get(), read, false));
  says_why(read_library_index(handle->get(), read, true));
  EXPECT_FALSE(read);
  git_index* held = nullptr;
  ASSERT_EQ(git_repository_index(&held, handle->get()), 0);
  EXPECT_EQ(git_index_path(held), nullptr);
  EXPECT_EQ(git_index_entrycount(held), 0u);
  git_index_free(held);

  auto status = WorkingStatus::read(path, 1000);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(zorv_base::message_chain(status.error())
                  .starts_with("could not read the status of " + (path / ".git").string() + ": " + why))
      << zorv_base::message_chain(status.error());
}

}  // namespace
}  // namespace zorv_git::status
