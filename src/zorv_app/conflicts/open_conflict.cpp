/*
 * Holds the logic behind an open conflict: its choices, the rows derived from them, and the texts
 * and scroll positions shown with them. An edit finds or creates the hunk's choices, alters their
 * flags and ends in changed(), which drops the last failure and rebuilds the rows. Load answers
 * pass through apply_load, which either keeps the present state or replaces file, choices,
 * highlights and rows together. The choices line up with the loaded file's hunks by index, and the
 * rows must be rebuilt whenever either one changes. The free functions at the end work from their
 * arguments alone.
 */
#include "zorv_app/conflicts/open_conflict.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "zorv_app/notice/outcome_text.h"

namespace zorv_app::conflicts {

using zorv_git::conflict::ConflictErrorCases;
using zorv_git::conflict::WholeOnlyReason;
using zorv_git::operation::OperationError;
using zorv_git::operation::OperationProgress;

// Compares the identifying fields and not the segments; apply_load relies on this to decide
// whether choices already made still fit.
bool same_conflict(const ConflictFile& a, const ConflictFile& b) {
  return a.path == b.path && a.merge == b.merge && a.base == b.base && a.ours == b.ours && a.theirs == b.theirs;
}

size_t OpenConflict::undecided_count() const {
  return static_cast<size_t>(std::count_if(choices.begin(), choices.end(), [](const auto& c) { return !c; }));
}

// An empty list of choices also counts zero undecided, so the count alone would call a failed load
// finished.
bool OpenConflict::fully_chosen() const { return has_text() && undecided_count() == 0; }

// The returned pointer aims into the loaded file, not into the local vector, so it stays good
// until that file is released.
const ConflictHunk* OpenConflict::hunk(size_t index) const {
  const ConflictFile* loaded = file();
  if (!loaded) return nullptr;
  auto hunks = hunks_of(*loaded);
  return index < hunks.size() ? hunks[index] : nullptr;
}

// Works from the current file and choices, and the largest number comes last because it reads both
// new lists. Without a file all three results are reset, leaving no rows that point into text that
// is gone.
void OpenConflict::rebuild_rows() {
  const ConflictFile* loaded = file();
  side_rows = loaded ? conflicts::side_rows(*loaded, choices) : std::vector<SideRow>{};
  output_rows = loaded ? conflicts::output_rows(*loaded, choices) : std::vector<OutputRow>{};
  largest_number = conflicts::largest_number(side_rows, output_rows);
}

void OpenConflict::changed() {
  failure_details.reset();
  rebuild_rows();
}

// Asking for choices decides the hunk: an undecided one gets an entry here, built with the side
// touched first. Null means there is no such hunk. The pointer aims into choices and must not be
// kept across a new load.
LineChoices* OpenConflict::choices_for(size_t index, Side side) {
  const ConflictHunk* found = hunk(index);
  if (!found || index >= choices.size()) return nullptr;
  if (!choices[index]) choices[index] = LineChoices(*found, side == Side::Theirs);
  return &*choices[index];
}

namespace {

std::vector<uint8_t>& flags_of(LineChoices& c, Side side) { return side == Side::Ours ? c.ours : c.theirs; }
const std::vector<uint8_t>& flags_of(const LineChoices& c, Side side) { return side == Side::Ours ? c.ours : c.theirs; }
bool all_set(const std::vector<uint8_t>& flags) {
  return std::all_of(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; });
}

}  // namespace

void OpenConflict::toggle_line(size_t index, Side side, size_t line) {
  if (LineChoices* c = choices_for(index, side)) {
    auto& flags = flags_of(*c, side);
    if (line < flags.size()) flags[line] = flags[line] != 0 ? 0 : 1;
  }
  changed();
}

// Sets the whole side unless it is already whole, in which case it clears it: {1, 0} becomes {1,
// 1}, and the next call gives {0, 0}. The other side's flags stay as they are.
void OpenConflict::toggle_hunk_side(size_t index, Side side) {
  if (LineChoices* c = choices_for(index, side)) {
    auto& flags = flags_of(*c, side);
    if (!flags.empty()) std::fill(flags.begin(), flags.end(), all_set(flags) ? 0 : 1);
  }
  changed();
}

void OpenConflict::take_side_everywhere(Side side) {
  // The value is settled before the loop, because the loop changes the very flags this test reads.
  const uint8_t value = side_taken_whole(side) ? 0 : 1;
  for (size_t i = 0; i < choices.size(); ++i) {
    // Also reaches hunks where this side has no lines, which become decided with nothing to set on
    // it.
    if (LineChoices* c = choices_for(i, side)) {
      auto& flags = flags_of(*c, side);
      std::fill(flags.begin(), flags.end(), value);
    }
  }
  changed();
}

