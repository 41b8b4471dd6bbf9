/*
 * Decides what a highlight query's capture name paints. The name is looked up in a fixed table and
 * shortened from the right until a row matches, so a row also covers longer names below it that
 * have no row of their own.
 */
#include "zorv_syntax/capture_kind.h"

#include <array>
#include <utility>

namespace zorv_syntax {

namespace {

// The row count is part of the type: an added row needs a higher count or the table does not
// compile. Row order does not matter, because names are compared whole.
constexpr std::array<std::pair<std::string_view, CaptureKind>, 30> kCaptureNames{{
    {"attribute", TokenKind::Attribute},
    {"boolean", TokenKind::Constant},
    {"character", TokenKind::String},
    {"comment", TokenKind::Comment},
    {"constant", TokenKind::Constant},
    {"constructor", TokenKind::Type},
    {"embedded", CaptureKind::Plain},
    {"escape", TokenKind::Escape},
    {"function", TokenKind::Function},
    {"keyword", TokenKind::Keyword},
    {"label", TokenKind::Keyword},
    {"none", CaptureKind::Plain},
    {"number", TokenKind::Number},
    {"operator", TokenKind::Operator},
    {"property", TokenKind::Property},
    {"punctuation", TokenKind::Punctuation},
    {"string", TokenKind::String},
    {"string.escape", TokenKind::Escape},
    {"string.special.key", TokenKind::Property},
    {"tag", TokenKind::Tag},
    {"text.emphasis", TokenKind::Emphasis},
    {"text.literal", TokenKind::String},
    {"text.reference", TokenKind::Link},
    {"text.strong", TokenKind::Strong},
    {"text.title", TokenKind::Title},
    {"text.uri", TokenKind::Link},
    {"type", TokenKind::Type},
    {"variable", CaptureKind::Plain},
    {"variable.builtin", TokenKind::Keyword},
    {"variable.member", TokenKind::Property},
}};

}  // namespace

CaptureKind resolve_capture_name(std::string_view name) {
  while (true) {
    for (const auto& [known, kind] : kCaptureNames) {
      if (name == known) return kind;
    }
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return CaptureKind::Ignored;
    // Each round shortens the name, so the loop ends. "string.special" has no row and becomes
    // "string"; "keyword." loses its final dot.
    name = name.substr(0, dot);
  }
}

}  // namespace zorv_syntax
