/*
 * Runs real git children that hang and checks how quitting ends them: by TERM when the child obeys
 * it, by KILL when it does not, and whether index.lock is removed afterwards. HungGit runs git on
 * a thread of its own, so that the test can call end_running_children while run_git is still busy.
 * The closed state is shared by the whole process, so HungGit's destructor joins the thread and
 * then lets children start again for the next case.
 */
#include "zorv_git/cli/children.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_git/cli/run_git.h"

namespace zorv_git::cli {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using operation::CommandLog;

// A git child running `script` (through an alias, in the work tree) on a thread of its own,
// until it has written "ready" on standard error.
struct HungGit {
  std::shared_ptr<CommandLog> log = CommandLog::create(10);
  CancelToken token;
  std::atomic<bool> ready{false};
  std::optional<std::expected<GitOutput, GitError>> result;
  std::thread thread;

  HungGit(const std::filesystem::path& folder, const std::string& script) {
    thread = std::thread([this, folder, script] {
      result = run_git(GitInvocation{folder, {"-c", "alias.sh-run=!" + script, "sh-run"}, false, false}, *log,
                       GitRunOptions{{}, {}, 2s}, token, [this](std::string_view chunk) {
                         if (chunk.find("ready") != std::string_view::npos) ready = true;
                       });
    });
    // Gives up after 2000 looks of 5 ms, about 10 seconds. The loop can end without the child
    // being ready, so the tests check that themselves.
    for (int i = 0; i < 2000 && !ready; ++i) std::this_thread::sleep_for(5ms);
  }
  ~HungGit() {
    if (thread.joinable()) thread.join();
    detail::reopen_for_test();
  }
};

TEST(EndRunningChildren, TermEndsAHungGitAndNoChildStartsAfterwards) {
  zorv_testing::GitRepo repo;
  HungGit hung(repo.path(), "echo ready >&2; sleep 600");
  ASSERT_TRUE(hung.ready);
  EXPECT_EQ(detail::running_children(), 1u);
  // The grace is 5 s, so an end within 4 s shows that the wait stopped when the child was
  // forgotten.
  const auto started = std::chrono::steady_clock::now();
  EndedChildren ended = end_running_children(5s);
  EXPECT_EQ(ended.terminated, 1u);
  EXPECT_EQ(ended.killed, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "TERM was enough";
  // The join puts the thread's write of the result before the reads below.
  hung.thread.join();
  ASSERT_TRUE(hung.result && hung.result->has_value());
  EXPECT_NE((*hung.result)->code, 0);
  EXPECT_EQ(detail::running_children(), 0u);

  CancelToken token;
  auto after = run_git(GitInvocation{repo.path(), {"status"}, false, false}, *hung.log, GitRunOptions{}, token, {});
  ASSERT_FALSE(after.has_value()) << "nothing starts once the program quits";
  EXPECT_THAT(after.error().message(), HasSubstr("git status"));
}

TEST(EndRunningChildren, AGitDeafToTermIsKilledAndOnlyALockItLeftIsRemoved) {
  struct Case {
    const char* what;
    bool lock_before;  // index.lock was there before the child started
    bool other_git;    // another git process works in the repository
    bool removed;
  };
  const Case cases[] = {
      {"the child made the lock", false, false, true},
      {"the lock is older than the child", true, false, false},
      {"another git works in the repository", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zorv_testing::GitRepo repo;
    const auto lock = repo.path() / ".git" / "index.lock";
    if (c.lock_before) {
      std::ofstream(lock) << "";
      // An hour back puts the file's time well before the child's start, far beyond the tick of
      // the coarse clock.
      std::filesystem::last_write_time(lock, std::filesystem::file_time_type::clock::now() - 1h);
    }
    zorv_testing::TempDir bin;
    std::optional<Child> other;
    if (c.other_git) {
      // A copy of sleep named git shows "git" as its command in /proc, which is what the scan goes
      // by.
      std::filesystem::copy_file("/bin/sleep", bin.path() / "git");
      ChildCommand command;
      command.program = (bin.path() / "git").string();
      command.args = {"600"};
      command.folder = repo.path();
      // Started without start_recorded, so it is not in the table, gets no signal, and the count
      // of killed children stays 1.
      auto started = start_child(command);
      ASSERT_TRUE(started.has_value());
      other = std::move(*started);
    }
    // Shell and sleep both ignore TERM: only KILL ends them, and git's own clean-up never runs.
    const std::string touch = c.lock_before ? "" : "touch .git/index.lock; ";
    // The lock is touched before "ready" is written, so it exists once ready is seen.
    HungGit hung(repo.path(), "trap '' TERM; " + touch + "echo ready >&2; while :; do sleep 0.05; done");
    ASSERT_TRUE(hung.ready);
    EndedChildren ended = end_running_children(300ms);
    EXPECT_EQ(ended.killed, 1u);
    EXPECT_EQ(std::filesystem::exists(lock), !c.removed);
    EXPECT_EQ(ended.removed_locks.size(), c.removed ? 1u : 0u);
    if (other) {
      ::kill(other->pid, SIGKILL);
      wait_child(*other);
    }
  }
}

}  // namespace
}  // namespace zorv_git::cli
