#pragma once

// The side-by-side view of one conflict hunk: its lines paired into rows, and the words that
// differ between two paired lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_git/conflict/model.h"

namespace zorv_git::conflict {

// One row: a line equal on both sides, or the lines of a changed block paired top to bottom
// (the shorter side's part absent). Indices are lines of the hunk's ours and theirs texts.
struct SideRow {
  bool same = false;
  std::optional<uint32_t> ours;
  std::optional<uint32_t> theirs;
  bool operator==(const SideRow&) const = default;
};

std::vector<SideRow> align_sides(const ConflictHunk& hunk);

using ByteRange = std::pair<size_t, size_t>;  // [start, end)

// Runs of word characters (letters, digits, "_"), runs of white space, and every other
// character alone; together they cover the text.
std::vector<ByteRange> word_tokens(std::string_view text);

inline constexpr size_t kMaxWordTokens = 300;

// The changed words of each text, as merged ranges; the whole of each text when either has
// more than 300 words.
std::pair<std::vector<ByteRange>, std::vector<ByteRange>> word_changes(std::string_view first, std::string_view second);

}  // namespace zorv_git::conflict
