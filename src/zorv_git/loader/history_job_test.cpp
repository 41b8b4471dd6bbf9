#include "zorv_git/loader/history_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "testing/fixtures.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_base/error.h"

namespace zorv_git::loader {
namespace {

using refresh::RefreshToken;
using refresh::WatchState;

std::shared_ptr<commit_graph::CommitGraphMaintenance> maintenance_for(const std::filesystem::path& path) {
  return commit_graph::CommitGraphMaintenance::create(path, OpenOptions{});
}

// A Refresher whose history callback only drops its tokens; watching only when asked.
std::shared_ptr<refresh::Refresher> refresher_on(const RepoWorkers& workers, bool watch = false) {
  OpenOptions options;
  options.watch = watch;
  return refresh::Refresher::create(
      workers, std::make_shared<refresh::PathWatchers>(), [](std::optional<RefreshToken>) {}, options);
}

// A history job on a queue that the test drives, over a repository with two commits.
struct JobFixture {
  zorv_testing::GitRepo repo;
  std::pair<RepoWorkers, TaskReceiver> queue = RepoWorkers::channel();
  std::shared_ptr<commit_graph::CommitGraphMaintenance> maintenance = maintenance_for(repo.path());
  std::shared_ptr<refresh::Refresher> refresher;
  HistoryJob job;

  explicit JobFixture(bool watch = false)
      : refresher(refresher_on(queue.first, watch)),
        job(HistoryJob::create(queue.first, repo.path(), maintenance, refresher)) {
    repo.commit_file("a", "1\n", "c1");
    repo.commit_file("a", "2\n", "c2");
  }
  ~JobFixture() { refresher->close(); }
  void run() { queue.second.run_until_idle(); }
  // The number of values the job's cell has held so far.
  uint64_t versions() {
    job.reader().wait_newer(std::chrono::seconds(0));
    return job.reader().last_seen();
  }
  const HistoryState& state() const { return *job.latest(); }
};

// A refresh token that counts its release.
RefreshToken counted(std::shared_ptr<std::atomic<int>> released) {
  return RefreshToken([released] { ++*released; });
}

TEST(HistoryJob, TheFirstRequestOpensTheRepositoryAndPublishesOnce) {
  JobFixture f(true);
  EXPECT_TRUE(f.state().loading);
  EXPECT_EQ(f.state().history, nullptr);
  EXPECT_EQ(f.versions(), 1u);
  f.job.request();
  f.run();
  // The load waited for the watches.
  EXPECT_EQ(f.refresher->latest()->watch, WatchState::Watching);
  EXPECT_EQ(f.versions(), 2u);  // no loading state before the first load
  ASSERT_NE(f.state().history, nullptr);
  EXPECT_FALSE(f.state().loading);
  EXPECT_EQ(f.state().error, nullptr);
  EXPECT_EQ(f.state().history->load_number, 1u);
  EXPECT_EQ(f.state().history->row_count, 2u);

  // A later forced load publishes the loading state and then its history.
  f.job.request();
  f.run();
  EXPECT_EQ(f.versions(), 4u);
  EXPECT_EQ(f.state().history->load_number, 2u);
}

TEST(HistoryJob, ARefreshLoadsOnlyWhenTheRefsMoved) {
  JobFixture f;
  f.job.request();
  f.run();
  auto released = std::make_shared<std::atomic<int>>(0);
  f.job.request(counted(released));
  f.run();
  EXPECT_EQ(f.versions(), 2u);
  EXPECT_EQ(*released, 1);

  // A commit that no ref points to is not seen; moving a ref is.
  f.repo.git({"commit-tree", "-m", "loose", f.repo.out({"rev-parse", "HEAD^{tree}"})});
  f.job.request(counted(released));
  f.run();
  EXPECT_EQ(f.versions(), 2u);
  f.repo.commit_file("a", "3\n", "c3");
  f.job.request(counted(released));
  f.run();
  EXPECT_EQ(*released, 3);
  EXPECT_EQ(f.state().history->load_number, 2u);
  EXPECT_EQ(f.state().history->row_count, 3u);
}

TEST(HistoryJob, AFailedLoadKeepsTheHistoryAndTheNextRefreshLoads) {
  JobFixture f;
  f.job.request();
  f.run();
  auto first = f.state().history;
  std::filesystem::rename(f.repo.path() / ".git", f.repo.path() / "away");
  f.job.request();
  f.run();
  EXPECT_EQ(f.state().history, first);
  ASSERT_NE(f.state().error, nullptr);
  EXPECT_EQ(f.state().error->kind(), GitError::Kind::Open);
  EXPECT_FALSE(f.state().loading);

  std::filesystem::rename(f.repo.path() / "away", f.repo.path() / ".git");
  auto released = std::make_shared<std::atomic<int>>(0);
  f.job.request(counted(released));
  f.run();
  EXPECT_EQ(f.state().error, nullptr);
  EXPECT_NE(f.state().history, first);
  EXPECT_EQ(*released, 1);
}

TEST(HistoryJob, AnOpenFailureIsPublishedAndTriedAgain) {
  zorv_testing::TempDir dir;
  auto queue = RepoWorkers::channel();
  auto refresher = refresher_on(queue.first, true);
  HistoryJob job = HistoryJob::create(queue.first, dir.path(), maintenance_for(dir.path()), refresher);
  job.request();
  queue.second.run_until_idle();
  ASSERT_NE(job.latest()->error, nullptr);
  EXPECT_EQ(job.latest()->error->message(), "could not open the repository at " + dir.path().string());
  EXPECT_EQ(job.latest()->history, nullptr);
  EXPECT_EQ(refresher->latest()->watch, WatchState::Starting);

  ASSERT_TRUE(zorv_testing::run({"git", "init", "-q"}, {dir.path(), "", {}}).ok());
  job.request();
  queue.second.run_until_idle();
  EXPECT_EQ(job.latest()->error, nullptr);
  ASSERT_NE(job.latest()->history, nullptr);
  EXPECT_EQ(job.latest()->history->row_count, 0u);
  EXPECT_EQ(refresher->latest()->watch, WatchState::Watching);
  refresher->close();
}

TEST(HistoryJob, SettingAnEqualFilterDoesNothing) {
  JobFixture f;
  f.job.request();
  f.run();
  f.job.set_filter(HistoryFilter{});
  EXPECT_EQ(f.queue.second.queued(), 0u);
  // Nor did it force the next refresh.
  f.job.request(RefreshToken());
  f.run();
  EXPECT_EQ(f.versions(), 2u);

  HistoryFilter filter;
  filter.hide_tags = true;
  f.job.set_filter(filter);
  EXPECT_EQ(*f.job.filter(), filter);
  EXPECT_EQ(f.queue.second.queued(), 1u);
  f.run();
  EXPECT_EQ(f.state().history->filter, filter);
}

TEST(HistoryJob, ASupersededLoadPublishesNoHistoryAndTheForcedLoadStillFollows) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  auto [cell, reader] = refresh::ResultCell<HistoryState>::create(HistoryState{});
  auto shared = std::make_shared<HistoryJob::Shared>(HistoryFilter{});
  HistoryJob::Handler handler(std::move(cell), repo.path(), maintenance_for(repo.path()),
                              refresher_on(RepoWorkers::channel().first), shared);
  auto generations = std::make_shared<std::atomic<uint64_t>>(0);
  EXPECT_EQ(handler.run(std::nullopt, refresh::SupersedeToken(generations, 0)), refresh::JobOutcome::Done);
  auto first = reader.latest()->history;
  ASSERT_NE(first, nullptr);

