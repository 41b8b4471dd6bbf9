#pragma once

// The body of the "Commit output" sheet: the last commit's output as cleaned lines with their
// colours and bold runs, scrolled by the box's handle. Only the last lines become rows, so a
// hook that prints without end stays cheap to draw.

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

frame::AnyElement output_view(const frame::WeakEntity<CommitBox>& box, const frame::ScrollHandle& scroll,
                              frame::Window& window, frame::App& app);

}  // namespace zorv_app::commit_box
