/*
 * Drives the control through ModeBar, which plays the owner: it holds the inputs, hands them over
 * again on a redraw and records the reported indices. The tests change a member, redraw, then look
 * at quads, glyph colours and shadows of the last frame. Because ModeBar leaves its selected index
 * alone on a click, they can tell a report from a change of selection.
 */
#include "zorv_ui/components/controls/segmented_control.h"

#include <gtest/gtest.h>

#include "zorv_ui/components/controls/view_testing.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {
namespace {

using testing::TestView;
using theme::Theme;

const Theme kSegmentedLight(false, false);

// The view's function captures this, so a ModeBar must stay where it was built. The view is
// declared last because its function reads the members above it, which have to exist before the
// first frame.
struct ModeBar {
  std::vector<frame::SharedString> labels{"Diff", "History", "Blame"};
  size_t selected = 0;
  std::vector<size_t> blocked;
  bool disabled = false;
  frame::FocusHandle focus;
  std::vector<size_t> picked;
  TestView v{[this](frame::Window&, frame::App&) {
    return SegmentedControl("modes", labels, selected)
        .disabled_segments(blocked)
        .disabled(disabled)
        .track_focus(focus)
        .on_select([this](size_t i, frame::Window&, frame::App&) { picked.push_back(i); });
  }};

  frame::ElementId segment(size_t i) { return frame::ElementId("segment", i); }
  // Empty when the segment has no background quad of its own, as with an unselected segment at
  // rest.
  std::optional<frame::Quad> fill(size_t i) { return v.quad_of(segment(i)); }
  // The text colour of segment i (its first glyph) and the shadows cast inside its bounds.
  frame::Hsla text(size_t i) {
    frame::Bounds b = v.bounds(segment(i));
    for (const frame::GlyphSprite& g : v.w().scene().glyphs())
      if (b.contains(g.origin)) return g.color;
    return {};
  }
  size_t shadows_of(size_t i) {
    frame::Bounds b = v.bounds(segment(i));
    size_t n = 0;
    // The comparison adds 0 or 1. The centre is tested because blur and spread can take a shadow's
    // bounds past the segment.
    for (const frame::Shadow& s : v.shadows()) n += b.contains(s.bounds.center());
    return n;
  }
};

TEST(SegmentedControl, TrackSegmentsAndTheSelectedLook) {
  ModeBar bar;
  frame::Bounds track = bar.v.bounds("modes");
  // The segment height of 24 plus 2 px of track padding above and below.
  EXPECT_EQ(track.size.height, 28);
  EXPECT_EQ(bar.v.quad_of("modes")->background, frame::Fill(kSegmentedLight.hover));
  EXPECT_EQ(bar.v.bounds(bar.segment(0)).origin, (track.origin + frame::Point<float>{2, 2}));
  // "Diff" is four characters of 6 px, plus 8 px of padding on both sides.
  EXPECT_EQ(bar.v.bounds(bar.segment(0)).size, (frame::Size<float>{16 + 24, 24}));
  EXPECT_EQ(bar.fill(0)->background, frame::Fill(kSegmentedLight.elevated));
  EXPECT_FALSE(bar.fill(1).has_value());
  EXPECT_EQ(bar.text(0), kSegmentedLight.text);
  EXPECT_EQ(bar.text(1), kSegmentedLight.text_muted);
  EXPECT_EQ(bar.shadows_of(0), 1u);
  EXPECT_EQ(bar.shadows_of(1), 0u);

  bar.v.w().mouse_move(bar.v.center(bar.segment(1)));
  bar.v.kit.t.run_until_parked();
  EXPECT_EQ(bar.fill(1)->background, frame::Fill(kSegmentedLight.hover));
  bar.v.w().mouse_move(bar.v.center(bar.segment(0)));
  bar.v.kit.t.run_until_parked();
  // The selected segment's hover overlay is composited over its raised fill, whereas the
  // unselected one above shows the bare overlay.
  EXPECT_EQ(bar.fill(0)->background, frame::Fill(theme::over(kSegmentedLight.hover, kSegmentedLight.elevated)));
}

TEST(SegmentedControl, ClicksReportTheIndexAlsoOfTheSelectedSegment) {
  ModeBar bar;
  bar.v.w().click(bar.v.center(bar.segment(2)));
  bar.v.w().click(bar.v.center(bar.segment(0)));
  EXPECT_EQ(bar.picked, (std::vector<size_t>{2, 0}));
  EXPECT_EQ(bar.selected, 0u) << "the owner changes the selection, not the control";
}

TEST(SegmentedControl, DisabledSegmentsAndAWhollyDisabledControl) {
  ModeBar bar;
  // Index 0 is also the selected one, and the repeated 2 shows that duplicates in the list do no
  // harm.
  bar.blocked = {0, 2, 2};
  bar.v.redraw();
  for (size_t i : {0u, 2u}) bar.v.w().click(bar.v.center(bar.segment(i)));
  EXPECT_TRUE(bar.picked.empty());
  EXPECT_FALSE(bar.fill(0).has_value()) << "selected but listed: no raised background";
  EXPECT_EQ(bar.text(0), kSegmentedLight.text.alpha_scaled(0.45f));
  EXPECT_EQ(bar.shadows_of(0), 1u);
  bar.v.w().click(bar.v.center(bar.segment(1)));
  // The segment that is not listed still reports, so the list blocks single segments and not the
  // control.
  EXPECT_EQ(bar.picked, (std::vector<size_t>{1}));

  bar.blocked.clear();
  bar.disabled = true;
  bar.v.redraw();
  bar.v.w().click(bar.v.center(bar.segment(1)));
  EXPECT_EQ(bar.picked, (std::vector<size_t>{1}));
  EXPECT_EQ(bar.v.quad_of("modes")->background, frame::Fill(kSegmentedLight.hover.alpha_scaled(0.45f)));
  // The fill is faded once, by the track; a second opacity on the segment would make it paler than
  // this.
  EXPECT_EQ(bar.fill(0)->background, frame::Fill(kSegmentedLight.elevated.alpha_scaled(0.45f)));
  EXPECT_EQ(bar.shadows_of(0), 1u);
  EXPECT_FALSE(bar.fill(1).has_value()) << "no hover look";
}

TEST(SegmentedControl, EmptyListsSelectionsPastTheEndAndTheFocusRing) {
  ModeBar bar;
  // There are three segments, so 7 selects none: the texts are muted and no segment casts a
  // shadow.
  bar.selected = 7;
  bar.v.redraw();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(bar.text(i), kSegmentedLight.text_muted);
  EXPECT_TRUE(bar.v.shadows().empty());

  bar.focus = bar.v.app().focus_handle();
  bar.v.app().update_window(bar.v.w().handle().id(), [&](frame::Window& w, frame::App&) { bar.focus.focus(w); });
  // Focus alone does not draw the ring: render() also asks focus_visible(), so a key is pressed
  // before the check.
  bar.v.w().keystrokes("a");
  bar.v.kit.t.run_until_parked();
  // With nothing selected, the one shadow left is the ring of the track.
  ASSERT_EQ(bar.v.shadows().size(), 1u);
  EXPECT_TRUE(bar.v.shadows()[0].inset);
  EXPECT_EQ(bar.v.shadows()[0].color, kSegmentedLight.handle);

  bar.labels.clear();
  bar.v.redraw();
  // Without segments, the 2 px of padding on both sides are what remains.
  EXPECT_EQ(bar.v.bounds("modes").size, (frame::Size<float>{4, 4})) << "only the empty track";
}

}  // namespace
}  // namespace zorv_ui::components::controls
