/*
 * Checks the initials and colour slot derived from names, the drawn badge, ring and dot forms, and
 * that direct painting matches the laid-out element. The first tests look at the values alone. The
 * later ones draw into a test view and read the resulting scene: its quads, glyphs and shadows. A
 * small element defined here gives the directly painted avatar a place in the layout, so that
 * whole scenes can be compared.
 */
#include "zorv_ui/components/avatar.h"

#include <gtest/gtest.h>

#include <vector>

#include "zorv_ui/components/controls/view_testing.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::avatar {
namespace {

using components::testing::TestView;
using theme::Theme;

// The cases cover repeated spaces and tabs, words skipped for their first character, names without
// a usable word, and letters that take several code points or grow when upper-cased.
TEST(Avatar, InitialsFromTheFirstAndLastQualifyingWords) {
  struct Case {
    const char* name;
    const char* initials;
  };
  for (const Case& c : std::vector<Case>{
           {"Ada Lovelace", "AL"},
           {"ada  byron\tlovelace", "AL"},
           {"ada", "A"},
           {"(bot) deploy", "D"},
           {"-- 42", "4"},
           {"", "?"},
           {"   ", "?"},
           {"!! ??", "?"},
           {"Ada Ada", "AA"},
           {"\u00e9lodie dupont", "\u00c9D"},
           {"e\u0301lodie", "E\u0301"},  // the whole cluster, its mark included
           {"\u00dfigrid", "SS"},
       }) {
    // The initials are optional, and an absent value compares unequal, so this also checks that
    // they are set.
    EXPECT_EQ(Avatar(c.name).initials, frame::SharedString(std::string_view(c.initials))) << c.name;
  }
}

TEST(Avatar, TheSlotHashesEveryByte) {
  EXPECT_EQ(Avatar("").slot, 8u) << "the FNV basis alone";
  // FNV-1a of three spaces, folded: computed by hand from the basis and the prime.
  uint32_t h = 2166136261u;
  // The byte is mixed in before the multiplication, as in avatar_slot(); swapping the two steps
  // gives another hash. 0x20 is the space.
  for (int i = 0; i < 3; ++i) h = (h ^ 0x20u) * 16777619u;
  h ^= h >> 15;
  // Spaces form no word, yet they still count for the slot.
  EXPECT_EQ(Avatar("   ").slot, h % 12);
  EXPECT_EQ(Avatar("Ada Lovelace").slot, avatar_slot("Ada Lovelace"));
  EXPECT_LT(Avatar("Ada Lovelace").slot, 12u);
}

TEST(Avatar, BadgeRingAndDotForms) {
  const Theme t(false, false);
  Avatar ringed("Ada Lovelace");
  ringed.ring = 2;
  // Made without a name, so it has no initials and is filled with the background colour.
  Avatar empty_ring;
  empty_ring.ring = 5;
  Avatar dotted("Ada Lovelace");
  dotted.dot = 1;
  const uint32_t slot = avatar_slot("Ada Lovelace");
  TestView v([&](frame::Window&, frame::App&) {
    return frame::h_flex()
        .gap(frame::px(8))
        .child(frame::div().id("plain").child(Avatar("Ada Lovelace")))
        .child(frame::div().id("ringed").child(Avatar(ringed)))
        .child(frame::div().id("empty").child(Avatar(empty_ring)))
        .child(frame::div().id("dot").child(Avatar(dotted)));
  });
  // Finds the quad that fills exactly the bounds of the given id and has no top border, which
  // tells the fill from the border's quad. The last match wins, and there is no value when none
  // fits.
  auto fill_at = [&](const frame::ElementId& id) {
    frame::Bounds b = v.bounds(id);
    std::optional<frame::Quad> out;
    for (const frame::Quad& q : v.w().scene().quads())
      if (q.bounds == b && q.border_widths.top == 0) out = q;
    return out;
  };
  // Must hold before the next line dereferences the result.
  ASSERT_TRUE(fill_at("plain"));
  EXPECT_EQ(fill_at("plain")->background.color, t.avatar(slot));
  EXPECT_EQ(v.bounds("plain").size, (frame::Size<float>{24, 24}));
  EXPECT_EQ(components::testing::glyphs_in(v.w().scene(), v.bounds("plain")), U"AL");
  // The plain badge is the first child, and its letters are expected to be the first glyphs of the
  // scene.
  EXPECT_EQ(v.w().scene().glyphs()[0].color, (frame::Hsla{0.1026f, 0.6190f, 0.9588f, 1}));

  auto border = v.border_of("ringed");
  ASSERT_TRUE(border);
  EXPECT_EQ(border->border_widths.top, 2);
  EXPECT_EQ(border->border_colors.top, t.lane(2));
  ASSERT_TRUE(fill_at("empty"));
  EXPECT_EQ(fill_at("empty")->background.color, t.background);
  EXPECT_EQ(v.border_of("empty")->border_colors.top, t.lane(5));
  EXPECT_TRUE(components::testing::glyphs_in(v.w().scene(), v.bounds("empty")).empty());

  // This avatar has initials from its name, so the checks show that the dot form shrinks the box
  // and drops them.
  EXPECT_EQ(v.bounds("dot").size, (frame::Size<float>{12, 12}));
  EXPECT_EQ(fill_at("dot")->background.color, t.lane(1));
  EXPECT_TRUE(components::testing::glyphs_in(v.w().scene(), v.bounds("dot")).empty()) << "never initials";
  // The ring and the dot stand out by a 2.5 px halo in the background colour.
  size_t halos = 0;
  for (const frame::Shadow& s : v.shadows())
    if (!s.inset && s.color == t.background && s.blur == 0) ++halos;
  // One each for the ringed badge, the empty ring and the dot; the plain badge has none.
  EXPECT_EQ(halos, 3u);
}

// An element of the avatar's size that paints it as a row painting its cells does.
class PaintedAvatar final : public frame::Element {
 public:
  PaintedAvatar(Avatar avatar, const Theme& theme) : avatar_(std::move(avatar), theme) {}
  frame::LayoutId request_layout(frame::Window& window, frame::App&) override {
    frame::StyleRefinement r;
    // Reserves the avatar's fixed size and refuses to shrink or grow, as the rendered badge does.
    r.flex_none().w(frame::px(avatar_.size())).h(frame::px(avatar_.size()));
    style_ = r.style;
    return window.request_layout(style_, {});
  }
  void prepaint(const frame::Bounds& b, frame::Window& window, frame::App& app) override {
    // Only the origin is passed on, since the avatar knows its own size.
    avatar_.prepaint(b.origin, window, app);
  }
  void paint(const frame::Bounds& b, frame::Window& window, frame::App& app) override {
    avatar_.paint(b.origin, window, app);
  }

