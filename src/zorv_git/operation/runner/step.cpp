/*
 * Runs git as a child process for one step of a request and turns the outcome into a result or a
 * StepFailure. run_step builds the child's environment, streams standard error to the live output
 * and the progress cell, and retries while git reports a held lock. Between tries it reads the
 * lock file's path from git's message, polls until that file is gone, and compares the repository
 * with the journal. The steps share one StepContext, whose journal is dropped once a step
 * succeeds.
 */
#include "zorv_git/operation/runner/step.h"

#include <sys/stat.h>

#include <algorithm>

#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_git/cli/redact.h"
#include "zorv_base/text.h"

namespace zorv_git::operation {

namespace {

using Clock = std::chrono::steady_clock;

// What git's output is trimmed of before an id is read from it.
constexpr std::string_view kAsciiSpace = " \t\n\f\r";

// Any stat failure counts as absent, so a lock that cannot be examined ends the polling and git is
// tried again.
bool file_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Whether waiting left the repository as it was when the journal was begun.
bool unchanged_since_journal(StepContext& context) {
  // The journal is taken out meanwhile because write_tree goes through run_step: a successful
  // write-tree would clear it there, and one that met a lock would come back into this check.
  UndoRecord journal = std::move(*context.journal);
  context.journal.reset();
  bool unchanged = true;
  std::optional<Oid> tree;
  if (journal.index_tree_before) {
    auto written = runner::write_tree(context);
    if (written) tree = *written;
    unchanged = tree.has_value();
  }
  if (unchanged) {
    auto now = UndoSnapshot::capture(context.work_tree, journal.ref_names());
    // When no index tree was recorded, both optionals are empty and compare equal, so HEAD and the
    // refs alone decide.
    unchanged = now && now->head == journal.head_before && now->head_commit == journal.head_commit_before &&
                now->refs.size() == journal.refs_before.size() &&
                UndoSnapshot::same_refs(now->refs, journal.refs_before) && tree == journal.index_tree_before;
  }
  context.journal = std::move(journal);
  return unchanged;
}

}  // namespace

namespace runner {

cli::EnvPairs child_env(const OperationRequest& request) {
  cli::EnvPairs env = {{"LC_ALL", "C"}, {"GIT_SEQUENCE_EDITOR", "true"}};
  if (request.message_file) {
    env.emplace_back("ZORV_MESSAGE_FILE", request.message_file->string());
    // Git runs the editor through a shell with the file to edit appended, so cp overwrites that
    // file with the prepared message.
    env.emplace_back("GIT_EDITOR", "cp -- \"$ZORV_MESSAGE_FILE\"");
  } else {
    env.emplace_back("GIT_EDITOR", "true");
  }
  if (request.background) env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  env.insert(env.end(), request.env.begin(), request.env.end());
  return env;
}

// For "Unable to create '/r/.git/index.lock': File exists" the result is "/r/.git/index.lock".
std::optional<std::string> lock_path(std::string_view stderr_text) {
  constexpr std::string_view kOpen = "Unable to create '";
  constexpr std::string_view kClose = "': File exists";
  size_t open = stderr_text.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  size_t start = open + kOpen.size();
  size_t close = stderr_text.find(kClose, start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view path = stderr_text.substr(start, close - start);
  if (path.size() < 5 || !path.ends_with(".lock")) return std::nullopt;
  return std::string(path);
}

std::optional<Oid> tree_id(std::string_view stdout_text) { return Oid::from_hex(zorv_base::trim(stdout_text, kAsciiSpace)); }

std::expected<std::optional<Oid>, StepFailure> write_tree(StepContext& context) {
  auto written = run_step(context, {"write-tree"}, std::nullopt);
  if (written) return tree_id(written->stdout_bytes);
  const StepFailure& failure = written.error();
  // run_step also reports Failed when a lock outlasts the wait, so the text is checked again to
  // keep that case an error.
  if (failure.kind == StepFailure::Kind::Failed && !mentions_held_lock(failure.output.stderr_text)) return std::nullopt;
  return std::unexpected(failure);
}

bool mentions_held_lock(std::string_view stderr_text) {
  return stderr_text.find(".lock") != std::string_view::npos &&
         stderr_text.find("File exists") != std::string_view::npos;
}

std::chrono::milliseconds next_lock_interval(std::chrono::milliseconds interval) {
  return std::min(interval * 2, kMaxLockInterval);
}

void on_stderr_chunk(StepContext& context, ProgressParser& parser, std::string_view chunk) {
  if (auto grown = context.live.add(chunk)) context.output.publish(std::move(*grown));
  if (auto phase = parser.feed(chunk)) context.progress.publish(OperationProgress::of(std::move(*phase)));
}

StepResult run_step(StepContext& context, const std::vector<std::string>& args,
                    const std::optional<std::string>& stdin_bytes) {
  const OperationRequest& request = context.request;
  std::optional<Clock::time_point> deadline;
  cli::GitInvocation invocation{context.work_tree, args, request.background, request.background};
  cli::GitRunOptions options{stdin_bytes, child_env(request), context.kill_grace};
  while (true) {
    if (context.token.wait(std::chrono::nanoseconds(0))) return std::unexpected(StepFailure::cancelled());
    ProgressParser parser;
    auto ran = cli::run_git(invocation, context.log, options, context.token,
                            [&](std::string_view chunk) { on_stderr_chunk(context, parser, chunk); });
    if (!ran) {
      const auto& not_started = std::get<GitError::GitNotStarted>(ran.error().value());
      return std::unexpected(StepFailure{StepFailure::Kind::NotStarted, not_started.command, not_started.source, {}});
    }
    if (ran->killed) return std::unexpected(StepFailure::cancelled());
    if (ran->success()) {
      context.journal.reset();
      return std::move(*ran);
    }
    auto failed = [&] {
      return std::unexpected(StepFailure{StepFailure::Kind::Failed, cli::command_text(args), nullptr, std::move(*ran)});
    };
    if (!mentions_held_lock(ran->stderr_text)) return failed();

    // Set at the first lock failure and kept, so the retries of this step share one lock_wait.
    if (!deadline) deadline = Clock::now() + context.lock_wait;
    context.progress.publish(OperationProgress::of(OperationProgress::Kind::WaitingForLock));
    std::optional<std::filesystem::path> held;
    if (auto path = lock_path(ran->stderr_text)) held = context.work_tree / *path;  // an absolute path stays itself
    ZORV_DEBUG("zorv_git::operation", "waiting for a git lock file",
               zorv_base::log::field("command", cli::command_text(args)),
               zorv_base::log::field("lock", held ? held->string() : std::string()));
    // The waits run 25, 50, 100, 200, 400 and then 500 ms, each cut to the time left before the
    // deadline.
    auto interval = kFirstLockInterval;
    while (true) {
      auto now = Clock::now();
      if (now >= *deadline) return failed();
      auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - now);
      if (context.token.wait(std::min<std::chrono::nanoseconds>(interval, remaining))) {
        return std::unexpected(StepFailure::cancelled());
      }
      // With no path to poll, one interval passes and git itself is asked again.
      if (!held) break;
      interval = next_lock_interval(interval);
      if (!file_exists(*held)) break;
    }
    // Another process may have committed or staged something during the wait; going on would leave
    // the journal describing a state that is gone.
    if (context.journal && !unchanged_since_journal(context)) return failed();
    context.progress.publish(OperationProgress::of(OperationProgress::Kind::Running));
  }
}

}  // namespace runner

}  // namespace zorv_git::operation
