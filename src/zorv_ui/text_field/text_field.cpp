/*
 * Carries out a text field's edits, caret moves, clipboard operations and caret blink, and maps
 * offsets between the text and what is drawn. Moves find a target with the boundary functions, or
 * with the last layout for up and down, and hand it to place_caret or extend_selection_to. Typing,
 * deleting and pasting come together in replace_input, which changes the text, selection and
 * composition in one go and then notifies. Offsets are bytes of the real text; ShownText
 * translates them wherever a bidirectional control is drawn as a longer marker.
 */
#include "zorv_ui/text_field/text_field.h"

#include "zorv_base/utf8.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "frame/fonts/unicode.h"
#include "frame/window.h"
#include "zorv_ui/components/shown_name.h"

namespace zorv_ui::text_field {

namespace {

// The time between two toggles, so a full cycle of shown and hidden takes 1060 ms.
constexpr auto kBlinkInterval = std::chrono::milliseconds(530);

// UTF-8 bytes after a character's first have the form 10xxxxxx, so the top two bits tell them from
// a start.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The start of the character that ends at `offset`.
size_t char_before(std::string_view text, size_t offset) {
  // Steps back over continuation bytes, then once more over the lead byte. With E2 80 AE at bytes
  // 5 to 7, offset 8 goes to 7, to 6, and gives 5. At offset 0 the result is 0.
  size_t i = offset;
  while (i > 0 && is_continuation(static_cast<unsigned char>(text[i - 1]))) --i;
  return i > 0 ? i - 1 : 0;
}

bool is_word_char(std::string_view text, size_t at) {
  char32_t c = zorv_base::decode_utf8(text, at).code;
  return c == U'_' || frame::fonts::is_alphanumeric(c);
}

// Cluster starts of the whole text, 0 included, the end excluded.
std::vector<uint32_t> cluster_starts(std::string_view text) {
  // One instance per thread is kept between calls, so threads do not share it.
  static thread_local frame::fonts::Unicode unicode;
  std::vector<uint32_t> out;
  unicode.graphemes(text, out);
  return out;
}

}  // namespace

// ---- Boundaries

size_t prev_cluster_start(std::string_view text, size_t offset) {
  std::vector<uint32_t> starts = cluster_starts(text);
  // Finds the first start at or after `offset`; the one before it is strictly smaller. With starts
  // 0, 1, 4, offset 4 gives 1, and offset 3, inside a cluster, gives 1 as well.
  auto it = std::lower_bound(starts.begin(), starts.end(), offset);
  return it == starts.begin() ? 0 : *(it - 1);
}

size_t next_cluster_start(std::string_view text, size_t offset) {
  std::vector<uint32_t> starts = cluster_starts(text);
  // Strictly greater, so a caret on a start moves on. The end of the text is not in the list and
  // is supplied here.
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  return it == starts.end() ? text.size() : *it;
}

// Skips what is not a word first, then the word itself: in "foo, bar" offset 5 passes the space
// and the comma and stops at 0.
size_t previous_word_start(std::string_view text, size_t offset) {
  size_t i = offset;
  while (i > 0 && !is_word_char(text, char_before(text, i))) i = char_before(text, i);
  while (i > 0 && is_word_char(text, char_before(text, i))) i = char_before(text, i);
  return i;
}

// The mirror of previous_word_start: in "foo, bar" offset 3 goes over ", " to 5 and on to 8.
size_t next_word_end(std::string_view text, size_t offset) {
  size_t i = offset;
  auto step = [&] { i += zorv_base::decode_utf8(text, i).size; };
  while (i < text.size() && !is_word_char(text, i)) step();
  while (i < text.size() && is_word_char(text, i)) step();
  return i;
}

size_t line_start(std::string_view text, size_t offset) {
  // The search leaves out the character at `offset`, so a caret just before a line feed belongs to
  // the line it ends: in "ab\ncd" offset 2 gives 0 and offset 3 gives 3.
  size_t nl = text.substr(0, offset).rfind('\n');
  return nl == std::string_view::npos ? 0 : nl + 1;
}

size_t line_end(std::string_view text, size_t offset) {
  size_t nl = text.find('\n', offset);
  return nl == std::string_view::npos ? text.size() : nl;
}

// ---- The text as drawn

ShownText::ShownText(std::string_view text) {
  // Every bidirectional control is U+061C (lead byte 0xD8) or lies in U+2000..U+206F (0xE2).
  size_t copied = 0;
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Going on by single bytes also visits continuation bytes, which is harmless: they lie in 0x80
    // to 0xBF and cannot be taken for either lead byte.
    if (lead != 0xD8 && lead != 0xE2) {
      ++at;
      continue;
    }
    const zorv_base::Utf8Char ch = zorv_base::decode_utf8(text, at);
    if (components::is_bidi_control(ch.code)) {
      // The plain run before the control must be appended first, because the marker takes its
      // drawn position from the length of shown_. For a three-byte control after "evil " the
      // marker is at 5, size 3, shown at 5, shown size 6.
      shown_.append(text, copied, at - copied);
      const std::string escape = components::escape_of(ch.code);
      markers_.push_back(Marker{at, ch.size, shown_.size(), escape.size()});
      shown_ += escape;
      copied = at + ch.size;
    }
    at += ch.size;
  }
  shown_.append(text, copied);
}

