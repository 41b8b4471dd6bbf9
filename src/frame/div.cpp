/*
 * Lays out, places and paints a box with children, and turns its styles and listeners into
 * hitboxes, key dispatch nodes and mouse listeners. A frame runs request_layout, prepaint and
 * paint in that order: prepaint fetches the kept state, inserts the hitbox and fixes the scroll
 * offset, and paint relies on all three. Listeners are moved out of the element into the window as
 * they are registered, so one Div serves one frame. What must outlast a frame, such as a press in
 * progress or a tooltip's timer, lives in a State shared with those listeners.
 */
#include "frame/div.h"

#include <cmath>

#include "frame/window.h"

namespace frame {

namespace {

// The pointer must travel farther than this from where it was pressed; a distance of exactly 2 is
// still a click.
constexpr float kDragThreshold = 2;
constexpr auto kTooltipDelay = std::chrono::milliseconds(500);

bool is_scroll(const Style& s) { return s.overflow.x == Overflow::Scroll || s.overflow.y == Overflow::Scroll; }
bool clips(const Style& s) { return s.overflow.x != Overflow::Visible || s.overflow.y != Overflow::Visible; }

}  // namespace

namespace detail {
// Compares type tokens by address and returns null when nothing is dragged or the payload has
// another type, so a caller may cast a non-null result to the type it asked for.
const void* active_drag_payload(App& app, const void* type) {
  const ActiveDrag* drag = app.active_drag();
  return drag && drag->type == type ? drag->value.get() : nullptr;
}
const void* drag_value(const ActiveDrag& drag) { return drag.value.get(); }
}  // namespace detail

// What an element with an id keeps between frames.
struct Div::State {
  // Set by a left press and consumed by the release. It has to live here because a redraw between
  // the two replaces the listeners.
  std::optional<MouseDownEvent> pending_click;
  // Where the left button went down, until the drag begins or the button is released.
  std::optional<Point<float>> drag_start;
  bool active = false;
  // The last value reported to the hover listener, kept so that only changes are reported.
  bool hovered = false;
  Task<void> tooltip_task;
  // Set when the delay has passed, and turned into a visible tooltip by the next paint.
  bool tooltip_ready = false;
  bool tooltip_shown = false;
  ScrollHandle scroll;
};

// A box that scrolls through a handle supplied from outside needs no state for scrolling, since
// the offset lives in that handle. Anything added here also makes an id compulsory, because
// prepaint panics without one.
bool Div::needs_state() const {
  if (is_scroll(*style_) && !(inter_ && inter_->scroll_handle)) return true;
  if (!inter_) return false;
  const Interactivity& i = *inter_;
  return !i.click.empty() || i.active || i.hover_listener || i.tooltip || i.drag_type;
}

// Must cover every feature that listen_on_hitbox serves, as paint skips that call when there is no
// hitbox. Call it before prepaint moves the click listeners away, or a box with only clicks would
// seem to need none.
bool Div::needs_hitbox() const {
  if (style_->cursor || is_scroll(*style_)) return true;
  if (!inter_) return false;
  const Interactivity& i = *inter_;
  return !i.mouse_down.empty() || !i.mouse_up.empty() || !i.mouse_move.empty() || !i.scroll_wheel.empty() ||
         !i.click.empty() || i.hover || i.active || !i.group.empty() || i.hover_listener || i.tooltip || i.drag_type ||
         !i.drop.empty() || i.behavior != HitboxBehavior::Normal;
}

LayoutId Div::request_layout(Window& window, App& app) {
  // A box that is not displayed still gets a layout node, but its children are never asked for
  // theirs. Prepaint and paint return early on the same test, so they do not touch children that
  // were not laid out.
  if (style_->display == DisplayMode::None) {
    layout_ = window.request_layout(*style_, {});
    return layout_;
  }
  window.with_text_style(&style_->text, [&] {
    ArenaVec<LayoutId> ids;
    ids.reserve(children_.size());
    for (AnyElement& c : children_) ids.push_back(c.request_layout(window, app));
    layout_ = window.request_layout(*style_, std::span<const LayoutId>(ids.begin(), ids.size()));
  });
  return layout_;
}

void Div::prepaint(const Bounds& bounds, Window& window, App& app) {
  if (style_->display == DisplayMode::None) return;
  // A group with an id also keeps whether it is pressed, for the looks of its members.
  bool pressed_group = id_ && inter_ && !inter_->group.empty();
  if (needs_state() || pressed_group) {
    if (!id_) zorv_base::panic("an element that keeps state (clicks, drags, tooltips, scrolling) needs an id");
    // The state is held by shared pointer so that listeners can keep it beyond this element, and
    // it is created the first time the id is seen.
    state_ = window.with_element_state<std::shared_ptr<State>>([](std::optional<std::shared_ptr<State>>& s, Window&) {
      if (!s) s = std::make_shared<State>();
      return *s;
    });
  }
  if (inter_ && inter_->on_layout) inter_->on_layout(bounds, window, app);
  if (needs_hitbox()) {
    HitboxBehavior behavior = inter_ ? inter_->behavior : HitboxBehavior::Normal;
    bool sensitive = inter_ && (inter_->hover || !inter_->group.empty());
    hitbox_ = window.insert_hitbox(bounds, behavior, sensitive).id;
  }

  auto prepaint_children = [&] {
    window.with_text_style(&style_->text, [&] {
      auto run = [&] {
        for (AnyElement& c : children_) c.prepaint(window, app);
      };
      if (!is_scroll(*style_)) {
        if (clips(*style_)) {
          window.with_content_mask(bounds.inset(style_->border_widths), run);
        } else {
          run();
        }
        return;
      }
      // Without a handle of its own a scrolling box is sure to have state_, because needs_state
      // asked for it.
      ScrollHandle handle = inter_ && inter_->scroll_handle ? *inter_->scroll_handle : state_->scroll;
      ScrollHandle::State& st = handle.state();
      Size<float> content = window.layout_content_size(layout_);
      st.bounds = bounds;
      // The farthest offset on each axis: content 500 high in a box 200 high can scroll by 300,
      // and content that fits gives 0.
      st.max = {style_->overflow.x == Overflow::Scroll ? std::max(0.0f, content.width - bounds.size.width) : 0.0f,
                style_->overflow.y == Overflow::Scroll ? std::max(0.0f, content.height - bounds.size.height) : 0.0f};
      st.children.clear();
      for (AnyElement& c : children_) {
        st.children.push_back(c.layout_id() == kNoLayout ? Bounds{} : window.layout_bounds(c.layout_id()));
      }
      // Moves the offset just far enough to bring the requested child into view. With a box 200
      // high at offset 0, a child starting at 250 and 40 high ends at 290, so the offset becomes
      // 90. An index past the last child is ignored.
      if (st.pending_item && *st.pending_item < st.children.size()) {
        const Bounds& item = st.children[*st.pending_item];
        Point<float> rel = item.origin - bounds.origin;
        if (rel.y < st.offset.y) st.offset.y = rel.y;
        if (rel.y + item.size.height > st.offset.y + bounds.size.height) {
          st.offset.y = rel.y + item.size.height - bounds.size.height;
        }
        if (rel.x < st.offset.x) st.offset.x = rel.x;
        if (rel.x + item.size.width > st.offset.x + bounds.size.width) {
          st.offset.x = rel.x + item.size.width - bounds.size.width;
        }
      }
      // Cleared even when the index matched nothing, so a request is tried in one frame only.
      st.pending_item.reset();
      // Clamping comes after the request so that it cannot scroll past the end. It also pulls the
      // offset back when content shrinks: 300 becomes 120 once the limit is 120.
      st.offset = {std::max(0.0f, std::min(st.offset.x, st.max.x)), std::max(0.0f, std::min(st.offset.y, st.max.y))};
      scroll_offset_ = st.offset;
      window.with_content_mask(bounds.inset(style_->border_widths), [&] {
        // Children are shifted against the offset, so scrolling down by 90 places them 90 higher,
        // while the mask stays with the box.
        window.with_element_offset({-scroll_offset_.x, -scroll_offset_.y}, run);
      });
    });
  };

  if (!inter_) {
    prepaint_children();
    return;
  }
  Interactivity& i = *inter_;
  // The click listeners move into the arena here, and click_list_ remains as a plain pointer to
  // them. From now on code has to test click_list_, since i.click no longer tells whether there
  // were any.
  if (!i.click.empty()) {
    clicks_ = ArenaBox<ClickListeners>::make<ClickListeners>(std::move(i.click));
    click_list_ = clicks_.get();
  }
  // Only an element with a context, focus, key listeners or actions gets a dispatch node. For the
  // others, children attach directly to the nearest node outside.
  bool dispatch = i.key_context || i.focus || !i.key_down.empty() || !i.key_up.empty() || !i.actions.empty();
  if (!dispatch) {
    prepaint_children();
    return;
  }
  const KeyContext* context = i.key_context ? &*i.key_context : nullptr;
  // Children are prepainted inside this call so that their nodes nest under this one, which gives
  // keys and actions their path from the focused element outwards.
  window.with_key_dispatch(context, i.focus.id(), id_ ? &*id_ : nullptr, [&] {
    for (auto& fn : i.key_down) window.on_key_down(std::move(fn));
    for (auto& fn : i.key_up) window.on_key_up(std::move(fn));
    for (ActionListener& a : i.actions) window.on_action(a.type, a.phase, std::move(a.fn));
    if (clicks_ && i.focus) {
      // Enter and space click a focused element that nothing else took them from. This
      // listener keeps the click listeners; the pointer's listener borrows them.
      window.on_key_down([clicks = std::move(clicks_), focus = i.focus.id(), bounds](const KeyDownEvent& e,
                                                                                      DispatchPhase phase, Window& w,
                                                                                      App& a) {
        // Keys pressed in a focused child bubble through here too, so the focus must be on this
        // very element. Otherwise enter in a nested field would click the box around it.
        if (phase != DispatchPhase::Bubble || w.focused_id() != focus) return;
        const Keystroke& k = e.keystroke;
        if (k.modifiers.any() || (k.key != "enter" && k.key != "space")) return;
        ClickEvent click;
        click.keyboard = true;
        click.bounds = bounds;
        for (auto& fn : *clicks) fn(click, w, a);
        // Stops the key here, so that a clickable ancestor's key listeners do not act on it as
        // well.
        a.stop_propagation();
      });
    }
    prepaint_children();
  });
}

void paint_box_under(const Bounds& bounds, const Style& s, Window& window) {
  std::span<const BoxShadow> shadows(s.shadows.data(), s.shadow_count);
  if (!shadows.empty()) window.paint_shadows(bounds, s.corner_radii, shadows, false);
  if (!s.background.is_none()) {
    Quad q;
    q.bounds = bounds;
    q.background = s.background;
    q.corner_radii = s.corner_radii;
    window.paint_quad(q);
  }
}

void paint_box_over(const Bounds& bounds, const Style& s, Window& window) {
  // The border is a quad of its own, drawn after the children so that they cannot cover it.
  if (s.has_border()) {
    Quad q;
    q.bounds = bounds;
    q.border_widths = s.border_widths;
    q.border_colors = s.border_colors;
    q.border_style = s.border_style;
    q.corner_radii = s.corner_radii;
    window.paint_quad(q);
  }
  std::span<const BoxShadow> shadows(s.shadows.data(), s.shadow_count);
  if (!shadows.empty()) window.paint_shadows(bounds, s.corner_radii, shadows, true);
}

namespace {

// Hands the element's own listeners of events of type E their events, with its hitbox.
template <class E>
void forward_mouse(ArenaVec<Div::MouseFn<E>>& fns, Hitbox hb, Window& window) {
  for (auto& fn : fns) {
    window.on_mouse_event<E>(
        [fn = std::move(fn), hb](const E& e, DispatchPhase p, Window& w, App& a) { fn(e, p, hb, w, a); });
  }
}

}  // namespace

// Returns the base style itself when no state applies, which saves a copy. Otherwise the result
// points into `refined`, so the caller must keep that alive as long as it uses the style.
const Style* Div::painted_style(Window& window, std::optional<Style>& refined) const {
  if (!inter_) return style_.get();
  const Interactivity& i = *inter_;
  bool hovered = hitbox_ && window.is_hitbox_hovered(hitbox_);
  bool group_hover = i.group_hover && window.is_group_hovered(i.group_hover_name);
  bool group_active = i.group_active && window.is_group_active(i.group_active_name);
  bool active = i.active && state_ && state_->active;
  if (!((i.hover && hovered) || group_hover || group_active || active)) return style_.get();
  refined = *style_;
  // Later refinements win where they set the same property, so a pressed element shows its active
  // look even while it is also hovered.
  if (group_hover) i.group_hover->apply_to(*refined);
  if (i.hover && hovered) i.hover->apply_to(*refined);
  if (group_active) i.group_active->apply_to(*refined);
  if (active) i.active->apply_to(*refined);
  return &*refined;
}

void Div::listen_on_hitbox(const Style& s, Window& window, App& app) {
  Hitbox hb = window.hitbox(hitbox_);
  if (s.cursor) window.set_cursor_style(*s.cursor, hb);
  if (inter_) {
    Interactivity& i = *inter_;
    forward_mouse(i.mouse_down, hb, window);
    forward_mouse(i.mouse_up, hb, window);
    forward_mouse(i.mouse_move, hb, window);
    forward_mouse(i.scroll_wheel, hb, window);
    if (state_ && (click_list_ || i.active || i.drag_type || !i.group.empty())) listen_for_press(hb, window);
    if (state_ && i.drag_type) listen_for_drag_start(hb, window);
    if (!i.drop.empty()) {
      window.on_mouse_event<MouseUpEvent>([drops = std::move(i.drop), can_drop = std::move(i.can_drop), hb](
                                              const MouseUpEvent&, DispatchPhase phase, Window& w, App& a) {
        const ActiveDrag* drag = a.active_drag();
        if (phase != DispatchPhase::Bubble || !drag || !hb.is_hovered(w)) return;
        if (can_drop && !can_drop(*drag, w, a)) return;
        // The first listener of the matching type takes the drop and stops the event, so one
        // release is not dropped on an outer target as well.
        for (auto& d : drops) {
          if (d.type != drag->type) continue;
          d.fn(*drag, w, a);
          a.stop_propagation();
          return;
        }
      });
    }
    if (state_ && i.hover_listener) {
      window.on_mouse_event<MouseMoveEvent>([state = state_, hb, fn = std::move(i.hover_listener)](
                                                const MouseMoveEvent&, DispatchPhase phase, Window& w, App& a) {
        // Listens in the capture phase, so that a listener stopping the move on its way outwards
        // cannot hide the pointer entering or leaving.
        if (phase != DispatchPhase::Capture) return;
        bool now = hb.is_hovered(w);
        if (now == state->hovered) return;
        state->hovered = now;
        fn(now, w, a);
      });
    }
    if (state_ && i.tooltip) listen_for_tooltip(hb, window, app);
  }
  if (is_scroll(*style_)) {
    ScrollHandle handle = inter_ && inter_->scroll_handle ? *inter_->scroll_handle : state_->scroll;
    window.on_mouse_event<ScrollWheelEvent>(
        [handle, hb](const ScrollWheelEvent& e, DispatchPhase phase, Window& w, App& a) {
          if (phase != DispatchPhase::Bubble || !hb.should_handle_scroll(w)) return;
          ScrollHandle::State& st = handle.state();
          Point<float> d = e.delta.in_pixels(w.line_height());
          // The delta is subtracted: at offset 50 a delta of -30 leads to 80, or to 60 if that is
          // the limit.
          Point<float> next{std::max(0.0f, std::min(st.offset.x - d.x, st.max.x)),
                            std::max(0.0f, std::min(st.offset.y - d.y, st.max.y))};
          // At the end of its range the box leaves the event alone, so a scrolling ancestor can
          // take over.
          if (next == st.offset) return;
          st.offset = next;
          w.refresh();
          a.stop_propagation();
        });
  }
}

void Div::listen_for_press(Hitbox hb, Window& window) {
  const Interactivity& i = *inter_;
  // A press changes what is drawn only if this element or the members of its group can look
  // pressed; otherwise a redraw would be wasted.
  bool refresh_on_press = i.active || !i.group.empty();
  window.on_mouse_event<MouseDownEvent>(
      [state = state_, hb, refresh_on_press, drag = i.drag_type != nullptr, clicks = click_list_ != nullptr](
          const MouseDownEvent& e, DispatchPhase phase, Window& w, App&) {
        if (phase != DispatchPhase::Bubble || !hb.is_hovered(w)) return;
        if (clicks && e.button == MouseButton::Left) state->pending_click = e;
        if (drag && e.button == MouseButton::Left) state->drag_start = e.position;
        if (!state->active) {
          state->active = true;
          if (refresh_on_press) w.refresh();
        }
      });
  window.on_mouse_event<MouseUpEvent>(
      [state = state_, hb, refresh_on_press, owned = std::move(clicks_), clicks = click_list_](
          const MouseUpEvent& e, DispatchPhase phase, Window& w, App& a) {
        // The press is cleared during capture, wherever the pointer is, so a release outside the
        // element, or one stopped further in, cannot leave it looking pressed. Letting go outside
        // also gives up the click.
        if (phase == DispatchPhase::Capture) {
          state->drag_start.reset();
          if (state->active) {
            state->active = false;
            if (refresh_on_press) w.refresh();
          }
          if (!hb.is_hovered(w)) state->pending_click.reset();
          return;
        }
        if (!clicks || !state->pending_click || !hb.is_hovered(w)) return;
        MouseDownEvent down = *state->pending_click;
        state->pending_click.reset();
        if (down.button != e.button) return;
        ClickEvent click;
        click.down = down;
        click.up = e;
        click.bounds = hb.bounds;
        for (auto& fn : *clicks) fn(click, w, a);
      });
}

void Div::listen_for_drag_start(Hitbox hb, Window& window) {
  Interactivity& i = *inter_;
  window.on_mouse_event<MouseMoveEvent>(
      [state = state_, hb, type = i.drag_type, payload = i.drag_payload, preview = std::move(i.drag_preview)](
          const MouseMoveEvent& e, DispatchPhase phase, Window& w, App& a) {
        // There is no hover test, because a quick move may already have left the element when the
        // distance is reached. The drag_start set by the press is what ties the move to this
        // element.
        if (phase != DispatchPhase::Bubble || !state->drag_start || a.has_active_drag()) return;
        if (e.pressed_button != MouseButton::Left) return;
        Point<float> d = e.position - *state->drag_start;
        // A move of (1, 1) is about 1.4 and does nothing; (2, 1) is about 2.2 and starts the drag.
        if (std::hypot(d.x, d.y) <= kDragThreshold) return;
        auto drag = std::make_unique<ActiveDrag>();
        drag->type = type;
        drag->value = payload;
        // Where inside the element it was grabbed: pressed at (30, 15) with its origin at (10,
        // 10), the offset is (20, 5).
        drag->cursor_offset = *state->drag_start - hb.bounds.origin;
        drag->window = w.id();
        drag->preview = std::make_shared<AnyView>(preview(drag->cursor_offset, w, a));
        state->drag_start.reset();
        // Once a drag has begun, the release must not count as a click too.
        state->pending_click.reset();
        a.start_drag(std::move(drag));
        w.refresh();
      });
}

// The tooltip takes several steps: a move over the element starts the timer, the timer sets
// tooltip_ready and asks for a redraw, and that redraw comes back here to build and show it. The
// pointer is checked again then, since it may have left in the meantime.
void Div::listen_for_tooltip(Hitbox hb, Window& window, App& app) {
  Interactivity& i = *inter_;
  uint64_t owner = window.global_element_id();
  if (state_->tooltip_ready) {
    state_->tooltip_ready = false;
    if (hb.is_hovered(window)) {
      window.show_tooltip(i.tooltip(window, app), owner);
      state_->tooltip_shown = true;
    }
  }
  // Has to be repeated in each paint for as long as the tooltip is shown.
  if (state_->tooltip_shown) window.keep_tooltip(owner);
  // Resets all three stages, so it works whether the tooltip is waiting, ready or visible. The
  // owner id ties the request to this element's tooltip.
  auto hide = [owner](State& st, Window& w) {
    st.tooltip_task = {};
    st.tooltip_ready = false;
    if (st.tooltip_shown) {
      st.tooltip_shown = false;
      w.hide_tooltip(owner);
    }
  };
  window.on_mouse_event<MouseMoveEvent>(
      [state = state_, hb, hide](const MouseMoveEvent&, DispatchPhase phase, Window& w, App& a) {
        if (phase != DispatchPhase::Capture) return;
        if (!hb.is_hovered(w)) {
          hide(*state, w);
          return;
        }
        // Moves arrive continually, so this keeps a second timer from starting while one is set or
        // the tooltip is already up.
        if (state->tooltip_task || state->tooltip_ready || state->tooltip_shown) return;
        // The state owns the task, so a strong pointer inside the task would make the two keep
        // each other alive. If the state is gone when the timer ends, the task just finishes.
        std::weak_ptr<State> weak = state;
        state->tooltip_task = a.spawn([weak, window = w.id()](AsyncApp cx) -> Task<void> {
          co_await cx.timer(kTooltipDelay);
          auto st = weak.lock();
          if (!st) co_return;
          st->tooltip_ready = true;
          cx.app().update_window(window, [](Window& win, App&) { win.refresh(); });
        });
      });
  window.on_mouse_event<MouseDownEvent>(
      [state = state_, hide](const MouseDownEvent&, DispatchPhase phase, Window& w, App&) {
        if (phase == DispatchPhase::Capture) hide(*state, w);
      });
}

void Div::paint(const Bounds& bounds, Window& window, App& app) {
  if (style_->display == DisplayMode::None) return;
  std::optional<Style> refined;
  const Style* s = painted_style(window, refined);
  // A hidden box keeps its space in the layout but draws nothing, registers no mouse listeners and
  // leaves its children unpainted.
  if (s->visibility == Visibility::Hidden) return;

  window.with_element_opacity(s->opacity, [&] {
    paint_box_under(bounds, *s, window);
    // Uses the bounds rather than a hitbox: during a drag every move that bubbles this far is
    // passed on, even outside the box, and the listener can compare it with the bounds itself.
    if (inter_ && !inter_->drag_move.empty()) {
      window.on_mouse_event<MouseMoveEvent>([fns = std::move(inter_->drag_move), bounds](const MouseMoveEvent& e,
                                                                                        DispatchPhase phase, Window& w,
                                                                                        App& a) {
        if (phase != DispatchPhase::Bubble || !a.has_active_drag()) return;
        for (auto& fn : fns) fn(e, bounds, w, a);
      });
    }
    if (hitbox_) listen_on_hitbox(*s, window, app);

    bool grouped = inter_ && !inter_->group.empty();
    // Pushed after this element's own style was chosen and popped once its children are painted,
    // so the group's hover and press serve the elements inside it.
    if (grouped) window.push_group(inter_->group, hitbox_, state_ && state_->active);
    window.with_text_style(&s->text, [&] {
      auto run = [&] {
        for (AnyElement& c : children_) c.paint(window, app);
      };
      // Scrolling boxes count as clipping too, so they get the same mask as in prepaint. The
      // scroll offset was applied there and is not added again.
      if (!clips(*style_)) {
        run();
      } else {
        window.with_content_mask(bounds.inset(style_->border_widths), run);
      }
    });
    if (grouped) window.pop_group();

    paint_box_over(bounds, *s, window);
  });
}

}  // namespace frame
