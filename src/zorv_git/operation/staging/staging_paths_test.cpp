/*
 * Checks the path rule, the building of git arguments and the move to the trash, the last two
 * against a real repository and real files where something has to run. Path lists are compared as
 * plain values, while the runner test looks at the process log and at what git then has in its
 * index. The trash tests work in temporary folders and look for the moved files under the test
 * home.
 */
#include "zorv_git/operation/staging/staging_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/git_repo.h"
#include "zorv_git/operation/operation_testing.h"

namespace zorv_git::operation::staging {
namespace {

namespace fs = std::filesystem;

TEST(StagingPaths, AcceptsOnlyPlainNamesOnce) {
  const std::pair<const char*, bool> cases[] = {
      {"src/main.cpp", true}, {"folder/", true}, {"a//b", true},    {"a/./b", true}, {"-x", true},
      {"../x", false},        {"a/../b", false}, {"a/..", false},   {"/abs", false}, {"./x", false},
      {".", false},           {"", false},       {".hidden", true},
  };
  for (const auto& [path, inside] : cases) {
    std::vector<std::string> list;
    auto added = add_path(list, path);
    // Refusal is decided by names, not by what the path resolves to: "a/.." is refused although it
    // would lead back to the work tree itself.
    EXPECT_EQ(added.has_value(), inside) << path;
    if (!inside) {
      EXPECT_EQ(added.error().message(), std::string(path) + " is not a path inside the work tree");
    }
  }
  std::vector<std::string> list;
  ASSERT_TRUE(add_path(list, "a.txt"));
  ASSERT_TRUE(add_path(list, "b.txt"));
  // Adding a duplicate succeeds and leaves the list as it was, so a.txt keeps its first place.
  ASSERT_TRUE(add_path(list, "a.txt"));
  EXPECT_EQ(list, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(file_changed_error("a.txt").message(),
            "a.txt changed after it was shown, so the selected lines were left alone");
}

TEST(StagingPaths, BuildsOneStepWithEachPathOneArgument) {
  // The "--" stands before the paths, so git reads "-n" as a file name and not as an option.
  auto steps = GitStep::with_paths({"--literal-pathspecs", "add", "--"}, {"-n", "two words"});
  EXPECT_EQ(steps, (std::vector<GitStep>{{{"--literal-pathspecs", "add", "--", "-n", "two words"}, std::nullopt}}));
  auto patch = GitStep::with_paths({"apply", "--cached", "--whitespace=nowarn", "-"}, {}, std::string());
  EXPECT_EQ(patch, (std::vector<GitStep>{{{"apply", "--cached", "--whitespace=nowarn", "-"}, std::string()}}))
      << "an empty standard input is still attached";
}

TEST(StagingPaths, RunsOnlyForPaths) {
  testing::RunnerFixture fixture;
  fixture.repo.commit_file("keep.txt", "k\n", "first");
  fixture.repo.write("-n", "dash\n");
  fixture.repo.write("[ab]", "brackets\n");
  // As a glob, "[ab]" would match this file too, so it shows whether the path was taken literally.
  fixture.repo.write("a", "a\n");
  std::vector<bool> ran;
  OperationRequest request("Stage");
  // The steps run while the plan is being made, through the runner it is given, and the plan
  // itself returns none. The one logged process can therefore only come from the list that has
  // paths.
  request.plan = [&](StepRunner& runner, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    for (const auto& paths : {std::vector<std::string>{}, std::vector<std::string>{"-n", "[ab]"}}) {
      auto result = run_with_paths(runner, {"--literal-pathspecs", "add", "-f", "--"}, paths);
      if (!result) return std::unexpected(std::make_shared<const OperationError>(result.error().to_error()));
      ran.push_back(*result);
    }
    return std::vector<GitStep>{};
  };
  ASSERT_TRUE(fixture.run(std::move(request)));
  EXPECT_EQ(ran, (std::vector<bool>{false, true}));
  EXPECT_EQ(fixture.log->records().size(), 1u) << "no process for the empty list";
  EXPECT_EQ(fixture.repo.out({"diff", "--cached", "--name-only"}), "-n\n[ab]") << "a stays untracked";
}

class Trash : public ::testing::Test {
 protected:
  fs::path trash_files() const { return zorv_testing::test_home() / ".local/share/Trash/files"; }
  zorv_testing::TempDir work_tree;
};

TEST_F(Trash, JoinsPathsToTheWorkTreeWhateverTheCurrentFolder) {
  zorv_testing::write_file(work_tree / "dir/file-to-trash.txt", "bye\n");
  zorv_testing::write_file(work_tree / "folder-to-trash/inner.txt", "inner\n");
  zorv_testing::TempDir elsewhere;
  // A file with the same relative path in the other folder shows which of the two was taken.
  zorv_testing::write_file(elsewhere / "dir/file-to-trash.txt", "not this one\n");
  fs::path before = fs::current_path();
  fs::current_path(elsewhere.path());
  auto moved = move_to_trash(work_tree.path(), {"dir/file-to-trash.txt", "folder-to-trash/"});
  // The current folder is process-wide, so it is put back before the assertion, which would leave
  // the test early on failure.
  fs::current_path(before);
  ASSERT_TRUE(moved) << moved.error().message();

  EXPECT_FALSE(fs::exists(work_tree / "dir/file-to-trash.txt"));
  EXPECT_FALSE(fs::exists(work_tree / "folder-to-trash"));
  EXPECT_EQ(zorv_testing::read_file(trash_files() / "file-to-trash.txt"), "bye\n");
  EXPECT_EQ(zorv_testing::read_file(trash_files() / "folder-to-trash/inner.txt"), "inner\n");
  EXPECT_TRUE(fs::exists(elsewhere / "dir/file-to-trash.txt"));
}

TEST_F(Trash, StopsAtTheFirstFailure) {
  zorv_testing::write_file(work_tree / "later.txt", "later\n");
  // The missing file comes first, so later.txt stays only if the loop ends at the first error.
  auto missing = move_to_trash(work_tree.path(), {"missing.txt", "later.txt"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "could not move missing.txt to the Trash");
  ASSERT_NE(missing.error().source(), nullptr);
  EXPECT_FALSE(missing.error().source()->message().empty());
  EXPECT_TRUE(fs::exists(work_tree / "later.txt"));

  auto outside = move_to_trash(work_tree.path(), {"../later.txt"});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "../later.txt is not a path inside the work tree");
}

}  // namespace
}  // namespace zorv_git::operation::staging
