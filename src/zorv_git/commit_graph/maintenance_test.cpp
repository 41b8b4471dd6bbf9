#include "zorv_git/commit_graph/maintenance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "testing/git_repo.h"

namespace zorv_git::commit_graph {
namespace {

using namespace std::chrono_literals;
using Kind = CommitGraphStatus::Kind;

TEST(CommitGraphRetry, DelaysDoubleUpToThirtySeconds) {
  struct Case {
    std::chrono::nanoseconds base;
    std::vector<std::chrono::nanoseconds> delays;  // after attempts 1, 2, ...
  };
  const Case cases[] = {
      {1s, {1s, 2s, 4s, 8s, 16s, 30s, 30s}},
      {1ms, {1ms, 2ms, 4ms}},
      {40s, {40s, 40s}},  // a base above the cap is the cap
      {0s, {0s, 0s}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.delays.size(); ++i) {
      EXPECT_EQ(retry_delay(c.base, static_cast<uint32_t>(i + 1)), c.delays[i])
          << c.base.count() << " attempt " << i + 1;
    }
  }
  // From the seventeenth attempt on, the doubling stops (and nothing overflows).
  EXPECT_EQ(retry_delay(1ns, 17), 65536ns);
  EXPECT_EQ(retry_delay(1ns, 100), 65536ns);
  EXPECT_EQ(retry_delay(std::chrono::nanoseconds::max(), 20), std::chrono::nanoseconds::max());
}

TEST(CommitGraphRetry, KnowsGitsComplaintAboutATakenLock) {
  EXPECT_TRUE(says_lock_taken(
      "fatal: Unable to create '/r/.git/objects/info/commit-graphs/commit-graph-chain.lock': File exists."));
  EXPECT_FALSE(says_lock_taken("error: unable to create leading directories of .git/objects/info/commit-graphs"));
  EXPECT_FALSE(says_lock_taken("fatal: File exists"));
}

// Upkeep over a repository with a few commits; statuses are awaited on the cell.
struct Upkeep {
  zorv_testing::GitRepo repo;
  std::shared_ptr<CommitGraphMaintenance> maintenance;
  refresh::ResultReader<CommitGraphStatus> reader;
  std::shared_ptr<operation::CommandLog> log = operation::CommandLog::create(10);
  GitRepo opened;

  explicit Upkeep(OpenOptions options = {}) : opened(open_after_commits(repo)) {
    options.command_log = log;
    maintenance = CommitGraphMaintenance::create(repo.path(), options);
    reader = maintenance->reader();
  }
  ~Upkeep() {
    if (maintenance) maintenance->close();
  }

