/*
 * Turns diff rows into column counts and bounds the sideways scroll by the widest of them. Widths
 * are counted per decoded character, not per byte.
 */
#include "zorv_app/changes/diff_measure.h"

#include <algorithm>

#include "zorv_base/utf8.h"

namespace zorv_app::changes {

using zorv_git::diff::text::DiffRowKind;

uint32_t row_char_width(const zorv_git::diff::TextDiff& diff, const zorv_git::diff::DiffRow& row) {
  if (row.kind == DiffRowKind::Header) return 0;
  const bool old_side = row.kind == DiffRowKind::Removed;
  // A removed row keeps its old line in the first value and an added row its new line there; a
  // context row has its new line in the second.
  const uint32_t index = old_side ? row.values[0] : row.values[row.kind == DiffRowKind::Context ? 1 : 0];
  std::string_view line = (old_side ? diff.old : diff.new_).line(index);
  uint32_t columns = 0;
  for (size_t pos = 0; pos < line.size();) {
    zorv_base::Utf8Char ch = zorv_base::decode_utf8(line, pos);
    pos += ch.size;
    // A tab after 1 column moves to 4, and after 4 to 8.
    columns = ch.code == U'\t' ? (columns / 4 + 1) * 4 : columns + 1;
    // Stops early, so a huge line costs no more than the cap.
    if (columns > kWidthCap) return kWidthCap + 1;
  }
  return columns;
}

uint32_t widest_columns(const zorv_git::diff::TextDiff& diff) {
  uint32_t widest = 0;
  for (const auto& row : diff.rows) widest = std::max(widest, row_char_width(diff, row));
  return widest;
}

float scrolled_x(float scroll_x, float delta, uint32_t widest, float char_width, float viewport_width,
                 float number_width) {
  // The gutter constant already allows for numbers 40 px wide; extra width counts twice, so 50 px
  // takes 20 more.
  const float wider = 2 * std::max(number_width - 40.0f, 0.0f);
  const float visible = std::max(0.0f, viewport_width - kGutterWidth - wider - kTextMargin);
  const float largest = std::max(0.0f, static_cast<float>(widest) * char_width + kTextMargin - visible);
  return std::clamp(scroll_x - delta, 0.0f, largest);
}

}  // namespace zorv_app::changes
