/*
 * Turns a working status into the flat rows of a panel with an unstaged and a staged section, and
 * keeps the selection and closed folders for it. A row leads to a tree node, a file node to a
 * place in its section's entries, and that to an entry of the status. The selection is kept by
 * path and side, not by row number, so it survives a rebuild. Opening and staging are returned as
 * a PanelIntent for the caller to carry out. Folder toggles change only the closed sets, so the
 * rows follow at the next rebuild.
 */
#include "zorv_app/changes/panel_model.h"

#include "zorv_app/file_tree/file_tree.h"
#include "zorv_git/status/status_job.h"

namespace zorv_app::changes {

// Section 1 is the staged side; section 0 takes everything else, conflicts and untracked files
// included.
uint64_t section_total(const WorkingStatus& status, uint8_t section) {
  return section == 1 ? status.staged : status.unstaged + status.untracked + status.conflicted;
}

uint64_t status_total(const WorkingStatus& status) {
  return status.staged + status.unstaged + status.untracked + status.conflicted;
}

ChangeSection ChangeSection::build(const WorkingStatus& status, bool as_tree, bool staged) {
  ChangeSection section;
  std::vector<std::string> paths;
  for (size_t i = 0; i < status.entries.size(); ++i) {
    if (status.entries[i].staged != staged) continue;
    // Grows in step with paths, so a file's position in the tree's input finds its status entry.
    // If entries 0 and 2 are staged, the staged section holds {0, 2} and its second file leads to
    // entry 2.
    section.entries.push_back(i);
    paths.push_back(status.entries[i].path);
  }
  section.tree = as_tree ? FileTree::build(paths) : file_tree::flat_rows(paths);
  return section;
}

void PanelModel::rebuild(const StatusPtr& status, bool as_tree) {
  static const WorkingStatus kEmpty;
  const WorkingStatus& s = status ? *status : kEmpty;
  // The trees are rebuilt only for another status pointer or view mode. The rows below are made
  // afresh on each call, because folders may have been opened or closed in between.
  if (!sections_ || status != built_from_ || as_tree != built_as_tree_) {
    sections_ = std::array<ChangeSection, 2>{ChangeSection::build(s, as_tree, false),
                                             ChangeSection::build(s, as_tree, true)};
    built_from_ = status;
    built_as_tree_ = as_tree;
  }
  std::vector<PanelRow> rows;
  // Room for the two headers and the row for more changes. Folder rows can go beyond this, which
  // costs only a reallocation.
  rows.reserve(s.entries.size() + 3);
  for (uint8_t section = 0; section < 2; ++section) {
    rows.push_back({PanelRowKind::Header, section, 0});
    if (section_total(s, section) == 0) continue;
    for (size_t node : (*sections_)[section].tree.visible_rows(closed_[section]))
      rows.push_back({PanelRowKind::Entry, section, node});
  }
  // Fewer entries than the counts promise means the list was cut short.
  if (s.entries.size() < status_total(s)) rows.push_back({PanelRowKind::MoreChanges, 0, 0});
  rows_ = std::move(rows);
}

// With no staged header this returns the row count, so no row compares as lying below it.
size_t PanelModel::staged_header() const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].kind == PanelRowKind::Header && rows_[i].section == 1) return i;
  return rows_.size();
}

// The pointer leads into sections_ and is good only until a rebuild replaces the trees.
const TreeRow* PanelModel::node_of(const PanelRow& row) const {
  if (row.kind != PanelRowKind::Entry || !sections_) return nullptr;
  const auto& nodes = (*sections_)[row.section].tree.rows;
  return row.node < nodes.size() ? &nodes[row.node] : nullptr;
}

const StatusEntry* PanelModel::entry_of(const PanelRow& row) const {
  const TreeRow* node = node_of(row);
  if (!node || node->is_folder() || !built_from_) return nullptr;
  const auto& entries = (*sections_)[row.section].entries;
  if (node->count_or_index >= entries.size() || entries[node->count_or_index] >= built_from_->entries.size()) return nullptr;
  return &built_from_->entries[entries[node->count_or_index]];
}

// Walks the tree and not the visible rows, so files under closed folders are included. One file
// that cannot be resolved makes the whole result empty, so a folder is not acted on in part.
std::optional<std::vector<StatusEntry>> PanelModel::folder_entries(uint8_t section, size_t node) const {
  if (!sections_ || section > 1) return std::nullopt;
  const auto& nodes = (*sections_)[section].tree.rows;
  if (node >= nodes.size() || !nodes[node].is_folder()) return std::nullopt;
  std::vector<StatusEntry> out;
  for (size_t i = node + 1; i < nodes[node].end; ++i) {
    if (nodes[i].is_folder()) continue;
    const StatusEntry* entry = entry_of({PanelRowKind::Entry, section, i});
    if (!entry) return std::nullopt;
    out.push_back(*entry);
  }
  return out;
}

std::optional<size_t> PanelModel::selected_row() const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    const TreeRow* node = node_of(rows_[i]);
    if (!node) continue;
    // A selected folder takes precedence over a selected change, which may still be set from
    // before.
    if (selected_folder_) {
      if (rows_[i].section == selected_folder_->second && node->is_folder() && node->full_path == selected_folder_->first)
        return i;
    } else if (selected_change_) {
      const StatusEntry* entry = entry_of(rows_[i]);
      if (entry && entry->path == selected_change_->first && entry->staged == selected_change_->second) return i;
    }
  }
  return std::nullopt;
}

