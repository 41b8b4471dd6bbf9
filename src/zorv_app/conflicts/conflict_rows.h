#pragma once

// The two row lists the conflict view draws from an open conflict: the side-by-side rows
// (ours left, theirs right, line for line) and the output rows (the file as the current
// choices would write it). Rows hold byte ranges into the loaded file's segment texts and
// indexes, never copies of the text, and are rebuilt whole after every change.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "zorv_git/conflict/model.h"
#include "zorv_git/conflict/resolution.h"
#include "zorv_git/operation/integrate/resolve.h"

namespace zorv_app::conflicts {

using zorv_git::conflict::ConflictFile;
using zorv_git::conflict::ConflictHunk;
using zorv_git::conflict::LineChoices;
using Side = zorv_git::operation::ConflictSide;

// One entry per conflict hunk; none while the hunk is undecided.
using Choices = std::vector<std::optional<LineChoices>>;

// Plain stretches keep this many lines next to a hunk; the rest of a stretch is folded.
inline constexpr uint32_t kContextLines = 8;

// A line's bytes [start, end), its line terminator left out.
struct LineRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const LineRange&) const = default;
};

// One line of one side of a hunk.
struct SideLine {
  LineRange range;      // within that side's text of the hunk
  uint32_t index = 0;   // within that side of the hunk, from 0
  uint32_t number = 0;  // in that side's version of the file, from 1
  bool operator==(const SideLine&) const = default;
};

// A run of plain lines left out.
struct FoldRow {
  uint32_t count = 0;
  bool operator==(const FoldRow&) const = default;
};

struct ContextRow {
  LineRange range;  // within the plain segment's text
  size_t segment = 0;
  uint32_t ours_number = 0;
  uint32_t theirs_number = 0;
  bool operator==(const ContextRow&) const = default;
};

// Heads the rows of a hunk that has no choices yet.
struct UndecidedRow {
  size_t hunk = 0;
  bool operator==(const UndecidedRow&) const = default;
};

struct PairRow {
  std::optional<SideLine> ours;
  std::optional<SideLine> theirs;
  size_t segment = 0;
  size_t hunk = 0;
  bool changed = true;  // false for a line both sides share
  bool first_in_hunk = false;
  bool operator==(const PairRow&) const = default;
};

using SideRow = std::variant<FoldRow, ContextRow, UndecidedRow, PairRow>;

struct OutputContext {
  size_t segment = 0;
  uint32_t output_number = 0;
  uint32_t ours_number = 0;
  LineRange range;
  bool operator==(const OutputContext&) const = default;
};

struct HunkHeaderRow {
  size_t hunk = 0;
  bool operator==(const HunkHeaderRow&) const = default;
};

// Stands for the missing text of an undecided hunk.
struct UnresolvedRow {
  size_t hunk = 0;
  bool operator==(const UnresolvedRow&) const = default;
};

// A decided hunk that takes no line.
struct EmptyRow {
  size_t hunk = 0;
  bool operator==(const EmptyRow&) const = default;
};

struct ChosenRow {
  Side side = Side::Ours;
  bool first_in_hunk = false;
  size_t segment = 0;
  size_t hunk = 0;
  LineRange range;  // within that side's text of the hunk
  uint32_t output_number = 0;
  uint32_t side_number = 0;  // in that side's version of the file
  bool operator==(const ChosenRow&) const = default;
};

using OutputRow = std::variant<FoldRow, OutputContext, HunkHeaderRow, UnresolvedRow, EmptyRow, ChosenRow>;

// A shown plain line or a fold.
using ContextItem = std::variant<LineRange, FoldRow>;

// The lines of `text`, split after each LF, each without its trailing CRs and LF; a last
// piece without LF is a line too.
std::vector<LineRange> collect_line_ranges(std::string_view text);
std::vector<SideLine> number_side_lines(const std::vector<LineRange>& ranges, uint32_t start_number);
// The stretch's lines: all of them, or the first 8 (none for the file's first segment), a
// fold and the last 8 (none for its last segment).
std::vector<ContextItem> fold_context(const std::vector<LineRange>& ranges, bool first, bool last);

// Empty when the file has no segment list.
std::vector<SideRow> side_rows(const ConflictFile& file, const Choices& choices);
std::vector<OutputRow> output_rows(const ConflictFile& file, const Choices& choices);

// The conflict hunks of the file in order; empty when it has no segment list.
std::vector<const ConflictHunk*> hunks_of(const ConflictFile& file);

// The largest line number the rows show (0 for none): the number column is sized by it.
uint32_t largest_number(const std::vector<SideRow>& sides, const std::vector<OutputRow>& output);

// The hunk a side or output row belongs to, if any.
std::optional<size_t> hunk_of(const SideRow& row);
std::optional<size_t> hunk_of(const OutputRow& row);

}  // namespace zorv_app::conflicts
