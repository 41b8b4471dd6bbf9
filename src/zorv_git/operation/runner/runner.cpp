/*
 * Runs git operations one at a time and publishes each one's progress, live output and outcome
 * through cells that the caller reads by its OperationHandle. submit appends to queue_ and starts
 * a worker if none is running; work takes requests in order until the queue is empty, then ends.
 * run leads one request through the opening journal, the plan hook, the steps, the finish hook and
 * the closing snapshot, then calls the callbacks and publishes the results. lock_ guards queue_,
 * worker_running_ and running_, but isn't held while an operation runs, so others can submit or
 * cancel meanwhile.
 */
#include "zorv_git/operation/runner/runner.h"

#include <atomic>

#include "zorv_base/log.h"
#include "zorv_base/thread.h"
#include "zorv_base/utf8.h"
#include "zorv_git/cli/redact.h"
#include "zorv_git/operation/undo/fingerprint.h"
#include "zorv_git/operation/runner/step.h"

namespace zorv_git::operation {

namespace {

// start_worker reads this on whichever thread submits, so a swap by a test must not race with it.
std::atomic<detail::SpawnThread> g_spawn_thread{&zorv_base::spawn_detached};

using Progress = OperationProgress::Kind;

OperationOutcome failed(OperationErrorPtr error) { return {OperationOutcome::Kind::Failed, nullptr, std::move(error)}; }

// What the steps of a request printed, in order.
struct Collected {
  std::string stdout_bytes;
  std::string stderr_text;
  void add(const cli::GitOutput& output) {
    stdout_bytes += output.stdout_bytes;
    stderr_text += output.stderr_text;
  }
};

// Lends the request's context to the hooks. Output of their successful steps lands in the same
// Collected as the request's own, in the order they ran; a failed step's output travels in its
// StepFailure instead. It holds references to locals of run, so a hook must not keep it after
// returning.
class ContextStepRunner final : public StepRunner {
 public:
  ContextStepRunner(StepContext& context, Collected& collected) : context_(context), collected_(collected) {}
  const std::filesystem::path& work_tree() const override { return context_.work_tree; }
  StepResult run(std::vector<std::string> args, std::string stdin_bytes) override {
    return record(runner::run_step(context_, args, std::move(stdin_bytes)));
  }
  StepResult run(std::vector<std::string> args) override {
    return record(runner::run_step(context_, args, std::nullopt));
  }

