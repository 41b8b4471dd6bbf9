#pragma once

// Flattens nested and overlapping captures of one byte range into painted stretches: the
// innermost capture colours its extent over the ones around it.

#include <cstddef>
#include <optional>
#include <vector>

#include "zorv_syntax/capture_kind.h"
#include "zorv_syntax/lines/line_builder.h"

namespace zorv_syntax::paint {

// Captures must come ordered by start, as a query cursor yields them.
class Painter {
 public:
  // Paints into `out` within [start, limit).
  Painter(lines::LineBuilder& out, size_t start, size_t limit);

  void paint(size_t start, size_t end, CaptureKind kind);
  // Paints what the open captures still cover.
  void flush();

 private:
  struct Open {
    size_t end;
    std::optional<TokenKind> kind;  // none: a Plain capture, which paints nothing
  };

  // Paints from the cursor up to `to` (clipped to the limit) and moves the cursor there.
  void paint_to(size_t to, std::optional<TokenKind> kind);

  lines::LineBuilder& out_;
  std::vector<Open> stack_;  // bottom first; ends never grow towards the top
  size_t cursor_;
  size_t limit_;
};

}  // namespace zorv_syntax::paint