size_t ShownText::shown_offset(size_t offset) const {
  size_t shift = 0;  // what the markers before `offset` add
  for (const Marker& m : markers_) {
    // Markers are in text order, so the loop can stop early. An offset at a marker's start is
    // drawn at its left edge; only one past it gets the shift.
    if (m.at >= offset) break;
    shift += m.shown_size - m.size;
  }
  return offset + shift;
}

size_t ShownText::text_offset(size_t shown) const {
  size_t shift = 0;
  for (const Marker& m : markers_) {
    if (shown <= m.shown_at) break;
    // Inside a marker there is no text offset to return, so the nearer edge is taken, the start
    // when both are equally near.
    if (shown < m.shown_at + m.shown_size) return shown - m.shown_at <= m.shown_size / 2 ? m.at : m.at + m.size;
    shift += m.shown_size - m.size;
  }
  return shown - shift;
}

frame::Point<float> Layout::position(size_t offset) const {
  // `shown` is null together with `shaped`; there are no lines then and the offset needs no
  // translation.
  return position_of(lines(), line_height, shown ? shown->shown_offset(offset) : offset);
}

size_t Layout::offset_at(frame::Point<float> point) const {
  const size_t at = text_field::offset_at(lines(), line_height, point);
  return shown ? shown->text_offset(at) : at;
}

// ---- Positions in laid-out lines

frame::Point<float> position_of(std::span<const frame::WrappedLine> lines, float line_height, size_t offset) {
  size_t start = 0;
  float top = 0;
  for (const frame::WrappedLine& line : lines) {
    size_t end = start + line.len();
    // A line's end still belongs to that line. The next starts at end + 1, since the line feed is
    // in neither: for "ab\ncd" offset 2 is after the "b" and offset 3 before the "c".
    if (end >= offset) {
      auto p = line.position_for_index(offset - start, line_height).value_or(frame::Point<float>{0, 0});
      return {p.x, top + p.y};
    }
    start = end + 1;
    top += static_cast<float>(line.row_count()) * line_height;
  }
  return {0, top};
}

size_t offset_at(std::span<const frame::WrappedLine> lines, float line_height, frame::Point<float> point) {
  size_t start = 0;
  float top = 0;
  for (const frame::WrappedLine& line : lines) {
    float bottom = top + static_cast<float>(line.row_count()) * line_height;
    // A point exactly on the border of two lines counts for the lower one; one above the first
    // line is raised to its top by the max below.
    if (bottom > point.y) {
      return start + line.closest_index_for_position({point.x, std::max(point.y - top, 0.0f)}, line_height);
    }
    start += line.len() + 1;
    top = bottom;
  }
  // Below the last line the answer is the end of the text. The loop has added one for a line feed
  // the last line does not have: lengths 2 and 2 sum to 6, giving 5.
  return start > 0 ? start - 1 : 0;
}

// ---- The record

TextField::TextField(Cx& cx, bool multi_line) : focus_handle_(cx.focus_handle()), multi_line_(multi_line) {}

