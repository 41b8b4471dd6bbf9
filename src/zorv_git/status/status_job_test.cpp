/*
 * Checks what a status job publishes over a series of reads on real temporary repositories. Some
 * tests submit limits through a worker channel and run it until idle before looking at the latest
 * snapshot. Others call the handler directly, which lets them choose the supersede token or report
 * a thrown read themselves. Between reads the tests change the work tree, index, HEAD or the .git
 * folder, while the same job or handler keeps its handle and cache.
 */
#include "zorv_git/status/status_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "testing/git_repo.h"
#include "zorv_base/error.h"

namespace zorv_git::status {
namespace {

TEST(StatusJob, PublishesEachReadAndKeepsTheEntriesWhenOneFails) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  repo.write("a", "2\n");
  repo.write("b", "new\n");
  auto queue = RepoWorkers::channel();
  StatusJob job = StatusJob::create(repo.path(), queue.first);
  EXPECT_FALSE(job.latest()->loaded);
  EXPECT_TRUE(job.latest()->entries.empty());

  job.submit(kStatusLimitStep);
  queue.second.run_until_idle();
  auto first = job.latest();
  EXPECT_TRUE(first->loaded);
  EXPECT_EQ(first->error, nullptr);
  // The edit to the committed file a counts as unstaged and the new file b as untracked, which
  // makes two entries.
  EXPECT_EQ(first->entries.size(), 2u);
  EXPECT_EQ(first->unstaged, 1u);
  EXPECT_EQ(first->untracked, 1u);
  EXPECT_GT(first->took.count(), 0);

  // The handler holds an opened repository by now, so the failure arises after the GitRepo::open
  // step in read(), yet its kind is still Open.
  std::filesystem::rename(repo.path() / ".git", repo.path() / "away");
  job.submit(kStatusLimitStep);
  queue.second.run_until_idle();
  auto failed = job.latest();
  ASSERT_NE(failed->error, nullptr);
  EXPECT_EQ(failed->error->kind(), GitError::Kind::Open);
  EXPECT_EQ(failed->entries, first->entries);
  EXPECT_EQ(failed->unstaged, 1u);
  EXPECT_TRUE(failed->loaded);

  std::filesystem::rename(repo.path() / "away", repo.path() / ".git");
  std::filesystem::remove(repo.path() / "b");
  // With b removed only the edit to a is left, so a limit of 1 is enough, and success clears the
  // error kept in the last snapshot.
  job.submit(1);
  queue.second.run_until_idle();
  EXPECT_EQ(job.latest()->error, nullptr);
  EXPECT_EQ(job.latest()->untracked, 0u);
}

// A read that threw (memory ran out in a reader) is published as a failed read: the error
// says so, the entries stay, and the next read starts afresh.
TEST(StatusJob, AReadThatThrewIsPublishedAsAFailedRead) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  repo.write("a", "2\n");
  auto [cell, reader] = refresh::ResultCell<WorkingStatus>::create(WorkingStatus{});
  // Driven without a queue, so that failed() can be called as if run() had thrown.
  StatusJob::Handler handler(std::move(cell), repo.path());
  // The shared counter and the token's own generation are both 0, so neither run counts as
  // superseded.
  const refresh::SupersedeToken token(std::make_shared<std::atomic<uint64_t>>(0), 0);
  handler.run(kStatusLimitStep, token);
  const auto first = reader.latest();
  ASSERT_EQ(first->error, nullptr);
  handler.failed(kStatusLimitStep, "there was not enough memory for it");
  const auto failed = reader.latest();
  ASSERT_NE(failed->error, nullptr);
  // The path ends in .git because the first run opened the repository; without an open handle,
  // failed() would name the path the handler was given.
  EXPECT_EQ(zorv_base::message_chain(*failed->error),
            "could not read the status of " + (repo.path() / ".git").string() + ": there was not enough memory for it");
  EXPECT_EQ(failed->entries, first->entries);
  // failed() has dropped the handle and the cache, so this run opens the repository anew and must
  // arrive at the same entries.
  handler.run(kStatusLimitStep, token);
  EXPECT_EQ(reader.latest()->error, nullptr);
  EXPECT_EQ(reader.latest()->entries, first->entries);
}

