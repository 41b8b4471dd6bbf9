/*
 * Checks the Toaster twice over: first as a list of states under a test clock, then as drawn cards
 * in a headless window. Stack holds the application, the Toaster and a count of its notifications,
 * and its helpers wrap the Toaster's methods in updates; Drawn and OverARow add a window on top.
 * Tests that look at bounds or click call settle first, because cards enter with an animation and
 * the bounds come from a finished draw.
 */
#include "zorv_ui/components/toast.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "frame/div.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::toast {
namespace {

using namespace std::chrono_literals;

// The members are built in this order and depend on it: the Toaster needs the kit's application,
// and the observer needs the Toaster and the counter. The toaster handle also keeps the Toaster
// alive, since the global holds it weakly. The observer captures this, so a Stack must stay where
// it was made.
struct Stack {
  zorv_ui::testing::KitApp kit;
  frame::Entity<Toaster> toaster = Toaster::global(kit.app());
  int redraws = 0;
  frame::Subscription counting = kit.app().observe(toaster, [this](const frame::Entity<Toaster>&, frame::App&) {
    ++redraws;
  });

  frame::App& app() { return kit.app(); }
  ToastId show(std::optional<ToastId> key, ToastKind kind, frame::SharedString text = "text") {
    return toaster.update(app(), [&](Toaster& t, Toaster::Cx& cx) { return t.show(key, kind, text, cx); });
  }
  ToastId show_with_action(std::optional<ToastId> key, ToastAction action, frame::SharedString text = "failed") {
    return toaster.update(app(),
                          [&](Toaster& t, Toaster::Cx& cx) { return t.show_with_action(key, text, action, cx); });
  }
  void set_action(ToastId id, std::optional<ToastAction> action) {
    toaster.update(app(), [&](Toaster& t, Toaster::Cx& cx) { t.set_action(id, action, cx); });
  }
  void dismiss(ToastId id) {
    toaster.update(app(), [&](Toaster& t, Toaster::Cx& cx) { t.dismiss(id, cx); });
  }
  // The test clock moves by hand, so a wait of 10 min costs no real time; the probes rely on due
  // timers having run when this returns.
  void advance(frame::Duration d) { kit.t.advance_clock(d); }
  const Toaster& read() { return toaster.read(app()); }
  // "hidden", "shown" or "gone".
  std::string state(ToastId id) {
    const Toast* t = read().find_toast(id);
    if (!t) return "gone";
    return t->visible ? "shown" : "hidden";
  }
  std::vector<ToastId> ids() {
    std::vector<ToastId> out;
    for (const Toast& t : read().toasts()) out.push_back(t.id);
    return out;
  }
};

ToastAction retry() {
  return ToastAction("Retry", [](frame::Window&, frame::App&) {});
}

// Each case sets up one toast and then walks the clock through its probes. Waits add up: 299 ms
// and then 1 ms looks just before and exactly at the 300 ms reveal, which pins the limit to the
// millisecond.
TEST(Toaster, TimersByKind) {
  struct Probe {
    frame::Duration after;  // since the previous probe
    const char* state;
  };
  struct Case {
    const char* name;
    std::function<ToastId(Stack&)> setup;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      {"a progress toast shows after 300 ms and stays",
       [](Stack& s) { return s.show(std::nullopt, ToastKind::Progress); },
       {{0ms, "hidden"}, {299ms, "hidden"}, {1ms, "shown"}, {10min, "shown"}}},
      {"a progress toast that succeeds within 300 ms is only ever a success",
       [](Stack& s) {
         ToastId id = s.show(std::nullopt, ToastKind::Progress);
         s.advance(100ms);
         // The result replaces the reveal timer still running, and its 4 s count from here, not
         // from the first call.
         return s.show(id, ToastKind::Success);
       },
       {{0ms, "shown"}, {3999ms, "shown"}, {1ms, "gone"}}},
      {"a failure goes after 8 s", [](Stack& s) { return s.show(std::nullopt, ToastKind::Failure); },
       {{7999ms, "shown"}, {1ms, "gone"}}},
      {"a failure shown with an action goes 10 s after the latest call",
       [](Stack& s) {
         ToastId id = s.show_with_action(std::nullopt, retry());
         s.advance(5s);
         // The second call comes at 5 s and starts a new 10 s, so the toast goes at 15 s; the
         // first timer would have ended it at 10 s.
         return s.show_with_action(id, retry());
       },
       {{9999ms, "shown"}, {1ms, "gone"}}},
      {"a failure on a toast that carries an action starts no timer",
       [](Stack& s) {
         ToastId id = s.show_with_action(std::nullopt, retry());
         // show keeps the Retry action and, for a failure with one, clears the 10 s timer that
         // show_with_action had set.
         return s.show(id, ToastKind::Failure);
       },
       {{10min, "shown"}}},
      {"progress again on a pending toast does not restart the reveal",
       [](Stack& s) {
         ToastId id = s.show(std::nullopt, ToastKind::Progress);
         s.advance(200ms);
         // At 200 ms the reveal has 100 ms to go: hidden after another 99 and shown after 100. A
         // restarted reveal would come 300 ms from here.
         return s.show(id, ToastKind::Progress);
       },
       {{99ms, "hidden"}, {1ms, "shown"}}},
      {"a result turned back into progress outlives its result timer",
       [](Stack& s) {
         ToastId id = s.show(std::nullopt, ToastKind::Success);
         s.advance(1s);
         // The 4 s success timer has 3 s left and is not cancelled. The second probe lands on its
         // end, where expire only marks the toast visible.
         return s.show(id, ToastKind::Progress);
       },
       {{0ms, "shown"}, {3s, "shown"}, {10min, "shown"}}},
      {"a progress toast dismissed before its reveal never shows",
       [](Stack& s) {
         ToastId id = s.show(std::nullopt, ToastKind::Progress);
         s.advance(100ms);
         s.dismiss(id);
         return id;
       },
       {{0ms, "gone"}, {1s, "gone"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stack s;
    ToastId id = c.setup(s);
    for (const Probe& p : c.probes) {
      s.advance(p.after);
      EXPECT_EQ(s.state(id), p.state) << "after another " << std::chrono::duration_cast<std::chrono::milliseconds>(p.after).count() << " ms";
    }
  }
}

TEST(Toaster, IdsCountUpAndAnExpiredKeyMakesANewToastAtTheEnd) {
  Stack s;
  ToastId a = s.show(std::nullopt, ToastKind::Success, "a");
  ToastId b = s.show(std::nullopt, ToastKind::Progress, "b");
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(s.show(a, ToastKind::Failure, "a again"), a) << "an existing toast changes in place";
  EXPECT_EQ(s.ids(), (std::vector<ToastId>{0, 1}));
  s.dismiss(a);
  // The key is only looked up, not reused: with toast 0 gone, show appends a new one under the
  // next number, 2.
  ToastId c = s.show(a, ToastKind::Success, "after");
  EXPECT_EQ(c, 2u) << "a dismissed id is never handed out again";
  EXPECT_EQ(s.ids(), (std::vector<ToastId>{1, 2}));
  EXPECT_EQ(s.read().find_toast(c)->text, "after");
}

TEST(Toaster, ShowKeepsTheActionButEndsDismissOnAction) {
  Stack s;
  ToastId id = s.show_with_action(std::nullopt, retry());
  EXPECT_TRUE(s.read().find_toast(id)->dismiss_on_action);
  s.show(id, ToastKind::Success, "done");
  const Toast* t = s.read().find_toast(id);
  ASSERT_TRUE(t->action.has_value());
  EXPECT_EQ(t->action->label, "Retry");
  EXPECT_FALSE(t->dismiss_on_action);
  s.set_action(id, std::nullopt);
  EXPECT_FALSE(s.read().find_toast(id)->action.has_value());
  // The 4 s count from the Success call above, as the clock has not moved since and its timer
  // replaced the 10 s one.
  s.advance(4s);
  EXPECT_EQ(s.state(id), "gone") << "set_action leaves the success timer running";
}

TEST(Toaster, ChangesThatChangeNothingDoNotRedraw) {
  Stack s;
  ToastId id = s.show(std::nullopt, ToastKind::Progress);
  int before = s.redraws;
  // The only toast is 0, so 7 names none; BottomCenter is the position the Toaster starts with.
  s.dismiss(id + 7);
  s.set_action(id + 7, retry());
  s.toaster.update(s.app(), [](Toaster& t, Toaster::Cx& cx) { t.set_position(ToastPosition::BottomCenter, cx); });
  EXPECT_EQ(s.redraws, before);
  s.toaster.update(s.app(), [](Toaster& t, Toaster::Cx& cx) { t.set_position(ToastPosition::TopRight, cx); });
  s.set_action(id, retry());
  s.dismiss(id);
  // One notification each for the new position, the new action and the dismissal.
  EXPECT_EQ(s.redraws, before + 3);
}

// A window that draws the Toaster over a full-size root.
struct Drawn : Stack {
  // Filled in the constructor, after the Stack that its view draws from; destroyed before it too,
  // as a derived struct's members go before its base.
  std::optional<frame::headless::TestWindow> w;
  Drawn() {
    w.emplace(kit.t.open_view({800, 600}, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().relative().child(frame::AnyView::from(toaster));
    }));
  }
  std::optional<frame::Bounds> card(ToastId id) { return w->bounds_of(frame::ElementId("toast", id)); }
  // The 200 ms outlast the 150 ms entrance but stay below the 300 ms reveal, so one settle does
  // not bring out a new progress toast.
  void settle() {
    advance(200ms);  // past the entrance
    w->draw();
  }
};

TEST(Toaster, DrawsTheFourNewestVisibleCardsNewestLowest) {
  Drawn d;
  std::vector<ToastId> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(d.show(std::nullopt, ToastKind::Failure, "toast " + std::to_string(i)));
  ToastId pending = d.show(std::nullopt, ToastKind::Progress, "pending");  // not revealed: takes no slot
  d.settle();
  EXPECT_FALSE(d.card(ids[0]).has_value()) << "the oldest of five is left out";
  for (int i = 1; i < 5; ++i) {
    auto b = d.card(ids[i]);
    ASSERT_TRUE(b.has_value()) << i;
    EXPECT_EQ(b->size.width, kToastWidth);
    EXPECT_EQ(b->origin.x, (800 - kToastWidth) / 2) << "bottom centre";
    if (i > 1) {
      EXPECT_GT(b->origin.y, d.card(ids[i - 1])->origin.y) << "newer is lower";
    }
  }
  EXPECT_FLOAT_EQ(d.card(ids[4])->origin.y + d.card(ids[4])->size.height, 600 - 16);

  EXPECT_FALSE(d.card(pending).has_value());
  // Dismissed before the next settle, which would take the clock to 400 ms and reveal it.
  d.dismiss(pending);
  d.show(ids[0], ToastKind::Failure, "again");  // in place: still the oldest
  // Toasts 0, 1, 2 and 4 are left: exactly four, so the oldest has a place again.
  d.dismiss(ids[3]);
  d.settle();
  ASSERT_TRUE(d.card(ids[0]).has_value()) << "drawn again once a newer one went";
  EXPECT_LT(d.card(ids[0])->origin.y, d.card(ids[1])->origin.y);

  // The stack's free edge goes unchecked, since it depends on the heights of the cards.
  struct Placement {
    ToastPosition position;
    float right_edge;
    std::optional<float> top;
    std::optional<float> bottom;
  };
  for (Placement p : {Placement{ToastPosition::BottomRight, 800 - 16, std::nullopt, 600 - 16},
                      Placement{ToastPosition::TopRight, 800 - 16, 60, std::nullopt}}) {
    d.toaster.update(d.app(), [&](Toaster& t, Toaster::Cx& cx) { t.set_position(p.position, cx); });
    d.settle();
    frame::Bounds oldest = *d.card(ids[0]);
    frame::Bounds newest = *d.card(ids[4]);
    EXPECT_FLOAT_EQ(newest.origin.x + newest.size.width, p.right_edge);
    if (p.top) {
      EXPECT_FLOAT_EQ(oldest.origin.y, *p.top);
    }
    if (p.bottom) {
      EXPECT_FLOAT_EQ(newest.origin.y + newest.size.height, *p.bottom);
    }
    EXPECT_LT(oldest.origin.y, newest.origin.y) << "newest lowest in every position";
  }
}

TEST(Toaster, TheCloseButtonShowsUnderThePointerAndDismisses) {
  Drawn d;
  ToastId id = d.show(std::nullopt, ToastKind::Success, "saved");
  d.settle();
  frame::ElementId close("toast-close", id);
  frame::Bounds b = *d.w->bounds_of(close);
  EXPECT_EQ(b.size, (frame::Size<float>{20, 20}));
  frame::Bounds card = *d.card(id);
  // The offsets count from inside the card's 1 px border.
  EXPECT_EQ(b.origin, (frame::Point<float>{card.origin.x - 7, card.origin.y - 7}));
  auto close_icons = [&] {
    size_t n = 0;
    for (const frame::IconSprite& i : d.w->scene().icons()) n += i.path == "icons/close.svg";
    return n;
  };
  // The hidden button has bounds but paints no icon, so the icons in the scene tell whether it is
  // shown.
  EXPECT_EQ(close_icons(), 0u);
  d.w->mouse_move(card.center());
  EXPECT_EQ(close_icons(), 1u);
  // The button starts 7 px outside the card, so 14 px in is 7 px past the card's edge and still
  // within its 20 px.
  d.w->click({b.origin.x + 14, b.origin.y + 14});  // the part of the button over the card
  EXPECT_EQ(d.state(id), "gone");
}

TEST(Toaster, AnActionRunsItsCallbackOutsideTheToastersUpdate) {
  Drawn d;
  int runs = 0;
  // An id no toast has, so the check for hidden fails unless the callback has run.
  ToastId shown_by_callback = 999;
  ToastAction action("Retry", [&](frame::Window&, frame::App& app) {
    ++runs;
    // A callback may show toasts itself.
    shown_by_callback = Toaster::global(app).update(app, [](Toaster& t, Toaster::Cx& cx) {
      return t.show(std::nullopt, ToastKind::Progress, "retrying", cx);
    });
  });
  ToastId with = d.show_with_action(std::nullopt, action, "push failed");
  ToastId added = d.show(std::nullopt, ToastKind::Failure, "fetch failed");
  // Both toasts share the one callback; only the first has dismiss_on_action, which set_action
  // leaves alone.
  d.set_action(added, action);
  d.settle();

  d.w->click(d.w->bounds_of(frame::ElementId("toast-action", with))->center());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(d.state(with), "gone") << "shown with an action: the click removes it";
  EXPECT_EQ(d.state(shown_by_callback), "hidden");
  d.settle();
  d.w->click(d.w->bounds_of(frame::ElementId("toast-action", added))->center());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(d.state(added), "shown") << "an action added with set_action stays after a click";
}

// A toast drawn over a row that counts its presses, clicks and hovers: whatever lands on the
// toast stays with the toast.
struct OverARow : Stack {
  int clicks = 0;
  int right_presses = 0;
  bool hovered = false;
  std::optional<frame::headless::TestWindow> w;
  // The row comes first and the Toaster second, so toasts lie over it.
  OverARow() {
    w.emplace(kit.t.open_view({800, 600}, [this](frame::Window&, frame::App&) {
      return frame::div()
          .size_full()
          .relative()
          .child(frame::div()
                     .id("row")
                     .size_full()
                     .on_click([this](const frame::ClickEvent&, frame::Window&, frame::App&) { ++clicks; })
                     .on_mouse_down(frame::MouseButton::Right,
                                    [this](const frame::MouseDownEvent&, frame::Window&, frame::App&) { ++right_presses; })
                     .on_hover([this](bool now, frame::Window&, frame::App&) { hovered = now; }))
          .child(frame::AnyView::from(toaster));
    }));
  }
  frame::Bounds bounds(const frame::ElementId& id) { return *w->bounds_of(id); }
  void settle() {
    advance(200ms);
    w->draw();
  }
};

TEST(Toaster, NothingUnderAToastIsPressedClickedOrHovered) {
  OverARow r;
  int runs = 0;
  ToastId id = r.show(std::nullopt, ToastKind::Failure, "Interactive rebase failed");
  r.set_action(id, ToastAction("Details", [&](frame::Window&, frame::App&) { ++runs; }));
  r.settle();
  const frame::Bounds card = r.bounds(frame::ElementId("toast", id));
  const frame::Bounds button = r.bounds(frame::ElementId("toast-action", id));
  // Proves that the row counts clicks at all; without it the zeros below could pass on a dead row.
  r.w->click({card.origin.x - 100, card.center().y});  // beside the card: the row itself
  ASSERT_EQ(r.clicks, 1) << "the row takes clicks where no toast lies";
  r.clicks = 0;

  struct Case {
    const char* what;
    frame::Point<float> at;
    frame::MouseButton button;
  };
  // The close button reaches 7 px beyond the card, so 5 px out is still on it.
  const frame::Point<float> corner{card.origin.x - 5, card.origin.y - 5};  // the close button, outside the card
  // A left click on the close button is kept for last, as it removes the toast the other cases
  // need.
  for (const Case& c : {Case{"a click on the action button", button.center(), frame::MouseButton::Left},
                        Case{"a right click on the action button", button.center(), frame::MouseButton::Right},
                        Case{"a click on the message", {card.origin.x + 60, card.center().y}, frame::MouseButton::Left},
                        Case{"a right click on the message", {card.origin.x + 60, card.center().y}, frame::MouseButton::Right},
                        Case{"a right click on the close button", corner, frame::MouseButton::Right}}) {
    SCOPED_TRACE(c.what);
    r.w->mouse_move(c.at);
    r.w->draw();
    EXPECT_FALSE(r.hovered) << "the row is not hovered";
    r.w->click(c.at, c.button);
    r.w->draw();
    EXPECT_EQ(r.clicks, 0);
    EXPECT_EQ(r.right_presses, 0);
  }
  EXPECT_EQ(runs, 1) << "the button's own click ran its action";
  // The action came through set_action, so its click leaves the toast; a right click on the close
  // button does not dismiss it either.
  EXPECT_EQ(r.state(id), "shown");

  r.w->mouse_move(corner);
  r.w->draw();
  EXPECT_FALSE(r.hovered);
  r.w->click(corner);
  EXPECT_EQ(r.state(id), "gone") << "the close button's corner outside the card closes it";
  EXPECT_EQ(r.clicks, 0) << "and clicks nothing under it";
}

}  // namespace
}  // namespace zorv_ui::components::toast
