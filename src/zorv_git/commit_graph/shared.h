#pragma once

// One read of a commit-graph for everyone who opens it: the history load, the refs snapshot
// and the refs check of every refresh.

#include <expected>
#include <filesystem>
#include <memory>

#include "zorv_git/commit_graph/commit_graph.h"

namespace zorv_git::commit_graph {

// As CommitGraph::open, but gives the graph an earlier call opened there while someone still
// holds it and its files are the same (same file, size and change times): a large graph is
// read once, and two callers at once read it once.
std::expected<std::shared_ptr<const CommitGraph>, OpenError> open_shared(const std::filesystem::path& info_dir);

}  // namespace zorv_git::commit_graph