 private:
  AvatarPaint avatar_;
  frame::Style style_;
};

TEST(Avatar, APaintedAvatarDrawsWhatTheRenderedOneDraws) {
  Avatar ringed("Ada Lovelace");
  ringed.ring = 3;
  Avatar wide("Wolfgang Mozart");  // wide initials
  wide.ring = 6;
  Avatar empty_ring;
  empty_ring.ring = 1;
  Avatar dotted("Ada Lovelace");
  dotted.dot = 4;
  for (const Avatar& form : {Avatar("Ada Lovelace"), ringed, wide, empty_ring, dotted}) {
    // Captured by reference, so changing it later makes the same view build the other form on its
    // next draw.
    bool painted = false;
    // Off the pixel grid, so that a rounding of either form shows.
    TestView v([&](frame::Window&, frame::App& app) {
      // The parent's 13 px text size differs from the badge's 9 px, so a painted form that took
      // over the surrounding size would show up.
      auto box = frame::div().pl(frame::px(3.25f)).pt(frame::px(1.5f)).text_size(frame::px(13));
      if (painted) return std::move(box).child(PaintedAvatar(form, Theme::global(app)));
      return std::move(box).child(Avatar(form));
    });
    // A copy, because the view draws again before the comparison.
    const frame::Scene rendered = v.w().scene();
    // Two empty scenes would be equal and prove nothing.
    ASSERT_FALSE(rendered.order().empty());
    painted = true;
    v.redraw();
    // Compares the complete scenes, so a difference in position, colour or order fails. The
    // message names the form by its initials.
    EXPECT_TRUE(v.w().scene() == rendered) << (form.initials ? form.initials->str() : "no initials");
  }
}

}  // namespace
}  // namespace zorv_ui::components::avatar
