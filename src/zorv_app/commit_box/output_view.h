#pragma once

// The body of the "Commit output" sheet: the last commit's output as cleaned lines with their
// colours and bold runs, scrolled by the box's handle. Only the last lines are kept and only
// those in view become rows, so a hook that prints without end stays cheap to draw.

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/entity.h"
#include "frame/scroll.h"
#include "zorv_app/commit_box/terminal_output.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::commit_box {

class CommitBox;

// The lines of the output that get rows: all of them up to the cap, else the last ones.
std::span<const OutputLine> kept_output_lines(const std::vector<OutputLine>& lines);

// One output line; an empty line is drawn as one space so that it keeps its height.
frame::AnyElement output_line(const OutputLine& line, const zorv_ui::theme::Theme& theme);

inline constexpr float kOutputFontSize = 12;
inline constexpr float kOutputLineHeight = 15;  // one row of a line
inline constexpr float kOutputPadding = 8;
inline constexpr float kOutputMaxHeight = 360;
inline constexpr float kOutputOverscanLines = 8;  // drawn beyond each edge of the view

// Where each kept line starts in the view's content (from the content's top), with the
// content's height as the last entry.
struct OutputRows {
  std::vector<float> top;
  // The lines [first, end) that reach into the band [from, to) of the content.
  std::pair<size_t, size_t> visible(float from, float to) const;
};

// The rows of each line: one when its bytes fit `width` as monospace cells of `char_width`,
// else as many as `wrapped_rows` gives for its text (shaped and wrapped at `width`).
OutputRows output_rows(std::span<const OutputLine> lines, float width, float char_width,
                       const std::function<size_t(const std::string&)>& wrapped_rows);

// Only the lines in view become rows; the view's content keeps the height of all of them.
frame::AnyElement output_view(const frame::WeakEntity<CommitBox>& box, const frame::ScrollHandle& scroll,
                              frame::Window& window, frame::App& app);

}  // namespace zorv_app::commit_box