  // A forced request whose load is overtaken: only the loading state goes out.
  shared->forced = true;
  generations->store(2);
  EXPECT_EQ(handler.run(std::nullopt, refresh::SupersedeToken(generations, 1)), refresh::JobOutcome::Superseded);
  EXPECT_EQ(reader.latest()->history, first);
  EXPECT_TRUE(reader.latest()->loading);
  EXPECT_TRUE(shared->forced);

  // The refresh that overtook it loads although nothing changed.
  EXPECT_EQ(handler.run(RefreshToken(), refresh::SupersedeToken(generations, 2)), refresh::JobOutcome::Done);
  EXPECT_NE(reader.latest()->history, first);
  EXPECT_EQ(reader.latest()->history->load_number, 3u);
  EXPECT_FALSE(reader.latest()->loading);
}

TEST(HistoryJob, ANewerRequestStopsARunningLoadWithoutPublishingIt) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  auto [cell, reader] = refresh::ResultCell<HistoryState>::create(HistoryState{});
  auto shared = std::make_shared<HistoryJob::Shared>(HistoryFilter{});
  auto slot = refresh::RequestSlot<HistoryRequest>::create(std::make_unique<HistoryJob::Handler>(
      std::move(cell), repo.path(), maintenance_for(repo.path()), refresher_on(RepoWorkers::channel().first), shared));
  RepoWorkers workers = RepoWorkers::start(1);
  auto wait_for = [&](auto done) {
    for (;;) {
      auto poll = reader.wait_newer(std::chrono::seconds(30));
      ASSERT_TRUE(poll.is_value());
      if (done(*poll.value)) return;
    }
  };
  slot->submit(workers, std::nullopt);
  wait_for([](const HistoryState& s) { return !s.loading; });
  const uint64_t after_first = reader.last_seen();

