/*
 * Holds the graph's selection and converts between its stored value, an item of the list and an
 * index in the list. The list starts with the work-in-progress row, followed by the commit rows,
 * with the stashes of a row just above it. A key move works on indices and yields an item, which
 * value_of turns into a value to store. A stored commit is tied to the load it came from, so after
 * a reload reconcile must move it to the new history before selected_item finds it again.
 */
#include "zorv_app/graph/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/app.h"

namespace zorv_app::graph {

using zorv_git::loader::CommitKey;
using zorv_git::loader::kOutsideGraph;

void Selection::set(SelectionValue value, frame::Context<Selection>& cx) {
  // Only a real change notifies; replace itself stays silent and reports the change to its caller.
  if (replace(std::move(value))) cx.notify();
}

bool Selection::replace(SelectionValue value) {
  if (value == value_) return false;
  value_ = std::move(value);
  return true;
}

GraphListModel::GraphListModel(StashRows stashes, uint64_t commit_rows)
    : stashes_(stashes ? std::move(stashes) : std::make_shared<const std::vector<StashRow>>()),
      commit_rows_(commit_rows) {}

uint64_t GraphListModel::stashes_up_to(uint32_t row) const {
  // The stashes must be sorted by anchor. With anchors {3, 3}, row 2 gives 0 and row 3 gives 2.
  auto it = std::upper_bound(stashes_->begin(), stashes_->end(), row,
                             [](uint32_t r, const StashRow& s) { return r < s.anchor; });
  return static_cast<uint64_t>(it - stashes_->begin());
}

uint64_t GraphListModel::index_of(const GraphItem& item) const {
  if (const auto* s = std::get_if<StashItem>(&item)) {
    uint64_t anchor = s->index < stashes_->size() ? (*stashes_)[s->index].anchor : 0;
    return 1 + uint64_t{s->index} + anchor;
  }
  if (const auto* c = std::get_if<CommitItem>(&item)) return 1 + uint64_t{c->row} + stashes_up_to(c->row);
  return 0;
}

std::optional<GraphItem> GraphListModel::item_at(uint64_t index) const {
  if (index == 0) return WipItem{};
  const uint64_t d = index - 1;
  const auto& stashes = *stashes_;
  // Stash i stands at i + anchor, counted from the row below the work-in-progress row. At the
  // first stash past d, i stashes lie above the wanted row, which is therefore d - i. With anchors
  // {3, 3}, index 2 has d = 1 and gives commit 1; index 6 has d = 5, passes both stashes and gives
  // commit 5 - 2 = 3.
  for (uint64_t i = 0; i < stashes.size(); ++i) {
    const uint64_t at = i + stashes[i].anchor;
    if (at == d) return StashItem{static_cast<uint32_t>(i)};
    if (d > at) continue;
    return CommitItem{static_cast<uint32_t>(d - i)};
  }
  const uint64_t row = d - stashes.size();
  if (row < commit_rows_) return CommitItem{static_cast<uint32_t>(row)};
  return std::nullopt;
}

std::optional<Oid> commit_at(const History& history, uint32_t row) {
  if (row >= history.rows.size()) return std::nullopt;
  return history.id_of(history.rows[row]);
}

std::optional<GraphItem> selected_item(const SelectionValue& selection, const History& history,
                                       const GraphListModel& model) {
  if (const auto* c = std::get_if<SelectedCommit>(&selection)) {
    // A row number holds only for the load it was taken from.
    if (c->generation != history.load_number) return std::nullopt;
    return CommitItem{c->row};
  }
  if (std::holds_alternative<WorkingChanges>(selection)) return WipItem{};
  if (const auto* s = std::get_if<SelectedStash>(&selection)) {
    const auto& stashes = model.stashes();
    for (size_t i = 0; i < stashes.size(); ++i) {
      if (stashes[i].id == s->id) return StashItem{static_cast<uint32_t>(i)};
    }
  }
  return std::nullopt;
}

SelectionValue value_of(const GraphItem& item, const History& history, const GraphListModel& model) {
  if (std::holds_alternative<WipItem>(item)) return WorkingChanges{};
  if (const auto* s = std::get_if<StashItem>(&item)) {
    if (s->index < model.stashes().size()) return SelectedStash{model.stashes()[s->index].id};
    return std::monostate{};
  }
  const uint32_t row = std::get<CommitItem>(item).row;
  auto id = commit_at(history, row);
  if (!id) return std::monostate{};
  return SelectedCommit{history.load_number, *id, row};
}

GraphItem move_target(const GraphListModel& model, Move mode, const MoveInput& in) {
  const uint64_t last = model.length() - 1;
  // A page is at least one row, so paging still moves in a tiny viewport; a height of 100 gives 3
  // rows.
  const uint64_t page = std::max<uint64_t>(1, static_cast<uint64_t>(std::max(0.0f, std::floor(in.viewport_height / 32))));
  uint64_t target = 0;
  if (mode == Move::First) {
    target = 0;
  } else if (mode == Move::Last) {
    target = last;
  } else if (!in.current) {
    target = in.first_visible;
  } else {
    const uint64_t cur = *in.current;
    switch (mode) {
      case Move::Previous:
        target = cur == 0 ? 0 : cur - 1;
        break;
      case Move::Next:
        // This may step past the end; the clamp to `last` below brings it back.
        target = cur + 1;
        break;
      case Move::PageUp:
        target = cur < page ? 0 : cur - page;
        break;
      case Move::PageDown:
        target = std::min<uint64_t>(cur + page, std::numeric_limits<uint32_t>::max());
        break;
      default:
        break;
    }
  }
  target = std::min(target, last);
  // A clean work tree has nothing to show at the work-in-progress row: the first key press
  // lands on the row below it.
  if (target == 0 && !in.current && mode != Move::First && in.clean_worktree && last >= 1) target = 1;
  return model.item_at(target).value_or(GraphItem{WipItem{}});
}

namespace {

std::optional<CommitKey> key_of(const History& history, const Oid& id) {
  if (history.commit_graph) {
    if (auto p = history.commit_graph->position(id); p && *p < kOutsideGraph) return *p;
  }
  auto it = std::find(history.outside_graph.begin(), history.outside_graph.end(), id);
  const auto index = static_cast<uint64_t>(it - history.outside_graph.begin());
  if (it == history.outside_graph.end() || index >= kOutsideGraph) return std::nullopt;
  // Commits without a usable commit-graph position are keyed by their place in outside_graph,
  // marked with kOutsideGraph to keep them apart from positions.
  return static_cast<CommitKey>(index) | kOutsideGraph;
}

}  // namespace

// Tries the remembered commit first, then the selected one, then the row it is folded into. If
// commit X is folded into row M, M becomes selected and X is remembered; once X has a row again, X
// is selected and the memory is cleared. Selections other than commits pass through unchanged.
Reconciled reconcile(const SelectionValue& selection, const std::optional<Oid>& remembered, const History& history) {
  const auto* selected = std::get_if<SelectedCommit>(&selection);
  if (!selected) return {selection, remembered};
  const uint64_t generation = history.load_number;
  if (remembered) {
    if (auto row = history.row_of(*remembered)) return {SelectedCommit{generation, *remembered, *row}, std::nullopt};
  }
  if (auto row = history.row_of(selected->id)) return {SelectedCommit{generation, selected->id, *row}, remembered};
  if (!history.folds) return {std::monostate{}, remembered};
  if (auto key = key_of(history, selected->id)) {
    const auto& folded = history.folds->folded;
    auto it = std::find_if(folded.begin(), folded.end(), [&](const auto& f) { return f.key == *key; });
    if (it != folded.end()) {
      if (auto id = commit_at(history, it->row)) {
        return {SelectedCommit{generation, *id, it->row}, remembered ? remembered : std::optional<Oid>(selected->id)};
      }
    }
  }
  // Without any row to stand for the commit the selection is emptied, but the remembered commit is
  // handed back for a later load.
  return {std::monostate{}, remembered};
}

}  // namespace zorv_app::graph
