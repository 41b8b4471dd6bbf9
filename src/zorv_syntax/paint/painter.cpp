/*
 * Keeps a stack of open captures while a cursor moves forward through the range, giving each
 * stretch the kind on top of the stack. A capture is coloured only once a later one starts or
 * flush runs, so flush must follow the last paint.
 */
#include "zorv_syntax/paint/painter.h"

#include <algorithm>

namespace zorv_syntax::paint {

Painter::Painter(lines::LineBuilder& out, size_t start, size_t limit) : out_(out), cursor_(start), limit_(limit) {}

void Painter::paint(size_t start, size_t end, CaptureKind kind) {
  if (kind == CaptureKind::Ignored) return;
  // Captures that end by `start` are finished from the top down, each painting up to its own end.
  while (!stack_.empty() && stack_.back().end <= start) {
    paint_to(stack_.back().end, stack_.back().kind);
    stack_.pop_back();
  }
  paint_to(start, stack_.empty() ? std::nullopt : stack_.back().kind);
  // Above the topmost entry that ends at or after this one, so the stack stays ordered by end.
  auto above = std::find_if(stack_.rbegin(), stack_.rend(), [&](const Open& o) { return o.end >= end; });
  // base() is the place just above the entry found: with ends 10 and 6 open, a capture ending at 8
  // goes between them.
  stack_.insert(above.base(), Open{end, kind.token_kind()});
}

void Painter::flush() {
  while (!stack_.empty()) {
    paint_to(stack_.back().end, stack_.back().kind);
    stack_.pop_back();
  }
}

void Painter::paint_to(size_t to, std::optional<TokenKind> kind) {
  to = std::min(to, limit_);
  if (to <= cursor_) return;
  if (kind) out_.push_span(cursor_, to, *kind);
  // Moves on even without a kind, so gaps and plain stretches are passed over for good.
  cursor_ = to;
}

}  // namespace zorv_syntax::paint
