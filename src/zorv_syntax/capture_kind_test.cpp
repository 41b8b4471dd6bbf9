#include "zorv_syntax/capture_kind.h"

#include <gtest/gtest.h>

namespace zorv_syntax {
namespace {

TEST(ResolveCaptureName, OwnRowOrTheNearestShorterName) {
  struct Case {
    const char* name;
    CaptureKind kind;
  };
  const Case cases[] = {
      {"comment", CaptureKind::Comment},
      {"comment.documentation", CaptureKind::Comment},
      {"function.method", CaptureKind::Function},
      {"function.builtin", CaptureKind::Function},
      {"punctuation.bracket", CaptureKind::Punctuation},
      {"keyword.conditional.ternary", CaptureKind::Keyword},
      {"label", CaptureKind::Keyword},
      {"boolean", CaptureKind::Constant},
      {"character.special", CaptureKind::String},
      {"constructor", CaptureKind::Type},
      {"text.title", CaptureKind::Title},
      {"text.uri", CaptureKind::Link},
      {"text.literal", CaptureKind::String},
      // Own rows beat their shorter names.
      {"variable.builtin", CaptureKind::Keyword},
      {"variable.member", CaptureKind::Property},
      {"string.escape", CaptureKind::Escape},
      {"string.special.key", CaptureKind::Property},
      {"string.special", CaptureKind::String},
      // Plain hides what encloses it; Ignored is as if absent.
      {"variable", CaptureKind::Plain},
      {"variable.parameter", CaptureKind::Plain},
      {"embedded", CaptureKind::Plain},
      {"none", CaptureKind::Plain},
      {"spell", CaptureKind::Ignored},
      {"text", CaptureKind::Ignored},
      {"", CaptureKind::Ignored},
      {"keyword.", CaptureKind::Keyword},
      {"Keyword", CaptureKind::Ignored},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_capture_name(c.name), c.kind) << c.name;
  }
}

}  // namespace
}  // namespace zorv_syntax
