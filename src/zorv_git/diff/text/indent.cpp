// Sliding groups of changed lines into their most readable place. A group of added (or
// removed) lines that is bordered by lines equal to its own last (or first) line can move
// without changing the diff's meaning. Groups that touch after a move merge; a group that can
// line up with changes on the other side does so; otherwise every position is scored by the
// blank lines and indentation around its two ends and the best one wins.

#include <algorithm>
#include <cstdint>

#include "zorv_git/diff/text/histogram.h"

namespace zorv_git::diff::text::detail {

namespace {

constexpr long kMaxSliding = 100;
constexpr int kMaxBlanks = 20;

constexpr int kStartOfFilePenalty = 1;
constexpr int kEndOfFilePenalty = 21;
constexpr int kTotalBlankWeight = -30;
constexpr int kPostBlankWeight = 6;
constexpr int kRelativeIndentPenalty = -4;
constexpr int kRelativeIndentWithBlankPenalty = 10;
constexpr int kRelativeOutdentPenalty = 24;
constexpr int kRelativeOutdentWithBlankPenalty = 17;
constexpr int kRelativeDedentPenalty = 23;
constexpr int kRelativeDedentWithBlankPenalty = 17;
constexpr int kIndentWeight = 60;

struct Group {
  long start = 0;
  long end = 0;  // exclusive
};

class SlidingSide {
 public:
  SlidingSide(std::span<const uint32_t> ids, Changes& changes) : ids_(ids), changes_(changes) {}

  long size() const { return static_cast<long>(changes_.size()); }
  bool changed(long i) const { return changes_.at(i) != 0; }

  Group first() const {
    Group g;
    while (changed(g.end)) ++g.end;
    return g;
  }

  bool next(Group& g) const {
    if (g.end == size()) return false;
    g.start = g.end + 1;
    for (g.end = g.start; changed(g.end); ++g.end) {
    }
    return true;
  }

  bool previous(Group& g) const {
    if (g.start == 0) return false;
    g.end = g.start - 1;
    for (g.start = g.end; changed(g.start - 1); --g.start) {
    }
    return true;
  }

  bool slide_down(Group& g) {
    if (g.end < size() && ids_[static_cast<size_t>(g.start)] == ids_[static_cast<size_t>(g.end)]) {
      changes_.at(g.start++) = 0;
      changes_.at(g.end++) = 1;
      while (changed(g.end)) ++g.end;
      return true;
    }
    return false;
  }

  bool slide_up(Group& g) {
    if (g.start > 0 && ids_[static_cast<size_t>(g.start - 1)] == ids_[static_cast<size_t>(g.end - 1)]) {
      changes_.at(--g.start) = 1;
      changes_.at(--g.end) = 0;
      while (changed(g.start - 1)) --g.start;
      return true;
    }
    return false;
  }

 private:
  std::span<const uint32_t> ids_;
  Changes& changes_;
};

struct Measure {
  bool end_of_file = false;
  int indent = -1;       // of the line after the split; -1 when blank or at the end
  int pre_blank = 0;     // blank lines just before the split
  int pre_indent = -1;   // of the nearest non-blank line before it
  int post_blank = 0;    // blank lines after the line that follows the split
  int post_indent = -1;  // of the nearest non-blank line after those
};

struct Score {
  int effective_indent = 0;
  int penalty = 0;
};

class Scorer {
 public:
  Scorer(std::span<const uint32_t> ids, std::span<const int16_t> indents) : ids_(ids), indents_(indents) {}

