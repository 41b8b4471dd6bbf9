/*
 * Drives a Job and its slot through submitting, superseding, throwing and closing, and checks
 * which requests ran, what the cell published and what was counted. Tests built on
 * RepoWorkers::channel hold the receiving end, so a queued task waits until they call
 * run_until_idle. Tests built on RepoWorkers::start have worker threads, and line up with a run
 * through the Recorder's gate or by waiting on a reader. Requests and published values are plain
 * ints, so a published value names the request it came from.
 */
#include "zorv_git/refresh/request_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "zorv_git/refresh/job.h"
#include "zorv_git/refresh/result_cell.h"

namespace zorv_git::refresh {
namespace {

// A handler that records the requests it ran and publishes each one; optionally blocks in its
// run until released, reporting whether it saw itself superseded.
struct Recorder {
  // Guards the fields below once a job may be running. The threaded tests set block before they
  // create the job, and lock before they read the vectors.
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> ran;
  // Holds one run only: the handler clears it after its release, so the run that follows goes
  // straight through.
  bool block = false;
  bool inside = false;
  bool release = false;
  std::vector<bool> saw_superseded;

  void wait_inside() {
    std::unique_lock l(m);
    // The predicate makes this return at once when the handler got to the gate first, so its
    // notification cannot be missed.
    cv.wait(l, [&] { return inside; });
  }
  void let_go() {
    std::lock_guard l(m);
    release = true;
    cv.notify_all();
  }
};

using IntJob = Job<int, int>;

// Builds a job whose cell starts at -1, a value none of the tests using it submit. The handler
// holds its own share of the recorder, so a run on a worker never outlives it.
IntJob make_job(const RepoWorkers& workers, std::shared_ptr<Recorder> rec) {
  return IntJob::create(workers, -1, [rec](ResultCell<int> cell) {
    return make_handler<int>([rec, cell = std::move(cell)](int request, const SupersedeToken& token) mutable {
      std::unique_lock l(rec->m);
      rec->ran.push_back(request);
      if (rec->block) {
        rec->inside = true;
        rec->cv.notify_all();
        // Waiting gives up the mutex, which is what lets wait_inside and let_go take it while the
        // run is held here.
        rec->cv.wait(l, [&] { return rec->release; });
        rec->block = false;
        rec->inside = false;
      }
      // Read after the gate, so submits or a close made while the run was held are seen.
      bool superseded = token.is_superseded();
      rec->saw_superseded.push_back(superseded);
      // Unlocked before publishing, so a test woken by the new value can take the recorder's lock.
      l.unlock();
      if (superseded) return JobOutcome::Superseded;
      cell.publish(request);
      return JobOutcome::Done;
    });
  });
}

TEST(RequestSlot, IdleSubmitSendsOneTaskAndLaterSubmitsReplaceThePending) {
  auto [workers, receiver] = RepoWorkers::channel();
  auto rec = std::make_shared<Recorder>();
  IntJob job = make_job(workers, rec);
  job.submit(1);
  EXPECT_EQ(receiver.queued(), 1u);
  job.submit(2);
  job.submit(3);
  EXPECT_EQ(receiver.queued(), 1u);
  // 2 replaced 1 and 3 replaced 2; both were dropped before any run.
  EXPECT_EQ(job.slot()->superseded_count(), 2u);
  receiver.run_until_idle();
  EXPECT_EQ(rec->ran, std::vector<int>{3});
  EXPECT_EQ(*job.latest(), 3);
  EXPECT_TRUE(job.slot()->handler_parked());
  EXPECT_EQ(job.slot()->done_count(), 1u);
}

TEST(RequestSlot, SubmitsDuringARunSupersedeItAndOnlyTheLastRuns) {
  RepoWorkers workers = RepoWorkers::start(2);
  auto rec = std::make_shared<Recorder>();
  rec->block = true;
  IntJob job = make_job(workers, rec);
  job.submit(1);
  // Without this wait, 2 could replace 1 before it began, and ran would hold no 1.
  rec->wait_inside();
  job.submit(2);
  job.submit(3);
  job.submit(4);
  rec->let_go();
  auto& reader = job.reader();
  for (;;) {
    // The first value may be the initial -1, so the loop reads on until 4 arrives.
    auto p = reader.wait_newer(std::chrono::seconds(10));
    ASSERT_TRUE(p.is_value());
    if (*p.value == 4) break;
  }
  std::lock_guard l(rec->m);
  EXPECT_EQ(rec->ran, (std::vector<int>{1, 4}));
  EXPECT_EQ(rec->saw_superseded, (std::vector<bool>{true, false}));
  EXPECT_EQ(job.slot()->superseded_count(), 3u);  // 2 and 3 replaced, 1 abandoned
}

// A handler whose run throws for negative requests, and publishes the failure it is told of
// as the negation of the request count so far; it notes the request and the text it was told.
class Throwing final : public JobHandler<int> {
 public:
  Throwing(ResultCell<int> cell, std::shared_ptr<std::vector<std::string>> told)
      : cell_(std::move(cell)), told_(std::move(told)) {}
  JobOutcome run(int request, const SupersedeToken&) override {
    // Counted before the throw, so a first run that fails makes failed publish -1.
    ++runs_;
    if (request < 0) throw std::bad_alloc();
    cell_.publish(request);
    return JobOutcome::Done;
  }
  JobOutcome failed(const int& request, const std::string& what) override {
    told_->push_back(std::to_string(request) + ": " + what);
    cell_.publish(-runs_);
    // A failure that is handled here ends as Done, and so adds to done_count like a normal run.
    return JobOutcome::Done;
  }

