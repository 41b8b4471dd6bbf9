/*
 * Exercises the checkbox through a small fixture that plays the caller: it holds the value, passes
 * it in at each render and records what the toggle handler reports. The fixture does not apply a
 * reported value by itself, so tests set the checked member and redraw. Looks are read from the
 * scene and compared with a light theme.
 */
#include "zorv_ui/components/controls/checkbox.h"

#include <gtest/gtest.h>

#include "zorv_ui/components/controls/view_testing.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {
namespace {

using testing::TestView;
using theme::Theme;

const Theme kCheckboxLight(false, false);

// A checkbox labelled "Include untracked" whose state the test holds.
struct CheckboxView {
  bool checked = false;
  bool disabled = false;
  frame::FocusHandle focus;
  std::vector<bool> toggles;
  // Declared last because its callback reads the members above, which must be initialised before
  // the view can render. The callback captures this, so the fixture must not be copied or moved.
  TestView v{[this](frame::Window&, frame::App&) {
    return Checkbox("untracked", "Include untracked", checked)
        .disabled(disabled)
        .track_focus(focus)
        .on_toggle([this](bool value, frame::Window&, frame::App&) { toggles.push_back(value); });
  }};

  // A point on the label, well right of the box.
  frame::Point<float> label() {
    frame::Bounds row = v.bounds("untracked");
    return {row.right() - 10, row.center().y};
  }
  // A missing quad becomes a default one, so a comparison fails instead of dereferencing an empty
  // optional.
  frame::Quad box() { return v.quad_of("box").value_or(frame::Quad{}); }
  frame::Quad box_border() { return v.border_of("box").value_or(frame::Quad{}); }
  // The focus member must hold a real handle before this is called. The key press after focusing
  // is what makes the ring eligible to show.
  void focus_by_keyboard() {
    v.app().update_window(v.w().handle().id(), [&](frame::Window& w, frame::App&) { focus.focus(w); });
    v.w().keystrokes("a");
    v.kit.t.run_until_parked();
  }
};

TEST(Checkbox, AClickOnTheLabelReportsTheOppositeValueAndTheCallerKeepsIt) {
  CheckboxView c;
  EXPECT_EQ(c.v.bounds("box").size, (frame::Size<float>{14, 14}));
  c.v.w().click(c.label());
  // The click reported true, yet checked is still false, so the redraw below has to show an empty
  // box.
  EXPECT_EQ(c.toggles, (std::vector<bool>{true}));
  c.v.redraw();
  EXPECT_TRUE(c.v.w().scene().icons().empty()) << "still unchecked until the caller says otherwise";
  EXPECT_EQ(c.v.w().window().cursor_style(), frame::CursorStyle::PointingHand);

  c.checked = true;
  c.v.redraw();
  c.v.w().click(c.label());
  // The redraw with checked set made the row's next value false, which the second click reports.
  EXPECT_EQ(c.toggles, (std::vector<bool>{true, false}));
}

TEST(Checkbox, CheckedAndUncheckedLooks) {
  CheckboxView c;
  EXPECT_EQ(c.box().background, frame::Fill(kCheckboxLight.field));
  EXPECT_EQ(c.box_border().border_colors.top, kCheckboxLight.border_strong);
  EXPECT_TRUE(c.v.w().scene().icons().empty());

  c.checked = true;
  c.v.redraw();
  // Fill and border share the text colour, and the check mark uses the inverse one to stand out
  // against it.
  EXPECT_EQ(c.box().background, frame::Fill(kCheckboxLight.text));
  EXPECT_EQ(c.box_border().border_colors.top, kCheckboxLight.text) << "no border distinct from the fill";
  ASSERT_EQ(c.v.w().scene().icons().size(), 1u);
  EXPECT_EQ(c.v.w().scene().icons()[0].path, "icons/check.svg");
  EXPECT_EQ(c.v.w().scene().icons()[0].bounds.size.width, 11);
  EXPECT_EQ(c.v.w().scene().icons()[0].color, kCheckboxLight.inverse_text);
}

TEST(Checkbox, TheBoxFollowsThePointerAnywhereOnTheRow) {
  CheckboxView c;
  c.v.w().mouse_move(c.label());
  c.v.kit.t.run_until_parked();
  EXPECT_EQ(c.box_border().border_colors.top, kCheckboxLight.text_faint);
  c.v.w().mouse_down(c.label());
  c.v.kit.t.run_until_parked();
  EXPECT_EQ(c.box().background, frame::Fill(theme::over(kCheckboxLight.pressed, kCheckboxLight.field)));
  // Releasing leaves the pointer on the row, so the checked box below is already hovered when it
  // is first drawn and shows 0.92, not full opacity.
  c.v.w().mouse_up(c.label());

  c.checked = true;
  c.v.redraw();
  EXPECT_EQ(c.box().background, frame::Fill(kCheckboxLight.text.alpha_scaled(0.92f)));
  c.v.w().mouse_down(c.label());
  c.v.kit.t.run_until_parked();
  EXPECT_EQ(c.box().background, frame::Fill(kCheckboxLight.text.alpha_scaled(0.84f)));
}

TEST(Checkbox, FocusRingAndKeys) {
  CheckboxView c;
  c.focus = c.v.app().focus_handle();
  c.focus_by_keyboard();
  ASSERT_EQ(c.v.shadows().size(), 1u);
  EXPECT_EQ(c.v.shadows()[0].color, kCheckboxLight.handle);
  // The row tracks the focus, but the ring belongs to the box, 2 px beyond its edge.
  EXPECT_EQ(c.v.shadows()[0].bounds, c.v.bounds("box").dilate(2)) << "around the box, outside its edge";
  c.v.w().keystrokes("space enter");
  EXPECT_TRUE(c.toggles.empty()) << "no key toggles a focused checkbox";
}

TEST(Checkbox, ADisabledCheckboxIsFadedAndInert) {
  CheckboxView c;
  c.disabled = true;
  c.focus = c.v.app().focus_handle();
  c.v.redraw();
  c.focus_by_keyboard();
  // The click tests the handler, and the press that follows is left held so that the hover and
  // pressed looks would both show if they were still attached.
  c.v.w().click(c.label());
  c.v.w().mouse_down(c.label());
  c.v.kit.t.run_until_parked();
  EXPECT_TRUE(c.toggles.empty());
  EXPECT_EQ(c.v.w().window().cursor_style(), frame::CursorStyle::Arrow);
  EXPECT_EQ(c.box().background, frame::Fill(kCheckboxLight.field.alpha_scaled(0.45f))) << "no pressed look";
  EXPECT_EQ(c.box_border().border_colors.top, kCheckboxLight.border_strong.alpha_scaled(0.45f)) << "no hover look";
  EXPECT_TRUE(c.v.shadows().empty()) << "no focus ring";
  ASSERT_FALSE(c.v.w().scene().glyphs().empty());
  // The label fades by the same 0.45 as the box, since the opacity sits on the row.
  EXPECT_EQ(c.v.w().scene().glyphs()[0].color, kCheckboxLight.text_muted.alpha_scaled(0.45f));
}

}  // namespace
}  // namespace zorv_ui::components::controls
