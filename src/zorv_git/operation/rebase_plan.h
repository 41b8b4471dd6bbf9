#pragma once

// The interactive rebase: the plan the rebase list makes, the todo text git reads from it
// (written so that git never needs an editor), and how far a rebase in progress has come.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/oid.h"
#include "zorv_git/operation/integrate_target.h"
#include "zorv_git/operation/request.h"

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
  enum class Kind : uint8_t { AllDropped = 0, SquashFirst };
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

// The todo text: one line per item; a reword is a pick whose new message an exec line sets
// once the squashes and fixups that follow it are applied.
std::string write_rebase_todo(const std::vector<RebaseTodoItem>& items);

// Appends the exec line that amends the commit just made with `message`; nothing without one.
void reword_exec_line(std::string& todo, const std::optional<std::string>& message);

// "Interactive rebase onto {}": git reads the todo text through its sequence editor.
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
