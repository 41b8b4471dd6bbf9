/*
 * Hides the commits that merges brought in, leaving the first-parent chains of the tips as rows.
 * fold_merged gives every reached commit a representative, either the main line or the merge it
 * folds into, and derives visibility and counts from that. assign_rows then uses that result to
 * renumber the rows in place, so it has to run second and on the same commits. Both rely on an
 * order that puts children above their parents.
 */
#include "zorv_git/main_line/fold.h"

#include <algorithm>

namespace zorv_git::main_line {

namespace {

constexpr uint32_t kLast = 0x80000000u;
constexpr uint32_t kIndex = 0x7FFFFFFFu;
constexpr size_t kCheckEvery = 4096;

// A first entry without the last-entry bit means that a second parent follows.
bool is_merge(const Graph& g, uint32_t c) {
  uint32_t s = g.parent_starts[c];
  return s != kNoLine && !(g.parents[s] & kLast);
}

std::optional<uint32_t> first_parent(const Graph& g, uint32_t c) {
  uint32_t s = g.parent_starts[c];
  if (s == kNoLine) return std::nullopt;
  return g.parents[s] & kIndex;
}

// Marks the unmarked commits of a first-parent chain with `mark`, collecting the merges
// among them; stops at the first commit already marked.
void mark_chain(const Graph& g, uint32_t start, uint32_t mark, std::vector<uint32_t>& rep,
                std::vector<uint32_t>& merges) {
  std::optional<uint32_t> c = start;
  // Whoever marked a commit also marked the rest of its chain, so stopping there loses nothing,
  // and each commit is marked only once.
  while (c && rep[*c] == kNoLine) {
    rep[*c] = mark;
    if (is_merge(g, *c)) merges.push_back(*c);
    c = first_parent(g, *c);
  }
}

}  // namespace

// The binary search needs the sorted list that fold_merged stores.
bool FoldResult::is_expanded(uint32_t commit) const {
  return std::binary_search(expanded.begin(), expanded.end(), commit);
}

std::optional<FoldEntry> FoldTable::at(uint32_t row) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), row, [](const FoldEntry& e, uint32_t r) { return e.row < r; });
  if (it == entries.end() || it->row != row) return std::nullopt;
  return *it;
}

std::expected<FoldResult, GitError> fold_merged(const Graph& g, std::span<const uint32_t> branch_tips,
                                                std::span<const uint32_t> tag_tips, std::vector<uint32_t> expanded,
                                                const std::function<bool()>& superseded) {
  const size_t n = g.parent_starts.size();
  FoldResult out;
  out.representative.assign(n, kNoLine);
  std::vector<uint32_t>& rep = out.representative;

  std::vector<uint32_t> merges;
  for (uint32_t tip : branch_tips) mark_chain(g, tip, kMainLine, rep, merges);

  // Oldest merges first, so that a side branch that several merges reach folds into the one
  // that first brought it in.
  std::vector<uint32_t> nested;
  size_t processed = 0;
  size_t next_tag = 0;
  for (;;) {
    while (!merges.empty()) {
      // A higher row is further down, hence the descending sort. It covers one round only: merges
      // found on side branches wait for the next.
      std::sort(merges.begin(), merges.end(), [&](uint32_t a, uint32_t b) { return g.row_of[a] > g.row_of[b]; });
      for (uint32_t m : merges) {
        if (++processed % kCheckEvery == 0 && superseded()) return std::unexpected(GitError::Cancelled{});
        // Starts at the second parent, since the first continues the chain the merge itself is on.
        for (uint32_t at = g.parent_starts[m] + 1;; ++at) {
          mark_chain(g, g.parents[at] & kIndex, m, rep, nested);
          if (g.parents[at] & kLast) break;
        }
      }
      merges.swap(nested);
      nested.clear();
    }
    if (next_tag == tag_tips.size()) break;
    // Tags come after all branch merges are folded, so a tagged commit that a branch already
    // reaches stays folded, and only unreached ones join the main line.
    mark_chain(g, tag_tips[next_tag++], kMainLine, rep, merges);
  }
  if (superseded()) return std::unexpected(GitError::Cancelled{});

  std::sort(expanded.begin(), expanded.end());
  expanded.erase(std::unique(expanded.begin(), expanded.end()), expanded.end());
  out.expanded = std::move(expanded);

  out.visible.assign(n, 0);
  for (uint32_t c : g.order) {
    uint32_t r = rep[c];
    if (r == kMainLine) {
      out.visible[c] = 1;
    } else if (r != kNoLine) {
      // The merge is above and already decided, so a nested commit shows only if every merge
      // around it is expanded.
      out.visible[c] = out.visible[r] && out.is_expanded(r);
    }
  }

  if (superseded()) return std::unexpected(GitError::Cancelled{});
  out.folded_count.assign(n, 0);
  // Going bottom up, a commit's own count is complete before it is passed on: if merge N folds x,
  // and M folds N, N gets 1 and M gets 0 + 1 + 1 = 2.
  for (size_t i = g.order.size(); i-- > 0;) {
    uint32_t c = g.order[i];
    uint32_t r = rep[c];
    if (r == kMainLine || r == kNoLine) continue;
    uint64_t sum = uint64_t(out.folded_count[r]) + out.folded_count[c] + 1;
    out.folded_count[r] = static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu));
  }
  return out;
}

FoldTable assign_rows(std::vector<uint32_t>& order, std::vector<uint32_t>& row_of, std::span<const uint32_t> keys,
                      const FoldResult& folds) {
  FoldTable table;
  uint32_t next = 0;
  for (uint32_t c : order) {
    if (folds.visible[c]) {
      row_of[c] = next;
      // A merge whose other parents were already marked folds nothing and gets no entry.
      if (folds.folded_count[c] != 0)
        table.entries.push_back({next, folds.folded_count[c], static_cast<uint8_t>(folds.is_expanded(c))});
      ++next;
      continue;
    }
    uint32_t r = folds.representative[c];
    if (r == kMainLine || r == kNoLine) {
      row_of[c] = kNoLine;
      continue;
    }
    // The merge lies above, so its row (or the row of the visible merge it lies under) is
    // already known.
    row_of[c] = row_of[r];
    if (row_of[c] != kNoLine) table.folded.push_back({keys[c], row_of[c]});
  }
  std::erase_if(order, [&](uint32_t c) { return !folds.visible[c]; });
  // Hidden commits held their merge's row only so that deeper ones could read it; that is cleared
  // once all are placed.
  for (uint32_t c = 0; c < row_of.size(); ++c) {
    if (!folds.visible[c]) row_of[c] = kNoLine;
  }
  order.shrink_to_fit();
  table.entries.shrink_to_fit();
  table.folded.shrink_to_fit();
  return table;
}

}  // namespace zorv_git::main_line