 private:
  StepResult record(StepResult result) {
    if (result) collected_.add(*result);
    return result;
  }
  StepContext& context_;
  Collected& collected_;
};

}  // namespace

void detail::set_spawn_thread_for_test(SpawnThread spawn) {
  // Null puts the normal thread starter back.
  g_spawn_thread = spawn ? spawn : &zorv_base::spawn_detached;
}

// Works on an expiring request and gives it back by value, so calls chain:
// OperationRequest("x").with_step(...).snapshot_stash().
OperationRequest OperationRequest::with_step(std::vector<std::string> fixed,
                                             const std::vector<std::string>& further) && {
  fixed.insert(fixed.end(), further.begin(), further.end());
  steps.push_back(GitStep{std::move(fixed), std::nullopt});
  return std::move(*this);
}

OperationRequest OperationRequest::snapshot_stash() && {
  refs.emplace_back("refs/stash");
  return std::move(*this);
}

OperationError StepFailure::to_error(UndoRecordPtr undo) const {
  switch (kind) {
    case Kind::Cancelled:
      return OperationError::Cancelled{std::move(undo)};
    case Kind::NotStarted:
      return OperationError::NotStarted{command, std::move(undo), source};
    case Kind::Failed:
      break;
  }
  return OperationError::Git{command, output.stderr_text, std::move(undo), output.code};
}

namespace {

// Nothing means the operation is still running, which keeps that case apart from a failure.
std::optional<OperationHandle::Result> result_of(const OperationOutcome& outcome) {
  switch (outcome.kind) {
    case OperationOutcome::Kind::Done:
      return outcome.output;
    case OperationOutcome::Kind::Failed:
      return std::unexpected(outcome.error);
    case OperationOutcome::Kind::Running:
      break;
  }
  return std::nullopt;
}

OperationHandle::Result no_result() {
  return std::unexpected(std::make_shared<const OperationError>(OperationError::NoResult{}));
}

// A cell can close without ever holding an outcome (its request never ran).
OperationHandle::Result closed_result(const refresh::ResultReader<OperationOutcome>& outcome) {
  // The outcome may have been published just before the cell closed, so the last value is looked
  // at before giving up.
  if (auto latest = outcome.latest())
    if (auto result = result_of(*latest)) return *result;
  return no_result();
}

}  // namespace

// Never waits for the outcome: while there is none it returns nothing, and the caller polls again
// once woken.
std::optional<OperationHandle::Result> OperationHandle::poll_outcome(const zorv_base::Waker& waker) {
  while (true) {
    auto polled = outcome.poll_newer(waker);
    if (polled.is_value()) {
      if (polled.value)
        if (auto result = result_of(*polled.value)) return result;
      continue;  // still running (or nothing published): poll again so that the waker is registered
    }
    if (polled.is_closed()) return closed_result(outcome);
    return std::nullopt;
  }
}

// Blocks the calling thread. A Running value only sends it round the loop again; a closed cell
// ends the wait even if no outcome was ever published.
OperationHandle::Result OperationHandle::wait_outcome() {
  while (true) {
    auto polled = outcome.wait_newer();
    if (polled.is_value()) {
      if (polled.value)
        if (auto result = result_of(*polled.value)) return *result;
    } else if (polled.is_closed()) {
      return closed_result(outcome);
    }
  }
}

// The writing side of one request, from submit to its end. Its unique_ptr moves from queue_ to
// work, so one thread at a time owns it; the matching readers sit in the caller's handle.
struct OperationRunner::Queued {
  cli::CancelToken token;
  OperationRequest request;
  refresh::ResultCell<OperationProgress> progress;
  refresh::ResultCell<LiveOutput> output;
  refresh::ResultCell<OperationOutcome> outcome;

  // Readers see the final values and then no further change.
  void close() {
    // The outcome closes first, so a reader that sees progress closed can fetch the outcome
    // without a further wait.
    outcome = {};
    output = {};
    progress = {};
  }
};

std::shared_ptr<OperationRunner> OperationRunner::create(std::filesystem::path work_tree,
                                                         std::shared_ptr<CommandLog> log, RepoWorkers pool,
                                                         std::chrono::nanoseconds lock_wait,
                                                         std::chrono::nanoseconds kill_grace, OnFinished on_finished,
                                                         OnFailure on_failure) {
  // start_worker calls shared_from_this, which needs the runner to be owned by a shared_ptr from
  // the start.
  return std::shared_ptr<OperationRunner>(new OperationRunner(std::move(work_tree), std::move(log), std::move(pool),
                                                              lock_wait, kill_grace, std::move(on_finished),
                                                              std::move(on_failure)));
}

std::shared_ptr<OperationRunner> OperationRunner::for_folder(std::filesystem::path folder,
                                                             std::shared_ptr<CommandLog> log, RepoWorkers pool,
                                                             OnFailure on_failure) {
  // The finished callback does nothing here, so the change flags of these operations reach nobody.
  return create(
      std::move(folder), std::move(log), std::move(pool), kLockWait, kKillGrace, [](uint8_t) {}, std::move(on_failure));
}

OperationRunner::OperationRunner(std::filesystem::path work_tree, std::shared_ptr<CommandLog> log, RepoWorkers pool,
                                 std::chrono::nanoseconds lock_wait, std::chrono::nanoseconds kill_grace,
                                 OnFinished on_finished, OnFailure on_failure)
    : work_tree_(std::move(work_tree)),
      log_(std::move(log)),
      pool_(std::move(pool)),
      lock_wait_(lock_wait),
      kill_grace_(kill_grace),
      on_finished_(std::move(on_finished)),
      on_failure_(std::move(on_failure)),
      undo_(refresh::ResultCell<std::optional<UndoRecord>>::create(std::optional<UndoRecord>()).first) {}

OperationHandle OperationRunner::submit(OperationRequest request) {
  auto [progress, progress_reader] =
      refresh::ResultCell<OperationProgress>::create(OperationProgress::of(Progress::Queued));
  auto [outcome, outcome_reader] = refresh::ResultCell<OperationOutcome>::create(OperationOutcome{});
  auto [output, output_reader] = refresh::ResultCell<LiveOutput>::create(LiveOutput());
  auto queued = std::make_unique<Queued>(
      Queued{cli::CancelToken(), std::move(request), std::move(progress), std::move(output), std::move(outcome)});
  // Built before the push: afterwards the request belongs to the queue, and a running worker may
  // finish and free it before submit returns.
  OperationHandle handle{queued->token.cancel_sender(), std::make_shared<const std::string>(queued->request.label),
                         std::move(progress_reader), std::move(output_reader), std::move(outcome_reader)};

  bool was_running;
  {
    // The push and the flag change share one locked section. work clears the flag under the same
    // lock, and only on an empty queue, so either the present worker finds this request or this
    // call starts a new one.
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(queued));
    was_running = std::exchange(worker_running_, true);
  }
  // Outside the guard, because start_worker takes lock_ itself when it has to give up.
  if (!was_running) start_worker();
  return handle;
}

