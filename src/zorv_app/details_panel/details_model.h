#pragma once

// The inspector's decisions, apart from its render: what state the pane is in, the back row's
// texts, the details box height, the Files header's line sums, the ref labels of the
// inspected commit, the file rows' status and counts, and the file menu's entries.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorv_app/graph/selection.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_ui/components/file_row.h"
#include "zorv_ui/components/ref_label.h"

namespace zorv_app::details_panel {

using selected_commit::ChangedFile;
using selected_commit::CommitChanges;
using selected_commit::CommitDiffState;

enum class PaneState : uint8_t { WorkingChanges, NoCommit, Loading, Failed, DetailsOnly, Loaded };

// The working changes win; else the inspection's subject and how far its list has loaded.
PaneState pane_state(const graph::SelectionValue& selection, const selected_commit::Inspection& inspection);

enum class Dot : uint8_t { Faint, Warning, Danger, Success };
struct BackRow {
  std::string title;
  std::optional<std::string> detail;
  Dot dot = Dot::Faint;
  bool operator==(const BackRow&) const = default;
};
// An operation in progress (its label and whether it has conflicts) takes the place of the
// count of uncommitted files; so does a status not read yet or that cannot be read, whose
// count would pass for a clean work tree.
struct Progress {
  std::string label;
  bool conflicts = false;
};
BackRow back_row(uint64_t uncommitted, const std::optional<Progress>& progress,
                 repo::StatusRead read = repo::StatusRead::Read);

// The details box's height: the stored size clamped to 120..10000; none keeps its natural height.
std::optional<float> details_height(std::optional<uint32_t> stored);

struct LineSums {
  uint32_t added = 0;
  uint32_t removed = 0;
  bool operator==(const LineSums&) const = default;
};
// Over the files with counts, each sum stopping at 4294967295; none when no file has counts
// (files too large to count, binary ones): absent counts are no count of 0.
std::optional<LineSums> line_sums(std::span<const ChangedFile> files);

struct CommitLabel {
  std::string name;
  zorv_ui::components::ref_label::RefLabelKind kind;
  uint8_t lane = 0;
  bool operator==(const CommitLabel&) const = default;
};
// The labels of the graph's selected row when that row is the inspected commit of the same
// history, the first `most` of them and the count of the others; none otherwise.
struct CommitLabels {
  std::vector<CommitLabel> shown;
  size_t more = 0;
};
CommitLabels commit_labels(const zorv_git::loader::History* history, const graph::SelectionValue& selection,
                           const zorv_git::Oid& inspected, size_t most = SIZE_MAX);

// "A", "M", "D", "R" by change kind.
zorv_ui::components::rows::ChangeKind row_status(zorv_git::diff::ChangeKind kind);
// The counts a row shows: added unless it is 0 while removed is not; removed only when not 0.
std::pair<std::optional<uint32_t>, std::optional<uint32_t>> row_counts(const std::optional<std::pair<uint32_t, uint32_t>>& counts);

struct MenuEntry {
  std::string label;  // empty: a separator
  std::optional<std::string> disabled_reason;
  bool operator==(const MenuEntry&) const = default;
};
// The file menu: "Open diff", the explore entries when offered, a separator, then "Open in
// editor" and "Show in file manager" (both need the file in the work tree) and "Copy path".
std::vector<MenuEntry> file_menu_entries(const ChangedFile& file, bool explore_entries, bool in_work_tree);

}  // namespace zorv_app::details_panel
