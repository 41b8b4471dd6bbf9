/*
 * Tests the sheet first as a plain built value, then as an entity in a headless window. Most
 * window tests go through Open, which binds the keys, builds the sheet from the test's callback,
 * records its events as strings and counts the clicks that reach the content beneath. A test then
 * sends keys or clicks and compares events, focus, element bounds or what the scene painted.
 * Bounds and scene belong to a drawn frame, so the tests that change the error let the app run
 * until parked before they measure.
 */
#include "zorv_ui/components/sheet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/div.h"
#include "frame/text.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/text_field/text_field.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::sheet {
namespace {

using namespace std::chrono_literals;
using text_field::TextField;
using theme::Theme;

// Returns the entity, not the field, so a test can hand it to the sheet and still read its text
// and focus handle afterwards.
frame::Entity<TextField> field(frame::App& app) {
  return app.new_entity<TextField>([](TextField::Cx& cx) { return TextField(cx, false); });
}

// Returns by value on purpose: with_role gives back a reference to the temporary, which is gone
// when this function returns.
NewSheetButton primary(frame::SharedString id, frame::SharedString label) {
  return NewSheetButton(std::move(id), std::move(label)).with_role(SheetButtonRole::Primary);
}

// No window is needed here, because the builder steps change only the value.
TEST(Sheet, BuilderSteps) {
  zorv_ui::testing::KitApp kit;
  frame::App& app = kit.app();
  Sheet plain("Rename branch", app);
  ASSERT_EQ(plain.buttons().size(), 1u);
  const SheetButton& cancel = plain.buttons()[0];
  EXPECT_EQ(cancel.id, "cancel");
  EXPECT_EQ(cancel.label, "Cancel");
  EXPECT_EQ(cancel.role, SheetButtonRole::Cancel);
  EXPECT_TRUE(cancel.enabled);
  EXPECT_TRUE(static_cast<bool>(cancel.focus));
  EXPECT_FALSE(plain.message_text() || plain.error() || !plain.items().empty() || !plain.focus_order().empty());

  // Copied now because `cancel` refers into `plain`, which the next line moves from. The later
  // comparison shows that a new label keeps the old focus handle.
  frame::FocusHandle before = cancel.focus;
  Sheet closed = std::move(plain).cancel_label("Close").message("first").message("second");
  EXPECT_EQ(closed.buttons()[0].label, "Close");
  EXPECT_EQ(closed.buttons()[0].id, "cancel");
  EXPECT_EQ(closed.buttons()[0].focus, before);
  EXPECT_EQ(*closed.message_text(), "second");

  Sheet drop = Sheet::confirm("Drop this stash?", "The stash is gone for good.", "Drop stash", app);
  ASSERT_EQ(drop.buttons().size(), 2u);
  EXPECT_EQ(drop.buttons()[0].label, "Cancel");
  EXPECT_EQ(drop.buttons()[1].id, "confirm");
  EXPECT_EQ(drop.buttons()[1].label, "Drop stash");
  EXPECT_EQ(drop.buttons()[1].role, SheetButtonRole::Danger);
  EXPECT_TRUE(drop.buttons()[1].enabled);
  // The handles must differ, since press_focused finds the button to press by its handle.
  EXPECT_NE(drop.buttons()[1].focus, drop.buttons()[0].focus);
  EXPECT_EQ(*drop.message_text(), "The stash is gone for good.");
  EXPECT_TRUE(drop.items().empty());

  auto name = field(app);
  const frame::FocusHandle list = app.focus_handle();
  // Mixes the kinds of body entry: plain values, an input and a callable, which child keeps as a
  // builder. Three child calls and one input make four items, while focus_stop adds to the tab
  // order alone.
  Sheet body = Sheet("New tag", app)
                   .child(frame::SharedString("a text"))
                   .input(input::TextInput(name), app)
                   .child([](frame::Window&, frame::App&) { return frame::div(); })
                   .focus_stop(list)
                   .child(frame::SharedString("another"));
  ASSERT_EQ(body.items().size(), 4u);
  EXPECT_FALSE(body.items()[0].input.has_value());
  EXPECT_TRUE(body.items()[1].input.has_value());
  EXPECT_FALSE(body.items()[2].input.has_value());
  // A child's own focus handle joins the tab order where it was added.
  ASSERT_EQ(body.focus_order().size(), 2u);
  EXPECT_EQ(body.focus_order()[0], name.read(app).focus_handle());
  EXPECT_EQ(body.focus_order()[1], list);
}

TEST(Sheet, TheDefaultButtonAndTheFirstFocus) {
  zorv_ui::testing::KitApp kit;
  frame::App& app = kit.app();
  auto a = field(app);
  auto b = field(app);
  // Each sheet is moved into its case and later out of it into an entity, so a case can run only
  // once.
  struct Case {
    const char* name;
    Sheet sheet;
    size_t default_button;
    frame::FocusHandle first_focus;
  };
  Sheet confirm = Sheet::confirm("Delete?", "Really.", "Delete", app);
  Sheet inputs = Sheet("Create branch", app)
                     .input(input::TextInput(a), app)
                     .input(input::TextInput(b), app)
                     .button(primary("create", "Create"), app);
  Sheet styles = Sheet("Merge", app)
                     .button(NewSheetButton("squash", "Squash"), app)
                     .button(primary("merge", "Merge"), app);
  Sheet two = Sheet("Push", app).button(primary("push", "Push"), app).button(primary("force", "Force push"), app);
  std::vector<Case> cases;
  cases.push_back({"a confirmation: the cancel button", std::move(confirm), 0, {}});
  // Filled in after the push because the handle is created together with the sheet and can only be
  // read from its buttons.
  cases.back().first_focus = cases.back().sheet.buttons()[0].focus;
  cases.push_back({"inputs: the first input", std::move(inputs), 1, a.read(app).focus_handle()});
  // Index 2, because Cancel is 0 and the Secondary button "Squash" is 1: the default is found by
  // role, not by position.
  cases.push_back({"no inputs: the primary button", std::move(styles), 2, {}});
  cases.back().first_focus = cases.back().sheet.buttons()[2].focus;
  cases.push_back({"two primary buttons: the first", std::move(two), 1, {}});
  cases.back().first_focus = cases.back().sheet.buttons()[1].focus;

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.sheet.default_button(), c.default_button);
    auto entity = app.new_entity<Sheet>([&](Sheet::Cx&) { return std::move(c.sheet); });
    // The backdrop is absolutely positioned with no inset, so it needs this positioned parent of
    // the window's size to fill.
    auto w = kit.t.open_view({800, 600}, [entity](frame::Window&, frame::App&) {
      return frame::div().size_full().relative().child(frame::AnyView::from(entity));
    });
    entity.update(app, [&](Sheet& s, Sheet::Cx&) { s.initial_focus(w.window()); });
    EXPECT_EQ(w.window().focused(), c.first_focus);
    // The focus is removed first so that a second call that did move it would show. Without this
    // the check could not tell the calls apart.
    w.window().blur();
    entity.update(app, [&](Sheet& s, Sheet::Cx&) { s.initial_focus(w.window()); });
    EXPECT_FALSE(w.window().focused()) << "only the first call moves the focus";
  }
}

