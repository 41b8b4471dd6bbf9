/*
 * Drives the operation runner end to end: tests submit requests, wait for their outcomes, then
 * compare the results with the command log, the files left on disk, the change flags handed to the
 * finish callback and the published undo record. Steps that must block, print or fail on demand
 * are shell scripts run through a git alias. A test that has to act in the middle of an operation
 * does so from the callback of `follow`, or through marker files that a script creates or polls.
 * Smaller cases check the lock message parser, the child environment and the handle's outcome cell
 * directly. Timing checks use lower bounds for waits that must happen and generous upper bounds
 * for waits that must be cut short.
 */
#include "zorv_git/operation/runner/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "testing/git_repo.h"
#include "zorv_base/log.h"
#include "zorv_git/operation/undo/fingerprint.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/operation/runner/step.h"

namespace zorv_git::operation {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::git_request;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunnerFixture;
using Progress = OperationProgress::Kind;

// A git alias that runs a shell command in the work tree.
std::vector<std::string> shell_step(const std::string& script) { return {"-c", "alias.sh-run=!" + script, "sh-run"}; }

// Follows a request's progress until its cell closes, calling `on_each` with every value seen.
std::vector<Progress> follow(OperationHandle& handle,
                             const std::function<void(const OperationProgress&)>& on_each = {}) {
  // Neighbouring equal kinds are folded into one: Running, Running, WaitingForLock, Running comes
  // back as Running, WaitingForLock, Running. `on_each` still receives the repeated values, and it
  // runs on the calling thread while the operation carries on.
  std::vector<Progress> kinds;
  while (true) {
    // Thirty seconds without a new value ends the loop just as a closed cell does, so a test that
    // needs to know the cell is closed asks for that separately.
    auto polled = handle.progress.wait_newer(30s);
    if (!polled.is_value()) break;
    if (kinds.empty() || kinds.back() != polled.value->kind) kinds.push_back(polled.value->kind);
    if (on_each) on_each(*polled.value);
  }
  return kinds;
}

// Counts log records whose whole command line equals `line`. Each attempt has its own record, so
// the count shows whether a step was run again after a lock wait.
size_t records_of(const CommandLog& log, const std::string& line) {
  size_t n = 0;
  for (const auto& r : log.records()) n += r->plain_line() == line ? 1 : 0;
  return n;
}

// Turns the output of `env` into a map. The split is at the first equals sign, so `A=b=c` gives
// `A` the value `b=c`; a line without one is skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> parse_env(const std::string& text) {
  std::map<std::string, std::string> env;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

TEST(OperationRunner, RunsRequestsOneByOneInSubmissionOrder) {
  RunnerFixture fixture;
  std::vector<OperationHandle> handles;
  for (int i = 0; i < 12; ++i) {
    // All twelve requests are submitted before the first wait, so later ones can queue up behind
    // earlier ones. Each appends its number to the same file, which makes the order of the lines
    // the order of execution.
    handles.push_back(fixture.runner->submit(
        git_request("Step " + std::to_string(i),
                    shell_step("echo " + std::to_string(i) + " >> order.txt; echo out" + std::to_string(i)))));
  }
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    auto result = handles[i].wait_outcome();
    ASSERT_TRUE(result.has_value()) << result.error()->message();
    EXPECT_EQ((*result)->label, "Step " + std::to_string(i));
    EXPECT_EQ((*result)->stdout_text, "out" + std::to_string(i) + "\n");
    EXPECT_EQ(*handles[i].label, "Step " + std::to_string(i));
    expected += std::to_string(i) + "\n";
    // Every cell of the request is closed once it has ended.
    EXPECT_TRUE(handles[i].outcome.wait_newer(5s).is_closed());
    // Reads whatever progress is still unread, so that the zero-second wait below can find only a
    // closed cell and not a leftover value.
    follow(handles[i]);
    EXPECT_TRUE(handles[i].progress.wait_newer(0s).is_closed());
    while (handles[i].output.wait_newer(5s).is_value()) {
    }
    EXPECT_TRUE(handles[i].output.wait_newer(0s).is_closed());
  }
  EXPECT_EQ(zorv_testing::read_file(fixture.repo.path() / "order.txt"), expected);
  // The finish callback ran once for each request and was given the request's own flags, here
  // twelve zeros.
  EXPECT_EQ(fixture.reported(), std::vector<uint8_t>(12, 0));
  EXPECT_FALSE(fixture.runner->undo().latest()->has_value()) << "changes 0 keeps no journal";
  EXPECT_EQ(records_of(*fixture.log, "git write-tree"), 0u);
}

