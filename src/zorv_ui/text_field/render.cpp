// Drawing the text field and driving it with the pointer.

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/window.h"
#include "zorv_ui/text_field/actions.h"
#include "zorv_ui/text_field/text_field.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::text_field {

using frame::Bounds;
using frame::Point;

// Lays out, scrolls and paints the text, the placeholder, the selection, the caret and the
// composition's underline of one field.
class TextFieldElement final : public frame::Element {
 public:
  explicit TextFieldElement(frame::Entity<TextField> field) : field_(std::move(field)) {}

  // Takes the full width offered. A multi-line field also fills the height, while a single-line
  // one is exactly one text line high, which lets the parent centre it.
  frame::LayoutId request_layout(frame::Window& window, frame::App& app) override {
    const TextField& f = app.read(field_);
    style_.size.width = frame::relative(1);
    style_.size.height =
        f.multi_line_ ? frame::relative(1) : frame::px(window.text_style().line_height_px(window.rem_size()));
    return window.request_layout(style_, {});
  }

  // Does all the measuring for a frame: shapes the text, settles the scroll position, and turns
  // the selection or caret into rectangles. It then stores the layout in the field, where pointer
  // handling reads it until the next frame.
  void prepaint(const Bounds& bounds, frame::Window& window, frame::App& app) override {
    const theme::Theme& theme = theme::Theme::global(app);
    const frame::TextStyle& style = window.text_style();
    line_height_ = style.line_height_px(window.rem_size());
    selection_color_ = theme.selection;
    caret_color_ = theme.text;

    const TextField& f = app.read(field_);
    bool empty = f.text_.empty();
    // The shown text can differ from the stored text where markers are drawn, so offsets have to
    // be mapped between the two. An empty field has nothing to map and draws its placeholder.
    std::shared_ptr<const ShownText> shown = empty ? nullptr : std::make_shared<const ShownText>(f.text_);
    frame::SharedString display = empty ? f.placeholder_ : frame::SharedString(shown->text());
    frame::Hsla color = empty ? theme.text_faint : style.color;
    runs_.clear();
    if (empty) {
      runs_.push_back(frame::TextRun{display.size(), style.font, color, std::nullopt, std::nullopt, std::nullopt});
    } else {
      text_runs(*shown, f.composition_, style.font, color, theme);
    }
    std::optional<float> wrap;
    // With no wrap width a single-line text stays on one row, and paint clips whatever runs past
    // the edge.
    if (f.multi_line_) wrap = bounds.size.width;
    painted_ = window.text_system().shape(display, style.font_size, runs_, wrap);
    if (window.records_texts()) window.record_text(display, {bounds.origin, painted_->size(line_height_)}, runs_);
    // The placeholder is painted but kept out of the stored layout, so a click on it cannot be
    // taken for an offset in the text.
    std::shared_ptr<const frame::ShapedText> queried = empty ? nullptr : painted_;
    Layout layout{queried, queried ? shown : nullptr, bounds, line_height_, 0, 0};
    std::span<const frame::WrappedLine> lines = layout.lines();

    float scroll = 0;
    float max_scroll = 0;
    if (f.multi_line_) {
      float content = 0;
      for (const frame::WrappedLine& line : lines) content += static_cast<float>(line.row_count()) * line_height_;
      // Five rows of 20 px in a field 60 px high can scroll by 40; content that fits gives 0.
      max_scroll = std::max(0.0f, content - bounds.size.height);
      scroll = f.scroll_y_;
      // Following the caret only after a change lets the user wheel away from it, since an
      // unrelated redraw would otherwise pull the view back.
      if (f.edit_key() != f.scroll_key_) {
        // The text or the selection changed: bring the caret's row into view.
        float caret_y = layout.position(f.caret_offset()).y;
        if (caret_y < scroll) {
          scroll = caret_y;
        } else if (caret_y + line_height_ > scroll + bounds.size.height) {
          // Scrolls just far enough to show the whole row: a caret at y 80 with 20 px rows in a 60
          // px field gives 40.
          scroll = caret_y + line_height_ - bounds.size.height;
        }
      }
      // Needed even when nothing was edited, because a taller field or fewer wrapped rows can
      // leave the old position past the new end.
      scroll = std::clamp(scroll, 0.0f, max_scroll);
    }
    scroll_ = scroll;

    selection_rects_.clear();
    caret_.reset();
    ByteRange sel = f.selection_;
    // A frame has either selection rectangles or a caret, not both.
    if (!sel.empty()) {
      Point<float> a = layout.position(sel.start);
      Point<float> b = layout.position(sel.end);
      a.y -= scroll;
      b.y -= scroll;
      if (a.y <= b.y) {
        // Both ends lie on row tops, so rounding only removes floating-point error. With 20 px
        // rows, ends at y 0 and y 40 give 2, and the loop draws three rectangles.
        auto rows = static_cast<int>(std::lround((b.y - a.y) / line_height_));
        for (int row = 0; row <= rows; ++row) {
          // The first row starts at the selection's start, the last row stops at its end, and rows
          // between span the full width. On a single row both conditions hold, giving just the
          // stretch from a.x to b.x.
          float left = row == 0 ? a.x : 0;
          float right = row == rows ? b.x : bounds.size.width;
          selection_rects_.push_back(
              {{left, a.y + static_cast<float>(row) * line_height_}, {right - left, line_height_}});
        }
      }
    } else {
      Point<float> c = layout.position(f.caret_offset());
      caret_ = Bounds{{c.x, c.y - scroll}, {1.5f, line_height_}};
    }

    // Set only now because the positions above were taken without scrolling and had it subtracted
    // by hand.
    layout.scroll = scroll;
    layout.max_scroll = max_scroll;
    // Remembering the edit key marks this state as already scrolled to, so the next frame keeps
    // the position unless the text or selection changes. The local scroll is written back because
    // clamping may have altered it.
    app.update(field_, [&](TextField& field, TextField::Cx&) {
      field.laid_out_ = std::move(layout);
      field.scroll_y_ = scroll;
      field.scroll_key_ = field.edit_key();
    });
  }

