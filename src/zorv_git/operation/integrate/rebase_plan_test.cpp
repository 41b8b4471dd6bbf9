#include "zorv_git/operation/integrate/rebase_plan.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/operation/integrate/continue_operation.h"
#include "zorv_git/operation/operation_testing.h"

namespace zorv_git::operation::integrate {
namespace {

using K = RebaseAction::Kind;

// Inside this namespace `testing` is zorv_git::operation::testing, which hides GoogleTest's
// namespace of the same name. That is why the fixture class below has to write `::testing::Test`.
constexpr auto todo_id = testing::repeated_id;
constexpr auto todo_hex = testing::repeated_hex;
RebaseTodoItem item(K kind, char digit) { return {RebaseAction::of(kind), todo_id(digit)}; }
RebaseTodoItem reword(std::string message, char digit) { return {RebaseAction::reword(std::move(message)), todo_id(digit)}; }

// The exec line that amends with message file `n`.
std::string amend(int n) {
  // Files count the rewords from 1, not the commits: in a plan whose first and third items are
  // rewords, the third uses file 2.
  std::string file = "zorv-reword/" + std::to_string(n);
  // The `&&` chain deletes the file only after the amend has succeeded, so a failed amend keeps
  // its message. Verbatim cleanup keeps lines starting with `#` and trailing blanks, which git
  // could otherwise strip.
  return "exec f=\"$(git rev-parse --git-path " + file +
         ")\" && git commit --amend --quiet --allow-empty --no-verify --cleanup=verbatim -F \"$f\" && rm -f -- "
         "\"$f\"\n";
}

TEST(RebaseTodo, WritesRewordsAsExecLinesAfterTheirSquashes) {
  struct Case {
    const char* name;
    std::vector<RebaseTodoItem> plan;
    RebaseTodo todo;
  };
  // An amend is held back until the squashes, fixups and drops that follow its reword are written.
  // In the first case b is picked, c is folded in as a fixup, which discards c's message, and then
  // amend(1) sets "word" on the result. In the third case the edit of c ends the group, so the
  // amend for a runs before the rebase stops there.
  const Case cases[] = {
      {"pick, reword, squash, pick",
       {item(K::Pick, 'a'), reword("word", 'b'), item(K::Squash, 'c'), item(K::Pick, 'd')},
       {"pick " + todo_hex('a') + "\npick " + todo_hex('b') + "\nfixup " + todo_hex('c') + "\n" + amend(1) + "pick " + todo_hex('d') + "\n",
        {"word"}}},
      {"a message only in its file",
       {reword("it's $(x) \\n\r\n", 'a')},
       {"pick " + todo_hex('a') + "\n" + amend(1), {"it's $(x) \\n\r\n"}}},
      {"a drop after a reword comes first",
       {reword("x", 'a'), item(K::Drop, 'b'), item(K::Edit, 'c'), reword("y", 'd')},
       {"pick " + todo_hex('a') + "\ndrop " + todo_hex('b') + "\n" + amend(1) + "edit " + todo_hex('c') + "\npick " + todo_hex('d') + "\n" +
            amend(2),
        {"x", "y"}}},
      {"a squash without a reword",
       {item(K::Pick, 'a'), item(K::Squash, 'b'), item(K::Fixup, 'c')},
       {"pick " + todo_hex('a') + "\nsquash " + todo_hex('b') + "\nfixup " + todo_hex('c') + "\n", {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(write_rebase_todo(c.plan), c.todo) << c.name;
}

TEST(RebaseTodo, ChecksThePlan) {
  using E = RebasePlanError::Kind;
  struct Case {
    std::vector<RebaseTodoItem> plan;
    std::optional<E> refusal;
  };
  // Dropped commits do not count as something to squash into: drop a, squash b is refused, while
  // drop a, pick b, squash c passes because b is kept. An empty plan gets the same refusal as one
  // that drops everything.
  const Case cases[] = {
      {{}, E::AllDropped},
      {{item(K::Drop, 'a'), item(K::Drop, 'b')}, E::AllDropped},
      {{item(K::Drop, 'a'), item(K::Squash, 'b')}, E::NothingToSquashInto},
      {{item(K::Fixup, 'a'), item(K::Pick, 'b')}, E::NothingToSquashInto},
      {{item(K::Drop, 'a'), item(K::Pick, 'b'), item(K::Squash, 'c')}, std::nullopt},
      {{reword("m", 'a'), item(K::Drop, 'b')}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto refusal = check_rebase_plan(c.plan);
    EXPECT_EQ(refusal ? std::optional(refusal->kind()) : std::nullopt, c.refusal) << c.plan.size();
  }
  EXPECT_EQ(RebasePlanError(E::AllDropped).message(), "every commit is dropped: nothing would be rebased");
  EXPECT_EQ(RebasePlanError(E::NothingToSquashInto).message(), "the first commit has nothing before it to squash into");
}

TEST(RebaseState, ReadsDecimalNumbersOnly) {
  zorv_testing::TempDir dir;
  // 4294967295 is the largest uint32_t, so the next number must be refused rather than wrap round
  // to 0. White space at the ends and a leading plus are accepted, but a sign without digits is
  // not.
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"3\n", 3},
      {" +7 \n", 7},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& [text, number] : cases) {
    zorv_testing::write_file(dir / "n", text);
    EXPECT_EQ(read_state_number(dir.path(), "n"), number) << text;
  }
  EXPECT_EQ(read_state_number(dir.path(), "missing"), std::nullopt);
  // A number and white space fill a few bytes: a file past them is not read on.
  zorv_testing::write_file(dir / "n", "7" + std::string(100000, ' '));
  // Trimmed or cut short, this text would still read as 7, so the empty result shows that an
  // overlong file is refused as a whole.
  EXPECT_EQ(read_state_number(dir.path(), "n"), std::nullopt);
}

// Builds base, a, b, c, d in a row on main, so main~4 is base and commits[0] is a. Every commit
// adds a file of its own, so dropping or folding one causes no conflict, and the file names left
// at the end tell which changes survived.
class InteractiveRebase : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fixture.repo.commit_file("base.txt", "base\n", "base");
    for (char c : std::string("abcd"))
      commits.push_back(fixture.repo.commit_file(std::string(1, c) + ".txt", "x\n", std::string("add ") + c));
  }
  // The index is not checked: i must be 0 to 3.
  Oid commit(size_t i) { return *Oid::from_hex(commits[i]); }

  testing::RunnerFixture fixture;
  std::string base;
  std::vector<std::string> commits;
};

TEST_F(InteractiveRebase, RunsThePlanWithoutAnEditor) {
  std::vector<RebaseTodoItem> plan = {
      {RebaseAction::reword("it's \\new\nsecond line"), commit(0)},
      {RebaseAction::of(K::Squash), commit(1)},
      {RebaseAction::of(K::Drop), commit(2)},
      {RebaseAction::of(K::Pick), commit(3)},
  };
  auto request = interactive_rebase(IntegrateTarget::branch("main~4"), plan);
  EXPECT_EQ(request.label, "Interactive rebase onto main~4");
  EXPECT_EQ(request.undo_kind, UndoKind::of(UndoKind::Tag::HistoryChange));
  ASSERT_TRUE(fixture.run(std::move(request)));

  // Four commits become two: b is folded into a, and c is dropped. The format %s joins the lines
  // before the first blank line with spaces, so the two-line message shows as one line here; %B
  // below shows the real line break.
  EXPECT_EQ(fixture.repo.out({"log", "--format=%s", "main~2..main"}), "add d\nit's \\new second line");
  EXPECT_EQ(fixture.repo.out({"log", "-1", "--format=%B", "main~1"}), "it's \\new\nsecond line");
  EXPECT_EQ(fixture.repo.out({"ls-tree", "--name-only", "main"}), "a.txt\nb.txt\nbase.txt\nd.txt");
  EXPECT_FALSE(rebase_progress(fixture.repo.path()));
}

TEST_F(InteractiveRebase, KeepsEveryMessageByteForByteAndRunsNoneOfIt) {
  // Mixes what a shell, printf, git's comment stripping or a line-ending conversion would alter.
  // If a shell expanded the text, the touch commands would leave files behind, which the test
  // looks for at the end.
  const std::string message =
      "it's \"quoted\" $(touch pwned) `touch pwned2` \\n \\\\ \\c %s\n# not a comment\ncaf\xc3\xa9 \xe2\x9c\x93\r\n  "
      "trailing  \n\n";
  auto request = interactive_rebase(IntegrateTarget::branch("main~4"), {
                                                                           {RebaseAction::of(K::Pick), commit(0)},
                                                                           {RebaseAction::reword(message), commit(1)},
                                                                           {RebaseAction::of(K::Pick), commit(2)},
                                                                           {RebaseAction::reword("last"), commit(3)},
                                                                       });
  auto result = fixture.run(std::move(request));
  ASSERT_TRUE(result) << result.error()->message();

  // Reads the stored object, since `out` returns text without its final newline and this message
  // ends in blank lines that must be compared. The first empty line ends the commit's headers, and
  // the message starts two characters after that point.
  std::string raw = fixture.repo.git({"cat-file", "commit", "main~2"}).out;
  EXPECT_EQ(raw.substr(raw.find("\n\n") + 2), message);
  EXPECT_EQ(fixture.repo.out({"log", "-1", "--format=%B", "main"}), "last");
  EXPECT_EQ(fixture.repo.out({"ls-tree", "--name-only", "main"}), "a.txt\nb.txt\nbase.txt\nc.txt\nd.txt");
  for (const char* planted : {"pwned", "pwned2"}) EXPECT_FALSE(std::filesystem::exists(fixture.repo.path() / planted));
  EXPECT_FALSE(std::filesystem::exists(fixture.repo.path() / ".git" / kRewordFolder)) << "removed when done";
}

TEST_F(InteractiveRebase, KeepsTheMessagesOfAStoppedRebaseUntilItEnds) {
  auto git_dir = fixture.repo.path() / ".git";
  // Plays the part of a leftover from an earlier rebase, which starting a new one must clear away.
  std::filesystem::create_directories(git_dir / kRewordFolder / "stale");
  auto request =
      interactive_rebase(IntegrateTarget::commit(*Oid::from_hex(base)), {
                                                                            {RebaseAction::reword("one"), commit(0)},
                                                                            {RebaseAction::of(K::Edit), commit(1)},
                                                                            {RebaseAction::reword("three"), commit(2)},
                                                                        });
  // The run counts as a success although the rebase has only stopped at the edit. HEAD is then b,
  // and HEAD~1 is the reworded a.
  ASSERT_TRUE(fixture.run(std::move(request)));
  EXPECT_EQ(fixture.repo.out({"log", "-1", "--format=%B", "HEAD~1"}), "one");
  // The first message was used and went; the one still to come waits, nothing stale is left.
  EXPECT_FALSE(std::filesystem::exists(git_dir / kRewordFolder / "1"));
  EXPECT_FALSE(std::filesystem::exists(git_dir / kRewordFolder / "stale"));
  EXPECT_EQ(zorv_testing::read_file(git_dir / kRewordFolder / "2"), "three");

  // Continuing picks c and runs its exec line, which still needs file 2. The folder may therefore
  // go only when the rebase ends, not when the first run returns.
  ASSERT_TRUE(fixture.run(*continue_operation(InProgressOperation::Rebase)));
  EXPECT_EQ(fixture.repo.out({"log", "--format=%B", "-1"}), "three");
  EXPECT_FALSE(std::filesystem::exists(git_dir / kRewordFolder));
}

TEST(InteractiveRebasePlan, FailsBeforeGitRunsWithoutARepository) {
  zorv_testing::TempDir folder;
  auto pool = RepoWorkers::channel();
  auto runner = OperationRunner::for_folder(folder.path(), CommandLog::create(10), pool.first, {});
  // Building the request succeeds even here; the failure arrives as the outcome of running it. The
  // empty Oid is never handed to git.
  auto result =
      runner->submit(interactive_rebase(IntegrateTarget::branch("main"), {{RebaseAction::reword("m"), Oid{}}}))
          .wait_outcome();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error()->kind(), OperationError::Kind::Repository);
  EXPECT_EQ(result.error()->message(), "could not open the repository at " + folder.path().string());
}

TEST_F(InteractiveRebase, StopsAtAnEditAndReportsItsStep) {
  std::vector<RebaseTodoItem> plan = {
      {RebaseAction::of(K::Pick), commit(0)},
      {RebaseAction::of(K::Edit), commit(1)},
      {RebaseAction::of(K::Pick), commit(2)},
  };
  auto request = interactive_rebase(IntegrateTarget::commit(*Oid::from_hex(base)), plan);
  EXPECT_EQ(request.undo_kind, UndoKind::of(UndoKind::Tag::NotUndoable));
  ASSERT_TRUE(fixture.run(std::move(request)));
  EXPECT_EQ(rebase_progress(fixture.repo.path()), (RebaseProgress{2, 3}));

  // Text that is not a number makes the other pair be tried.
  auto git_dir = fixture.repo.path() / ".git";
  zorv_testing::write_file(git_dir / "rebase-merge/msgnum", "two\n");
  EXPECT_FALSE(rebase_progress(fixture.repo.path()));
  zorv_testing::write_file(git_dir / "rebase-apply/next", "+5\n");
  zorv_testing::write_file(git_dir / "rebase-apply/last", "9");
  EXPECT_EQ(rebase_progress(fixture.repo.path()), (RebaseProgress{5, 9}));
  // Git also looks at rebase-apply when it works out which rebase to abort, so the planted folder
  // must go first.
  std::filesystem::remove_all(git_dir / "rebase-apply");
  fixture.repo.git({"rebase", "--abort"});
}

}  // namespace
}  // namespace zorv_git::operation::integrate