TEST(OperationRunner, ARequestCancelledBeforeItStartsRunsNothing) {
  RunnerFixture fixture;
  // Holds the worker in a loop until `go` exists, which keeps the second request in the queue
  // while it is being cancelled.
  auto first = fixture.runner->submit(git_request("Wait", shell_step("while [ ! -e go ]; do sleep 0.01; done")));
  auto second = fixture.runner->submit(git_request("Never", shell_step("touch ran")));
  // The cancel has to come before `go` is written. In the other order the first request could end
  // and the second start before the cancel arrived.
  second.cancel.cancel();
  zorv_testing::write_file(fixture.repo.path() / "go", "");
  ASSERT_TRUE(first.wait_outcome().has_value());
  auto result = second.wait_outcome();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->message(), "the operation was cancelled");
  // No journal was begun for a request that did not start, so its error has no undo record to
  // offer.
  EXPECT_EQ(result.error()->undo(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(fixture.repo.path() / "ran"));
  EXPECT_EQ(fixture.reported().size(), 1u) << "no callback for a request that never started";
}

TEST(OperationRunner, ThePlanHookCanFailTheRequestBeforeAnyStep) {
  RunnerFixture fixture;
  fixture.repo.commit_file("a.txt", "a\n", "first");
  OperationRequest request = git_request("Stage", {"commit", "--allow-empty", "-m", "never"});
  // A nonzero value makes the runner open a journal before it calls the plan hook; that is why the
  // hook can expect a non-null record.
  request.changes = 1;
  request.undo_kind = UndoKind::of(UndoKind::Tag::Commit);
  bool got_journal = false;
  request.plan = [&](StepRunner& steps,
                     const UndoRecord* journal) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    // Writing to locals through a reference capture works here because the test waits for the
    // outcome before it reads them or leaves their scope.
    got_journal = journal != nullptr && steps.work_tree() == fixture.repo.path();
    return std::unexpected(
        std::make_shared<const OperationError>(OperationError::Selection{SelectionError::NothingSelected{}}));
  };
  auto result = fixture.run(std::move(request));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->message(), "nothing is selected");
  EXPECT_TRUE(got_journal);
  EXPECT_EQ(records_of(*fixture.log, "git commit --allow-empty -m never"), 0u);
  // The flags are what the request declared, not what it did: 1 is reported although no git step
  // of the request ran. The undo cell stays empty because nothing in the repository moved.
  EXPECT_EQ(fixture.reported(), std::vector<uint8_t>{1});
  EXPECT_FALSE(fixture.runner->undo().latest()->has_value());
}

// A plan that throws (memory ran out while it read the repository) fails its request, which is
// reported as one that may have changed the repository, and the next request runs.
TEST(OperationRunner, APlanThatThrowsFailsItsRequestAndTheNextOneRuns) {
  RunnerFixture fixture;
  OperationRequest request = git_request("Stage", {"commit", "--allow-empty", "-m", "never"});
  request.changes = 1;
  request.plan = [](StepRunner&, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    // An exception that leaves a thread's entry function terminates the process, so the runner has
    // to turn this one into the request's error.
    throw std::bad_alloc();
  };
  auto result = fixture.run(std::move(request));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->message(), "could not read the repository: there was not enough memory for it");
  EXPECT_EQ(fixture.reported(), std::vector<uint8_t>{1});
  // A second request on the same runner shows that the throw left neither the queue nor the worker
  // state stuck.
  auto next = fixture.run(git_request("Echo", shell_step("echo ok")));
  ASSERT_TRUE(next.has_value()) << next.error()->message();
  EXPECT_EQ((*next)->stdout_text, "ok\n");
}

TEST(OperationRunner, TheFirstFailingStepEndsTheRequest) {
  RunnerFixture fixture;
  // The middle step is the failing one, so the first shows that earlier steps are passed and the
  // file `third` would betray a step run after the failure.
  OperationRequest request = OperationRequest("Three steps")
                                 .with_step({"rev-parse", "--git-dir"})
                                 .with_step({"rev-parse", "--verify"}, {"nope"})
                                 .with_step(shell_step("touch third"));
  auto result = fixture.run(std::move(request));
  ASSERT_FALSE(result.has_value());
  const auto* git = result.error()->as<OperationError::Git>();
  // `as` gives null when the error is of another kind, so this check must stop the test before the
  // fields are read.
  ASSERT_NE(git, nullptr);
  EXPECT_EQ(git->command, "git rev-parse --verify nope");
  EXPECT_EQ(git->exit_code, 128);
  EXPECT_EQ(result.error()->message(),
            "`git rev-parse --verify nope` failed with exit code 128: fatal: Needed a single revision");
  EXPECT_FALSE(std::filesystem::exists(fixture.repo.path() / "third"));
  EXPECT_EQ(fixture.reported(), std::vector<uint8_t>{0}) << "failed requests report their flags too";
}

