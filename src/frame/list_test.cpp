// Virtual lists: only the rows in view are built; scroll requests, the wheel and hit tests.
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using headless::TestApp;
using headless::TestWindow;

// A 100 × 96 list of `rows` rows of `height` px (4 rows of 24 in view) above a 100 px tall
// sibling; it records every range it was asked to build.
struct ListFixture {
  TestApp t;
  UniformListState state;
  size_t rows;
  float height;
  float padding;
  std::vector<RowRange> built;
  TestWindow w;

  explicit ListFixture(size_t n, float h = 24, float p = 0)
      : rows(n), height(h), padding(p), w(t.open_view({100, 200}, [this](Window&, App&) {
          return v_flex()
              .child(uniform_list("rows", state, rows, height,
                                  [this](RowRange r, Window&, App&) {
                                    built.push_back(r);
                                    Elements out;
                                    for (size_t i = r.start; i < r.end; ++i) {
                                      out.push_back(into_element(div().id(ElementId("row", i)).size_full()));
                                    }
                                    return out;
                                  })
                         .top_padding(padding)
                         .w(px(100))
                         .h(px(96)))
              .child(div().id("other").w(px(100)).h(px(100)));
        })) {}

  double offset() const { return state.scroll_offset(); }
  void redraw() { w.draw(); }
};

