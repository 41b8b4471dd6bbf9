#pragma once

// Text elements: a text in the inherited text style, or a styled text made of runs. Text
// wraps at its width unless white space is "nowrap"; a one-line text with a truncation mode
// is cut at its start, middle or end with an ellipsis when it does not fit.

#include <algorithm>
#include <memory>
#include <optional>

#include "frame/arena.h"
#include "frame/element.h"
#include "frame/style.h"
#include "frame/text_system.h"

namespace frame {

class Text final : public Element {
 public:
  explicit Text(SharedString text) : text_(std::move(text)) {}
  // Runs cover the text in order; their lengths add up to the text's.
  Text&& with_runs(ArenaVec<TextRun> runs) {
    runs_ = std::move(runs);
    return std::move(*this);
  }

  // Bytes [from, to) in `color`, for a text without runs of its own; the rest keeps the text
  // style in effect, as a plain text does. The text is shaped whole, as one.
  Text&& highlight(size_t from, size_t to, Hsla color) {
    highlight_ = Highlight{std::min(from, text_.size()), std::min(std::max(from, to), text_.size()), color};
    return std::move(*this);
  }

  // No more than `width` of this text can be seen (its box is clipped there): a one-line text
  // that is not cut with an ellipsis is shaped only as far as that, and measures as far.
  Text&& visible_width(float width) {
    visible_width_ = width;
    return std::move(*this);
  }

  LayoutId request_layout(Window& window, App& app) override;
  // For an element that places this text itself, without a layout node of its own: takes the
  // text style in effect, as laying out does, and shapes the text for a box `available` wide.
  // Gives the size a layout would give it; prepaint and paint then take the bounds it is put at.
  Size<float> place(Window& window, std::optional<float> available);
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

  // The shaped text painted by the last frame (after prepaint).
  const ShapedText* shaped() const { return shaped_.get(); }

 private:
  void take_style(Window& window);
  static Measured measure(void* self, Size<std::optional<float>> known, Size<AvailableSpace> available);
  std::shared_ptr<const ShapedText> shape(std::optional<float> width, bool min_content);
  std::span<const TextRun> runs() const;
  bool cut() const;
  struct Highlight {
    size_t from = 0;
    size_t to = 0;
    Hsla color;
  };
  // The runs of a highlighted text in `style`: before, within and after the highlight.
  static size_t highlight_runs(const Highlight& h, size_t size, const TextStyle& style, TextRun (&out)[3]);

  SharedString text_;
  ArenaVec<TextRun> runs_;
  TextStyle style_;
  TextRun single_;
  std::optional<Highlight> highlight_;
  bool runs_follow_style_ = false;  // runs_ are the highlight's, in the text style in effect
  float line_height_ = 0;
  std::optional<float> visible_width_;
  Window* window_ = nullptr;
  std::shared_ptr<const ShapedText> shaped_;
  // What layout asked for last, so that measuring again at the same width shapes nothing.
  std::shared_ptr<const ShapedText> unwrapped_;
  std::optional<float> last_width_;
  bool last_min_content_ = false;
  std::shared_ptr<const ShapedText> last_;
};

inline Text text(SharedString s) { return Text(std::move(s)); }
// A styled text: its runs give fonts, colours and decorations.
inline Text styled_text(SharedString s, ArenaVec<TextRun> runs) { return Text(std::move(s)).with_runs(std::move(runs)); }

}  // namespace frame
