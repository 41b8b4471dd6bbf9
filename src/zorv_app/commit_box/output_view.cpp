#include "zorv_app/commit_box/output_view.h"

#include "frame/div.h"
#include "frame/text.h"
#include "zorv_app/commit_box/commit_box.h"
#include "zorv_app/rows/rows.h"

namespace zorv_app::commit_box {

using zorv_ui::theme::Theme;

namespace {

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

std::span<const OutputLine> kept_output_lines(const std::vector<OutputLine>& lines) {
  std::span<const OutputLine> all(lines);
  return all.size() > CommitBox::kOutputLines ? all.subspan(all.size() - CommitBox::kOutputLines) : all;
}

frame::AnyElement output_line(const OutputLine& line, const Theme& theme) {
  rows::StyledLine styled;
  styled.text = line.text.empty() ? std::string(" ") : line.text;
  for (const OutputSpan& span : line.spans) {
    rows::RunStyle style;
    style.color = span_color(span.color, theme);
    if (span.bold) style.weight = frame::FontWeight::Semibold;
    styled.runs.push_back({span.start, span.end, style});
  }
  return frame::into_element(frame::div().child(rows::styled_line_element(std::move(styled))));
}

frame::AnyElement output_view(const frame::WeakEntity<CommitBox>& box, const frame::ScrollHandle& scroll,
                              frame::Window&, frame::App& app) {
  const Theme& theme = Theme::global(app);
  std::shared_ptr<const std::string> text;
  if (auto strong = box.upgrade()) {
    if (const auto& output = strong->read(app).last_output()) text = output->text;
  }
  auto container = frame::div()
                       .id("commit-output")
                       .track_scroll(scroll)
                       .overflow_y_scroll()
                       .flex()
                       .flex_col()
                       .max_h(frame::px(360))
                       .p(frame::px(8))
                       .rounded(8)
                       .bg(theme.field)
                       .border(1)
                       .border_color(theme.border_medium)
                       .font_family("Geist Mono")
                       .text_size(frame::px(12))
                       .text_color(theme.text);
  auto empty = [&](std::string_view words) {
    return frame::into_element(std::move(container).child(frame::div().text_color(theme.text_faint).child(frame::text(frame::SharedString(words)))));
  };
  if (!text) return empty("Nothing yet");
  const std::vector<OutputLine> lines = terminal_output::parse(*text);
  if (lines.empty()) return empty("No output");
  for (const OutputLine& line : kept_output_lines(lines)) container = std::move(container).child(output_line(line, theme));
  return frame::into_element(std::move(container));
}

}  // namespace zorv_app::commit_box
