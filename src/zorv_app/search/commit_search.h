#pragma once

// CommitSearch: the commit search of one open repository. It parses the search field's text,
// runs the query over the current history on a repository worker, keeps the latest result for
// the counter and the graph's hit marks, steps the selection from hit to hit, and collects the
// author names of decoded graph rows for the field's suggestions.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "frame/app.h"
#include "frame/executor.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/search/matches.h"
#include "zorv_base/result_cell.h"
#include "zorv_git/history/row_details.h"
#include "zorv_git/search/engine.h"

namespace zorv_app::search {

// Where the searches run: the repository's search job, or a stand-in in tests.
struct SearchBackend {
  // A query over a history; no query supersedes what runs and publishes the empty result.
  std::function<void(std::shared_ptr<const zorv_git::loader::History>, std::optional<SearchQuery>)> request;
  zorv_base::ResultReader<SearchResult> reader;

  static SearchBackend of_job(const zorv_git::RepoWorkers& workers);
};

class CommitSearch {
 public:
  using Cx = frame::Context<CommitSearch>;
  static constexpr size_t kMaxAuthors = 512;

  CommitSearch(frame::Entity<repo::OpenRepo> repo, frame::Entity<graph::Selection> selection, Cx& cx);
  CommitSearch(frame::Entity<repo::OpenRepo> repo, frame::Entity<graph::Selection> selection, SearchBackend backend,
               Cx& cx);

  // Parses the search field's text; an equal query starts nothing and redraws nothing.
  void set_query(std::string_view text, Cx& cx);
  // Submits the query for the current history once per history generation.
  void run(Cx& cx);
  void step(Direction direction, Cx& cx);

  std::optional<MatchStatus> match_status(frame::App& app) const;
  const std::optional<SearchQuery>& query() const { return query_; }
  const std::shared_ptr<const SearchResult>& latest() const { return latest_; }
  // Whether the latest result belongs to the query and the history of `generation`.
  bool answers(uint64_t generation) const { return query_ && latest_->answers(*query_, generation); }
  const std::vector<std::shared_ptr<const std::string>>& authors() const { return authors_; }
  const frame::Entity<repo::OpenRepo>& repo() const { return repo_; }

  // Collects the author names of the decoded rows [first, end), in row order, at most 512.
  void note_authors(const zorv_git::history::RowDetails& details, uint32_t first, uint32_t end);
  void take_result(std::shared_ptr<const SearchResult> result, Cx& cx);

 private:
  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<graph::Selection> selection_;
  SearchBackend backend_;
  std::optional<SearchQuery> query_;
  std::shared_ptr<const SearchResult> latest_;
  std::optional<uint64_t> submitted_generation_;
  std::vector<std::shared_ptr<const std::string>> authors_;
  std::unordered_set<std::string> authors_seen_;
  frame::Subscription repo_observer_;
  frame::Subscription selection_observer_;
  frame::Task<void> results_;
};

}  // namespace zorv_app::search