TEST(OperationRunner, GitsEchoOfACredentialIsHiddenInTheErrorTheLiveOutputAndTheDebugLog) {
  RunnerFixture fixture;
  std::string logged;
  zorv_base::log::set_for_test(zorv_base::log::Level::Debug, [&](std::string_view line) { logged += line; });
  // git itself echoes a git:// address without its scheme, password and all.
  auto handle = fixture.runner->submit(git_request(
      "Echo", shell_step("echo 'fatal: unable to look up user:SEC#RET@127.0.0.1:1 (port 9418)' >&2; exit 128")));
  // Each snapshot replaces the one before it, so once the cell has closed `live` holds the last
  // text published.
  std::string live;
  while (true) {
    auto polled = handle.output.wait_newer(30s);
    if (!polled.is_value()) break;
    live = polled.value->text();
  }
  auto result = handle.wait_outcome();
  // The sink writes into the local `logged`. It is replaced before the first ASSERT, because an
  // early return would otherwise leave the logger holding a reference to a destroyed string.
  zorv_base::log::set_for_test(zorv_base::log::Level::Warn, {});
  ASSERT_FALSE(result.has_value());
  // The user name and the password are replaced together by one `***`, while the host and port
  // stay readable for diagnosis.
  EXPECT_EQ(result.error()->as<OperationError::Git>()->stderr_text,
            "fatal: unable to look up ***@127.0.0.1:1 (port 9418)");
  EXPECT_THAT(result.error()->message(), Not(HasSubstr("SEC")));
  EXPECT_THAT(live, HasSubstr("***@127.0.0.1:1"));
  EXPECT_THAT(live, Not(HasSubstr("SEC")));
  EXPECT_THAT(logged, HasSubstr("operation failed"));
  EXPECT_THAT(logged, Not(HasSubstr("SEC")));
  // The command log keeps its own copy of stderr. `std::get` throws if a record ended in any way
  // other than CommandFinished, which would fail the test too.
  for (const auto& record : fixture.log->records())
    EXPECT_THAT(std::get<CommandFinished>(*record->finish).stderr_text, Not(HasSubstr("SEC")));
}

TEST(OperationRunner, HooksRunStepsLikeTheRequestsOwn) {
  RunnerFixture fixture;
  std::string head = fixture.repo.commit_file("a.txt", "a\n", "first");
  OperationRequest request = git_request("Hooks", shell_step("echo own"));
  request.changes = 1;
  request.undo_kind = UndoKind::of(UndoKind::Tag::Checkout);
  // A command the hook runs itself is executed at once, ahead of the request's own step; the steps
  // it returns are run after that step. The second member of a GitStep is the text fed to the
  // command's standard input.
  request.plan = [](StepRunner& steps, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    auto ran = steps.run({"rev-parse", "HEAD"});
    if (!ran) return std::unexpected(std::make_shared<const OperationError>(ran.error().to_error()));
    return std::vector<GitStep>{GitStep{{"hash-object", "--stdin"}, "planned\n"}};
  };
  // The finish hook runs after the last step and may run git as well. It passes a StepFailure on
  // unchanged, whereas the plan hook has to convert one into an OperationError.
  request.finish = [](StepRunner& steps, const UndoRecord* journal) -> std::expected<FinishValue, StepFailure> {
    auto ran = steps.run({"hash-object", "--stdin"}, "finish\n");
    if (!ran) return std::unexpected(ran.error());
    FinishValue value;
    value.ahead_behind = std::pair<uint32_t, uint32_t>(2, 3);
    // The autostash result is made up by the hook, so the test needs no real stash conflict to
    // reach the code that fingerprints the listed paths.
    value.autostash = AutostashOutcome{AutostashOutcome::Kind::Conflicted, false, {"a.txt"}, {}, 0};
    // Makes a missing journal visible outside the hook: without one the pair is dropped, and the
    // comparison with (2, 3) below fails.
    if (journal == nullptr) value.ahead_behind.reset();
    return value;
  };
  auto result = fixture.run(std::move(request));
  ASSERT_TRUE(result.has_value()) << result.error()->message();
  auto blob = [&](const char* text) { return fixture.repo.git({"hash-object", "--stdin"}, text).out; };
  // The output of all four commands is joined in the order they ran: the plan's `rev-parse`, the
  // request's `echo`, the planned `hash-object`, then the one from the finish hook.
  EXPECT_EQ((*result)->stdout_text, head + "\n" + "own\n" + blob("planned\n") + blob("finish\n"));
  ASSERT_TRUE((*result)->finish_value.has_value());
  EXPECT_EQ((*result)->finish_value->ahead_behind, (std::pair<uint32_t, uint32_t>(2, 3)));

  // The conflicted paths of an automatic stash are fingerprinted for the undo check.
  const UndoRecordPtr& record = (*result)->undo;
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->autostash.has_value());
  // `a.txt` has not been touched since the operation, so a fingerprint taken now must equal the
  // recorded one. A later edit of the file would make the two differ.
  EXPECT_EQ(record->autostash->fingerprint, worktree_fingerprint(fixture.repo.path(), {"a.txt"}));
  EXPECT_TRUE(record->finished);
}

