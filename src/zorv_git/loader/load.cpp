#include "zorv_git/loader/load.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <latch>
#include <limits>
#include <new>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "zorv_base/file.h"
#include "zorv_base/helpers.h"
#include "zorv_base/large_table.h"
#include "zorv_base/log.h"
#include "zorv_base/slices.h"
#include "zorv_base/thread.h"
#include "zorv_git/commit_graph/shared.h"
#include "zorv_git/loader/ranked_graph.h"
#include "zorv_git/loader/row_order.h"

namespace zorv_git::loader {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kLast = 0x80000000u;
constexpr uint32_t kIndex = 0x7FFFFFFFu;
static_assert(kNone == kNoRun && kLast == kLastParent, "the walk lays out parents as order_rows reads them");
constexpr uint32_t kCheckEvery = 4096;
constexpr const char* kTarget = "zorv_git::loader";
// Below this many commits, the tables are small enough to be made on the loading thread.
constexpr size_t kHelpFrom = size_t(1) << 18;

std::chrono::nanoseconds since(Clock::time_point start) {
  auto d = Clock::now() - start;
  return d.count() < 0 ? std::chrono::nanoseconds(0) : std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

// Joins a helper run, if one runs, when the scope ends however it ends.
struct JoinAtEnd {
  zorv_base::HelperRun& t;
  ~JoinAtEnd() {
    if (t.joinable()) t.join();
  }
};

// The tables a load is done with. Giving back tens of megabytes takes milliseconds that the
// history would wait for, so they are freed on other threads: those the load is done with
// early at once on a helper, so that they are gone before the later tables are written, and
// the rest on a thread of their own once the load returns.
class Discarded {
 public:
  Discarded() = default;
  Discarded(const Discarded&) = delete;
  Discarded& operator=(const Discarded&) = delete;
  ~Discarded() {
    early_.clear();  // each helper's end is waited for; they ended long before
    if (held_.empty()) return;
    zorv_base::spawn_detached("zorv-free", [held = std::move(held_)]() mutable { held.clear(); });
  }

  // Freed once the load returns.
  template <class T>
  void add(T& value) {
    held_.push_back(taken(value));
  }
  // Freed now, on a helper (here when no helper can start); `freed` counts down once it is.
  template <class T>
  void drop(T& value, std::shared_ptr<std::latch> freed = nullptr) {
    std::shared_ptr<void> held = taken(value);
    auto free = [held, freed]() mutable {
      held.reset();
      if (freed) freed->count_down();
    };
    try {
      early_.push_back(zorv_base::HelperRun::start(free));
    } catch (const std::system_error&) {
      free();
    }
  }

 private:
  template <class T>
  static std::shared_ptr<void> taken(T& value) {
    auto held = std::make_shared<T>(std::move(value));
    value = T();
    return held;
  }

  std::vector<std::shared_ptr<void>> held_;
  std::vector<zorv_base::HelperRun> early_;
};

std::filesystem::path without_trailing_slash(const char* p) {
  std::string s = p ? p : "";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

uint64_t hash_of(const Oid& id) {
  uint64_t h;
  std::memcpy(&h, id.bytes.data(), sizeof h);
  return h;
}

// Walk indices of the commits outside the commit-graph by id: an open-addressing table of
// indices into the id list, so each entry costs a few bytes.
class OutsideIndex {
 public:
  explicit OutsideIndex(const std::vector<Oid>& ids) : ids_(ids) {}

  // The walk index stored for `id`, if any.
  std::optional<uint32_t> find(const Oid& id) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t at = hash_of(id) & mask_;; at = (at + 1) & mask_) {
      const Slot& s = slots_[at];
      if (s.outside == kNone) return std::nullopt;
      if (ids_[s.outside] == id) return s.walk;
    }
  }

  // Records that ids_[outside] has walk index `walk`; the id is not in the table yet.
  void insert(uint32_t outside, uint32_t walk) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    place({outside, walk});
    ++used_;
  }

 private:
  struct Slot {
    uint32_t outside = kNone;
    uint32_t walk = kNone;
  };

  void place(Slot slot) {
    size_t at = hash_of(ids_[slot.outside]) & mask_;
    while (slots_[at].outside != kNone) at = (at + 1) & mask_;
    slots_[at] = slot;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old)
      if (s.outside != kNone) place(s);
  }

  const std::vector<Oid>& ids_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

