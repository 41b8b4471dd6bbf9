/*
 * Turns a loaded conflict and its choices into two flat row lists, one pairing the sides and one
 * previewing the output. Both builders walk the segments in file order and pass plain stretches
 * through the same split and fold, so a stretch shows the same lines in both lists. Hunks are
 * split again on their own text, and running counters carry line numbers from segment to segment.
 * Nothing is cached between calls, and rows refer back to their text by segment index and byte
 * range, so they must be read against the file they were built from.
 */
#include "zorv_app/conflicts/conflict_rows.h"

#include <algorithm>

#include "zorv_git/conflict/sides.h"

namespace zorv_app::conflicts {

using zorv_git::conflict::ConflictSegment;

// Cuts after each LF, then trims the terminator from the end of the piece. "a\r\n\nb" gives {0,1},
// {3,3} and {4,5}: the blank line stays as an empty range, and empty text gives no lines at all.
std::vector<LineRange> collect_line_ranges(std::string_view text) {
  std::vector<LineRange> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    // next keeps the terminator so that the following line starts after it, while end moves back.
    // The end > start test stops a blank line from trimming into the line before it.
    size_t end = next;
    while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    out.push_back({start, end});
    start = next;
  }
  return out;
}

// start_number is the file-wide number of the first line here, while index restarts at 0 because
// the flags of a choice are addressed by it.
std::vector<SideLine> number_side_lines(const std::vector<LineRange>& ranges, uint32_t start_number) {
  std::vector<SideLine> out;
  out.reserve(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    out.push_back({ranges[i], static_cast<uint32_t>(i), start_number + static_cast<uint32_t>(i)});
  }
  return out;
}

// The file's outer edges need no context because no hunk lies beyond them. With 17 lines between
// two hunks, 8 + 1 folded + 8 come out; as the first segment the same 17 give a fold of 9 and then
// 8 lines.
std::vector<ContextItem> fold_context(const std::vector<LineRange>& ranges, bool first, bool last) {
  const size_t head = first ? 0 : kContextLines;
  const size_t tail = last ? 0 : kContextLines;
  const size_t n = ranges.size();
  std::vector<ContextItem> out;
  // Equality counts as fitting, so a fold never stands for zero lines, and the subtraction below
  // cannot wrap.
  if (head + tail >= n) {
    out.assign(ranges.begin(), ranges.end());
    return out;
  }
  out.insert(out.end(), ranges.begin(), ranges.begin() + static_cast<ptrdiff_t>(head));
  out.push_back(FoldRow{static_cast<uint32_t>(n - head - tail)});
  out.insert(out.end(), ranges.end() - static_cast<ptrdiff_t>(tail), ranges.end());
  return out;
}

namespace {

uint32_t line_count(std::string_view text) { return static_cast<uint32_t>(collect_line_ranges(text).size()); }

bool undecided(const Choices& choices, size_t hunk) { return hunk < choices.size() && !choices[hunk]; }

}  // namespace

std::vector<SideRow> side_rows(const ConflictFile& file, const Choices& choices) {
  std::vector<SideRow> out;
  const auto* segments = file.segments();
  if (segments == nullptr) return out;
  uint32_t ours_number = 1;
  uint32_t theirs_number = 1;
  size_t hunk_index = 0;
  for (size_t s = 0; s < segments->size(); ++s) {
    const ConflictSegment& segment = (*segments)[s];
    if (const auto* plain = std::get_if<std::string>(&segment)) {
      for (const ContextItem& item : fold_context(collect_line_ranges(*plain), s == 0, s + 1 == segments->size())) {
        if (const auto* line = std::get_if<LineRange>(&item)) {
          out.push_back(ContextRow{*line, s, ours_number++, theirs_number++});
        } else {
          const FoldRow fold = std::get<FoldRow>(item);
          out.push_back(fold);
          // Hidden lines still use up numbers, or the lines after the fold would be numbered too
          // low.
          ours_number += fold.count;
          theirs_number += fold.count;
        }
      }
      continue;
    }
    const auto& hunk = std::get<ConflictHunk>(segment);
    if (undecided(choices, hunk_index)) out.push_back(UndecidedRow{hunk_index});
    const auto ours = number_side_lines(collect_line_ranges(hunk.ours), ours_number);
    const auto theirs = number_side_lines(collect_line_ranges(hunk.theirs), theirs_number);
    // The alignment refers to lines by their index within a side, so an entry without an index for
    // one side leaves that half of the pair empty.
    const auto aligned = zorv_git::conflict::align_sides(hunk);
    for (size_t k = 0; k < aligned.size(); ++k) {
      const auto& entry = aligned[k];
      PairRow row;
      if (entry.ours && *entry.ours < ours.size()) row.ours = ours[*entry.ours];
      if (entry.theirs && *entry.theirs < theirs.size()) row.theirs = theirs[*entry.theirs];
      row.segment = s;
      row.hunk = hunk_index;
      row.changed = !entry.same;
      row.first_in_hunk = k == 0;
      out.push_back(row);
    }
    // A hunk with no aligned lines still gets one blank pair, so that a search by hunk finds a row
    // to scroll to.
    if (aligned.empty()) out.push_back(PairRow{std::nullopt, std::nullopt, s, hunk_index, true, true});
    ours_number += static_cast<uint32_t>(ours.size());
    theirs_number += static_cast<uint32_t>(theirs.size());
    ++hunk_index;
  }
  return out;
}

