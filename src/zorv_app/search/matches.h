#pragma once

// What the search field's counter shows and where stepping through the hits goes.

#include <cstdint>
#include <optional>
#include <string>

#include "zorv_app/graph/selection.h"
#include "zorv_git/loader/filter.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/search/engine.h"
#include "zorv_git/search/query.h"

namespace zorv_app::search {

using zorv_git::search::SearchQuery;
using zorv_git::search::SearchResult;

struct MatchStatus {
  std::optional<uint64_t> position;  // 1-based rank of the selected commit among the hits
  uint64_t count = 0;
  bool complete = false;
  uint64_t unreadable = 0;  // commits that could not be read, so the hits may be incomplete
  bool operator==(const MatchStatus&) const = default;
};

// Nothing without a query; "Searching…" until a result answers the query and the history.
// Commits that could not be read are counted after the hits ("3 matches · 1 commit unreadable").
std::optional<MatchStatus> match_status(const std::optional<SearchQuery>& query,
                                        const zorv_git::loader::History* history, const SearchResult& latest,
                                        const graph::SelectionValue& selection);
std::optional<std::string> match_count_label(const std::optional<MatchStatus>& status);

enum class Direction : uint8_t { Next = 0, Previous = 1 };

struct StepTarget {
  graph::SelectedCommit selection;
  // Set when the target row's fold hides a match: the filter that opens it.
  std::optional<zorv_git::loader::HistoryFilter> filter;
};

// Where a step goes; nothing when it does nothing.
std::optional<StepTarget> step_target(const std::optional<SearchQuery>& query, const zorv_git::loader::History* history,
                                      const SearchResult& latest, const graph::SelectionValue& selection,
                                      const zorv_git::loader::HistoryFilter& filter, Direction direction);

}  // namespace zorv_app::search