// Hunks without lines on this side are passed over, even undecided ones, since there is nothing to
// take. If that leaves no hunk at all the answer is false, so an empty side never counts as taken.
bool OpenConflict::side_taken_whole(Side side) const {
  const ConflictFile* loaded = file();
  if (!loaded) return false;
  const auto hunks = hunks_of(*loaded);
  bool taken = false;
  for (size_t i = 0; i < hunks.size() && i < choices.size(); ++i) {
    if (collect_line_ranges(side == Side::Ours ? hunks[i]->ours : hunks[i]->theirs).empty()) continue;
    if (!choices[i]) return false;
    const auto& flags = flags_of(*choices[i], side);
    if (flags.empty() || !all_set(flags)) return false;
    taken = true;
  }
  return taken;
}

// Leaves the hunk decided with every flag at 0, which the output shows as an empty row. This
// differs from reset_hunk, which makes it undecided again and raises the count of conflicts left.
void OpenConflict::choose_nothing(size_t index) {
  if (LineChoices* c = choices_for(index, Side::Ours)) {
    std::fill(c->ours.begin(), c->ours.end(), 0);
    std::fill(c->theirs.begin(), c->theirs.end(), 0);
  }
  changed();
}

void OpenConflict::reset_hunk(size_t index) {
  if (index < choices.size()) choices[index].reset();
  changed();
}

// An undecided hunk has no order to swap and stays undecided.
void OpenConflict::swap_order(size_t index) {
  if (index < choices.size() && choices[index]) choices[index]->theirs_first = !choices[index]->theirs_first;
  changed();
}

// Takes the answer of a read that may arrive late. A path other than the open one is ignored
// before anything is touched; a missing answer or an error drops the file and its choices.
LoadStep apply_load(OpenConflict& open, const std::string& path, std::optional<LoadAnswer> answer) {
  if (open.path != path) return LoadStep::Ignored;
  auto fail = [&](std::string text) {
    open.load = ConflictLoad{ConflictLoad::Kind::Failed, std::move(text), nullptr};
    open.choices.clear();
    open.highlights.reset();
    open.rebuild_rows();
    return LoadStep::Failed;
  };
  if (!answer) return fail("The read ended without a result");
  // Stored ahead of the other outcomes, so it is refreshed even when the read failed or the
  // conflict is unchanged.
  open.in_progress = answer->in_progress;
  if (!answer->file) {
    const ConflictError& error = answer->file.error();
    std::string text = error.message();
    if (const auto* read = error.as<ConflictErrorCases::Read>(); read && read->source) {
      text += ": " + read->source->message();
    }
    return fail(std::move(text));
  }
  // The read worked but found no conflict, so the caller is told to close; file, choices and rows
  // are left alone here.
  if (!*answer->file) return LoadStep::Close;
  const ConflictFile* shown = open.file();
  // The loaded file object stays too, so the rows remain valid and highlights still under way for
  // it are accepted later.
  if (shown && same_conflict(*shown, **answer->file)) return LoadStep::Kept;
  auto file = std::make_shared<const ConflictFile>(std::move(**answer->file));
  // One undecided entry per hunk. This has to come before the file pointer is moved into the load
  // below.
  open.choices.assign(hunks_of(*file).size(), std::nullopt);
  open.load = ConflictLoad{ConflictLoad::Kind::Loaded, {}, std::move(file)};
  open.highlights.reset();
  open.rebuild_rows();
  return LoadStep::Replaced;
}

// Compares the pointer and not the content: highlights computed for a file that has since been
// replaced are refused, even if the path is the same.
bool apply_highlights(OpenConflict& open, const ConflictFilePtr& file, std::shared_ptr<const SideHighlights> lit) {
  if (open.load.kind != ConflictLoad::Kind::Loaded || open.load.file != file) return false;
  open.highlights = std::move(lit);
  return true;
}

// Joins the plain text with one side of each hunk, line endings included, giving that side's text
// without conflict markers.
std::string side_version(const ConflictFile& file, Side side) {
  std::string out;
  if (const auto* segments = file.segments()) {
    for (const auto& segment : *segments) {
      if (const auto* plain = std::get_if<std::string>(&segment)) {
        out += *plain;
      } else {
        const auto& hunk = std::get<ConflictHunk>(segment);
        out += side == Side::Ours ? hunk.ours : hunk.theirs;
      }
    }
  }
  return out;
}

std::string count_text(size_t undecided) {
  if (undecided == 0) return "All conflicts resolved";
  if (undecided == 1) return "1 conflict left";
  return fmt::format("{} conflicts left", undecided);
}

// The merge tool text needs a running operation, so a wait for the lock is reported as such even
// when a tool is to be used. Without progress the label itself is shown.
std::string waiting_text(const std::string& label, const OperationProgress* progress, bool merge_tool) {
  if (progress && progress->kind == OperationProgress::Kind::Running && merge_tool) {
    return "Waiting for the merge tool\u2026";
  }
  if (progress && progress->kind == OperationProgress::Kind::WaitingForLock) {
    return "Waiting for another Git process\u2026";
  }
  return label + "\u2026";
}

