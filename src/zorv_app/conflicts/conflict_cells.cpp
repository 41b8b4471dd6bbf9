/*
 * Builds the pieces of a conflict row: frame, marker, choice bar, line number, code text and the
 * row that stands for folded lines. For code text, `line_text` gets the syntax runs,
 * `emphasis_runs` splits them where emphasised ranges begin or end, and `PaintedLine` turns the
 * pieces into text runs that cover the whole line. The text sits in a clipped box, so scrolling it
 * sideways leaves the other cells in place.
 */
#include "zorv_app/conflicts/conflict_cells.h"

#include <fmt/format.h>

#include <algorithm>

#include "frame/text.h"
#include "frame/window.h"

namespace zorv_app::conflicts {

std::vector<EmphasisRun> emphasis_runs(const code_lines::StyledLine& line, std::string_view source,
                                       const std::vector<ByteRange>& ranges, frame::Hsla colour) {
  std::vector<EmphasisRun> out;
  // `ranges` count bytes of `source`. If the styled text differs from it or carries offsets, they
  // would mark the wrong bytes, so only the syntax runs are kept.
  if (ranges.empty() || line.offsets || line.text != source) {
    for (const auto& run : line.runs) out.push_back({run.start, run.end, run.style, std::nullopt});
    return out;
  }
  // Cutting at every start and end leaves pieces that are wholly inside or outside each run and
  // range. A run 0-5 with a range 3-8 gives the cuts 0, 3, 5, 8: 0-3 has the syntax style, 3-5
  // both, and 5-8 the emphasis alone.
  std::vector<uint32_t> cuts;
  for (const auto& run : line.runs) cuts.insert(cuts.end(), {run.start, run.end});
  for (const auto& [start, end] : ranges) cuts.insert(cuts.end(), {static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
  std::sort(cuts.begin(), cuts.end());
  // Equal cuts would make empty pieces.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const uint32_t a = cuts[i];
    const uint32_t b = cuts[i + 1];
    auto run = std::find_if(line.runs.begin(), line.runs.end(), [&](const auto& r) { return r.start <= a && r.end >= b; });
    const bool emphasised = std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) {
      return r.first <= a && r.second >= b;
    });
    // Pieces with neither style nor emphasis are left out; `PaintedLine` fills such gaps with the
    // base style.
    if (run == line.runs.end() && !emphasised) continue;
    out.push_back({a, b, run != line.runs.end() ? run->style : code_lines::RunStyle{},
                   emphasised ? std::optional<frame::Hsla>(colour) : std::nullopt});
  }
  return out;
}

std::string fold_text(uint32_t count) {
  return count == 1 ? std::string("\u22ef 1 line") : fmt::format("\u22ef {} lines", count);
}

frame::Div row_frame() {
  return frame::div()
      .relative()
      .flex()
      .flex_row()
      .flex_none()
      .items_center()
      .w_full()
      .h(frame::px(kConflictRowHeight))
      .overflow_hidden();
}

frame::Div marker_cell() {
  return frame::div().flex().flex_none().items_center().w(frame::px(kMarkerWidth)).pl(frame::px(8));
}

// Placed absolutely, so it takes no width in the row. The parent must be positioned, as
// `row_frame` is.
frame::Div choice_bar(const zorv_ui::theme::Theme& theme) {
  return frame::div().absolute().left(frame::px(0)).top(frame::px(0)).bottom(frame::px(0)).w(frame::px(3)).bg(
      theme.success);
}

float number_width(frame::PlatformTextSystem& text, uint32_t largest) {
  // The gap beside the column keeps the numbers apart from the text: the column needs none.
  return code_lines::number_width(text, largest, 0);
}

frame::Div line_number(uint32_t number, const zorv_ui::theme::CodeColors& code, float width) {
  return code_lines::number_box(code, width).mr(frame::px(kNumberGap)).child(frame::SharedString(fmt::format("{}", number)));
}

namespace {

struct PaintedLine {
  std::string text;
  std::vector<EmphasisRun> runs;

  // Moves the text out, so an instance can be rendered only once.
  frame::AnyElement render(frame::Window& window, frame::App&) && {
    if (runs.empty()) return frame::into_element(frame::text(frame::SharedString(std::move(text))));
    const frame::TextStyle& base = window.text_style();
    frame::ArenaVec<frame::TextRun> out;
    // A null `run` means plain text in the window's style. Otherwise only the attributes that the
    // run sets replace the base ones.
    auto push = [&](size_t len, const EmphasisRun* run) {
      if (len == 0) return;
      frame::TextRun piece{len, base.font, base.color, base.background, base.underline, base.strikethrough};
      if (run) {
        if (run->style.color) piece.color = *run->style.color;
        if (run->style.weight) piece.font.weight = *run->style.weight;
        if (run->style.italic) piece.font.style = frame::FontStyle::Italic;
        if (run->background) piece.background = *run->background;
      }
      out.emplace_back(piece);
    };
    const auto size = static_cast<uint32_t>(text.size());
    uint32_t at = 0;
    for (const EmphasisRun& r : runs) {
      const uint32_t start = std::min(r.start, size);
      const uint32_t end = std::min(r.end, size);
      // Runs are clamped to the text, and one that is empty or begins before `at` is skipped. The
      // pushed lengths thus add up to the text's size: for 10 bytes, runs 2-4 and 6-20 give 2
      // plain, 2 styled, 2 plain and 4 styled.
      if (start < at || end <= start) continue;
      push(start - at, nullptr);
      push(end - start, &r);
      at = end;
    }
    push(size - at, nullptr);
    return frame::into_element(frame::styled_text(frame::SharedString(std::move(text)), std::move(out)));
  }
};

}  // namespace

frame::Div line_text(std::string_view text, std::span<const zorv_syntax::HighlightSpan> spans,
                     const std::vector<ByteRange>& ranges, frame::Hsla colour, const zorv_ui::theme::CodeColors& code,
                     float scroll) {
  code_lines::StyledLine styled = code_lines::styled_line(text, spans, code);
  // Has to come before `styled.text` is moved into the element below, because it compares that
  // text with `text`.
  std::vector<EmphasisRun> runs = emphasis_runs(styled, text, ranges, colour);
  return frame::div()
      .flex_1()
      .min_w(frame::px(0))
      .h_full()
      .flex()
      .flex_row()
      .items_center()
      .overflow_hidden()
      .child(frame::div()
                 .flex_none()
                 .ml(frame::px(-scroll))
                 .whitespace_nowrap()
                 .text_color(code.syntax[0])
                 .child(frame::into_element(PaintedLine{std::move(styled.text), std::move(runs)})));
}

frame::Div fold_row(uint32_t count, const zorv_ui::theme::Theme& theme) {
  return row_frame()
      .font_family("Geist")
      .text_size(frame::px(11))
      .px(frame::px(16))
      .text_color(theme.text_faint)
      .child(frame::SharedString(fold_text(count)));
}

}  // namespace zorv_app::conflicts
