#pragma once

// For tests of the actions entities that stand in for the runner: a submitted operation whose
// progress, live output and outcome the test publishes.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/operation/runner/runner.h"

namespace zorv_app::actions::testing {

struct FakeRun {
  using OperationError = zorv_git::operation::OperationError;
  using OperationOutcome = zorv_git::operation::OperationOutcome;
  using OperationOutput = zorv_git::operation::OperationOutput;
  using OperationProgress = zorv_git::operation::OperationProgress;

  explicit FakeRun(zorv_git::operation::OperationRequest r) : request(std::move(r)) {}
  zorv_git::operation::OperationRequest request;
  std::optional<zorv_base::ResultCell<OperationProgress>> progress;
  std::optional<zorv_base::ResultCell<zorv_git::operation::LiveOutput>> output;
  zorv_git::operation::LiveOutputWriter printed;
  zorv_git::cli::CancelToken token;
  std::optional<zorv_base::ResultCell<OperationOutcome>> outcome;

  // Records `request` as the last of `runs`; the handle its submission gives back.
  static zorv_git::operation::OperationHandle submit(std::deque<FakeRun>& runs,
                                                     zorv_git::operation::OperationRequest request) {
    FakeRun& run = runs.emplace_back(std::move(request));
    auto [progress, progress_reader] =
        zorv_base::ResultCell<OperationProgress>::create(std::shared_ptr<const OperationProgress>());
    auto [output, output_reader] = zorv_base::ResultCell<zorv_git::operation::LiveOutput>::create(
        std::shared_ptr<const zorv_git::operation::LiveOutput>());
    auto [outcome, outcome_reader] =
        zorv_base::ResultCell<OperationOutcome>::create(std::shared_ptr<const OperationOutcome>());
    run.progress = std::move(progress);
    run.output = std::move(output);
    run.outcome = std::move(outcome);
    zorv_git::operation::OperationHandle handle;
    handle.cancel = run.token.cancel_sender();
    handle.label = std::make_shared<const std::string>(run.request.label);
    handle.progress = std::move(progress_reader);
    handle.output = std::move(output_reader);
    handle.outcome = std::move(outcome_reader);
    return handle;
  }

  void report(OperationProgress value) { progress->publish(std::move(value)); }
  // Whether the handle's cancel switch was used.
  bool cancelled() { return token.wait(std::chrono::nanoseconds(0)); }
  // Appends `text` to the live output, as git's standard error would.
  void print(std::string_view text) {
    if (auto grown = printed.add(text)) output->publish(std::move(*grown));
    if (auto grown = printed.flush()) output->publish(std::move(*grown));
  }
  // Ends the run: done with `result`, or failed with `error`; the cells close, as the runner's
  // do when the operation ends.
  void finish(std::optional<OperationError> error = std::nullopt, OperationOutput result = {}) {
    output.reset();
    OperationOutcome done;
    if (error) {
      done.kind = OperationOutcome::Kind::Failed;
      done.error = std::make_shared<const OperationError>(std::move(*error));
    } else {
      done.kind = OperationOutcome::Kind::Done;
      done.output = std::make_shared<const OperationOutput>(std::move(result));
    }
    outcome->publish(std::move(done));
    outcome.reset();
    progress.reset();
  }
  std::vector<std::string> args() const { return request.steps.at(0).args; }
  std::vector<std::string> last_args() const { return request.steps.back().args; }
};

}  // namespace zorv_app::actions::testing
