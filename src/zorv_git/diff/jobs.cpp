// GCC 12 reports the payload of the empty optionals that start the cells as maybe-uninitialized
// when it inlines their moves (a false positive of -O1 with sanitizers).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "zorv_git/diff/jobs.h"

namespace zorv_git::diff {

namespace {

using refresh::JobOutcome;
using Clock = std::chrono::steady_clock;

// Gives a duration that is never negative: a start at or after the present moment yields zero.
std::chrono::nanoseconds since(Clock::time_point start) {
  auto d = Clock::now() - start;
  return d > Clock::duration::zero() ? std::chrono::duration_cast<std::chrono::nanoseconds>(d)
                                     : std::chrono::nanoseconds{0};
}

// Tells a diff that was stopped from one that failed: the handlers below publish a failure as an
// answer, but turn a cancellation into `Superseded` without publishing.
bool cancelled(const ContentError& e) { return e.kind() == ContentError::Kind::Cancelled; }

// The blob a failed diff names: the new side's, or the old one's for a deleted file.
const Oid& shown_id(const BlobDiffRequest& request) {
  return request.new_.present() ? request.new_.id : request.old.id;
}

}  // namespace

// The job starts with an empty state. Its handler is made of two functions: one answers a request
// through the cell, the other turns a failure text into a state that still names the request.
CommitDiffJob CommitDiffJob::create(const RepoWorkers& workers) {
  using J = refresh::Job<CommitDiffRequest, CommitDiffState>;
  return CommitDiffJob(J::create(workers, CommitDiffState{}, [](refresh::ResultCell<CommitDiffState> cell) {
    // Both functions below capture this, so a repository that cannot be opened and a failure given
    // as text produce the same shape of answer, with the commit and parent as they were asked.
    auto answer = [](const CommitDiffRequest& request, ContentError error) {
      return std::make_shared<const CommitDiffState>(std::in_place, request.id, request.parent,
                                                     std::unexpected(std::move(error)));
    };
    return refresh::make_handler<CommitDiffRequest>(
        std::move(cell),
        [answer, repo = history::LocalRepo()](CommitDiffRequest request, refresh::ResultCell<CommitDiffState>& cell,
                                              const refresh::SupersedeToken& token) mutable {
          // `repo` is owned by the lambda, so the same object serves one request after another.
          auto handle = repo.for_history(*request.history);
          if (!handle) {
            cell.publish(
                answer(request, ContentError::Commit{request.id, zorv_base::box_error(std::move(handle.error()))}));
            // A repository that cannot be opened still counts as `Done`, because the error just
            // published is the answer to the request.
            return JobOutcome::Done;
          }
          // The cell is passed on because the load publishes several states itself, first the
          // header and then the changes; its outcome becomes the job's.
          return load_commit_changes(handle->get(), request.id, request.parent, cell, token);
        },
        [answer](const CommitDiffRequest& request, const std::string& why) {
          return answer(request, ContentError::Failed{"commit " + request.id.hex(), why});
        });
  }));
}

BlobDiffJob BlobDiffJob::create(const RepoWorkers& workers) {
  using J = refresh::Job<BlobDiffRequest, BlobDiffState>;
  return BlobDiffJob(J::create(workers, BlobDiffState{}, [](refresh::ResultCell<BlobDiffState> cell) {
    return refresh::make_handler<BlobDiffRequest>(
        std::move(cell),
        [repo = history::LocalRepo()](BlobDiffRequest request, refresh::ResultCell<BlobDiffState>& cell,
                                      const refresh::SupersedeToken& token) mutable {
          // This has to come first, as the code below dereferences the history. The state
          // published is an empty optional, which replaces the last diff in the cell.
          if (!request.history) {
            cell.publish(std::make_shared<const BlobDiffState>());
            return JobOutcome::Done;
          }
          auto start = Clock::now();
          // A placeholder, since `FileDiff` is not built up front. Both branches below overwrite
          // it, so a `Cancelled` seen after them comes from `blob_diff`.
          std::expected<FileDiff, ContentError> outcome = std::unexpected(ContentError::Cancelled{});
          if (auto handle = repo.for_history(*request.history)) {
            outcome = blob_diff(handle->get(), request.old, request.new_, token);
          } else {
            outcome =
                std::unexpected(ContentError::Blob{shown_id(request), zorv_base::box_error(std::move(handle.error()))});
          }
          // Leaves before the publish, so a reader never sees a cancelled diff as an answer.
          if (!outcome && cancelled(outcome.error())) return JobOutcome::Superseded;
          // The two sides go back with the answer so that a reader can tell which request it
          // belongs to. The time covers opening the repository as well as the diff.
          cell.publish(std::make_shared<const BlobDiffState>(std::in_place, request.old, request.new_,
                                                             std::move(outcome), since(start)));
          return JobOutcome::Done;
        },
        [](const BlobDiffRequest& request, const std::string& why) {
          // No start time reaches this function, so the elapsed time is given as zero.
          return std::make_shared<const BlobDiffState>(
              std::in_place, request.old, request.new_,
              std::unexpected(ContentError::Failed{"the file content " + shown_id(request).hex(), why}),
              std::chrono::nanoseconds{0});
        });
  }));
}

// The path moves into the outer lambda and is copied into the handler, so the caller's path need
// not outlive this call.
WorkingDiffJob WorkingDiffJob::create(const RepoWorkers& workers, std::filesystem::path workdir) {
  using J = refresh::Job<status::StatusEntry, WorkingDiffState>;
  return WorkingDiffJob(J::create(
      workers, WorkingDiffState{}, [workdir = std::move(workdir)](refresh::ResultCell<WorkingDiffState> cell) {
        return refresh::make_handler<status::StatusEntry>(
            std::move(cell),
            [workdir](status::StatusEntry request, refresh::ResultCell<WorkingDiffState>& cell,
                      const refresh::SupersedeToken& token) {
              auto start = Clock::now();
              std::expected<std::shared_ptr<const WorkingFileDiff>, ContentError> outcome =
                  std::unexpected(ContentError::Cancelled{});
              if (auto repo = GitRepo::open_local(workdir)) {
                WorkingFileRequest file{request.path, request.source_path, request.staged};
                // The token goes in as a plain function, which lets the diff ask during its work
                // whether the request is still wanted.
                auto diff = working_file_diff(repo->get(), file, token.as_function());
                // The diff moves behind a shared pointer to const, so copying an answer shares the
                // diff instead of duplicating its content.
                if (diff)
                  outcome = std::make_shared<const WorkingFileDiff>(std::move(*diff));
                else
                  outcome = std::unexpected(std::move(diff.error()));
              } else {
                outcome = std::unexpected(std::move(repo.error()));
              }
              if (!outcome && cancelled(outcome.error())) return JobOutcome::Superseded;
              // `request` is moved from here, so nothing after this line may read it. A failure is
              // published like a diff, with the entry it was asked for.
              cell.publish(std::make_shared<const WorkingDiffState>(std::in_place, std::move(request),
                                                                    std::move(outcome), since(start)));
              return JobOutcome::Done;
            },
            [](const status::StatusEntry& request, const std::string& why) {
              // The entry is copied into the answer, and its path also names the failed work: for
              // `main` the text is "the diff of main".
              return std::make_shared<const WorkingDiffState>(
                  std::in_place, request, std::unexpected(ContentError::Failed{"the diff of " + request.path, why}),
                  std::chrono::nanoseconds{0});
            });
      }));
}

}  // namespace zorv_git::diff