// Keeps a third counter for the output. It moves for plain, folded and chosen lines but not for an
// undecided hunk, whose final length is unknown; the numbers below such a hunk therefore shift
// once it is decided.
std::vector<OutputRow> output_rows(const ConflictFile& file, const Choices& choices) {
  std::vector<OutputRow> out;
  const auto* segments = file.segments();
  if (segments == nullptr) return out;
  uint32_t ours_number = 1;
  uint32_t theirs_number = 1;
  uint32_t output_number = 1;
  size_t hunk_index = 0;
  for (size_t s = 0; s < segments->size(); ++s) {
    const ConflictSegment& segment = (*segments)[s];
    if (const auto* plain = std::get_if<std::string>(&segment)) {
      for (const ContextItem& item : fold_context(collect_line_ranges(*plain), s == 0, s + 1 == segments->size())) {
        if (const auto* line = std::get_if<LineRange>(&item)) {
          out.push_back(OutputContext{s, output_number++, ours_number++, *line});
          ++theirs_number;
        } else {
          const FoldRow fold = std::get<FoldRow>(item);
          out.push_back(fold);
          ours_number += fold.count;
          theirs_number += fold.count;
          output_number += fold.count;
        }
      }
      continue;
    }
    const auto& hunk = std::get<ConflictHunk>(segment);
    if (hunk_index >= choices.size() || !choices[hunk_index]) {
      out.push_back(HunkHeaderRow{hunk_index});
      out.push_back(UnresolvedRow{hunk_index});
    } else {
      const LineChoices& chosen = *choices[hunk_index];
      bool any = false;
      const Side first = chosen.theirs_first ? Side::Theirs : Side::Ours;
      // Visits the preferred side first and the other second. Chosen lines are grouped by side,
      // not interleaved as the side-by-side pairs are.
      for (Side side : {first, first == Side::Ours ? Side::Theirs : Side::Ours}) {
        const bool is_ours = side == Side::Ours;
        const auto ranges = collect_line_ranges(is_ours ? hunk.ours : hunk.theirs);
        const auto& flags = is_ours ? chosen.ours : chosen.theirs;
        const uint32_t base = is_ours ? ours_number : theirs_number;
        // Stops at the shorter of lines and flags, so a choice whose length differs from the text
        // cannot index past either.
        for (size_t i = 0; i < ranges.size() && i < flags.size(); ++i) {
          if (flags[i] == 0) continue;
          // The first mark goes to the first line taken from the hunk, whichever side it comes
          // from.
          out.push_back(ChosenRow{side, !any, s, hunk_index, ranges[i], output_number++, base + static_cast<uint32_t>(i)});
          any = true;
        }
      }
      if (!any) out.push_back(EmptyRow{hunk_index});
    }
    // The side counters pass the whole hunk even when few or none of its lines were taken, since
    // side numbers follow the side's version and not the output.
    ours_number += line_count(hunk.ours);
    theirs_number += line_count(hunk.theirs);
    ++hunk_index;
  }
  return out;
}

// The pointers aim into the file's own segments, so they are good only while that file lives and
// its segments stay unchanged. A position in the result is the hunk index used by the choices and
// rows.
std::vector<const ConflictHunk*> hunks_of(const ConflictFile& file) {
  std::vector<const ConflictHunk*> out;
  if (const auto* segments = file.segments()) {
    for (const auto& segment : *segments) {
      if (const auto* hunk = std::get_if<ConflictHunk>(&segment)) out.push_back(hunk);
    }
  }
  return out;
}

std::optional<size_t> hunk_of(const SideRow& row) {
  if (const auto* pair = std::get_if<PairRow>(&row)) return pair->hunk;
  if (const auto* heading = std::get_if<UndecidedRow>(&row)) return heading->hunk;
  return std::nullopt;
}

std::optional<size_t> hunk_of(const OutputRow& row) {
  return std::visit(
      [](const auto& r) -> std::optional<size_t> {
        // Picks out the row types with a hunk field at compile time; folds and plain lines fall
        // through to none.
        if constexpr (requires { r.hunk; }) return r.hunk;
        return std::nullopt;
      },
      row);
}

// Folds are skipped because they show no number. The ours number of a plain output line needs no
// look, as the matching side row already carries it.
uint32_t largest_number(const std::vector<SideRow>& sides, const std::vector<OutputRow>& output) {
  uint32_t largest = 0;
  auto take = [&](uint32_t n) { largest = std::max(largest, n); };
  for (const SideRow& row : sides) {
    if (const auto* context = std::get_if<ContextRow>(&row)) {
      take(context->ours_number);
      take(context->theirs_number);
    } else if (const auto* pair = std::get_if<PairRow>(&row)) {
      if (pair->ours) take(pair->ours->number);
      if (pair->theirs) take(pair->theirs->number);
    }
  }
  for (const OutputRow& row : output) {
    if (const auto* context = std::get_if<OutputContext>(&row)) take(context->output_number);
    if (const auto* chosen = std::get_if<ChosenRow>(&row)) take(chosen->output_number);
  }
  return largest;
}

}  // namespace zorv_app::conflicts
