// Every repository job whose run throws (memory ran out in a reader, or what a file held broke
// one) publishes that as the failure of the request it ran, in the form its views show for a
// read that failed, and answers the next request as usual.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>

#include "testing/git_repo.h"
#include "zorv_base/error.h"
#include "zorv_git/compare/compare.h"
#include "zorv_git/diff/diff_testing.h"
#include "zorv_git/diff/jobs.h"
#include "zorv_git/history/blame.h"
#include "zorv_git/history/path_history.h"
#include "zorv_git/history/row_details.h"
#include "zorv_git/loader/history_job.h"
#include "zorv_git/refresh/change_flags.h"
#include "zorv_git/refs_view/refs_job.h"
#include "zorv_git/search/engine.h"
#include "zorv_git/status/status_job.h"

namespace zorv_git {
namespace {

const std::string kWhy = "there was not enough memory for it";

void out_of_memory() { throw std::bad_alloc(); }

// Two commits on main changing a.txt, the branch "topic" at the first, and a.txt changed again
// in the work tree; the jobs run on a queue the test drives.
struct Fixture {
  zorv_testing::GitRepo repo;
  std::pair<RepoWorkers, TaskReceiver> queue = RepoWorkers::channel();
  std::string first;
  std::string second;
  std::shared_ptr<const loader::History> history;

  Fixture() {
    first = repo.commit_file("a.txt", "1\n", "first");
    repo.git({"branch", "topic"});
    second = repo.commit_file("a.txt", "2\n", "second");
    repo.write("a.txt", "3\n");
    history = testing::load_history(repo.path());
  }
  Oid id(const std::string& revision) const { return *Oid::from_hex(repo.out({"rev-parse", revision})); }
  diff::FileSide blob(const std::string& commit) const { return {diff::SideKind::File, id(commit + ":a.txt")}; }

