/*
 * Turns the selection, the inspection, the history and the changed files into plain values for the
 * inspector to draw. The functions keep no state and draw nothing, so their results depend on
 * their arguments alone. Where several conditions can hold at once, the order of the checks sets
 * which one wins, as in pane_state and back_row. A missing value is kept apart from a zero
 * throughout: an empty optional means that there is nothing to show.
 */
#include "zorv_app/details_panel/details_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "zorv_app/graph/lane_stroke.h"

namespace zorv_app::details_panel {

using zorv_ui::components::ref_label::RefLabelKind;

// The checks go from the outside in, and each one makes the next dereference valid: subject, then
// the loaded value, then its outcome. DetailsOnly is the stage where the commit is known but its
// changes are not ready.
PaneState pane_state(const graph::SelectionValue& selection, const selected_commit::Inspection& inspection) {
  if (std::holds_alternative<graph::WorkingChanges>(selection)) return PaneState::WorkingChanges;
  if (!inspection.subject()) return PaneState::NoCommit;
  const auto& changes = inspection.commit_changes();
  if (!changes || !*changes) return PaneState::Loading;
  if (!(*changes)->outcome) return PaneState::Failed;
  return (*changes)->outcome->changes_ready ? PaneState::Loaded : PaneState::DetailsOnly;
}

// The count is looked at last, after a status that was read without an operation in progress. A
// count of 4 with a failed read thus gives the failure text, not "4 files".
BackRow back_row(uint64_t uncommitted, const std::optional<Progress>& progress, repo::StatusRead read) {
  if (progress) return {progress->label, std::nullopt, progress->conflicts ? Dot::Danger : Dot::Success};
  if (read == repo::StatusRead::Failed) return {"Could not read the changes", std::nullopt, Dot::Danger};
  if (read == repo::StatusRead::Reading) return {std::string(repo::kReadingChanges), std::nullopt, Dot::Faint};
  if (uncommitted == 0) return {"No uncommitted changes", std::nullopt, Dot::Faint};
  if (uncommitted == 1) return {"Uncommitted changes", "1 file", Dot::Warning};
  return {"Uncommitted changes", fmt::format("{} files", uncommitted), Dot::Warning};
}

std::optional<float> details_height(std::optional<uint32_t> stored) {
  if (!stored) return std::nullopt;
  return static_cast<float>(std::clamp<uint32_t>(*stored, 120, 10000));
}

std::optional<LineSums> line_sums(std::span<const ChangedFile> files) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  uint64_t added = 0, removed = 0;
  // Tells files that count 0 lines, whose sums are 0 and 0, from files without any counts.
  bool counted = false;
  for (const auto& f : files) {
    if (!f.counts) continue;
    counted = true;
    // Capped after every addition: both operands fit in 32 bits, so the 64-bit sum cannot
    // overflow, and the casts at the end lose nothing.
    added = std::min(kMax, added + f.counts->first);
    removed = std::min(kMax, removed + f.counts->second);
  }
  if (!counted) return std::nullopt;
  return LineSums{static_cast<uint32_t>(added), static_cast<uint32_t>(removed)};
}

// Labels are stored by row, so the selected row has to be proved to be the inspected commit before
// they are looked up. Any mismatch returns an empty result.
CommitLabels commit_labels(const zorv_git::loader::History* history, const graph::SelectionValue& selection,
                           const zorv_git::Oid& inspected, size_t most) {
  CommitLabels out;
  if (!history) return out;
  const auto* row = std::get_if<graph::SelectedCommit>(&selection);
  // A row number means something only in the load it was taken from. The generation is compared
  // first, then the range, before rows is indexed.
  if (!row || row->generation != history->load_number || row->row >= history->rows.size()) return out;
  const auto id = history->id_of(history->rows[row->row]);
  if (!id || *id != inspected) return out;
  uint8_t lane = 0;
  // The layout may cover fewer rows than the history; a row beyond it keeps lane 0.
  if (row->row < history->layout.rows()) lane = graph::lane_slot(history->layout.node(row->row).colour);
  auto refs = history->row_refs.find(row->row);
  if (refs == history->row_refs.end()) return out;
  using zorv_git::loader::RefKind;
  for (const auto& ref : refs->second) {
    RefLabelKind kind = RefLabelKind::Local;
    switch (ref.kind) {
      case RefKind::Head:
        // This continues the loop over the refs, not the switch: on a branch, HEAD is neither
        // shown nor counted in `more`, and the branch itself is marked Current.
        if (history->current_branch) continue;
        kind = RefLabelKind::Detached;
        break;
      case RefKind::LocalBranch:
        kind = history->current_branch == ref.name ? RefLabelKind::Current : RefLabelKind::Local;
        break;
      case RefKind::RemoteBranch: kind = RefLabelKind::Remote; break;
      case RefKind::Tag: kind = RefLabelKind::Tag; break;
    }
    // The loop goes on past the limit so that `more` is exact: with `most` 2, the labels main,
    // topic and v1 give two shown and 1 more.
    if (out.shown.size() == most) {
      ++out.more;
      continue;
    }
    out.shown.push_back({ref.name, kind, lane});
  }
  return out;
}

zorv_ui::components::rows::ChangeKind row_status(zorv_git::diff::ChangeKind kind) {
  using K = zorv_ui::components::rows::ChangeKind;
  switch (kind) {
    case zorv_git::diff::ChangeKind::Added: return K::Added;
    case zorv_git::diff::ChangeKind::Deleted: return K::Deleted;
    case zorv_git::diff::ChangeKind::Renamed: return K::Renamed;
    // Any kind without a case above is shown as modified.
    default: return K::Modified;
  }
}

std::pair<std::optional<uint32_t>, std::optional<uint32_t>> row_counts(
    const std::optional<std::pair<uint32_t, uint32_t>>& counts) {
  if (!counts) return {};
  const auto [added, removed] = *counts;
  // A lone 0 is kept when nothing was removed either, so a counted file without line changes
  // differs from one that has no counts: (0, 0) shows 0, (0, 4) shows the 4 removed alone.
  std::optional<uint32_t> a = (added == 0 && removed != 0) ? std::nullopt : std::optional<uint32_t>(added);
  std::optional<uint32_t> r = removed != 0 ? std::optional<uint32_t>(removed) : std::nullopt;
  return {a, r};
}

// The position of an entry depends on `explore_entries`: the separator is the second entry without
// them and the fourth with them.
std::vector<MenuEntry> file_menu_entries(const ChangedFile& file, bool explore_entries, bool in_work_tree) {
  std::vector<MenuEntry> out;
  out.push_back({"Open diff", std::nullopt});
  if (explore_entries) {
    out.push_back({"File history", std::nullopt});
    // Either sign is enough: the kind says deleted, or the file has no new side to blame.
    const bool deleted = file.kind == zorv_git::diff::ChangeKind::Deleted || !file.new_.present();
    out.push_back({"Blame", deleted ? std::optional<std::string>("The commit deletes the file") : std::nullopt});
  }
  out.push_back({"", std::nullopt});
  const std::optional<std::string> absent =
      in_work_tree ? std::nullopt : std::optional<std::string>("Not in the work tree");
  out.push_back({"Open in editor", absent});
  out.push_back({"Show in file manager", absent});
  out.push_back({"Copy path", std::nullopt});
  return out;
}

}  // namespace zorv_app::details_panel
