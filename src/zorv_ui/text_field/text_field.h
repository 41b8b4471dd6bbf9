#pragma once

// The kit's text-editing entity: UTF-8 text, a selection, an input-method composition and the
// caret's blink. Every position is a byte offset on a character boundary; only the
// input-method edge speaks UTF-16. Every change ends with the entity's notification: owners
// that react to edits observe the entity and read `text()`.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "frame/app.h"
#include "frame/div.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/input_handler.h"
#include "frame/platform.h"
#include "frame/shared_string.h"
#include "frame/text_system.h"

namespace zorv_ui::text_field {

struct ByteRange {
  size_t start = 0;
  size_t end = 0;
  bool empty() const { return start == end; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The text as the field draws it. A bidirectional control (U+202A to U+202E, U+2066 to U+2069,
// U+200E, U+200F, U+061C) would reorder what is drawn around it, so that a message reads as
// something it does not hold: each is drawn as a marker, its escape ("\u202E"), and never
// applied. The text itself keeps it; a marker is one character of it, and offsets map both ways.
class ShownText {
 public:
  struct Marker {
    size_t at = 0;        // in the text
    size_t size = 0;      // its bytes in the text
    size_t shown_at = 0;  // in the shown text
    size_t shown_size = 0;
  };

  explicit ShownText(std::string_view text);

  // The text with its markers; `text` as it is when it holds none.
  const std::string& text() const { return shown_; }
  std::span<const Marker> markers() const { return markers_; }
  // Where an offset of the text is drawn.
  size_t shown_offset(size_t offset) const;
  // The offset of the text at a drawn one; inside a marker, its nearer edge.
  size_t text_offset(size_t shown) const;

 private:
  std::string shown_;
  std::vector<Marker> markers_;
};

// What the last prepaint laid out: one wrapped line per line of the shown text (none while the
// text is empty), the text area's bounds, the line height and the vertical scroll.
struct Layout {
  std::shared_ptr<const frame::ShapedText> shaped;  // null: no lines
  std::shared_ptr<const ShownText> shown;           // what was shaped; null with `shaped`
  frame::Bounds bounds;
  float line_height = 0;
  float scroll = 0;
  float max_scroll = 0;

  std::span<const frame::WrappedLine> lines() const {
    return shaped ? std::span<const frame::WrappedLine>(shaped->lines) : std::span<const frame::WrappedLine>();
  }
  // Where an offset of the text lies, and the offset of the text closest to a point: both in
  // text coordinates (line tops from 0, no scroll).
  frame::Point<float> position(size_t offset) const;
  size_t offset_at(frame::Point<float> point) const;
};

// (text length, selection start, selection end): what the blink and the scroll follow.
using EditKey = std::tuple<size_t, size_t, size_t>;

class TextFieldElement;

class TextField final : public frame::EntityInputHandler<TextField> {
 public:
  using Cx = frame::Context<TextField>;

  // Fields that hold one-line values are made with `multi_line` off; the mode never changes.
  explicit TextField(Cx& cx, bool multi_line = true);

  // Installs the default keys of the 28 text-field actions (key context "ZorvTextField").
  static void bind_keys(frame::App& app);

  // ---- What owners use
  const std::string& text() const { return text_; }
  ByteRange selection_span() const { return selection_; }
  const frame::FocusHandle& focus_handle() const { return focus_handle_; }
  bool multi_line() const { return multi_line_; }
  const frame::SharedString& placeholder() const { return placeholder_; }
  void set_placeholder(frame::SharedString placeholder) { placeholder_ = std::move(placeholder); }
  // Replaces the whole text (normalised); the caret goes to its end.
  void set_text(std::string_view text, Cx& cx);
  // The text the field would hold for `text`: CR LF becomes LF (multi-line) or a space, and
  // a single-line field turns every other LF into a space.
  std::string normalize_text(std::string_view text) const;
  // What pasting `text` inserts: pasted text may carry terminal controls (escape sequences,
  // bells, backspaces, a NUL) that nobody sees in the field but that would be kept. They are
  // dropped, and what follows a NUL stays; line breaks are normalised, and a tab becomes a
  // space in a single-line field. A multi-line field keeps line feeds and tabs only.
  std::string pasted_text(std::string_view text) const;

  // ---- State
  bool caret_at_start() const { return caret_at_start_; }
  size_t caret_offset() const { return caret_at_start_ ? selection_.start : selection_.end; }
  std::optional<ByteRange> composition_span() const { return composition_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool is_blinking() const { return static_cast<bool>(blink_task_); }
  bool drag_selecting() const { return drag_selecting_; }
  const std::optional<Layout>& laid_out() const { return laid_out_; }
  float scroll_y() const { return scroll_y_; }

  // ---- Editing operations, one per action. Up, Down and Newline give false when the field
  // does not handle them (single-line), so that the keystroke goes on outwards.
  void left(Cx& cx);
  void right(Cx& cx);
  bool up(Cx& cx);
  bool down(Cx& cx);
  void select_left(Cx& cx);
  void select_right(Cx& cx);
  void select_up(Cx& cx);
  void select_down(Cx& cx);
  void select_all(Cx& cx);
  void home(Cx& cx);
  void end(Cx& cx);
  void start(Cx& cx);
  void end_of_text(Cx& cx);
  void word_left(Cx& cx);
  void word_right(Cx& cx);
  void select_word_left(Cx& cx);
  void select_word_right(Cx& cx);
  void select_to_line_start(Cx& cx);
  void select_to_line_end(Cx& cx);
  void backspace(Cx& cx);
  void delete_forward(Cx& cx);
  void delete_word_left(Cx& cx);
  void delete_word_right(Cx& cx);
  void delete_to_line_start(Cx& cx);
  bool newline(Cx& cx);
  void copy(Cx& cx);
  void cut(Cx& cx);
  void paste(Cx& cx);

  // ---- Selection primitives
  void place_caret(size_t offset, Cx& cx);
  // Moves the caret's end of the selection; the anchor stays.
  void extend_selection_to(size_t offset, Cx& cx);
  // The offset one row above (-1) or below (+1) the caret in the last layout.
  size_t vertical_move(int direction) const;

  // ---- The one edit path: replaces `range` (UTF-16), else the composition, else the
  // selection, with the normalised text and puts the caret after it. In a single-line field a
  // lone line break changes nothing.
  void replace_input(std::optional<frame::Utf16Range> range, std::string_view text, Cx& cx);

  // ---- The input-method interface (UTF-16 offsets)
  static size_t byte_offset_of_utf16(std::string_view text, size_t utf16);
  static size_t utf16_offset_of_byte(std::string_view text, size_t byte);
  std::optional<frame::Utf16Selection> input_selection(bool ignore_disabled_input, frame::Window& window,
                                                       Cx& cx) override;
  std::optional<frame::Utf16Range> input_composition(frame::Window& window, Cx& cx) override;
  std::optional<std::string> input_text(frame::Utf16Range range, std::optional<frame::Utf16Range>& adjusted,
                                        frame::Window& window, Cx& cx) override;
  void replace_input(std::optional<frame::Utf16Range> range, std::string_view text, frame::Window& window,
                     Cx& cx) override;
  void compose_input(std::optional<frame::Utf16Range> range, std::string_view text,
                     std::optional<frame::Utf16Range> selected, frame::Window& window, Cx& cx) override;
  // Keeps the composed text as ordinary text; no notification.
  void end_composition(frame::Window& window, Cx& cx) override;
  std::optional<frame::Bounds> input_bounds(frame::Utf16Range range, const frame::Bounds& element_bounds,
                                            frame::Window& window, Cx& cx) override;
  std::optional<size_t> input_index_at(frame::Point<float> point, frame::Window& window, Cx& cx) override;
  void insert_clipboard_item(frame::ClipboardItem item, Cx& cx);

  // ---- Drawing and the pointer
  frame::Div render(frame::Window& window, Cx& cx);
  // The byte offset under a point in window coordinates (0 before the first layout).
  size_t offset_at_point(frame::Point<float> point) const;
  void pointer_press(const frame::MouseDownEvent& event, frame::Window& window, Cx& cx);
  void pointer_release();
  void pointer_drag(const frame::MouseMoveEvent& event, Cx& cx);
  void wheel_scroll(const frame::ScrollWheelEvent& event, Cx& cx);

 private:
  friend class TextFieldElement;

  EditKey edit_key() const { return {text_.size(), selection_.start, selection_.end}; }
  // Deletes the composition, else the selection.
  void delete_selection(Cx& cx);
  void restart_blink(frame::Window& window, Cx& cx);
  // Keeps an offset that comes from an older layout inside the text and on a character.
  size_t clamp_offset(size_t offset) const;

  std::string text_;
  ByteRange selection_;
  bool caret_at_start_ = false;
  std::optional<ByteRange> composition_;
  frame::SharedString placeholder_;
  frame::FocusHandle focus_handle_;
  bool multi_line_;
  bool cursor_visible_ = true;
  frame::Task<void> blink_task_;
  EditKey blink_key_{0, 0, 0};
  bool drag_selecting_ = false;
  std::optional<Layout> laid_out_;
  float scroll_y_ = 0;
  EditKey scroll_key_{static_cast<size_t>(-1), 0, 0};
};

// Boundaries in a text, from a byte offset.
size_t prev_cluster_start(std::string_view text, size_t offset);
size_t next_cluster_start(std::string_view text, size_t offset);
size_t previous_word_start(std::string_view text, size_t offset);
size_t next_word_end(std::string_view text, size_t offset);
size_t line_start(std::string_view text, size_t offset);
size_t line_end(std::string_view text, size_t offset);

// Positions in laid-out lines (line tops from 0): where a byte offset lies, and the byte
// offset closest to a point.
frame::Point<float> position_of(std::span<const frame::WrappedLine> lines, float line_height, size_t offset);
size_t offset_at(std::span<const frame::WrappedLine> lines, float line_height, frame::Point<float> point);

}  // namespace zorv_ui::text_field
