#include "zorv_git/cli/run_git.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace zorv_git::cli {
namespace {

using namespace std::chrono_literals;
using operation::CommandFinished;
using operation::CommandLog;
using operation::CommandStartFailed;
using ::testing::HasSubstr;
using ::testing::Not;

struct RunResult {
  std::expected<GitOutput, GitError> result;
  std::string callback_stderr;
  size_t callback_chunks = 0;
};

RunResult run(const std::filesystem::path& folder, std::vector<std::string> args, CommandLog& log,
              GitRunOptions options = {}, CancelToken* token = nullptr, bool low_priority = false) {
  CancelToken own;
  RunResult out;
  out.result = run_git(GitInvocation{folder, std::move(args), false, low_priority}, log, options, token ? *token : own,
                       [&](std::string_view chunk) {
                         out.callback_stderr += chunk;
                         ++out.callback_chunks;
                       });
  return out;
}

// A git alias that runs a shell command: git passes its own arguments after it.
std::vector<std::string> shell_alias(const std::string& script, std::vector<std::string> args = {}) {
  std::vector<std::string> all = {"-c", "alias.sh-run=!" + script, "sh-run"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Whether the process is gone (or only a zombie waiting for its reaper).
bool process_ended(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

pid_t wait_for_pid_file(const std::filesystem::path& file) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

TEST(RunGit, FeedsAndReadsSeveralMebibytesBothWaysWithoutStalling) {
  zorv_testing::GitRepo repo;
  auto log = CommandLog::create(10);
  std::string input;
  for (int i = 0; input.size() < 6u * 1024 * 1024; ++i) input += "line " + std::to_string(i) + " of the input\n";

  // tee writes everything to standard output and standard error at once, so a runner that
  // reads one stream to its end before the other would stall with full pipes.
  RunResult r = run(repo.path(), shell_alias("tee /dev/stderr"), *log, GitRunOptions{input, {}, 2s});
  ASSERT_TRUE(r.result.has_value()) << r.result.error().message();
  EXPECT_EQ(r.result->code, 0);
  EXPECT_FALSE(r.result->killed);
  EXPECT_EQ(r.result->stdout_bytes, input);
  EXPECT_EQ(r.result->stderr_text, input.substr(0, input.size() - 1)) << "trailing white space is removed";
  EXPECT_EQ(r.callback_stderr, input);
  EXPECT_GT(r.callback_chunks, 1u);

  auto records = log->records();
  ASSERT_EQ(records.size(), 1u);
  const auto& done = std::get<CommandFinished>(*records[0]->finish);
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_LE(done.stdout_excerpt.size(), 4096u);
  EXPECT_EQ(done.stderr_text.size(), 16384u);
}

TEST(RunGit, AnEmptyInputIsClosedAtOnceAndNoInputIsTheNullDevice) {
  zorv_testing::GitRepo repo;
  auto log = CommandLog::create(10);
  for (const auto& input : {std::optional<std::string>(""), std::optional<std::string>()}) {
    RunResult r = run(repo.path(), shell_alias("wc -c"), *log, GitRunOptions{input, {}, 2s});
    ASSERT_TRUE(r.result.has_value());
    EXPECT_EQ(std::string(r.result->stdout_bytes), "0\n");
  }
}

TEST(RunGit, ReportsFailuresWithTheirCodeAndStandardError) {
  zorv_testing::GitRepo repo;
  auto log = CommandLog::create(10);
  RunResult r = run(repo.path(), {"rev-parse", "--verify", "no-such-ref"}, *log);
  ASSERT_TRUE(r.result.has_value());
  EXPECT_EQ(r.result->code, 128);
  EXPECT_FALSE(r.result->success());
  EXPECT_EQ(r.result->stderr_text, "fatal: Needed a single revision");

  auto records = log->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->plain_line(), "git rev-parse --verify no-such-ref");
  EXPECT_EQ(records[0]->folder, repo.path());
  EXPECT_FALSE(records[0]->background);
  EXPECT_EQ(std::get<CommandFinished>(*records[0]->finish).stderr_text, "fatal: Needed a single revision");
}

TEST(RunGit, AChildThatCannotStartIsRecordedAsNotStarted) {
  zorv_testing::TempDir dir;
  auto log = CommandLog::create(10);
  RunResult r = run(dir.path() / "missing", {"status"}, *log);
  ASSERT_FALSE(r.result.has_value());
  EXPECT_EQ(r.result.error().kind(), GitError::Kind::GitNotStarted);
  EXPECT_EQ(r.result.error().message(), "could not run `git status`");

  auto records = log->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::get<CommandStartFailed>(*records[0]->finish).message, "No such file or directory");
}

TEST(RunGit, LowPriorityRunsAtNiceness19AndWithoutNiceRunsPlainGit) {
  zorv_testing::GitRepo repo;
  auto log = CommandLog::create(10);
  RunResult niced = run(repo.path(), shell_alias("nice"), *log, {}, nullptr, true);
  ASSERT_TRUE(niced.result.has_value());
  EXPECT_EQ(niced.result->stdout_bytes, "19\n");

  // A PATH that holds git and nothing else.
  zorv_testing::TempDir bin;
  auto git = zorv_testing::run({"sh", "-c", "command -v git"}).out;
  std::filesystem::create_symlink(git.substr(0, git.find('\n')), bin.path() / "git");
  RunResult plain = run(repo.path(), {"rev-parse", "--is-inside-work-tree"}, *log,
                        GitRunOptions{{}, {{"PATH", bin.path()}}, 2s}, nullptr, true);
  ASSERT_TRUE(plain.result.has_value()) << plain.result.error().message();
  EXPECT_EQ(plain.result->stdout_bytes, "true\n");
}

TEST(RunGit, CancellingEndsTheWholeProcessGroup) {
  zorv_testing::GitRepo repo;
  auto log = CommandLog::create(10);
  struct Case {
    const char* name;
    std::string script;  // starts a grandchild and writes its pid to the file named by $1
  };
  const Case cases[] = {
      // The background sleep ignores INT (as asynchronous commands of a shell do): TERM ends it.
      {"ends at TERM", "f() { sleep 30 & echo $! > \"$1\"; wait; }; f"},
      // Everything ignores INT and TERM: only KILL ends it.
      {"ends at KILL", "f() { trap '' INT TERM; sleep 30 & echo $! > \"$1\"; wait; }; f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zorv_testing::TempDir dir;
    auto pid_file = dir.path() / "pid";
    CancelToken token;
    CancelSender sender = token.cancel_sender();
    std::thread canceller([&] {
      wait_for_pid_file(pid_file);
      sender.cancel();
      sender.cancel();  // a second cancel does not restart the escalation
    });
    auto started = std::chrono::steady_clock::now();
    RunResult r =
        run(repo.path(), shell_alias(c.script, {pid_file.string()}), *log, GitRunOptions{{}, {}, 100ms}, &token);
    canceller.join();
    ASSERT_TRUE(r.result.has_value());
    EXPECT_TRUE(r.result->killed);
    EXPECT_NE(r.result->code, 0);
    EXPECT_TRUE(token.cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the grandchild's sleep did not hold the run";
    pid_t grandchild = wait_for_pid_file(pid_file);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_ended(grandchild));
  }
}

// A child that ignores INT and TERM is killed and cannot remove its lock file: the run removes
// the one it made, never one that was there before it.
TEST(RunGit, ACancelThatNeedsKillRemovesOnlyTheLockTheChildMade) {
  struct Case {
    const char* name;
    bool there_before;
  };
  for (const Case& c : {Case{"made by the child", false}, Case{"someone else's", true}}) {
    SCOPED_TRACE(c.name);
    zorv_testing::GitRepo repo;
    auto log = CommandLog::create(10);
    const auto lock = repo.path() / ".git" / "index.lock";
    if (c.there_before) {
      zorv_testing::write_file(lock, "");
      std::filesystem::last_write_time(lock, std::filesystem::file_time_type::clock::now() - 1h);
    }
    zorv_testing::TempDir dir;
    auto pid_file = dir.path() / "pid";
    CancelToken token;
    CancelSender sender = token.cancel_sender();
    std::thread canceller([&] {
      wait_for_pid_file(pid_file);
      sender.cancel();
    });
    RunResult r = run(repo.path(),
                      shell_alias("f() { trap '' INT TERM; [ -e .git/index.lock ] || : > .git/index.lock; "
                                  "echo $$ > \"$1\"; while :; do sleep 1; done; }; f",
                                  {pid_file.string()}),
                      *log, GitRunOptions{{}, {}, 100ms}, &token);
    canceller.join();
    ASSERT_TRUE(r.result.has_value());
    EXPECT_TRUE(r.result->killed);
    EXPECT_EQ(std::filesystem::exists(lock), c.there_before);
  }
}

TEST(RunGit, ATokenCancelledBeforeTheRunStopsTheChildAtOnce) {
  zorv_testing::GitRepo repo;
  auto log = CommandLog::create(10);
  CancelToken token;
  token.cancel_sender().cancel();
  ASSERT_TRUE(token.wait(0ns));
  RunResult r = run(repo.path(), shell_alias("sleep 30"), *log, GitRunOptions{{}, {}, 100ms}, &token);
  ASSERT_TRUE(r.result.has_value());
  EXPECT_TRUE(r.result->killed);
}

TEST(CancelToken, WaitSeesACancelOnceAndForEverAndDropsStrayChunks) {
  CancelToken token;
  EXPECT_FALSE(token.wait(0ns));
  EXPECT_FALSE(token.wait(10ms));
  token.sender().send(GitIoMessage{GitIoMessage::Kind::Stdout, "stray", 7});
  token.sender().send(GitIoMessage{GitIoMessage::Kind::Closed, {}, 7});
  EXPECT_FALSE(token.wait(0ns));
  CancelSender handle = token.cancel_sender();
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    handle.cancel();
  });
  EXPECT_TRUE(token.wait(10s));
  later.join();
  EXPECT_TRUE(token.wait(0ns));
  EXPECT_TRUE(token.cancelled());
}

TEST(SignalProcessGroup, WithoutTheKillProgramTheChildItselfIsKilled) {
  ChildCommand command;
  command.program = "sleep";
  command.args = {"30"};
  command.own_process_group = true;
  auto child = start_child(command);
  ASSERT_TRUE(child.has_value());
  detail::signal_process_group_with("/nonexistent/kill", Signal::Int, *child);
  WaitResult waited = wait_child(*child);
  ASSERT_TRUE(waited.ok);
  ASSERT_TRUE(WIFSIGNALED(waited.raw_status));
  EXPECT_EQ(WTERMSIG(waited.raw_status), SIGKILL);
  EXPECT_FALSE(waited.exit_code().has_value());
}

TEST(BuildGitCommand, LowPriorityGoesThroughNiceAndBackgroundSetsTheLocale) {
  struct Case {
    bool background;
    bool low_priority;
    const char* program;
    std::vector<std::string> args;
    bool c_locale;
  };
  const Case cases[] = {
      {false, false, "git", {"status"}, false},
      {true, false, "git", {"status"}, true},
      {false, true, "nice", {"-n", "19", "git", "status"}, false},
      {true, true, "nice", {"-n", "19", "git", "status"}, true},
  };
  for (const Case& c : cases) {
    GitInvocation invocation{"/repo", {"status"}, c.background, c.low_priority};
    ChildCommand command = build_git_command(invocation, c.low_priority);
    EXPECT_EQ(command.program, c.program);
    EXPECT_EQ(command.args, c.args);
    EXPECT_EQ(command.folder, std::filesystem::path("/repo"));
    bool has_locale = false;
    for (const auto& [name, value] : command.env) has_locale = has_locale || (name == "LC_ALL" && value == "C");
    EXPECT_EQ(has_locale, c.c_locale);
  }
}

// git, and nice before it, are looked up in the repository's folder through an empty or a
// relative PATH entry: a program of that name there never runs, neither for this process's
// look-up nor for the child's.
TEST(CaptureGit, AProgramInTheRepositoryNamedLikeGitNeverRuns) {
  zorv_testing::GitRepo repo;
  const std::string head = repo.commit_file("a.txt", "a\n", "first");
  for (const char* name : {"git", "nice"}) {
    zorv_testing::write_file(repo.path() / name,
                             "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\necho " + std::string(40, '0') + "\n");
    std::filesystem::permissions(repo.path() / name, std::filesystem::perms::owner_all);
  }
  const std::string inherited = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(repo.path());
  ::setenv("PATH", (":.:" + inherited).c_str(), 1);
  auto log = CommandLog::create(10);
  for (bool low_priority : {false, true}) {
    SCOPED_TRACE(low_priority ? "through nice" : "git itself");
    auto got = capture_git(GitInvocation{repo.path(), {"rev-parse", "HEAD"}, true, low_priority}, *log);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, head + "\n");
  }
  ::setenv("PATH", inherited.c_str(), 1);
  std::filesystem::current_path(before);
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "ran"));
}