  // Draws what prepaint left behind, back to front: selection, then text, then caret. It also
  // registers the field as the window's input handler, tied to its focus handle, so this has to
  // happen on each paint.
  void paint(const Bounds& bounds, frame::Window& window, frame::App& app) override {
    const TextField& f = app.read(field_);
    frame::FocusHandle focus = f.focus_handle_;
    bool caret_visible = f.cursor_visible_;
    window.handle_input(
        focus, frame::ArenaBox<frame::InputHandler>::make<frame::ElementInputHandler<TextField>>(field_, bounds));
    // Scrolled rows and long single lines reach beyond the element, and the mask cuts them off at
    // its bounds.
    window.with_content_mask(bounds, [&] {
      for (const Bounds& r : selection_rects_) window.paint_rect(r.offset(bounds.origin), selection_color_);
      if (painted_) {
        float top = bounds.top() - scroll_;
        size_t offset = 0;
        for (const frame::WrappedLine& line : painted_->lines) {
          // Lines entirely below the field are not worth painting. Those above are still walked,
          // since top and offset add up from the first line.
          if (top > bounds.bottom()) break;
          line.paint({bounds.left(), top}, line_height_, frame::TextAlign::Left, bounds.size.width, runs_, offset,
                     window);
          top += static_cast<float>(line.row_count()) * line_height_;
          // The extra one is the line break, which belongs to no line. In "ab\ncd" the second line
          // therefore starts at 3, and the runs, which count bytes of the whole text, stay
          // aligned.
          offset += line.len() + 1;
        }
      }
      // The blink state alone is not enough: it is left on while the field has no focus.
      if (caret_ && caret_visible && focus.is_focused(window)) {
        window.paint_rect(caret_->offset(bounds.origin), caret_color_);
      }
    });
  }

 private:
  // The runs of the shown text: the text's colour, the composition underlined, each marker in
  // the warning colour on a tint, so that it reads as no character that was typed.
  void text_runs(const ShownText& shown, std::optional<ByteRange> composition, const frame::Font& font,
                 frame::Hsla color, const theme::Theme& theme) {
    std::optional<ByteRange> underlined;
    // The composition is given in offsets of the stored text, but runs are measured in the shown
    // text, where markers may have shifted it.
    if (composition) underlined = ByteRange{shown.shown_offset(composition->start), shown.shown_offset(composition->end)};
    size_t at = 0;
    // Adds runs from the current position up to a given end, splitting them where the composition
    // starts or stops. With 9 bytes, no markers and a composition at 3 to 5, the runs are 3, 2 and
    // 4 bytes long, the middle one underlined.
    auto add_until = [&](size_t to, bool marker) {
      while (at < to) {
        size_t stop = to;
        bool under = false;
        if (underlined && at < underlined->start) {
          stop = std::min(stop, underlined->start);
        } else if (underlined && at < underlined->end) {
          stop = std::min(stop, underlined->end);
          under = true;
        }
        frame::TextRun r{stop - at, font, marker ? theme.warning : color, std::nullopt, std::nullopt, std::nullopt};
        if (marker) r.background = theme.fill;
        if (under) r.underline = frame::Decoration{1, r.color, false};
        runs_.push_back(r);
        at = stop;
      }
    };
    // The position only moves forward, so the markers must come in ascending order without
    // overlapping. Adjacent markers simply add no run between them.
    for (const ShownText::Marker& m : shown.markers()) {
      add_until(m.shown_at, false);
      add_until(m.shown_at + m.shown_size, true);
    }
    // Covers the rest after the last marker, so that the run lengths add up to the whole shown
    // text.
    add_until(shown.text().size(), false);
  }

