/*
 * Scans a loaded history row by row against a query and publishes the hits as they build up. In
 * run, SearchContext::prepare leases the repository and makes the readers, start takes the query,
 * matches judges one commit at a time, and end_run lets the readers go on each way out. SearchHits
 * keeps the matching rows in chunks and finds them by rank or by row. After the rows, folded
 * commits are tested and their hits credited to the row they fold into. SearchJob keeps one
 * context across requests, so Bloom filters can be reused while the history stays the same.
 */
#include "zorv_git/search/engine.h"

#include <algorithm>

#include "zorv_git/history/tree_path.h"

#include "zorv_git/diff/git_oid.h"

namespace zorv_git::search {

namespace {

using diff::git_id;

using Clock = std::chrono::steady_clock;
using refresh::JobOutcome;

// The shortest gap between publications after the first hit; the closing one from finish does not
// wait for it.
constexpr auto kPublishEvery = std::chrono::milliseconds(25);
constexpr uint32_t kTimeCheckRows = 256;
// The scan ends at the 16384th commit in a row that is older than the query's `after`. Commit
// times need not fall from row to row, so a shorter run proves nothing about the rows below.
constexpr uint32_t kOldRunLimit = 16383;

std::chrono::nanoseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
}

// The author's name and e-mail of a raw commit, and its message.
void split_commit(std::string_view raw, std::string_view& author, std::string_view& message) {
  // The headers end at the first blank line, so a message line that starts with "author " is not
  // taken for the header. Both results are views into `raw` and live no longer than it does.
  size_t blank = raw.find("\n\n");
  std::string_view headers = raw.substr(0, blank);
  message = blank == std::string_view::npos ? std::string_view() : raw.substr(blank + 2);
  author = {};
  for (size_t at = 0; at < headers.size();) {
    size_t nl = headers.find('\n', at);
    std::string_view line = headers.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line.starts_with("author ")) {
      size_t gt = line.rfind('>');
      // Cuts off the time and zone: "author Bob <b@x> 123 +0000" gives "Bob <b@x>".
      author = gt == std::string_view::npos ? line.substr(7) : line.substr(7, gt + 1 - 7);
      return;
    }
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
}

}  // namespace

void SearchHits::append(std::vector<uint32_t> rows) {
  // An empty chunk must not get in: count_before reads the front of each chunk it visits, and at
  // needs starts_ to rise strictly.
  if (rows.empty()) return;
  starts_.push_back(total_);
  total_ += rows.size();
  chunks_.push_back(std::make_shared<const std::vector<uint32_t>>(std::move(rows)));
}

uint32_t SearchHits::at(uint64_t rank) const {
  // Finds the last chunk that starts at or before the rank. With chunks {3,10}, {12}, {40,41}
  // starts_ is {0,2,3}; rank 2 lands in chunk 1 at offset 0, which is row 12.
  size_t chunk = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), rank) - starts_.begin()) - 1;
  return (*chunks_[chunk])[static_cast<size_t>(rank - starts_[chunk])];
}

