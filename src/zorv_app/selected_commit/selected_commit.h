#pragma once

// The Inspection: which commit a Selection points at and against which parent, its details
// and changed files loaded in the background, the one changed file that is open with its
// line diff, and both sides of that diff highlighted off the UI thread. It has no view of its
// own; the inspector and the diff panes observe it.
//
// Three rules: the first subject change after a quiet spell is requested at once and changes
// less than 80 ms apart only once, 80 ms after the last; every result is matched against what
// is inspected now and dropped when it does not match; and no side over 2 MiB is
// highlighted, nor is a diff over 2 MiB (both sides together) kept while the views are hidden.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/executor.h"
#include "zorv_app/graph/selection.h"
#include "zorv_git/diff/jobs.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/workers.h"
#include "zorv_syntax/highlight.h"

namespace zorv_app::repo {
class OpenRepo;
}

namespace zorv_app::selected_commit {

using zorv_git::Oid;
using zorv_git::diff::BlobDiffAnswer;
using zorv_git::diff::BlobDiffRequest;
using zorv_git::diff::BlobDiffState;
using zorv_git::diff::ChangedFile;
using zorv_git::diff::CommitChanges;
using zorv_git::diff::CommitDiffRecord;
using zorv_git::diff::CommitDiffRequest;
using zorv_git::diff::CommitDiffState;
using zorv_git::diff::TextDiff;
using zorv_git::loader::History;
using zorv_syntax::Highlights;

// Sides longer than this are not highlighted; an inactive inspection keeps no diff whose
// sides together are longer.
inline constexpr uint64_t kHighlightLimit = 2 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kPause{80};
// The first final list warms up the highlighting of the languages of this many files.
inline constexpr size_t kWarmUpFiles = 200;

// What an inspection loads through: the repository's commit-diff and blob-diff loaders, the
// worker pool its highlight jobs run on and the loaded history the requests carry.
struct Loaders {
  explicit Loaders(zorv_git::RepoWorkers w) : workers(std::move(w)) {}

  std::function<void(CommitDiffRequest)> submit_commit_diff;
  std::function<void(BlobDiffRequest)> submit_blob_diff;
  zorv_base::ResultReader<CommitDiffState> commit_diff;
  zorv_base::ResultReader<BlobDiffState> blob_diff;
  zorv_git::RepoWorkers workers;
  std::function<std::shared_ptr<const History>(frame::App&)> history;
  std::shared_ptr<void> owner;  // keeps the jobs behind the loaders

  // The loaders of an opened repository: new jobs of its model, its workers and its history.
  static Loaders of_repo(const frame::Entity<repo::OpenRepo>& repo, frame::App& app);
};

struct Subject {
  uint64_t parent = 0;  // 0: the first parent
  Oid id;
  bool operator==(const Subject&) const = default;
};

// A loaded value whose changed files are listed.
bool is_final(const CommitDiffState& value);
// The loaded commit of a value, or none (nothing yet, or failed).
const CommitChanges* loaded(const CommitDiffState& value);
const TextDiff* text_diff(const BlobDiffState& value);

// One side's highlights and how long its job ran.
struct SideHighlights {
  Highlights highlights;
  std::chrono::nanoseconds job_time{0};
};

// The lines of a text diff's hunks on one side (0 old, 1 new), highlighted unless `cancel` is
// set; none then.
std::optional<Highlights> highlight_hunks(const TextDiff& text, zorv_syntax::Language language, uint8_t side,
                                          const zorv_syntax::CancelFlag& cancel);

// The body of a diff side's highlight job: the lines of the diff's hunks on that side,
// highlighted unless `cancel` is set; none then, or for a diff without texts.
std::optional<SideHighlights> highlight_side(const BlobDiffState& diff, zorv_syntax::Language language, uint8_t side,
                                             const zorv_syntax::CancelFlag& cancel);

// The running highlight work of an open file; letting it go sets the flag before the task
// is dropped.
class Highlighting {
 public:
  Highlighting(frame::Task<void> task, zorv_syntax::CancelFlag cancel)
      : task_(std::move(task)), cancel_(std::move(cancel)) {}
  Highlighting(const Highlighting&) = delete;
  Highlighting& operator=(const Highlighting&) = delete;
  ~Highlighting() {
    cancel_.set();
    task_ = {};
  }
  const zorv_syntax::CancelFlag& cancel() const { return cancel_; }

