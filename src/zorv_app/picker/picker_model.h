#pragma once

// The repository picker's decisions, apart from the entity: the entries that can be
// highlighted, the rows (built, sorted, filtered and ranked), the default highlight, its
// movement and the texts a row shows besides its name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_app/repo/probe.h"

namespace zorv_app::repo_picker {

struct PickerTarget {
  enum class Kind : uint8_t {
    ProfileSwitcher,
    ProfileItem,
    ManageProfiles,
    RepoItem,
    AddCurrentEntry,
    AddEntry,
    CloneEntry
  };
  Kind kind = Kind::AddEntry;
  size_t index = 0;  // ProfileItem, RepoItem

  static PickerTarget switcher() { return {Kind::ProfileSwitcher, 0}; }
  static PickerTarget profile(size_t i) { return {Kind::ProfileItem, i}; }
  static PickerTarget manage() { return {Kind::ManageProfiles, 0}; }
  static PickerTarget repo(size_t i) { return {Kind::RepoItem, i}; }
  static PickerTarget add_current() { return {Kind::AddCurrentEntry, 0}; }
  static PickerTarget add() { return {Kind::AddEntry, 0}; }
  static PickerTarget clone() { return {Kind::CloneEntry, 0}; }

  friend bool operator==(const PickerTarget& a, const PickerTarget& b) {
    if (a.kind != b.kind) return false;
    return (a.kind != Kind::ProfileItem && a.kind != Kind::RepoItem) || a.index == b.index;
  }
};

// In keyboard order: the switcher (with profiles), the profile list and "Manage profiles…"
// (while open), the rows, adding the open repository when no profile lists it, then add and
// clone. Never empty.
std::vector<PickerTarget> targets(size_t profile_count, bool profile_list_open, size_t rows,
                                  bool current_unlisted = false);

// One step forward or back, wrapping; a selection not among the targets counts as the first.
PickerTarget moved(const std::vector<PickerTarget>& all, const PickerTarget& selection, bool forward);

struct PickerRow {
  std::filesystem::path path;
  std::string name;
  std::string parent;
  std::optional<std::string> detail;
  bool changed = false;
  bool current = false;
  bool in_profile = true;
  bool usable = true;
  bool operator==(const PickerRow&) const = default;
};

// What the row builder reads of a repository the window keeps loaded.
struct LoadedInfo {
  std::filesystem::path path;
  std::optional<std::string> head;  // head_text of its OpenRepo
  bool changed = false;             // status read, with at least one changed entry
};

struct RowContext {
  std::vector<LoadedInfo> loaded;
  std::optional<std::filesystem::path> current;
  std::function<std::optional<repo::RepoProbe>(const std::filesystem::path&)> probe;
  std::optional<std::filesystem::path> home;
};

// Byte-equal, else component-equal.
bool same_repo_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder that holds the repository: "~" for the home folder, "~/…" below it, else in full;
// empty without a parent.
std::string parent_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);
// A probe's head: the branch, or the short id of a detached HEAD; none otherwise.
std::optional<std::string> probe_text(const repo::RepoProbe& probe);

PickerRow build_row(const std::filesystem::path& path, bool in_profile, const RowContext& context);

// The rows before a filter: the current repository first when the profile does not list it
// (it stands apart, as open in no profile), then the profile's, sorted by lower-cased name,
// then path. Beside each row, its path as lower-cased text, which the filter searches.
struct SortedRows {
  std::vector<PickerRow> rows;
  std::vector<std::string> lowered_paths;
  // The first row is the current repository, which the profile does not list.
  bool current_unlisted() const { return !rows.empty() && !rows.front().in_profile; }
};
SortedRows sort_rows(const std::vector<std::filesystem::path>& profile_repos, const RowContext& context);

// The rows as shown: sorted rows in the order a filter kept them, shared rather than copied.
class ShownRows {
 public:
  ShownRows() = default;
  ShownRows(std::shared_ptr<const SortedRows> sorted, std::vector<size_t> order)
      : sorted_(std::move(sorted)), order_(std::move(order)) {}

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const PickerRow& operator[](size_t i) const { return sorted_->rows[order_[i]]; }
  std::vector<PickerRow> to_vector() const;

  struct Iterator {
    const ShownRows* rows = nullptr;
    size_t at = 0;
    const PickerRow& operator*() const { return (*rows)[at]; }
    const PickerRow* operator->() const { return &(*rows)[at]; }
    Iterator& operator++() {
      ++at;
      return *this;
    }
    bool operator==(const Iterator&) const = default;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  std::shared_ptr<const SortedRows> sorted_;
  std::vector<size_t> order_;
};

// The rows a query keeps, ranked (name matches above path hits, equal ranks in sorted order),
// the current repository that the profile does not list still first when kept; every row, in
// order, for a blank query. Rebuilding the rows for each keystroke only needs
// this step while the sorted rows' sources stay as they were.
ShownRows filter_rows(std::shared_ptr<const SortedRows> sorted, std::string_view query);

// Both steps at once.
std::vector<PickerRow> arrange_rows(const std::vector<std::filesystem::path>& profile_repos, const RowContext& context,
                                    std::string_view query);

// The repository shown before the current one, else the first row that is not current, else
// row 0; without rows, the add entry. `Rows` is a list of PickerRow or ShownRows.
template <class Rows>
PickerTarget select_default(const Rows& rows, const std::vector<std::filesystem::path>& loaded) {
  if (rows.empty()) return PickerTarget::add();
  if (loaded.size() >= 2) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (same_repo_path(rows[i].path, loaded[1])) return PickerTarget::repo(i);
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].current) return PickerTarget::repo(i);
  }
  return PickerTarget::repo(0);
}

// A selection that is not among the targets any more becomes the last row, else add.
PickerTarget checked_selection(const PickerTarget& selection, const std::vector<PickerTarget>& all, size_t rows);

// HSL of an accent (each in 0..1).
struct Hsl {
  float h = 0, s = 0, l = 0;
};
Hsl rgb_to_hsl(uint8_t r, uint8_t g, uint8_t b);

}  // namespace zorv_app::repo_picker
