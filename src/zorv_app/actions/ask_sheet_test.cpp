/*
 * Drives one slot through a fixed script of opens, focus takes, confirmations, failures and a
 * close, and checks after each step where the keyboard is and what the open ask holds. The steps
 * share the slot, the window and the noted generation, so each row builds on the ones before it
 * and their order matters. The window's view asks the slot for its sheet, which ties what is drawn
 * to the slot's state.
 */
#include "zorv_app/actions/ask_sheet.h"

#include <gtest/gtest.h>

#include "frame/headless/headless.h"
#include "zorv_ui/test_support.h"

namespace zorv_app::actions {
namespace {

using zorv_ui::components::sheet::Sheet;

// An ask slot over a window whose "list" element holds the keyboard before any sheet opens;
// each step of a script is checked for where the focus is, the error, busy and generation.
TEST(AskSheetTest, AScriptOfAsks) {
  zorv_ui::testing::KitApp kit;
  frame::App& app = kit.app();
  frame::FocusHandle list = app.focus_handle();
  AskSheet<std::string> slot;
  // The closure holds the slot by reference, so a draw shows the ask that is open at that moment.
  auto w = kit.t.open_view({800, 600}, [&](frame::Window&, frame::App&) {
    return frame::div().size_full().relative().child(frame::div().id("list").track_focus(list).size_full()).child(
        slot.render_over());
  });
  list.focus(w.window());
  // Generation returned by the confirm step, 1 here; it is used again after generation 2 has
  // replaced that ask.
  std::optional<uint64_t> noted;

  enum class Focus { List, Sheet, None };
  enum Step { Open, OpenAgain, TakeFocus, Confirm, ConfirmAgain, LateError, CurrentError, Close };
  struct Case {
    const char* name;
    Step step;
    Focus focus;
    std::optional<std::string> error;  // of the open ask
    bool busy;
    std::optional<uint64_t> generation;  // none: no ask open
  } cases[] = {
      {"open: the focus stays until the sheet is drawn", Open, Focus::List, std::nullopt, false, 0},
      {"open again before it took the focus", OpenAgain, Focus::List, std::nullopt, false, 1},
      {"take the focus after the first frame", TakeFocus, Focus::Sheet, std::nullopt, false, 1},
      {"take it again: nothing changes", TakeFocus, Focus::Sheet, std::nullopt, false, 1},
      {"confirm: busy", Confirm, Focus::Sheet, std::nullopt, true, 1},
      {"confirm while busy is ignored", ConfirmAgain, Focus::Sheet, std::nullopt, true, 1},
      {"a replacing ask is not busy and has no focus yet", OpenAgain, Focus::None, std::nullopt, false, 2},
      {"the replacing ask takes the focus", TakeFocus, Focus::Sheet, std::nullopt, false, 2},
      {"a late failure of the older ask stays out", LateError, Focus::Sheet, std::nullopt, false, 2},
      {"the open ask's failure shows and ends busy", CurrentError, Focus::Sheet, "it failed", false, 2},
      {"close: the focus goes back to where it was before the first ask", Close, Focus::List, std::nullopt, false, std::nullopt},
  };
  // A fresh entity per call, so a replacing ask doesn't share the sheet of the one it replaces.
  auto new_sheet = [&] {
    return app.new_entity<Sheet>([&](Sheet::Cx& cx) { return Sheet::confirm("Ask", "Sure?", "Go", cx.app()); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.step) {
      case Open:
      case OpenAgain: slot.open(new_sheet(), c.name, std::nullopt, {}, app); break;
      case TakeFocus:
        // The sheet must have been drawn before it can be given the keyboard, the order an owner
        // keeps too.
        w.draw();
        slot.take_focus(w.window(), app);
        break;
      case Confirm: noted = slot.begin_confirm(); break;
      case ConfirmAgain: EXPECT_FALSE(slot.begin_confirm()); break;
      // The noted generation 1 no longer matches the open ask's 2, so the slot refuses the text
      // and leaves the error unset.
      case LateError: EXPECT_FALSE(slot.show_error_of(*noted, "late", app)); break;
      case CurrentError: EXPECT_TRUE(slot.show_error_of(slot.ask()->generation, "it failed", app)); break;
      case Close: slot.close(w.window()); break;
    }
    w.draw();
    const frame::FocusHandle focused = w.window().focused();
    // The list is the one other element that tracks focus here, so a focused handle that isn't the
    // list's counts as the sheet's.
    Focus where = !focused ? Focus::None : focused == list ? Focus::List : Focus::Sheet;
    EXPECT_EQ(where, c.focus);
    // Fatal on a mismatch, since the lines below read both optionals and later steps need this
    // state.
    ASSERT_EQ(slot.ask().has_value(), c.generation.has_value());
    if (!slot.ask()) continue;
    EXPECT_EQ(slot.ask()->generation, *c.generation);
    EXPECT_EQ(slot.ask()->busy, c.busy);
    EXPECT_EQ(slot.ask()->error, c.error);
    if (c.error) {
      EXPECT_EQ(slot.ask()->sheet.read(app).error(), frame::SharedString(*c.error));
    }
  }
  // Generations count from 0, so the last ask has 2 while three were opened; closing doesn't lower
  // the count.
  EXPECT_EQ(slot.opened(), 3u);
}

}  // namespace
}  // namespace zorv_app::actions