TEST(OperationRunner, GivesEveryChildItsEnvironment) {
  RunnerFixture fixture;
  auto message = fixture.repo.path() / ".git" / "ZORV_MESSAGE";
  // The step prints the environment it was given, so the checks see what really reached the child
  // through git and the shell, not just what the runner meant to pass.
  OperationRequest background = git_request("Env", shell_step("env"));
  background.background = true;
  background.message_file = message;
  auto bg = fixture.run(std::move(background));
  ASSERT_TRUE(bg.has_value()) << bg.error()->message();
  auto env = parse_env((*bg)->stdout_text);
  EXPECT_EQ(env["LC_ALL"], "C");
  EXPECT_EQ(env["GIT_SEQUENCE_EDITOR"], "true");
  EXPECT_EQ(env["ZORV_MESSAGE_FILE"], message.string());
  // Git appends the path of its message file to the editor command, so this `cp` overwrites that
  // file with the prepared message. The variable is expanded by the shell that git starts, which
  // keeps a path with spaces in one piece.
  EXPECT_EQ(env["GIT_EDITOR"], "cp -- \"$ZORV_MESSAGE_FILE\"");
  EXPECT_EQ(env["GIT_TERMINAL_PROMPT"], "0");

  ::unsetenv("GIT_TERMINAL_PROMPT");  // the test main sets it for every git it runs
  OperationRequest user = git_request("Env", shell_step("env"));
  user.env = {{"GIT_SEQUENCE_EDITOR", "cat >"}, {"GIT_LITERAL_PATHSPECS", "1"}};
  auto fg = fixture.run(std::move(user));
  ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
  ASSERT_TRUE(fg.has_value());
  env = parse_env((*fg)->stdout_text);
  EXPECT_EQ(env["GIT_SEQUENCE_EDITOR"], "cat >") << "the request's own pairs come last and win";
  EXPECT_EQ(env["GIT_LITERAL_PATHSPECS"], "1");
  // With no message file the editor is `true`, which exits at once and leaves git's proposed text
  // as it is, so no step can hang on an interactive editor.
  EXPECT_EQ(env["GIT_EDITOR"], "true");
  EXPECT_EQ(env.count("ZORV_MESSAGE_FILE"), 0u);
  EXPECT_EQ(env.count("GIT_TERMINAL_PROMPT"), 0u);

  // Records are in the order the commands ran: index 0 is the background request, index 1 the
  // other one.
  auto records = fixture.log->records();
  EXPECT_TRUE(records[0]->background);
  EXPECT_FALSE(records[1]->background);
}

TEST(OperationRunner, ChildEnvironmentOrder) {
  OperationRequest request("Env");
  request.env = {{"A", "1"}};
  // The pairs are compared as a list because position matters: when a name occurs twice, the later
  // pair wins. The request's own `A` therefore has to stay last.
  cli::EnvPairs plain = {{"LC_ALL", "C"}, {"GIT_SEQUENCE_EDITOR", "true"}, {"GIT_EDITOR", "true"}, {"A", "1"}};
  EXPECT_EQ(runner::child_env(request), plain);
  request.background = true;
  request.message_file = "/m";
  // A message file adds its variable just ahead of the editor that uses it, and a background
  // request adds the prompt switch. Both go in before the request's own pairs, so a request can
  // still override them.
  cli::EnvPairs full = {{"LC_ALL", "C"},
                        {"GIT_SEQUENCE_EDITOR", "true"},
                        {"ZORV_MESSAGE_FILE", "/m"},
                        {"GIT_EDITOR", "cp -- \"$ZORV_MESSAGE_FILE\""},
                        {"GIT_TERMINAL_PROMPT", "0"},
                        {"A", "1"}};
  EXPECT_EQ(runner::child_env(request), full);
}

TEST(OperationRunner, AMessageFileBecomesTheCommitMessage) {
  RunnerFixture fixture;
  fixture.repo.commit_file("a.txt", "a\n", "first");
  auto message = fixture.repo.path() / ".git" / "ZORV_MESSAGE";
  zorv_testing::write_file(message, "Prepared subject\n\nPrepared body\n");
  // There is no `-m`, so git has to open its editor for the message, and that editor is the `cp`
  // command built from `message_file`.
  OperationRequest request = git_request("Commit", {"commit", "--allow-empty"});
  request.message_file = message;
  ASSERT_TRUE(fixture.run(std::move(request)).has_value());
  EXPECT_EQ(fixture.repo.out({"log", "-1", "--format=%B"}), "Prepared subject\n\nPrepared body");
}

// Starts each test with a commit, an untracked `b.txt` and an `index.lock` that belongs to no
// process, so `git add` fails until the test removes the file.
class LockWait : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commit has to come before the lock file is written, since git needs the index lock to
    // make it.
    fixture.repo.commit_file("a.txt", "a\n", "first");
    fixture.repo.write("b.txt", "b\n");
    zorv_testing::write_file(lock, "");
  }
  // A lock wait of 400 ms in place of the ten seconds of `kLockWait` keeps the test that exhausts
  // it short.
  RunnerFixture fixture{400ms};
  // Declared after `fixture` because members are initialised in declaration order and this path is
  // built from the fixture's repository.
  std::filesystem::path lock = fixture.repo.path() / ".git" / "index.lock";
};