uint64_t SearchHits::count_before(uint32_t row) const {
  // Finds the last chunk whose first row is not above `row`; the chunks before it lie wholly
  // below. In {3,10}, {12}, row 11 falls in chunk 0, past both its rows, so the count is 2.
  auto after = std::upper_bound(chunks_.begin(), chunks_.end(), row,
                                [](uint32_t r, const Chunk& c) { return r < c->front(); });
  if (after == chunks_.begin()) return 0;
  size_t chunk = static_cast<size_t>(after - chunks_.begin()) - 1;
  const auto& rows = *chunks_[chunk];
  return starts_[chunk] + static_cast<uint64_t>(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
}

std::optional<uint64_t> SearchHits::contains(uint32_t row) const {
  uint64_t rank = count_before(row);
  // A row above the last hit has rank total_, which at must not be given.
  if (rank < total_ && at(rank) == row) return rank;
  return std::nullopt;
}

std::optional<uint32_t> SearchHits::next(std::optional<uint32_t> row) const {
  uint64_t rank = 0;
  // count_before leaves out the row itself, so when it is a hit one more is added to step past it.
  if (row) rank = count_before(*row) + (contains(*row) ? 1 : 0);
  if (rank >= total_) return std::nullopt;
  return at(rank);
}

std::optional<uint32_t> SearchHits::previous(std::optional<uint32_t> row) const {
  uint64_t rank = row ? count_before(*row) : total_;
  if (rank == 0) return std::nullopt;
  return at(rank - 1);
}

SearchHits::Cursor SearchHits::iter_from(uint32_t row, uint32_t end) const {
  Cursor c;
  // The cursor keeps a plain pointer, so the SearchHits must outlive it and stay where it is.
  c.hits_ = this;
  c.rank_ = count_before(row);
  c.end_ = end;
  return c;
}

std::optional<uint32_t> SearchHits::Cursor::next() {
  if (!hits_ || rank_ >= hits_->total_) return std::nullopt;
  uint32_t row = hits_->at(rank_);
  if (row >= end_) return std::nullopt;
  ++rank_;
  return row;
}

// Queries are compared by value, so an equal query built anew still matches. The generation must
// agree too, because row numbers only have meaning within one load.
bool SearchResult::answers(const SearchQuery& q, uint64_t gen) const {
  return query && *query == q && generation == gen;
}

bool SearchContext::prepare(const loader::History& history) {
  // Filters are addressed by commit position in the graph of one load, so a new load drops them.
  if (generation_ != history.load_number) {
    filters_.reset();
    generation_ = history.load_number;
  }
  history_ = &history;
  end_run();
  auto lease = repo_.for_history(history);
  if (!lease) {
    // Forgetting the generation makes the next prepare drop the filters, whichever history it
    // gets.
    generation_.reset();
    return false;
  }
  lease_ = std::move(*lease);
  handle_ = lease_->get();
  reader_.emplace(handle_);
  // The common directory is where linked worktrees find the shared object store.
  packed_.emplace(std::filesystem::path(git_repository_commondir(handle_)) / "objects");
  trees_.emplace(handle_);
  return true;
}

void SearchContext::end_run() {
  // The readers hold the handle, the object database and the packs they mapped: made again at
  // the next run, they cost nothing between runs.
  reader_.reset();
  packed_.reset();
  trees_.reset();
  lease_.reset();
  handle_ = nullptr;
}

void SearchContext::start(std::shared_ptr<const SearchQuery> query) {
  query_ = std::move(query);
  bloom_skips = 0;
  unreadable = 0;
  older_than_after = false;
  keys_.clear();
  if (query_->paths.empty()) return;
  // Loaded on the first query with paths and kept for later runs; prepare must have set history_
  // before.
  if (!filters_) filters_ = bloom::load_filters(history_->commit_graph);
  for (const std::string& p : query_->paths) keys_.push_back(bloom::key(p));
}

bool SearchContext::commit_time(loader::CommitKey key, const Oid& id, int64_t& time) {
  if (auto t = history_->graph_commit_time(key)) {
    time = *t;
    return true;
  }
  git_oid oid = git_id(id);
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, handle_, &oid) != 0) {
    ++unreadable;
    return false;
  }
  time = git_commit_time(raw);
  git_commit_free(raw);
  return true;
}

bool SearchContext::text_and_authors(const Oid& id) {
  const SearchQuery& q = *query_;
  // A matching id prefix satisfies the text term by itself, so without author terms the commit
  // need not be read at all.
  bool text_done = !q.text || (q.id_prefix && q.id_prefix->matches(id));
  if (text_done && q.authors.empty()) return true;
  // Each commit is read once: past the object cache, which would keep every commit of the
  // history.
  std::optional<std::string_view> data = packed_->read(id);
  if (!data) data = reader_->read(id, GIT_OBJECT_COMMIT);
  if (!data) {
    ++unreadable;
    return false;
  }
  std::string_view author, message;
  split_commit(*data, author, message);
  // Every author term must match, whereas the text below may be found in either the message or the
  // author.
  for (const TextMatcher& a : q.authors)
    if (!a.matches(author, scratch_)) return false;
  if (text_done) return true;
  return q.text->matches(message, scratch_) || q.text->matches(author, scratch_);
}

