#include "zorv_git/bounded_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_git/operation/integrate/continue_operation.h"
#include "zorv_git/refs_view/stashes.h"
#include "zorv_git/repo.h"

namespace zorv_git {
namespace {

namespace fs = std::filesystem;

// The long-lines fixture's repository at `path`, its one long line `bytes` bytes long.
void long_line(const fs::path& path, const std::string& which, size_t bytes) {
  auto made = zorv_testing::run({"python3", std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/long-lines",
                                 path.string(), which, "--bytes", std::to_string(bytes)});
  ASSERT_TRUE(made.ok()) << made.err;
}

std::string open_failure(const fs::path& path) {
  auto repo = GitRepo::open(path);
  if (repo) return "opened";
  return repo.error().source() ? repo.error().source()->message() : repo.error().message();
}

// Each file the library reads whole, with a ref name or a line at the bound (it opens) and one
// byte past it (the open fails and says which file, and why).
TEST(LibraryFiles, ALineJustPastTheBoundDamagesTheFileAndTheOpenSaysSo) {
  zorv_testing::TempDir dir;
  struct Case {
    const char* which;
    size_t at_bound;  // the fixture's bytes that make the line as long as it may be
    const char* file;
    std::string what;
  };
  const Case cases[] = {
      // HEAD names "refs/heads/" and the bytes.
      {"head-target", kMaxRefName - 11, ".git/HEAD", "it names a ref of 4,097 bytes, longer than the 4,096 git takes"},
      // packed-refs names "refs/heads/long" and the bytes, on the line after its header.
      {"packed-ref-name", kMaxRefName - 15, ".git/packed-refs",
       "its line 2 names a ref of 4,097 bytes, longer than the 4,096 git takes"},
      // "\tname = " and the bytes.
      {"config-value", kMaxConfigLine - 8, ".git/config",
       "its line 7 is 1,048,577 bytes long, more than the 1,048,576 a line of it may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    const fs::path at = dir / (std::string(c.which) + "-at");
    const fs::path past = dir / (std::string(c.which) + "-past");
    long_line(at, c.which, c.at_bound);
    long_line(past, c.which, c.at_bound + 1);
    EXPECT_EQ(open_failure(at), "opened");
    EXPECT_EQ(open_failure(past), (past / c.file).string() + " is damaged: " + c.what);
    auto repo = GitRepo::open(past);
    ASSERT_FALSE(repo.has_value());
    EXPECT_EQ(repo.error().kind(), GitError::Kind::Open);
  }
  // Including itself, the file is refused for its line before the library follows the include
  // ten times over.
  const fs::path self = dir / "self";
  long_line(self, "config-include-self", kMaxConfigLine);
  EXPECT_EQ(open_failure(self), (self / ".git/config").string() +
                                    " is damaged: its line 12 is 1,048,585 bytes long, more than the 1,048,576 a line "
                                    "of it may hold");
}

// A file the configuration includes is looked at as the library would read it: a quoted
// relative path, a conditional include, and a value that goes on over lines ending in "\".
TEST(LibraryFiles, IncludedConfigurationFilesAreLookedAtToo) {
  zorv_testing::TempDir dir;
  const fs::path repo = dir / "repo";
  long_line(repo, "none", 0);
  const std::string half(kMaxConfigLine / 2, 'x');
  zorv_testing::write_file(dir / "joined.cfg", "[long]\n\tvalue = " + half + "\\\n" + half + "\n");
  EXPECT_EQ(check_library_files(repo).has_value(), true) << "not included yet";
  {
    std::ofstream config(repo / ".git/config", std::ios::app);
    config << "[includeIf \"gitdir:/\"]\n\tpath = \"../../joined.cfg\" ; beside the repository\n";
  }
  auto checked = check_library_files(repo);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().path, dir / "joined.cfg");
  EXPECT_EQ(checked.error().what, "its line 2 is 1,048,585 bytes long, more than the 1,048,576 a line of it may hold");

  // The same value on one line of half the length is taken.
  zorv_testing::write_file(dir / "joined.cfg", "[long]\n\tvalue = " + half + "\n");
  EXPECT_TRUE(check_library_files(repo).has_value()) << "a changed file is looked at again";
  EXPECT_EQ(open_failure(repo), "opened");
}

// The stash list and a prepared message are kept cut at their bounds, the rest of the file
// left unread.
TEST(LibraryFiles, StashMessagesAndPreparedMessagesAreKeptCut) {
  zorv_testing::TempDir dir;
  const fs::path stash = dir / "stash";
  long_line(stash, "stash-message", kMaxReflogMessage + 1000);
  auto repo = GitRepo::open_local(stash);
  ASSERT_TRUE(repo.has_value());
  auto stashes = refs_view::read_stashes(repo->get());
  ASSERT_EQ(stashes.size(), 1u);
  EXPECT_EQ(stashes[0].message, std::string(kMaxReflogMessage, 'x'));
  EXPECT_TRUE(stashes[0].base.has_value());

  const fs::path merge = dir / "merge";
  long_line(merge, "merge-message", kMaxPreparedMessage + 1000);
  auto message = operation::integrate::prepared_message(merge, operation::InProgressOperation::Merge);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->size(), kMaxPreparedMessage);
  EXPECT_EQ(message->find_first_not_of('x'), std::string::npos);
}

}  // namespace
}  // namespace zorv_git