 private:
  ResultCell<int> cell_;
  std::shared_ptr<std::vector<std::string>> told_;
  int runs_ = 0;
};

TEST(RequestSlot, ARunThatThrowsIsTheHandlersFailureAndTheNextRequestRunsAsUsual) {
  auto [workers, receiver] = RepoWorkers::channel();
  auto told = std::make_shared<std::vector<std::string>>();
  IntJob job = IntJob::create(workers, 0, [&](ResultCell<int> cell) { return std::make_unique<Throwing>(std::move(cell), told); });
  job.submit(-1);
  receiver.run_until_idle();
  // The cell started at 0, so this -1 can only come from failed.
  EXPECT_EQ(*job.latest(), -1);
  // The handler passes on the text it was given; the wording for std::bad_alloc is not its own.
  EXPECT_EQ(*told, std::vector<std::string>{"-1: there was not enough memory for it"});
  EXPECT_TRUE(job.slot()->handler_parked());
  job.submit(7);
  receiver.run_until_idle();
  EXPECT_EQ(*job.latest(), 7);
  EXPECT_EQ(job.slot()->done_count(), 2u);
}

TEST(RequestSlot, SubmitAfterCloseIsIgnored) {
  auto [workers, receiver] = RepoWorkers::channel();
  auto rec = std::make_shared<Recorder>();
  IntJob job = make_job(workers, rec);
  auto reader = job.reader();
  job.close();
  // Taken after the close, so the comparison covers the submit alone.
  uint64_t generation = job.slot()->generation();
  job.submit(5);
  EXPECT_EQ(job.slot()->generation(), generation);
  EXPECT_EQ(receiver.queued(), 0u);
  // Closing with the handler parked closed the cell at once.
  zorv_base::Waker none;
  // The initial value was not read yet, so the closed cell still hands it out once before it
  // reports the close.
  EXPECT_TRUE(reader.poll_newer(none).is_value());
  EXPECT_TRUE(reader.poll_newer(none).is_closed());
}

TEST(RequestSlot, CloseDuringARunClosesTheCellWhenTheRunEnds) {
  RepoWorkers workers = RepoWorkers::start(2);
  auto rec = std::make_shared<Recorder>();
  rec->block = true;
  // Held by pointer so that the test can destroy the job in the middle of a run.
  auto job = std::make_unique<IntJob>(make_job(workers, rec));
  // A copy, since the reference the job returns would not survive the reset below.
  auto reader = job->reader();
  job->submit(1);
  rec->wait_inside();
  job.reset();  // closes the slot while the handler runs
  zorv_base::Waker none;
  EXPECT_TRUE(reader.poll_newer(none).is_value());  // the initial value
  // Neither closed nor newer: the cell stays open as long as the handler is inside its run.
  EXPECT_TRUE(reader.poll_newer(none).is_pending());
  rec->let_go();
  auto p = reader.wait_newer(std::chrono::seconds(10));
  EXPECT_TRUE(p.is_closed());  // superseded by the close: nothing was published
  std::lock_guard l(rec->m);
  EXPECT_EQ(rec->saw_superseded, std::vector<bool>{true});
}

TEST(RequestSlot, WithoutWorkersTheFirstSubmitClosesTheCell) {
  auto [workers, receiver] = RepoWorkers::channel();
  { auto gone = std::move(receiver); }
  auto rec = std::make_shared<Recorder>();
  IntJob job = make_job(workers, rec);
  auto reader = job.reader();
  // The receiver was destroyed above, so no one can take the task this submit sends.
  job.submit(1);
  zorv_base::Waker none;
  EXPECT_TRUE(reader.poll_newer(none).is_value());
  EXPECT_TRUE(reader.poll_newer(none).is_closed());
  job.submit(2);  // accepted without effect
  EXPECT_TRUE(rec->ran.empty());
}

TEST(RequestSlot, ManyThreadsSubmittingNeverRunTwoAtOnce) {
  RepoWorkers workers = RepoWorkers::start(4);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> last{0};
  auto job = Job<int, int>::create(workers, 0, [&](ResultCell<int> cell) {
    return make_handler<int>([&, cell = std::move(cell)](int request, const SupersedeToken&) mutable {
      // fetch_add returns the count before the addition; anything but 0 means another run is still
      // inside.
      if (running.fetch_add(1) != 0) overlapped = true;
      // Stretches the run so that an overlap would have time to show.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      last = request;
      running.fetch_sub(1);
      cell.publish(request);
      return JobOutcome::Done;
    });
  });
  std::vector<std::thread> submitters;
  for (int t = 0; t < 4; ++t) {
    submitters.emplace_back([&, t] {
      // The four threads send 1 to 500, 1001 to 1500, 2001 to 2500 and 3001 to 3500, so no number
      // repeats or equals 99999.
      for (int i = 1; i <= 500; ++i) job.submit(t * 1000 + i);
    });
  }
  for (auto& t : submitters) t.join();
  // Sent after the joins, so nothing can supersede it and the loop below is sure to have a value
  // to end on.
  job.submit(99999);
  auto& reader = job.reader();
  for (;;) {
    auto p = reader.wait_newer(std::chrono::seconds(10));
    ASSERT_TRUE(p.is_value());
    if (*p.value == 99999) break;
  }
  EXPECT_FALSE(overlapped);
  // The run's outcome is counted just after it published.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (job.slot()->done_count() + job.slot()->superseded_count() < 2001u &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // Four threads times 500 plus the final one makes 2001 requests, each counted once, as done or
  // as superseded.
  EXPECT_EQ(job.slot()->done_count() + job.slot()->superseded_count(), 2001u);
}

}  // namespace
}  // namespace zorv_git::refresh
