// A view from end to end, to read before writing one. A counter shows "Count: N" and an "Add"
// button; a click on the button adds one, and so does the up key while the keyboard is in
// the counter. It has what every view of the program has:
// - an entity view: its state and render(Window&, Context<V>&), drawn again after
//   cx.notify();
// - a component built as a render-once value: a plain struct whose render(Window&, App&) &&
//   makes its elements for one frame;
// - an action (FRAME_ACTION) bound to a key in a key context and handled on the element that
//   declares the context;
// - a headless window driven by a click and a keystroke, and checked by the text it drew and
//   by what lies under the pointer.
#include <gtest/gtest.h>

#include <string>

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using headless::TestApp;
using headless::TestWindow;

FRAME_ACTION(example, Increment, "Add one to the count.");

// A component: made in a render, drawn once, then gone. It holds only what it shows.
struct CountLabel {
  int count = 0;

  AnyElement render(Window&, App&) && {
    return into_element(div().id("label").h(px(20)).child("Count: " + std::to_string(count)));
  }
};

// The view: an entity's state. Its decisions are plain functions; render only arranges them.
struct ExampleCounter {
  int count = 0;
  FocusHandle focus;

  void add_one(Context<ExampleCounter>& cx) {
    ++count;
    cx.notify();  // what drew this entity draws again
  }

  AnyElement render(Window&, Context<ExampleCounter>& cx) {
    return into_element(
        div()
            .id("counter")
            .key_context("Counter")  // bindings limited to "Counter" apply inside this element
            .track_focus(focus)
            .size_full()
            .flex()
            .flex_col()
            .on_action<Increment>(cx.listener(
                [](ExampleCounter& self, const Increment&, Window&, Context<ExampleCounter>& cx) { self.add_one(cx); }))
            .child(CountLabel{count})
            .child(div().id("add").w(px(40)).h(px(20)).child("Add").on_click(cx.listener(
                [](ExampleCounter& self, const ClickEvent&, Window&, Context<ExampleCounter>& cx) { self.add_one(cx); }))));
  }
};

// The characters drawn inside an element (the headless text system draws a character's code
// point as its glyph).
std::u32string text_in(const TestWindow& w, const ElementId& id) {
  std::optional<Bounds> bounds = w.bounds_of(id);
  if (!bounds) return U"(not drawn)";
  std::u32string out;
  for (const GlyphSprite& g : w.scene().glyphs()) {
    if (bounds->contains(g.origin)) out.push_back(static_cast<char32_t>(g.glyph));
  }
  return out;
}

// The bounds of the innermost hitbox under the pointer.
std::optional<Bounds> hovered(const TestWindow& w) {
  std::optional<Bounds> last;
  for (const Hitbox& h : w.hitboxes()) {
    if (h.is_hovered(w.window())) last = h.bounds;
  }
  return last;
}

struct Example {
  TestApp t;
  Entity<ExampleCounter> counter = t.app().new_entity<ExampleCounter>([](Context<ExampleCounter>& cx) {
    return ExampleCounter{0, cx.focus_handle()};
  });
  TestWindow w = t.open_window({200, 100}, [this](Window&, App&) { return counter; });

  Example() {
    std::vector<KeyBinding> bindings;
    bindings.push_back(*KeyBinding::create("up", Increment{}, "Counter"));
    bindings.push_back(*KeyBinding::create("down", Increment{}, "Elsewhere"));
    t.app().bind_keys(std::move(bindings));
  }

  void focus_counter() {
    FocusHandle focus = counter.read(t.app()).focus;
    t.app().update_window(w.handle().id(), [&](Window& window, App&) { focus.focus(window); });
    t.run_until_parked();
  }
};

TEST(ExampleView, DrawsItsStateAndTheComponentInside) {
  Example e;
  EXPECT_EQ(text_in(e.w, "label"), U"Count: 0");
  EXPECT_EQ(text_in(e.w, "add"), U"Add");
  EXPECT_EQ(e.w.bounds_of("add")->origin, (Point<float>{0, 20}));  // below the 20 px label
}

TEST(ExampleView, AClickOnTheButtonAddsOne) {
  Example e;
  Bounds add = *e.w.bounds_of("add");
  e.w.mouse_move(add.center());
  EXPECT_EQ(hovered(e.w), add);  // the button's hitbox is the one under the pointer
  e.w.click(add.center());
  EXPECT_EQ(text_in(e.w, "label"), U"Count: 1");

  e.w.click({150, 80});  // beside the button: nothing
  EXPECT_NE(hovered(e.w), add);
  EXPECT_EQ(text_in(e.w, "label"), U"Count: 1");
}

TEST(ExampleView, AKeyBoundInTheViewsContextAddsOne) {
  Example e;
  e.focus_counter();
  EXPECT_EQ(e.w.focused_element(), ElementId("counter"));
  e.w.keystrokes("up up");
  EXPECT_EQ(text_in(e.w, "label"), U"Count: 2");
  // The same action bound in another context: the key does nothing here.
  e.w.keystrokes("down");
  EXPECT_EQ(text_in(e.w, "label"), U"Count: 2");
}

}  // namespace
}  // namespace frame
