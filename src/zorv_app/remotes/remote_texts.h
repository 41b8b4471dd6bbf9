#pragma once

// The words of the remote operations: the notice's running text, the success and failure texts
// of each kind, the push and pull labels, the texts of the push sheets, Git's answer as lines,
// and the three buttons of the remote bar. Plain functions of their inputs; the entity that
// runs the operations shows them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/operation/remotes/push_target.h"
#include "zorv_git/operation/runner/error.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/refs_view/snapshot.h"

namespace zorv_app::remotes {

using zorv_git::operation::PushTarget;

enum class RemoteKind : uint8_t { Fetch = 0, Pull = 1, Push = 2, ForcePush = 3 };

// "Fetch", "Pull", "Push", "Force push".
std::string_view operation_name(RemoteKind kind);

// What a failure toast says and what its Details sheet shows.
struct FailureDetails {
  std::string title;
  std::string message;
  std::string details;

  bool operator==(const FailureDetails&) const = default;
};

// The running text for a progress value: the label alone, with the phase and its percentage
// (capped at 100, and 100 for a total of 0) or its count, or the wait for another git.
std::string progress_text(std::string_view label, const zorv_git::operation::OperationProgress& progress);

// The success notice: git's own "up to date" answers win over the label.
std::string success_text(RemoteKind kind, const zorv_git::operation::OperationOutput& output,
                         std::string_view success_label);

// A failed operation, worded by the kind of git failure; git's answer as the details.
FailureDetails failure_details(RemoteKind kind, const zorv_git::operation::OperationError& error);

// The notice of a pull that stopped in a merge or rebase.
std::string conflicts_text(RemoteKind kind);

// Git's answer as shown lines: carriage-return rewrites reduced to their last visible state,
// blank lines dropped, the last 12 kept behind a "…" line.
inline constexpr size_t kAnswerLines = 12;
std::vector<std::string> answer_lines(std::string_view text);

// The checked-out branch's counts against its upstream; zero when unknown.
struct BranchCounts {
  uint32_t ahead = 0;
  uint32_t behind = 0;
};
BranchCounts branch_counts(const zorv_git::refs_view::RefsSnapshot* refs);

struct OperationLabels {
  std::string progress;
  std::string success;
};
OperationLabels push_labels(const PushTarget& target, bool force, uint32_t ahead);
// "Pulled {upstream}", or "Pulled" for a branch without one.
std::string pull_success_label(const zorv_git::refs_view::RefsSnapshot* refs);

// Why a push found nothing to push; none when the repository has no remote (the add-remote
// sheet asks instead).
std::optional<FailureDetails> push_target_failure(RemoteKind kind, const zorv_git::operation::PushTargetError& error);

struct SheetTexts {
  std::string title;
  std::string message;
};
SheetTexts set_upstream_texts(const PushTarget& target);
// What a force push puts at risk: the commits the upstream has that the branch lacks.
std::string loss_sentence(const PushTarget& target, uint32_t behind);
SheetTexts force_push_texts(const PushTarget& target, uint32_t behind);

// The add-remote sheet acts only with a name and an address.
bool add_remote_ready(std::string_view name, std::string_view url);
// Git's refusal to add a remote: its trimmed error output, else the error's text.
std::string add_remote_details(const zorv_git::operation::OperationError& error);

// One button of the remote bar, as the phase leaves it.
struct BarButton {
  RemoteKind kind;
  std::string_view id;
  std::string_view label;
  bool cancel = false;  // the running operation's own button
  bool enabled = true;
  uint32_t count = 0;  // 0 shows none

  bool operator==(const BarButton&) const = default;
};
// Fetch, Pull, Push; `running` is the kind of the preparing or running operation.
std::array<BarButton, 3> bar_buttons(std::optional<RemoteKind> running, BranchCounts counts);

}  // namespace zorv_app::remotes
