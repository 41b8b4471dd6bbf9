/*
 * Works out the counter's text and the row that a step selects, purely from the query, history,
 * latest result and selection passed in. match_status and step_target both ask answers first, so
 * hits of another query or history are not used. match_status gathers the numbers that
 * match_count_label puts into words. step_target wraps at the ends and, where a closed fold hides
 * a match, also returns a filter that opens it.
 */
#include "zorv_app/search/matches.h"

#include <algorithm>

#include <fmt/format.h>

namespace zorv_app::search {

using zorv_git::loader::History;

namespace {

bool answers(const std::optional<SearchQuery>& query, const History* history, const SearchResult& latest) {
  return query && history && latest.answers(*query, history->load_number);
}

// A row index holds only within the history it was taken from, so a selection from another load
// counts as none.
std::optional<uint32_t> current_row(const History& history, const graph::SelectionValue& selection) {
  const auto* c = std::get_if<graph::SelectedCommit>(&selection);
  if (!c || c->generation != history.load_number) return std::nullopt;
  return c->row;
}

// Whether a row's closed fold hides a match.
bool closed_fold_hit(const History& history, const SearchResult& latest, uint32_t row) {
  // The binary search needs folded_rows in ascending order.
  if (!latest.folded_rows || !std::binary_search(latest.folded_rows->begin(), latest.folded_rows->end(), row)) {
    return false;
  }
  auto fold = history.fold_at(row);
  return fold && fold->expanded == 0;
}

}  // namespace

std::optional<MatchStatus> match_status(const std::optional<SearchQuery>& query, const History* history,
                                        const SearchResult& latest, const graph::SelectionValue& selection) {
  if (!query) return std::nullopt;
  // The default status has no hits and is not complete, which the label turns into "Searching…";
  // the empty optional above means no label.
  if (!answers(query, history, latest)) return MatchStatus{};
  MatchStatus status{std::nullopt, latest.hits.total(), latest.done, latest.unreadable};
  if (auto row = current_row(*history, selection); row && latest.hits.contains(*row)) {
    // With hits 1, 3, 4, 8, 9 and row 3 selected, one hit lies before it, so the position is 2.
    status.position = latest.hits.count_before(*row) + 1;
  }
  return status;
}

namespace {

std::string hits_label(const MatchStatus& status) {
  const char* suffix = status.complete ? "" : "+";
  if (status.position) return fmt::format("{} of {}{}", *status.position, status.count, suffix);
  // The singular needs a complete result; a single hit so far reads "1+ matches".
  if (status.count == 1 && status.complete) return "1 match";
  if (status.count > 0) return fmt::format("{}{} matches", status.count, suffix);
  if (status.complete) return "No matches";
  return "Searching\u2026";
}

}  // namespace

std::optional<std::string> match_count_label(const std::optional<MatchStatus>& status) {
  if (!status) return std::nullopt;
  std::string label = hits_label(*status);
  if (status->unreadable == 1) label += " \u00b7 1 commit unreadable";
  if (status->unreadable > 1) label += fmt::format(" \u00b7 {} commits unreadable", status->unreadable);
  return label;
}

std::optional<StepTarget> step_target(const std::optional<SearchQuery>& query, const History* history,
                                      const SearchResult& latest, const graph::SelectionValue& selection,
                                      const zorv_git::loader::HistoryFilter& filter, Direction direction) {
  if (!answers(query, history, latest)) return std::nullopt;
  const auto& hits = latest.hits;
  const std::optional<uint32_t> current = current_row(*history, selection);
  std::optional<uint32_t> target;
  if (direction == Direction::Next) {
    // Next stays on a row whose closed fold hides a match, so that the fold is opened before the
    // step moves past it. Previous has no such case.
    if (current && closed_fold_hit(*history, latest, *current)) {
      target = current;
    } else {
      target = current ? hits.next(current) : hits.next(std::nullopt);
      // Past the last hit the search starts over: with hits 2, 5, 8, Next from 8 goes to 2, and
      // Previous from 2 goes to 8 below.
      if (!target) target = hits.next(std::nullopt);
    }
  } else {
    target = current ? hits.previous(current) : hits.previous(std::nullopt);
    if (!target) target = hits.previous(std::nullopt);
  }
  // After the wrap, the target is still empty only if there are no hits.
  if (!target) return std::nullopt;
  auto id = graph::commit_at(*history, *target);
  if (!id) return std::nullopt;
  StepTarget out{graph::SelectedCommit{history->load_number, *id, *target}, std::nullopt};
  if (closed_fold_hit(*history, latest, *target)) {
    // Works on a copy, so the fold is added to those already expanded and the caller's filter
    // stays as it is.
    out.filter = filter;
    out.filter->expanded.insert(*id);
  }
  return out;
}

}  // namespace zorv_app::search