TEST_F(LockWait, WaitsForAHeldIndexLockAndRunsAgain) {
  // With changes 1 the runner checks that the wait left HEAD and the listed refs alone.
  for (uint8_t changes : {0, 1}) {
    SCOPED_TRACE(changes);
    // The first round deletes the lock from its callback, so the second needs a new one.
    zorv_testing::write_file(lock, "");
    OperationRequest request = git_request("Stage", {"add", "b.txt"});
    request.changes = changes;
    request.refs = {"refs/heads/main"};
    auto handle = fixture.runner->submit(std::move(request));
    // The lock is removed once the runner reports that it is waiting. This proves that the first
    // attempt met the lock, which removing it at a fixed delay could not.
    auto kinds = follow(handle, [&](const OperationProgress& p) {
      if (p.kind == Progress::WaitingForLock) std::filesystem::remove(lock);
    });
    auto result = handle.wait_outcome();
    ASSERT_TRUE(result.has_value()) << result.error()->message();
    // Queued and the first Running may pass before the first look; the wait and the run after it do not.
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_THAT(std::vector<Progress>(kinds.end() - 2, kinds.end()),
                ElementsAre(Progress::WaitingForLock, Progress::Running));
    // Unstages `b.txt`, so the next round's `git add` has real work to do and the final status
    // shows the file as untracked.
    fixture.repo.git({"reset", "-q"});
  }
  EXPECT_EQ(fixture.repo.out({"status", "--porcelain"}), "?? b.txt");
  EXPECT_EQ(records_of(*fixture.log, "git add b.txt"), 4u) << "each time one run met the lock and one ran";
}

TEST(OperationRunner, ALockMessageWithoutAPathIsRetriedEvery25Milliseconds) {
  RunnerFixture fixture;
  zorv_testing::TempDir bin;
  auto fake = bin.path() / "git";
  // Stands in for git and counts its calls in a file, as each call is a new process. Calls 1 to 3
  // report a held lock and fail; call 4 prints `ran`. The message names no quoted path, so there
  // is no lock file to watch and only running the command again can show whether the lock is gone.
  zorv_testing::write_file(fake,
                           "#!/bin/sh\n"
                           "n=$(cat \"$COUNTER\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$COUNTER\"\n"
                           "if [ $n -lt 4 ]; then echo \"error: could not lock x.lock: File exists\" >&2; exit 1; fi\n"
                           "echo ran\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  OperationRequest request = git_request("Fake", {"anything"});
  // The script's folder comes first, so its `git` is found before the real one; the rest of the
  // path is kept because the script itself needs `cat`.
  request.env = {{"PATH", bin.path().string() + ":" + std::getenv("PATH")}, {"COUNTER", (bin.path() / "n").string()}};
  auto started = std::chrono::steady_clock::now();
  auto handle = fixture.runner->submit(std::move(request));
  auto result = handle.wait_outcome();
  ASSERT_TRUE(result.has_value()) << result.error()->message();
  EXPECT_EQ((*result)->stdout_text, "ran\n");
  // Three failed calls mean three pauses of 25 ms, hence at least 75 ms. There is no upper bound,
  // so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 75ms);
  EXPECT_EQ(records_of(*fixture.log, "git anything"), 4u);
  std::string line = "error: could not lock x.lock: File exists\n";
  EXPECT_EQ(handle.output.latest()->text(), line + line + line) << "the live output keeps every attempt";
}

TEST_F(LockWait, GivesUpWhenTheLockStays) {
  struct Case {
    uint8_t changes;
    const char* failing;  // the step that met the lock: the request's own, or the journal's write-tree
  };
  // With 0 there is no journal, so the plan hook runs and the request's own `git add` meets the
  // lock. With 2 the journal records the index tree first, and its `write-tree` fails before the
  // hook is reached.
  for (const Case c : {Case{0, "git add b.txt"}, Case{2, "git write-tree"}}) {
    SCOPED_TRACE(c.failing);
    OperationRequest request = git_request("Stage", {"add", "b.txt"});
    request.changes = c.changes;
    bool planned = false;
    request.plan = [&](StepRunner&, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
      planned = true;
      return std::vector<GitStep>{};
    };
    auto started = std::chrono::steady_clock::now();
    auto result = fixture.run(std::move(request));
    // The runner must use up its whole 400 ms before it gives up; an earlier return would mean
    // that it did not wait for the lock holder.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error()->message(),
                HasSubstr(std::string("`") + c.failing + "` failed with exit code 128: fatal: Unable to create '" +
                          lock.string() + "': File exists."));
    EXPECT_EQ(result.error()->undo(), nullptr);
    // Whether the hook was called tells the two cases apart: true for the request's own step,
    // false when the journal could not be opened.
    EXPECT_EQ(planned, c.changes == 0);
    EXPECT_EQ(records_of(*fixture.log, c.failing), 1u) << "the lock file is polled, git is not run again";
  }
  // Each pause is twice the one before, up to 500 ms: 25, 50, 100, 200, 400, and then 500 because
  // 800 is over the limit.
  EXPECT_EQ(runner::next_lock_interval(25ms), 50ms);
  std::vector<std::chrono::milliseconds> rounds = {runner::kFirstLockInterval};
  while (rounds.size() < 8) rounds.push_back(runner::next_lock_interval(rounds.back()));
  EXPECT_EQ(rounds, (std::vector<std::chrono::milliseconds>{25ms, 50ms, 100ms, 200ms, 400ms, 500ms, 500ms, 500ms}));
}

