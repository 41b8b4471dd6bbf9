// Keystrokes and actions: bindings matched from the focused element outwards, sequences,
// observers, listeners that decline, availability, dispatch from code, key listeners, clicks
// from the keyboard and typed text.
#include <gtest/gtest.h>

#include "frame/keystroke_intercept.h"

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using namespace std::chrono_literals;
using headless::TestApp;
using headless::TestWindow;

// Who listens for an action matters more to the tests than its name. In the fixture Newline is
// heard by the editor alone, SidebarOnly by the sidebar alone, EditorSave by both editor and
// workspace, and Quit by no element at all, so it stays unavailable until a test adds a listener
// on the app.
FRAME_ACTION(dispatch_test, WorkspaceSave);
FRAME_ACTION(dispatch_test, EditorSave);
FRAME_ACTION(dispatch_test, First);
FRAME_ACTION(dispatch_test, Second);
FRAME_ACTION(dispatch_test, Anywhere);
FRAME_ACTION(dispatch_test, Newline);
FRAME_ACTION(dispatch_test, Confirm);
FRAME_ACTION(dispatch_test, CommentLines);
FRAME_ACTION(dispatch_test, KillLine);
FRAME_ACTION(dispatch_test, SidebarOnly);
FRAME_ACTION(dispatch_test, Quit);

// Builds one binding and panics when the keystroke text or context does not parse, so a typo in a
// test stops it at once instead of showing up later as a key that matches nothing. Leaving out the
// context gives a binding that applies anywhere.
KeyBinding bind(const char* keys, Action action, std::optional<std::string_view> context = std::nullopt) {
  auto b = KeyBinding::create(keys, action, context);
  if (!b) zorv_base::panic(b.error().message());
  return std::move(*b);
}

// A workspace with an editor (focusable) and a sidebar beside it. Every action listener logs
// where it ran; the editor declines Newline, and declines EditorSave while `editor_declines`.
struct Fixture {
  // Member order counts here: the focus handles are made from `t`, and the view built for `w`
  // reads the handles, the log and `editor_declines` through `this`, so `w` must stay last. The
  // captured `this` also means a Fixture must not be moved or copied once built.
  TestApp t;
  std::vector<std::string> log;
  FocusHandle editor = t.app().focus_handle();
  FocusHandle sidebar = t.app().focus_handle();
  bool editor_declines = false;
  TestWindow w = t.open_view({300, 100}, [this](Window&, App&) {
    // The returned lambda takes its action as `const auto&`, so one helper serves listeners of
    // every action type. It never calls propagate, which means an action logged this way counts as
    // handled and goes no further.
    auto logger = [this](std::string what) { return [this, what](const auto&, Window&, App&) { log.push_back(what); }; };
    return div()
        .id("workspace")
        .key_context("Workspace")
        .size_full()
        .on_action<WorkspaceSave>(logger("workspace save"))
        .on_action<EditorSave>(logger("workspace editor-save"))
        .on_action<First>(logger("first"))
        .on_action<Second>(logger("second"))
        .on_action<Anywhere>(logger("anywhere"))
        .on_action<Confirm>(logger("confirm"))
        .on_action<CommentLines>(logger("comment"))
        .on_action<KillLine>(logger("kill line"))
        .on_key_down([this](const KeyDownEvent& e, Window&, App&) { log.push_back("key " + e.keystroke.key); })
        .child(div()
                   .id("editor")
                   .key_context("Editor")
                   .track_focus(editor)
                   .w(px(100))
                   .h(px(50))
                   .on_action<EditorSave>([this](const EditorSave&, Window&, App& app) {
                     log.push_back("editor save");
                     // Running a listener normally ends the action's journey; propagate lets it
                     // carry on to the workspace's own EditorSave listener.
                     if (editor_declines) app.propagate();
                   })
                   .on_action<Newline>([this](const Newline&, Window&, App& app) {
                     log.push_back("newline declined");
                     app.propagate();
                   }))
        .child(
            div().id("sidebar").key_context("Sidebar").track_focus(sidebar).w(px(100)).h(px(50)).on_action<SidebarOnly>(
                logger("sidebar only")));
  });