std::string TextField::normalize_text(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The pair counts as one break, so a single-line field gets one space for it and not two. A CR
    // without an LF is copied as it is.
    bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (crlf) {
      out.push_back(multi_line_ ? '\n' : ' ');
      ++i;
    } else if (text[i] == '\n' && !multi_line_) {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void TextField::set_text(std::string_view text, Cx& cx) {
  text_ = normalize_text(text);
  // Old offsets may lie past the new end, so selection and composition are reset along with the
  // text.
  selection_ = {text_.size(), text_.size()};
  caret_at_start_ = false;
  composition_.reset();
  cx.notify();
}

size_t TextField::clamp_offset(size_t offset) const {
  // The end of the text counts as a boundary and is not read. An offset inside a character goes
  // back to its start: 1 in a two-byte character becomes 0.
  offset = std::min(offset, text_.size());
  while (offset > 0 && offset < text_.size() && is_continuation(static_cast<unsigned char>(text_[offset]))) --offset;
  return offset;
}

// ---- Selection primitives

void TextField::place_caret(size_t offset, Cx& cx) {
  offset = clamp_offset(offset);
  selection_ = {offset, offset};
  caret_at_start_ = false;
  cx.notify();
}

void TextField::extend_selection_to(size_t offset, Cx& cx) {
  offset = clamp_offset(offset);
  (caret_at_start_ ? selection_.start : selection_.end) = offset;
  // The caret has passed the anchor. From {3, 6} with the caret at the end, moving to 1 gives {3,
  // 1}, which becomes {1, 3} with the caret at the start, so the anchor is still 3.
  if (selection_.start > selection_.end) {
    std::swap(selection_.start, selection_.end);
    caret_at_start_ = !caret_at_start_;
  }
  cx.notify();
}

size_t TextField::vertical_move(int direction) const {
  if (!laid_out_) return caret_offset();
  const Layout& layout = *laid_out_;
  frame::Point<float> caret = layout.position(caret_offset());
  // Aims at the middle of the row above or below, away from row borders: with 20 px rows and the
  // caret's row at y = 20, up gives 10 and down gives 50. The x is that of the present caret; no
  // earlier column is remembered.
  float target_y = caret.y + (static_cast<float>(direction) + 0.5f) * layout.line_height;
  if (target_y < 0 || layout.lines().empty()) return 0;
  return clamp_offset(layout.offset_at({caret.x, target_y}));
}

// ---- Editing

void TextField::replace_input(std::optional<frame::Utf16Range> range, std::string_view text, Cx& cx) {
  if (!multi_line_ && (text == "\n" || text == "\r" || text == "\r\n")) return;
  ByteRange target = composition_.value_or(selection_);
  if (range) {
    // A reversed range is put in order first, since the length `end - start` is unsigned.
    frame::Utf16Range r = *range;
    if (r.start > r.end) std::swap(r.start, r.end);
    target = {byte_offset_of_utf16(text_, r.start), byte_offset_of_utf16(text_, r.end)};
  }
  std::string inserted = normalize_text(text);
  text_.replace(target.start, target.end - target.start, inserted);
  // Measured on the normalised text, which can be shorter than what came in: "a\r\nb" is four
  // bytes but moves the caret by three.
  size_t caret = target.start + inserted.size();
  selection_ = {caret, caret};
  caret_at_start_ = false;
  composition_.reset();
  cx.notify();
}

void TextField::delete_selection(Cx& cx) { replace_input(std::nullopt, "", cx); }

void TextField::left(Cx& cx) {
  // With a selection the caret only collapses to its start and takes no further step; right() does
  // the same with its end.
  place_caret(selection_.empty() ? prev_cluster_start(text_, caret_offset()) : selection_.start, cx);
}

void TextField::right(Cx& cx) {
  place_caret(selection_.empty() ? next_cluster_start(text_, caret_offset()) : selection_.end, cx);
}

bool TextField::up(Cx& cx) {
  if (!multi_line_) return false;
  place_caret(vertical_move(-1), cx);
  return true;
}

bool TextField::down(Cx& cx) {
  if (!multi_line_) return false;
  place_caret(vertical_move(1), cx);
  return true;
}

void TextField::select_left(Cx& cx) { extend_selection_to(prev_cluster_start(text_, caret_offset()), cx); }
void TextField::select_right(Cx& cx) { extend_selection_to(next_cluster_start(text_, caret_offset()), cx); }
void TextField::select_up(Cx& cx) { extend_selection_to(vertical_move(-1), cx); }
void TextField::select_down(Cx& cx) { extend_selection_to(vertical_move(1), cx); }

void TextField::select_all(Cx& cx) {
  selection_ = {0, text_.size()};
  caret_at_start_ = false;
  cx.notify();
}

// Works on line feeds in the text, so it needs no layout and passes over wrapped rows.
void TextField::home(Cx& cx) { place_caret(line_start(text_, caret_offset()), cx); }
void TextField::end(Cx& cx) { place_caret(line_end(text_, caret_offset()), cx); }
void TextField::start(Cx& cx) { place_caret(0, cx); }
void TextField::end_of_text(Cx& cx) { place_caret(text_.size(), cx); }
void TextField::word_left(Cx& cx) { place_caret(previous_word_start(text_, caret_offset()), cx); }
void TextField::word_right(Cx& cx) { place_caret(next_word_end(text_, caret_offset()), cx); }
void TextField::select_word_left(Cx& cx) { extend_selection_to(previous_word_start(text_, caret_offset()), cx); }
void TextField::select_word_right(Cx& cx) { extend_selection_to(next_word_end(text_, caret_offset()), cx); }
void TextField::select_to_line_start(Cx& cx) { extend_selection_to(line_start(text_, caret_offset()), cx); }
void TextField::select_to_line_end(Cx& cx) { extend_selection_to(line_end(text_, caret_offset()), cx); }

void TextField::backspace(Cx& cx) {
  // The deletion is made by selecting first, so a whole cluster goes, such as a letter with its
  // combining mark. At the start of the text the selection stays empty and nothing is removed. A
  // composition, if there is one, is what delete_selection removes instead.
  if (selection_.empty()) extend_selection_to(prev_cluster_start(text_, caret_offset()), cx);
  delete_selection(cx);
}

void TextField::delete_forward(Cx& cx) {
  if (selection_.empty()) extend_selection_to(next_cluster_start(text_, caret_offset()), cx);
  delete_selection(cx);
}

void TextField::delete_word_left(Cx& cx) {
  if (selection_.empty()) extend_selection_to(previous_word_start(text_, caret_offset()), cx);
  delete_selection(cx);
}

void TextField::delete_word_right(Cx& cx) {
  if (selection_.empty()) extend_selection_to(next_word_end(text_, caret_offset()), cx);
  delete_selection(cx);
}

void TextField::delete_to_line_start(Cx& cx) {
  if (selection_.empty()) {
    size_t caret = caret_offset();
    size_t target = line_start(text_, caret);
    // At a line start the line feed before it goes, joining the two lines.
    if (target == caret) target = prev_cluster_start(text_, caret);
    extend_selection_to(target, cx);
  }
  delete_selection(cx);
}

bool TextField::newline(Cx& cx) {
  if (!multi_line_) return false;
  replace_input(std::nullopt, "\n", cx);
  return true;
}

// ---- Clipboard

void TextField::copy(Cx& cx) {
  if (selection_.empty()) return;
  // Taken from the text and not from what is drawn, so a control is copied as its own bytes and
  // not as its marker.
  cx.app().write_to_clipboard(
      frame::ClipboardItem::plain(text_.substr(selection_.start, selection_.end - selection_.start)));
}

void TextField::cut(Cx& cx) {
  if (selection_.empty()) return;
  // Must come before the deletion, which empties the selection that copy reads.
  copy(cx);
  delete_selection(cx);
}

void TextField::paste(Cx& cx) {
  if (auto item = cx.app().read_from_clipboard()) insert_clipboard_item(std::move(*item), cx);
}

std::string TextField::pasted_text(std::string_view text) const {
  // Normalising first lets a CR LF survive as a break; a CR that is left over is then dropped as a
  // control below.
  const std::string normal = normalize_text(text);
  std::string out;
  out.reserve(normal.size());
  for (size_t at = 0; at < normal.size();) {
    // Works by character because the bytes 0x80 to 0x9F also occur inside ordinary characters.
    // Only the control itself is dropped: an escape followed by "[31mred" leaves "[31mred".
    const zorv_base::Utf8Char ch = zorv_base::decode_utf8(normal, at);
    const char32_t c = ch.code;
    if (c == U'\n' || (c == U'\t' && multi_line_)) {
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += ' ';
    } else if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F))) {
      out.append(normal, at, ch.size);
    }
    at += ch.size;
  }
  return out;
}

