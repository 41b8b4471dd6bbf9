/*
 * Turns loader records, saved layout sizes and branch lists into the choices, texts and widths
 * that the explore view shows. The functions keep no state, so a result depends on the arguments
 * alone. Header texts go through the loaded_* accessors, which give null until a usable result is
 * there. blame_line builds on covering_hunk, and commit_row_count and commit_row walk the list
 * made by commit_sections in the same way. Sections and rows point into the Comparison, which has
 * to outlive them.
 */
#include "zorv_app/explore/rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "zorv_app/code_lines/code_lines.h"

namespace zorv_app::explore {

// The outcome is not looked at, so a record holding a failure also answers the request.
bool answers_history(const PathHistoryState& value, const Oid& start, std::string_view path) {
  return value && value->revision == start && value->path == path;
}

bool answers_blame(const BlameState& value, const Oid& commit, std::string_view path) {
  return value && value->revision == commit && value->path == path;
}

// The sides are compared in order: the same two targets swapped are a different request.
bool answers_compare(const CompareState& value, const CompareTarget& left, const CompareTarget& right, bool directly) {
  return value && value->a == left && value->b == right && value->direct == directly;
}

// Null pointer, empty state and failed outcome all give null. The result points into the state's
// own record and is valid only while that record is.
const PathHistory* loaded_history(const PathHistoryState* value) {
  if (!value || !*value || !(*value)->outcome) return nullptr;
  return &*(*value)->outcome;
}

const BlameResult* loaded_blame(const BlameState* value) {
  if (!value || !*value || !(*value)->outcome) return nullptr;
  return &*(*value)->outcome;
}

const Comparison* loaded_comparison(const CompareState* value) {
  if (!value || !*value || !(*value)->outcome) return nullptr;
  return &*(*value)->outcome;
}

std::optional<size_t> first_selection(const PathHistory& history, const std::optional<Oid>& wanted) {
  if (history.entries.empty()) return std::nullopt;
  if (!wanted) return 0;
  for (size_t i = 0; i < history.entries.size(); ++i) {
    if (history.entries[i]->summary.id == *wanted) return i;
  }
  // While the walk is unfinished a later entry may still match, so nothing is chosen yet.
  if (history.complete) return 0;
  return std::nullopt;
}

std::optional<size_t> step_revision(size_t count, std::optional<size_t> selected, bool forward) {
  if (count == 0) return std::nullopt;
  if (!selected) return 0;
  const size_t s = *selected;
  // Both ends saturate, because size_t would wrap at 0 and at its maximum.
  size_t target = forward ? (s == std::numeric_limits<size_t>::max() ? s : s + 1) : (s == 0 ? 0 : s - 1);
  // Also brings back a stale index: with 3 revisions and 7 selected, a step back gives 6, then 2.
  target = std::min(count - 1, target);
  if (target == s) return std::nullopt;
  return target;
}

std::optional<std::string> revision_label(const ChangedFile& change) {
  using K = zorv_git::diff::ChangeKind;
  switch (change.kind) {
    case K::Added: return "added";
    case K::Deleted: return "deleted";
    case K::Renamed:
      if (change.old_path) return "renamed from " + *change.old_path;
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::string commit_count_text(uint64_t count) {
  if (count == 1) return "1 commit";
  return fmt::format("{} commits", count);
}

std::string history_subtitle(const PathHistoryState* value) {
  const PathHistory* history = loaded_history(value);
  if (!history) return {};
  std::string count = commit_count_text(history->entries.size());
  if (!history->complete) return fmt::format("{} · searching…", count);
  return count;
}

std::string blame_progress(const BlameState* value) {
  const BlameResult* blame = loaded_blame(value);
  if (!blame || blame->complete) return {};
  // A partial result without text reports 0 lines in total.
  const size_t lines = blame->text ? blame->text->line_count() : 0;
  return fmt::format("{} of {} lines blamed…", blame->lines_done, lines);
}

std::optional<std::string> head_path(const zorv_git::status::StatusEntry& entry) {
  using zorv_git::status::StatusKind;
  switch (entry.kind) {
    case StatusKind::Added:
    case StatusKind::Untracked:
    case StatusKind::Copied:
      return std::nullopt;
    case StatusKind::Renamed:
      // A rename without a recorded source gives none, not its new path, which HEAD does not have.
      return entry.source_path ? entry.source_path : std::nullopt;
    default:
      // A deleted file lands here too: HEAD still has it under the same path.
      return entry.path;
  }
}

const zorv_git::history::BlameHunk* covering_hunk(const BlameResult& blame, uint64_t line) {
  auto it = std::upper_bound(blame.hunks.begin(), blame.hunks.end(), line,
                             [](uint64_t l, const zorv_git::history::BlameHunk& h) { return l < h.start; });
  // No hunk starts at or before the line, or there are none; stepping back from begin would be
  // invalid.
  if (it == blame.hunks.begin()) return nullptr;
  --it;
  if (line >= uint64_t{it->start} + it->lines) return nullptr;
  return &*it;
}

BlameLine blame_line(const BlameResult& blame, uint64_t line, uint64_t first_visible) {
  BlameLine out;
  const auto* hunk = covering_hunk(blame, line);
  if (!hunk) return out;
  out.covered = true;
  out.starts_hunk = line == hunk->start;
  // The index is checked against the commit list, so a hunk naming a commit outside it stays
  // covered but shows none.
  if ((out.starts_hunk || line == first_visible) && hunk->commit < blame.commits.size()) out.shown_commit = hunk->commit;
  return out;
}

// Measures each line of the text on every call, so the cost grows with the file.
uint32_t widest_line(const zorv_git::diff::text::FileText& text) {
  uint32_t widest = 0;
  for (size_t i = 0; i < text.line_count(); ++i) widest = std::max(widest, code_lines::line_columns(text.line(i)));
  return widest;
}

float gutter_width(std::optional<uint32_t> saved) {
  if (!saved) return kGutterDefault;
  return static_cast<float>(std::clamp<uint32_t>(*saved, 120, 520));
}

float blame_text_offset(float current, float delta, float digit_width, uint32_t widest, float viewport_width,
                        float gutter, float numbers) {
  const float visible = viewport_width - gutter - numbers;
  // The floor of 0 keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  const float largest = std::max(0.0f, digit_width * static_cast<float>(widest) + 16.0f - visible);
  return std::clamp(current - delta, 0.0f, largest);
}

float list_column_width(float window_width, const layout::WindowLayout& layout) {
  using layout::LayoutSlot;
  float sidebar = layout.sidebar_hidden
                      ? 0.0f
                      : (layout.size(LayoutSlot::Sidebar)
                             ? static_cast<float>(std::clamp<uint32_t>(*layout.size(LayoutSlot::Sidebar), 200, 420))
                             : 260.0f);
  float inspector = layout.inspector_hidden
                        ? 0.0f
                        : (layout.size(LayoutSlot::Inspector)
                               ? static_cast<float>(std::clamp<uint32_t>(*layout.size(LayoutSlot::Inspector), 300, 640))
                               : 390.0f);
  // The inspector shrinks first, down to 300, then the sidebar, down to 200. At 1000 px with
  // defaults the excess is 260 + 390 + 480 - 1000 = 130: the inspector gives 90, the sidebar 40,
  // and 1000 - 220 - 300 - 240 leaves 240.
  float excess = sidebar + inspector + 480.0f - window_width;
  if (excess > 0) {
    if (!layout.inspector_hidden) {
      const float r = std::max(0.0f, std::min(excess, inspector - 300.0f));
      inspector -= r;
      excess -= r;
    }
    if (!layout.sidebar_hidden) sidebar -= std::max(0.0f, std::min(excess, sidebar - 200.0f));
  }
  // Once both panels are at their least, a narrower window no longer shrinks the list, which stays
  // at 240.
  const float available = std::max(240.0f, window_width - sidebar - inspector - 240.0f);
  const auto saved = layout.size(LayoutSlot::Lists);
  const float wanted = saved ? static_cast<float>(std::clamp<uint32_t>(*saved, 240, 640)) : 420.0f;
  return std::min(available, wanted);
}

uint32_t file_share(std::optional<uint32_t> saved) { return saved ? std::clamp<uint32_t>(*saved, 200, 800) : 500; }

std::pair<float, float> drag_share(float offset, float height) {
  // Written as a negation so that a NaN height is caught along with zero and negative ones.
  if (!(height > 0)) return {std::numeric_limits<float>::quiet_NaN(), 0.5f};
  return {offset / height, 132.0f / height};
}

// Labels are copied, but the spans view the commits held by `c`.
std::vector<CommitSection> commit_sections(const CompareSide& left, const CompareSide& right, const Comparison& c) {
  std::vector<CommitSection> out;
  if (!c.only_b.empty()) out.push_back({right.label, c.only_b, c.only_b_more});
  if (!c.only_a.empty()) out.push_back({left.label, c.only_a, c.only_a_more});
  return out;
}

uint64_t commit_row_count(std::span<const CommitSection> sections) {
  // Counts the single kNoCommitsText row, in step with commit_row.
  if (sections.empty()) return 1;
  uint64_t n = 0;
  for (const auto& s : sections) n += s.commits.size() + 1;
  return n;
}

std::string section_header(size_t count, bool cut, std::string_view label) {
  // A count of 1 is tested before `cut`, so a shortened list of one commit still reads "1 commit".
  std::string phrase = count == 1 ? std::string("1 commit")
                       : cut      ? fmt::format("The newest {} commits", count)
                                  : fmt::format("{} commits", count);
  return fmt::format("{} only on {}", phrase, label);
}

std::optional<CommitRow> commit_row(std::span<const CommitSection> sections, uint64_t index) {
  if (sections.empty()) {
    if (index == 0) return CommitRow{std::string(kNoCommitsText), nullptr};
    return std::nullopt;
  }
  // `k` is the index relative to the current section: 0 is its heading, k - 1 a commit. With
  // sections of 2 and 1 commits, index 4 passes the first section's 3 rows, becomes 1, and gives
  // the second section's first commit.
  uint64_t k = index;
  for (const auto& s : sections) {
    if (k == 0) return CommitRow{section_header(s.commits.size(), s.cut, s.label), nullptr};
    if (k - 1 < s.commits.size()) return CommitRow{std::nullopt, &s.commits[k - 1]};
    k -= s.commits.size() + 1;
  }
  return std::nullopt;
}

bool offers_ref_compare(zorv_git::loader::RefKind kind, std::string_view name) {
  using zorv_git::loader::RefKind;
  if (kind == RefKind::Head) return false;
  // Matched by suffix and only for remote branches, so "origin/HEAD" is left out under whatever
  // remote name.
  if (kind == RefKind::RemoteBranch && name.ends_with("/HEAD")) return false;
  return true;
}

std::vector<std::string> compare_branch_names(std::span<const zorv_git::refs_view::BranchEntry> branches,
                                              zorv_git::loader::RefKind kind, std::string_view name) {
  using zorv_git::loader::RefKind;
  std::vector<std::string> out;
  auto current = std::find_if(branches.begin(), branches.end(), [](const auto& b) { return b.is_head; });
  const bool self_local = kind == RefKind::LocalBranch;
  // The name counts only for a local branch; a tag or remote branch of the same name is another
  // ref.
  if (current != branches.end() && !(self_local && current->name == name)) out.push_back(current->name);
  size_t others = 0;
  // Only appended names count towards the limit, so skipped entries use up no place and the
  // current branch comes on top of the 40.
  for (auto it = branches.begin(); it != branches.end() && others < kBranchEntries; ++it) {
    if (it == current) continue;
    if (self_local && it->name == name) continue;
    out.push_back(it->name);
    ++others;
  }
  return out;
}

}  // namespace zorv_app::explore
