#pragma once

// The explore view's decisions apart from its entity and render: which loader answers belong to
// the state that is open, which revision is chosen first, the texts of its headers and rows,
// where a blamed line's commit is shown, the commit sections of a comparison, the widths of
// its columns and splitters, and which branches the compare entries list.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_app/layout/layout.h"
#include "zorv_git/compare/compare.h"
#include "zorv_git/history/blame.h"
#include "zorv_git/history/path_history.h"
#include "zorv_git/refs_view/snapshot.h"
#include "zorv_git/status/working_status.h"

namespace zorv_app::explore {

using zorv_git::Oid;
using zorv_git::compare::CompareState;
using zorv_git::compare::CompareTarget;
using zorv_git::compare::Comparison;
using zorv_git::diff::ChangedFile;
using zorv_git::diff::CommitSummary;
using zorv_git::history::BlameResult;
using zorv_git::history::BlameState;
using zorv_git::history::PathCommit;
using zorv_git::history::PathHistory;
using zorv_git::history::PathHistoryState;

enum class ExploreMode : uint8_t { Compare = 0, History = 1, Blame = 2 };

struct CompareSide {
  CompareTarget target;
  std::string label;
  bool operator==(const CompareSide&) const = default;
};

// ---- Answers: an empty value, or one keyed by another request, is not for the open state.
bool answers_history(const PathHistoryState& value, const Oid& start, std::string_view path);
bool answers_blame(const BlameState& value, const Oid& commit, std::string_view path);
bool answers_compare(const CompareState& value, const CompareTarget& left, const CompareTarget& right, bool directly);

// The loaded history of a value (none while empty or failed).
const PathHistory* loaded_history(const PathHistoryState* value);
const BlameResult* loaded_blame(const BlameState* value);
const Comparison* loaded_comparison(const CompareState* value);

// ---- History
// The revision the view selects first: the first one with `wanted`'s id; without a match,
// revision 0 once the walk has finished, else nothing yet. No wanted commit: revision 0.
std::optional<size_t> first_selection(const PathHistory& history, const std::optional<Oid>& wanted);
// Down and up in a list of `count` revisions; none when nothing would change.
std::optional<size_t> step_revision(size_t count, std::optional<size_t> selected, bool forward);
// "added", "deleted", "renamed from {}"; none for the rest.
std::optional<std::string> revision_label(const ChangedFile& change);
// "1 commit" or "{} commits".
std::string commit_count_text(uint64_t count);
// The history header's second text: empty until loaded, "{} · searching…" while walking.
std::string history_subtitle(const PathHistoryState* value);
// The blame header's "{} of {} lines blamed…" while partial, else empty.
std::string blame_progress(const BlameState* value);

// The path a working-tree change has at HEAD, where its History and Blame are read: the
// source of a rename; none for a file HEAD does not have (added, untracked, copied).
std::optional<std::string> head_path(const zorv_git::status::StatusEntry& entry);

// ---- Blame lines
struct BlameLine {
  bool covered = false;
  bool starts_hunk = false;
  // The commit named in the gutter: at a hunk's first line and on the first visible row.
  std::optional<uint32_t> shown_commit;
};
// The hunk that covers `line`: the last one starting at or before it, when it reaches it.
const zorv_git::history::BlameHunk* covering_hunk(const BlameResult& blame, uint64_t line);
BlameLine blame_line(const BlameResult& blame, uint64_t line, uint64_t first_visible);
// The widest line of the text in columns, each counted at most to 2001.
uint32_t widest_line(const zorv_git::diff::text::FileText& text);

// ---- Widths (px)
inline constexpr float kGutterDefault = 300;
inline constexpr float kLineNumberWidth = 40;
inline constexpr float kDigitFallback = 7.2f;
// The blame rows' commit column: the saved size clamped to 120..520, 300 when none is saved.
float gutter_width(std::optional<uint32_t> saved);
// The next horizontal offset of the blamed text after a wheel delta (px), kept between the
// left edge and where the widest line's end is visible beside the gutter and the numbers.
float blame_text_offset(float current, float delta, float digit_width, uint32_t widest, float viewport_width,
                        float gutter, float numbers = kLineNumberWidth);
// The history and compare list column for a window of `window_width` px.
float list_column_width(float window_width, const layout::WindowLayout& layout);
// The compare column's file part in thousandths: the saved value clamped to 200..800, else 500.
uint32_t file_share(std::optional<uint32_t> saved);
// A drag at `offset` px from the top of a column `height` px high: the share it asks for and
// the least share either part keeps (132 px of the height).
std::pair<float, float> drag_share(float offset, float height);

// ---- Comparison
struct CommitSection {
  std::string label;
  std::span<const CommitSummary> commits;
  bool cut = false;
};
// The second side's section, then the first side's, each only when it has commits.
std::vector<CommitSection> commit_sections(const CompareSide& left, const CompareSide& right, const Comparison& c);
// A heading row per section and a row per commit; one row when there is no section.
uint64_t commit_row_count(std::span<const CommitSection> sections);
// "1 commit", "The newest {} commits" or "{} commits", then " only on {}".
std::string section_header(size_t count, bool cut, std::string_view label);
struct CommitRow {
  std::optional<std::string> header;     // a heading row
  const CommitSummary* commit = nullptr;  // a commit row
};
// The row at `index`; none past the end.
std::optional<CommitRow> commit_row(std::span<const CommitSection> sections, uint64_t index);
inline constexpr std::string_view kNoCommitsText = "No commits only on either side";

// ---- Compare entries
inline constexpr size_t kBranchEntries = 40;
// Whether a ref's menu offers "Compare {} with": not for other refs nor a remote's HEAD.
bool offers_ref_compare(zorv_git::loader::RefKind kind, std::string_view name);
// The local branches the submenu lists: the current one first (unless it is the ref itself),
// then at most 40 others in order, leaving out the ref itself when it is a local branch.
std::vector<std::string> compare_branch_names(std::span<const zorv_git::refs_view::BranchEntry> branches,
                                              zorv_git::loader::RefKind kind, std::string_view name);

}  // namespace zorv_app::explore