TEST_F(LockWait, DoesNotRunAgainWhenHeadMovedMeanwhile) {
  std::string first = fixture.repo.out({"rev-parse", "HEAD"});
  // Puts a second commit with the same tree on `main`. Both commands leave the index alone, so
  // they work although `index.lock` is held.
  fixture.repo.git(
      {"update-ref", "refs/heads/main", fixture.repo.out({"commit-tree", "-p", first, "-m", "x", "HEAD^{tree}"})});
  OperationRequest request = git_request("Stage", {"add", "b.txt"});
  request.changes = 1;
  request.refs = {"refs/heads/main"};
  auto handle = fixture.runner->submit(std::move(request));
  follow(handle, [&](const OperationProgress& p) {
    if (p.kind != Progress::WaitingForLock) return;
    // The branch has to move before the lock is removed. In the other order the runner could find
    // the lock free, see the refs unchanged and run `git add` again.
    fixture.repo.git({"update-ref", "refs/heads/main", first});
    std::filesystem::remove(lock);
  });
  auto result = handle.wait_outcome();
  ASSERT_FALSE(result.has_value());
  // The caller gets the lock error of the first attempt, and the single log record confirms that
  // `git add` was not repeated on the moved branch.
  EXPECT_THAT(result.error()->message(), HasSubstr("index.lock': File exists."));
  EXPECT_EQ(records_of(*fixture.log, "git add b.txt"), 1u);
}