// The commits a shallow clone cut off: they are walked as if they had no parents.
std::unordered_set<Oid, OidHash> read_shallow(const std::filesystem::path& common_dir) {
  std::unordered_set<Oid, OidHash> out;
  auto text = zorv_base::read_regular_file(common_dir / "shallow");
  if (!text) return out;
  for (std::string_view rest = *text; !rest.empty();) {
    const size_t nl = rest.find('\n');
    if (auto id = Oid::from_hex(rest.substr(0, nl))) out.insert(*id);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  return out;
}

// The time of a "committer" header value: the decimal seconds after the last '>'.
std::optional<int64_t> parse_signature_time(std::string_view value) {
  size_t gt = value.rfind('>');
  if (gt == std::string_view::npos) return std::nullopt;
  size_t at = gt + 1;
  while (at < value.size() && value[at] == ' ') ++at;
  bool negative = false;
  if (at < value.size() && (value[at] == '-' || value[at] == '+')) negative = value[at++] == '-';
  int64_t t = 0;
  size_t digits = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at, ++digits) {
    if (t > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
    t = t * 10 + (value[at] - '0');
  }
  if (digits == 0 || (at < value.size() && value[at] != ' ')) return std::nullopt;
  return negative ? -t : t;
}

// The header of a raw commit as far as the walk needs it.
struct CommitHeader {
  std::vector<Oid> parents;
  std::optional<int64_t> time;
};

// Reads the parent lines after "tree" (a malformed line ends them) and the committer time.
CommitHeader parse_commit_header(std::string_view raw, bool want_parents) {
  CommitHeader h;
  bool in_parents = true;
  bool first = true;
  while (!raw.empty()) {
    size_t nl = raw.find('\n');
    std::string_view line = raw.substr(0, nl);
    raw = nl == std::string_view::npos ? std::string_view() : raw.substr(nl + 1);
    if (line.empty()) break;  // end of the header
    if (first) {
      first = false;
      if (line.starts_with("tree ")) continue;
      in_parents = false;
    }
    if (in_parents) {
      if (line.starts_with("parent ")) {
        if (auto id = Oid::from_hex(line.substr(7))) {
          if (want_parents) h.parents.push_back(*id);
          continue;
        }
      }
      in_parents = false;
    }
    if (line.starts_with("committer ")) {
      h.time = parse_signature_time(line.substr(10));
      break;
    }
  }
  return h;
}

// The walk table, indexed by walk index (discovery order).
class Walk {
 public:
  Walk(const commit_graph::CommitGraph* graph, git_odb* odb, std::filesystem::path git_dir,
       std::unordered_set<Oid, OidHash> shallow)
      : graph_(graph), odb_(odb), git_dir_(std::move(git_dir)), shallow_(std::move(shallow)), outside_index_(outside) {
    if (graph_) {
      const size_t n = graph_->commit_count();
      zorv_base::reserve_large(keys, n);
      zorv_base::reserve_large(time_offsets, n);
      zorv_base::reserve_large(children, n);
      zorv_base::reserve_large(parent_starts, n);
      zorv_base::reserve_large(parents, n + n / 8);
      zorv_base::reserve_large(stack_, 1024);
      // The tables' pages are written once here, on a thread of their own while the graph is
      // ranked, rather than one by one as the walk first writes them.
      zorv_base::HelperRun fill;
      std::exception_ptr fill_failed;
      try {
        if (n >= kHelpFrom) fill = zorv_base::HelperRun::start([this, n, &fill_failed] {
          try {
            size_tables(n, n + n / 8);
          } catch (...) {
            fill_failed = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
      }
      JoinAtEnd join{fill};
      ranked = rank_by_time(*graph_, 4);
      // The walk reads the ranking, not the graph: the pages the ranking read go back.
      graph_->release_pages();
      if (fill.joinable()) {
        fill.join();
        if (fill_failed) std::rethrow_exception(fill_failed);
      } else {
        size_tables(n, n + n / 8);
      }
    }
  }

  std::vector<CommitKey> keys;
  // Commit times as offsets from a base, while each lies within 2^32 seconds above it (any
  // real history): half the room of whole times, which are kept instead once one does not.
  std::vector<uint32_t> time_offsets;
  std::vector<int64_t> times;
  bool wide_times = false;
  std::vector<uint32_t> children;
  std::vector<uint32_t> parent_starts;
  std::vector<uint32_t> parents;
  std::vector<Oid> outside;
  uint64_t graph_commits = 0;
  // The commit-graph's commits by time rank, read in one pass before the walk: the walk goes
  // from child to parent, which by rank is a short step in memory.
  RankedGraph ranked;

  size_t size() const { return count_; }

  // Cuts the tables to the commits walked, once the walk is done.
  void trim() { size_tables(count_, parents_end_); }

  // The walk index of the commit at a commit-graph position, or of an id outside it; created
  // (and queued for the walk) when new.
  std::expected<uint32_t, GitError> take_position(uint32_t pos) {
    if (pos >= graph_->commit_count()) return std::unexpected(GitError::CommitGraph{git_dir_});
    const uint32_t w = take_rank(ranked.rank_of[pos]);
    if (w == kNone) return std::unexpected(take_failure());
    return w;
  }
  std::expected<uint32_t, GitError> take_outside(const Oid& id) {
    if (auto w = outside_index_.find(id)) return *w;
    if (outside.size() >= kLast) return std::unexpected(GitError::TooLarge{});
    const auto index = static_cast<uint32_t>(outside.size());
    outside.push_back(id);
    const uint32_t w = create(index | kOutsideGraph, kNone);
    if (w == kNone) return std::unexpected(take_failure());
    outside_index_.insert(index, w);
    return w;
  }
  std::expected<uint32_t, GitError> take(const Oid& id) {
    if (graph_) {
      if (auto pos = graph_->position(id)) return take_position(*pos);
    }
    return take_outside(id);
  }

  // The walk index of a commit that was walked.
  std::optional<uint32_t> walked_at(uint32_t pos) const {
    uint32_t w = pos < ranked.size() ? ranked.nodes[ranked.rank_of[pos]].walk : kNone;
    return w == kNone ? std::nullopt : std::optional<uint32_t>(w);
  }
  // The first parent's position stored for a position below commit_count(): nothing for none,
  // a position past the graph when it is damaged.
  std::optional<uint32_t> first_parent_at(uint32_t pos) const {
    const uint32_t first = ranked.nodes[ranked.rank_of[pos]].first;
    if (first == RankedGraph::kNoParent) return std::nullopt;
    return first == RankedGraph::kBadParent ? graph_->commit_count() : ranked.position_of[first];
  }
  std::optional<uint32_t> walked_outside(const Oid& id) const { return outside_index_.find(id); }

  std::expected<void, GitError> run(const std::function<bool()>& superseded) {
    uint64_t pops = 0;
    while (!stack_.empty()) {
      if (++pops % kCheckEvery == 0 && superseded()) return std::unexpected(GitError::Cancelled{});
      const auto [w, rank] = stack_.back();
      stack_.pop_back();
      const size_t first = parents_end_;
      if (rank != kNone) {
        if (!read_graph(w, rank)) return std::unexpected(take_failure());
      } else {
        if (auto done = read_outside(w); !done) return done;
      }
      if (parents_end_ == first) continue;
      if (first >= kNone) return std::unexpected(GitError::TooLarge{});
      for (size_t i = first; i < parents_end_; ++i) ++children[parents[i]];
      parents[parents_end_ - 1] |= kLast;
      parent_starts[w] = static_cast<uint32_t>(first);
    }
    return {};
  }

  // The first parent read from a commit object, for following the main branch down to the
  // walk; nothing when the object cannot be read or has no parent.
  std::optional<Oid> first_parent_of_object(const Oid& id) const {
    git2::OdbObject object;
    auto data = read_commit(id, object);
    if (!data) return std::nullopt;
    CommitHeader h = parse_commit_header(*data, true);
    if (h.parents.empty()) return std::nullopt;
    return h.parents.front();
  }

 private:
  // The steps below run for every commit: they tell a failure by kNone or false and keep the
  // error aside, since an error returned by value from each cost more than the step.
  bool fail(GitError error) {
    failure_ = std::move(error);
    return false;
  }
  GitError take_failure() {
    GitError error = std::move(*failure_);
    failure_.reset();
    return error;
  }

  // The walk index of the commit of `rank`, created when new; kNone when it cannot be.
  uint32_t take_rank(uint32_t rank) {
    const RankedGraph::Node& node = ranked.nodes[rank];
    const uint32_t w = node.walk;
    if (w != kNone) return w;
    // Its parents are looked up when it is read, which for the last one pushed is next.
    if (node.first < ranked.size()) __builtin_prefetch(&ranked.nodes[node.first]);
    if (node.second < ranked.size()) __builtin_prefetch(&ranked.nodes[node.second]);
    const uint32_t created = create(ranked.position_of[rank], rank);
    if (created != kNone) ranked.nodes[rank].walk = created;
    return created;
  }

  // `rank` is kNone for a commit outside the commit-graph. kNone when the walk is full.
  uint32_t create(CommitKey key, uint32_t rank) {
    if (count_ >= kLast) {
      fail(GitError::TooLarge{});
      return kNone;
    }
    if (count_ == keys.size()) size_tables(std::max<size_t>(64, 2 * count_), parents.size());
    const auto w = static_cast<uint32_t>(count_++);
    keys[w] = key;
    if (wide_times)
      times[w] = 0;
    else
      time_offsets[w] = 0;
    children[w] = 0;
    parent_starts[w] = kNone;
    stack_.push_back({w, rank});
    return w;
  }

  void size_tables(size_t commits, size_t parent_entries) {
    keys.resize(commits);
    if (wide_times)
      times.resize(commits);
    else
      time_offsets.resize(commits);
    children.resize(commits);
    parent_starts.resize(commits);
    parents.resize(parent_entries);
  }

  // The first time seen sets the base 2^31 seconds below it, so that a history of either side
  // of it fits.
  void set_time(uint32_t w, int64_t time) {
    if (!wide_times) {
      if (!time_base_)
        time_base_ = time < std::numeric_limits<int64_t>::min() + (int64_t(1) << 31) ? std::numeric_limits<int64_t>::min()
                                                                                    : time - (int64_t(1) << 31);
      if (time >= *time_base_ && static_cast<uint64_t>(time) - static_cast<uint64_t>(*time_base_) < (uint64_t(1) << 32)) {
        time_offsets[w] = static_cast<uint32_t>(static_cast<uint64_t>(time) - static_cast<uint64_t>(*time_base_));
        return;
      }
      // Whole times from here on, the ones read so far among them.
      times.resize(time_offsets.size());
      for (size_t i = 0; i < count_; ++i) times[i] = *time_base_ + static_cast<int64_t>(time_offsets[i]);
      std::vector<uint32_t>().swap(time_offsets);
      wide_times = true;
    }
    times[w] = time;
  }

  void push_parent(uint32_t w) {
    if (parents_end_ == parents.size()) parents.resize(std::max<size_t>(64, 2 * parents_end_));
    parents[parents_end_++] = w;
  }

  bool add_parent(uint32_t rank) {
    if (rank == RankedGraph::kBadParent) return fail(GitError::CommitGraph{git_dir_});
    const uint32_t p = take_rank(rank);
    if (p == kNone) return false;
    push_parent(p);
    return true;
  }

  bool read_graph(uint32_t w, uint32_t rank) {
    ++graph_commits;
    const RankedGraph::Node& e = ranked.nodes[rank];
    set_time(w, static_cast<int64_t>(std::min<uint64_t>(ranked.time(rank), std::numeric_limits<int64_t>::max())));
    const uint32_t first = e.first;
    const uint32_t second = e.second;
    if (first == RankedGraph::kNoParent) return true;
    if (!add_parent(first)) return false;
    if (second == RankedGraph::kNoParent) return true;
    if (!(second & commit_graph::kExtraEdges) || second == RankedGraph::kBadParent) return add_parent(second);
    bool added = true;
    bool ok = graph_->for_each_extra_parent(ranked.position_of[rank], second, [&](uint32_t p) {
      if (!added) return;
      if (p >= graph_->commit_count()) {
        added = fail(GitError::CommitGraph{git_dir_});
        return;
      }
      const uint32_t taken = take_rank(ranked.rank_of[p]);
      if (taken == kNone) {
        added = false;
        return;
      }
      push_parent(taken);
    });
    if (!added) return false;
    if (!ok) return fail(GitError::CommitGraph{git_dir_});
    return true;
  }

  // The raw bytes of a commit object, which `object` keeps alive.
  std::expected<std::string_view, zorv_base::BoxedError> read_commit(const Oid& id, git2::OdbObject& object) const {
    git_odb_object* raw = nullptr;
    git_oid oid;
    std::memcpy(oid.id, id.bytes.data(), 20);
    if (int rc = git_odb_read(&raw, odb_, &oid); rc != 0) return std::unexpected(git2::last_error(rc));
    object.reset(raw);
    if (git_odb_object_type(raw) != GIT_OBJECT_COMMIT)
      return std::unexpected(zorv_base::error_text("the object is not a commit"));
    return std::string_view(static_cast<const char*>(git_odb_object_data(raw)), git_odb_object_size(raw));
  }

  std::expected<void, GitError> read_outside(uint32_t w) {
    const Oid id = outside[keys[w] & kIndex];
    git2::OdbObject object;
    auto data = read_commit(id, object);
    if (!data) return std::unexpected(GitError::Commit{id, std::move(data.error())});
    const bool cut_off = !shallow_.empty() && shallow_.count(id) > 0;
    CommitHeader h = parse_commit_header(*data, !cut_off);
    if (!h.time) return std::unexpected(GitError::Commit{id, zorv_base::error_text("the committer time cannot be read")});
    set_time(w, *h.time);
    for (const Oid& parent : h.parents) {
      auto p = take(parent);
      if (!p) return std::unexpected(std::move(p.error()));
      push_parent(*p);
    }
    return {};
  }

  const commit_graph::CommitGraph* graph_;
  git_odb* odb_;
  std::filesystem::path git_dir_;
  std::unordered_set<Oid, OidHash> shallow_;
  OutsideIndex outside_index_;
  std::vector<std::pair<uint32_t, uint32_t>> stack_;  // walk index and rank of the commits to read
  std::optional<GitError> failure_;                   // why a step below failed
  std::optional<int64_t> time_base_;                  // what the time offsets count from
  size_t count_ = 0;                                  // the commits walked or queued
  size_t parents_end_ = 0;                            // the entries of `parents` written
};

using Layout = std::expected<zorv_graph::LaneLayout, zorv_graph::LayoutError>;

// The sweep's pages, written ahead of it on a helper once the tables that go before are gone
// (`before_room`), rather than one by one as the sweep first writes them; a sixteenth of the
// rows ahead of it, so that pages the sweep has not reached when the ordering ends are not held
// beside the ordering's tables. `swept_rows` counts the rows swept, and says finished once the
// sweep will go no further. No helper runs below `kHelpFrom` rows.
zorv_base::HelperRun write_ahead_of_sweep(zorv_graph::LaneSweep& sweep, const std::shared_ptr<std::latch>& before_room,
                                          Progress& swept_rows, uint32_t n) {
  if (n < kHelpFrom) return {};
  try {
    return zorv_base::HelperRun::start([room = sweep.room_ranges(), before_room, &swept_rows, n] {
      if (before_room) before_room->wait();
      // The sweep fills its tables side by side, each at its own rate, from their starts:
      // the same share of each in turn keeps the writing ahead of it in all of them.
      size_t total = 0;
      for (const auto& range : room) total += range.second;
      const size_t steps = std::max<size_t>(1, total >> 20);
      uint32_t seen = swept_rows.state.load(std::memory_order_acquire);
      for (size_t step = 0; step < steps; ++step) {
        const uint64_t rows_from = uint64_t(n) * step / steps;
        while (uint64_t(seen & ~Progress::kFinished) + n / 16 < rows_from) {
          if (!swept_rows.await_change(seen)) return;
        }
        if (seen & Progress::kFinished) return;
        for (const auto& [data, bytes] : room) {
          const size_t from = bytes * step / steps, to = bytes * (step + 1) / steps;
          zorv_base::write_pages_ahead(static_cast<const char*>(data) + from, to - from);
        }
      }
    });
  } catch (const std::system_error&) {
    return {};
  }
}

// Lays out each row once its parent rows are written (`written` counts them), telling the
// sweep the main row once `main_row` holds it; `swept_rows` counts the rows swept. Nothing once
// `stop` is set or when the writing ends first.
std::optional<Layout> sweep_fed(zorv_graph::LaneSweep& sweep, zorv_graph::RowParents& row_parents, Progress& written,
                                Progress& swept_rows, const std::atomic<uint32_t>& main_row,
                                std::optional<uint32_t> main_entry, const std::atomic<bool>& stop, uint32_t n) {
  constexpr uint32_t kGiveBackEvery = 1 << 15, kTellEvery = 1 << 13;
  size_t starts_given = 0, entries_given = 0, entries_read = 0;
  uint32_t seen = written.state.load(std::memory_order_acquire);
  bool main_told = !main_entry;
  for (uint32_t r = 0; r < n; ++r) {
    if (r % kCheckEvery == 0 && stop.load(std::memory_order_relaxed)) return std::nullopt;
    while ((seen & ~Progress::kFinished) <= r) {
      if (!written.await_change(seen)) return std::nullopt;
    }
    if (!main_told) {
      if (const uint32_t m = main_row.load(std::memory_order_relaxed); m != kNone) {
        sweep.set_main_row(m);
        main_told = true;
      }
    }
    if (!sweep.next_row()) return Layout(std::unexpected(sweep.error()));
    // The parent rows are written and read in row order, and each row's only by its own
    // step: the pages of the rows swept go back as the sweep moves on.
    if (const uint32_t s = row_parents.starts[r]; s != kNone) {
      entries_read = s;
      while (!(row_parents.entries[entries_read] & kLast)) ++entries_read;
      ++entries_read;
    }
    if ((r + 1) % kGiveBackEvery == 0) {
      auto give_back = [](auto& table, size_t& given, size_t read) {
        given += zorv_base::give_back_pages(table.data() + given, (read - given) * sizeof(uint32_t)) / sizeof(uint32_t);
      };
      give_back(row_parents.starts, starts_given, r + 1);
      give_back(row_parents.entries, entries_given, entries_read);
    }
    if ((r + 1) % kTellEvery == 0) swept_rows.publish(r + 1);
  }
  swept_rows.publish(n | Progress::kFinished);
  return sweep.finish();
}

// Lays out the rows while they are still being ordered, in two steps on two threads: one
// writes each row's parent rows once it and all its parents have their rows, the other lays out
// each row once its parent rows are written; so the layout ends soon after the order. Nothing
// when the ordering ended before some row or parent got one (superseded, or a cycle), or once
// `stop` is set.
std::optional<Layout> lay_out_fed(RowFeed& feed, const std::atomic<bool>& stop, uint32_t n,
                                  std::span<const uint32_t> parent_starts, std::span<const uint32_t> parents,
                                  std::optional<uint32_t> main_entry, zorv_graph::RowParents& row_parents,
                                  std::optional<zorv_graph::LaneSweep>& prepared,
                                  const std::shared_ptr<std::latch>& before_room) {
  // Sized once, as every parent entry gives one: the sweep reads them while they are written.
  // The sizing writes nothing, and the sweep gives back the pages of the rows it is done with
  // (below): only the rows between the writing and the sweep are held at any time.
  row_parents.starts.resize(n);
  row_parents.entries.resize(parents.size());
  if (!prepared || prepared->room() < n) prepared.emplace(n, row_parents);
  zorv_graph::LaneSweep& sweep = *prepared;
  sweep.set_rows(n);
  Progress swept_rows;
  zorv_base::HelperRun ahead = write_ahead_of_sweep(sweep, before_room, swept_rows, n);

  // However the sweep ends, the helper above stops waiting for it before it is joined.
  struct EndSwept {
    Progress& rows;
    ~EndSwept() { rows.publish(rows.state.load(std::memory_order_relaxed) | Progress::kFinished); }
  } end_swept{swept_rows};

  // The rows whose parent runs are written, and the main row once known (stored before the
  // rows from it on are published).
  Progress written;
  std::atomic<uint32_t> main_row{kNone};
  std::atomic<bool> sweep_ended{false};
  std::optional<Layout> swept;
  auto sweep_rows = [&] { swept = sweep_fed(sweep, row_parents, written, swept_rows, main_row, main_entry, stop, n); };
  std::exception_ptr sweep_failed;
  zorv_base::HelperRun sweeper;
  try {
    sweeper = zorv_base::HelperRun::start([&] {
      try {
        sweep_rows();
      } catch (...) {
        sweep_failed = std::current_exception();
      }
      sweep_ended = true;
    });
  } catch (const std::system_error&) {
    // No thread to spare: the rows are laid out once all are written.
  }
  uint32_t r = 0;
  // However the writing ends, the sweep learns that no more rows come, before it is joined.
  struct Finish {
    Progress& written;
    const uint32_t& rows;
    zorv_base::HelperRun& sweeper;
    bool ended = false;
    void end() {
      if (std::exchange(ended, true)) return;
      written.publish(rows | Progress::kFinished);
      if (sweeper.joinable()) sweeper.join();
    }
    ~Finish() { end(); }
  } finish{written, r, sweeper};

  uint32_t state = feed.state.load(std::memory_order_acquire);
  auto advance = [&] { return feed.await_change(state); };
  // kNone when the ordering ended first.
  auto row_of = [&](uint32_t w) -> uint32_t {
    for (;;) {
      const uint32_t row = std::atomic_ref<uint32_t>(feed.row_of[w]).load(std::memory_order_relaxed);
      if (row != kNone || !advance()) return row;
    }
  };
  constexpr uint32_t kWrittenBatch = 64;
  bool main_known = !main_entry;
  size_t at = 0;
  for (; r < n; ++r) {
    if (r % kCheckEvery == 0 && (stop.load(std::memory_order_relaxed) || sweep_ended.load(std::memory_order_relaxed)))
      break;
    bool ready = true;
    while ((state & ~RowFeed::kFinished) <= r) {
      if (!(ready = advance())) break;
    }
    if (!ready) break;
    const uint32_t w = feed.order[r];
    const size_t first = at;
    if (uint32_t s = parent_starts[w]; s != kNone) {
      for (uint32_t e = s;; ++e) {
        const uint32_t row = row_of(parents[e] & kIndex);
        if (row == kNone) {
          ready = false;
          break;
        }
        row_parents.entries[at++] = row;
        if (parents[e] & kLast) break;
      }
    }
    if (!ready) break;
    if (at == first) {
      row_parents.starts[r] = kNone;
    } else {
      row_parents.entries[at - 1] |= kLast;
      row_parents.starts[r] = static_cast<uint32_t>(first);
    }
    // The main entry's row is written before the rows up to it are handed over: known by its
    // own row at the latest.
    if (!main_known) {
      const uint32_t m = std::atomic_ref<uint32_t>(feed.row_of[*main_entry]).load(std::memory_order_relaxed);
      if (m != kNone) {
        main_row.store(m, std::memory_order_relaxed);
        main_known = true;
      }
    }
    if ((r + 1) % kWrittenBatch == 0) written.publish(r + 1);
  }
  const bool swept_apart = sweeper.joinable();
  finish.end();
  if (sweep_failed) std::rethrow_exception(sweep_failed);
  if (!swept_apart && r == n) sweep_rows();
  // A failed sweep stops the writing early, and says why.
  if (swept && !*swept) return swept;
  if (r != n) return std::nullopt;
  return swept;
}

// The refs and what the walk needs to know of them: the repository's folders, the listing,
// HEAD's names and the main branch's tip. The commit-graph is opened first, into `h` (as the
// damaged one when it is `damaged`) and `opened`.
std::expected<void, GitError> read_refs(const GitRepo& repo, SharedRefs::Clock::time_point refs_from,
                                        const std::shared_ptr<const commit_graph::CommitGraph>& damaged,
                                        std::shared_ptr<const commit_graph::CommitGraph>& opened, History& h,
                                        std::filesystem::path& git_dir, std::filesystem::path& common,
                                        std::vector<ListedRef>& listing, HeadNames& head,
                                        std::optional<Oid>& main_tip) {
  // A handle of its own: reading the refs' objects may open packs the walk does not need.
  auto local = repo.local();
  if (!local) return std::unexpected(std::move(local.error()));
  git_dir = without_trailing_slash(git_repository_path(local->get()));
  common = without_trailing_slash(git_repository_commondir(local->get()));

  // The commit-graph comes first: it also tells which refs lead to commits.
  if (auto graph = commit_graph::open_shared(common / "objects" / "info")) {
    opened = *graph;
    if (damaged && opened == damaged) {
      h.damaged_graph = std::move(*graph);
    } else {
      h.commit_graph = std::move(*graph);
    }
  } else if (!graph.error().missing) {
    ZORV_WARN(kTarget, "commit-graph not used", zorv_base::log::display("reason", graph.error()));
  }
  auto listed = SharedRefs::of(local->get())->list(local->get(), h.commit_graph.get(), &h.unreadable_refs, refs_from);
  if (!listed) return std::unexpected(std::move(listed.error()));
  listing = std::move(*listed);
  head = head_names(local->get());
  main_tip = main_branch(local->get(), listing);
  return {};
}

// Each listed ref's role in the history `filter` asks for.
std::vector<RefRole> ref_roles(const HistoryFilter& filter, const std::vector<ListedRef>& listing,
                               const HeadNames& head) {
  bool focus_present = false;
  if (filter.focus.kind == HistoryFocus::Kind::Ref) {
    focus_present = std::any_of(listing.begin(), listing.end(),
                                [&](const ListedRef& r) { return r.full_name == filter.focus.ref; });
  }
  std::vector<RefRole> roles;
  roles.reserve(listing.size());
  for (const ListedRef& r : listing) roles.push_back(filter.ref_role(r.kind, r.full_name, head, focus_present));
  return roles;
}

// Room in the tables for `n` rows: of the ordering and the rows, and of the layout's parent rows.
// `room` gets the tables whose pages are written once the ranking is gone. Only a hint: a
// failure leaves the tables to grow as they are filled.
void prepare_tables(size_t n, bool main_line_only, RowOrder& ordered, zorv_graph::RowParents& row_parents,
                    std::vector<CommitKey>& rows, std::vector<std::pair<const void*, size_t>>& room) {
  try {
    auto prepare = [&](auto& table, size_t size) {
      zorv_base::reserve_large(table, size);
      room.emplace_back(table.data(), table.capacity() * sizeof(uint32_t));
    };
    prepare(ordered.order, n);
    prepare(ordered.row_of, n);
    // Laid out beside the ordering, the parent rows are held only between their writing and
    // the sweep; and the rows are written once the ordering is done and its tables are gone:
    // their pages written now would be held beside the ordering's.
    if (main_line_only) {
      prepare(row_parents.starts, n);
      prepare(row_parents.entries, n + n / 8);
    } else {
      zorv_base::reserve_large(row_parents.starts, n);
      zorv_base::reserve_large(row_parents.entries, n + n / 8);
    }
    zorv_base::reserve_large(rows, n);
  } catch (const std::bad_alloc&) {
  }
}

// Walks from the refs that are tips; the walk index of each listed ref's commit, kNone for one
// the walk did not reach.
std::expected<std::vector<uint32_t>, GitError> walk_refs(Walk& walk, const std::vector<ListedRef>& listing,
                                                         const std::vector<RefRole>& roles,
                                                         const std::vector<std::optional<uint32_t>>& ref_positions,
                                                         const std::function<bool()>& superseded) {
  std::vector<uint32_t> ref_walk(listing.size(), kNone);
  for (size_t i = 0; i < listing.size(); ++i) {
    if (roles[i] != RefRole::Tip) continue;
    auto w = ref_positions[i] ? walk.take_position(*ref_positions[i]) : walk.take_outside(listing[i].id);
    if (!w) return std::unexpected(std::move(w.error()));
    ref_walk[i] = *w;
  }
  if (auto walked = walk.run(superseded); !walked) return std::unexpected(std::move(walked.error()));
  walk.trim();
  for (size_t i = 0; i < listing.size(); ++i) {
    if (roles[i] == RefRole::Tip) continue;
    auto w = ref_positions[i] ? walk.walked_at(*ref_positions[i]) : walk.walked_outside(listing[i].id);
    if (w) ref_walk[i] = *w;
  }
  return ref_walk;
}

// The main-line entry: the first walked commit on the main branch's first-parent chain.
std::expected<std::optional<uint32_t>, GitError> main_line_entry(const Walk& walk,
                                                                 const commit_graph::CommitGraph* graph,
                                                                 const std::optional<Oid>& main_tip,
                                                                 std::optional<uint32_t> main_position,
                                                                 const std::function<bool()>& superseded) {
  std::optional<uint32_t> main_entry;
  if (!main_tip) return main_entry;
  std::optional<uint32_t> pos = main_position;
  std::optional<Oid> id = main_tip;
  uint64_t graph_steps = 0;
  for (uint64_t steps = 1;; ++steps) {
    if (steps % kCheckEvery == 0 && superseded()) return std::unexpected(GitError::Cancelled{});
    if (pos) {
      // A chain longer than the commit-graph goes round in circles: it is damaged.
      if (*pos >= graph->commit_count() || ++graph_steps > graph->commit_count()) break;
      if ((main_entry = walk.walked_at(*pos))) break;
      pos = walk.first_parent_at(*pos);
      if (!pos) break;
      continue;
    }
    if ((main_entry = walk.walked_outside(*id))) break;
    id = walk.first_parent_of_object(*id);
    if (!id) break;
    if (graph) pos = graph->position(*id);
  }
  return main_entry;
}

// Folds the branches merged into the main line, into `h.folds`, and gives the rows left.
std::expected<void, GitError> fold_main_line(History& h, RowOrder& ordered, Walk& walk,
                                             const std::vector<ListedRef>& listing, const std::vector<RefRole>& roles,
                                             const std::vector<uint32_t>& ref_walk, std::vector<uint32_t> expanded,
                                             const std::function<bool()>& superseded) {
  std::vector<uint32_t>& order = ordered.order;
  std::vector<uint32_t>& row_of = ordered.row_of;
  std::vector<uint32_t> branch_tips, tag_tips;
  for (size_t i = 0; i < listing.size(); ++i) {
    if (roles[i] != RefRole::Tip) continue;
    (listing[i].kind == RefKind::Tag ? tag_tips : branch_tips).push_back(ref_walk[i]);
  }
  main_line::Graph graph{order, row_of, walk.parent_starts, walk.parents, walk.keys};
  auto folds = main_line::fold_merged(graph, branch_tips, tag_tips, std::move(expanded), superseded);
  if (!folds) return std::unexpected(std::move(folds.error()));
  h.folds = main_line::assign_rows(order, row_of, walk.keys, *folds);
  return {};
}

// The rows' keys, gathered at random from the walk's keys: a few threads wait on memory
// together. The table's first pages are written by the same threads, before the sizing writes
// them again.
void gather_rows(std::vector<CommitKey>& rows, const std::vector<uint32_t>& order, const std::vector<CommitKey>& keys) {
  const unsigned gatherers = std::clamp<unsigned>(static_cast<unsigned>(order.size() >> 16), 1, 4);
  if (rows.capacity() >= order.size() && gatherers > 1)
    zorv_base::run_in_slices(order.size(), gatherers, [&](unsigned, uint64_t begin, uint64_t end) {
      zorv_base::write_pages_ahead(rows.data() + begin, (end - begin) * sizeof(CommitKey));
    });
  rows.resize(order.size());
  zorv_base::run_in_slices(order.size(), gatherers, [&](unsigned, uint64_t begin, uint64_t end) {
    for (uint64_t r = begin; r < end; ++r) rows[r] = keys[order[r]];
  });
}

// The rows' parent rows, written once the ordering is done. In main-line mode a folded first
// parent leads on to the first visible commit of its line, and no parent row is listed twice.
void write_row_parents(const std::vector<uint32_t>& order, const std::vector<uint32_t>& row_of,
                       const std::vector<uint32_t>& parent_starts, const std::vector<uint32_t>& parents,
                       bool main_line_only, zorv_graph::RowParents& row_parents) {
  row_parents.starts.reserve(order.size());
  row_parents.entries.reserve(std::min(2 * order.size(), parents.size()));
  for (uint32_t w : order) {
    const size_t first = row_parents.entries.size();
    if (uint32_t s = parent_starts[w]; s != kNone) {
      for (uint32_t at = s, k = 0;; ++at, ++k) {
        uint32_t p = parents[at] & kIndex;
        uint32_t row = row_of[p];
        if (row == kNone && main_line_only && k == 0) {
          // A folded first parent: continue to the first visible commit of its line.
          for (uint32_t c = p; row == kNone;) {
            uint32_t cs = parent_starts[c];
            if (cs == kNone) break;
            c = parents[cs] & kIndex;
            row = row_of[c];
          }
        }
        bool listed = row == kNone;
        if (!listed && main_line_only) {
          for (size_t e = first; e < row_parents.entries.size() && !listed; ++e)
            listed = (row_parents.entries[e] & kIndex) == row;
        }
        if (!listed) row_parents.entries.push_back(row);
        if (parents[at] & kLast) break;
      }
    }
    if (row_parents.entries.size() == first) {
      row_parents.starts.push_back(kNone);
    } else {
      row_parents.entries.back() |= kLast;
      row_parents.starts.push_back(static_cast<uint32_t>(first));
    }
  }
}

// The listed refs' labels on their rows, and HEAD's row; the listing's names move.
void label_rows(History& h, std::vector<ListedRef>& listing, const std::vector<RefRole>& roles,
                const std::vector<uint32_t>& ref_walk, const std::vector<uint32_t>& row_of) {
  for (size_t i = 0; i < listing.size(); ++i) {
    if (ref_walk[i] == kNone || row_of[ref_walk[i]] == kNone) continue;
    const uint32_t row = row_of[ref_walk[i]];
    ListedRef& r = listing[i];
    if (r.kind == RefKind::Head) h.head_row = row;
    if (roles[i] != RefRole::Hidden) h.row_refs[row].push_back({std::move(r.name), r.kind});
  }
  for (auto& [row, refs] : h.row_refs) sort_row_refs(refs);
}

// The thread that writes the pages of the tables prepared for the load, which a load that
// returns early waits for.
struct Prepared {
  zorv_base::HelperRun thread;
  void wait() {
    if (thread.joinable()) thread.join();
  }
  ~Prepared() { wait(); }
};

// The thread that lays out the rows beside the ordering: a load that returns early stops the
// layout and waits for it.
struct Joined {
  zorv_base::HelperRun thread;
  std::atomic<bool> stop{false};
  ~Joined() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// The commit-graph positions of the listed refs' commits, and of the main branch's tip into
// `main_position`.
std::vector<std::optional<uint32_t>> look_up_positions(const commit_graph::CommitGraph* graph,
                                                       const std::vector<ListedRef>& listing,
                                                       const std::optional<Oid>& main_tip,
                                                       std::optional<uint32_t>& main_position) {
  std::vector<std::optional<uint32_t>> ref_positions(listing.size());
  if (graph) {
    for (size_t i = 0; i < listing.size(); ++i) ref_positions[i] = graph->position(listing[i].id);
    if (main_tip) main_position = graph->position(*main_tip);
    // The look-ups read pages of ids all over the file: they go back before the ranking, which
    // reads the commits' data while the walk's tables fill.
    graph->release_pages();
  }
  return ref_positions;
}

// The walk indexes of the merges whose folds `filter` opens, in main-line mode.
std::vector<uint32_t> expanded_entries(const HistoryFilter& filter, const commit_graph::CommitGraph* graph,
                                       const Walk& walk) {
  std::vector<uint32_t> expanded;
  if (filter.main_line_only) {
    for (const Oid& id : filter.expanded) {
      std::optional<uint32_t> pos = graph ? graph->position(id) : std::nullopt;
      if (auto w = pos ? walk.walked_at(*pos) : walk.walked_outside(id)) expanded.push_back(*w);
    }
  }
  return expanded;
}

// Writes the pages of `room` on a helper once `gone` opens; the pages only: the tables are
// filled meanwhile, and what they hold does not change.
zorv_base::HelperRun write_room_once_gone(std::vector<std::pair<const void*, size_t>> room,
                                          const std::shared_ptr<std::latch>& gone) {
  try {
    return zorv_base::HelperRun::start([room = std::move(room), gone] {
      gone->wait();
      for (const auto& [data, bytes] : room) zorv_base::write_pages_ahead(data, bytes);
    });
  } catch (const std::system_error&) {
    return {};
  }
}

// The rows' layout into `h.layout`: the one laid out beside the ordering (`fed`), else one
// built now from the parent rows. The tables it no longer needs go to `discarded` first.
std::expected<void, GitError> keep_layout(History& h, size_t rows, std::optional<Layout>* fed, Discarded& discarded,
                                          Walk& walk, RowOrder& ordered, std::optional<uint32_t> main_entry,
                                          const zorv_graph::RowParents& row_parents,
                                          const std::filesystem::path& git_dir) {
  std::vector<uint32_t>& order = ordered.order;
  std::vector<uint32_t>& row_of = ordered.row_of;
  if (fed) {
    // Every row and parent had its row, so the layout ran to its end.
    if (!*fed) return std::unexpected(GitError::CommitGraph{git_dir});
    discarded.add(walk.parents);
    discarded.add(walk.parent_starts);
    discarded.add(order);
    discarded.add(row_of);
    if (!**fed) return std::unexpected(GitError::Layout{(*fed)->error()});
    h.layout = std::move(***fed);
  } else {
    std::optional<zorv_graph::Row> main_row;
    if (main_entry && row_of[*main_entry] != kNone) main_row = row_of[*main_entry];
    discarded.add(order);
    discarded.add(row_of);
    auto layout = zorv_graph::LaneLayout::build(rows, main_row, row_parents);
    if (!layout) return std::unexpected(GitError::Layout{layout.error()});
    h.layout = std::move(*layout);
  }
  return {};
}

// Orders the walked commits into rows, by their whole times or the offsets the walk kept;
// `feed` is handed each row as it is ordered. False when superseded.
bool order_walked(RowOrder& ordered, Walk& walk, const std::function<bool()>& superseded, RowFeed* feed) {
  return walk.wide_times ? order_rows(ordered, walk.times, std::move(walk.children), walk.parent_starts, walk.parents,
                                      superseded, feed)
                         : order_rows(ordered, walk.time_offsets, std::move(walk.children), walk.parent_starts,
                                      walk.parents, superseded, feed);
}

// One load, through the commit-graph unless it is `damaged`; `opened` gets the commit-graph it
// found, also when the load fails.
std::expected<History, GitError> load_once(const GitRepo& repo, const HistoryFilter& filter,
                                           const std::function<bool()>& superseded,
                                           SharedRefs::Clock::time_point refs_from,
                                           const std::shared_ptr<const commit_graph::CommitGraph>& damaged,
                                           std::shared_ptr<const commit_graph::CommitGraph>& opened) {
  const Clock::time_point start = Clock::now();
  zorv_base::keep_large_blocks_mapped();
  // Declared first, so that it is given its tables before the other locals end.
  Discarded discarded;
  History h;
  h.repo = repo;
  std::filesystem::path git_dir, common;
  std::vector<ListedRef> listing;
  HeadNames head;
  std::optional<Oid> main_tip;
  if (auto read = read_refs(repo, refs_from, damaged, opened, h, git_dir, common, listing, head, main_tip); !read)
    return std::unexpected(std::move(read.error()));
  const commit_graph::CommitGraph* graph = h.commit_graph.get();
  if (head.branch) h.current_branch = short_ref_name(*head.branch);
  std::vector<RefRole> roles = ref_roles(filter, listing, head);
  h.refs_fingerprint = fingerprint(listing, head, main_tip);
  h.refs_time = since(start);

  if (superseded()) return std::unexpected(GitError::Cancelled{});
  const Clock::time_point walk_start = Clock::now();
  auto walk_handle = repo.local();
  if (!walk_handle) return std::unexpected(std::move(walk_handle.error()));
  git_odb* raw_odb = nullptr;
  if (int rc = git_repository_odb(&raw_odb, walk_handle->get()); rc != 0)
    return std::unexpected(GitError::Open{repo.path(), git2::last_error(rc)});
  git2::Odb odb(raw_odb);

  // Every id the walk starts from or labels is looked up now, while little else is held.
  std::optional<uint32_t> main_position;
  const std::vector<std::optional<uint32_t>> ref_positions = look_up_positions(graph, listing, main_tip, main_position);
  // The tables the ordering and the layout's parent rows fill get room for as many rows as the
  // commit-graph has commits now, and their pages on a thread of their own once the walk's
  // ranking, the largest table of all, is gone: written during the walk, they would be held
  // beside it, and the load's peak would hold both. A load that returns early waits for it.
  RowOrder ordered;
  zorv_graph::RowParents row_parents;
  // On the heap, so that its tables can go with the others (the sweep itself cannot move).
  auto sweep_room = std::make_unique<std::optional<zorv_graph::LaneSweep>>();
  std::optional<zorv_graph::LaneSweep>& sweep = *sweep_room;
  Prepared prepared;
  std::vector<std::pair<const void*, size_t>> prepared_room;
  if (graph && graph->commit_count() >= kHelpFrom) {
    prepare_tables(graph->commit_count(), filter.main_line_only, ordered, row_parents, h.rows, prepared_room);
  }
  Walk walk(graph, odb.get(), git_dir, read_shallow(common));
  auto walked_refs = walk_refs(walk, listing, roles, ref_positions, superseded);
  if (!walked_refs) return std::unexpected(std::move(walked_refs.error()));
  const std::vector<uint32_t>& ref_walk = *walked_refs;

  auto main_entry_found = main_line_entry(walk, graph, main_tip, main_position, superseded);
  if (!main_entry_found) return std::unexpected(std::move(main_entry_found.error()));
  const std::optional<uint32_t> main_entry = *main_entry_found;
  std::vector<uint32_t> expanded = expanded_entries(filter, graph, walk);
  // Nothing is read from the object database any more: its caches and packs can go.
  odb.reset();
  walk_handle->reset();
  // The ranking, the largest table, goes at once, and the lane sweep writes its pages only once
  // it is gone: the two are never held together. The sweep's room is taken before: the C
  // library gives the next large blocks asked for after a large one is freed from its heaps,
  // which keep their pages after the load, rather than pages of their own.
  if (!filter.main_line_only) sweep.emplace(static_cast<uint32_t>(walk.size()), row_parents);
  auto ranked_gone = std::make_shared<std::latch>(1);
  discarded.drop(walk.ranked, ranked_gone);
  if (!prepared_room.empty()) prepared.thread = write_room_once_gone(std::move(prepared_room), ranked_gone);
  h.graph_commits = walk.graph_commits;
  h.walk_time = since(walk_start);

  const Clock::time_point order_start = Clock::now();
  const auto walked = static_cast<uint32_t>(walk.size());
  // Not in main-line mode, the rows are laid out on a thread of their own while they are being
  // ordered; folding needs the whole order first. Declared before the thread, whose end every
  // return below waits for, since it reads them.
  RowFeed feed;
  std::optional<Layout> fed_layout;
  std::exception_ptr lanes_failed;
  Joined lanes;
  if (!filter.main_line_only) {
    try {
      lanes.thread = zorv_base::HelperRun::start([&] {
        try {
          fed_layout =
              lay_out_fed(feed, lanes.stop, walked, walk.parent_starts, walk.parents, main_entry, row_parents, sweep,
                          ranked_gone);
        } catch (...) {
          lanes_failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare: the rows are laid out after the ordering.
    }
  }
  const bool fed = lanes.thread.joinable();
  const bool in_order = order_walked(ordered, walk, superseded, fed ? &feed : nullptr);
  if (!in_order) return std::unexpected(GitError::Cancelled{});
  std::vector<uint32_t>& order = ordered.order;
  std::vector<uint32_t>& row_of = ordered.row_of;
  // Commits that never became ready lie on a cycle, which only a damaged commit-graph has.
  if (order.size() != walk.size()) return std::unexpected(GitError::CommitGraph{git_dir});
  discarded.drop(walk.time_offsets);
  discarded.drop(walk.times);

  if (filter.main_line_only) {
    auto folded = fold_main_line(h, ordered, walk, listing, roles, ref_walk, std::move(expanded), superseded);
    if (!folded) return std::unexpected(std::move(folded.error()));
  }
  gather_rows(h.rows, order, walk.keys);
  discarded.drop(walk.keys);
  h.order_time = since(order_start);

  if (superseded()) return std::unexpected(GitError::Cancelled{});
  const Clock::time_point layout_start = Clock::now();
  if (!fed) {
    write_row_parents(order, row_of, walk.parent_starts, walk.parents, filter.main_line_only, row_parents);
    discarded.add(walk.parents);
    discarded.add(walk.parent_starts);
  }

  if (superseded()) return std::unexpected(GitError::Cancelled{});
  label_rows(h, listing, roles, ref_walk, row_of);

  const size_t rows = order.size();
  if (fed) {
    lanes.thread.join();
    if (lanes_failed) std::rethrow_exception(lanes_failed);
  }
  if (auto kept =
          keep_layout(h, rows, fed ? &fed_layout : nullptr, discarded, walk, ordered, main_entry, row_parents, git_dir);
      !kept)
    return std::unexpected(std::move(kept.error()));
  h.layout_time = since(layout_start);

  if (superseded()) return std::unexpected(GitError::Cancelled{});
  h.row_count = rows;
  h.outside_graph = std::move(walk.outside);
  h.outside_graph.shrink_to_fit();
  h.filter = filter;
  discarded.add(row_parents);
  discarded.add(sweep_room);
  discarded.add(ordered);
  return h;
}

}  // namespace

std::expected<History, GitError> load_history(const GitRepo& repo, const HistoryFilter& filter,
                                              const std::function<bool()>& superseded,
                                              SharedRefs::Clock::time_point refs_from,
                                              const std::shared_ptr<const commit_graph::CommitGraph>& damaged) {
  std::shared_ptr<const commit_graph::CommitGraph> opened;
  auto h = load_once(repo, filter, superseded, refs_from, damaged, opened);
  if (h || h.error().kind() != GitError::Kind::CommitGraph || !opened || opened == damaged) return h;
  // The commit-graph only stands for what the commits say: the history is theirs.
  ZORV_WARN(kTarget, "the commit-graph is damaged; the history is read from the commits",
            zorv_base::log::display("reason", h.error()));
  const std::shared_ptr<const commit_graph::CommitGraph> failed = std::move(opened);
  return load_once(repo, filter, superseded, refs_from, failed, opened);
}

}  // namespace zorv_git::loader
