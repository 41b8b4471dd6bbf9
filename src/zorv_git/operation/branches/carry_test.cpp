/*
 * Runs carry_local_changes against temporary git repositories, through a runner that can answer
 * chosen git commands itself and so bring about failures that are hard to get from git. The Carry
 * fixture sets up two branches that differ in a.txt, so a local edit of that file makes git refuse
 * the checkout; its tests then compare HEAD, the files and the stash list with the outcome
 * returned. The CarryParts tests call the helpers directly, without a runner. The last test puts a
 * repository into the states that in_progress_at tells apart.
 */
#include "zorv_git/operation/branches/carry.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/git_repo.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/refs_view/stashes.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {
namespace {

namespace fs = std::filesystem;
using refs_view::HeadState;
using Kind = CarryOutcome::Kind;

// Lends the runner's steps, answering some of them itself.
class InterceptingRunner final : public StepRunner {
 public:
  using Intercept = std::function<std::optional<StepResult>(const std::vector<std::string>& args)>;
  InterceptingRunner(StepRunner& inner, Intercept intercept) : inner_(inner), intercept_(std::move(intercept)) {}
  const fs::path& work_tree() const override { return inner_.work_tree(); }
  // Both overloads ask the intercept first, as steps with input and steps without arrive
  // separately. An answered step never reaches git, so the repository stays as it was.
  StepResult run(std::vector<std::string> args, std::string stdin_bytes) override {
    if (auto answer = intercept_(args)) return *answer;
    return inner_.run(std::move(args), std::move(stdin_bytes));
  }
  StepResult run(std::vector<std::string> args) override {
    if (auto answer = intercept_(args)) return *answer;
    return inner_.run(std::move(args));
  }

 private:
  // Only borrowed: the wrapper must not outlive the runner, which holds because carry() creates it
  // inside the plan callback.
  StepRunner& inner_;
  Intercept intercept_;
};

// A step result as if git had run and exited with 1. The text matters, since the carrying code
// tells a refusal over local changes from other failures.
StepResult failed_step(std::string stderr_text) {
  StepFailure failure;
  failure.kind = StepFailure::Kind::Failed;
  failure.command = "git injected";
  failure.output.code = 1;
  failure.output.stderr_text = std::move(stderr_text);
  return std::unexpected(failure);
}

// Compares only the leading words, so {"checkout"} matches the way to the target as well as the
// way back. The size check comes first because the loop indexes args without a bound of its own.
bool is(const std::vector<std::string>& args, std::initializer_list<std::string_view> start) {
  if (args.size() < start.size()) return false;
  size_t i = 0;
  for (auto word : start) {
    if (args[i++] != word) return false;
  }
  return true;
}

// 21 bytes: nine lines of two bytes and "10\n" with three. Hence substr(2) drops the first line
// and substr(0, size - 3) the last.
const std::string kTen = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

class Carry : public ::testing::Test {
 protected:
  void SetUp() override {
    repo().commit_file("a.txt", kTen, "first");
    repo().git({"checkout", "-q", "-b", "other"});
    repo().commit_file("a.txt", "one\n" + kTen.substr(2), "change line 1");
    repo().git({"checkout", "-q", "main"});
  }

  zorv_testing::GitRepo& repo() { return fixture.repo; }

  // Calls the carrying code from inside a plan, where a working StepRunner is at hand. The result
  // leaves through the captured outcome, not through the operation: the plan returns no steps, so
  // the operation succeeds even when carrying failed.
  std::expected<CarryOutcome, StepFailure> carry(InterceptingRunner::Intercept intercept = {}) {
    std::optional<std::expected<CarryOutcome, StepFailure>> outcome;
    OperationRequest request("Checkout other");
    request.plan = [&](StepRunner& runner,
                       const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
      InterceptingRunner steps(runner, [&](const std::vector<std::string>& args) -> std::optional<StepResult> {
        // Counted before the intercept is asked, so an intercept that tests checkouts == 2 sees
        // the second attempt while it is being made. Answered checkouts count too.
        if (is(args, {"checkout"})) ++checkouts;
        // A default-constructed intercept is empty and must not be called; every step then goes to
        // git.
        return intercept ? intercept(args) : std::nullopt;
      });
      outcome = carry_local_changes(steps, {"checkout", "--progress", "other", "--"}, HeadState::branch("main"));
      return std::vector<GitStep>{};
    };
    EXPECT_TRUE(fixture.run(std::move(request)));
    return *outcome;
  }

