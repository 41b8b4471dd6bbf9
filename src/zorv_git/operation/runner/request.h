#pragma once

// An operation: what a builder hands to the runner (label, git steps, refs to photograph for
// undo, environment, hooks) and what the runner publishes about it while and after it runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_git/cli/process.h"
#include "zorv_git/cli/run_git.h"
#include "zorv_git/refresh/change_flags.h"
#include "zorv_git/operation/runner/error.h"
#include "zorv_git/operation/runner/progress.h"
#include "zorv_git/operation/undo/undo.h"

namespace zorv_git::operation {

using refresh::ChangeFlags;

// One git invocation: the arguments after "git", and optional standard input.
struct GitStep {
  std::vector<std::string> args;
  std::optional<std::string> stdin_bytes;

  // One step: the fixed arguments, then each path as one argument, with `stdin_bytes`.
  static std::vector<GitStep> with_paths(std::initializer_list<std::string_view> fixed,
                                         const std::vector<std::string>& paths,
                                         std::optional<std::string> stdin_bytes = std::nullopt);

  bool operator==(const GitStep&) const = default;
};

// Why a step ended without success.
struct StepFailure {
  enum class Kind : uint8_t { Cancelled, NotStarted, Failed };
  Kind kind = Kind::Cancelled;
  std::string command;           // NotStarted and Failed: "git " and the arguments
  zorv_base::BoxedError source;  // NotStarted: why git could not start
  cli::GitOutput output;         // Failed: the last run

  static StepFailure cancelled() { return {}; }

  // The operation failure it becomes, carrying `undo`.
  OperationError to_error(UndoRecordPtr undo = nullptr) const;
};

using StepResult = std::expected<cli::GitOutput, StepFailure>;

// What the runner lends to the hooks: the work tree, and git steps run exactly like the
// request's own (logged, cancellable, waiting for lock files).
class StepRunner {
 public:
  virtual ~StepRunner() = default;
  virtual const std::filesystem::path& work_tree() const = 0;
  virtual StepResult run(std::vector<std::string> args, std::string stdin_bytes) = 0;
  virtual StepResult run(std::vector<std::string> args) = 0;
};

struct FinishValue {
  std::optional<AutostashOutcome> autostash;
  std::optional<std::pair<uint32_t, uint32_t>> ahead_behind;
};

// Called when the request starts, with the journal begun before its steps (or nothing);
// gives the steps to run after the request's own, or the failure of the request.
using PlanHook = std::function<std::expected<std::vector<GitStep>, OperationErrorPtr>(StepRunner& runner,
                                                                                      const UndoRecord* journal)>;
// Called after every step succeeded.
using FinishHook =
    std::function<std::expected<FinishValue, StepFailure>(StepRunner& runner, const UndoRecord* journal)>;

struct OperationRequest {
  std::string label;
  std::vector<GitStep> steps;
  std::vector<std::string> refs;  // full ref names photographed before and after for undo
  cli::EnvPairs env;
  std::optional<std::filesystem::path> message_file;  // copied over the file git's editor is given
  UndoKind undo_kind;
  PlanHook plan;
  FinishHook finish;
  bool background = false;  // lowest priority, no terminal prompts, logged as background
  uint8_t changes = 0;      // ChangeFlags bits

  explicit OperationRequest(std::string label) : label(std::move(label)) {}

  // Appends a step without standard input: the fixed texts, then the further ones.
  OperationRequest with_step(std::vector<std::string> fixed, const std::vector<std::string>& further = {}) &&;
  // Photographs "refs/stash" too.
  OperationRequest snapshot_stash() &&;
};

struct OperationProgress {
  enum class Kind : uint8_t { Queued, Running, WaitingForLock, Phase };
  Kind kind = Kind::Queued;
  Phase phase;  // for Phase

  static OperationProgress of(Kind kind) { return {kind, {}}; }
  static OperationProgress of(Phase phase) { return {Kind::Phase, std::move(phase)}; }
};

struct OperationOutput {
  std::string label;
  std::string stdout_text;  // every step's standard output, decoded
  std::string stderr_text;  // every step's standard error
  UndoRecordPtr undo;
  std::optional<FinishValue> finish_value;
};

using OperationOutputPtr = std::shared_ptr<const OperationOutput>;

struct OperationOutcome {
  enum class Kind : uint8_t { Running, Done, Failed };
  Kind kind = Kind::Running;
  OperationOutputPtr output;  // Done
  OperationErrorPtr error;    // Failed

  bool finished() const { return kind != Kind::Running; }
};

}  // namespace zorv_git::operation