// Tries a thread of its own first, then the pool, and fails the queue if neither takes the work.
// Both closures hold a shared_ptr to the runner, which keeps it alive until work returns even if
// its owner has let go.
void OperationRunner::start_worker() {
  auto self = shared_from_this();
  if (g_spawn_thread.load()("zorv-git-op", [self] { self->work(); })) return;
  Task task = [self]() mutable {
    self->work();
    // Lets go of the runner as soon as the queue is done, not only when the task object itself is
    // destroyed.
    self.reset();
  };
  if (pool_.send(task)) return;

  // Nothing can run the queue: its callers must not wait for ever.
  std::deque<std::unique_ptr<Queued>> stranded;
  {
    std::lock_guard guard(lock_);
    // Takes the whole queue, not just the request that led here: others may have been added while
    // the flag was set, counting on this worker. Clearing the flag lets the next submit try again.
    stranded.swap(queue_);
    worker_running_ = false;
  }
  ZORV_ERROR("zorv_git::operation", "could not start a thread to run operations",
             zorv_base::log::field("operations", stranded.size()));
  auto error = std::make_shared<const OperationError>(OperationError::NoWorker{});
  for (auto& queued : stranded) {
    // The error must be published before the close, or waiting callers would get NoResult instead
    // of NoWorker.
    queued->outcome.publish(failed(error));
    queued->close();
  }
}

void OperationRunner::work() {
  while (true) {
    std::unique_ptr<Queued> queued;
    {
      std::lock_guard guard(lock_);
      if (queue_.empty()) {
        // Cleared in the same locked section that found the queue empty; between two sections a
        // new request could slip in and be left without a worker.
        worker_running_ = false;
        return;
      }
      queued = std::move(queue_.front());
      queue_.pop_front();
      // Set together with the removal from the queue, so cancel_running can reach the request even
      // before its first step.
      running_ = Running{queued->request.label, queued->token.cancel_sender()};
    }
    try {
      run(*queued);
    } catch (...) {
      // What it read on the way broke a reader, or memory ran out: the operation failed, and
      // whatever its steps changed is looked at again.
      const std::string why = failure_text(std::current_exception());
      ZORV_ERROR("zorv_git::operation", "an operation failed", zorv_base::log::field("error", why));
      auto error =
          std::make_shared<const OperationError>(OperationError::Repository{GitError::Failed{"the repository", why}});
      // The callbacks come before the outcome here as in run, so whoever waits for the outcome
      // finds them already called.
      if (on_finished_) on_finished_(queued->request.changes);
      if (on_failure_) on_failure_(*error);
      queued->outcome.publish(failed(std::move(error)));
    }
    {
      // Cleared before the cells close, so once a reader has seen the close, running_ no longer
      // refers to this request.
      std::lock_guard guard(lock_);
      running_.reset();
    }
    queued->close();
  }
}

