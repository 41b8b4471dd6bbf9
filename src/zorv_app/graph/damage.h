#pragma once

// What the window says, once, when the repository it shows turns out to hold commits it cannot
// read: refs whose commits are gone (their rows are missing), or rows whose commits cannot be
// read (they show no message).

#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/error.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/oid.h"

namespace zorv_app::graph {

// For refs left out of the history; HEAD is not counted beside the branch it is on.
std::string unreadable_refs_text(std::string_view repo, const std::vector<zorv_git::loader::UnreadableRef>& refs);
// For a row whose commit cannot be read.
std::string unreadable_commit_text(std::string_view repo, const zorv_git::Oid& id);
// For rows whose reading broke off as a whole, with its error.
std::string unread_rows_text(std::string_view repo, const zorv_git::GitError& error);

// The bar over the graph while the history was read past a damaged commit-graph: its title and
// the line after it. None for a history read as usual.
struct DamagedGraphBar {
  std::string title;
  std::string detail;
  bool operator==(const DamagedGraphBar&) const = default;
};
std::optional<DamagedGraphBar> damaged_graph_bar(const zorv_git::loader::History& history);

}  // namespace zorv_app::graph