  frame::Entity<TextField> field_;
  frame::Style style_;
  // From prepaint to paint.
  float line_height_ = 0;
  // How far the content is moved up, in pixels; paint subtracts it from each line's top, while the
  // rectangles below already include it.
  float scroll_ = 0;
  frame::Hsla selection_color_;
  frame::Hsla caret_color_;
  // Used both for shaping and for painting, so it must not change between the two.
  std::vector<frame::TextRun> runs_;
  // Shared with the layout stored in the field, except when it holds the placeholder.
  std::shared_ptr<const frame::ShapedText> painted_;
  std::vector<Bounds> selection_rects_;  // relative to the element's origin
  std::optional<Bounds> caret_;
};

namespace {

using Op = void (TextField::*)(TextField::Cx&);
using MaybeOp = bool (TextField::*)(TextField::Cx&);

// The listener of an action: runs the operation on the field.
auto run(TextField::Cx& cx, Op op) {
  // The action parameter is generic, so one helper serves every action type; the operation itself
  // never sees the action.
  return cx.listener([op](TextField& field, const auto&, frame::Window&, TextField::Cx& fcx) { (field.*op)(fcx); });
}

// Same, for an operation that may leave the action to enclosing key contexts.
auto run_or_pass(TextField::Cx& cx, MaybeOp op) {
  return cx.listener([op](TextField& field, const auto&, frame::Window&, TextField::Cx& fcx) {
    // False means the field had no use for the action, as with Enter in a single-line field, and
    // propagating hands it to the enclosing contexts.
    if (!(field.*op)(fcx)) fcx.app().propagate();
  });
}

}  // namespace

// Builds the element tree for one frame: a focusable container that maps actions and pointer
// events to the field's operations, with the drawing left to a TextFieldElement inside it.
frame::Div TextField::render(frame::Window& window, Cx& cx) {
  if (focus_handle_.is_focused(window)) {
    // A redraw without an edit leaves a running blink alone, so its rhythm is not disturbed.
    if (!blink_task_ || edit_key() != blink_key_) restart_blink(window, cx);
  } else {
    // Dropping the task ends the blinking, and the caret is left visible so that it shows at once
    // when focus returns.
    blink_task_ = {};
    cursor_visible_ = true;
  }
  using namespace actions;
  frame::Div root = frame::div();
  root.flex()
      .w_full()
      .h_full()
      .key_context("ZorvTextField")
      .track_focus(focus_handle_)
      .cursor_text()
      .on_action<Backspace>(run(cx, &TextField::backspace))
      .on_action<Delete>(run(cx, &TextField::delete_forward))
      .on_action<Left>(run(cx, &TextField::left))
      .on_action<Right>(run(cx, &TextField::right))
      .on_action<Up>(run_or_pass(cx, &TextField::up))
      .on_action<Down>(run_or_pass(cx, &TextField::down))
      .on_action<SelectLeft>(run(cx, &TextField::select_left))
      .on_action<SelectRight>(run(cx, &TextField::select_right))
      .on_action<SelectUp>(run(cx, &TextField::select_up))
      .on_action<SelectDown>(run(cx, &TextField::select_down))
      .on_action<SelectAll>(run(cx, &TextField::select_all))
      .on_action<Home>(run(cx, &TextField::home))
      .on_action<End>(run(cx, &TextField::end))
      .on_action<Newline>(run_or_pass(cx, &TextField::newline))
      .on_action<Paste>(run(cx, &TextField::paste))
      .on_action<Copy>(run(cx, &TextField::copy))
      .on_action<Cut>(run(cx, &TextField::cut))
      .on_action<WordLeft>(run(cx, &TextField::word_left))
      .on_action<WordRight>(run(cx, &TextField::word_right))
      .on_action<SelectWordLeft>(run(cx, &TextField::select_word_left))
      .on_action<SelectWordRight>(run(cx, &TextField::select_word_right))
      .on_action<DeleteWordLeft>(run(cx, &TextField::delete_word_left))
      .on_action<DeleteWordRight>(run(cx, &TextField::delete_word_right))
      .on_action<SelectToLineStart>(run(cx, &TextField::select_to_line_start))
      .on_action<SelectToLineEnd>(run(cx, &TextField::select_to_line_end))
      .on_action<Start>(run(cx, &TextField::start))
      .on_action<End_>(run(cx, &TextField::end_of_text))
      .on_action<DeleteToLineStart>(run(cx, &TextField::delete_to_line_start))
      .on_mouse_down(frame::MouseButton::Left,
                     cx.listener([](TextField& f, const frame::MouseDownEvent& e, frame::Window& w, Cx& fcx) {
                       f.pointer_press(e, w, fcx);
                     }))
      .on_mouse_up(frame::MouseButton::Left, cx.listener([](TextField& f, const frame::MouseUpEvent&, frame::Window&,
                                                            Cx&) { f.pointer_release(); }))
      .on_mouse_up_out(frame::MouseButton::Left, cx.listener([](TextField& f, const frame::MouseUpEvent&,
                                                                frame::Window&, Cx&) { f.pointer_release(); }))
      .on_mouse_move(cx.listener(
          [](TextField& f, const frame::MouseMoveEvent& e, frame::Window&, Cx& fcx) { f.pointer_drag(e, fcx); }));
  // A single-line field does not take the wheel at all, and its one-line element is centred in
  // whatever height the container gets.
  if (multi_line_) {
    root.on_scroll_wheel(cx.listener(
        [](TextField& f, const frame::ScrollWheelEvent& e, frame::Window&, Cx& fcx) { f.wheel_scroll(e, fcx); }));
  } else {
    root.items_center();
  }
  // The element is made anew each time, so anything that must outlast a frame, such as the scroll
  // position, lives in the field.
  root.child(TextFieldElement(cx.entity()));
  return root;
}