// An open sheet over content that counts its clicks, with the kit's keys bound.
struct Open {
  // Declared first and so destroyed last, after the window, the subscription and the sheet that
  // were made from its app. Keep it at the top.
  zorv_ui::testing::KitApp kit;
  frame::Entity<Sheet> sheet;
  std::vector<std::string> events;
  int clicks_beneath = 0;
  frame::Subscription listening;
  // Optional because the window can be opened only in the constructor's body, once the sheet
  // entity exists.
  std::optional<frame::headless::TestWindow> w;

  // The subscription and the view capture `this`, so an Open has to stay where it was constructed:
  // do not copy or move it. The default size is the one that the position checks of the tests
  // count on.
  Open(std::function<Sheet(frame::App&, Open&)> build, frame::Size<float> size = {800, 600}) {
    TextField::bind_keys(kit.app());
    Sheet::bind_keys(kit.app());
    Sheet value = build(kit.app(), *this);
    sheet = kit.app().new_entity<Sheet>([&](Sheet::Cx&) { return std::move(value); });
    listening = kit.app().subscribe<SheetEvent>(sheet, [this](const frame::Entity<Sheet>&, const SheetEvent& e,
                                                              frame::App&) {
      events.push_back(e.kind == SheetEvent::Dismissed ? "dismissed" : "pressed " + e.id.str());
    });
    // The content beneath fills the window and comes before the sheet, so the sheet lies on top
    // and any click it let through would be counted.
    w.emplace(kit.t.open_view(size, [this](frame::Window&, frame::App&) {
      return frame::div()
          .size_full()
          .relative()
          .child(frame::div().id("beneath").size_full().on_click(
              [this](const frame::ClickEvent&, frame::Window&, frame::App&) { ++clicks_beneath; }))
          .child(frame::AnyView::from(sheet));
    }));
    sheet.update(kit.app(), [&](Sheet& s, Sheet::Cx&) { s.initial_focus(w->window()); });
    // Longer than the 180 ms entrance, so tests measure the panel at rest and not on its way down.
    kit.t.advance_clock(300ms);
  }
  frame::App& app() { return kit.app(); }
  const Sheet& read() { return sheet.read(app()); }
  frame::FocusHandle button(size_t i) { return read().buttons()[i].focus; }
  // A missing element fails the test but does not stop it: the empty bounds are returned, so
  // further failures after this one may be mere consequences.
  frame::Bounds bounds(const frame::ElementId& id) {
    auto b = w->bounds_of(id);
    EXPECT_TRUE(b.has_value()) << id.text();
    return b.value_or(frame::Bounds{});
  }
  void press(const std::string& keys) { w->keystrokes(keys); }
  // Gives an empty string when nothing was emitted, so a comparison fails cleanly instead of
  // reading from an empty vector.
  std::string last() { return events.empty() ? "" : events.back(); }
};

