#include "frame/text.h"

#include "frame/window.h"

namespace frame {

std::span<const TextRun> Text::runs() const {
  if (!runs_.empty()) return {runs_.begin(), runs_.size()};
  return {&single_, 1};
}

namespace {
// A text is a leaf with no style of its own: its box is its content.
const Style& leaf_style() {
  static const Style style;
  return style;
}
// How far a box may fall short of its text before the text is cut or wrapped.
constexpr float kCutTolerance = 0.05f;
}  // namespace

size_t Text::highlight_runs(const Highlight& h, size_t size, const TextStyle& style, TextRun (&out)[3]) {
  size_t n = 0;
  auto add = [&](size_t len, Hsla color) {
    if (len > 0) out[n++] = TextRun{len, style.font, color, style.background, style.underline, style.strikethrough};
  };
  add(h.from, style.color);
  add(h.to - h.from, h.color);
  add(size - h.to, style.color);
  return n;
}

void Text::take_style(Window& window) {
  window_ = &window;
  style_ = window.text_style();
  line_height_ = style_.line_height_px(window.rem_size());
  single_ = TextRun{text_.size(), style_.font, style_.color, style_.background, style_.underline, style_.strikethrough};
  if (highlight_ && runs_.empty()) {
    TextRun parts[3];
    const size_t n = highlight_runs(*highlight_, text_.size(), style_, parts);
    runs_.reserve(n);
    for (size_t i = 0; i < n; ++i) runs_.push_back(std::move(parts[i]));
    runs_follow_style_ = n > 0;
  }
}

LayoutId Text::request_layout(Window& window, App&) {
  take_style(window);
  return window.request_measured_layout(leaf_style(), &Text::measure, this);
}

Size<float> Text::place(Window& window, std::optional<float> available) {
  take_style(window);
  return shape(available, false)->size(line_height_);
}

std::shared_ptr<const ShapedText> Text::shape(std::optional<float> width, bool min_content) {
  if (last_ && last_width_ == width && last_min_content_ == min_content) return last_;
  WindowTextSystem& ts = window_->text_system();
  if (!unwrapped_) {
    const bool start_only = style_.white_space == WhiteSpace::NoWrap && style_.truncate == Truncate::None;
    unwrapped_ = ts.shape(text_, style_.font_size, runs(), std::nullopt, Truncate::None, 0,
                          start_only ? visible_width_ : std::nullopt);
  }
  std::shared_ptr<const ShapedText> out = unwrapped_;
  if (style_.white_space == WhiteSpace::NoWrap) {
    // The layout hands a box sized to the text back with float error: only a real shortfall cuts.
    if (style_.truncate != Truncate::None && width && unwrapped_->width() > *width + kCutTolerance) {
      out = ts.shape(text_, style_.font_size, runs(), std::nullopt, style_.truncate, *width);
    }
  } else if (width || min_content) {
    float w = width.value_or(0);
    if (unwrapped_->width() > w + kCutTolerance) out = ts.shape(text_, style_.font_size, runs(), w);
  }
  last_width_ = width;
  last_min_content_ = min_content;
  last_ = out;
  return out;
}

Measured Text::measure(void* self, Size<std::optional<float>> known, Size<AvailableSpace> available) {
  Text& t = *static_cast<Text*>(self);
  std::optional<float> width = known.width;
  bool min_content = false;
  if (!width) {
    if (available.width.is_definite()) {
      width = available.width.value;
    } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
      min_content = true;
    }
  }
  if (min_content && t.style_.white_space == WhiteSpace::NoWrap && t.style_.truncate != Truncate::None) {
    // A text that is cut with an ellipsis can shrink to nothing.
    return {{0, t.line_height_}, std::nullopt};
  }
  auto shaped = t.shape(width, min_content);
  Measured m;
  m.size = shaped->size(t.line_height_);
  if (!shaped->lines.empty()) {
    const LineLayout& l = shaped->lines[0].layout();
    m.baseline = (t.line_height_ - (l.ascent + l.descent)) / 2 + l.ascent;
  }
  return m;
}

// Whether the shaping shows a cut text with runs of its own. A shaping found again for an
// equal text made in another frame has another storage but the same content: not cut.
bool Text::cut() const {
  return shaped_->prefix || (!shaped_->text.same_storage(text_) && shaped_->text.view() != text_.view());
}

void Text::prepaint(const Bounds& bounds, Window& window, App&) {
  shaped_ = shape(bounds.size.width, false);
  if (window.records_texts() && shaped_) {
    std::span<const TextRun> shown = runs_.empty() ? std::span<const TextRun>() : std::span<const TextRun>(runs());
    // A text shaped only as far as it shows is recorded whole.
    const SharedString& recorded = shaped_->prefix ? text_ : shaped_->text;
    if (cut() && !runs_.empty() && !shaped_->prefix) shown = shaped_->runs;
    TextRun plain{recorded.size(), {}, window.text_style().color, {}, {}, {}};
    if (shown.empty()) shown = {&plain, 1};
    window.record_text(recorded, {bounds.origin, shaped_->size(line_height_)}, shown);
  }
}

void Text::paint(const Bounds& bounds, Window& window, App&) {
  if (!shaped_) return;
  const TextStyle& now = window.text_style();
  std::span<const TextRun> runs;
  TextRun painted;
  TextRun highlighted[3];
  const bool cut = this->cut();
  if (runs_follow_style_ && (!cut || shaped_->prefix)) {
    // As a plain text: the runs in the text style in effect now. A start shaped alone keeps
    // the offsets of the whole text, so the whole text's runs colour it.
    runs = {highlighted, highlight_runs(*highlight_, text_.size(), now, highlighted)};
  } else if (runs_.empty()) {
    // One run in the text style in effect now (which may follow the pointer).
    painted = TextRun{shaped_->text.size(), now.font, now.color, now.background, now.underline, now.strikethrough};
    runs = {&painted, 1};
  } else if (!cut) {
    runs = this->runs();
  } else {
    runs = shaped_->runs;
  }
  // Only the lines the mask lets through are painted (a row's glyphs may reach a line beyond
  // it): a long text in a small scrolled box would otherwise put all its glyphs in the scene.
  const Bounds& mask = window.content_mask();
  const float from = mask.top() - line_height_, to = mask.bottom() + line_height_;
  float y = bounds.origin.y;
  size_t offset = 0;
  for (const WrappedLine& line : shaped_->lines) {
    if (y >= to) break;
    const float height = line_height_ * static_cast<float>(line.row_count());
    if (y + height > from)
      line.paint({bounds.origin.x, y}, line_height_, now.align, bounds.size.width, runs, offset, window);
    y += height;
    offset += line.len() + 1;
  }
}

}  // namespace frame
