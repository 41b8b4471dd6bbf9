// The text field's side of the input-method protocol: UTF-16 offsets in, byte offsets inside.

#include <algorithm>

#include "zorv_ui/text_field/text_field.h"

namespace zorv_ui::text_field {

namespace {

// The UTF-8 and UTF-16 lengths of the character that starts at `i`.
std::pair<size_t, size_t> char_lengths(std::string_view text, size_t i) {
  // Reads the byte at `i`, so `i` must be less than the text's size.
  auto c = static_cast<unsigned char>(text[i]);
  // The high bits of the first byte give the length: C3 >> 5 is 6 for two bytes, E2 >> 4 is E for
  // three, F0 >> 3 is 1E for four. A stray continuation byte counts as one, so the loops below
  // still move on.
  size_t bytes = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A character cut off by the end of the text counts only the bytes left, which keeps offsets
  // within the text.
  bytes = std::min(bytes, text.size() - i);
  // Four-byte characters lie above U+FFFF and take a surrogate pair in UTF-16.
  return {bytes, bytes == 4 ? 2 : 1};
}

// Puts the ends in order, because the lengths taken later as end minus start would wrap around for
// a reversed range.
frame::Utf16Range ordered(frame::Utf16Range r) {
  if (r.start > r.end) std::swap(r.start, r.end);
  return r;
}

}  // namespace

size_t TextField::byte_offset_of_utf16(std::string_view text, size_t utf16) {
  size_t units = 0;
  size_t bytes = 0;
  // Moves by whole characters: offset 1, inside the pair of a leading four-byte character, gives
  // byte 4. An offset past the end gives the text's size.
  while (bytes < text.size() && units < utf16) {
    auto [b, u] = char_lengths(text, bytes);
    bytes += b;
    units += u;
  }
  return bytes;
}

size_t TextField::utf16_offset_of_byte(std::string_view text, size_t byte) {
  size_t units = 0;
  size_t bytes = 0;
  while (bytes < text.size() && bytes < byte) {
    auto [b, u] = char_lengths(text, bytes);
    bytes += b;
    units += u;
  }
  return units;
}

std::optional<frame::Utf16Selection> TextField::input_selection(bool, frame::Window&, Cx&) {
  return frame::Utf16Selection{
      {utf16_offset_of_byte(text_, selection_.start), utf16_offset_of_byte(text_, selection_.end)}, caret_at_start_};
}

std::optional<frame::Utf16Range> TextField::input_composition(frame::Window&, Cx&) {
  if (!composition_) return std::nullopt;
  return frame::Utf16Range{utf16_offset_of_byte(text_, composition_->start),
                           utf16_offset_of_byte(text_, composition_->end)};
}

std::optional<std::string> TextField::input_text(frame::Utf16Range range, std::optional<frame::Utf16Range>& adjusted,
                                                 frame::Window&, Cx&) {
  range = ordered(range);
  size_t start = byte_offset_of_utf16(text_, range.start);
  size_t end = byte_offset_of_utf16(text_, range.end);
  // Reports the range really returned: asking for 1 to 9 of "ab" gives "b" and 1 to 2.
  adjusted = frame::Utf16Range{utf16_offset_of_byte(text_, start), utf16_offset_of_byte(text_, end)};
  return text_.substr(start, end - start);
}

void TextField::replace_input(std::optional<frame::Utf16Range> range, std::string_view text, frame::Window&, Cx& cx) {
  replace_input(range, text, cx);
}

void TextField::compose_input(std::optional<frame::Utf16Range> range, std::string_view text,
                              std::optional<frame::Utf16Range> selected, frame::Window&, Cx& cx) {
  // Without a range the current composition is replaced, or else the selection, so each update
  // overwrites the one before it.
  ByteRange target = composition_.value_or(selection_);
  if (range) {
    frame::Utf16Range r = ordered(*range);
    target = {byte_offset_of_utf16(text_, r.start), byte_offset_of_utf16(text_, r.end)};
  }
  // A composed line feed in a single-line field becomes a space like any other.
  std::string inserted = normalize_text(text);
  text_.replace(target.start, target.end - target.start, inserted);
  // Empty text still removes the target, but leaves nothing to mark as being composed.
  if (inserted.empty()) {
    composition_.reset();
  } else {
    composition_ = ByteRange{target.start, target.start + inserted.size()};
  }
  if (selected) {
    frame::Utf16Range s = ordered(*selected);
    // `selected` counts from the start of the inserted text, so it is converted there and then
    // shifted: with the target at byte 10, 1 to 2 of "abc" becomes 11 to 12.
    selection_ = {target.start + byte_offset_of_utf16(inserted, s.start),
                  target.start + byte_offset_of_utf16(inserted, s.end)};
  } else {
    size_t caret = target.start + inserted.size();
    selection_ = {caret, caret};
  }
  caret_at_start_ = false;
  cx.notify();
}

// Drops only the mark; the composed text stays in the field.
void TextField::end_composition(frame::Window&, Cx&) { composition_.reset(); }

std::optional<frame::Bounds> TextField::input_bounds(frame::Utf16Range range, const frame::Bounds& element_bounds,
                                                     frame::Window&, Cx&) {
  if (!laid_out_) return std::nullopt;
  range = ordered(range);
  float line_height = laid_out_->line_height;
  frame::Point<float> start = laid_out_->position(byte_offset_of_utf16(text_, range.start));
  frame::Point<float> end = laid_out_->position(byte_offset_of_utf16(text_, range.end));
  // Layout positions ignore scrolling, so the scroll is taken off here and added back in
  // input_index_at.
  start.y -= laid_out_->scroll;
  end.y -= laid_out_->scroll;
  frame::Point<float> origin = element_bounds.origin + start;
  frame::Point<float> corner = element_bounds.origin + frame::Point<float>{end.x, end.y + line_height};
  return frame::Bounds{origin, {corner.x - origin.x, corner.y - origin.y}};
}

std::optional<size_t> TextField::input_index_at(frame::Point<float> point, frame::Window&, Cx&) {
  // A point outside the laid-out bounds gives no index, not the nearest one.
  if (!laid_out_ || !laid_out_->bounds.contains(point)) return std::nullopt;
  const frame::Bounds& b = laid_out_->bounds;
  frame::Point<float> local{point.x - b.left(), point.y - b.top() + laid_out_->scroll};
  size_t byte = clamp_offset(laid_out_->offset_at(local));
  return utf16_offset_of_byte(text_, byte);
}

}  // namespace zorv_ui::text_field
