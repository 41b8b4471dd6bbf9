// The classic diff: Myers' divide-and-conquer search for the middle snake over the lines that
// can match at all, with the cut-offs that keep huge inputs fast (a sampled "good enough"
// split after long snakes, and the furthest-reaching split once the cost passes a limit).
// The histogram diff hands it the regions where every shared line is too frequent.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "zorv_git/diff/text/histogram.h"

namespace zorv_git::diff::text::detail {

namespace {

using Long = int64_t;

constexpr Long kLineMax = std::numeric_limits<Long>::max();
constexpr Long kMaxCostMin = 256;
constexpr Long kHeurMinCost = 256;
constexpr Long kSnakeCount = 20;
constexpr Long kHeurFactor = 4;
constexpr Long kMaxEqualLimit = 1024;
constexpr Long kScanWindow = 100;
constexpr Long kKeepRunFactor = 4;
constexpr size_t kKeptCounts = size_t(1) << 19;

// A rough square root: the power of two with about half the bits of n.
Long rough_sqrt(Long n) {
  Long i = 1;
  for (; n > 0; n >>= 2) i <<= 1;
  return i;
}

struct Split {
  Long i1 = 0, i2 = 0;
  bool min_lo = false, min_hi = false;
};

struct Search {
  const std::vector<uint32_t>& ha1;
  const std::vector<uint32_t>& ha2;
  Long* kvdf;
  Long* kvdb;
  Long max_cost;

