/*
 * Checks the escaping through a table of names and their expected forms, running each row through
 * both shown_name and shown_label. Two closing checks cover what the table cannot: that unchanged
 * text shares its storage, and that shown_lines keeps line feeds.
 */
#include "zorv_ui/components/shown_name.h"

#include <gtest/gtest.h>

namespace zorv_ui::components {
namespace {

TEST(ShownName, ControlsAndDirectionMarksBecomeEscapesAndOtherTextStays) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x01del"
  // would swallow the "de". The emoji and dash row matters for the byte filter, since U+200D and
  // U+2014 share the lead byte 0xE2 with the direction marks and must still come out unescaped.
  const std::vector<Case> cases{
      {"rtl\u202Etxt.exe", "rtl\\u202Etxt.exe"},
      {"two\nlines", "two\\u000Alines"},
      {"cr\rtab\tnul\x01" "del\x7f", "cr\\u000Dtab\\u0009nul\\u0001del\\u007F"},
      {"esc\x1b]0;title\x07", "esc\\u001B]0;title\\u0007"},
      {"next\xc2\x85line", "next\\u0085line"},
      {"\u2066isolated\u2069 \u200Fmark\u200E \u061C", "\\u2066isolated\\u2069 \\u200Fmark\\u200E \\u061C"},
      {"para\u2029graph\u2028", "para\\u2029graph\\u2028"},
      {"\u202Aembed\u202C\u202B", "\\u202Aembed\\u202C\\u202B"},
      // Text in any script, emoji sequences and other punctuation stay as they are.
      {"caf\u00e9/\u65e5\u672c/\u0645\u0644\u0641.txt", "caf\u00e9/\u65e5\u672c/\u0645\u0644\u0641.txt"},
      {"\U0001F469\u200D\U0001F4BB \u2014 \u20AC \u2026", "\U0001F469\u200D\U0001F4BB \u2014 \u20AC \u2026"},
      {"bad\xff" "byte", "bad\xff" "byte"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
    const frame::SharedString label(c.name);
    EXPECT_EQ(shown_label(label).view(), c.shown) << c.name;
  }
  // Compares data pointers, since equal text alone would not show that the copy was avoided.
  const frame::SharedString plain("feature/login");
  EXPECT_EQ(shown_label(plain).view().data(), plain.view().data()) << "nothing to escape: no copy";
  EXPECT_EQ(shown_lines(frame::SharedString("Delete x\u202E?\nIt is gone.")).view(), "Delete x\\u202E?\nIt is gone.");
}

}  // namespace
}  // namespace zorv_ui::components
