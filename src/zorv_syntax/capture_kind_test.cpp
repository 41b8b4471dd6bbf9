/*
 * Runs one table of capture names through resolve_capture_name and compares the kinds. The rows
 * cover exact names, fallback to a shorter name, and the difference between Plain and Ignored.
 */
#include "zorv_syntax/capture_kind.h"

#include <gtest/gtest.h>

namespace zorv_syntax {
namespace {

TEST(ResolveCaptureName, OwnRowOrTheNearestShorterName) {
  struct Case {
    const char* name;
    CaptureKind kind;
  };
  // "string.special" falls back to "string" although a longer row, "string.special.key", exists,
  // and "text" is Ignored although rows such as "text.title" begin with it: the search shortens
  // names and does not extend them. "Keyword" shows that case matters.
  const Case cases[] = {
      {"comment", TokenKind::Comment},
      {"comment.documentation", TokenKind::Comment},
      {"function.method", TokenKind::Function},
      {"function.builtin", TokenKind::Function},
      {"punctuation.bracket", TokenKind::Punctuation},
      {"keyword.conditional.ternary", TokenKind::Keyword},
      {"label", TokenKind::Keyword},
      {"boolean", TokenKind::Constant},
      {"character.special", TokenKind::String},
      {"constructor", TokenKind::Type},
      {"text.title", TokenKind::Title},
      {"text.uri", TokenKind::Link},
      {"text.literal", TokenKind::String},
      // Own rows beat their shorter names.
      {"variable.builtin", TokenKind::Keyword},
      {"variable.member", TokenKind::Property},
      {"string.escape", TokenKind::Escape},
      {"string.special.key", TokenKind::Property},
      {"string.special", TokenKind::String},
      // Plain hides what encloses it; Ignored is as if absent.
      {"variable", CaptureKind::Plain},
      {"variable.parameter", CaptureKind::Plain},
      {"embedded", CaptureKind::Plain},
      {"none", CaptureKind::Plain},
      {"spell", CaptureKind::Ignored},
      {"text", CaptureKind::Ignored},
      {"", CaptureKind::Ignored},
      {"keyword.", TokenKind::Keyword},
      {"Keyword", CaptureKind::Ignored},
  };
  for (const Case& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so the printed name is what identifies the
    // failing row.
    EXPECT_EQ(resolve_capture_name(c.name), c.kind) << c.name;
  }
}

}  // namespace
}  // namespace zorv_syntax
