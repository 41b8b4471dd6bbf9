#include "zorv_app/code_lines/code_lines.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/text.h"
#include "frame/window.h"

namespace zorv_app::code_lines {
namespace {

constexpr uint32_t kMaxMapEntries = 8001;
constexpr size_t kMaxTextBytes = 2016;
constexpr std::string_view kEllipsis = "\u2026";
constexpr char kNumberFamily[] = "Geist Mono";

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the character that starts with `lead`; a stray byte counts alone.
size_t char_length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

bool boundary(std::string_view line, uint32_t at) {
  if (at == 0 || at == line.size()) return true;
  return at < line.size() && !continuation(line[at]);
}

uint32_t saturating_inc(uint32_t v) { return v == std::numeric_limits<uint32_t>::max() ? v : v + 1; }

frame::Hsla syntax(const CodeColors& c, size_t slot) { return c.syntax[slot]; }

}  // namespace

RunStyle token_style(TokenKind kind, const CodeColors& colors) {
  // Palette slots: foreground, comment, keyword, string, number, function, type, variable,
  // constant, punctuation.
  switch (kind) {
    case TokenKind::Comment: return {syntax(colors, 1), std::nullopt, false};
    case TokenKind::Keyword:
    case TokenKind::Tag: return {syntax(colors, 2), std::nullopt, false};
    case TokenKind::String: return {syntax(colors, 3), std::nullopt, false};
    case TokenKind::Escape:
    case TokenKind::Number:
    case TokenKind::Constant: return {syntax(colors, 4), std::nullopt, false};
    case TokenKind::Function:
    case TokenKind::Link: return {syntax(colors, 5), std::nullopt, false};
    case TokenKind::Type: return {syntax(colors, 6), std::nullopt, false};
    case TokenKind::Property: return {syntax(colors, 7), std::nullopt, false};
    case TokenKind::Attribute: return {syntax(colors, 8), std::nullopt, false};
    case TokenKind::Operator:
    case TokenKind::Punctuation: return {syntax(colors, 9), std::nullopt, false};
    case TokenKind::Title: return {syntax(colors, 2), frame::FontWeight::Semibold, false};
    case TokenKind::Emphasis: return {std::nullopt, std::nullopt, true};
    case TokenKind::Strong: return {std::nullopt, frame::FontWeight::Semibold, false};
  }
  return {};
}

StyledLine styled_line(std::string_view line, std::span<const HighlightSpan> spans, const CodeColors& colors) {
  StyledLine out;
  const bool plain = line.size() <= kMaxColumns && line.find('\t') == std::string_view::npos;
  if (plain) {
    out.text = std::string(line);
  } else {
    out.text.reserve(std::min(line.size() + 16, kMaxTextBytes));
    std::vector<uint32_t>& map = out.offsets.emplace();
    map.reserve(std::min<size_t>(line.size() + 1, kMaxMapEntries));
    uint32_t column = 0;
    size_t i = 0;
    while (i < line.size()) {
      if (column >= kMaxColumns) break;
      const size_t n = std::min(char_length(line[i]), line.size() - i);
      const auto at = static_cast<uint32_t>(out.text.size());
      for (size_t k = 0; k < n; ++k) map.push_back(at);
      if (line[i] == '\t') {
        const uint32_t spaces = 4 - column % 4;
        out.text.append(spaces, ' ');
        column += spaces;
      } else {
        out.text.append(line.substr(i, n));
        column += 1;
      }
      i += n;
    }
    const auto kept = static_cast<uint32_t>(out.text.size());
    if (i < line.size()) out.text += kEllipsis;
    map.push_back(kept);
  }

  const auto full = static_cast<uint32_t>(out.text.size());
  auto mapped = [&](uint32_t o) -> uint32_t {
    if (!out.offsets) return o;
    return o < out.offsets->size() ? (*out.offsets)[o] : full;
  };
  uint32_t previous_end = 0;
  for (const HighlightSpan& span : spans) {
    if (span.start != 0 && !boundary(line, span.start)) continue;
    if (span.end != 0 && !boundary(line, span.end)) continue;
    const uint32_t start = mapped(span.start);
    const uint32_t end = mapped(span.end);
    if (start < previous_end || start >= end) continue;
    out.runs.push_back({start, end, token_style(span.kind, colors)});
    previous_end = end;
  }
  return out;
}

uint32_t line_columns(std::string_view text) {
  uint32_t column = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\t') {
      column += 4 - column % 4;
      ++i;
    } else {
      column += 1;
      i += std::min(char_length(text[i]), text.size() - i);
    }
    if (column > kMaxColumns) return kMaxColumns + 1;
  }
  return column;
}