  // Focus changes inside a window update, and parking afterwards lets the work it caused finish
  // before the next keystroke is sent.
  void focus(const FocusHandle& h) {
    t.app().update_window(w.handle().id(), [&](Window& win, App&) { h.focus(win); });
    t.run_until_parked();
  }
  void blur() {
    t.app().update_window(w.handle().id(), [&](Window& win, App&) { win.blur(); });
    t.run_until_parked();
  }
  // Empties the log first, so each expectation lists only what this call caused. Anything logged
  // by an earlier step has to be checked before calling it again.
  void keys(const char* text) {
    log.clear();
    w.keystrokes(text);
  }
};

// Both bindings match while the editor has focus, since Editor lies inside Workspace. The
// workspace one is installed last on purpose: if install order outranked nearness, the log would
// read "workspace save".
TEST(KeyDispatch, TheBindingOfTheNearestContextWins) {
  Fixture f;
  std::vector<KeyBinding> b;
  b.push_back(bind("ctrl-s", EditorSave{}, "Editor"));
  b.push_back(bind("ctrl-s", WorkspaceSave{}, "Workspace"));  // installed later, but not as near
  f.t.app().bind_keys(std::move(b));
  f.focus(f.editor);
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, std::vector<std::string>{"editor save"});
  f.focus(f.sidebar);
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, std::vector<std::string>{"workspace save"});
  // With nothing focused the key still resolves against the Workspace context and reaches its
  // listener, so window-wide shortcuts do not depend on focus.
  f.blur();
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, std::vector<std::string>{"workspace save"});
}

// Three bindings compete for ctrl-x: Second beats First by being installed later in the same
// context, and both beat the context-free Anywhere. The separate ctrl-y binding shows that a
// context-free binding does fire when it has no rival.
TEST(KeyDispatch, AmongEquallyNearBindingsTheLaterInstalledWinsAndContextFreeOnesComeLast) {
  Fixture f;
  std::vector<KeyBinding> b;
  b.push_back(bind("ctrl-x", Anywhere{}));
  b.push_back(bind("ctrl-x", First{}, "Editor"));
  b.push_back(bind("ctrl-x", Second{}, "Editor"));
  b.push_back(bind("ctrl-y", Anywhere{}));
  f.t.app().bind_keys(std::move(b));
  f.focus(f.editor);
  f.keys("ctrl-x");
  EXPECT_EQ(f.log, std::vector<std::string>{"second"});
  f.keys("ctrl-y");
  EXPECT_EQ(f.log, std::vector<std::string>{"anywhere"});
  f.t.app().clear_key_bindings();
  f.keys("ctrl-x");
  // With the bindings gone, the same keystroke falls through to the workspace's key listener,
  // which logs the bare key without its modifier.
  EXPECT_EQ(f.log, std::vector<std::string>{"key x"});
}

// Declining has two outcomes. Newline has no other listener further out, so the keystroke moves on
// to its next matching binding, Confirm. EditorSave does have one on the workspace, so the same
// action is handled there.
TEST(KeyDispatch, AnActionAListenerDeclinesGoesOnOutwardsAndToTheNextBinding) {
  Fixture f;
  std::vector<KeyBinding> b;
  b.push_back(bind("enter", Confirm{}, "Workspace"));
  b.push_back(bind("enter", Newline{}, "Editor"));
  b.push_back(bind("ctrl-s", EditorSave{}, "Editor"));
  f.t.app().bind_keys(std::move(b));
  f.focus(f.editor);
  f.keys("enter");
  EXPECT_EQ(f.log, (std::vector<std::string>{"newline declined", "confirm"}));
  f.editor_declines = true;
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, (std::vector<std::string>{"editor save", "workspace editor-save"}));
}