  std::string head() { return repo().out({"symbolic-ref", "--short", "HEAD"}); }
  // Prints just the subject of each entry, such as "On main: Changes carried from main"; an empty
  // text means that no stash is left.
  std::string stashes() { return repo().out({"stash", "list", "--format=%gs"}); }

  testing::RunnerFixture fixture;
  int checkouts = 0;
};

TEST_F(Carry, KeepsEveryLocalChangeAcrossTheCheckout) {
  repo().write("a.txt", kTen.substr(0, kTen.size() - 3) + "ten\n");
  repo().write("b.txt", "staged\n");
  repo().git({"add", "b.txt"});
  // Names that would be patterns, or pathspec magic, if git read them as such.
  for (const char* name : {"u/deep/x.txt", "*", "?", "[ab]", ":!a.txt", ":(top)c"}) repo().write(name, "untracked\n");

  auto outcome = carry();
  ASSERT_TRUE(outcome) << outcome.error().output.stderr_text;
  EXPECT_EQ(*outcome, (CarryOutcome{Kind::Reapplied, true, {}, {}, 0}));
  EXPECT_EQ(head(), "other");
  EXPECT_EQ(zorv_testing::read_file(repo().path() / "a.txt"), "one\n" + kTen.substr(2, kTen.size() - 5) + "ten\n");
  // The staged file comes back staged and the edited one unstaged, which is what the true in the
  // outcome stands for.
  EXPECT_EQ(repo().out({"diff", "--cached", "--name-only"}), "b.txt");
  EXPECT_EQ(repo().out({"diff", "--name-only"}), "a.txt");
  EXPECT_EQ(repo().out({"ls-files", "--others"}), "*\n:!a.txt\n:(top)c\n?\n[ab]\nu/deep/x.txt");
  EXPECT_EQ(stashes(), "");
}

// An untracked file that other does not contain is no obstacle to git, so the first checkout
// succeeds and no stash is made.
TEST_F(Carry, RunsOnceWhenNothingIsInTheWay) {
  repo().write("untracked.txt", "u\n");
  EXPECT_EQ(carry(), CarryOutcome{});
  EXPECT_EQ(head(), "other");
  EXPECT_EQ(checkouts, 1);
  EXPECT_EQ(stashes(), "");
}

// Local changes exist, but the failure is not about them: it must come back unchanged and without
// a stash having been made.
TEST_F(Carry, PassesOtherFailuresThrough) {
  repo().write("a.txt", "changed\n");
  auto outcome = carry([](const std::vector<std::string>& args) -> std::optional<StepResult> {
    if (is(args, {"checkout"})) return failed_step("error: pathspec 'other' did not match");
    return std::nullopt;
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().output.stderr_text, "error: pathspec 'other' did not match");
  EXPECT_EQ(stashes(), "");
}

TEST_F(Carry, KeepsTheStashWhenThePopConflicts) {
  repo().write("a.txt", "uno\n" + kTen.substr(2));
  auto outcome = carry();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, Kind::Conflicted);
  EXPECT_EQ(outcome->paths, (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(outcome->stash.hex(), repo().out({"rev-parse", "stash@{0}"}));
  EXPECT_EQ(stashes(), "On main: Changes carried from main");
  // A conflict does not lead back to main: the checkout stands, and the kept entry still holds the
  // changes.
  EXPECT_EQ(head(), "other");
}

TEST_F(Carry, PopsWithoutTheIndexWhenItCannotBeKept) {
  // The staged change's context overlaps the other branch's change, which a merge still takes.
  repo().git({"checkout", "-q", "other"});
  repo().commit_file("a.txt", "one\n2\n3\nfour\n5\n6\n7\n8\n9\n10\n", "change line 4");
  repo().git({"checkout", "-q", "main"});
  repo().write("a.txt", "1\n2\n3\n4\n5\nsix\n7\n8\n9\n10\n");
  repo().git({"add", "a.txt"});

  auto outcome = carry();
  ASSERT_TRUE(outcome) << outcome.error().output.stderr_text;
  // The edit survives but its staged state does not, hence false.
  EXPECT_EQ(*outcome, (CarryOutcome{Kind::Reapplied, false, {}, {}, 0}));
  EXPECT_EQ(zorv_testing::read_file(repo().path() / "a.txt"), "one\n2\n3\nfour\n5\nsix\n7\n8\n9\n10\n");
  EXPECT_EQ(stashes(), "");
}

TEST_F(Carry, GoesBackAndRestoresWhenTheSecondRunFails) {
  repo().write("a.txt", "changed\n");
  repo().write("new.txt", "untracked\n");
  auto outcome = carry([&](const std::vector<std::string>& args) -> std::optional<StepResult> {
    // Fails only the second attempt: the first must reach git to be refused and start the
    // stashing. Naming other leaves a checkout of main alone.
    if (is(args, {"checkout", "--progress", "other"}) && checkouts == 2) return failed_step("fatal: the disk is full");
    return std::nullopt;
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().output.stderr_text, "fatal: the disk is full") << "nothing more to say: all is back";
  EXPECT_EQ(head(), "main");
  EXPECT_EQ(zorv_testing::read_file(repo().path() / "a.txt"), "changed\n");
  EXPECT_EQ(zorv_testing::read_file(repo().path() / "new.txt"), "untracked\n");
  EXPECT_EQ(stashes(), "");
}

TEST_F(Carry, SaysWhereTheChangesAreWhenTheyCannotBePutBack) {
  repo().write("a.txt", "changed\n");
  auto outcome = carry([](const std::vector<std::string>& args) -> std::optional<StepResult> {
    // Fails every pop, both the one on other and the one after going back, so the entry has to
    // stay in the list.
    if (is(args, {"stash", "pop"})) return failed_step("error: your index is locked");
    return std::nullopt;
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().output.stderr_text,
            "error: your index is locked\nthe local changes were kept in the stash list as \u201cChanges carried from "
            "main\u201d");
  EXPECT_EQ(head(), "main") << "went back to where it started";
  EXPECT_EQ(stashes(), "On main: Changes carried from main");
  // This pop bypasses the intercept and shows that the kept entry still holds the whole change.
  repo().git({"stash", "pop", "-q"});
  EXPECT_EQ(zorv_testing::read_file(repo().path() / "a.txt"), "changed\n");
}

TEST_F(Carry, ReportsAStashThatCannotBeRead) {
  repo().write("a.txt", "changed\n");
  auto outcome = carry([](const std::vector<std::string>& args) -> std::optional<StepResult> {
    // Claims success without stashing anything, so there is no new entry to find. The empty output
    // also keeps this apart from git saying that there was nothing to save.
    if (is(args, {"--literal-pathspecs", "stash", "push"})) return cli::GitOutput{"", "", 0, false};
    return std::nullopt;
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(OperationError(outcome.error().to_error()).message(),
            "`git --literal-pathspecs stash push --include-untracked --message Changes carried from main "
            "--pathspec-from-file=- --pathspec-file-nul` failed: the local changes were stashed, but the new stash "
            "entry cannot be read, so nothing was checked out");
  EXPECT_EQ(checkouts, 1) << "the command is not run again";
  EXPECT_EQ(head(), "main");
}

TEST_F(Carry, RunsAgainWhenThereWasNothingToStash) {
  repo().write("a.txt", "changed\n");
  auto outcome = carry([](const std::vector<std::string>& args) -> std::optional<StepResult> {
    if (is(args, {"--literal-pathspecs", "stash", "push"}))
      return cli::GitOutput{"No local changes to save\n", "", 0, false};
    return std::nullopt;
  });
  ASSERT_FALSE(outcome) << "the second run meets the same changes";
  // One refused attempt and one repeat; HEAD never moved, so there is no third checkout to go
  // back.
  EXPECT_EQ(checkouts, 2);
  EXPECT_EQ(stashes(), "");
}

TEST(CarryParts, RecognisesConflictedPops) {
  // The exit code is 1 in all the cases, so the text has to decide. The marker may be in stdout or
  // stderr, and a pop refused over local changes is no conflict.
  const std::pair<cli::GitOutput, bool> cases[] = {
      {{"", "The stash entry is kept in case you need it again.", 1, false}, true},
      {{"", "error: could not restore untracked files from stash", 1, false}, true},
      {{"CONFLICT (content): Merge conflict in a.txt\n", "", 1, false}, true},
      {{"", "error: Your local changes would be overwritten", 1, false}, false},
  };
  for (const auto& [output, conflicted] : cases)
    EXPECT_EQ(stash_pop_conflicted(output), conflicted) << output.stderr_text;

  Oid id = *Oid::from_hex("0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(checkout_origin_args(HeadState::branch("main")),
            (std::vector<std::string>{"checkout", "--progress", "main", "--"}));
  EXPECT_EQ(checkout_origin_args(HeadState::detached(id)),
            (std::vector<std::string>{"checkout", "--progress", "--detach", id.hex()}));
  // An unborn branch has no commit to check out, so there is no way back to it.
  EXPECT_EQ(checkout_origin_args(HeadState::unborn("main")), std::nullopt);
  EXPECT_EQ(checkout_origin_args(std::nullopt), std::nullopt);
}

TEST(CarryParts, ListsTheFilesOfUntrackedFolders) {
  zorv_testing::TempDir work_tree;
  zorv_testing::write_file(work_tree / "u/a.txt", "a");
  zorv_testing::write_file(work_tree / "u/deep/b.txt", "b");
  // The byte \xff is not valid UTF-8; such a name is left out of the list.
  zorv_testing::write_file(work_tree / "u/bad\xff.txt", "skipped");
  fs::create_directory_symlink(work_tree / "u/deep", work_tree / "u/link");
  // Content already there shows that the function appends and does not start the list afresh.
  std::string list = "before";
  list += '\0';
  untracked_folder_files(work_tree.path(), "u/", list);
  std::vector<std::string> paths;
  // Relies on a NUL after the last path as well. "before" fills bytes 0 to 5 with its NUL at 6, so
  // the next path starts at 7.
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\0', start);
    paths.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  // Folder iteration has no fixed order. The first element is left out of the sort to check that
  // it stayed in front.
  std::sort(paths.begin() + 1, paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"before", "u/a.txt", "u/deep/b.txt", "u/link"}))
      << "a link is listed, not followed";
}

TEST(CarryParts, ReadsStashesTreesAndHead) {
  zorv_testing::GitRepo repo;
  std::string first = repo.commit_file("top.txt", "t\n", "first");
  repo.write("dir/sub/deep.txt", "d\n");
  repo.write("dir/file.txt", "f\n");
  std::string second = repo.commit("second");
  // The expected order puts the files of a folder before those of its subfolders, unlike git's own
  // listing, where dir would precede top.txt.
  EXPECT_EQ(tree_file_paths(repo.path(), *Oid::from_hex(second)),
            (std::vector<std::string>{"top.txt", "dir/file.txt", "dir/sub/deep.txt"}));
  EXPECT_EQ(tree_file_paths(repo.path(), *Oid::from_hex(repo.out({"rev-parse", "HEAD^{tree}"}))).size(), 3u);
  EXPECT_TRUE(tree_file_paths(repo.path(), *Oid::from_hex("4b825dc642cb6eb9a060e54bf8d69288fbee4904")).empty());
  EXPECT_TRUE(tree_file_paths(repo.path(), *Oid::from_hex(std::string(40, '1'))).empty());

  EXPECT_EQ(newest_stash(repo.path()), std::nullopt);
  for (const char* text : {"one\n", "two\n", "three\n"}) {
    // Each push resets top.txt to the committed "t\n", so every text is a fresh change to stash.
    repo.write("top.txt", text);
    repo.git({"stash", "push", "-q", "-m", text});
  }
  auto handle = GitRepo::open_local(repo.path());
  ASSERT_TRUE(handle);
  auto stashes = refs_view::read_stashes(handle->get());
  ASSERT_EQ(stashes.size(), 3u);
  // Index 0 is the newest entry, "three", and index 2 the oldest, "one". All share the second
  // commit as base, since stashing does not move the branch.
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stashes[i].index, i);
    EXPECT_EQ(stashes[i].id.hex(), repo.out({"rev-parse", "stash@{" + std::to_string(i) + "}"}));
    EXPECT_EQ(stashes[i].base, Oid::from_hex(second));
  }
  EXPECT_EQ(stashes[0].message, "On main: three");
  EXPECT_EQ(newest_stash(repo.path()), stashes[0].id);

  EXPECT_EQ(head_at(repo.path()), HeadState::branch("main"));
  zorv_testing::TempDir nothing;
  EXPECT_EQ(head_at(nothing.path()), HeadState::unreadable());
}

TEST(InProgress, NamesTheOperationGitStoppedIn) {
  zorv_testing::GitRepo repo;
  EXPECT_EQ(in_progress_at(repo.path()), std::nullopt);
  std::string base = repo.commit_file("a.txt", "base\n", "base");
  repo.git({"checkout", "-q", "-b", "side"});
  std::string side = repo.commit_file("a.txt", "side\n", "side");
  repo.git({"checkout", "-q", "main"});
  // main and side now change the same line of base differently, which makes the merge, rebase,
  // cherry-pick, revert and patch below stop halfway.
  repo.commit_file("a.txt", "main\n", "main");
  EXPECT_EQ(in_progress_at(repo.path()), std::nullopt);

  // The state is read between start and end, because ending the operation clears it. Each one must
  // be ended before the next can start.
  auto stopped = [&](std::vector<std::string> start, std::vector<std::string> end) {
    zorv_testing::run([&] {
      std::vector<std::string> argv = {"git", "-C", repo.path().string()};
      argv.insert(argv.end(), start.begin(), start.end());
      return argv;
    }());
    auto state = in_progress_at(repo.path());
    repo.git(end);
    return state;
  };
  EXPECT_EQ(stopped({"merge", "side"}, {"merge", "--abort"}), InProgressOperation::Merge);
  EXPECT_EQ(stopped({"rebase", "side"}, {"rebase", "--abort"}), InProgressOperation::Rebase);
  EXPECT_EQ(stopped({"cherry-pick", side}, {"cherry-pick", "--abort"}), InProgressOperation::CherryPick);
  EXPECT_EQ(stopped({"revert", "--no-edit", side}, {"revert", "--abort"}), InProgressOperation::Revert);
  EXPECT_EQ(stopped({"bisect", "start"}, {"bisect", "reset"}), InProgressOperation::Bisect);
  std::string patch = repo.out({"format-patch", "-1", "--stdout", side});
  // Kept inside .git so that the patch is no untracked file in the work tree. The newline is added
  // since out() returns text without the final one.
  zorv_testing::write_file(repo.path() / ".git/side.patch", patch + "\n");
  EXPECT_EQ(stopped({"am", ".git/side.patch"}, {"am", "--abort"}), InProgressOperation::ApplyPatches);
  zorv_testing::TempDir nothing;
  EXPECT_EQ(in_progress_at(nothing.path()), std::nullopt);
}

}  // namespace
}  // namespace zorv_git::operation
