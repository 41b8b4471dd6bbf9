#pragma once

// The commit search: visits a loaded history's rows from the top, tests each commit against a
// query and publishes the growing list of hits (the first hit at once, then at most every
// 25 ms) so the graph pane can highlight and step through hits while the scan goes on.

#include <git2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/refresh/job.h"
#include "zorv_git/git2.h"
#include "zorv_git/history/local_repo.h"
#include "zorv_git/history/tree_path.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/search/bloom.h"
#include "zorv_git/search/query.h"
#include "zorv_git/pack_read.h"
#include "zorv_git/store_read.h"
#include "zorv_git/workers.h"

namespace zorv_git::search {

// The rows that matched, ascending, in shared immutable chunks; copying shares the chunks.
class SearchHits {
 public:
  using Chunk = std::shared_ptr<const std::vector<uint32_t>>;

  // Adds a batch of rows, all above the last hit, as one chunk.
  void append(std::vector<uint32_t> rows);

  uint64_t total() const { return total_; }
  const std::vector<Chunk>& chunks() const { return chunks_; }
  // The hit at a rank below total().
  uint32_t at(uint64_t rank) const;
  // The number of hits on rows before `row`.
  uint64_t count_before(uint32_t row) const;
  // The rank of `row` when it is a hit.
  std::optional<uint64_t> contains(uint32_t row) const;
  // The first hit after `row` (the first hit when no row is given).
  std::optional<uint32_t> next(std::optional<uint32_t> row) const;
  // The last hit before `row` (the last hit when no row is given).
  std::optional<uint32_t> previous(std::optional<uint32_t> row) const;

  // The hits from `row` on, up to (not including) `end`.
  class Cursor {
   public:
    std::optional<uint32_t> next();

   private:
    friend class SearchHits;
    const SearchHits* hits_ = nullptr;
    uint64_t rank_ = 0;
    uint32_t end_ = 0;
  };
  Cursor iter_from(uint32_t row, uint32_t end) const;

 private:
  std::vector<Chunk> chunks_;
  std::vector<uint64_t> starts_;
  uint64_t total_ = 0;
};

struct SearchResult {
  std::shared_ptr<const SearchQuery> query;  // absent in the empty result
  uint64_t generation = 0;                   // the load number of the history searched
  SearchHits hits;
  std::shared_ptr<const std::vector<uint32_t>> folded_rows;  // rows whose folded commits matched
  uint64_t scanned = 0;
  bool done = false;
  uint64_t bloom_skips = 0;
  // Commits that could not be read (objects missing or damaged) and so were not matched: the
  // hits may be incomplete.
  uint64_t unreadable = 0;
  std::optional<std::chrono::nanoseconds> first_hit;
  std::chrono::nanoseconds elapsed{0};

  // Whether this result belongs to `query` over the history of `generation`.
  bool answers(const SearchQuery& query, uint64_t generation) const;
};

// What the search job keeps between runs over one history.
class SearchContext {
 public:
  // Makes the context ready for `history` and holds its handle and the readers made from it
  // until end_run: a new handle and no filters when its load differs from the last one. False
  // when the repository cannot be opened.
  bool prepare(const loader::History& history);
  // Lets the handle and its readers go at the end of a run.
  void end_run();
  // Sets the query of a run: loads the filters when the query has paths, computes the keys.
  void start(std::shared_ptr<const SearchQuery> query);

  // Whether the commit matches the query; sets older_than_after.
  bool matches(loader::CommitKey key);

  uint64_t bloom_skips = 0;
  uint64_t unreadable = 0;  // commits of this run whose objects could not be read
  bool older_than_after = false;

 private:
  bool commit_time(loader::CommitKey key, const Oid& id, int64_t& time);
  bool text_and_authors(const Oid& id);
  bool paths_touched(const Oid& id);

  history::LocalRepo repo_;
  std::optional<history::LocalRepo::Lease> lease_;  // during a run
  git_repository* handle_ = nullptr;
  std::optional<StoreReader> reader_;
  std::optional<PackedCommits> packed_;  // read first; the library reads what they do not hold
  std::optional<history::TreeReader> trees_;
  const loader::History* history_ = nullptr;
  std::optional<uint64_t> generation_;
  std::optional<bloom::Filters> filters_;
  std::shared_ptr<const SearchQuery> query_;
  std::vector<bloom::BloomKey> keys_;
  std::string scratch_;
};

// One search run; publishes into `cell`. Superseded when a newer request came meanwhile.
refresh::JobOutcome run(SearchContext& context, const std::shared_ptr<const loader::History>& history,
                         const std::shared_ptr<const SearchQuery>& query, refresh::ResultCell<SearchResult>& cell,
                         const refresh::SupersedeToken& token);

struct SearchRequest {
  std::shared_ptr<const loader::History> history;
  std::shared_ptr<const SearchQuery> query;  // none: publish the empty result
};

class SearchJob {
 public:
  static SearchJob create(const RepoWorkers& workers);

  void request(std::shared_ptr<const loader::History> history, std::optional<SearchQuery> query) const;
  std::shared_ptr<const SearchResult> latest() const { return job_.latest(); }
  refresh::ResultReader<SearchResult>& reader() { return job_.reader(); }

 private:
  explicit SearchJob(refresh::Job<SearchRequest, SearchResult> job) : job_(std::move(job)) {}
  refresh::Job<SearchRequest, SearchResult> job_;
};

}  // namespace zorv_git::search
