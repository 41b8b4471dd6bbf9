#pragma once

// The line diff: two texts become the unified and side-by-side rows the diff panes draw, the
// hunks that staging works on and the added/removed totals. Lines are compared as interned
// ids; the changes come from the histogram diff, slid into place by the indent heuristic, so
// that the hunks are the ones `git diff --histogram --indent-heuristic -U3` shows.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv_git::diff::text {

// A text with the byte offset where each of its lines starts.
struct FileText {
  std::string text;
  std::vector<uint32_t> line_starts;  // empty for an empty text, else starts with 0

  FileText() = default;
  explicit FileText(std::string text);

  size_t line_count() const { return line_starts.size(); }
  // One line without its line feed (and then without a final carriage return); empty past the
  // end or when the line does not begin and end on character boundaries.
  std::string_view line(size_t index) const;
  // The line with its line ending, as the diff compares it.
  std::string_view raw_line(size_t index) const;

  bool operator==(const FileText&) const = default;
};

enum class DiffRowKind : uint32_t { Header = 0, Context = 1, Removed = 2, Added = 3 };

// One unified row. Header: old start, old count, new start, new count; Context: old line, new
// line; Removed: old line; Added: new line. Lines are 0-based.
struct DiffRow {
  DiffRowKind kind = DiffRowKind::Header;
  std::array<uint32_t, 4> values{};

  static DiffRow header(uint32_t old_start, uint32_t old_count, uint32_t new_start, uint32_t new_count) {
    return {DiffRowKind::Header, {old_start, old_count, new_start, new_count}};
  }
  static DiffRow context(uint32_t old_line, uint32_t new_line) { return {DiffRowKind::Context, {old_line, new_line}}; }
  static DiffRow removed(uint32_t old_line) { return {DiffRowKind::Removed, {old_line}}; }
  static DiffRow added(uint32_t new_line) { return {DiffRowKind::Added, {new_line}}; }
  bool operator==(const DiffRow&) const = default;
};

enum class SplitRowKind : uint32_t { Header = 0, Context = 1, Pair = 2 };

// One side-by-side row. Pair: old present flag, old line, new present flag, new line.
struct SplitRow {
  SplitRowKind kind = SplitRowKind::Header;
  std::array<uint32_t, 4> values{};

  static SplitRow header(uint32_t old_start, uint32_t old_count, uint32_t new_start, uint32_t new_count) {
    return {SplitRowKind::Header, {old_start, old_count, new_start, new_count}};
  }
  static SplitRow context(uint32_t old_line, uint32_t new_line) { return {SplitRowKind::Context, {old_line, new_line}}; }
  static SplitRow pair(std::optional<uint32_t> old_line, std::optional<uint32_t> new_line) {
    return {SplitRowKind::Pair, {old_line ? 1u : 0u, old_line.value_or(0), new_line ? 1u : 0u, new_line.value_or(0)}};
  }
  std::optional<uint32_t> old_line() const;
  std::optional<uint32_t> new_line() const;
  bool operator==(const SplitRow&) const = default;
};

struct TextDiff {
  FileText old;
  FileText new_;
  std::vector<DiffRow> rows;
  std::vector<SplitRow> split_rows;
  std::vector<uint32_t> hunks;        // index in rows of each Header
  std::vector<uint32_t> split_hunks;  // index in split_rows of each Header
  uint32_t added = 0;
  uint32_t removed = 0;

  bool operator==(const TextDiff&) const = default;
};

// Two token sequences as ids; equal tokens have equal ids below `distinct`. `indents` holds
// each id's indent width for the indent heuristic (-1 for a line of white space only); when
// it is empty every line counts as indent 0.
struct Interned {
  std::vector<uint32_t> old_tokens;
  std::vector<uint32_t> new_tokens;
  uint32_t distinct = 0;
  std::vector<int16_t> indents;
};

// Gives every distinct line an id, in the order first seen, with its indent width. Lines are
// viewed where they stand unless `copy` is set, in which case the interner keeps its own copy
// (for lines whose text goes away while the ids are still compared).
class LineInterner {
 public:
  explicit LineInterner(bool copy = false) : copy_(copy) {}
  uint32_t intern(std::string_view line);
  uint32_t size() const { return static_cast<uint32_t>(lines_.size()); }
  std::span<const int16_t> indents() const { return indents_; }
  void reserve(size_t lines);

 private:
  void grow();

  bool copy_;
  std::vector<std::string_view> lines_;
  std::vector<uint64_t> hashes_;
  std::vector<int16_t> indents_;
  std::vector<uint32_t> slots_;  // open addressing: id + 1, 0 when free
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_left_ = 0;
  char* block_at_ = nullptr;
};

// The lines of `text`, each with its line feed (the last one may lack it).
std::vector<std::string_view> split_lines(std::string_view text);

// Interns two lists of lines, byte for byte.
Interned intern_lines(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines);

// The indent width of a line for the indent heuristic: spaces count 1, tabs go to the next
// multiple of 8, at most 200; -1 when the line is only white space.
int16_t line_indent(std::string_view line);

enum class Algorithm : uint8_t { Histogram = 0 };

struct ChangeMarkers {
  std::vector<bool> removed;  // per old token
  std::vector<bool> added;    // per new token
};

// The changed tokens of each side: histogram diff, then the indent heuristic.
ChangeMarkers diff_tokens(Algorithm algorithm, const Interned& input);

// An edit: old [old_start, old_end) replaced by new [new_start, new_end).
struct Edit {
  uint32_t old_start = 0;
  uint32_t old_end = 0;
  uint32_t new_start = 0;
  uint32_t new_end = 0;
  bool operator==(const Edit&) const = default;
};

std::vector<Edit> edits_from_markers(const ChangeMarkers& markers);

// One hunk: edits [first_edit, end_edit) with three lines of context around them.
struct HunkBounds {
  size_t first_edit = 0;
  size_t end_edit = 0;
  uint32_t old_start = 0;
  uint32_t old_end = 0;
  uint32_t new_start = 0;
  bool operator==(const HunkBounds&) const = default;
};

std::vector<HunkBounds> hunk_bounds(std::span<const Edit> edits, uint32_t old_line_count);

// Lines added and removed between two texts (histogram diff without the indent heuristic,
// which does not change the counts).
std::pair<uint32_t, uint32_t> count_changes(std::string_view old_text, std::string_view new_text);

// A text as blame compares it: its bytes, the interned id and the start offset of each line.
struct LineSide {
  std::string_view text;
  std::span<const uint32_t> ids;
  std::span<const uint32_t> starts;
};

// For each line of `target`, the line of `parent` it is unchanged from, or -1 when it changed:
// the classic diff with the indent heuristic, as git's blame runs it (after taking off the
// common tail in whole 1 KiB blocks, back to a line end). `indents` is per id.
std::vector<int32_t> unchanged_line_map(const LineSide& parent, const LineSide& target, uint32_t distinct,
                                        std::span<const int16_t> indents);

// The whole diff of two texts; nothing when `cancelled` answers true at one of its checks.
std::optional<TextDiff> build_text_diff(std::string old_text, std::string new_text,
                                        const std::function<bool()>& cancelled);

}  // namespace zorv_git::diff::text
