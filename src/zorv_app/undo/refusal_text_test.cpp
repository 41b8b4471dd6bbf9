/*
 * Pins the exact sentences refusal_text builds, with rows for an ASCII capital, a two-byte
 * capital, the HEAD exception and the kind that drops the label.
 */
#include "zorv_app/undo/refusal_text.h"

#include <gtest/gtest.h>

namespace zorv_app::undo {
namespace {

using zorv_git::operation::UndoRefusal;
using Kind = UndoRefusal::Kind;

TEST(UndoRefusalText, TheRefusalFollowsTheLabel) {
  struct Case {
    UndoRefusal refusal;
    const char* text;
  };
  // HEADLESS keeps its capitals because the exception looks at the first four letters, not at a
  // whole word. "refs/heads/x" already starts in lower case and passes through unchanged.
  const Case cases[] = {
      {UndoRefusal::of(Kind::NothingChanged), "Can't undo Commit: it changed nothing"},
      {UndoRefusal::of(Kind::HeadMoved), "Can't undo Commit: HEAD has moved since"},
      {UndoRefusal::of(Kind::AlreadyUndone), "Already undone: only the last operation can be undone"},
      {UndoRefusal{Kind::RefChanged, "Feature"}, "Can't undo Commit: feature has changed since"},
      {UndoRefusal{Kind::RefChanged, "HEADLESS"}, "Can't undo Commit: HEADLESS has changed since"},
      {UndoRefusal{Kind::RefChanged, "Ärger"}, "Can't undo Commit: ärger has changed since"},
      {UndoRefusal{Kind::RefChanged, "refs/heads/x"}, "Can't undo Commit: refs/heads/x has changed since"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_text("Commit", c.refusal), c.text);
}

}  // namespace
}  // namespace zorv_app::undo