  // Submits a request to a job with the request type R whose next run throws, then the same
  // request again: what the job's result shows after each (see `shown`).
  template <class R>
  std::pair<std::string, std::string> fail_then_answer(const std::function<void()>& submit,
                                                       const std::function<std::string()>& shown) {
    refresh::RequestSlot<R>::set_next_run_fault_for_test(&out_of_memory);
    submit();
    queue.second.run_until_idle();
    std::string failed = shown();
    submit();
    queue.second.run_until_idle();
    return {failed, shown()};
  }
};

// What a view reads of a job's answer: "nothing" before there is one, the error's display text
// when it failed, else "answered".
template <class State>
std::string outcome_shown(const State& state) {
  if (!state) return "nothing";
  return state->outcome ? "answered" : state->outcome.error().message();
}
std::string error_shown(const std::shared_ptr<const GitError>& error, bool answered) {
  if (error) return zorv_base::message_chain(*error);
  return answered ? "answered" : "nothing";
}

// A case's run for a job over a.txt at the second commit.
template <class Job>
std::function<std::pair<std::string, std::string>(Fixture&)> file_job(Job (*create)(const RepoWorkers&)) {
  return [create](Fixture& f) {
    auto job = create(f.queue.first);
    return f.fail_then_answer<std::optional<history::FileRequest>>(
        [&] {
          job.request(history::FileRequest{"a.txt", f.history, f.id(f.second)});
        },
        [&] { return outcome_shown(*job.latest()); });
  };
}

struct Case {
  const char* job;
  std::function<std::string(const Fixture&)> told;  // what the failure shows
  std::function<std::pair<std::string, std::string>(Fixture&)> run;
};

TEST(JobFailures, ARunThatThrowsIsTheRequestsFailureAndTheNextRequestIsAnswered) {
  using diff::CommitDiffRequest;
  const Case cases[] = {
      {"status",
       [](const Fixture& f) { return "could not read the status of " + f.repo.path().string() + ": " + kWhy; },
       [](Fixture& f) {
         auto job = status::StatusJob::create(f.repo.path(), f.queue.first);
         return f.fail_then_answer<uint64_t>([&] { job.submit(status::kStatusLimitStep); },
                                             [&] { return error_shown(job.latest()->error, job.latest()->loaded); });
       }},
      {"history load",
       [](const Fixture& f) { return "could not read the history of " + f.repo.path().string() + ": " + kWhy; },
       [](Fixture& f) {
         OpenOptions unwatched;
         unwatched.watch = false;
         auto refresher = refresh::Refresher::create(
             f.queue.first, std::make_shared<refresh::PathWatchers>(), [](loader::HistoryRequest) {}, unwatched);
         auto job = loader::HistoryJob::create(
             f.queue.first, f.repo.path(), commit_graph::CommitGraphMaintenance::create(f.repo.path(), OpenOptions{}),
             refresher);
         auto seen = f.fail_then_answer<loader::HistoryRequest>(
             [&] { job.request(); },
             [&] { return error_shown(job.latest()->error, job.latest()->history != nullptr); });
         refresher->close();
         return seen;
       }},
      {"rows' details", [](const Fixture&) { return "could not read the commits in view: " + kWhy; },
       [](Fixture& f) {
         auto job = history::RowDetailsJob::create(f.queue.first);
         return f.fail_then_answer<history::RowDetailsRequest>(
             [&] { job.request(f.history, 0, 2); },
             [&] {
               const auto& rows = *job.latest();
               if (rows.error) {
                 EXPECT_EQ(rows.unreadable, (std::vector<uint32_t>{0, 1}));  // each row says it cannot be read
                 EXPECT_EQ(rows.load_number, f.history->load_number);
               }
               return error_shown(rows.error, rows.entries.size() == 2 && rows.entries[0] && rows.entries[1]);
             });
       }},
      {"commit diff", [](const Fixture& f) { return "could not read commit " + f.second + ": " + kWhy; },
       [](Fixture& f) {
         auto job = diff::CommitDiffJob::create(f.queue.first);
         return f.fail_then_answer<CommitDiffRequest>(
             [&] {
               job.submit({f.history, f.id(f.second), 0});
             },
             [&] { return outcome_shown(*job.latest()); });
       }},
      {"blob diff",
       [](const Fixture& f) { return "could not read the file content " + f.blob(f.second).id.hex() + ": " + kWhy; },
       [](Fixture& f) {
         auto job = diff::BlobDiffJob::create(f.queue.first);
         return f.fail_then_answer<diff::BlobDiffRequest>(
             [&] {
               job.submit({f.history, f.blob(f.first), f.blob(f.second)});
             },
             [&] {
               if (*job.latest()) {
                 EXPECT_EQ((*job.latest())->new_, f.blob(f.second)) << "the answer names its sides";
               }
               return outcome_shown(*job.latest());
             });
       }},
      {"working diff", [](const Fixture&) { return "could not read the diff of a.txt: " + kWhy; },
       [](Fixture& f) {
         auto job = diff::WorkingDiffJob::create(f.queue.first, f.repo.path());
         status::StatusEntry changed;
         changed.path = "a.txt";
         return f.fail_then_answer<status::StatusEntry>([&] { job.request(changed); },
                                                        [&] { return outcome_shown(*job.latest()); });
       }},
      {"blame", [](const Fixture&) { return "could not read the blame of a.txt: " + kWhy; },
       file_job(&history::BlameJob::create)},
      {"file history", [](const Fixture&) { return "could not read the history of a.txt: " + kWhy; },
       file_job(&history::PathHistoryJob::create)},
      {"comparison", [](const Fixture&) { return "could not read the comparison of topic with main: " + kWhy; },
       [](Fixture& f) {
         auto job = compare::CompareJob::create(f.queue.first);
         auto branch = [](std::string name) {
           return compare::CompareTarget{compare::CompareTarget::Ref{std::move(name), loader::RefKind::LocalBranch}};
         };
         return f.fail_then_answer<std::optional<compare::CompareRequest>>(
             [&] {
               job.request(compare::CompareRequest{branch("topic"), branch("main"), f.history});
             },
             [&] { return outcome_shown(*job.latest()); });
       }},
      {"refs", [](const Fixture& f) { return "could not read the refs of " + f.repo.path().string() + ": " + kWhy; },
       [](Fixture& f) {
         auto job = refs_view::RefsJob::create(f.repo.path(), f.queue.first);
         return f.fail_then_answer<std::monostate>(
             [&] { job.request(refresh::ChangeFlags::REFS); },
             [&] { return error_shown(job.latest()->error, job.latest()->snapshot->branches.size() == 2); });
       }},
      // A search has no error of its own: as over a repository that cannot be opened, it ends
      // with every commit unread, so the count says its hits may be incomplete.
      {"search", [](const Fixture&) { return "done, 0 hits, 2 unreadable"; },
       [](Fixture& f) {
         auto job = search::SearchJob::create(f.queue.first);
         return f.fail_then_answer<search::SearchRequest>(
             [&] { job.request(f.history, search::query::parse_now("second")); },
             [&] {
               const auto& r = *job.latest();
               if (!r.done || !r.query) return std::string("nothing");
               if (r.unreadable == 0 && r.hits.total() == 1) return std::string("answered");
               return fmt::format("done, {} hits, {} unreadable", r.hits.total(), r.unreadable);
             });
       }},
  };
  Fixture f;  // only read: the jobs share it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    auto [failed, next] = c.run(f);
    EXPECT_EQ(failed, c.told(f));
    EXPECT_EQ(next, "answered");
  }
}

}  // namespace
}  // namespace zorv_git
