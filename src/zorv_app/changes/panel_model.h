#pragma once

// The staging panel's data: the unstaged and the staged section built from a status, as lists
// or folder trees, the one row list both sections draw from, and a selection kept by identity
// (path and side, or folder key and section) so that it survives every new status.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zorv_app/file_tree/file_tree.h"
#include "zorv_app/changes/open_diff.h"

namespace zorv_app::changes {

using file_tree::FileTree;
using TreeRow = file_tree::FileTreeRow;

enum class PanelRowKind : uint8_t { Header = 0, Entry = 1, MoreChanges = 2 };

struct PanelRow {
  PanelRowKind kind = PanelRowKind::Header;
  uint8_t section = 0;  // 0 unstaged, 1 staged
  uint64_t node = 0;    // Entry: a node of the section's tree
  bool operator==(const PanelRow&) const = default;
};

struct ChangeSection {
  FileTree tree;
  std::vector<size_t> entries;  // per path position of the tree: the index in the status

  static ChangeSection build(const WorkingStatus& status, bool as_tree, bool staged);
};

// Changes counted by a section: the staged total, or unstaged, untracked and conflicted.
uint64_t section_total(const WorkingStatus& status, uint8_t section);
uint64_t status_total(const WorkingStatus& status);

// What the panel asks for after a selection or key: the list row to reveal, the change to
// open, the change or folder to stage or unstage.
struct PanelIntent {
  struct Reveal {
    bool staged_list = false;
    size_t row = 0;  // within that list
    bool operator==(const Reveal&) const = default;
  };
  std::optional<Reveal> reveal;
  std::optional<StatusEntry> open;
  std::optional<StatusEntry> stage;
  std::optional<std::pair<std::string, std::vector<StatusEntry>>> stage_folder;  // key, entries
  bool redraw = false;
};

class PanelModel {
 public:
  // Rebuilds the sections when the status value or the tree choice changed, and the rows.
  void rebuild(const StatusPtr& status, bool as_tree);

  const std::vector<PanelRow>& rows() const { return rows_; }
  const std::optional<std::array<ChangeSection, 2>>& sections() const { return sections_; }
  const StatusPtr& built_from() const { return built_from_; }
  // The position of the staged section's header.
  size_t staged_header() const;

  const std::optional<std::pair<std::string, bool>>& selected_change() const { return selected_change_; }
  const std::optional<std::pair<std::string, uint8_t>>& selected_folder() const { return selected_folder_; }
  std::set<std::string>& closed_folders(uint8_t section) { return closed_[section]; }
  const std::set<std::string>& closed_folders_of(uint8_t section) const { return closed_[section]; }

  // The row's node, and its status entry for a file; nothing when either is gone.
  const TreeRow* node_of(const PanelRow& row) const;
  const StatusEntry* entry_of(const PanelRow& row) const;
  // The entries of every file below a folder node, in tree order; nothing when one is gone.
  std::optional<std::vector<StatusEntry>> folder_entries(uint8_t section, size_t node) const;

  std::optional<size_t> selected_row() const;
  PanelIntent select_row(size_t row);
  PanelIntent select_change(const StatusEntry& entry);
  // Selects without opening (the context menu does).
  void mark_selected(const StatusEntry& entry);
  PanelIntent toggle_staged() const;
  PanelIntent toggle_folder_staged(uint8_t section, size_t node) const;
  PanelIntent select_next();
  PanelIntent select_previous();
  PanelIntent folder_key(bool open);
  PanelIntent click_folder(const std::string& key, uint8_t section, size_t node, bool alt);

 private:
  PanelIntent select_step(bool forward);

  std::vector<PanelRow> rows_;
  std::optional<std::array<ChangeSection, 2>> sections_;
  StatusPtr built_from_;
  bool built_as_tree_ = false;
  std::optional<std::pair<std::string, bool>> selected_change_;
  std::optional<std::pair<std::string, uint8_t>> selected_folder_;
  std::array<std::set<std::string>, 2> closed_;
};

// The limit "Show more" asks for: 500 more, when the status lists fewer than it counts and
// the previous raise has arrived; else nothing.
std::optional<uint64_t> next_status_limit(const WorkingStatus& status, uint64_t limit);

}  // namespace zorv_app::changes
