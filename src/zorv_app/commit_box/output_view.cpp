/*
 * Draws a commit's captured terminal output as a scrolling box that builds elements only for lines
 * near the viewport. On each call the raw text is parsed into styled lines, cut to the last ones
 * under the cap, and measured into a table of line tops. The scroll offset then picks a range from
 * that table. Lines in the range become elements, and one spacer on each side stands in for the
 * rest. The measuring and range functions need no window, as shaping comes in through a callback.
 */
#include "zorv_app/commit_box/output_view.h"

#include <algorithm>
#include <limits>

#include "frame/div.h"
#include "frame/text.h"
#include "frame/text_system.h"
#include "frame/window.h"
#include "zorv_app/code_lines/code_lines.h"
#include "zorv_app/commit_box/commit_box.h"

namespace zorv_app::commit_box {

using zorv_ui::theme::Theme;

namespace {

// None yields no colour instead of the theme's text colour, so a run that is only bold carries no
// colour of its own.
std::optional<frame::Hsla> span_color(OutputColor color, const Theme& theme) {
  switch (color) {
    case OutputColor::Red: return theme.danger;
    case OutputColor::Green: return theme.success;
    case OutputColor::Yellow: return theme.warning;
    case OutputColor::Blue: return theme.lane(1);
    case OutputColor::Dim: return theme.text_faint;
    case OutputColor::None: break;
  }
  return std::nullopt;
}

}  // namespace

// The result is a view into `lines`, so the vector must outlive it. A list two longer than the cap
// loses its first two lines.
std::span<const OutputLine> kept_output_lines(const std::vector<OutputLine>& lines) {
  std::span<const OutputLine> all(lines);
  return all.size() > CommitBox::kOutputLines ? all.subspan(all.size() - CommitBox::kOutputLines) : all;
}

frame::AnyElement output_line(const OutputLine& line, const Theme& theme) {
  code_lines::StyledLine styled;
  styled.text = line.text.empty() ? std::string(" ") : line.text;
  for (const OutputSpan& span : line.spans) {
    code_lines::RunStyle style;
    style.color = span_color(span.color, theme);
    if (span.bold) style.weight = frame::FontWeight::Semibold;
    styled.runs.push_back({span.start, span.end, style});
  }
  return frame::into_element(frame::div().child(code_lines::styled_line_element(std::move(styled))));
}

OutputRows output_rows(std::span<const OutputLine> lines, float width, float char_width,
                       const std::function<size_t(const std::string&)>& wrapped_rows) {
  OutputRows out;
  // One entry more than there are lines: the last holds the total height, and `visible` relies on
  // it being there even for no lines.
  out.top.reserve(lines.size() + 1);
  float y = 0;
  for (const OutputLine& line : lines) {
    out.top.push_back(y);
    // A line of n bytes is at most n monospace cells wide: most lines need no shaping to know
    // that they fit.
    size_t rows = 1;
    // With 7.2 wide cells and a width of 400, 50 bytes (360) skip shaping and 60 bytes (432) are
    // shaped. Multi-byte characters only overstate the width, which costs a shaping call but never
    // hides a wrap. A width of zero or less counts one row per line.
    if (width > 0 && static_cast<float>(line.text.size()) * char_width > width)
      rows = std::max<size_t>(1, wrapped_rows(line.text));
    y += static_cast<float>(rows) * kOutputLineHeight;
  }
  out.top.push_back(y);
  return out;
}

std::pair<size_t, size_t> OutputRows::visible(float from, float to) const {
  const size_t count = top.size() - 1;
  // The first line that ends below `from`, and the first that starts at or below `to`.
  size_t first = static_cast<size_t>(std::upper_bound(top.begin() + 1, top.end(), from) - (top.begin() + 1));
  size_t end = static_cast<size_t>(std::lower_bound(top.begin(), top.end() - 1, to) - top.begin());
  first = std::min(first, count);
  // A band that is empty or reversed gives an empty range here, not an end before its start.
  end = std::clamp(end, first, count);
  return {first, end};
}

frame::AnyElement output_view(const frame::WeakEntity<CommitBox>& box, const frame::ScrollHandle& scroll,
                              frame::Window& window, frame::App& app) {
  const Theme& theme = Theme::global(app);
  std::shared_ptr<const std::string> text;
  float char_width = 7.2f;
  if (auto strong = box.upgrade()) {
    const CommitBox& b = strong->read(app);
    if (const auto& output = b.last_output()) text = output->text;
    char_width = b.mono_char_width();
  }
  auto container = frame::div()
                       .id("commit-output")
                       .track_scroll(scroll)
                       .overflow_y_scroll()
                       .flex()
                       .flex_col()
                       .max_h(frame::px(kOutputMaxHeight))
                       .p(frame::px(kOutputPadding))
                       .rounded(8)
                       .bg(theme.field)
                       .border(1)
                       .border_color(theme.border_medium)
                       .font_family("Geist Mono")
                       .text_size(frame::px(kOutputFontSize))
                       .line_height(frame::px(kOutputLineHeight))
                       .text_color(theme.text);
  // Moves the container away, so it may run once at most; both callers return its result at once.
  auto empty = [&](std::string_view words) {
    return frame::into_element(std::move(container).child(frame::div().text_color(theme.text_faint).child(frame::text(frame::SharedString(words)))));
  };
  if (!text) return empty("Nothing yet");
  const std::vector<OutputLine> lines = terminal_output::parse(*text);
  if (lines.empty()) return empty("No output");
  const std::span<const OutputLine> kept = kept_output_lines(lines);

  // Only the lines in view (and a few beyond) become elements; the others are spacers of their
  // height, so the content is as tall as all lines and the scroll position means what it did.
  const frame::Bounds bounds = scroll.bounds();
  const float inset = kOutputPadding + 1;  // padding and border
  const float width = bounds.size.width - 2 * inset;
  // Before a layout has given a height, the tallest possible view is assumed, so enough lines are
  // built to fill it.
  const float viewport = bounds.size.height > 0 ? bounds.size.height : kOutputMaxHeight;
  frame::WindowTextSystem& shaper = window.text_system();
  const frame::Font font(frame::SharedString(std::string_view("Geist Mono")));
  const OutputRows rows = output_rows(kept, width, char_width, [&](const std::string& line) {
    const frame::TextRun run{line.size(), font, theme.text, {}, {}, {}};
    return shaper.shape(frame::SharedString(line), kOutputFontSize, {&run, 1}, width)->rows();
  });
  const float total = rows.top.back();
  // 100 one-row lines are 1500 high; with 18 of insets and a viewport of 360 the offset can reach
  // 1158. Content that fits gives 0.
  const float most = std::max(0.0f, total + 2 * inset - viewport);
  // A view at its end stays there when its lines turn out taller than the last frame thought
  // (its first frame knows no width, so nothing wraps yet).
  if (scroll.offset().y >= scroll.max_offset().y - 0.5f)
    frame::ScrollHandle(scroll).set_offset({scroll.offset().x, std::numeric_limits<float>::max()});
  const float offset = std::clamp(scroll.offset().y, 0.0f, most);
  const float overscan = kOutputOverscanLines * kOutputLineHeight;
  const auto [first, end] = rows.visible(offset - inset - overscan, offset + viewport + overscan);
  // Must not shrink: in a column limited by its maximum height, a squeezed spacer would shorten
  // the scrollable content.
  auto spacer = [](float height) { return frame::div().flex_none().h(frame::px(height)); };
  if (rows.top[first] > 0) container = std::move(container).child(spacer(rows.top[first]));
  for (size_t i = first; i < end; ++i) container = std::move(container).child(output_line(kept[i], theme));
  if (total > rows.top[end]) container = std::move(container).child(spacer(total - rows.top[end]));
  return frame::into_element(std::move(container));
}

}  // namespace zorv_app::commit_box