std::string hunk_header_text(uint32_t old_start, uint32_t old_count, uint32_t new_start, uint32_t new_count) {
  const uint32_t old_shown = old_count != 0 ? saturating_inc(old_start) : old_start;
  const uint32_t new_shown = new_count != 0 ? saturating_inc(new_start) : new_start;
  return fmt::format("@@ -{},{} +{},{} @@", old_shown, old_count, new_shown, new_count);
}

std::pair<std::string, std::string> split_hunk_texts(std::string_view header) {
  const size_t at = header.find(" +");
  if (at == std::string_view::npos) return {std::string(header), {}};
  return {std::string(header.substr(0, at)), "+" + std::string(header.substr(at + 2))};
}

SideLine side_line(const RowContext& cx, Side side, uint32_t index) {
  const FileText* text = side == Side::Old ? cx.old_text : cx.new_text;
  const Highlights* highlights = side == Side::Old ? cx.old_highlights : cx.new_highlights;
  SideLine out;
  if (text) out.text = text->line(index);
  if (highlights) out.spans = highlights->line(index);
  return out;
}

frame::AnyElement styled_line_element(StyledLine line) {
  struct LineText {
    StyledLine line;
    frame::AnyElement render(frame::Window& window, frame::App&) && {
      const frame::TextStyle& base = window.text_style();
      frame::ArenaVec<frame::TextRun> runs;
      auto push = [&](size_t len, const RunStyle* style) {
        if (len == 0) return;
        frame::TextRun run{len, base.font, base.color, base.background, base.underline, base.strikethrough};
        if (style) {
          if (style->color) run.color = *style->color;
          if (style->weight) run.font.weight = *style->weight;
          if (style->italic) run.font.style = frame::FontStyle::Italic;
        }
        runs.emplace_back(run);
      };
      const auto size = static_cast<uint32_t>(line.text.size());
      uint32_t at = 0;
      for (const HighlightRun& r : line.runs) {
        const uint32_t start = std::min(r.start, size);
        const uint32_t end = std::min(r.end, size);
        if (start < at || end <= start) continue;
        push(start - at, nullptr);
        push(end - start, &r.style);
        at = end;
      }
      if (line.runs.empty()) return frame::into_element(frame::text(frame::SharedString(std::move(line.text))));
      push(size - at, nullptr);
      return frame::into_element(frame::styled_text(frame::SharedString(std::move(line.text)), std::move(runs)));
    }
  };
  return frame::into_element(LineText{std::move(line)});
}

frame::Font number_font() {
  frame::Font font{frame::SharedString(kNumberFamily)};
  font.features.add("tnum");
  return font;
}

float number_text_width(frame::PlatformTextSystem& text, uint64_t number) {
  const std::string digits = fmt::format("{}", number);
  const frame::FontRun run{digits.size(), text.font_id(number_font())};
  return text.layout_line(digits, kNumberFontSize, std::span<const frame::FontRun>(&run, 1)).width;
}

float number_width(frame::PlatformTextSystem& text, uint64_t largest, float padding) {
  // Whole pixels, and one to spare: a glyph placed on the pixel grid moves by up to half of one.
  return std::max(kLineNumberWidth, std::ceil(number_text_width(text, largest) + padding) + 1);
}

frame::Div number_box(const CodeColors& code, float width) {
  return frame::h_flex()
      .flex_none()
      .justify_end()
      .w(frame::px(width))
      .whitespace_nowrap()
      .font_family(kNumberFamily)
      .text_size(frame::px(kNumberFontSize))
      .font_feature("tnum")
      .text_color(code.text_faint);
}

frame::Div line_number(const CodeColors& code, bool shown, uint32_t line, float width) {
  frame::Div cell = number_box(code, width).pr(frame::px(kNumberPadding));
  if (shown) cell = std::move(cell).child(frame::SharedString(fmt::format("{}", saturating_inc(line))));
  return cell;
}

frame::Div line_text(const RowContext& cx, Side side, uint32_t line) {
  const SideLine source = side_line(cx, side, line);
  return frame::h_flex()
      .flex_1()
      .min_w(frame::px(0))
      .h_full()
      .overflow_x_hidden()
      .child(frame::div()
                 .flex_none()
                 .ml(frame::px(-cx.offset))
                 .whitespace_nowrap()
                 .text_color(cx.code.syntax[0])
                 .child(styled_line_element(styled_line(source.text, source.spans, cx.code))));
}