void TextField::insert_clipboard_item(frame::ClipboardItem item, Cx& cx) {
  // An entry that holds no text (or only controls) must not delete the selection.
  std::string pasted = pasted_text(item.text);
  if (pasted.empty()) return;
  replace_input(std::nullopt, pasted, cx);
}

// ---- The caret's blink

void TextField::restart_blink(frame::Window& window, Cx& cx) {
  blink_key_ = edit_key();
  // The caret shows at once and stays for a full interval, as the loop waits before its first
  // toggle.
  cursor_visible_ = true;
  blink_task_ =
      cx.spawn([window = window.id()](frame::WeakEntity<TextField> weak, frame::AsyncApp async) -> frame::Task<void> {
        for (;;) {
          co_await async.timer(kBlinkInterval);
          // Stays false unless the update finds the field focused. The loop holds a window id and
          // a weak entity, so when either is gone the update does not run and the loop ends.
          bool go_on = false;
          async.app().update_window(window, [&](frame::Window& w, frame::App& app) {
            (void)weak.update(app, [&](TextField& field, Cx& fcx) {
              if (field.focus_handle_.is_focused(w)) {
                field.cursor_visible_ = !field.cursor_visible_;
                fcx.notify();
                go_on = true;
              } else {
                // Without focus the blink stops with the caret left in its visible state, and
                // clearing the task makes is_blinking() false.
                field.cursor_visible_ = true;
                field.blink_task_ = {};
              }
            });
          });
          if (!go_on) co_return;
        }
      });
}

}  // namespace zorv_ui::text_field
