#pragma once

// Picking lines of the open working diff: which rows can be picked, how presses and drags
// change the pick, and the line selection a pick or a hunk stands for.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zorv_git/diff/file_diff.h"
#include "zorv_git/operation/staging/line_staging.h"

namespace zorv_app::changes {

using zorv_git::diff::WorkingFileDiff;
using zorv_git::operation::staging::LineSelection;
using RowSet = std::set<uint32_t>;
using DiffPtr = std::shared_ptr<const WorkingFileDiff>;

// Whether single lines and hunks of the diff can be staged: a text diff of exact text whose
// sides agree on being a symbolic link, and on the unstaged side no rename.
bool lines_pickable(const WorkingFileDiff& diff);
// A removed or added row of a pickable diff.
bool row_pickable(const WorkingFileDiff& diff, uint32_t row);

// The selection of the given lines, each list sorted and without repeats.
LineSelection make_selection(DiffPtr diff, std::vector<uint64_t> removed, std::vector<uint64_t> added);
// The removed and added lines of one hunk; nothing for a hunk that does not exist.
LineSelection hunk_selection(DiffPtr diff, size_t hunk);
// The lines of the picked rows; rows outside the diff and context rows add nothing.
LineSelection picked_selection(DiffPtr diff, const RowSet& picked);

// The pick of the open diff.
struct Pick {
  std::optional<uint32_t> anchor;
  RowSet picked;
  RowSet drag_base;

  // A press: with Shift and an anchor the range to the anchor is added, else the row is
  // toggled and becomes the anchor. False when nothing changed (the row cannot be picked).
  bool press(const WorkingFileDiff& diff, uint32_t row, bool shift);
  // A drag over `row`: what was picked at the press plus the range to the anchor. False when
  // the pick stayed the same.
  bool drag_to(const WorkingFileDiff& diff, uint32_t row);
  void clear();
};

// "1 line" or "{} lines".
std::string line_count_text(size_t count);
// "Stage {} {}" or "Unstage {} {}" for the header button, with "line" or "lines".
std::string apply_picked_label(bool staged, size_t count);
// "Staged a hunk of {}" or "Unstaged a hunk of {}".
std::string hunk_done_text(bool staged, const std::string& path);
// "Staged {} of {}" or "Unstaged {} of {}" with the line count text.
std::string lines_done_text(bool staged, size_t count, const std::string& path);

}  // namespace zorv_app::changes
