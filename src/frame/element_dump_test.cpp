// The element tree written for tools outside the process: nesting of elements with ids (also
// of overlays), texts with what a scroller clips away and their runs, the focus path and
// the title; written whole, and again only when the tree changed.
#include <gtest/gtest.h>

#include "e2e/tree.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "testing/temp_dir.h"

namespace frame {
namespace {

using headless::TestApp;
using zorv_testing::e2e::Rect;
using zorv_testing::e2e::Tree;

// The render lambda captures this and reads label, field and menu on each render, so a test
// changes one of them and calls redraw() to get a different tree. Members are built top to bottom
// and destroyed in reverse, so w must stay below everything its lambda reads.
struct DumpFixture {
  TestApp t;
  FocusHandle field = t.app().focus_handle();
  std::string label = "Fetch";
  bool menu = false;
  headless::TestWindow w = t.open_view({300, 200}, [this](Window&, App& app) {
    ArenaVec<TextRun> runs;
    Font font;
    // Run lengths 2 and 3 add up to the five characters of "abcde": red covers "ab", blue covers
    // "cde". The list is built inside the lambda because each render moves it away.
    runs.push_back(TextRun{2, font, rgb(0xff0000), {}, {}, {}});
    runs.push_back(TextRun{3, font, rgb(0x0000ff), {}, {}, {}});
    auto root = div()
                    .id("root")
                    .flex()
                    .flex_col()
                    .size_full()
                    .text_color(rgb(0x112233))
                    .child(div().id("toolbar").h(px(20)).child(text(SharedString(label))))
                    .child(div()
                               .id("list")
                               .flex()
                               .flex_col()
                               .w(px(40))
                               .h(px(40))
                               .overflow_hidden()
                               .child(div().id(ElementId("row", 0)).h(px(20)).whitespace_nowrap().child(text("a longer row text")))
                               .child(div().id(ElementId("row", 1)).h(px(20)).child(styled_text("abcde", std::move(runs)))))
                    .child(div().id("field").track_focus(field).h(px(20)).w(px(100)));
    if (menu) {
      root = std::move(root).child(
          deferred(anchored().child(div().id("menu").w(px(80)).child(text("Open")))).priority(1));
    }
    (void)app;
    return root;
  });
  zorv_testing::TempDir dir;

  Tree dumped() { return Tree::parse(zorv_testing::read_file(dir / "tree.json")); }
  // Refreshing only asks for a new frame; running until parked lets the drawing and the dump
  // finish before the test reads the file.
  void redraw() {
    w.window().refresh();
    t.run_until_parked();
  }
};

TEST(ElementTreeDump, HoldsTheNestedElementsTextsFocusAndTitle) {
  DumpFixture f;
  f.w.window().set_title("Repo — Lorvandel");
  f.t.app().update_window(f.w.handle().id(), [&](Window& window, App&) { f.field.focus(window); });
  // Title and focus are set before the dump is asked for, so the first document written, seq 1,
  // already has both.
  f.w.window().dump_element_tree_to(f.dir / "tree.json");
  f.t.run_until_parked();

  Tree t = f.dumped();
  EXPECT_EQ(t.seq, 1u);
  EXPECT_EQ(t.title, "Repo — Lorvandel");
  EXPECT_EQ(t.width, 300);
  EXPECT_EQ(t.height, 200);
  EXPECT_EQ(t.focused, "field");
  ASSERT_GE(t.focus.size(), 2u);
  EXPECT_EQ(t.focus.back(), "field");
  // The root tracks no focus itself; it is in the path as an ancestor of the field.
  EXPECT_TRUE(t.has_focus("root"));

  const auto* row = t.find("root/list/row:1");
  ASSERT_NE(row, nullptr) << t.describe();
  // The 20 px toolbar and the 20 px row 0 lie above, so y is 40; the width is the list's 40.
  EXPECT_EQ(row->bounds, (Rect{0, 40, 40, 20}));
  EXPECT_EQ(t.parent(*row)->id, "list");
  EXPECT_EQ(t.find_all("list/row:*").size(), 2u);
  EXPECT_EQ(t.find("toolbar/row:0"), nullptr);
  EXPECT_EQ(t.find_with_text("row:*", "abcde"), row);

  // The fixed text system gives every character half the font size (16 px): 8 px.
  const auto* longer = t.text("a longer row text");
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(longer->bounds.width, 17 * 8);
  // The unwrapped text is 136 px wide, but the list clips at 40, so only that much is visible and
  // whole() is false.
  EXPECT_EQ(longer->visible, (Rect{0, 20, 40, longer->bounds.height}));
  EXPECT_FALSE(longer->whole());
  const auto* fetch = t.text("Fetch", t.find("toolbar"));
  ASSERT_NE(fetch, nullptr);
  EXPECT_TRUE(fetch->whole());
  ASSERT_EQ(fetch->runs.size(), 1u);
  // The toolbar sets no color, so the root's 0x112233 is inherited and written with full alpha.
  EXPECT_EQ(fetch->runs[0].color, "#112233ff");
  const auto* styled = t.text("abcde");
  ASSERT_EQ(styled->runs.size(), 2u);
  EXPECT_EQ(styled->runs[0].text, "ab");
  EXPECT_EQ(styled->runs[0].color, "#ff0000ff");
  EXPECT_EQ(styled->runs[1].text, "cde");
  EXPECT_EQ(styled->runs[1].color, "#0000ffff");

  // An overlay belongs to the element that deferred it.
  f.menu = true;
  f.redraw();
  // This replaces the tree that the earlier lookups were made in; only new lookups are used from
  // here on.
  t = f.dumped();
  const auto* menu = t.find("root/menu");
  ASSERT_NE(menu, nullptr) << t.describe();
  EXPECT_EQ(t.text_of(*menu), "Open");
}

TEST(ElementTreeDump, IsWrittenAgainOnlyWhenTheTreeChanged) {
  DumpFixture f;
  f.w.window().dump_element_tree_to(f.dir / "tree.json");
  f.t.run_until_parked();
  EXPECT_EQ(f.dumped().seq, 1u);
  f.redraw();
  f.redraw();
  EXPECT_EQ(f.dumped().seq, 1u);
  f.label = "Fetching";
  f.redraw();
  Tree t = f.dumped();
  // The two redraws without a change used up no number, so the changed label gives 2 and not 4.
  EXPECT_EQ(t.seq, 2u);
  EXPECT_NE(t.text("Fetching"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(f.dir / "tree.json.tmp"));
}

TEST(ElementTreeDump, TextsAreNotKeptWhileNothingIsDumped) {
  DumpFixture f;
  f.redraw();
  EXPECT_FALSE(f.w.window().records_texts());
  // The window's JSON is given a seq here: substr(1) drops its opening brace, and the prefix
  // supplies a new one with the field.
  Tree t = Tree::parse("{\"seq\":0," + f.w.window().element_tree_json().substr(1));
  EXPECT_TRUE(t.texts.empty());
  EXPECT_NE(t.find("root/list/row:0"), nullptr);
}

}  // namespace
}  // namespace frame