bool SearchContext::paths_touched(const Oid& id) {
  const commit_graph::CommitGraph* graph = history_->commit_graph.get();
  auto links = history::commit_links(handle_, graph, id);
  if (!links) {
    ++unreadable;
    return false;
  }
  std::optional<Oid> parent_tree;
  if (!links->parents.empty()) {
    // Only the first parent is compared, so a merge touches a path when it differs from the branch
    // merged into. A root commit leaves parent_tree empty.
    auto parent = history::commit_links(handle_, graph, links->parents[0]);
    if (!parent) {
      ++unreadable;
      return false;
    }
    parent_tree = parent->tree;
  }
  for (const std::string& path : query_->paths)
    if (!history::path_touched(*trees_, links->tree, parent_tree, path)) return false;
  return true;
}

// The tests run from cheap to costly: time, Bloom filters, commit text, then trees. All terms must
// hold, so the first failure ends the work. A commit rejected early is not read, and so cannot
// count as unreadable.
bool SearchContext::matches(loader::CommitKey key) {
  older_than_after = false;
  const SearchQuery& q = *query_;
  std::optional<Oid> id = history_->id_of(key);
  if (!id) return false;
  if (q.after || q.before) {
    int64_t time;
    if (!commit_time(key, *id, time)) return false;
    if (q.after && time < *q.after) {
      older_than_after = true;
      return false;
    }
    if (q.before && time >= *q.before) return false;
  }
  // Without the kOutsideGraph bit, the key is the commit's position in the graph, which is what
  // the filters are indexed by.
  if (filters_ && !(key & loader::kOutsideGraph)) {
    for (const bloom::BloomKey& k : keys_) {
      // Every path must be touched, so one path proved unchanged rejects the commit. A pass proves
      // nothing, and paths_touched still decides.
      if (!bloom::might_contain(filters_->layers, key, k)) {
        ++bloom_skips;
        return false;
      }
    }
  }
  if ((q.text || !q.authors.empty()) && !text_and_authors(*id)) return false;
  if (!q.paths.empty() && !paths_touched(*id)) return false;
  return true;
}

