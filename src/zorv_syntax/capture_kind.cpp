#include "zorv_syntax/capture_kind.h"

#include <array>
#include <utility>

namespace zorv_syntax {

namespace {

constexpr std::array<std::pair<std::string_view, CaptureKind>, 30> kCaptureNames{{
    {"attribute", CaptureKind::Attribute},
    {"boolean", CaptureKind::Constant},
    {"character", CaptureKind::String},
    {"comment", CaptureKind::Comment},
    {"constant", CaptureKind::Constant},
    {"constructor", CaptureKind::Type},
    {"embedded", CaptureKind::Plain},
    {"escape", CaptureKind::Escape},
    {"function", CaptureKind::Function},
    {"keyword", CaptureKind::Keyword},
    {"label", CaptureKind::Keyword},
    {"none", CaptureKind::Plain},
    {"number", CaptureKind::Number},
    {"operator", CaptureKind::Operator},
    {"property", CaptureKind::Property},
    {"punctuation", CaptureKind::Punctuation},
    {"string", CaptureKind::String},
    {"string.escape", CaptureKind::Escape},
    {"string.special.key", CaptureKind::Property},
    {"tag", CaptureKind::Tag},
    {"text.emphasis", CaptureKind::Emphasis},
    {"text.literal", CaptureKind::String},
    {"text.reference", CaptureKind::Link},
    {"text.strong", CaptureKind::Strong},
    {"text.title", CaptureKind::Title},
    {"text.uri", CaptureKind::Link},
    {"type", CaptureKind::Type},
    {"variable", CaptureKind::Plain},
    {"variable.builtin", CaptureKind::Keyword},
    {"variable.member", CaptureKind::Property},
}};

}  // namespace

CaptureKind resolve_capture_name(std::string_view name) {
  while (true) {
    for (const auto& [known, kind] : kCaptureNames) {
      if (name == known) return kind;
    }
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return CaptureKind::Ignored;
    name = name.substr(0, dot);
  }
}

}  // namespace zorv_syntax