TEST(RunGitOutput, DecodingAndTheLogExcerpt) {
  EXPECT_EQ(decode_stderr("bad \xff byte\n\n"), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(log_excerpt(std::string("\0a\0b  \n", 7)),
            "\xE2\x90\x80"
            "a\xE2\x90\x80"
            "b");
  std::string big(20000, 'x');
  EXPECT_EQ(log_excerpt(big), std::string(4096, 'x'));
  std::string spaced = std::string(4000, 'y') + std::string(200, ' ') + "z";
  EXPECT_EQ(log_excerpt(spaced), std::string(4000, 'y')) << "the cut comes before the trim";
}

TEST(CaptureGit, GivesStandardOutputOrTheGitFailure) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "a\n", "first");
  auto log = CommandLog::create(10);
  GitInvocation ok{repo.path(), {"ls-files", "-z"}, true, true};
  auto listed = capture_git(ok, *log);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  EXPECT_EQ(*listed, std::string("a.txt\0", 6));

  auto failed = capture_git(GitInvocation{repo.path(), {"cat-file", "-e", "nope"}, true, true}, *log);
  ASSERT_FALSE(failed.has_value());
  const auto* git = failed.error().as<GitError::Git>();
  ASSERT_NE(git, nullptr);
  EXPECT_EQ(git->command, "git cat-file -e nope");
  EXPECT_EQ(git->code, 128);
  EXPECT_THAT(git->stderr_text, HasSubstr("Not a valid object name nope"));

  auto records = log->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0]->background);
  EXPECT_EQ(std::get<CommandFinished>(*records[0]->finish).stdout_excerpt, "a.txt\xE2\x90\x80");
}

