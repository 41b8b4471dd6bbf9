/*
 * Walks a text once from front to back, turning painted stretches into line-relative spans and a
 * line index. push_span closes the lines that end before a stretch, then cuts the stretch at its
 * newlines; finish closes what is left. The steps share scanned_, the offset up to which newlines
 * are handled, and line_start_, where the open line begins, so each newline must be closed once
 * and in order.
 */
#include "zorv_syntax/lines/line_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zorv_syntax::lines {

namespace {

constexpr size_t kMax32 = std::numeric_limits<uint32_t>::max();

// Offset of the next newline in text[from, to), or `to`.
size_t find_newline(std::string_view text, size_t from, size_t to) {
  // Also spares memchr the null pointer that an empty view may hold.
  if (from >= to) return to;
  const void* hit = std::memchr(text.data() + from, '\n', to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : to;
}

}  // namespace

LineBuilder::LineBuilder(std::string_view text) : text_(text) {}

void LineBuilder::push_span(size_t start, size_t end, TokenKind kind) {
  // Earlier paint wins: after [0, 4), a push of [2, 6) paints only [4, 6).
  start = std::max(start, scanned_);
  end = std::min(end, text_.size());
  if (start >= end) return;
  close_lines_up_to(start);
  size_t piece = start;
  for (size_t nl = find_newline(text_, piece, end); nl < end; nl = find_newline(text_, piece, end)) {
    if (nl > piece) add_span(piece, nl, kind);
    close_line(nl);
    piece = nl + 1;
  }
  if (piece < end) add_span(piece, end, kind);
  scanned_ = end;
}

Highlights LineBuilder::finish() && {
  close_lines_up_to(text_.size());
  // The last line has no newline to close it, so its end entry is added here.
  out_.line_index.push_back(static_cast<uint32_t>(std::min(out_.spans.size(), kMax32)));
  return std::move(out_);
}

void LineBuilder::close_lines_up_to(size_t pos) {
  for (size_t nl = find_newline(text_, scanned_, pos); nl < pos; nl = find_newline(text_, nl + 1, pos)) {
    close_line(nl);
  }
  scanned_ = std::max(scanned_, pos);
}

void LineBuilder::close_line(size_t newline) {
  out_.line_index.push_back(static_cast<uint32_t>(std::min(out_.spans.size(), kMax32)));
  line_start_ = newline + 1;
}

void LineBuilder::add_span(size_t start, size_t end, TokenKind kind) {
  const size_t from = start - line_start_;
  const size_t to = end - line_start_;
  // An offset beyond 32 bits would wrap in the span, so such a piece stays uncoloured.
  if (to > kMax32) return;
  auto& spans = out_.spans;
  // The index's last entry is the span count when the open line began; only if the list has grown
  // since does the last span belong to this line and may be extended.
  if (spans.size() > out_.line_index.back()) {
    HighlightSpan& last = spans.back();
    if (last.end == from && last.kind == kind) {
      last.end = static_cast<uint32_t>(to);
      return;
    }
  }
  spans.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to), kind});
}

}  // namespace zorv_syntax::lines
