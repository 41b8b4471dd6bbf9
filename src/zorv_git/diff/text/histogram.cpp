#include "zorv_git/diff/text/histogram.h"

#include <algorithm>
#include <limits>

namespace zorv_git::diff::text::detail {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Lines that occur more often than this in the old region are never chosen as anchors.
constexpr uint32_t kMaxChain = 64;

struct Region {
  size_t a_begin, a_end, b_begin, b_end;
};

// The longest common run around the rarest line the two regions share.
struct Lcs {
  bool found = false;
  size_t a_begin = 0, a_end = 0;  // inclusive ends
  size_t b_begin = 0, b_end = 0;
};

class Histogram {
 public:
  Histogram(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t distinct)
      : a_(a), b_(b), first_(distinct, kNone), count_(distinct, 0), stamp_(distinct, 0), next_(a.size(), kNone),
        reaches_(b.size()) {}

  // Builds the occurrence chains of the old region and scans the new one. Answers false when
  // the region must go to the classic diff. The region right of an anchor keeps the ends of
  // the one before it, so its chains are those chains less their first lines.
  bool find(const Region& r, Lcs& lcs) {
    if (built_ && r.a_end == built_a_end_ && r.b_end == built_b_end_ && built_a_begin_ <= r.a_begin) {
      drop_before(r.a_begin);
    } else {
      build(r);
    }
    best_count_ = kMaxChain + 1;
    has_common_ = false;
    lcs = Lcs{};
    for (size_t b = r.b_begin; b < r.b_end;) b = try_at(r, lcs, b);
    return !(has_common_ && kMaxChain < best_count_);
  }

 private:
  uint32_t count_at(size_t a) const { return count_[a_[a]]; }

  void build(const Region& r) {
    ++generation_;
    for (size_t i = r.a_end; i-- > r.a_begin;) {
      uint32_t id = a_[i];
      if (stamp_[id] != generation_) {
        stamp_[id] = generation_;
        first_[id] = kNone;
        count_[id] = 0;
      }
      next_[i] = first_[id];
      first_[id] = static_cast<uint32_t>(i);
      ++count_[id];
    }
    built_ = true;
    built_a_begin_ = r.a_begin;
    built_a_end_ = r.a_end;
    built_b_end_ = r.b_end;
  }

  // Each dropped line is the first of its chain, as the lines before it were dropped first.
  void drop_before(size_t a_begin) {
    for (size_t i = built_a_begin_; i < a_begin; ++i) {
      uint32_t id = a_[i];
      first_[id] = next_[i];
      --count_[id];
    }
    built_a_begin_ = a_begin;
  }

  // The last old line of the run that pairs old line `a` with new line `b` onwards. It depends
  // only on the two lines and the regions' ends, which every region of one build shares.
  size_t reach(const Region& r, size_t a, size_t b) {
    Reach& known = reaches_[b];
    if (known.generation == generation_ && known.a == a) return known.a_end;
    size_t ae = a, be = b;
    while (ae + 1 < r.a_end && be + 1 < r.b_end && a_[ae + 1] == b_[be + 1]) {
      ++ae;
      ++be;
    }
    known = Reach{generation_, static_cast<uint32_t>(a), static_cast<uint32_t>(ae)};
    return ae;
  }

  size_t try_at(const Region& r, Lcs& lcs, size_t b) {
    size_t b_next = b + 1;
    uint32_t id = b_[b];
    if (stamp_[id] != generation_ || count_[id] == 0) return b_next;
    if (count_[id] > best_count_) {
      has_common_ = true;
      return b_next;
    }
    has_common_ = true;
    size_t as = first_[id];
    for (;;) {
      uint32_t np = next_[as];
      const size_t first = as;
      size_t bs = b, ae = as, be = b;
      uint32_t rc = count_[id];
      while (r.a_begin < as && r.b_begin < bs && a_[as - 1] == b_[bs - 1]) {
        --as;
        --bs;
        if (1 < rc) rc = std::min(rc, count_at(as));
      }
      if (rc == 1) {
        ae = reach(r, ae, b);
        be = b + (ae - first);
      } else {
        while (ae + 1 < r.a_end && be + 1 < r.b_end && a_[ae + 1] == b_[be + 1]) {
          ++ae;
          ++be;
          if (1 < rc) rc = std::min(rc, count_at(ae));
        }
      }
      if (b_next <= be) b_next = be + 1;
      if (lcs.a_end - lcs.a_begin < ae - as || rc < best_count_) {
        lcs = Lcs{true, as, ae, bs, be};
        best_count_ = rc;
      }
      if (np == kNone) break;
      while (np <= ae) {
        np = next_[np];
        if (np == kNone) return b_next;
      }
      as = np;
    }
    return b_next;
  }

  std::span<const uint32_t> a_, b_;
  std::vector<uint32_t> first_;  // per id: first occurrence in the old region
  std::vector<uint32_t> count_;  // per id: occurrences in the old region
  std::vector<uint32_t> stamp_;  // per id: the build the two above belong to
  std::vector<uint32_t> next_;   // per old position: next occurrence of its line
  struct Reach {
    uint32_t generation = 0;
    uint32_t a = 0;
    uint32_t a_end = 0;
  };
  std::vector<Reach> reaches_;  // per new position: the run found from it in this build
  uint32_t generation_ = 0;
  bool built_ = false;
  size_t built_a_begin_ = 0, built_a_end_ = 0, built_b_end_ = 0;
  uint32_t best_count_ = 0;
  bool has_common_ = false;
};

void mark(Changes& changes, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) changes.at(static_cast<std::ptrdiff_t>(i)) = 1;
}

}  // namespace

void histogram_diff(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t distinct, size_t a_begin,
                    size_t a_end, size_t b_begin, size_t b_end, Changes& old_changes, Changes& new_changes) {
  Histogram histogram(a, b, distinct);
  // The regions left of each anchor wait here; the one right of it is taken at once.
  std::vector<Region> pending{{a_begin, a_end, b_begin, b_end}};
  while (!pending.empty()) {
    Region r = pending.back();
    pending.pop_back();
    for (;;) {
      if (r.a_begin == r.a_end && r.b_begin == r.b_end) break;
      if (r.a_begin == r.a_end) {
        mark(new_changes, r.b_begin, r.b_end);
        break;
      }
      if (r.b_begin == r.b_end) {
        mark(old_changes, r.a_begin, r.a_end);
        break;
      }
      Lcs lcs;
      if (!histogram.find(r, lcs)) {
        classic_diff(a, b, distinct, r.a_begin, r.a_end, r.b_begin, r.b_end, old_changes, new_changes);
        break;
      }
      if (!lcs.found) {
        mark(old_changes, r.a_begin, r.a_end);
        mark(new_changes, r.b_begin, r.b_end);
        break;
      }
      pending.push_back({r.a_begin, lcs.a_begin, r.b_begin, lcs.b_begin});
      r = Region{lcs.a_end + 1, r.a_end, lcs.b_end + 1, r.b_end};
    }
  }
}

}  // namespace zorv_git::diff::text::detail