TEST(RunGit, CredentialsInAUrlReachOnlyTheChild) {
  zorv_testing::GitRepo repo;
  auto log = CommandLog::create(10);
  std::string url = "https://user:s3cret@example.com/repo.git";
  RunResult echoed = run(repo.path(), shell_alias("echo", {url}), *log);
  ASSERT_TRUE(echoed.result.has_value());
  EXPECT_EQ(echoed.result->stdout_bytes, url + "\n") << "the child gets the real argument";

  // Port 9 on the loopback address refuses at once.
  auto failed =
      capture_git(GitInvocation{repo.path(), {"ls-remote", "https://user:s3cret@127.0.0.1:9/r.git"}, true, true}, *log);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().message(), Not(HasSubstr("s3cret")));
  EXPECT_THAT(failed.error().message(), HasSubstr("https://***@127.0.0.1:9/r.git"));

  for (const auto& record : log->records()) {
    EXPECT_THAT(record->shell_line(true), Not(HasSubstr("s3cret")));
    const auto& done = std::get<CommandFinished>(*record->finish);
    EXPECT_THAT(done.stdout_excerpt, Not(HasSubstr("s3cret")));
    EXPECT_THAT(done.stderr_text, Not(HasSubstr("s3cret")));
  }
  EXPECT_THAT(std::get<CommandFinished>(*log->records()[0]->finish).stdout_excerpt,
              HasSubstr("https://***@example.com/repo.git"));
}

}  // namespace
}  // namespace zorv_git::cli
