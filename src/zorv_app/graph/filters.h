#pragma once

// Reading and changing the repository's history filter: the one-line summary of what is
// hidden, the choices offered for one ref and for the whole graph, and the single-step
// changes. Every function returns new values; none changes the repository.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_git/loader/filter.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/oid.h"

namespace zorv_app::graph {

using zorv_git::loader::HistoryFilter;
using zorv_git::loader::RefKind;

// One entry of a filter menu; a separator has no filter.
struct FilterChoice {
  std::string label;
  std::optional<HistoryFilter> filter;

  static FilterChoice separator() { return {}; }
  bool is_separator() const { return !filter.has_value(); }
  bool operator==(const FilterChoice&) const = default;
};

// The short name of a full ref name for the summary and the menus.
std::string short_name(std::string_view full_name);

// What the filter hides, or nothing when it hides nothing.
std::optional<std::string> filter_summary(const HistoryFilter& filter);
// Whether the filter leaves refs out (a focus, hidden branches, remote branches or tags).
bool hides_anything(const HistoryFilter& filter);

std::vector<FilterChoice> ref_filter_choices(const HistoryFilter& filter, RefKind kind, std::string_view name);
std::vector<FilterChoice> filter_choices(const HistoryFilter& filter,
                                         const std::vector<std::pair<RefKind, std::string>>& refs);

HistoryFilter show_everything(const HistoryFilter& filter);
HistoryFilter toggle_main_line(const HistoryFilter& filter);
HistoryFilter toggle_current_branch(const HistoryFilter& filter);
HistoryFilter toggle_remote_branches(const HistoryFilter& filter);
HistoryFilter toggle_tags(const HistoryFilter& filter);
HistoryFilter toggle_fold(const HistoryFilter& filter, const zorv_git::Oid& merge);

// The choices whose filter is none of `references`, in their order; separators go too.
std::vector<FilterChoice> drop_duplicate_choices(std::vector<FilterChoice> choices,
                                                 const std::vector<HistoryFilter>& references);

}  // namespace zorv_app::graph