// The short binding ctrl-k is also the start of ctrl-k ctrl-c, so it cannot fire right away. It is
// held as pending until the next keystroke or the timeout decides between the two.
TEST(KeyDispatch, SequencesWaitForTheirNextKeystrokeUntilATimeout) {
  Fixture f;
  std::vector<KeyBinding> b;
  b.push_back(bind("ctrl-k ctrl-c", CommentLines{}, "Editor"));
  b.push_back(bind("ctrl-k", KillLine{}, "Editor"));
  f.t.app().bind_keys(std::move(b));
  f.focus(f.editor);
  f.keys("ctrl-k");
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.w.window().pending_keystrokes().size(), 1u);
  f.keys("ctrl-c");
  EXPECT_EQ(f.log, std::vector<std::string>{"comment"});
  EXPECT_TRUE(f.w.window().pending_keystrokes().empty());

  f.keys("ctrl-k");
  // Brackets the timeout: after 999 ms the key is still held, and one more millisecond, 1000 in
  // all, runs the short binding.
  f.t.advance_clock(999ms);
  EXPECT_TRUE(f.log.empty());
  f.t.advance_clock(1ms);
  EXPECT_EQ(f.log, std::vector<std::string>{"kill line"});

  // A keystroke that continues no binding ends the sequence: what came before counts alone.
  f.keys("ctrl-k x");
  EXPECT_EQ(f.log, (std::vector<std::string>{"kill line", "key x"}));
  // Well past the timeout nothing new appears, so breaking off the sequence also dropped its timer
  // and KillLine does not run twice.
  f.t.advance_clock(2s);
  EXPECT_EQ(f.log.size(), 2u);
}

// Here ctrl-k has no binding of its own, only the start of a sequence, so a sequence that breaks
// off has to give it back as an ordinary key press.
TEST(KeyDispatch, ObserversSeeEveryKeystrokeFirstAndConsumeNothing) {
  Fixture f;
  std::vector<KeyBinding> b;
  b.push_back(bind("ctrl-s", EditorSave{}, "Editor"));
  b.push_back(bind("ctrl-k ctrl-c", CommentLines{}, "Editor"));
  f.t.app().bind_keys(std::move(b));
  f.focus(f.editor);
  Subscription sub = f.t.app().observe_keystrokes([&](const KeystrokeEvent& e, Window&, App&) {
    f.log.push_back("saw " + e.keystroke.text());
  });
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, (std::vector<std::string>{"saw ctrl-s", "editor save"}));
  f.keys("ctrl-k ctrl-c");
  EXPECT_EQ(f.log, (std::vector<std::string>{"saw ctrl-k", "saw ctrl-c", "comment"}));
  f.keys("ctrl-k ctrl-s");  // the sequence breaks off; each key is still seen once
  // Both keystrokes are observed as they arrive. When ctrl-s fails to continue the sequence,
  // ctrl-k is replayed to the key listener as "key k" without being observed again, and ctrl-s
  // then runs its own binding.
  EXPECT_EQ(f.log, (std::vector<std::string>{"saw ctrl-k", "saw ctrl-s", "key k", "editor save"}));
  // Assigning an empty Subscription drops the old one, which ends the observation.
  sub = {};
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, std::vector<std::string>{"editor save"});
}

// Interceptors run in the order they were added, ahead of observers and bindings. Returning true
// ends the keystroke there, so even the second interceptor is not asked.
TEST(KeyDispatch, AnInterceptorThatTakesAKeyStopsObserversAndBindings) {
  Fixture f;
  std::vector<KeyBinding> b;
  b.push_back(bind("ctrl-s", EditorSave{}, "Editor"));
  f.t.app().bind_keys(std::move(b));
  f.focus(f.editor);
  // Captured by reference, so the same interceptor can be switched from taking the key to letting
  // it pass without subscribing again.
  bool take = true;
  Subscription first = intercept_keystrokes(f.t.app(), [&](const KeystrokeEvent& e, Window&, App&) {
    f.log.push_back("first " + e.keystroke.text());
    return take;
  });
  Subscription second = intercept_keystrokes(f.t.app(), [&](const KeystrokeEvent& e, Window&, App&) {
    f.log.push_back("second " + e.keystroke.text());
    return false;
  });
  Subscription seen = f.t.app().observe_keystrokes([&](const KeystrokeEvent& e, Window&, App&) {
    f.log.push_back("saw " + e.keystroke.text());
  });
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, std::vector<std::string>{"first ctrl-s"});
  take = false;
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, (std::vector<std::string>{"first ctrl-s", "second ctrl-s", "saw ctrl-s", "editor save"}));
  first = {};
  second = {};
  f.keys("ctrl-s");
  EXPECT_EQ(f.log, (std::vector<std::string>{"saw ctrl-s", "editor save"}));
}

