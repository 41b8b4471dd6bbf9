/*
 * Checks the field's key bindings at three levels: the registered table itself, the effect of real
 * keystrokes on a focused field, and the binding helper that builds an entry. The table test needs
 * only an app, while the keystroke tests load text, show the field and send keys to its window.
 * EnclosedField wraps a field in an outer key context to show which keys the field gives up.
 */
#include <gtest/gtest.h>

#include <set>

#include "zorv_ui/binding.h"
#include "zorv_ui/text_field/actions.h"
#include "zorv_ui/text_field/field_testing.h"

namespace zorv_ui::text_field {
namespace {

using testing::FieldTest;

// Stands for an action of the surrounding interface, so that a key leaving the field can be seen
// arriving somewhere.
FRAME_ACTION(zorv_test, Confirm);

TEST(TextFieldKeys, TheDefaultBindings) {
  frame::headless::TestApp t;
  TextField::bind_keys(t.app());
  std::span<const frame::KeyBinding> bindings = t.app().keymap().bindings();
  std::vector<std::pair<std::string, std::string>> got;
  for (const frame::KeyBinding& b : bindings) {
    // The loop reads only the first keystroke, so a binding with several must stop the test here.
    ASSERT_EQ(b.keystrokes().size(), 1u);
    got.emplace_back(b.keystrokes()[0].text(), std::string(b.action().name()));
    // A binding has to match when the field's context is on the stack and fail under another one,
    // or the field's keys would act throughout the application.
    std::vector<frame::KeyContext> inside{frame::KeyContext("ZorvTextField")};
    std::vector<frame::KeyContext> outside{frame::KeyContext("Other")};
    EXPECT_TRUE(b.match_depth(inside).has_value()) << got.back().first;
    EXPECT_FALSE(b.match_depth(outside).has_value()) << got.back().first;
  }
  std::vector<std::pair<std::string, std::string>> expected{
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"left", "Left"},
      {"right", "Right"},
      {"up", "Up"},
      {"down", "Down"},
      {"shift-left", "SelectLeft"},
      {"shift-right", "SelectRight"},
      {"shift-up", "SelectUp"},
      {"shift-down", "SelectDown"},
      {"ctrl-a", "SelectAll"},
      {"home", "Home"},
      {"end", "End"},
      {"cmd-left", "Home"},
      {"cmd-right", "End"},
      {"enter", "Newline"},
      {"ctrl-v", "Paste"},
      {"ctrl-c", "Copy"},
      {"ctrl-x", "Cut"},
      {"ctrl-left", "WordLeft"},
      {"ctrl-right", "WordRight"},
      {"ctrl-shift-left", "SelectWordLeft"},
      {"ctrl-shift-right", "SelectWordRight"},
      {"ctrl-backspace", "DeleteWordLeft"},
      {"ctrl-delete", "DeleteWordRight"},
      {"shift-home", "SelectToLineStart"},
      {"shift-end", "SelectToLineEnd"},
      {"ctrl-home", "Start"},
      {"ctrl-end", "End_"},
  };
  // Action names are registered with a namespace prefix, added here to keep the table short.
  for (auto& [keys, action] : expected) action = "zorv_text_field::" + action;
  // Compares the order as well as the content, so the table must list the bindings as bind_keys
  // registers them.
  EXPECT_EQ(got, expected);
  std::set<std::string> actions;
  for (auto& [keys, action] : got) actions.insert(action);
  // There are 29 bindings, but Home and End have two keys each, which leaves 27 distinct actions.
  EXPECT_EQ(actions.size(), 27u) << "every action but DeleteToLineStart has a key";
  EXPECT_TRUE(t.app().actions().build("zorv_text_field::DeleteToLineStart").has_value());
}

TEST(TextFieldKeys, KeysReachTheFocusedField) {
  // The keys to send, separated by spaces, and the byte selection and text expected afterwards.
  struct Case {
    std::string keys;
    ByteRange after;
    std::string text;
  };
  // "ab cd" on the first line, "ef" on the second; the caret starts at 4 (before "d").
  for (const Case& c : {
           // The line break is byte 5 and "ef" starts at 6. Down from column 4 therefore ends at
           // 8, since the second line has only two characters, and ctrl-left goes to 3, the start
           // of "cd".
           Case{"home", {0, 0}, "ab cd\nef"},
           Case{"cmd-left", {0, 0}, "ab cd\nef"},
           Case{"end", {5, 5}, "ab cd\nef"},
           Case{"cmd-right", {5, 5}, "ab cd\nef"},
           Case{"ctrl-home", {0, 0}, "ab cd\nef"},
           Case{"ctrl-end", {8, 8}, "ab cd\nef"},
           Case{"ctrl-left", {3, 3}, "ab cd\nef"},
           Case{"ctrl-shift-right", {4, 5}, "ab cd\nef"},
           Case{"shift-home", {0, 4}, "ab cd\nef"},
           Case{"shift-end", {4, 5}, "ab cd\nef"},
           Case{"ctrl-backspace", {3, 3}, "ab d\nef"},
           Case{"ctrl-delete", {4, 4}, "ab c\nef"},
           Case{"backspace", {3, 3}, "ab d\nef"},
           Case{"delete", {4, 4}, "ab c\nef"},
           Case{"enter", {5, 5}, "ab c\nd\nef"},
           Case{"ctrl-a backspace", {0, 0}, ""},
           Case{"down", {8, 8}, "ab cd\nef"},
           Case{"shift-left shift-left", {2, 4}, "ab cd\nef"},
       }) {
    SCOPED_TRACE(c.keys);
    // A new field for each case keeps one case's edits out of the next.
    FieldTest f;
    f.load("ab cd\nef", 4);
    f.show();
    f.window->keystrokes(c.keys);
    EXPECT_EQ(f.selection(), c.after);
    EXPECT_EQ(f.text(), c.text);
  }
}

TEST(TextFieldKeys, ClipboardKeys) {
  FieldTest f(false);
  f.load("copy me", 5, 7);
  f.show();
  // Copies the selected "me" at 5 to 7, then End collapses the selection so that the paste appends
  // instead of replacing what was copied.
  f.window->keystrokes("ctrl-c end ctrl-v");
  EXPECT_EQ(f.text(), "copy meme");
  f.window->keystrokes("ctrl-a ctrl-x");
  EXPECT_EQ(f.text(), "");
  // Cutting must put the whole text on the clipboard, replacing the earlier "me".
  EXPECT_EQ(f.app().read_from_clipboard()->text, "copy meme");
}

// A single-line field inside an element whose key context binds enter, up and down.
struct EnclosedField {
  FieldTest f;
  // Grows by one entry for each Confirm that reaches the outer element.
  std::vector<std::string> outer;

