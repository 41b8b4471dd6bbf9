/*
 * Decides which diff rows can be picked and turns picks and hunks into sorted lists of removed and
 * added line values. Pick holds row numbers while the user presses and drags; the lines behind
 * them are looked up only when a selection is made. Hunks and picks share that lookup, and the
 * selection carries the diff it was made from.
 */
#include "zorv_app/changes/picking.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorv_app::changes {
namespace {

using zorv_git::diff::TextDiff;
using zorv_git::diff::WorkingMode;
using zorv_git::diff::text::DiffRowKind;

void sort_unique(std::vector<uint64_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// A row past the end is ignored rather than read, so a row number that does not fit this diff adds
// nothing.
void add_row_line(const TextDiff& text, uint32_t row, std::vector<uint64_t>& removed, std::vector<uint64_t>& added) {
  if (row >= text.rows.size()) return;
  const auto& r = text.rows[row];
  if (r.kind == DiffRowKind::Removed) removed.push_back(r.values[0]);
  if (r.kind == DiffRowKind::Added) added.push_back(r.values[0]);
}

void add_range(const WorkingFileDiff& diff, RowSet& rows, uint32_t a, uint32_t b) {
  // The end test sits inside the loop so that a range up to the largest uint32_t stops instead of
  // wrapping round. Rows 7 and 4 visit 4, 5, 6, 7 and skip context rows.
  for (uint32_t row = std::min(a, b);; ++row) {
    if (row_pickable(diff, row)) rows.insert(row);
    if (row == std::max(a, b)) break;
  }
}

}  // namespace

bool lines_pickable(const WorkingFileDiff& diff) {
  if (diff.diff.as<TextDiff>() == nullptr || !diff.exact) return false;
  const bool old_present = diff.old_mode != WorkingMode::Absent;
  const bool new_present = diff.new_mode != WorkingMode::Absent;
  // The sides are compared only when both exist; a file absent on one side has no second mode to
  // disagree with.
  if (old_present && new_present &&
      (diff.old_mode == WorkingMode::Symlink) != (diff.new_mode == WorkingMode::Symlink))
    return false;
  return diff.staged || !diff.original_path;
}

bool row_pickable(const WorkingFileDiff& diff, uint32_t row) {
  if (!lines_pickable(diff)) return false;
  const TextDiff& text = *diff.diff.as<TextDiff>();
  if (row >= text.rows.size()) return false;
  DiffRowKind kind = text.rows[row].kind;
  return kind == DiffRowKind::Removed || kind == DiffRowKind::Added;
}

LineSelection make_selection(DiffPtr diff, std::vector<uint64_t> removed, std::vector<uint64_t> added) {
  sort_unique(removed);
  sort_unique(added);
  return LineSelection{std::move(removed), std::move(added), std::move(diff)};
}

LineSelection hunk_selection(DiffPtr diff, size_t hunk) {
  std::vector<uint64_t> removed, added;
  if (const TextDiff* text = diff ? diff->diff.as<TextDiff>() : nullptr; text && hunk < text->hunks.size()) {
    // A hunk runs to the start of the next, the last one to the end of the rows: with hunks at 0
    // and 8 in 12 rows they cover 0 to 7 and 8 to 11.
    uint32_t end = hunk + 1 < text->hunks.size() ? text->hunks[hunk + 1] : static_cast<uint32_t>(text->rows.size());
    for (uint32_t row = text->hunks[hunk]; row < end; ++row) add_row_line(*text, row, removed, added);
  }
  return make_selection(std::move(diff), std::move(removed), std::move(added));
}

// A null diff, or one that is not text, gives an empty selection.
LineSelection picked_selection(DiffPtr diff, const RowSet& picked) {
  std::vector<uint64_t> removed, added;
  if (const TextDiff* text = diff ? diff->diff.as<TextDiff>() : nullptr)
    for (uint32_t row : picked) add_row_line(*text, row, removed, added);
  return make_selection(std::move(diff), std::move(removed), std::move(added));
}

bool Pick::press(const WorkingFileDiff& diff, uint32_t row, bool shift) {
  if (!row_pickable(diff, row)) return false;
  if (shift && anchor) {
    // The anchor stays put, so further Shift presses all measure from the same row; this path only
    // adds rows.
    add_range(diff, picked, row, *anchor);
  } else {
    if (!picked.erase(row)) picked.insert(row);
    anchor = row;
  }
  // Drags start from this snapshot, not from the pick as the drag has left it.
  drag_base = picked;
  return true;
}

bool Pick::drag_to(const WorkingFileDiff& diff, uint32_t row) {
  if (!anchor || row == *anchor) return false;
  // Starting over from the snapshot lets a drag shrink: with the anchor at 5, going to 8 and back
  // to 6 leaves 5 and 6 of the range.
  RowSet next = drag_base;
  add_range(diff, next, row, *anchor);
  if (next == picked) return false;
  picked = std::move(next);
  return true;
}

void Pick::clear() {
  anchor.reset();
  picked.clear();
  drag_base.clear();
}

std::string line_count_text(size_t count) { return count == 1 ? "1 line" : fmt::format("{} lines", count); }

std::string apply_picked_label(bool staged, size_t count) {
  return fmt::format("{} {} {}", staged ? "Unstage" : "Stage", count, count == 1 ? "line" : "lines");
}

std::string hunk_done_text(bool staged, const std::string& path) {
  return fmt::format("{} a hunk of {}", staged ? "Unstaged" : "Staged", path);
}

std::string lines_done_text(bool staged, size_t count, const std::string& path) {
  return fmt::format("{} {} of {}", staged ? "Unstaged" : "Staged", line_count_text(count), path);
}

}  // namespace zorv_app::changes