TEST(Sheet, EnterAndEscape) {
  {
    // Without a Primary button the default is index 0, so enter dismisses just as escape does. Two
    // events arrive because the sheet stays open after the first.
    Open o([](frame::App& app, Open&) { return Sheet("Nothing", app); });
    o.press("enter");
    o.press("escape");
    EXPECT_EQ(o.events, (std::vector<std::string>{"dismissed", "dismissed"}));
  }
  {
    Open o([](frame::App& app, Open&) { return Sheet::confirm("Delete?", "Really.", "Delete", app); });
    o.press("enter");
    EXPECT_EQ(o.last(), "dismissed") << "enter never confirms a destructive button";
    // The danger button is still within reach of the pointer; only enter avoids it.
    o.w->click(o.bounds(frame::ElementId("sheet-button", 1)).center());
    EXPECT_EQ(o.last(), "pressed confirm");
  }
  {
    Open o([](frame::App& app, Open&) {
      return Sheet("Create", app).button(primary("create", "Create").with_disabled(true), app);
    });
    o.press("enter");
    EXPECT_TRUE(o.events.empty()) << "a disabled default button does nothing";
    // Tries both directions in one update: disabling "cancel" is refused because of its role,
    // enabling "create" works. The notify is the caller's part, as set_enabled does not redraw.
    o.sheet.update(o.app(), [](Sheet& s, Sheet::Cx& cx) {
      s.set_enabled("cancel", false);
      s.set_enabled("create", true);
      cx.notify();
    });
    EXPECT_TRUE(o.read().buttons()[0].enabled) << "the cancel button stays enabled";
    // Cancel gets the focus so that the two possible targets of enter differ: the focused button
    // would dismiss, the default one reports "create".
    o.w->window().focus(o.button(0));
    o.press("enter");
    EXPECT_EQ(o.last(), "pressed create") << "enter takes the default button, not the focused one";
    o.press("escape");
    EXPECT_EQ(o.last(), "dismissed");
  }
}