PanelIntent PanelModel::select_row(size_t row) {
  if (row >= rows_.size() || rows_[row].kind != PanelRowKind::Entry || !sections_) return {};
  const TreeRow* node = node_of(rows_[row]);
  if (!node) return {};
  const size_t header = staged_header();
  // The place is counted within its own section: with the staged header at row 5, row 7 becomes 2
  // on the staged side.
  PanelIntent::Reveal reveal = row > header ? PanelIntent::Reveal{true, row - header} : PanelIntent::Reveal{false, row};
  PanelIntent intent;
  if (!node->is_folder()) {
    if (const StatusEntry* entry = entry_of(rows_[row])) intent = select_change(*entry);
  } else if (folder_entries(rows_[row].section, rows_[row].node)) {
    selected_folder_ = {node->full_path, rows_[row].section};
    intent.redraw = true;
  }
  // Set last, because select_change returns a new intent that would overwrite it.
  intent.reveal = reveal;
  return intent;
}

PanelIntent PanelModel::select_change(const StatusEntry& entry) {
  mark_selected(entry);
  PanelIntent intent;
  intent.open = entry;
  intent.redraw = true;
  return intent;
}

void PanelModel::mark_selected(const StatusEntry& entry) {
  selected_change_ = {entry.path, entry.staged};
  // Needed because selected_row would otherwise go on finding the folder.
  selected_folder_.reset();
}

PanelIntent PanelModel::toggle_staged() const {
  if (auto row = selected_row(); row && selected_folder_ && rows_[*row].kind == PanelRowKind::Entry)
    return toggle_folder_staged(rows_[*row].section, rows_[*row].node);
  PanelIntent intent;
  if (!selected_change_ || !built_from_) return intent;
  // Searches the status instead of the rows, so a selected change can be staged even while a
  // closed folder hides it.
  for (const StatusEntry& entry : built_from_->entries) {
    if (entry.path == selected_change_->first && entry.staged == selected_change_->second) {
      intent.stage = entry;
      break;
    }
  }
  return intent;
}

PanelIntent PanelModel::toggle_folder_staged(uint8_t section, size_t node) const {
  PanelIntent intent;
  auto entries = folder_entries(section, node);
  if (!entries) return intent;
  // A result from folder_entries means the section and node indexes are in range, so they are used
  // here unchecked.
  intent.stage_folder = {{(*sections_)[section].tree.rows[node].full_path, std::move(*entries)}};
  return intent;
}

PanelIntent PanelModel::select_step(bool forward) {
  std::optional<size_t> from = selected_row();
  // With nothing selected, or the selection hidden, both directions start at the first entry.
  if (!from) {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].kind == PanelRowKind::Entry) return select_row(i);
    return {};
  }
  if (forward) {
    for (size_t i = *from + 1; i < rows_.size(); ++i)
      if (rows_[i].kind == PanelRowKind::Entry) return select_row(i);
  } else {
    // Tests before it decrements, so from row 3 it visits 2, 1 and 0 and stops without wrapping
    // the unsigned index.
    for (size_t i = *from; i-- > 0;)
      if (rows_[i].kind == PanelRowKind::Entry) return select_row(i);
  }
  return {};
}

PanelIntent PanelModel::select_next() { return select_step(true); }
PanelIntent PanelModel::select_previous() { return select_step(false); }

PanelIntent PanelModel::folder_key(bool open) {
  std::optional<size_t> row = selected_row();
  if (!row || rows_[*row].kind != PanelRowKind::Entry || !sections_) return {};
  const PanelRow at = rows_[*row];
  const FileTree& tree = (*sections_)[at.section].tree;
  file_tree::FolderStep step = file_tree::folder_step(tree, closed_[at.section], at.node, open);
  if (std::holds_alternative<file_tree::Toggle>(step)) {
    file_tree::toggle_folder(closed_[at.section], tree, at.node, false);
    PanelIntent intent;
    intent.redraw = true;
    return intent;
  }
  // The step names a node of the tree, not a row of the panel, so the matching row has to be
  // searched for.
  if (const auto* move = std::get_if<file_tree::MoveTo>(&step)) {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].kind == PanelRowKind::Entry && rows_[i].section == at.section && rows_[i].node == move->row)
        return select_row(i);
  }
  return {};
}

PanelIntent PanelModel::click_folder(const std::string& key, uint8_t section, size_t node, bool alt) {
  selected_folder_ = {key, section};
  if (sections_ && section < 2) file_tree::toggle_folder(closed_[section], (*sections_)[section].tree, node, alt);
  PanelIntent intent;
  intent.redraw = true;
  return intent;
}

// Raises the limit only if the limit is what cut the list. At a limit of 100, 100 entries out of
// 700 ask for more, while 60 out of 700 do not.
std::optional<uint64_t> next_status_limit(const WorkingStatus& status, uint64_t limit) {
  if (status.entries.size() < status_total(status) && status.entries.size() >= limit)
    return limit + zorv_git::status::kStatusLimitStep;
  return std::nullopt;
}

}  // namespace zorv_app::changes