  {
    // The second load waits for the filter before it walks; meanwhile a third request comes.
    std::unique_lock gate(shared->filter_lock);
    shared->forced = true;
    slot->submit(workers, std::nullopt);
    wait_for([](const HistoryState& s) { return s.loading; });
    shared->forced = true;
    slot->submit(workers, std::nullopt);
  }
  wait_for([](const HistoryState& s) { return !s.loading; });
  // Loading states of the second and third loads, then only the third one's history.
  EXPECT_EQ(reader.last_seen(), after_first + 3);
  EXPECT_EQ(reader.latest()->history->load_number, 3u);
  EXPECT_EQ(slot->superseded_count(), 1u);
  slot->close();
}

TEST(HistoryJob, TheCallbackOutlivesTheJobAndThenOnlyReleasesTokens) {
  auto f = std::make_unique<JobFixture>();
  auto callback = f->job.callback();
  auto released = std::make_shared<std::atomic<int>>(0);
  callback(std::nullopt);
  EXPECT_EQ(f->queue.second.queued(), 1u);
  f->run();
  EXPECT_NE(f->state().history, nullptr);

  auto queue = std::move(f->queue);
  f.reset();
  callback(counted(released));
  EXPECT_EQ(*released, 1);
  EXPECT_EQ(queue.second.queued(), 0u);
}

TEST(HistoryJob, TellsCommitGraphUpkeepHowManyLoadedCommitsLieOutsideTheGraph) {
  JobFixture f;
  OpenOptions options;
  options.commit_graph_threshold = 2;
  auto maintenance = commit_graph::CommitGraphMaintenance::create(f.repo.path(), options);
  HistoryJob job = HistoryJob::create(f.queue.first, f.repo.path(), maintenance, f.refresher);
  job.request();
  f.run();
  // Both commits are outside the (missing) commit-graph: a write is asked for, and waits for
  // the graph pane to paint.
  EXPECT_EQ(maintenance->latest()->kind, commit_graph::CommitGraphStatus::Kind::Skipped);
  maintenance->close();
}

TEST(HistoryJob, LoadsOnTheWorkerPool) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  RepoWorkers workers = RepoWorkers::start(2);
  HistoryJob job = HistoryJob::create(workers, repo.path(), maintenance_for(repo.path()), refresher_on(workers));
  job.request();
  for (;;) {
    auto poll = job.reader().wait_newer(std::chrono::seconds(30));
    ASSERT_TRUE(poll.is_value());
    if (!poll.value->loading) break;
  }
  ASSERT_NE(job.latest()->history, nullptr);
  EXPECT_EQ(job.latest()->history->row_count, 1u);
}

// The state of `job` once a load has ended.
std::shared_ptr<const HistoryState> loaded(HistoryJob& job) {
  for (;;) {
    auto poll = job.reader().wait_newer(std::chrono::seconds(30));
    if (!poll.is_value()) return nullptr;
    if (!poll.value->loading) return poll.value;
  }
}

// HEAD's commit stored as a delta on a commit that is a delta on it, which the library followed
// for ever: the load fails with the damage at once, and the one worker takes the next load,
// of the branch moved to the first commit.
TEST(HistoryJob, ACommitWhoseDeltasGoRoundFailsTheLoadAndTheWorkerTakesTheNext) {
  zorv_testing::TempDir dir("zorv-history-job");
  const std::filesystem::path path = dir.path() / "repo";
  const auto round = zorv_testing::run_fixture("damaged-objects/ref-delta-cycle", {path.string(), "--commit"});
  ASSERT_EQ(round.size(), 2u);
  RepoWorkers workers = RepoWorkers::start(1);
  auto refresher = refresher_on(workers);
  HistoryJob job = HistoryJob::create(workers, path, maintenance_for(path), refresher);

  const auto asked = std::chrono::steady_clock::now();
  job.request();
  auto failed = loaded(job);
  ASSERT_NE(failed, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  ASSERT_NE(failed->error, nullptr);
  EXPECT_EQ(zorv_base::message_chain(*failed->error),
            "could not read commit " + round[0] + ": object " + round[0] + " is damaged: its chain of deltas never ends");

  std::string first;
  for (const zorv_testing::PackedId& packed : zorv_testing::packed_ids(path, round))
    if (packed.type == "commit") first = packed.id;
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(zorv_testing::run({"git", "-C", path.string(), "update-ref", "refs/heads/main", first}).ok());
  job.request();
  auto next = loaded(job);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->error, nullptr) << (next->error ? zorv_base::message_chain(*next->error) : "");
  ASSERT_NE(next->history, nullptr);
  EXPECT_EQ(next->history->row_count, 1u);
  refresher->close();
}

}  // namespace
}  // namespace zorv_git::loader