TEST(Sheet, TabCyclesInputsAndEnabledButtons) {
  frame::Entity<TextField> a, b;
  Open o([&](frame::App& app, Open&) {
    a = field(app);
    b = field(app);
    return Sheet("Worktree", app)
        .input(input::TextInput(a), app)
        .child(frame::SharedString("between"))
        .input(input::TextInput(b), app)
        .button(NewSheetButton("skip", "Skip").with_disabled(true), app)
        .button(primary("add", "Add"), app);
  });
  frame::Window& w = o.w->window();
  frame::FocusHandle fa = a.read(o.app()).focus_handle();
  frame::FocusHandle fb = b.read(o.app()).focus_handle();
  ASSERT_EQ(w.focused(), fa);
  // The ring is a, b, Cancel (0) and Add (2). The disabled Skip (1) and the text between the
  // inputs are no stops, so four tabs from the first input lead back to it.
  std::vector<frame::FocusHandle> forward = {fb, o.button(0), o.button(2), fa};
  for (const frame::FocusHandle& want : forward) {
    o.press("tab");
    EXPECT_EQ(w.focused(), want);
  }
  o.press("shift-tab");
  EXPECT_EQ(w.focused(), o.button(2)) << "from the first input to the last enabled button";

  // From outside the list: tab takes the first, shift-tab the last.
  for (auto [keys, want] : {std::pair{"tab", fa}, std::pair{"shift-tab", o.button(2)}}) {
    // With the focus blurred, cycle_focus finds no current stop and has to choose an end of the
    // ring by direction.
    o.sheet.update(o.app(), [&](Sheet& s, Sheet::Cx&) {
      w.blur();
      keys == std::string("tab") ? s.focus_next(w) : s.focus_previous(w);
    });
    EXPECT_EQ(w.focused(), want) << keys;
  }
}

TEST(Sheet, SpacePressesTheFocusedButtonAndTypesInAField) {
  frame::Entity<TextField> name;
  Open o([&](frame::App& app, Open&) {
    name = field(app);
    return Sheet("Rename", app)
        .input(input::TextInput(name), app)
        .button(NewSheetButton("other", "Other"), app)
        .button(primary("rename", "Rename"), app);
  });
  // Three keystrokes, not a text: the middle one is the space key. The field has the first focus
  // and lies outside the button row, so the space is typed and presses nothing.
  o.press("a space b");
  EXPECT_EQ(name.read(o.app()).text(), "a b");
  EXPECT_TRUE(o.events.empty());
  // Button 1 is not the default, so "pressed other" proves that space follows the focus, where
  // enter would have reported "rename".
  o.w->window().focus(o.button(1));
  o.w->keystrokes("space");
  EXPECT_EQ(o.last(), "pressed other");
  o.w->window().focus(o.button(0));
  o.w->keystrokes("space");
  EXPECT_EQ(o.last(), "dismissed");
}