JobOutcome run(SearchContext& context, const std::shared_ptr<const loader::History>& history,
               const std::shared_ptr<const SearchQuery>& query, refresh::ResultCell<SearchResult>& cell,
               const refresh::SupersedeToken& token) {
  const auto start = Clock::now();
  if (!history || !query) {
    cell.publish(SearchResult{});
    return JobOutcome::Done;
  }
  // The handle may be closed between runs.
  struct EndRun {
    SearchContext& context;
    ~EndRun() { context.end_run(); }
  } end_run{context};
  SearchResult result;
  result.query = query;
  result.generation = history->load_number;
  const uint64_t row_count = history->rows.size();
  auto finish = [&] {
    result.done = true;
    // Set to the full count even when a long run of old commits ended the scan early, so that a
    // finished search reads as complete.
    result.scanned = row_count;
    result.elapsed = since(start);
    result.bloom_skips = context.bloom_skips;
    result.unreadable = context.unreadable;
    cell.publish(result);
    return JobOutcome::Done;
  };
  if (!context.prepare(*history)) {
    if (query->has_terms()) context.unreadable = row_count;  // none could be read to match
    return finish();
  }
  context.start(query);
  if (!query->has_terms() || row_count == 0) return finish();

  std::vector<uint32_t> batch;
  auto last_publish = start;
  auto publish = [&](uint64_t scanned) {
    result.hits.append(std::move(batch));
    batch.clear();
    result.scanned = scanned;
    result.bloom_skips = context.bloom_skips;
    result.unreadable = context.unreadable;
    last_publish = Clock::now();
    result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(last_publish - start);
    cell.publish(result);
  };
  auto due = [&] { return Clock::now() - last_publish >= kPublishEvery; };

  uint32_t old_run = 0;
  for (uint32_t row = 0; row < row_count; ++row) {
    // A superseded run leaves without publishing, and the hits still in `batch` are dropped.
    if (token.is_superseded()) return JobOutcome::Superseded;
    bool hit = context.matches(history->rows[row]);
    // Any commit that is not too old starts the count again, including one whose time could not be
    // read.
    old_run = context.older_than_after ? old_run + 1 : 0;
    if (old_run > kOldRunLimit) break;
    if (hit) {
      batch.push_back(row);
      if (!result.first_hit) {
        result.first_hit = since(start);
        publish(row + 1);
      } else if (due()) {
        publish(row + 1);
      }
    } else if (row % kTimeCheckRows == 0 && !batch.empty() && due()) {
      // Hits held back by the 25 ms gap would otherwise wait for the next hit. After one at row
      // 300, a miss at row 512 can send them out.
      publish(row + 1);
    }
  }
  result.hits.append(std::move(batch));

  if (history->folds && !history->folds->folded.empty()) {
    std::vector<uint32_t> rows;
    old_run = 0;
    for (const main_line::FoldedCommit& f : history->folds->folded) {
      if (token.is_superseded()) return JobOutcome::Superseded;
      bool hit = context.matches(f.key);
      old_run = context.older_than_after ? old_run + 1 : 0;
      if (old_run > kOldRunLimit) break;
      // This drops only neighbouring repeats; the sort and unique below remove the others.
      if (hit && (rows.empty() || rows.back() != f.row)) rows.push_back(f.row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (!rows.empty()) {
      std::vector<uint32_t> merged;
      merged.reserve(result.hits.total() + rows.size());
      // append takes only rows above the last hit, but folded rows can lie anywhere, so the list
      // is built anew. Hits {3,10} and folded rows {7,10} give {3,7,10}, with row 10 kept once.
      for (uint64_t r = 0; r < result.hits.total(); ++r) merged.push_back(result.hits.at(r));
      std::vector<uint32_t> all;
      std::set_union(merged.begin(), merged.end(), rows.begin(), rows.end(), std::back_inserter(all));
      result.hits = SearchHits();
      result.hits.append(std::move(all));
    }
    result.folded_rows = std::make_shared<const std::vector<uint32_t>>(std::move(rows));
  }
  return finish();
}

SearchJob SearchJob::create(const RepoWorkers& workers) {
  using J = refresh::Job<SearchRequest, SearchResult>;
  return SearchJob(J::create(workers, SearchResult{}, [](refresh::ResultCell<SearchResult> cell) {
    // The handler owns the context, which therefore lasts from one request to the next.
    return refresh::make_handler<SearchRequest>(
        std::move(cell),
        [context = std::make_unique<SearchContext>()](SearchRequest request, refresh::ResultCell<SearchResult>& cell,
                                                      const refresh::SupersedeToken& token) {
          return run(*context, request.history, request.query, cell, token);
        },
        [](const SearchRequest& request, const std::string&) {
          // As a history whose repository cannot be opened: no commit could be read to match.
          SearchResult result;
          if (!request.history || !request.query) return result;
          result.query = request.query;
          result.generation = request.history->load_number;
          result.done = true;
          result.scanned = request.history->rows.size();
          if (request.query->has_terms()) result.unreadable = result.scanned;
          return result;
        });
  }));
}

void SearchJob::request(std::shared_ptr<const loader::History> history, std::optional<SearchQuery> query) const {
  std::shared_ptr<const SearchQuery> shared;
  // No query becomes a null pointer, which run answers with the empty result, clearing the hits
  // shown before.
  if (query) shared = std::make_shared<const SearchQuery>(std::move(*query));
  job_.submit(SearchRequest{std::move(history), std::move(shared)});
}

}  // namespace zorv_git::search
