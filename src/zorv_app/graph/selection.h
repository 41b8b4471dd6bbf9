#pragma once

// The repository's shared selection and the graph list it is shown in: the work-in-progress
// row at index 0, then the commit rows with each stash row directly above the commit it was
// made on. The list model maps between list indices and items; the functions below move the
// selection by keys and re-find it in a reloaded history.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frame/fwd.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/oid.h"

namespace zorv_app::graph {

using zorv_git::Oid;
using zorv_git::loader::History;

struct SelectedCommit {
  uint64_t generation = 0;  // the load number of the History whose row this is
  Oid id;
  uint32_t row = 0;
  bool operator==(const SelectedCommit&) const = default;
};
struct WorkingChanges {
  bool operator==(const WorkingChanges&) const = default;
};
struct SelectedStash {
  Oid id;
  bool operator==(const SelectedStash&) const = default;
};
using SelectionValue = std::variant<std::monostate, SelectedCommit, WorkingChanges, SelectedStash>;

// The selection entity shared by a repository's views.
class Selection {
 public:
  const SelectionValue& value() const { return value_; }
  // Stores a different value and notifies; an equal one changes nothing.
  void set(SelectionValue value, frame::Context<Selection>& cx);
  // The same without notifying anyone; true when it changed. For code outside an entity.
  bool replace(SelectionValue value);

 private:
  SelectionValue value_;
};

// A stash shown as a row above the commit it was made on.
struct StashRow {
  std::string message;
  uint64_t number = 0;  // n of stash@{n}
  uint32_t anchor = 0;  // the row of the stash's base commit
  Oid id;               // the stash commit
  bool operator==(const StashRow&) const = default;
};
using StashRows = std::shared_ptr<const std::vector<StashRow>>;

struct WipItem {
  bool operator==(const WipItem&) const = default;
};
struct StashItem {
  uint32_t index = 0;
  bool operator==(const StashItem&) const = default;
};
struct CommitItem {
  uint32_t row = 0;
  bool operator==(const CommitItem&) const = default;
};
using GraphItem = std::variant<WipItem, StashItem, CommitItem>;

class GraphListModel {
 public:
  GraphListModel(StashRows stashes, uint64_t commit_rows);

  uint64_t length() const { return 1 + stashes_->size() + commit_rows_; }
  uint64_t commit_rows() const { return commit_rows_; }
  const std::vector<StashRow>& stashes() const { return *stashes_; }

  uint64_t index_of(const GraphItem& item) const;
  std::optional<GraphItem> item_at(uint64_t index) const;
  // The number of stash rows anchored at rows up to `row`.
  uint64_t stashes_up_to(uint32_t row) const;

 private:
  StashRows stashes_;
  uint64_t commit_rows_;
};

// The item the selection names in this list and history, or nothing.
std::optional<GraphItem> selected_item(const SelectionValue& selection, const History& history,
                                       const GraphListModel& model);

// The selection value an item stands for: nothing for an item past the list.
SelectionValue value_of(const GraphItem& item, const History& history, const GraphListModel& model);

enum class Move : uint8_t { Previous = 0, Next = 1, PageUp = 2, PageDown = 3, First = 4, Last = 5 };

struct MoveInput {
  std::optional<uint64_t> current;  // the list index of the selected item
  uint64_t first_visible = 0;       // the list index of the first visible row
  float viewport_height = 0;
  bool clean_worktree = false;  // staged, changed, untracked and conflicted all zero
};

// The item a selection key moves to.
GraphItem move_target(const GraphListModel& model, Move mode, const MoveInput& input);

// The history's commit id of a row, or nothing when the row names no commit.
std::optional<Oid> commit_at(const History& history, uint32_t row);

struct Reconciled {
  SelectionValue selection;
  std::optional<Oid> remembered;
};

// Re-finds a commit selection in a newly loaded history; other selections stay. A commit
// folded into a merge selects the merge's row and is remembered so that the first reload
// that shows it again selects it again.
Reconciled reconcile(const SelectionValue& selection, const std::optional<Oid>& remembered, const History& history);

}  // namespace zorv_app::graph