// One job serves every step, so a stale cache from an earlier read would show up as a wrong list
// in a later one.
TEST(StatusJob, LaterReadsSeeEveryChangeOfTheIndexHeadAndWorkTree) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  auto queue = RepoWorkers::channel();
  StatusJob job = StatusJob::create(repo.path(), queue.first);
  auto read = [&](uint64_t limit = 10) {
    job.submit(limit);
    queue.second.run_until_idle();
    std::vector<std::string> out;
    // A plus marks a staged entry and a minus one that is not, untracked files included.
    for (const StatusEntry& e : job.latest()->entries) out.push_back((e.staged ? "+" : "-") + e.path);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(read(), V{});
  repo.write("a", "2\n");
  EXPECT_EQ(read(), V{"-a"});
  repo.git({"add", "a"});
  EXPECT_EQ(read(), V{"+a"});
  repo.write("b", "new\n");
  repo.git({"add", "b"});
  // The limit cuts the list but not the count: a and b are both staged, one is listed, and staged
  // is still 2.
  EXPECT_EQ(read(1), V{"+a"});
  EXPECT_EQ(job.latest()->staged, 2u);
  EXPECT_EQ(read(), (V{"+a", "+b"}));  // a larger limit than the one read before
  repo.git({"commit", "-q", "-m", "next"});
  EXPECT_EQ(read(), V{});
  repo.git({"rm", "-q", "--cached", "b"});
  EXPECT_EQ(read(), (V{"-b", "+b"}));  // untracked now, and deleted from the index
}

// The index is rewritten between two reads, its size and modification time as before: the
// second read sees what it now holds.
TEST(StatusJob, AReadSeesAnIndexRewrittenSinceTheLastRead) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  repo.write("a", "2\n");
  repo.git({"add", "a"});
  const auto index = repo.path() / ".git" / "index";
  auto queue = RepoWorkers::channel();
  StatusJob job = StatusJob::create(repo.path(), queue.first);
  job.submit(10);
  queue.second.run_until_idle();
  ASSERT_EQ(job.latest()->error, nullptr);
  EXPECT_EQ(job.latest()->staged, 1u);

  struct stat before {};
  ASSERT_EQ(::stat(index.c_str(), &before), 0);
  // The content is as long as before and the path is the same, so the index file can keep its
  // size; the assertion below makes sure that it did.
  repo.write("a", "1\n");  // as HEAD has it: nothing staged
  repo.git({"add", "a"});
  struct stat after {};
  ASSERT_EQ(::stat(index.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  // utimensat puts back the access and modification times to the nanosecond, but the file's change
  // time cannot be set this way and still moves on.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, index.c_str(), times, 0), 0);

  job.submit(10);
  queue.second.run_until_idle();
  ASSERT_EQ(job.latest()->error, nullptr);
  EXPECT_EQ(job.latest()->entries, std::vector<StatusEntry>{});
  EXPECT_EQ(job.latest()->staged, 0u);
}

// The directory holds no repository at first, so the handler's repo_ stays empty and the second
// read opens it after git init.
TEST(StatusJob, AnOpenFailureIsTriedAgainByTheNextRead) {
  zorv_testing::TempDir dir;
  auto queue = RepoWorkers::channel();
  StatusJob job = StatusJob::create(dir.path(), queue.first);
  job.submit(10);
  queue.second.run_until_idle();
  ASSERT_NE(job.latest()->error, nullptr);
  EXPECT_EQ(job.latest()->error->message(), "could not open the repository at " + dir.path().string());
  // The error was laid over the initial snapshot, which had never been loaded.
  EXPECT_FALSE(job.latest()->loaded);

  ASSERT_TRUE(zorv_testing::run({"git", "init", "-q"}, {dir.path(), "", {}}).ok());
  job.submit(10);
  queue.second.run_until_idle();
  EXPECT_EQ(job.latest()->error, nullptr);
  EXPECT_TRUE(job.latest()->loaded);
}

TEST(StatusJob, ASupersededRunPublishesNothing) {
  zorv_testing::GitRepo repo;
  repo.write("a", "1\n");
  auto [cell, reader] = refresh::ResultCell<WorkingStatus>::create(WorkingStatus{});
  StatusJob::Handler handler(std::move(cell), repo.path());
  // The counter stands at 2, so a token of generation 1 is out of date and one of generation 2 is
  // current.
  auto generations = std::make_shared<std::atomic<uint64_t>>(2);
  EXPECT_EQ(handler.run(10, refresh::SupersedeToken(generations, 1)), refresh::JobOutcome::Superseded);
  EXPECT_EQ(handler.run(10, refresh::SupersedeToken(generations, 2)), refresh::JobOutcome::Done);
  reader.wait_newer(std::chrono::seconds(0));
  // Had the superseded run published too, this would be 3.
  EXPECT_EQ(reader.last_seen(), 2u);  // the initial value and the one read
  EXPECT_EQ(reader.latest()->untracked, 1u);
}

}  // namespace
}  // namespace zorv_git::status