TEST(Sheet, ThePanelItsButtonsAndTheBackdrop) {
  const Theme light(false, false);
  Open o([](frame::App& app, Open&) {
    return Sheet("Push", app).button(primary("push", "Push"), app).button(primary("force", "Force push"), app);
  });
  frame::Bounds panel = o.bounds("sheet-panel");
  // The 420 px panel is centred in the 800 px window, from 190 to 610, and its top is the
  // backdrop's 52 px padding.
  EXPECT_EQ(panel.size.width, kSheetWidth);
  EXPECT_EQ(panel.origin.y, 52);
  EXPECT_EQ(panel.center().x, 400);
  EXPECT_EQ(components::testing::fill_of(o.w->scene(), panel), light.elevated);
  EXPECT_EQ(components::testing::fill_of(o.w->scene(), o.bounds("sheet-backdrop")), light.scrim);
  // Only the first primary button is drawn primary.
  auto fill = [&](size_t i) {
    // fill_of reports solid backgrounds only, so the gradient of the default button needs this
    // lookup. It takes the first quad with the button's bounds and gives an empty fill when there
    // is none.
    for (const frame::Quad& q : o.w->scene().quads())
      if (q.bounds == o.bounds(frame::ElementId("sheet-button", i))) return q.background;
    return frame::Fill();
  };
  EXPECT_EQ(fill(1).kind, frame::Fill::Kind::LinearGradient);
  EXPECT_EQ(fill(2).kind, frame::Fill::Kind::Solid);

  // A click on the backdrop neither dismisses nor reaches what lies beneath.
  o.w->click({20, 580});
  EXPECT_TRUE(o.events.empty());
  EXPECT_EQ(o.clicks_beneath, 0);

  // The error line comes and goes without the entrance playing again.
  o.sheet.update(o.app(), [](Sheet& s, Sheet::Cx& cx) { s.set_error("the remote refused the push", cx); });
  o.kit.t.run_until_parked();
  // The clock was not advanced after the change, so a replayed entrance would leave the panel
  // above 52, starting from 40.
  EXPECT_EQ(o.bounds("sheet-panel").origin.y, 52);
  bool danger_text = false;
  // The error line is the only text that the sheet itself draws in this colour, and no button here
  // has the Danger role, so one such glyph is enough.
  for (const frame::GlyphSprite& g : o.w->scene().glyphs()) danger_text |= g.color == light.danger;
  EXPECT_TRUE(danger_text);
  // Measured while the line is shown, so the smaller height afterwards proves that clearing the
  // error also gives its space back.
  float with_error = o.bounds("sheet-panel").size.height;
  o.sheet.update(o.app(), [](Sheet& s, Sheet::Cx& cx) { s.set_error(std::nullopt, cx); });
  o.kit.t.run_until_parked();
  EXPECT_LT(o.bounds("sheet-panel").size.height, with_error);
}

// The row keeps every button inside the panel's padding: it wraps when the labels are too
// long for one line, and a label longer than the whole row is cut with an ellipsis.
TEST(Sheet, ButtonsWithLongLabelsStayInsideThePanel) {
  const std::string long_name = "Commit as Jonathan Quincy Developer <jonathan.quincy.developer@example.com>";
  struct Case {
    const char* name;
    std::vector<std::string> labels;  // after "Cancel"
    size_t rows;
    std::optional<size_t> cut;  // the button whose label shows an ellipsis
  } cases[] = {
      {"short labels: one row at the right", {"Push"}, 1, std::nullopt},
      {"too long together: they wrap",
       {"Commit as Jo <jo@example.com>", "Use the profile's identity"},
       2,
       std::nullopt},
      {"longer than the row: cut", {long_name, "Use the profile's identity"}, 3, 1},
  };
  // In the last case Cancel has the first row, the long label fills the second and the third
  // button goes below, which makes three rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open o([&](frame::App& app, Open&) {
      Sheet s("Commit as someone?", app);
      for (size_t i = 0; i < c.labels.size(); ++i) {
        // The step returns a reference to `s` itself, so the result goes through `next`; assigning
        // it straight back would move the sheet onto itself.
        Sheet next = std::move(s).button(
            NewSheetButton(frame::SharedString(fmt::format("b{}", i)), frame::SharedString(c.labels[i])), app);
        s = std::move(next);
      }
      return s;
    });
    const frame::Bounds panel = o.bounds("sheet-panel");
    // Inside the 1 px border and the 20 px padding.
    const float left = panel.left() + 21, right = panel.right() - 21;
    std::vector<float> tops;
    for (size_t i = 0; i <= c.labels.size(); ++i) {
      const frame::Bounds b = o.bounds(frame::ElementId("sheet-button", i));
      EXPECT_GE(b.left(), left) << i;
      EXPECT_LE(b.right(), right) << i;
      EXPECT_LE(b.bottom(), panel.bottom() - 21) << i;
      // Buttons of one row share their top edge and come in drawing order, so each change of the
      // top starts a new row.
      if (tops.empty() || tops.back() != b.top()) tops.push_back(b.top());
    }
    EXPECT_EQ(tops.size(), c.rows);
    EXPECT_FLOAT_EQ(o.bounds(frame::ElementId("sheet-button", c.labels.size())).right(), right)
        << "pushed to the right";
    for (size_t i = 0; i <= c.labels.size(); ++i) {
      const std::u32string glyphs =
          components::testing::glyphs_in(o.w->scene(), o.bounds(frame::ElementId("sheet-button", i)));
      // `cut` is an optional: when empty it equals no index, so no button may show an ellipsis.
      // Otherwise exactly the named one must, counted with Cancel as 0.
      EXPECT_EQ(glyphs.find(U'\u2026') != std::u32string::npos, c.cut == i) << i;
    }
    // Still a button to click.
    o.w->click(o.bounds(frame::ElementId("sheet-button", c.labels.size())).center());
    // The ids start after Cancel and so lag one behind the button index: with two labels the last
    // button is index 2 and reports "b1".
    EXPECT_EQ(o.last(), fmt::format("pressed b{}", c.labels.size() - 1));
  }
}