// Turns a window position into a byte offset using the last layout. Before the first layout, or
// with no text, it is 0.
size_t TextField::offset_at_point(Point<float> point) const {
  if (!laid_out_ || text_.empty()) return 0;
  const Bounds& b = laid_out_->bounds;
  // Adding the scroll gives a position in the whole content: with the field's top at 20 and a
  // scroll of 40, a click at y 25 is at 45.
  Point<float> local{point.x - b.left(), point.y - b.top() + laid_out_->scroll};
  // The text may have changed since it was laid out, so the offset is clamped to the text as it is
  // now.
  return clamp_offset(laid_out_->offset_at(local));
}

void TextField::pointer_press(const frame::MouseDownEvent& event, frame::Window& window, Cx& cx) {
  if (!focus_handle_.is_focused(window)) focus_handle_.focus(window);
  // Set even for a shift-click, so moving on with the button held extends the selection either
  // way.
  drag_selecting_ = true;
  size_t offset = offset_at_point(event.position);
  // The click count is not consulted: a double click selects no more than a single one.
  if (event.modifiers.shift) {
    extend_selection_to(offset, cx);
  } else {
    place_caret(offset, cx);
  }
}

// Also called when the button goes up outside the field; otherwise the selection would keep
// following the pointer afterwards.
void TextField::pointer_release() { drag_selecting_ = false; }

void TextField::pointer_drag(const frame::MouseMoveEvent& event, Cx& cx) {
  // Moves count only after a press inside the field, so passing over it with the pointer selects
  // nothing.
  if (drag_selecting_) extend_selection_to(offset_at_point(event.position), cx);
}

void TextField::wheel_scroll(const frame::ScrollWheelEvent& event, Cx& cx) {
  if (!laid_out_) return;
  // Wheels that report lines rather than pixels are converted with the row height of the last
  // layout.
  float dy = event.delta.in_pixels(laid_out_->line_height).y;
  // A negative delta scrolls down: from 30 with a delta of -20 and a maximum of 40, the result is
  // 40.
  float next = std::clamp(scroll_y_ - dy, 0.0f, laid_out_->max_scroll);
  if (next == scroll_y_) return;  // at an end: the enclosing elements may scroll
  scroll_y_ = next;
  // Keeps an enclosing scroll area from moving as well while the field still has room to scroll.
  cx.app().stop_propagation();
  cx.notify();
}

}  // namespace zorv_ui::text_field
