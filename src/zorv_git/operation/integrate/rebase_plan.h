#pragma once

// The interactive rebase: the plan the rebase list makes, the todo text git reads from it
// (written so that git never needs an editor), and how far a rebase in progress has come.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/error.h"
#include "zorv_git/oid.h"
#include "zorv_git/operation/integrate/integrate_target.h"
#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation::integrate {

struct RebaseAction {
  enum class Kind : uint8_t { Pick = 0, Reword, Edit, Squash, Fixup, Drop };
  Kind kind = Kind::Pick;
  std::string message;  // Reword: the new message

  static RebaseAction of(Kind kind) { return {kind, {}}; }
  static RebaseAction reword(std::string message) { return {Kind::Reword, std::move(message)}; }
  bool operator==(const RebaseAction&) const = default;
};

// One commit of a plan; a plan lists them in the order they are applied, oldest first.
struct RebaseTodoItem {
  RebaseAction action;
  Oid id;
  bool operator==(const RebaseTodoItem&) const = default;
};

class RebasePlanError {
 public:
  enum class Kind : uint8_t { AllDropped = 0, NothingToSquashInto };
  explicit RebasePlanError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string message() const;
  std::string debug() const;
  bool operator==(const RebasePlanError&) const = default;

 private:
  Kind kind_;
};

// Refuses a plan that drops everything or squashes into nothing.
std::optional<RebasePlanError> check_rebase_plan(const std::vector<RebaseTodoItem>& items);

// The todo text, and the new messages of the reworded commits in the order of their exec
// lines. A message never goes into the text itself: exec line N commits the bytes of file N
// of the reword folder in the git folder, so every message is kept byte for byte and no
// message text is ever read by a shell.
struct RebaseTodo {
  std::string text;
  std::vector<std::string> messages;
  bool operator==(const RebaseTodo&) const = default;
};

// One line per item; a reword is a pick whose new message an exec line sets once the squashes
// and fixups that follow it are applied.
RebaseTodo write_rebase_todo(const std::vector<RebaseTodoItem>& items);

// Appends the exec line that amends the commit just made with `message` (and keeps the
// message for its file); nothing without one.
void reword_exec_line(RebaseTodo& todo, std::optional<std::string> message);

// The folder of the reworded messages, inside the git folder.
inline constexpr std::string_view kRewordFolder = "zorv-reword";

// Writes the messages as files 1, 2, ... of a fresh reword folder in `git_dir`.
std::expected<void, GitError> write_reword_messages(const std::filesystem::path& git_dir,
                                                    const std::vector<std::string>& messages);

// Removes the reword folder once no rebase is in progress any more. Each exec line removes
// its own file after use; this takes what a stopped or aborted rebase left.
void remove_reword_messages(const std::filesystem::path& work_tree);

// "Interactive rebase onto {}": git reads the todo text through its sequence editor; the plan
// hook writes the reworded messages first.
OperationRequest interactive_rebase(const IntegrateTarget& target, const std::vector<RebaseTodoItem>& items);

struct RebaseProgress {
  uint32_t step = 0;
  uint32_t total = 0;
  bool operator==(const RebaseProgress&) const = default;
};

// How far the rebase in progress has come, as git counts it; nothing without one.
std::optional<RebaseProgress> rebase_progress(const std::filesystem::path& work_tree);

// A decimal number read from a state file in the git folder.
std::optional<uint32_t> read_state_number(const std::filesystem::path& git_dir, std::string_view name);

}  // namespace zorv_git::operation::integrate