// A cancelled operation gives no toast, and a conflict shows its details in full without the
// "failed" wording.
std::optional<std::string> failure_toast(const std::string& label, const OperationError& error,
                                         const std::string& details) {
  if (error.kind() == OperationError::Kind::Cancelled) return std::nullopt;
  if (error.kind() == OperationError::Kind::Conflict) return details;
  return fmt::format("{} failed: {}", label, notice::reason_line(details));
}

// A side without a file means that taking it deleted the path, so the text says so instead of
// naming the side.
std::string side_done_text(const ConflictFile& file, Side side) {
  const bool ours = side == Side::Ours;
  if (!(ours ? file.ours : file.theirs)) return fmt::format("Resolved {} by deleting it", file.path);
  return fmt::format("Resolved {} with {}", file.path, ours ? "ours" : "theirs");
}

// In a rebase Git replays the user's commits onto the new base, so "ours" is that base and
// "theirs" the user's own commit. The suffix spells out this reversal.
std::string side_title(Side side, bool rebase) {
  if (side == Side::Ours) return rebase ? "Ours \u00b7 new base" : "Ours";
  return rebase ? "Theirs \u00b7 your commit" : "Theirs";
}

std::string take_side_label(const ConflictFile& file, Side side) {
  const bool ours = side == Side::Ours;
  const bool present = (ours ? file.ours : file.theirs).has_value();
  if (present) return ours ? "Take ours" : "Take theirs";
  return ours ? "Delete the file (ours)" : "Delete the file (theirs)";
}

std::string whole_file_reason(WholeOnlyReason reason) {
  switch (reason) {
    case WholeOnlyReason::OursDeleted: return "Deleted by us, changed by them";
    case WholeOnlyReason::TheirsDeleted: return "Changed by us, deleted by them";
    case WholeOnlyReason::Binary: return "Binary file changed on both sides";
    case WholeOnlyReason::TooLarge: return "Too large to resolve line by line";
    case WholeOnlyReason::NotText: return "Not UTF-8 text";
    case WholeOnlyReason::SpecialFile: return "A symbolic link or submodule on one side";
  }
  return {};
}

// Stops at both ends. A current index left over from a longer list is pulled back into range: with
// current 5 and 3 hunks, either direction gives 2.
size_t step_target(size_t current, size_t hunks, bool forward) {
  if (hunks == 0) return 0;
  if (forward) return std::min(current + 1, hunks - 1);
  return current == 0 ? 0 : std::min(current - 1, hunks - 1);
}

// Rows without a hunk yield none, which never equals an index. For an undecided hunk the match is
// its heading, which precedes the pairs.
std::optional<size_t> first_row_of(const std::vector<SideRow>& rows, size_t hunk) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (hunk_of(rows[i]) == hunk) return i;
  }
  return std::nullopt;
}

std::optional<size_t> first_row_of(const std::vector<OutputRow>& rows, size_t hunk) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (hunk_of(rows[i]) == hunk) return i;
  }
  return std::nullopt;
}

// Leaves three rows visible above the target, so row 10 scrolls to 7. The test comes first because
// an unsigned subtraction would wrap for rows 0 to 2.
size_t scroll_row(size_t first_row) { return first_row < 3 ? 0 : first_row - 3; }

namespace {

uint32_t widest_of(std::string_view text) {
  uint32_t widest = 0;
  for (const LineRange& line : collect_line_ranges(text)) {
    const std::string_view bytes = text.substr(line.start, line.end - line.start);
    // Skips UTF-8 continuation bytes, which have the form 10xxxxxx, so a two-byte letter counts
    // once. Tabs and wide characters also count as one.
    const auto chars = std::count_if(bytes.begin(), bytes.end(), [](char c) { return (c & 0xC0) != 0x80; });
    widest = std::max(widest, static_cast<uint32_t>(chars));
  }
  return widest;
}

}  // namespace

// Measures the file and not the rows, so folded lines count too and the width does not depend on
// the choices.
uint32_t widest_line(const ConflictFile& file) {
  uint32_t widest = 0;
  if (const auto* segments = file.segments()) {
    for (const auto& segment : *segments) {
      if (const auto* plain = std::get_if<std::string>(&segment)) {
        widest = std::max(widest, widest_of(*plain));
      } else {
        const auto& hunk = std::get<ConflictHunk>(segment);
        widest = std::max({widest, widest_of(hunk.ours), widest_of(hunk.theirs)});
      }
    }
  }
  return widest;
}

// A positive dx moves back toward the line start. With widest 100, char_width 7, list_width 800
// and numbers 40, visible is 324 and the limit 700 + 16 - 324 = 392; an offset of 380 with dx -20
// therefore ends at 392, not 400.
float scrolled_offset(float offset, float dx, uint32_t widest, float char_width, float list_width, float numbers) {
  const float visible = list_width / 2 - 24 - numbers - 12;
  // When the widest line fits the difference is negative; raising it to 0 keeps the bounds in the
  // order std::clamp requires and pins the offset at 0.
  const float max = std::max(0.0f, static_cast<float>(widest) * char_width + 16 - visible);
  return std::clamp(offset - dx, 0.0f, max);
}

}  // namespace zorv_app::conflicts
