/*
 * Looks up one line's slice of the flat span list, answering empty when the index cannot support
 * it.
 */
#include "zorv_syntax/highlights.h"

namespace zorv_syntax {

std::span<const HighlightSpan> Highlights::line(size_t i) const {
  if (i + 1 >= line_index.size()) return {};
  const size_t from = line_index[i];
  const size_t to = line_index[i + 1];
  if (from > to || to > spans.size()) return {};
  return std::span<const HighlightSpan>(spans).subspan(from, to - from);
}

}  // namespace zorv_syntax