// An action is available when something between the focused element and the window's root, or the
// app itself, listens for it. No binding is installed in this test, so availability cannot come
// from the keyboard map.
TEST(KeyDispatch, AvailabilityFollowsTheListenersOnTheFocusPath) {
  Fixture f;
  f.t.run_until_parked();
  auto available = [&](Action a) {
    return *f.t.app().update_window(f.w.handle().id(), [&](Window& win, App& app) { return win.is_action_available(a, app); });
  };
  f.focus(f.editor);
  EXPECT_TRUE(available(Newline{}));
  EXPECT_TRUE(available(WorkspaceSave{}));
  EXPECT_FALSE(available(SidebarOnly{}));
  EXPECT_FALSE(available(Quit{}));
  f.focus(f.sidebar);
  EXPECT_TRUE(available(SidebarOnly{}));
  EXPECT_FALSE(available(Newline{}));
  int quits = 0;
  // A listener on the app makes Quit available whatever has focus, though no element handles it.
  f.t.app().on_action<Quit>([&](const Quit&, App&) { ++quits; });
  EXPECT_TRUE(available(Quit{}));
  f.t.app().update_window(f.w.handle().id(), [&](Window& win, App& app) {
    win.dispatch_action(Quit{}, app);
    win.dispatch_action(SidebarOnly{}, app);
    // dispatch_action only queues the action, which lets it be called in the middle of an update.
    // Both actions have run by the time update_window returns.
    EXPECT_EQ(quits, 0);  // dispatched after the update
  });
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(f.log, std::vector<std::string>{"sidebar only"});
  f.log.clear();
  // dispatch_action_now runs at once and reports whether a listener handled the action. The
  // sidebar still has focus, so the editor's Newline listener is off the path, and the result is
  // false with nothing logged.
  bool handled = *f.t.app().update_window(f.w.handle().id(),
                                          [&](Window& win, App& app) { return win.dispatch_action_now(Newline{}, app); });
  EXPECT_FALSE(handled);
  EXPECT_TRUE(f.log.empty());
}

TEST(KeyDispatch, KeyListenersSeeUnboundKeysAndEnterClicksTheFocusedElement) {
  TestApp t;
  FocusHandle button = t.app().focus_handle();
  std::vector<std::string> log;
  TestWindow w = t.open_view({200, 100}, [&](Window&, App&) {
    return div()
        .size_full()
        .capture_key_down([&](const KeyDownEvent& e, Window&, App&) { log.push_back("capture " + e.keystroke.key); })
        .on_key_down([&](const KeyDownEvent& e, Window&, App&) { log.push_back("root " + e.keystroke.key); })
        .child(div().id("button").track_focus(button).w(px(40)).h(px(20)).on_click([&](const ClickEvent& e, Window&,
                                                                                           App&) {
          log.push_back(e.is_keyboard() ? "keyboard click" : "mouse click");
        }));
  });
  // The button is not focused yet, so enter is no click and passes through both of the root's
  // phases.
  w.keystrokes("enter");
  EXPECT_EQ(log, (std::vector<std::string>{"capture enter", "root enter"}));
  t.app().update_window(w.handle().id(), [&](Window& win, App&) { button.focus(win); });
  t.run_until_parked();
  log.clear();
  // Plain enter and space become clicks that stop the event before the root's bubble listener.
  // Shift-enter carries a modifier, is not turned into a click, and so reaches "root enter".
  w.keystrokes("enter space shift-enter");
  EXPECT_EQ(log, (std::vector<std::string>{"capture enter", "keyboard click", "capture space", "keyboard click",
                                           "capture enter", "root enter"}));
}