std::optional<std::string> OperationRunner::running_label() const {
  std::lock_guard guard(lock_);
  if (!running_) return std::nullopt;
  return running_->label;
}

// Only signals the running operation and returns at once; queued requests are not touched. True
// doesn't promise a Cancelled outcome, since running_ stays set until shortly after the outcome is
// published.
bool OperationRunner::cancel_running() {
  std::lock_guard guard(lock_);
  if (!running_) return false;
  running_->cancel.cancel();
  return true;
}

namespace {

// Photographs the repository before the steps. Nothing when the request changes neither refs
// nor the index, or the repository cannot be read; an error when "write-tree" could not run.
std::expected<std::optional<UndoRecord>, OperationErrorPtr> begin_journal(StepContext& context) {
  const OperationRequest& request = context.request;
  if ((request.changes & (ChangeFlags::REFS | ChangeFlags::INDEX)) == 0) return std::nullopt;
  auto before = UndoSnapshot::capture(context.work_tree, request.refs);
  // An unreadable repository costs only the undo record: the steps still run, just without a
  // journal.
  if (!before) return std::nullopt;
  UndoRecord journal = UndoRecord::begin(std::move(*before), request.label, request.undo_kind);
  // Read before the steps, which may change or remove that configuration.
  if (request.undo_kind.restores_branch_config()) {
    journal.saved_config = read_branch_config(context.work_tree, request.undo_kind.name);
  }
  if ((request.changes & ChangeFlags::INDEX) != 0) {
    // "write-tree" stores the index as a tree object, so its contents can still be named after the
    // steps have changed it.
    auto tree = runner::write_tree(context);
    if (!tree) return std::unexpected(std::make_shared<const OperationError>(tree.error().to_error()));
    journal.index_tree_before = *tree;
  }
  return journal;
}

// Photographs the repository after the steps, also after a failure.
UndoRecordPtr complete_journal(StepContext& context, UndoRecord journal, bool finished,
                               const std::optional<FinishValue>& finish_value) {
  const OperationRequest& request = context.request;
  // Without an undo kind the closing snapshot is skipped, but finished and the autostash result
  // are still recorded below.
  if (request.undo_kind.tag != UndoKind::Tag::None) {
    std::optional<Oid> tree_after;
    if (request.undo_kind.reversible() && (request.changes & ChangeFlags::INDEX) != 0) {
      // Unlike in begin_journal a failure here isn't reported: the steps have already run, and the
      // record merely lacks the tree.
      if (auto tree = runner::write_tree(context)) tree_after = *tree;
    }
    journal.after = UndoSnapshot::capture(context.work_tree, journal.ref_names());
    if (journal.after) journal.after->index_tree = tree_after;
  }
  journal.finished = finished;
  if (finish_value && finish_value->autostash) {
    journal.autostash = finish_value->autostash;
    if (journal.autostash->kind == AutostashOutcome::Kind::Conflicted) {
      journal.autostash->fingerprint = worktree_fingerprint(context.work_tree, journal.autostash->paths);
    }
  }
  return std::make_shared<const UndoRecord>(std::move(journal));
}

// The plan hook, the request's own and the planned steps, then the finish hook.
std::expected<std::optional<FinishValue>, StepFailure> run_steps(StepContext& context, StepRunner& steps,
                                                                 const UndoRecord* journal,
                                                                 const std::vector<GitStep>& planned,
                                                                 Collected& collected) {
  const OperationRequest& request = context.request;
  for (const std::vector<GitStep>* list : {&request.steps, &planned}) {
    for (const GitStep& step : *list) {
      auto ran = runner::run_step(context, step.args, step.stdin_bytes);
      // The first failure ends the run: later steps and the finish hook are skipped.
      if (!ran) return std::unexpected(std::move(ran.error()));
      collected.add(*ran);
    }
  }
  if (!request.finish) return std::nullopt;
  auto value = request.finish(steps, journal);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

}  // namespace

void OperationRunner::run(Queued& queued) {
  const OperationRequest& request = queued.request;
  // A wait of zero only asks whether the request was cancelled while queued. Nothing has run yet,
  // so neither callback is called.
  if (queued.token.wait(std::chrono::nanoseconds(0))) {
    queued.outcome.publish(failed(std::make_shared<const OperationError>(OperationError::Cancelled{})));
    return;
  }
  queued.progress.publish(OperationProgress::of(Progress::Running));
  StepContext context{work_tree_,   *log_,           lock_wait_,    kill_grace_, request,
                      queued.token, queued.progress, queued.output, {},          {}};

  OperationErrorPtr error;
  UndoRecordPtr record;
  Collected collected;
  std::optional<FinishValue> finish_value;
  // There are three results: an error stops the operation, an empty optional lets it run without
  // undo, and a record is carried through to complete_journal.
  auto journal = begin_journal(context);
  if (!journal) {
    error = journal.error();
  } else {
    context.journal = *journal;
    ContextStepRunner steps(context, collected);
    // Points into journal, so it is good only until the record is moved into complete_journal;
    // both hooks have returned by then.
    const UndoRecord* begun = *journal ? &**journal : nullptr;
    std::expected<std::vector<GitStep>, OperationErrorPtr> planned = std::vector<GitStep>{};
    if (request.plan) planned = request.plan(steps, begun);
    if (!planned) {
      error = planned.error();
    } else {
      auto ran = run_steps(context, steps, begun, *planned, collected);
      if (ran) finish_value = std::move(*ran);
      // Also done when a step failed, since earlier steps may have changed the repository. It must
      // precede the next line, where the error takes the record along.
      if (*journal) record = complete_journal(context, std::move(**journal), ran.has_value(), finish_value);
      if (!ran) error = std::make_shared<const OperationError>(ran.error().to_error(record));
    }
  }

  OperationOutcome outcome;
  if (error) {
    outcome = failed(error);
    ZORV_DEBUG("zorv_git::operation", "operation failed",
               zorv_base::log::field("label", cli::redact_credentials(request.label)),
               zorv_base::log::display("error", *error));
  } else {
    auto output = std::make_shared<OperationOutput>();
    output->label = request.label;
    output->stdout_text = zorv_base::lossy_utf8(collected.stdout_bytes);
    output->stderr_text = std::move(collected.stderr_text);
    output->undo = record;
    output->finish_value = std::move(finish_value);
    outcome = OperationOutcome{OperationOutcome::Kind::Done, std::move(output), nullptr};
  }

  if (on_finished_) on_finished_(request.changes);
  if (error && on_failure_) on_failure_(*error);

  // A failure replaces the record only when it changed something: its record then refuses.
  const UndoRecordPtr& kept = error ? error->undo() : record;
  // A success publishes its record even if nothing changed; a failure must have changed something,
  // or the previous record stays.
  bool publish = kept && kept->kind.tag != UndoKind::Tag::None && (!error || kept->changed_something());
  if (publish) undo_.publish(std::optional<UndoRecord>(*kept));

  // Sends out the live text still held back, so that the output is complete before the outcome
  // appears.
  if (auto rest = context.live.flush()) queued.output.publish(std::move(*rest));
  // Last on purpose: a caller woken by the outcome finds the undo record and the live output
  // already published.
  queued.outcome.publish(std::move(outcome));
}

}  // namespace zorv_git::operation