  explicit EnclosedField(bool multi_line) : f(multi_line) {
    TextField::bind_keys(f.app());
    // The same three keys are bound again for the outer context. While the field is focused both
    // contexts are active, so which action runs depends on the field.
    f.app().bind_keys({*frame::KeyBinding::create("enter", Confirm{}, "Sheet"),
                       *frame::KeyBinding::create("up", Confirm{}, "Sheet"),
                       *frame::KeyBinding::create("down", Confirm{}, "Sheet")});
    // The view and its listener capture this, so the object must stay where it was constructed for
    // as long as the window is open.
    f.window.emplace(f.t().open_view({200, 60}, [this](frame::Window&, frame::App&) {
      return frame::div()
          .key_context("Sheet")
          .size_full()
          .on_action<Confirm>([this](const Confirm&, frame::Window&, frame::App&) { outer.push_back("confirm"); })
          .child(frame::div().h(frame::px(24)).child(f.field));
    }));
    // Focus comes after the window exists; without it the keys would not pass through the field's
    // context.
    f.focus();
  }
};

TEST(TextFieldKeys, EnterUpAndDownLeaveASingleLineFieldOutwards) {
  EnclosedField single(false);
  single.f.load("one", 1);
  // The field turns down all three keys when it has a single line, and each one goes on to the
  // outer binding, leaving text and caret untouched.
  single.f.window->keystrokes("enter up down");
  EXPECT_EQ(single.outer, (std::vector<std::string>{"confirm", "confirm", "confirm"}));
  EXPECT_EQ(single.f.text(), "one");
  EXPECT_EQ(single.f.selection(), (ByteRange{1, 1}));
  single.f.window->keystrokes("shift-down");
  EXPECT_EQ(single.f.selection(), (ByteRange{1, 3})) << "shift-down selects to the end";
  // Right first collapses the selection to its end at 3, so shift-up then selects from 3 back to
  // 0.
  single.f.window->keystrokes("right shift-up");
  EXPECT_EQ(single.f.selection(), (ByteRange{0, 3})) << "shift-up selects to the start";

  EnclosedField multi(true);
  multi.f.load("one", 1);
  // With several lines the field uses Enter itself, and the outer element hears nothing.
  multi.f.window->keystrokes("enter");
  EXPECT_TRUE(multi.outer.empty());
  EXPECT_EQ(multi.f.text(), "o\nne");
}

// The action has no default key, so it is built from its name and dispatched to the window. From
// byte 5 it removes "cd" and keeps the line break before it.
TEST(TextFieldKeys, DeleteToLineStartRunsWhenDispatchedByName) {
  FieldTest f;
  f.load("ab\ncd", 5);
  f.show();
  f.app().update_window(f.window->handle().id(), [](frame::Window& w, frame::App& a) {
    w.dispatch_action(*a.actions().build("zorv_text_field::DeleteToLineStart"), a);
  });
  f.t().run_until_parked();
  EXPECT_EQ(f.text(), "ab\n");
}

TEST(Binding, BuildsOneBindingForAPlainContext) {
  frame::KeyBinding b = binding<actions::SelectWordLeft>("ctrl-shift-left", "ZorvTextField");
  ASSERT_EQ(b.keystrokes().size(), 1u);
  EXPECT_EQ(b.keystrokes()[0].key, "left");
  EXPECT_TRUE(b.keystrokes()[0].modifiers.control);
  EXPECT_TRUE(b.keystrokes()[0].modifiers.shift);
  EXPECT_FALSE(b.keystrokes()[0].modifiers.alt);
  EXPECT_TRUE(b.action().is<actions::SelectWordLeft>());
  std::vector<frame::KeyContext> stack{frame::KeyContext("ZorvTextField")};
  EXPECT_TRUE(b.match_depth(stack).has_value());
  // A space separates the strokes of a sequence, so this is one binding with two keystrokes.
  EXPECT_EQ(binding<actions::Copy>("ctrl-k ctrl-c", "ZorvTextField").keystrokes().size(), 2u);
}

// A malformed context or keystroke ends the process with a message instead of returning an error.
// EXPECT_DEATH runs the call in a child process and matches that message.
TEST(BindingDeathTest, TextsThatDoNotParseStopTheProgram) {
  EXPECT_DEATH((void)binding<actions::Copy>("ctrl-c", "ZorvTextField &&"), "a component's key context is a plain name");
  EXPECT_DEATH((void)binding<actions::Copy>("ctrl-nosuchkey", "ZorvTextField"), "keystroke syntax");
}

}  // namespace
}  // namespace zorv_ui::text_field