// A text element's entity: it records what the window hands it through the input-method
// protocol, and registers itself as the handler while focused.
struct Field final : EntityInputHandler<Field> {
  explicit Field(FocusHandle f) : focus(std::move(f)) {}
  FocusHandle focus;
  std::string text;
  std::optional<Utf16Range> marked;

  AnyElement render(Window&, Context<Field>& cx) {
    return into_element(div().id("field").track_focus(focus).w(px(100)).h(px(20)).child(
        canvas([self = cx.entity(), focus = focus](const Bounds& b, Window& w, App&) {
          w.handle_input(focus, ArenaBox<InputHandler>::make<ElementInputHandler<Field>>(self, b));
        }).size_full()));
  }
  std::optional<Utf16Selection> input_selection(bool, Window&, Context<Field>&) override {
    return Utf16Selection{{text.size(), text.size()}, false};
  }
  std::optional<Utf16Range> input_composition(Window&, Context<Field>&) override { return marked; }
  std::optional<std::string> input_text(Utf16Range r, std::optional<Utf16Range>& adjusted, Window&,
                                        Context<Field>&) override {
    adjusted = r;
    return text.substr(r.start, r.end - r.start);
  }
  void replace_input(std::optional<Utf16Range>, std::string_view t, Window&, Context<Field>& cx) override {
    // The requested range is ignored and text is always added at the end, which is enough for
    // these tests. Committing text also ends any composition.
    text += t;
    marked.reset();
    cx.notify();
  }
  void compose_input(std::optional<Utf16Range>, std::string_view t, std::optional<Utf16Range>, Window&,
                     Context<Field>&) override {
    // The mark is taken before the text grows, so it covers exactly the newly added part.
    marked = Utf16Range{text.size(), text.size() + t.size()};
    text += t;
  }
  void end_composition(Window&, Context<Field>&) override { marked.reset(); }
  std::optional<Bounds> input_bounds(Utf16Range, const Bounds& element, Window&, Context<Field>&) override {
    return element;
  }
  std::optional<size_t> input_index_at(Point<float>, Window&, Context<Field>&) override { return 0; }
};

TEST(KeyDispatch, UnboundTypingKeysReachTheFocusedInputHandler) {
  TestApp t;
  Entity<Field> field = t.app().new_entity<Field>([&](Context<Field>& cx) { return Field(cx.focus_handle()); });
  TestWindow w = t.open_window({200, 100}, [&](Window&, App&) { return field; });
  w.keystrokes("a");
  // The field is on screen but its focus handle is not focused, so the typed "a" is dropped rather
  // than delivered to it.
  EXPECT_EQ(field.read(t.app()).text, "");  // not focused: nothing takes the text
  t.app().update_window(w.handle().id(), [&](Window& win, App& app) { field.read(app).focus.focus(win); });
  t.run_until_parked();
  // Shift yields the capital and space a blank, while keys held with ctrl or alt produce no text,
  // leaving "hI ".
  w.keystrokes("h shift-i space ctrl-a alt-b");
  EXPECT_EQ(field.read(t.app()).text, "hI ");
  w.input_text("\xE3\x81\x82");
  EXPECT_EQ(field.read(t.app()).text, "hI \xE3\x81\x82");
  t.app().update_window(w.handle().id(), [&](Window& win, App& app) {
    InputHandler* h = win.input_handler();
    ASSERT_NE(h, nullptr);
    h->replace_and_mark_text_in_range(std::nullopt, "ka", std::nullopt, win, app);
    // The text was six bytes long, three for "hI " and three for the character after it, so
    // composing "ka" marks 6 to 8.
    EXPECT_EQ(h->marked_text_range(win, app), (Utf16Range{6, 8}));
    h->unmark_text(win, app);
    EXPECT_FALSE(h->marked_text_range(win, app).has_value());
    EXPECT_EQ(h->bounds_for_range({0, 1}, win, app), (Bounds{{0, 0}, {100, 20}}));
  });
}

}  // namespace
}  // namespace frame