 private:
  frame::Task<void> task_;
  zorv_syntax::CancelFlag cancel_;
};

struct OpenFileDiff {
  ChangedFile file;
  std::shared_ptr<const Highlights> old_highlights;
  std::shared_ptr<const Highlights> new_highlights;
  frame::Duration highlight_time{0};
  frame::Instant opened_at;
  std::optional<frame::Duration> diff_arrived_after;
  std::optional<frame::Duration> highlighted_after;
  std::unique_ptr<Highlighting> highlighting;
  uint64_t generation = 0;
  std::shared_ptr<const BlobDiffState> diff;  // the accepted answer; set at most once
  std::optional<frame::Duration> rows_built_after;
};

class Inspection {
 public:
  using Cx = frame::Context<Inspection>;

  static frame::Entity<Inspection> create(frame::App& app, const frame::Entity<repo::OpenRepo>& repo,
                                          frame::Entity<graph::Selection> selection);
  static frame::Entity<Inspection> create(frame::App& app, Loaders loaders, frame::Entity<graph::Selection> selection);
  Inspection(Loaders loaders, frame::Entity<graph::Selection> selection, Cx& cx);

  // ---- What readers see
  const std::optional<Subject>& subject() const { return subject_; }
  // The last accepted value of the subject's file list; null when none was taken yet.
  const std::shared_ptr<const CommitDiffState>& commit_changes() const { return commit_changes_; }
  // The subject's final list, or null.
  const CommitChanges* final_changes() const;
  const OpenFileDiff* open() const { return open_ ? &*open_ : nullptr; }
  const std::optional<std::string>& pending_path() const { return pending_path_; }
  const frame::Entity<graph::Selection>& selection() const { return selection_; }
  bool active() const { return active_; }
  uint64_t open_count() const { return open_count_; }

  // ---- Operations
  void follow_selection(Cx& cx);
  void open_first_file(Cx& cx);
  void open_path(const std::string& path, Cx& cx);
  void open_index(uint64_t index, Cx& cx);
  void open_file(const ChangedFile& file, Cx& cx);
  bool step_file(bool forward, Cx& cx);
  void close_file(Cx& cx);
  void choose_parent(uint64_t index, Cx& cx);
  void set_active(bool active, Cx& cx);
  // The diff pane built the open file's rows; only the first time per file counts.
  void note_rows_built(frame::App& app);

  // ---- Arrivals (the tasks call these)
  void end_pause(Cx& cx);
  void take_commit_changes(std::shared_ptr<const CommitDiffState> value, Cx& cx);
  void take_file_diff(std::shared_ptr<const BlobDiffState> value, Cx& cx);
  void take_highlights(SideHighlights answer, uint64_t generation, uint8_t side, Cx& cx);

 private:
  void submit_subject(frame::App& app) const;
  void send_held_back(frame::App& app);
  void start_highlighting(zorv_syntax::Language language, Cx& cx);
  void warm_up(const CommitChanges& changes) const;
  bool drop_large_when_inactive(Cx& cx);
  frame::Duration since_opened(frame::App& app) const;

  Loaders loaders_;
  frame::Entity<graph::Selection> selection_;
  std::optional<Subject> subject_;
  std::optional<OpenFileDiff> open_;
  std::optional<std::string> pending_path_;
  std::shared_ptr<const CommitDiffState> commit_changes_;
  uint64_t open_count_ = 0;
  bool active_ = true;
  bool request_deferred_ = false;
  bool open_first_on_arrival_ = false;
  frame::Task<void> commit_changes_task_;
  frame::Task<void> file_diff_task_;
  std::optional<frame::Task<void>> pause_task_;
  frame::Subscription selection_observer_;
};

}  // namespace zorv_app::selected_commit
