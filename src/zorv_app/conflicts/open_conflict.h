#pragma once

// The conflicted file the conflict view shows, with the user's choices per hunk and the rows
// drawn from them; the choice operations, how a finished load is taken in, and the texts the
// view and its notice show. Plain values, kept by the conflict actions on the UI thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_app/conflicts/conflict_rows.h"
#include "zorv_git/conflict/error.h"
#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/operation/runner/error.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_syntax/highlights.h"

namespace zorv_app::conflicts {

using zorv_git::conflict::ConflictError;
using zorv_git::conflict::ConflictFilePtr;
using zorv_git::operation::InProgressOperation;

struct ConflictLoad {
  enum class Kind : uint8_t { Loading, Failed, Loaded };
  Kind kind = Kind::Loading;
  std::string error;     // Failed
  ConflictFilePtr file;  // Loaded
};

// The syntax colouring of the ours version and the theirs version of the file, line by line
// of each version.
struct SideHighlights {
  zorv_syntax::Highlights ours;
  zorv_syntax::Highlights theirs;
};

// What a load of the open path brought back.
struct LoadAnswer {
  std::expected<std::optional<zorv_git::conflict::ConflictFile>, ConflictError> file;
  std::optional<InProgressOperation> in_progress;
};

// Two loads of one file show the same conflict: path, stages and segments equal. What the
// work tree held when each was read is not compared: a hand edit changes nothing of the
// conflict, and the shown file keeps the stamp its resolutions are checked against.
bool same_conflict(const ConflictFile& a, const ConflictFile& b);

struct OpenConflict {
  std::string path;
  Choices choices;
  std::vector<SideRow> side_rows;
  std::vector<OutputRow> output_rows;
  uint32_t largest_number = 0;  // of both row lists
  std::shared_ptr<const std::string> failure_details;
  ConflictLoad load;
  std::shared_ptr<const SideHighlights> highlights;
  std::optional<InProgressOperation> in_progress;

  explicit OpenConflict(std::string p) : path(std::move(p)) {}

  // The loaded file, when it was loaded.
  const ConflictFile* file() const { return load.kind == ConflictLoad::Kind::Loaded ? load.file.get() : nullptr; }
  // The file is loaded with a line view.
  bool has_text() const { return file() && file()->segments(); }
  size_t hunk_count() const { return choices.size(); }
  size_t undecided_count() const;
  bool fully_chosen() const;
  const ConflictHunk* hunk(size_t index) const;

  // Both row lists rebuilt from the file and the choices.
  void rebuild_rows();

  // The choice operations; each ends with the failure details cleared and the rows rebuilt,
  // also when the hunk or line does not exist.
  void toggle_line(size_t hunk, Side side, size_t line);
  void toggle_hunk_side(size_t hunk, Side side);
  void take_side_everywhere(Side side);
  void choose_nothing(size_t hunk);
  void reset_hunk(size_t hunk);
  void swap_order(size_t hunk);
  // Some hunk has lines on that side, and every such hunk has all of them chosen.
  bool side_taken_whole(Side side) const;

  // The hunk's choices, made (nothing chosen, the side first) when it had none; none when the
  // file has no such hunk.
  LineChoices* choices_for(size_t hunk, Side side);

 private:
  void changed();
};

// What taking in a load did.
enum class LoadStep : uint8_t { Ignored, Close, Failed, Kept, Replaced };

// Takes in the answer of a load made for `path` (none: the job ended without one). A file
// equal to the shown one keeps everything; any other replaces it with every hunk undecided
// and the colouring dropped.
LoadStep apply_load(OpenConflict& open, const std::string& path, std::optional<LoadAnswer> answer);

// Takes in a colouring made for `file`: only while that very file is loaded.
bool apply_highlights(OpenConflict& open, const ConflictFilePtr& file, std::shared_ptr<const SideHighlights> lit);

// The ours or theirs version of the file: the plain stretches with each hunk's side.
std::string side_version(const ConflictFile& file, Side side);

// The toolbar's count of undecided hunks.
std::string count_text(size_t undecided);
// The notice while a conflict operation runs.
std::string waiting_text(const std::string& label, const zorv_git::operation::OperationProgress* progress,
                         bool merge_tool);
// The failure toast of a conflict operation: a conflict refusal's own text, else the label,
// " failed: " and the line of the details that says why (notice::reason_line); none for a
// cancelled one.
std::optional<std::string> failure_toast(const std::string& label, const zorv_git::operation::OperationError& error,
                                         const std::string& details);

// The success text of taking a side whole.
std::string side_done_text(const ConflictFile& file, Side side);
// "Ours"/"Theirs", or the rebase's titles.
std::string side_title(Side side, bool rebase);
// "Take ours", or "Delete the file (ours)" when that side deleted it.
std::string take_side_label(const ConflictFile& file, Side side);
// The whole-file panel's reason.
std::string whole_file_reason(zorv_git::conflict::WholeOnlyReason reason);

// The hunk the next or previous step goes to from `current`: clamped, no wrap.
size_t step_target(size_t current, size_t hunks, bool forward);
// The first row of the hunk in the list.
std::optional<size_t> first_row_of(const std::vector<SideRow>& rows, size_t hunk);
std::optional<size_t> first_row_of(const std::vector<OutputRow>& rows, size_t hunk);
// The row a step scrolls to: three rows of context above the hunk's first row.
size_t scroll_row(size_t first_row);

// The widest line of the file, in characters: plain stretches by their lines, hunks by the
// wider of their two sides.
uint32_t widest_line(const ConflictFile& file);
// The horizontal offset after a wheel movement of `dx` px, kept between 0 and where the
// widest line's end (plus 16 px) meets the right edge of a side's text area.
// `numbers` is the line-number column's width.
float scrolled_offset(float offset, float dx, uint32_t widest, float char_width, float list_width,
                      float numbers = 40);

}  // namespace zorv_app::conflicts