  void add_split(long split, Score& s) const {
    Measure m = measure(split);
    if (m.pre_indent == -1 && m.pre_blank == 0) s.penalty += kStartOfFilePenalty;
    if (m.end_of_file) s.penalty += kEndOfFilePenalty;
    int post_blank = m.indent == -1 ? 1 + m.post_blank : 0;
    int total_blank = m.pre_blank + post_blank;
    s.penalty += kTotalBlankWeight * total_blank;
    s.penalty += kPostBlankWeight * post_blank;
    int indent = m.indent != -1 ? m.indent : m.post_indent;
    bool any_blanks = total_blank != 0;
    s.effective_indent += indent;
    if (indent == -1 || m.pre_indent == -1 || indent == m.pre_indent) return;
    if (indent > m.pre_indent) {
      s.penalty += any_blanks ? kRelativeIndentWithBlankPenalty : kRelativeIndentPenalty;
    } else if (m.post_indent != -1 && m.post_indent > indent) {
      s.penalty += any_blanks ? kRelativeOutdentWithBlankPenalty : kRelativeOutdentPenalty;
    } else {
      s.penalty += any_blanks ? kRelativeDedentWithBlankPenalty : kRelativeDedentPenalty;
    }
  }

 private:
  int indent_of(long line) const {
    if (indents_.empty()) return 0;
    return indents_[ids_[static_cast<size_t>(line)]];
  }

  Measure measure(long split) const {
    Measure m;
    long n = static_cast<long>(ids_.size());
    if (split >= n) {
      m.end_of_file = true;
    } else {
      m.indent = indent_of(split);
    }
    for (long i = split - 1; i >= 0; --i) {
      m.pre_indent = indent_of(i);
      if (m.pre_indent != -1) break;
      if (++m.pre_blank == kMaxBlanks) {
        m.pre_indent = 0;
        break;
      }
    }
    for (long i = split + 1; i < n; ++i) {
      m.post_indent = indent_of(i);
      if (m.post_indent != -1) break;
      if (++m.post_blank == kMaxBlanks) {
        m.post_indent = 0;
        break;
      }
    }
    return m;
  }

  std::span<const uint32_t> ids_;
  std::span<const int16_t> indents_;
};

// Negative when `a` is the better split, positive when `b` is.
int compare(const Score& a, const Score& b) {
  int by_indent = (a.effective_indent > b.effective_indent) - (a.effective_indent < b.effective_indent);
  return kIndentWeight * by_indent + (a.penalty - b.penalty);
}

}  // namespace

void compact(std::span<const uint32_t> side_ids, std::span<const int16_t> indents, Changes& changes, Changes& other) {
  SlidingSide side(side_ids, changes);
  // Only the other side's group boundaries are walked; its lines are never compared.
  SlidingSide other_side({}, other);
  Scorer scorer(side_ids, indents);

  Group g = side.first();
  Group go = other_side.first();
  for (;;) {
    if (g.end != g.start) {
      long group_size = 0, earliest_end = 0, end_matching_other = -1;
      do {
        group_size = g.end - g.start;
        end_matching_other = -1;
        while (side.slide_up(g)) other_side.previous(go);
        earliest_end = g.end;
        if (go.end > go.start) end_matching_other = g.end;
        while (side.slide_down(g)) {
          other_side.next(go);
          if (go.end > go.start) end_matching_other = g.end;
        }
      } while (group_size != g.end - g.start);

      if (g.end == earliest_end) {
        // it cannot move
      } else if (end_matching_other != -1) {
        while (go.end == go.start) {
          side.slide_up(g);
          other_side.previous(go);
        }
      } else {
        long shift = std::max({earliest_end, g.end - group_size - 1, g.end - kMaxSliding});
        long best_shift = -1;
        Score best;
        for (; shift <= g.end; ++shift) {
          Score score;
          scorer.add_split(shift, score);
          scorer.add_split(shift - group_size, score);
          if (best_shift == -1 || compare(score, best) <= 0) {
            best = score;
            best_shift = shift;
          }
        }
        while (g.end > best_shift) {
          side.slide_up(g);
          other_side.previous(go);
        }
      }
    }
    if (!side.next(g)) break;
    other_side.next(go);
  }
}

}  // namespace zorv_git::diff::text::detail