namespace {

frame::Div sign_cell(const RowContext& cx, Tint tint) {
  frame::Div cell = frame::div().flex_none().w(frame::px(kSignWidth)).whitespace_nowrap();
  switch (tint) {
    case Tint::Added: return std::move(cell).text_color(cx.theme->success).child("+");
    case Tint::Removed: return std::move(cell).text_color(cx.theme->danger).child("\u2212");
    case Tint::Context: return std::move(cell).text_color(cx.code.text_faint);
  }
  return cell;
}

frame::Div row_box() { return frame::h_flex().flex_none().w_full().h(frame::px(kRowHeight)).whitespace_nowrap(); }

}  // namespace

frame::AnyElement diff_row(const DiffRow& row, const RowContext& cx) {
  using Kind = zorv_git::diff::text::DiffRowKind;
  const auto& v = row.values;
  switch (row.kind) {
    case Kind::Header:
      return frame::into_element(row_box()
                                     .px(frame::px(16))
                                     .bg(cx.code.overlay_alt)
                                     .text_color(cx.code.text_muted)
                                     .child(frame::SharedString(hunk_header_text(v[0], v[1], v[2], v[3]))));
    case Kind::Context:
      return frame::into_element(row_box()
                                     .child(line_number(cx.code, true, v[0], cx.number_width))
                                     .child(line_number(cx.code, true, v[1], cx.number_width))
                                     .child(sign_cell(cx, Tint::Context))
                                     .child(line_text(cx, Side::New, v[1])));
    case Kind::Removed:
      return frame::into_element(row_box()
                                     .bg(cx.code.removed_tint)
                                     .child(line_number(cx.code, true, v[0], cx.number_width))
                                     .child(line_number(cx.code, false, 0, cx.number_width))
                                     .child(sign_cell(cx, Tint::Removed))
                                     .child(line_text(cx, Side::Old, v[0])));
    case Kind::Added:
      return frame::into_element(row_box()
                                     .bg(cx.code.added_tint)
                                     .child(line_number(cx.code, false, 0, cx.number_width))
                                     .child(line_number(cx.code, true, v[0], cx.number_width))
                                     .child(sign_cell(cx, Tint::Added))
                                     .child(line_text(cx, Side::New, v[0])));
  }
  return frame::into_element(row_box());
}

frame::Div split_half(const RowContext& cx, Side side, bool present, uint32_t line, Tint tint) {
  frame::Div half = frame::h_flex().flex_1().min_w(frame::px(0)).h_full();
  if (!present) return std::move(half).bg(cx.code.overlay);
  if (tint == Tint::Added) half = std::move(half).bg(cx.code.added_tint);
  if (tint == Tint::Removed) half = std::move(half).bg(cx.code.removed_tint);
  return std::move(half).child(line_number(cx.code, true, line, cx.number_width)).child(line_text(cx, side, line));
}

frame::Div split_hunk_half(const CodeColors& code, std::string text) {
  return frame::h_flex()
      .flex_1()
      .min_w(frame::px(0))
      .h_full()
      .px(frame::px(16))
      .bg(code.overlay_alt)
      .text_color(code.text_muted)
      .child(frame::SharedString(std::move(text)));
}

frame::AnyElement split_row(const SplitRow& row, const RowContext& cx) {
  using Kind = zorv_git::diff::text::SplitRowKind;
  const frame::Length fraction = frame::relative(cx.split_fraction);
  auto left = [&](frame::Div half) {
    return std::move(half).flex_grow(0).flex_shrink(0).flex_basis(fraction).w(fraction);
  };
  auto right = [&](frame::Div half) { return std::move(half).border_l(1).border_l_color(cx.theme->border); };
  const auto& v = row.values;
  switch (row.kind) {
    case Kind::Header: {
      auto [old_half, new_half] = split_hunk_texts(hunk_header_text(v[0], v[1], v[2], v[3]));
      return frame::into_element(row_box()
                                     .child(left(split_hunk_half(cx.code, std::move(old_half))))
                                     .child(right(split_hunk_half(cx.code, std::move(new_half)))));
    }
    case Kind::Context:
      return frame::into_element(row_box()
                                     .child(left(split_half(cx, Side::Old, true, v[0], Tint::Context)))
                                     .child(right(split_half(cx, Side::New, true, v[1], Tint::Context))));
    case Kind::Pair: {
      const auto old_line = row.old_line();
      const auto new_line = row.new_line();
      return frame::into_element(
          row_box()
              .child(left(split_half(cx, Side::Old, old_line.has_value(), old_line.value_or(0), Tint::Removed)))
              .child(right(split_half(cx, Side::New, new_line.has_value(), new_line.value_or(0), Tint::Added))));
    }
  }
  return frame::into_element(row_box());
}

}  // namespace zorv_app::code_lines
