/*
 * Joins an operation's label and the reason its undo was refused into one sentence, lowering the
 * reason's first letter so that it reads on after the colon.
 */
#include "zorv_app/undo/refusal_text.h"

#include "frame/fonts/unicode.h"

namespace zorv_app::undo {

std::string refusal_text(std::string_view label, const zorv_git::operation::UndoRefusal& refusal) {
  using Kind = zorv_git::operation::UndoRefusal::Kind;
  std::string text = refusal.message();
  if (refusal.kind == Kind::AlreadyUndone) return text;
  if (!text.empty() && !text.starts_with("HEAD")) {
    auto c = static_cast<unsigned char>(text[0]);
    if (c >= 'A' && c <= 'Z') {
      text[0] = static_cast<char>(c - 'A' + 'a');
    } else if (c >= 0xC3) {
      // A character from U+00C0 on: its Unicode lower-case mapping, which may be longer.
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // A cut-off sequence is left alone, since substr(length) would throw past the end. "Ärger"
      // starts with 0xC3, so two bytes are lowered and "rger" is put back behind them.
      if (length <= text.size()) text = frame::fonts::to_lower(text.substr(0, length)) + text.substr(length);
    }
  }
  std::string out = "Can't undo ";
  out += label;
  out += ": ";
  out += text;
  return out;
}

}  // namespace zorv_app::undo