// An error line picked out of a longer answer keeps the whole answer under "Details".
TEST(Sheet, AnErrorLineShowsTheWholeAnswerUnderDetails) {
  Open o([](frame::App& app, Open&) { return Sheet("Create worktree", app).button(primary("create", "Create"), app); });
  // Waits for the redraw, because bounds_of would otherwise still answer for the frame before the
  // change.
  auto set = [&](std::optional<frame::SharedString> line, std::optional<frame::SharedString> details) {
    o.sheet.update(o.app(), [&](Sheet& s, Sheet::Cx& cx) { s.set_error(line, cx, details); });
    o.kit.t.run_until_parked();
  };
  const frame::SharedString answer("Preparing worktree (new branch 'x')\nfatal: a branch named 'x' already exists");
  set(frame::SharedString("fatal: a branch named 'x' already exists"), answer);
  EXPECT_TRUE(o.w->bounds_of("sheet-error-details"));
  EXPECT_FALSE(o.w->bounds_of("sheet-error-text")) << "folded at first";
  o.w->click(o.bounds("sheet-error-details").center());
  o.kit.t.run_until_parked();
  EXPECT_TRUE(o.read().error_details_shown());
  const std::u32string shown = components::testing::glyphs_in(o.w->scene(), o.bounds("sheet-error-text"));
  // This word stands only in the first line of the answer, not in the error line, so finding it
  // shows that the whole answer is drawn.
  EXPECT_NE(shown.find(U"Preparing"), std::u32string::npos);
  EXPECT_TRUE(o.events.empty()) << "the toggle is no button of the row";

  // A new error folds them again; details that only repeat the line, or none, give no toggle.
  set(frame::SharedString("another"), frame::SharedString("another\nand more"));
  // The block was still unfolded from the click above, and this error has details of its own, so
  // only the reset in set_error can have folded it.
  EXPECT_FALSE(o.read().error_details_shown());
  EXPECT_FALSE(o.w->bounds_of("sheet-error-text"));
  set(frame::SharedString("alone"), frame::SharedString("alone"));
  EXPECT_FALSE(o.w->bounds_of("sheet-error-details"));
  set(std::nullopt, answer);
  // Details were given but there is no line to hang them on, so they are dropped and no toggle is
  // drawn.
  EXPECT_FALSE(o.w->bounds_of("sheet-error-details"));
  EXPECT_FALSE(o.read().error_details());
}

TEST(Sheet, SizesInNarrowWindowsAndWide) {
  Open narrow([](frame::App& app, Open&) { return Sheet("Narrow", app); }, {400, 300});
  EXPECT_FLOAT_EQ(narrow.bounds("sheet-panel").size.width, 360) << "90 % of a window under 466.7 px";
  Open wide([](frame::App& app, Open&) {
    Sheet s("Commit output", app);
    // `wide` is a plain member and not a builder step, so it is set on a named sheet before that
    // is returned.
    s.wide = true;
    return s;
  });
  frame::Bounds panel = wide.bounds("sheet-panel");
  EXPECT_FLOAT_EQ(panel.size.width, 640);
  // The share is taken of what the backdrop's top padding leaves: 600 - 52 = 548, and 80 % of that
  // is 438.4. There is no side padding, so the width is 80 % of the full 800.
  EXPECT_FLOAT_EQ(panel.size.height, (600 - 52) * 0.8f);
}

}  // namespace
}  // namespace zorv_ui::components::sheet
