#pragma once

// What a history load shows: which refs it starts from, which it hides, which merges are
// opened in main-line mode.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "zorv_git/loader/refs.h"
#include "zorv_git/oid.h"

namespace zorv_git::loader {

struct HistoryFocus {
  enum class Kind : uint8_t { All = 0, CurrentBranch = 1, Ref = 2 };
  Kind kind = Kind::All;
  std::string ref;  // the full ref name, for Ref

  static HistoryFocus all() { return {}; }
  static HistoryFocus current_branch() { return {Kind::CurrentBranch, {}}; }
  static HistoryFocus one_ref(std::string full_name) { return {Kind::Ref, std::move(full_name)}; }
  bool operator==(const HistoryFocus&) const = default;
};

struct HistoryFilter {
  HistoryFocus focus;
  std::set<std::string> hidden;  // full ref names
  std::set<Oid> expanded;        // merges opened in main-line mode
  bool hide_remote_branches = false;
  bool hide_tags = false;
  bool main_line_only = false;

  bool operator==(const HistoryFilter&) const = default;

  // From a repository's saved view state: any record with `focus` (an optional full ref
  // name), `current_branch_only`, `hidden_branches`, `show_remote_branches`, `show_tags` and
  // `main_line_only`.
  template <class S>
  static HistoryFilter from_repo_state(const S& state) {
    HistoryFilter f;
    if (state.focus) {
      f.focus = HistoryFocus::one_ref(std::string(*state.focus));
    } else if (state.current_branch_only) {
      f.focus = HistoryFocus::current_branch();
    }
    f.hidden = std::set<std::string>(std::begin(state.hidden_branches), std::end(state.hidden_branches));
    f.hide_remote_branches = !state.show_remote_branches;
    f.hide_tags = !state.show_tags;
    f.main_line_only = state.main_line_only;
    return f;
  }

  // Replaces this filter with `other` in place.
  void assign(HistoryFilter other) { *this = std::move(other); }

  // The role of one listed ref. `focus_present`: the focus is a Ref that the listing holds.
  RefRole ref_role(RefKind kind, std::string_view full_name, const HeadNames& head, bool focus_present) const;
};

}  // namespace zorv_git::loader