TEST(OperationRunner, ACancelEndsALockWaitAtOnce) {
  // The lock is not removed in this test, so without the cancel the request would wait the full
  // ten seconds. Ending in under eight shows that the cancel cut the wait short.
  RunnerFixture patient{10s};
  patient.repo.write("b.txt", "b\n");
  zorv_testing::write_file(patient.repo.path() / ".git" / "index.lock", "");
  auto handle = patient.runner->submit(git_request("Stage", {"add", "b.txt"}));
  auto started = std::chrono::steady_clock::now();
  follow(handle, [&](const OperationProgress& p) {
    if (p.kind == Progress::WaitingForLock) handle.cancel.cancel();
  });
  auto result = handle.wait_outcome();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->kind(), OperationError::Kind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

TEST(OperationRunner, CancellingTheRunningOperationEndsOnlyItAndTheQueueGoesOn) {
  RunnerFixture fixture;
  EXPECT_EQ(fixture.runner->running_label(), std::nullopt);
  EXPECT_FALSE(fixture.runner->cancel_running()) << "nothing runs yet";
  // `started` tells the test that the script is running, so the cancel meets a live process.
  // `exec` puts `sleep` in the shell's place, which leaves no extra shell between git and the
  // process that has to end.
  auto hung = fixture.runner->submit(git_request("Hang", shell_step("touch started; exec sleep 100000")));
  auto next = fixture.runner->submit(git_request("Next", shell_step("touch ran")));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The deadline keeps a script that did not start from hanging the test; the label check that
  // follows would then report the failure.
  while (!std::filesystem::exists(fixture.repo.path() / "started") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(fixture.runner->running_label(), "Hang");
  EXPECT_TRUE(fixture.runner->cancel_running());
  auto result = hung.wait_outcome();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->kind(), OperationError::Kind::Cancelled);
  ASSERT_TRUE(next.wait_outcome().has_value()) << "the queued operation still runs";
  EXPECT_TRUE(std::filesystem::exists(fixture.repo.path() / "ran"));
  // The outcome and the running label are separate pieces of state, so the test polls for the
  // label to go instead of expecting it to be gone as soon as an outcome arrives.
  while (fixture.runner->running_label() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(fixture.runner->running_label(), std::nullopt);
  EXPECT_FALSE(fixture.runner->cancel_running());
}

TEST(StepLockPath, FindsTheLockFileGitCouldNotCreate) {
  struct Case {
    const char* text;
    std::optional<std::string> path;
  };
  // A path is returned just as git wrote it, relative or absolute, and only if it ends in `.lock`
  // and the reason is `File exists`. With `Permission denied` nobody holds the lock, so waiting
  // would not help.
  const Case cases[] = {
      {"fatal: Unable to create '/repo/.git/index.lock': File exists.", "/repo/.git/index.lock"},
      {"error: Unable to create '.git/refs/heads/main.lock': File exists.", ".git/refs/heads/main.lock"},
      {"fatal: Unable to create '/repo/.git/index.lock': Permission denied", std::nullopt},
      {"fatal: Unable to create '/repo/.git/index': File exists.", std::nullopt},
      {"fatal: Unable to create '.lock': File exists.",
       ""
       ".lock"},
      {"fatal: Unable to create 'lock': File exists.", std::nullopt},
      {"nothing to see", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(runner::lock_path(c.text), c.path) << c.text;
  // This looser check only decides whether a failure is about a held lock at all; the reason
  // separates the two texts here, as both name the same file.
  EXPECT_TRUE(runner::mentions_held_lock("Unable to create 'x.lock': File exists."));
  EXPECT_FALSE(runner::mentions_held_lock("Unable to create 'x.lock': Permission denied"));
}

TEST(OperationRunner, KeepsTheRecordOfTheLastOperationThatChangedSomething) {
  RunnerFixture fixture;
  fixture.repo.commit_file("a.txt", "a\n", "first");
  // Builds a request that creates one branch. The new ref is listed in `refs`, so the journal
  // notes its target both before and after the step.
  auto branch = [](const std::string& name) {
    OperationRequest request = git_request("Create " + name, {"branch", "--", name});
    request.changes = 1;
    request.refs = {"refs/heads/" + name};
    request.undo_kind = UndoKind::named(UndoKind::Tag::CreateBranch, name);
    return request;
  };
  ASSERT_TRUE(fixture.run(branch("feature")).has_value());
  // Copies the record out of the cell, so records published later in the test do not change the
  // one examined here.
  auto record = *fixture.runner->undo().latest();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->label, "Create feature");
  // The branch did not exist when the journal was opened, so its earlier target is empty;
  // afterwards the same entry has one.
  EXPECT_EQ(record->refs_before[0].target, std::nullopt);
  ASSERT_TRUE(record->after.has_value());
  EXPECT_TRUE(record->after->refs[0].target.has_value());
  EXPECT_EQ(record->refusal(), std::nullopt);

  // A failure that changed nothing leaves the record in place.
  auto again = fixture.run(branch("feature"));
  ASSERT_FALSE(again.has_value());
  // The failed attempt still opened a journal, and its error carries that record even though the
  // record is not published.
  ASSERT_NE(again.error()->undo(), nullptr);
  EXPECT_EQ(fixture.runner->undo().latest()->value().label, "Create feature");

  // A failure after HEAD moved replaces it with one that cannot be undone.
  OperationRequest moved =
      OperationRequest("Move").with_step({"checkout", "-q", "-b", "moved"}).with_step({"rev-parse", "nope"});
  // The first step switches HEAD to a new branch and the second fails, so the repository is left
  // half way through the operation. The record published for it therefore refuses to be undone.
  moved.changes = 1;
  moved.undo_kind = UndoKind::of(UndoKind::Tag::Checkout);
  ASSERT_FALSE(fixture.run(std::move(moved)).has_value());
  auto unfinished = *fixture.runner->undo().latest();
  EXPECT_EQ(unfinished->label, "Move");
  EXPECT_EQ(unfinished->refusal(), UndoRefusal::of(UndoRefusal::Kind::NotFinished));

  // An index change records the index tree before and after.
  fixture.repo.write("c.txt", "c\n");
  OperationRequest commit =
      OperationRequest("Commit").with_step({"add", "c.txt"}).with_step({"commit", "-q", "-m", "c"});
  // The value 7 includes the 2 that makes the journal record the index tree; the requests with 1
  // above do not trigger that.
  commit.changes = 7;
  commit.undo_kind = UndoKind::of(UndoKind::Tag::Commit);
  auto committed = fixture.run(std::move(commit));
  ASSERT_TRUE(committed.has_value());
  const UndoRecordPtr& kept = (*committed)->undo;
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->index_tree_before.has_value());
  ASSERT_TRUE(kept->after->index_tree.has_value());
  EXPECT_NE(kept->index_tree_before, kept->after->index_tree);
  // Right after a commit of everything staged, the index holds the same content as the new commit,
  // so the two tree ids must match.
  EXPECT_EQ(kept->after->index_tree->hex(), fixture.repo.out({"rev-parse", "HEAD^{tree}"}));
  EXPECT_EQ(kept->refusal(), std::nullopt);
  EXPECT_EQ(fixture.runner->undo().latest()->value().label, "Commit");
  // Both calls come from the commit request, one before its steps and one after them.
  EXPECT_EQ(records_of(*fixture.log, "git write-tree"), 2u);
}

TEST(OperationRunner, SubmittingWhileTheWorkerEndsStillRuns) {
  RunnerFixture fixture;
  // The worker thread ends when the queue is empty, and each round submits just after the previous
  // outcome, when the worker may be on its way out. A request that was queued without a new worker
  // being started would not get an outcome. Forty rounds give that narrow moment many chances to
  // occur.
  for (int i = 0; i < 40; ++i) {
    auto result = fixture.run(git_request("Quick", {"rev-parse", "--git-dir"}));
    ASSERT_TRUE(result.has_value()) << i;
  }
}

// Makes every attempt to start a worker thread report failure, which forces the runner onto its
// fallbacks. The replacement is global to the process, so TearDown must take it out again or later
// tests would run without threads.
class NoThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::set_spawn_thread_for_test([](std::string, std::function<void()>) { return false; });
  }
  void TearDown() override { detail::set_spawn_thread_for_test(nullptr); }
};

