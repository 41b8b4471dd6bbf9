#pragma once

// The decisions of the commit diff pane: what it shows for each state of the open file's
// diff, the size texts, which hunk header a change step or an arrangement switch scrolls to,
// and how far the line texts may scroll sideways.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "frame/executor.h"
#include "zorv_app/code_lines/code_lines.h"
#include "zorv_app/selected_commit/selected_commit.h"

namespace zorv_app::diff {

enum class DiffArrangement : uint8_t { Unified = 0, Split = 1 };
enum class DiffHeaderMode : uint8_t { Full = 0, Comparison = 1, Bare = 2 };

// A diff still missing this long after the file opened says it is loading.
inline constexpr std::chrono::milliseconds kLoadingDelay{300};
// The two line-number cells and the sign column of a unified row; a split half's one cell.
inline constexpr float kUnifiedGutter = 96;
inline constexpr float kSplitGutter = 40;
inline constexpr float kTextEndMargin = 16;

// "1 byte", "999 bytes", "1.5 KB", "2.5 MB", "1.0 GB": decimal units, one decimal.
std::string size_text(uint64_t bytes);
// "old → new", "Added, new.", "Deleted, was old." or empty.
std::string sizes_detail(std::optional<uint64_t> old_size, std::optional<uint64_t> new_size);

enum class Content : uint8_t {
  Blank,  // no diff yet, shortly after opening
  Loading,
  Failed,
  RenamedOnly,
  ModeOnly,
  Binary,
  TooLarge,
  Submodule,
  NoTextChanges,
  Rows,
};

struct ContentState {
  Content content = Content::Blank;
  std::string title;
  std::string detail;
  bool file_icon = false;
};

// What the pane shows for the open file; `since_open` is none when the clock cannot tell.
ContentState content_state(const selected_commit::OpenFileDiff& open, std::optional<frame::Duration> since_open,
                           DiffArrangement arrangement);

// The added and removed counts of the header: the text diff's own, else the file list's.
std::optional<std::pair<uint32_t, uint32_t>> header_counts(const selected_commit::OpenFileDiff& open);

// The row a change step scrolls to from the first visible row: the next hunk header after it,
// or the last one before it; none at the ends.
std::optional<uint32_t> step_target(std::span<const uint32_t> hunks, uint64_t first_visible, bool forward);
// The row of the same hunk's header in the other arrangement's list, for the hunk the first
// visible row is in; none before the first hunk.
std::optional<uint32_t> same_hunk_row(std::span<const uint32_t> from, std::span<const uint32_t> to,
                                      uint64_t first_visible);

// The widest row of the unified table in columns (at most 2001; hunk rows count 0).
uint32_t widest_columns(const selected_commit::TextDiff& diff);
// The split fraction of a stored value in thousandths: 200..800, 500 when none.
float split_fraction(std::optional<uint32_t> stored);
// How far the texts may scroll: the widest text's end plus a margin meets the visible width.
// `number_width` is each line-number column's (`code_lines::number_width`), wider than 40 px for
// files of five digits or more.
float max_offset(uint32_t widest, float digit_width, float list_width, DiffArrangement arrangement, float fraction,
                 float number_width = code_lines::kLineNumberWidth);

// Whether the mode bar offers History and Blame: with a commit subject, its final list holding
// the open path and an explore view alive. History needs a file that existed before; Blame a
// file that still exists, with a new side, whose diff is not binary, too large or a submodule.
struct ExploreChoice {
  bool history = false;
  bool blame = false;
};
std::optional<ExploreChoice> explore_choice(const selected_commit::Inspection& inspection, bool explore_alive);

}  // namespace zorv_app::diff