  static GitRepo open_after_commits(zorv_testing::GitRepo& repo) {
    repo.commit_file("a", "1\n", "c1");
    repo.commit_file("a", "2\n", "c2");
    return *GitRepo::open(repo.path());
  }
  // Waits for a status of `kind` (statuses in between may be skipped).
  CommitGraphStatus wait_for(Kind kind) {
    for (;;) {
      auto poll = reader.wait_newer(30s);
      if (!poll.is_value()) {
        ADD_FAILURE() << "no status came";
        return {};
      }
      if (poll.value->kind == kind) return *poll.value;
    }
  }
  uint64_t versions() {
    reader.wait_newer(0s);
    return reader.last_seen();
  }
  size_t commands() const { return log->records().size(); }
};

OpenOptions with(uint64_t threshold, std::chrono::nanoseconds delay = 1ms, uint32_t attempts = 8) {
  OpenOptions options;
  options.commit_graph_threshold = threshold;
  options.commit_graph_delay = delay;
  options.commit_graph_attempts = attempts;
  return options;
}

TEST(CommitGraphMaintenance, AsksForAWriteOnceTheThresholdIsReached) {
  Upkeep u;  // the threshold of 2000 commits
  const uint64_t initial = u.versions();
  u.maintenance->note_load(0, 1999, u.opened);
  EXPECT_EQ(u.versions(), initial);
  u.maintenance->note_load(0, 2000, u.opened);
  EXPECT_EQ(u.versions(), initial + 1);
  EXPECT_EQ(u.maintenance->latest()->kind, Kind::Skipped);  // the graph pane has not painted yet
  EXPECT_EQ(u.commands(), 0u);
}

TEST(CommitGraphMaintenance, WritesWhenEnabledAndMovesTheBaseline) {
  Upkeep u(with(0));  // a threshold of 0 counts as 1
  // Shared with the callback, which the writer may still be calling when the test ends.
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto written = std::make_shared<std::promise<void>>();
  std::future<void> first = written->get_future();
  u.maintenance->set_on_written([calls, written] {
    if (++*calls == 1) written->set_value();
  });
  u.maintenance->note_load(0, 1, u.opened);
  EXPECT_EQ(u.maintenance->latest()->kind, Kind::Skipped);
  u.maintenance->enable_writing();
  u.wait_for(Kind::Written);
  EXPECT_EQ(u.maintenance->generation(), 1u);
  EXPECT_EQ(first.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(std::filesystem::exists(u.repo.path() / ".git/objects/info/commit-graphs/commit-graph-chain"));
  auto records = u.log->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->args, (std::vector<std::string>{"commit-graph", "write", "--reachable", "--split"}));
  EXPECT_TRUE(records[0]->background);

  // A load that started before the write is stale; the first load after it takes the
  // baseline, so only commits beyond that count.
  const uint64_t settled = u.versions();
  u.maintenance->note_load(0, 50, u.opened);
  u.maintenance->note_load(1, 7, u.opened);
  EXPECT_EQ(u.versions(), settled);
  u.maintenance->set_on_written([] {});  // set once: the first one stays
  u.maintenance->note_load(1, 8, u.opened);
  u.wait_for(Kind::Written);
  EXPECT_EQ(u.maintenance->generation(), 2u);
  EXPECT_EQ(u.commands(), 2u);
}

TEST(CommitGraphMaintenance, WaitsWhileAGitLockIsHeldAndGivesUpAfterTheLastAttempt) {
  Upkeep u(with(1, 1ms, 4));
  zorv_testing::write_file(u.repo.path() / ".git" / "index.lock", "");
  u.maintenance->enable_writing();
  u.maintenance->note_load(0, 1, u.opened);
  u.wait_for(Kind::GaveUp);
  EXPECT_EQ(u.commands(), 0u);  // git never ran beside the lock
  // Giving up is not failing: the next load asks again, and without the lock it writes.
  std::filesystem::remove(u.repo.path() / ".git" / "index.lock");
  u.maintenance->note_load(0, 1, u.opened);
  u.wait_for(Kind::Written);
}

TEST(CommitGraphMaintenance, ClosingEndsASleepingWriterAtOnce) {
  auto u = std::make_unique<Upkeep>(with(1, 1h));
  zorv_testing::write_file(u->repo.path() / ".git" / "packed-refs.lock", "");
  u->maintenance->enable_writing();
  u->maintenance->note_load(0, 1, u->opened);
  EXPECT_EQ(u->wait_for(Kind::Waiting).attempt, 1u);
  auto reader = u->reader;
  u->maintenance->close();
  u->maintenance.reset();
  // The writer lets go of the upkeep only when it ends; then the cell closes.
  for (;;) {
    auto poll = reader.wait_newer(30s);
    ASSERT_FALSE(poll.is_pending());
    if (poll.is_closed()) break;
    EXPECT_EQ(poll.value->kind, Kind::Waiting);
  }
  EXPECT_EQ(u->commands(), 0u);
}

TEST(CommitGraphMaintenance, AnyOtherGitFailureEndsUpkeep) {
  Upkeep u(with(1));
  // A file where git wants its folder of split graphs.
  zorv_testing::write_file(u.repo.path() / ".git/objects/info/commit-graphs", "");
  u.maintenance->enable_writing();
  u.maintenance->note_load(0, 1, u.opened);
  u.wait_for(Kind::WriteFailed);
  EXPECT_EQ(u.maintenance->generation(), 0u);
  ASSERT_EQ(u.commands(), 1u);
  std::filesystem::remove(u.repo.path() / ".git/objects/info/commit-graphs");
  const uint64_t after = u.versions();
  u.maintenance->note_load(0, 100, u.opened);
  EXPECT_EQ(u.versions(), after);
  EXPECT_EQ(u.commands(), 1u);
}

TEST(CommitGraphMaintenance, AWriterThatCannotStartEndsUpkeep) {
  detail::set_spawn_for_test([](std::string, std::function<void()>) { return false; });
  Upkeep u(with(1));
  u.maintenance->enable_writing();
  u.maintenance->note_load(0, 1, u.opened);
  detail::set_spawn_for_test(nullptr);
  EXPECT_EQ(u.maintenance->latest()->kind, Kind::WriteFailed);
  const uint64_t after = u.versions();
  u.maintenance->note_load(0, 5, u.opened);
  EXPECT_EQ(u.versions(), after);
}

}  // namespace
}  // namespace zorv_git::commit_graph