  Split split(Long off1, Long lim1, Long off2, Long lim2, bool need_min) const {
    Long dmin = off1 - lim2, dmax = lim1 - off2;
    Long fmid = off1 - off2, bmid = lim1 - lim2;
    bool odd = ((fmid - bmid) & 1) != 0;
    Long fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    Split spl;
    kvdf[fmid] = off1;
    kvdb[bmid] = lim1;
    for (Long ec = 1;; ++ec) {
      bool got_snake = false;
      if (fmin > dmin)
        kvdf[--fmin - 1] = -1;
      else
        ++fmin;
      if (fmax < dmax)
        kvdf[++fmax + 1] = -1;
      else
        --fmax;
      for (Long d = fmax; d >= fmin; d -= 2) {
        Long i1 = kvdf[d - 1] >= kvdf[d + 1] ? kvdf[d - 1] + 1 : kvdf[d + 1];
        Long prev1 = i1, i2 = i1 - d;
        for (; i1 < lim1 && i2 < lim2 && ha1[i1] == ha2[i2]; ++i1, ++i2) {
        }
        if (i1 - prev1 > kSnakeCount) got_snake = true;
        kvdf[d] = i1;
        if (odd && bmin <= d && d <= bmax && kvdb[d] <= i1) return {i1, i2, true, true};
      }
      if (bmin > dmin)
        kvdb[--bmin - 1] = kLineMax;
      else
        ++bmin;
      if (bmax < dmax)
        kvdb[++bmax + 1] = kLineMax;
      else
        --bmax;
      for (Long d = bmax; d >= bmin; d -= 2) {
        Long i1 = kvdb[d - 1] < kvdb[d + 1] ? kvdb[d - 1] : kvdb[d + 1] - 1;
        Long prev1 = i1, i2 = i1 - d;
        for (; i1 > off1 && i2 > off2 && ha1[i1 - 1] == ha2[i2 - 1]; --i1, --i2) {
        }
        if (prev1 - i1 > kSnakeCount) got_snake = true;
        kvdb[d] = i1;
        if (!odd && fmin <= d && d <= fmax && i1 <= kvdf[d]) return {i1, i2, true, true};
      }
      if (need_min) continue;

      if (got_snake && ec > kHeurMinCost) {
        Long best = 0;
        for (Long d = fmax; d >= fmin; d -= 2) {
          Long dd = d > fmid ? d - fmid : fmid - d;
          Long i1 = kvdf[d], i2 = i1 - d;
          Long v = (i1 - off1) + (i2 - off2) - dd;
          if (v > kHeurFactor * ec && v > best && off1 + kSnakeCount <= i1 && i1 < lim1 &&
              off2 + kSnakeCount <= i2 && i2 < lim2) {
            for (Long k = 1; ha1[i1 - k] == ha2[i2 - k]; ++k) {
              if (k == kSnakeCount) {
                best = v;
                spl.i1 = i1;
                spl.i2 = i2;
                break;
              }
            }
          }
        }
        if (best > 0) {
          spl.min_lo = true;
          spl.min_hi = false;
          return spl;
        }
        for (Long d = bmax; d >= bmin; d -= 2) {
          Long dd = d > bmid ? d - bmid : bmid - d;
          Long i1 = kvdb[d], i2 = i1 - d;
          Long v = (lim1 - i1) + (lim2 - i2) - dd;
          if (v > kHeurFactor * ec && v > best && off1 < i1 && i1 <= lim1 - kSnakeCount && off2 < i2 &&
              i2 <= lim2 - kSnakeCount) {
            for (Long k = 0; ha1[i1 + k] == ha2[i2 + k]; ++k) {
              if (k == kSnakeCount - 1) {
                best = v;
                spl.i1 = i1;
                spl.i2 = i2;
                break;
              }
            }
          }
        }
        if (best > 0) {
          spl.min_lo = false;
          spl.min_hi = true;
          return spl;
        }
      }

      if (ec >= max_cost) {
        Long fbest = -1, fbest1 = -1;
        for (Long d = fmax; d >= fmin; d -= 2) {
          Long i1 = std::min(kvdf[d], lim1), i2 = i1 - d;
          if (lim2 < i2) i1 = lim2 + d, i2 = lim2;
          if (fbest < i1 + i2) {
            fbest = i1 + i2;
            fbest1 = i1;
          }
        }
        Long bbest = kLineMax, bbest1 = kLineMax;
        for (Long d = bmax; d >= bmin; d -= 2) {
          Long i1 = std::max(off1, kvdb[d]), i2 = i1 - d;
          if (i2 < off2) i1 = off2 + d, i2 = off2;
          if (i1 + i2 < bbest) {
            bbest = i1 + i2;
            bbest1 = i1;
          }
        }
        if ((lim1 + lim2) - bbest < fbest - (off1 + off2)) return {fbest1, fbest - fbest1, true, false};
        return {bbest1, bbest - bbest1, false, true};
      }
    }
  }
};

struct Side {
  std::vector<uint32_t> ha;    // ids of the lines kept for the search
  std::vector<Long> index;     // their positions in the region
  std::vector<uint8_t> changed;  // per region line
};

void compare(const Search& s, Side& one, Long off1, Long lim1, Side& two, Long off2, Long lim2, bool need_min) {
  struct Box {
    Long off1, lim1, off2, lim2;
    bool need_min;
  };
  std::vector<Box> boxes{{off1, lim1, off2, lim2, need_min}};
  while (!boxes.empty()) {
    Box b = boxes.back();
    boxes.pop_back();
    for (; b.off1 < b.lim1 && b.off2 < b.lim2 && s.ha1[b.off1] == s.ha2[b.off2]; ++b.off1, ++b.off2) {
    }
    for (; b.off1 < b.lim1 && b.off2 < b.lim2 && s.ha1[b.lim1 - 1] == s.ha2[b.lim2 - 1]; --b.lim1, --b.lim2) {
    }
    if (b.off1 == b.lim1) {
      for (Long i = b.off2; i < b.lim2; ++i) two.changed[two.index[i]] = 1;
    } else if (b.off2 == b.lim2) {
      for (Long i = b.off1; i < b.lim1; ++i) one.changed[one.index[i]] = 1;
    } else {
      Split spl = s.split(b.off1, b.lim1, b.off2, b.lim2, b.need_min);
      boxes.push_back({spl.i1, b.lim1, spl.i2, b.lim2, spl.min_hi});
      boxes.push_back({b.off1, spl.i1, b.off2, spl.i2, spl.min_lo});
    }
  }
}

// Whether a line with many matches that sits among lines without a match is dropped too.
bool drop_multimatch(const std::vector<uint8_t>& dis, Long i, Long s, Long e) {
  if (i - s > kScanWindow) s = i - kScanWindow;
  if (e - i > kScanWindow) e = i + kScanWindow;
  Long rdis0 = 0, rpdis0 = 1;
  for (Long r = 1; i - r >= s; ++r) {
    if (!dis[i - r])
      ++rdis0;
    else if (dis[i - r] == 2)
      ++rpdis0;
    else
      break;
  }
  if (rdis0 == 0) return false;
  Long rdis1 = 0, rpdis1 = 1;
  for (Long r = 1; i + r <= e; ++r) {
    if (!dis[i + r])
      ++rdis1;
    else if (dis[i + r] == 2)
      ++rpdis1;
    else
      break;
  }
  if (rdis1 == 0) return false;
  rdis1 += rdis0;
  rpdis1 += rpdis0;
  return rpdis1 * kKeepRunFactor < rpdis1 + rdis1;
}

// Keeps the lines of [start, end] that can take part in the search; the others are changed.
void keep_matchable(const uint32_t* ids, Long n, Long start, Long end, const std::vector<uint32_t>& other_counts,
                    Side& side) {
  Long limit = std::min(rough_sqrt(n), kMaxEqualLimit);
  std::vector<uint8_t> dis(static_cast<size_t>(n) + 1, 0);
  for (Long i = start; i <= end; ++i) {
    Long nm = other_counts[ids[i]];
    dis[i] = nm == 0 ? 0 : nm >= limit ? 2 : 1;
  }
  for (Long i = start; i <= end; ++i) {
    if (dis[i] == 1 || (dis[i] == 2 && !drop_multimatch(dis, i, start, end))) {
      side.index.push_back(i);
      side.ha.push_back(ids[i]);
    } else {
      side.changed[i] = 1;
    }
  }
}

}  // namespace

void classic_diff(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t distinct, size_t a_begin,
                  size_t a_end, size_t b_begin, size_t b_end, Changes& old_changes, Changes& new_changes) {
  const uint32_t* ids1 = a.data() + a_begin;
  const uint32_t* ids2 = b.data() + b_begin;
  Long n1 = static_cast<Long>(a_end - a_begin), n2 = static_cast<Long>(b_end - b_begin);

  // Occurrence counts per id, in tables kept by the thread between calls: ids run up to all
  // the lines an interner has seen (a whole history's, for blame), so clearing the tables
  // afresh would cost more than the lines compared. Only the counted entries are cleared.
  thread_local std::vector<uint32_t> count1, count2;
  if (count1.size() < distinct) {
    count1.resize(distinct, 0);
    count2.resize(distinct, 0);
  }
  for (Long i = 0; i < n1; ++i) ++count1[ids1[i]];
  for (Long i = 0; i < n2; ++i) ++count2[ids2[i]];
  struct Clear {
    const uint32_t* ids1;
    Long n1;
    const uint32_t* ids2;
    Long n2;
    ~Clear() {
      if (count1.size() > kKeptCounts) {  // a thread keeps no more than a few MiB
        std::vector<uint32_t>().swap(count1);
        std::vector<uint32_t>().swap(count2);
        return;
      }
      for (Long i = 0; i < n1; ++i) count1[ids1[i]] = 0;
      for (Long i = 0; i < n2; ++i) count2[ids2[i]] = 0;
    }
  } clear{ids1, n1, ids2, n2};

  // The common ends are unchanged and take no part in the search.
  Long lim = std::min(n1, n2), start = 0;
  while (start < lim && ids1[start] == ids2[start]) ++start;
  Long tail = 0;
  while (tail < lim - start && ids1[n1 - 1 - tail] == ids2[n2 - 1 - tail]) ++tail;

  Side one{{}, {}, std::vector<uint8_t>(static_cast<size_t>(n1), 0)};
  Side two{{}, {}, std::vector<uint8_t>(static_cast<size_t>(n2), 0)};
  keep_matchable(ids1, n1, start, n1 - tail - 1, count2, one);
  keep_matchable(ids2, n2, start, n2 - tail - 1, count1, two);

  Long nreff1 = static_cast<Long>(one.ha.size()), nreff2 = static_cast<Long>(two.ha.size());
  Long ndiags = nreff1 + nreff2 + 3;
  // The search writes each diagonal before it reads it, so the table needs no clearing.
  std::unique_ptr<Long[]> kv(new Long[static_cast<size_t>(2 * ndiags + 2)]);
  Search search{one.ha, two.ha, kv.get() + nreff2 + 1, kv.get() + ndiags + nreff2 + 1,
                std::max(rough_sqrt(ndiags), kMaxCostMin)};
  compare(search, one, 0, nreff1, two, 0, nreff2, false);

  for (Long i = 0; i < n1; ++i)
    if (one.changed[i]) old_changes.at(static_cast<std::ptrdiff_t>(a_begin) + i) = 1;
  for (Long i = 0; i < n2; ++i)
    if (two.changed[i]) new_changes.at(static_cast<std::ptrdiff_t>(b_begin) + i) = 1;
}

}  // namespace zorv_git::diff::text::detail
