#pragma once

// The steps of the line diff that diff_tokens runs. The change arrays are indexed by token and
// padded with one unchanged entry before the first and after the last token, so that group
// scans can run off either end.

#include <cstdint>
#include <span>
#include <vector>

namespace zorv_git::diff::text::detail {

// A side's change flags with the padding: at(i) is token i, at(-1) and at(n) stay 0.
class Changes {
 public:
  explicit Changes(size_t n) : flags_(n + 2, 0), n_(n) {}
  uint8_t& at(std::ptrdiff_t i) { return flags_[static_cast<size_t>(i + 1)]; }
  uint8_t at(std::ptrdiff_t i) const { return flags_[static_cast<size_t>(i + 1)]; }
  size_t size() const { return n_; }

 private:
  std::vector<uint8_t> flags_;
  size_t n_;
};

// Histogram diff of old [a_begin, a_end) against new [b_begin, b_end); marks the changed
// tokens. Regions whose only common lines are too frequent fall back to the classic diff.
void histogram_diff(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t distinct, size_t a_begin,
                    size_t a_end, size_t b_begin, size_t b_end, Changes& old_changes, Changes& new_changes);

// The classic (Myers) diff of the two regions, with its discarding of lines that cannot match
// and its cost limits.
void classic_diff(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t distinct, size_t a_begin,
                  size_t a_end, size_t b_begin, size_t b_end, Changes& old_changes, Changes& new_changes);

// Slides each group of changes of `side` over equal lines: merges groups that touch, lines a
// group up with a group of the other side where it can, and else puts it where the indent
// heuristic scores best.
void compact(std::span<const uint32_t> side, std::span<const int16_t> indents, Changes& changes, Changes& other);

}  // namespace zorv_git::diff::text::detail
