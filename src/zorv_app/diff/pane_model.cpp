/*
 * Holds the diff pane's decisions as functions of their arguments, apart from any drawing.
 * content_state picks the message or the rows, step_target and same_hunk_row turn hunk starts into
 * scroll targets, and widest_columns feeds max_offset, which limits sideways scrolling. Hunk lists
 * are searched by bisection, so they must be in ascending order, and their numbers are rows of one
 * arrangement.
 */
#include "zorv_app/diff/pane_model.h"

#include <fmt/format.h>

#include <algorithm>

#include "zorv_app/code_lines/code_lines.h"

namespace zorv_app::diff {
namespace {

using zorv_git::diff::FileDiff;
using zorv_git::diff::TextDiff;

std::string short_or_nothing(const std::optional<zorv_git::Oid>& id) { return id ? id->short_hex() : "nothing"; }

}  // namespace

// Units are decimal: 999 gives "999 bytes", 1000 gives "1.0 KB" and 1500000 gives "1.5 MB".
std::string size_text(uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  if (bytes < 1'000'000) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1e3);
  if (bytes < 1'000'000'000) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

// A missing size means the file did not exist on that side. With both missing the text is empty,
// and the pane then shows no detail.
std::string sizes_detail(std::optional<uint64_t> old_size, std::optional<uint64_t> new_size) {
  if (old_size && new_size) return fmt::format("{} \u2192 {}", size_text(*old_size), size_text(*new_size));
  if (new_size) return fmt::format("Added, {}.", size_text(*new_size));
  if (old_size) return fmt::format("Deleted, was {}.", size_text(*old_size));
  return {};
}

// The order of the checks matters: a missing diff first, then a failed one, and only then the kind
// of a successful result.
ContentState content_state(const selected_commit::OpenFileDiff& open, std::optional<frame::Duration> since_open,
                           DiffArrangement arrangement) {
  if (!open.diff || !*open.diff) {
    // Within the delay the default state is returned, so a quick load does not flash a loading
    // message.
    if (!since_open || *since_open < kLoadingDelay) return {};
    return {Content::Loading, "Loading diff\u2026", {}, false};
  }
  const auto& outcome = (*open.diff)->outcome;
  if (!outcome) return {Content::Failed, "Could not read the diff", outcome.error().message(), false};
  const FileDiff& diff = *outcome;
  if (diff.as<FileDiff::Unchanged>()) {
    // Content is equal on both sides, so an old path means a pure rename and its absence leaves
    // only the mode.
    if (open.file.old_path)
      return {Content::RenamedOnly, "Renamed without changes",
              fmt::format("{} is now {}.", *open.file.old_path, open.file.path), false};
    return {Content::ModeOnly, "Mode changed only", {}, false};
  }
  if (const auto* b = diff.as<FileDiff::Binary>())
    return {Content::Binary, "Binary file", sizes_detail(b->old_size, b->new_size), true};
  if (const auto* t = diff.as<FileDiff::TooLarge>())
    return {Content::TooLarge, "Too large to show as a diff", sizes_detail(t->old_size, t->new_size), true};
  if (const auto* s = diff.as<FileDiff::Submodule>())
    return {Content::Submodule, "Submodule",
            fmt::format("Moved from {} to {}.", short_or_nothing(s->old_id), short_or_nothing(s->new_id)), false};
  // The pointer is used unchecked, relying on text being the only kind left. A further FileDiff
  // kind needs its own branch above.
  const TextDiff* text = diff.as<TextDiff>();
  const bool empty = arrangement == DiffArrangement::Split ? text->split_rows.empty() : text->rows.empty();
  if (empty) return {Content::NoTextChanges, "No changes in the text", {}, false};
  return {Content::Rows, {}, {}, false};
}

// Counts from the loaded text diff win; until then, or for other kinds, the file's listed counts
// are used, which may be absent.
std::optional<std::pair<uint32_t, uint32_t>> header_counts(const selected_commit::OpenFileDiff& open) {
  if (open.diff) {
    if (const TextDiff* text = selected_commit::text_diff(*open.diff)) return std::pair{text->added, text->removed};
  }
  return open.file.counts;
}

// Both searches exclude the visible row itself, so repeated steps advance. With hunks at 0, 40 and
// 90 and row 40 on top, forward gives 90 and backward gives 0; from row 50, backward gives 40.
std::optional<uint32_t> step_target(std::span<const uint32_t> hunks, uint64_t first_visible, bool forward) {
  if (forward) {
    auto it = std::upper_bound(hunks.begin(), hunks.end(), first_visible,
                               [](uint64_t r, uint32_t h) { return r < h; });
    if (it == hunks.end()) return std::nullopt;
    return *it;
  }
  auto it = std::lower_bound(hunks.begin(), hunks.end(), first_visible, [](uint32_t h, uint64_t r) { return h < r; });
  if (it == hunks.begin()) return std::nullopt;
  return *std::prev(it);
}

std::optional<uint32_t> same_hunk_row(std::span<const uint32_t> from, std::span<const uint32_t> to,
                                      uint64_t first_visible) {
  // Finds the last hunk starting at or before the visible row and returns the one with the same
  // index in the other list. From 0, 40, 90 to 0, 30, 70, row 55 lies in hunk 1 and maps to 30.
  auto it = std::upper_bound(from.begin(), from.end(), first_visible, [](uint64_t r, uint32_t h) { return r < h; });
  if (it == from.begin()) return std::nullopt;
  const auto k = static_cast<size_t>(std::prev(it) - from.begin());
  if (k >= to.size()) return std::nullopt;
  return to[k];
}

// The unified rows cover both sides' text, so one walk serves both arrangements. Hunk headers are
// not counted.
uint32_t widest_columns(const TextDiff& diff) {
  using Kind = zorv_git::diff::text::DiffRowKind;
  uint32_t widest = 0;
  for (const auto& row : diff.rows) {
    std::string_view line;
    switch (row.kind) {
      case Kind::Header: continue;
      // A context row keeps its new-side line in values[1], while added and removed rows keep
      // their single line in values[0].
      case Kind::Context: line = diff.new_.line(row.values[1]); break;
      case Kind::Added: line = diff.new_.line(row.values[0]); break;
      case Kind::Removed: line = diff.old.line(row.values[0]); break;
    }
    widest = std::max(widest, code_lines::line_columns(line));
    // Once past kMaxColumns the exact width is no longer sought, which spares the rest of a long
    // diff.
    if (widest > code_lines::kMaxColumns) break;
  }
  return widest;
}

// The stored value is in thousandths: nothing stored gives 0.5, 950 is held to 0.8 and 100 to 0.2.
float split_fraction(std::optional<uint32_t> stored) {
  return static_cast<float>(std::clamp<uint32_t>(stored.value_or(500), 200, 800)) / 1000.0f;
}

float max_offset(uint32_t widest, float digit_width, float list_width, DiffArrangement arrangement, float fraction,
                 float number_width) {
  // Only width beyond the standard number column counts. An extra 10 px costs 20 in unified view,
  // which has two number columns, and 10 in each split half.
  const float wider = std::max(number_width - code_lines::kLineNumberWidth, 0.0f);
  // Both split halves share one offset, so the narrower decides: at 0.3 of 1000 px, 300 px remain
  // before the gutter is taken off.
  float visible = arrangement == DiffArrangement::Unified
                      ? list_width - kUnifiedGutter - 2 * wider
                      : std::min(fraction, 1.0f - fraction) * list_width - kSplitGutter - wider;
  visible = std::max(visible, 0.0f);
  return std::max(static_cast<float>(widest) * digit_width + kTextEndMargin - visible, 0.0f);
}

std::optional<ExploreChoice> explore_choice(const selected_commit::Inspection& inspection, bool explore_alive) {
  const selected_commit::OpenFileDiff* open = inspection.open();
  const selected_commit::CommitChanges* changes = inspection.final_changes();
  // No choice is offered without a live explore view, an open file and a list of changes; the file
  // must also be in that list.
  if (!explore_alive || !open || !changes) return std::nullopt;
  const bool listed = std::any_of(changes->changes.begin(), changes->changes.end(),
                                  [&](const selected_commit::ChangedFile& f) { return f.path == open->file.path; });
  if (!listed) return std::nullopt;
  using Kind = zorv_git::diff::ChangeKind;
  ExploreChoice choice;
  choice.history = open->file.kind != Kind::Added;
  choice.blame = open->file.kind != Kind::Deleted && open->file.new_.present();
  // Until a diff has loaded successfully, Blame depends on the change kind alone. A result that is
  // not line text then withdraws it.
  if (choice.blame && open->diff && *open->diff && (*open->diff)->outcome) {
    const FileDiff& diff = *(*open->diff)->outcome;
    if (diff.as<FileDiff::Binary>() || diff.as<FileDiff::TooLarge>() || diff.as<FileDiff::Submodule>())
      choice.blame = false;
  }
  return choice;
}

}  // namespace zorv_app::diff