TEST_F(NoThreads, ThePoolRunsTheQueueWhenNoThreadStarts) {
  zorv_testing::GitRepo repo;
  // Tasks given to this pool stay queued until the test calls the receiver, so both requests can
  // be submitted before anything runs.
  auto [pool, receiver] = RepoWorkers::channel();
  auto runner = OperationRunner::create(repo.path(), CommandLog::create(10), pool, kLockWait, kKillGrace, {});
  auto first = runner->submit(git_request("One", {"rev-parse", "--git-dir"}));
  auto second = runner->submit(git_request("Two", {"rev-parse", "--git-dir"}));
  EXPECT_EQ(receiver.queued(), 1u) << "one task runs the whole queue";
  // Runs the queue on the test's own thread. It must come before the waits below, which would
  // otherwise block with nobody left to do the work.
  EXPECT_EQ(receiver.run_until_idle(), 1u);
  EXPECT_TRUE(first.wait_outcome().has_value());
  EXPECT_TRUE(second.wait_outcome().has_value());
}

TEST_F(NoThreads, WithoutThreadOrPoolTheQueueFailsInsteadOfHanging) {
  zorv_testing::GitRepo repo;
  // Only the sending half is kept. The receiver dies with the temporary pair, so the pool can no
  // longer take the task.
  auto pool = RepoWorkers::channel().first;  // its receiver is gone
  auto runner = OperationRunner::create(repo.path(), CommandLog::create(10), pool, kLockWait, kKillGrace, {});
  // The second round matters: if the runner still believed it had a worker after the first
  // failure, it would queue the request and the wait would not end.
  for (int i = 0; i < 2; ++i) {
    auto result = runner->submit(git_request("Stranded", {"status"})).wait_outcome();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error()->message(), "could not start a thread to run the operation");
  }
  // With normal thread start restored, the same runner must recover; the earlier failures may not
  // leave it unusable.
  detail::set_spawn_thread_for_test(nullptr);
  EXPECT_TRUE(runner->submit(git_request("Later", {"rev-parse", "--git-dir"})).wait_outcome().has_value());
}

TEST(OperationRunner, AFolderRunnerTellsItsObserverAboutFailuresOnly) {
  zorv_testing::TempDir folder;
  auto [pool, receiver] = RepoWorkers::channel();
  std::vector<std::string> seen;
  // `seen` is filled by the runner and read right after `wait_outcome`, so the test depends on the
  // failure callback having run before the outcome becomes visible.
  auto runner = OperationRunner::for_folder(folder.path(), CommandLog::create(10), pool,
                                            [&](const OperationError& error) { seen.push_back(error.message()); });
  ASSERT_TRUE(runner->submit(git_request("Version", {"--version"})).wait_outcome().has_value());
  EXPECT_TRUE(seen.empty());
  // The folder is not a repository, so `rev-parse --git-dir` fails here, while `--version` above
  // needs no repository and succeeds.
  auto failed = runner->submit(git_request("Status", {"rev-parse", "--git-dir"})).wait_outcome();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(seen, std::vector<std::string>{failed.error()->message()});
}

TEST(OperationHandle, ACellThatClosesWhileRunningGivesNoResult) {
  // A default OperationOutcome stands for an operation that has not ended, so polling gives an
  // empty optional and not an error.
  auto [outcome, reader] = refresh::ResultCell<OperationOutcome>::create(OperationOutcome{});
  OperationHandle handle;
  handle.outcome = std::move(reader);
  EXPECT_FALSE(handle.poll_outcome(zorv_base::Waker()).has_value());
  // Assigning an empty cell drops the publishing side, which closes the cell for its reader.
  outcome = {};
  auto result = handle.poll_outcome(zorv_base::Waker());
  // The result has two layers: the outer optional says that waiting is over, the inner expected
  // says whether the operation succeeded. Here waiting is over and the inner value is an error.
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error()->message(), "the operation ended without a result");

  // A finished outcome that was read before the cell closed is still the result.
  auto [done_cell, done_reader] = refresh::ResultCell<OperationOutcome>::create(OperationOutcome{});
  OperationHandle done;
  done.outcome = std::move(done_reader);
  done_cell.publish(OperationOutcome{OperationOutcome::Kind::Done, std::make_shared<OperationOutput>(), nullptr});
  done_cell = {};
  // Waiting twice must give the same success, as the published outcome stays readable after the
  // cell has closed and the first read does not use it up.
  EXPECT_TRUE(done.wait_outcome().has_value());
  EXPECT_TRUE(done.wait_outcome().has_value());

  // A cell that never held an outcome is still running, and gives NoResult once closed.
  auto [empty_cell, empty_reader] =
      refresh::ResultCell<OperationOutcome>::create(std::shared_ptr<const OperationOutcome>());
  OperationHandle empty;
  // The latest value in this cell is a null pointer, so the handle has to test for null before it
  // looks at the outcome's kind.
  empty.outcome = std::move(empty_reader);
  EXPECT_FALSE(empty.poll_outcome(zorv_base::Waker()).has_value());
  empty_cell = {};
  auto none = empty.poll_outcome(zorv_base::Waker());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace zorv_git::operation