TEST(UniformList, BuildsOnlyTheRowsInView) {
  ListFixture f(10'000);
  ASSERT_FALSE(f.built.empty());
  EXPECT_EQ(f.built.back(), (RowRange{0, 4}));
  EXPECT_EQ(f.w.bounds_of(ElementId("row", 3))->origin.y, 72);
  EXPECT_FALSE(f.w.bounds_of(ElementId("row", 4)).has_value());
  f.w.scroll({10, 10}, ScrollDelta::pixels(0, -36));
  EXPECT_EQ(f.offset(), 36);
  EXPECT_EQ(f.built.back(), (RowRange{1, 6}));  // rows 1 to 5 show, partly
  EXPECT_EQ(f.w.bounds_of(ElementId("row", 1))->origin.y, -12);
  EXPECT_EQ(f.state.first_visible_row(), 1u);
  EXPECT_EQ(f.state.viewport_size(), (Size<float>{100, 96}));
}

TEST(UniformList, AnEmptyListAndAShortOneDoNotScroll) {
  ListFixture empty(0);
  EXPECT_EQ(empty.built.back(), (RowRange{0, 0}));
  ListFixture short_list(3);
  short_list.w.scroll({10, 10}, ScrollDelta::pixels(0, -50));
  short_list.state.scroll_to_row(2);
  short_list.redraw();
  EXPECT_EQ(short_list.offset(), 0);
}

TEST(UniformList, RequestsTakeEffectAtTheNextFrameAndOnlyTheLastCounts) {
  ListFixture f(100, 24, 12);
  f.state.scroll_to_row(10);
  f.state.scroll_to_offset(30);
  EXPECT_EQ(f.offset(), 0);
  // Before each frame the settling offset already tells where the frame puts the list.
  auto next_frame = [&](double expected) {
    EXPECT_EQ(f.state.settling_offset(), expected);
    f.redraw();
    EXPECT_EQ(f.offset(), expected);
    EXPECT_EQ(f.state.settling_offset(), expected);
  };
  next_frame(30);
  f.state.scroll_to_row(10);
  next_frame(10 * 24 + 12);  // the top padding counts, except for row 0
  f.state.scroll_to_row(0);
  next_frame(0);
  f.state.scroll_to_offset(1e9);
  next_frame(100 * 24 + 12 - 96);
  f.state.reveal_row(0);
  next_frame(0);

  // A list not drawn yet knows an explicit offset and the top, not where a row lies.
  UniformListState fresh;
  fresh.scroll_to_offset(480);
  EXPECT_EQ(fresh.settling_offset(), 480);
  fresh.scroll_to_offset(-5);
  EXPECT_EQ(fresh.settling_offset(), 0);
  fresh.reveal_row(40);
  EXPECT_EQ(fresh.settling_offset(), 0);
}

// The settling offset is told by the last frame's extent; a list that grew meanwhile lands
// elsewhere, and draws once more so that a reader of the settling offset sees where.
TEST(UniformList, ARequestLandingPastTheToldOffsetDrawsAgain) {
  ListFixture f(3);
  f.state.scroll_to_offset(200);
  EXPECT_EQ(f.state.settling_offset(), 0) << "three rows hold no offset";
  f.rows = 100;
  size_t frames = f.built.size();
  f.redraw();
  EXPECT_EQ(f.offset(), 200);
  EXPECT_EQ(f.built.size() - frames, 2u);
  // Where it lands as told, one frame does.
  f.state.scroll_to_offset(120);
  frames = f.built.size();
  f.redraw();
  EXPECT_EQ(f.offset(), 120);
  EXPECT_EQ(f.built.size() - frames, 1u);
}

TEST(UniformList, RevealScrollsMinimallyOrCentresFarRows) {
  struct C {
    double from;
    size_t row;
    RevealStrategy strategy;
    double to;
  };
  // Rows are 24 px, the viewport 96 px.
  for (const C& c : {C{240, 11, RevealStrategy::Nearest, 240},  // fully visible: no move
                     C{240, 9, RevealStrategy::Nearest, 216},   // just above: aligned at the top
                     C{240, 14, RevealStrategy::Nearest, 264},  // just below: aligned at the bottom
                     C{240, 40, RevealStrategy::Nearest, 40 * 24 + 12 - 48},  // far: centred
                     C{240, 11, RevealStrategy::Center, 11 * 24 + 12 - 48},
                     C{240, 99, RevealStrategy::Nearest, 100 * 24 - 96}}) {  // centred, then clamped
    SCOPED_TRACE(c.row);
    ListFixture f(100);
    f.state.scroll_to_offset(c.from);
    f.redraw();
    f.state.reveal_row(c.row, c.strategy);
    EXPECT_EQ(f.state.settling_offset(), c.to);
    f.redraw();
    EXPECT_EQ(f.offset(), c.to);
  }
}

TEST(UniformList, RowsAddedAboveKeepAScrolledListInPlace) {
  ListFixture f(100);
  f.state.rows_added_above(3);
  f.redraw();
  EXPECT_EQ(f.offset(), 0);
  f.state.scroll_to_offset(100);
  f.redraw();
  f.state.rows_added_above(2);
  f.state.rows_added_above(1);
  f.redraw();
  EXPECT_EQ(f.offset(), 172);
}

TEST(UniformList, RowAtMapsPointsToRows) {
  ListFixture before(100, 24, 12);
  UniformListState fresh;
  EXPECT_FALSE(fresh.row_at({10, 10}).has_value());
  ListFixture& f = before;
  EXPECT_FALSE(f.state.row_at({10, 5}).has_value());  // the top padding
  EXPECT_EQ(f.state.row_at({10, 12}), 0u);
  EXPECT_EQ(f.state.row_at({99, 95}), 3u);
  EXPECT_FALSE(f.state.row_at({100, 50}).has_value());  // the right edge
  EXPECT_FALSE(f.state.row_at({10, 96}).has_value());   // the bottom edge
  f.state.scroll_to_offset(24 * 100);
  f.redraw();
  EXPECT_EQ(f.state.row_at({10, 95}), 99u);
  ListFixture few(2);
  EXPECT_FALSE(few.state.row_at({10, 60}).has_value());  // past the last row
}

TEST(UniformList, TheWheelScrollsOnlyWhenItIsOverTheList) {
  ListFixture f(100);
  size_t frames = f.w.platform_window().frames_presented();
  f.w.scroll({10, 150}, ScrollDelta::pixels(0, -20));  // over the sibling
  EXPECT_EQ(f.offset(), 0);
  f.w.scroll({10, 10}, ScrollDelta::pixels(-40, 0));  // sideways
  f.w.scroll({10, 10}, ScrollDelta::pixels(0, 10));   // already at the top
  EXPECT_EQ(f.offset(), 0);
  EXPECT_EQ(f.w.platform_window().frames_presented(), frames);
  f.w.scroll({10, 10}, ScrollDelta::lines(0, -2));
  EXPECT_EQ(f.offset(), 2 * 20);  // a line is the window's line height
}

TEST(UniformList, ARowHeightOfZeroOrLessCountsAsOnePixel) {
  for (float h : {0.0f, -5.0f}) {
    SCOPED_TRACE(h);
    ListFixture f(1000, h);
    f.state.scroll_to_row(10);
    f.redraw();
    EXPECT_EQ(f.offset(), 10);
    EXPECT_EQ(f.built.back(), (RowRange{10, 106}));
    f.w.scroll({10, 10}, ScrollDelta::pixels(0, -3));
    EXPECT_EQ(f.offset(), 13);
  }
}

TEST(UniformList, ARequestBeforeTheFirstFrameTakesEffectInIt) {
  TestApp t;
  UniformListState state;
  state.scroll_to_row(50);
  std::vector<size_t> first_seen;
  TestWindow w = t.open_view({100, 96}, [&](Window&, App&) {
    return uniform_list("rows", state, 100, 24, [&](RowRange r, Window&, App&) {
             first_seen.push_back(state.first_visible_row());  // the state is free to read here
             Elements out;
             for (size_t i = r.start; i < r.end + 2; ++i) {  // two rows too many
               out.push_back(into_element(div().id(ElementId("row", i)).size_full().bg(rgb(0x336699))));
             }
             return out;
           })
        .size_full();
  });
  EXPECT_EQ(state.scroll_offset(), 50 * 24);
  ASSERT_FALSE(first_seen.empty());
  EXPECT_EQ(first_seen.back(), 50u);
  EXPECT_TRUE(w.bounds_of(ElementId("row", 53)).has_value());
  EXPECT_FALSE(w.bounds_of(ElementId("row", 54)).has_value()) << "rows past the range are not laid out";
  EXPECT_EQ(w.scene().quads().size(), 4u) << "nor painted";
}

TEST(List, MeasuresRowsOfDifferentHeightsAsTheyComeIntoView) {
  TestApp t;
  ListState state(50);
  std::vector<size_t> rendered;
  auto height = [](size_t i) { return i % 2 == 0 ? 10.0f : 30.0f; };
  TestWindow w = t.open_view({100, 100}, [&](Window&, App&) {
    return list(state, [&](size_t i, Window&, App&) {
             rendered.push_back(i);
             return into_element(div().id(ElementId("item", i)).h(px(height(i))));
           })
        .w(px(100))
        .h(px(50));
  });
  EXPECT_EQ(w.bounds_of(ElementId("item", 2))->origin.y, 40);
  EXPECT_FALSE(w.bounds_of(ElementId("item", 4)).has_value());
  EXPECT_EQ(state.item_height(1), 30.0f);
  EXPECT_FALSE(state.item_height(20).has_value());
  w.scroll({10, 10}, ScrollDelta::pixels(0, -45));
  EXPECT_EQ(state.logical_scroll_top(), (ListOffset{2, 5}));
  EXPECT_EQ(w.bounds_of(ElementId("item", 3))->origin.y, 5);
  EXPECT_EQ(state.item_at({10, 10}), 3u);
  state.scroll_to_reveal_item(49);
  w.draw();
  EXPECT_EQ(w.bounds_of(ElementId("item", 49))->bottom(), 50);
  w.scroll({10, 10}, ScrollDelta::pixels(0, -100));  // past the end: the last item stays at the bottom
  EXPECT_EQ(w.bounds_of(ElementId("item", 49))->bottom(), 50);
  state.splice(0, 0, 2);
  EXPECT_EQ(state.item_count(), 52u);
  state.scroll_to({0, 0});
  w.draw();
  EXPECT_EQ(w.bounds_of(ElementId("item", 0))->origin.y, 0);
}

}  // namespace
}  // namespace frame
