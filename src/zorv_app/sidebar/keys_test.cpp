/*
 * Checks the keyboard rules of the sidebar list against small hand-built rows: where the selection
 * steps, what expand and collapse do to a row, and which keystrokes count as filter text. The
 * functions under test take plain values and return a decision, so no window, app or repository is
 * started. Expected row numbers are positions in the vector at the top of each test, so inserting
 * a row shifts every number after it.
 */
#include "zorv_app/sidebar/keys.h"

#include <gtest/gtest.h>

namespace zorv_app::sidebar {
namespace {

// The key is the Branches one whatever the title, so a row titled "Tags" differs from "Branches"
// here by position and title, not by key.
SidebarItem header(const char* title, bool open = true) {
  return item::Header{SectionKey::of(SectionKey::Kind::Branches), frame::SharedString(std::string_view(title)), 1, open};
}
// The path serves as both key and label. The depth is not derived from it, so the caller must pass
// one that fits the nesting: 0 for "feature", 1 for "feature/ui".
SidebarItem folder(const char* path, uint64_t depth, bool open = true) {
  return item::Folder{SectionKey::folder(path, std::nullopt), frame::SharedString(std::string_view(path)), depth, 2, open};
}
SidebarItem entry(const char* label, uint64_t depth) {
  item::Entry e;
  e.label = frame::SharedString(std::string_view(label));
  e.depth = depth;
  return e;
}

TEST(SidebarKeys, SelectionWrapsAroundAndSkipsGapsHintsAndNotices) {
  // Rows 0, 1, 3 and 4 can be selected. So 4 forward wraps to 0, 0 backward wraps to 4, and 1
  // forward passes the gap at 2 and lands on 3.
  const std::vector<SidebarItem> rows = {header("Branches"), entry("a", 0), item::Gap{}, header("Tags"),
                                         entry("v1", 0), item::Hint{frame::SharedString("h")}};
  struct Case {
    std::optional<size_t> selected;
    bool forward;
    std::optional<size_t> next;
  } cases[] = {
      {4, true, 0}, {0, false, 4}, {1, true, 3}, {3, false, 1}, {std::nullopt, true, 0}, {std::nullopt, false, 4},
      {2, true, 0},  // a gap is not in the list: as if nothing were selected
  };
  for (const Case& c : cases) EXPECT_EQ(step_selection(rows, c.selected, c.forward), c.next);
  // With no selectable row there is no next row at all, not row 0.
  const std::vector<SidebarItem> none = {item::Hint{frame::SharedString("h")}, item::Notice{frame::SharedString("n")}};
  EXPECT_EQ(step_selection(none, std::nullopt, true), std::nullopt);
}

TEST(SidebarKeys, CollapseClosesThenMovesToTheParent) {
  const std::vector<SidebarItem> rows = {header("Branches"), folder("feature", 0), entry("a", 1),
                                         folder("feature/ui", 1, false), entry("main", 0), item::Gap{},
                                         header("Tags", false)};
  // Tells only that a fold was asked for; the key inside the step is not compared.
  auto toggles = [](const FoldStep& s) { return std::holds_alternative<ToggleFold>(s); };
  auto selects = [](const FoldStep& s) -> std::optional<size_t> {
    if (const auto* r = std::get_if<SelectRow>(&s)) return r->row;
    return std::nullopt;
  };
  // Collapse: an open header or folder closes; a branch moves to its folder, a top-level one to
  // the header; a closed folder moves to its parent; a closed header and a gap do nothing.
  EXPECT_TRUE(toggles(fold_step(rows, 0, false)));
  EXPECT_TRUE(toggles(fold_step(rows, 1, false)));
  EXPECT_EQ(selects(fold_step(rows, 2, false)), 1u);
  EXPECT_EQ(selects(fold_step(rows, 3, false)), 1u);
  EXPECT_EQ(selects(fold_step(rows, 4, false)), 0u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fold_step(rows, 6, false)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fold_step(rows, 5, false)));
  // Expand: only what is closed opens.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fold_step(rows, 1, true)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fold_step(rows, 2, true)));
  EXPECT_TRUE(toggles(fold_step(rows, 3, true)));
  EXPECT_TRUE(toggles(fold_step(rows, 6, true)));
  // An index past the last row gives no step.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fold_step(rows, 99, true)));
}

TEST(SidebarKeys, WhatTypesIntoTheFilter) {
  // The key name is "x" in each case, so an expected "f" can only come from key_char. A null
  // argument leaves key_char unset, which is a different case from the empty string.
  auto key = [](const char* typed, frame::Modifiers m = {}) {
    frame::Keystroke k;
    k.modifiers = m;
    k.key = "x";
    if (typed) k.key_char = typed;
    return k;
  };
  struct Case {
    frame::Keystroke keystroke;
    std::optional<std::string> typed;
  } cases[] = {
      {key("f"), "f"},
      {key("F", {.shift = true}), "F"},
      {key("é"), "é"},
      {key("f", {.control = true}), std::nullopt},
      {key("f", {.alt = true}), std::nullopt},
      {key("f", {.platform = true}), std::nullopt},
      {key(" "), std::nullopt},
      {key(nullptr), std::nullopt},
      {key(""), std::nullopt},
      {key("\x7f"), std::nullopt},
      {key("\xc2\x85"), std::nullopt},  // U+0085
      {key("\xc2\x9f"), std::nullopt},  // U+009F
      {key("\xc2\xa0x"), "\xc2\xa0x"},  // U+00A0 is no control character
      {key("\t"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(typed_filter(c.keystroke), c.typed) << c.keystroke.key_char.value_or("-");
}

}  // namespace
}  // namespace zorv_app::sidebar
