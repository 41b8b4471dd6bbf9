#pragma once

// div(): the box element. A style (flexbox layout, background, borders, corners, shadows,
// opacity, text style, cursor), children, and whatever interactivity it is given: hover and
// pressed looks (own or of a named group), mouse, wheel and click listeners, drag and drop,
// tooltips, key contexts, focus tracking, key and action listeners, scrolling.
//
// Handling that keeps state between frames (clicks, the pressed look, hover listeners, drags,
// tooltips, scrolling without a handle) needs an element id.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "frame/action.h"
#include "frame/arena.h"
#include "frame/element.h"
#include "frame/focus.h"
#include "frame/input.h"
#include "frame/keymap.h"
#include "frame/scroll.h"
#include "frame/styled.h"

namespace frame {

class Hitbox;
struct ActiveDrag;

enum class HitboxBehavior : uint8_t {
  Normal,            // elements beneath are hit as well
  Block,             // nothing beneath is hovered or hit
  BlockExceptWheel,  // nothing beneath is hit, except by wheel events
};

// A mouse move while a drag with a payload of type T is in progress.
template <class T>
struct DragMoveEvent {
  MouseMoveEvent event;
  Bounds bounds;  // the listening element's bounds
  const T& payload;
};

// What a box of `style` paints beneath its children (outer shadows, background) and above them
// (border, inset shadows), for an element that paints boxes it does not lay out as divs.
void paint_box_under(const Bounds& bounds, const Style& style, Window& window);
void paint_box_over(const Bounds& bounds, const Style& style, Window& window);

class Div : public Element, public Styled<Div> {
 public:
  template <class E>
  using MouseFn = ArenaFn<void(const E&, DispatchPhase, const Hitbox&, Window&, App&)>;

  // The style lives in the frame's arena, so that moving a div along a builder chain is cheap.
  Div() : style_(ArenaBox<Style>::make<Style>()) {}
  Div(Div&&) noexcept = default;
  Div& operator=(Div&&) noexcept = default;

  Style& style_for(StyleField) { return *style_; }
  const Style& style() const { return *style_; }

  Div&& id(ElementId id) {
    id_ = std::move(id);
    return self();
  }
  template <class X>
  Div&& child(X&& x) {
    if constexpr (requires { x.has_value(); *x; }) {
      if (x) children_.push_back(into_element(std::move(*x)));
    } else {
      children_.push_back(into_element(std::forward<X>(x)));
    }
    return self();
  }
  template <class Range>
  Div&& children(Range&& range) {
    for (auto&& x : range) children_.push_back(into_element(std::move(x)));
    return self();
  }

  // ---- Looks that follow the pointer
  template <class F>
  Div&& hover(F&& refine) {
    inter().hover = refined(refine);
    return self();
  }
  template <class F>
  Div&& active(F&& refine) {
    inter().active = refined(refine);
    return self();
  }
  // Names this element as a group that descendants can follow.
  Div&& group(SharedString name) {
    inter().group = std::move(name);
    return self();
  }
  template <class F>
  Div&& group_hover(SharedString group, F&& refine) {
    inter().group_hover = refined(refine);
    inter().group_hover_name = std::move(group);
    return self();
  }
  template <class F>
  Div&& group_active(SharedString group, F&& refine) {
    inter().group_active = refined(refine);
    inter().group_active_name = std::move(group);
    return self();
  }
  Div&& block_mouse() {
    inter().behavior = HitboxBehavior::Block;
    return self();
  }
  Div&& block_mouse_except_wheel() {
    inter().behavior = HitboxBehavior::BlockExceptWheel;
    return self();
  }

  // ---- Mouse (bubble phase, while the pointer is over the element, unless said otherwise)
  template <class F>
  Div&& on_mouse_down(MouseButton button, F f);
  template <class F>
  Div&& on_any_mouse_down(F f);
  template <class F>
  Div&& on_mouse_up(MouseButton button, F f);
  // A press anywhere outside the element (capture phase).
  template <class F>
  Div&& on_mouse_down_out(F f);
  // A release of `button` outside the element (capture phase).
  template <class F>
  Div&& on_mouse_up_out(MouseButton button, F f);
  template <class F>
  Div&& on_mouse_move(F f);
  template <class F>
  Div&& on_scroll_wheel(F f);
  // Every event of type E in both phases: fn(const E&, DispatchPhase, bool over, Window&, App&).
  template <class E, class F>
  Div&& on_mouse_event(F f);
  // fn(const ClickEvent&, Window&, App&): a press and release of the left button on the
  // element, or enter or space while it has the focus.
  template <class F>
  Div&& on_click(F f) {
    inter().click.push_back(ArenaFn<void(const ClickEvent&, Window&, App&)>(std::move(f)));
    return self();
  }
  // fn(bool hovered, Window&, App&) when the pointer comes over the element or leaves it.
  template <class F>
  Div&& on_hover(F f) {
    inter().hover_listener = ArenaFn<void(bool, Window&, App&)>(std::move(f));
    return self();
  }
  // builder(Window&, App&) -> AnyView, asked after the pointer rested on the element.
  template <class F>
  Div&& tooltip(F builder) {
    inter().tooltip = ArenaFn<AnyView(Window&, App&)>(std::move(builder));
    return self();
  }

  // ---- Drag and drop
  // Dragging the element carries `payload`; preview(const T&, Point grab, Window&, App&)
  // returns the view drawn under the pointer.
  template <class T, class F>
  Div&& on_drag(T payload, F preview);
  // fn(const DragMoveEvent<T>&, Window&, App&) on every pointer move of a drag carrying a T.
  template <class T, class F>
  Div&& on_drag_move(F f);
  // fn(const T&, Window&, App&) when a drag carrying a T is dropped on the element.
  template <class T, class F>
  Div&& on_drop(F f);
  // Whether the element accepts the drag: fn(const ActiveDrag&, Window&, App&) -> bool.
  template <class F>
  Div&& can_drop(F f) {
    inter().can_drop = ArenaFn<bool(const ActiveDrag&, Window&, App&)>(std::move(f));
    return self();
  }

  // ---- Keys, actions and focus
  Div&& key_context(KeyContext context) {
    inter().key_context = std::move(context);
    return self();
  }
  Div&& track_focus(const FocusHandle& handle) {
    inter().focus = handle;
    return self();
  }
  // fn(const KeyDownEvent&, Window&, App&) in the bubble phase.
  template <class F>
  Div&& on_key_down(F f);
  template <class F>
  Div&& capture_key_down(F f);
  template <class F>
  Div&& on_key_up(F f);
  // fn(const A&, Window&, App&) in the bubble phase; the action stops here unless the
  // listener calls App::propagate().
  template <class A, class F>
  Div&& on_action(F f) {
    add_action<A>(DispatchPhase::Bubble, std::move(f));
    return self();
  }
  template <class A, class F>
  Div&& capture_action(F f) {
    add_action<A>(DispatchPhase::Capture, std::move(f));
    return self();
  }
  // fn(Window&, App&) in the bubble phase, for an action chosen at run time by its type.
  template <class F>
  Div&& on_action_of(const ActionType& type, F f) {
    inter().actions.push_back(ActionListener{&type, DispatchPhase::Bubble, ArenaFn<void(Window&, App&)>(std::move(f))});
    return self();
  }

  // ---- Scrolling and layout
  Div&& track_scroll(const ScrollHandle& handle) {
    inter().scroll_handle = handle;
    return self();
  }
  // fn(const Bounds&, Window&, App&) with the element's bounds once it is laid out.
  template <class F>
  Div&& on_layout(F f) {
    inter().on_layout = ArenaFn<void(const Bounds&, Window&, App&)>(std::move(f));
    return self();
  }

  // Element
  const ElementId* element_id() const override { return id_ ? &*id_ : nullptr; }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

  struct State;

 private:
  struct GroupStyle {
    StyleRefinement refinement;
  };
  struct ActionListener {
    const ActionType* type;
    DispatchPhase phase;
    ArenaFn<void(Window&, App&)> fn;
  };
  struct DropListener {
    const void* type;
    ArenaFn<void(const ActiveDrag&, Window&, App&)> fn;
  };
  struct Interactivity {
    std::optional<KeyContext> key_context;
    FocusHandle focus;
    SharedString group;
    ArenaBox<StyleRefinement> hover, active, group_hover, group_active;
    SharedString group_hover_name, group_active_name;
    HitboxBehavior behavior = HitboxBehavior::Normal;
    ArenaVec<MouseFn<MouseDownEvent>> mouse_down;
    ArenaVec<MouseFn<MouseUpEvent>> mouse_up;
    ArenaVec<MouseFn<MouseMoveEvent>> mouse_move;
    ArenaVec<MouseFn<ScrollWheelEvent>> scroll_wheel;
    ArenaVec<ArenaFn<void(const ClickEvent&, Window&, App&)>> click;
    ArenaFn<void(bool, Window&, App&)> hover_listener;
    ArenaFn<AnyView(Window&, App&)> tooltip;
    const void* drag_type = nullptr;
    std::shared_ptr<void> drag_payload;
    ArenaFn<AnyView(Point<float>, Window&, App&)> drag_preview;
    ArenaVec<ArenaFn<void(const MouseMoveEvent&, const Bounds&, Window&, App&)>> drag_move;
    ArenaVec<DropListener> drop;
    ArenaFn<bool(const ActiveDrag&, Window&, App&)> can_drop;
    ArenaVec<ArenaFn<void(const KeyDownEvent&, DispatchPhase, Window&, App&)>> key_down;
    ArenaVec<ArenaFn<void(const KeyUpEvent&, DispatchPhase, Window&, App&)>> key_up;
    ArenaVec<ActionListener> actions;
    std::optional<ScrollHandle> scroll_handle;
    ArenaFn<void(const Bounds&, Window&, App&)> on_layout;
  };

  Interactivity& inter() {
    if (!inter_) inter_ = ArenaBox<Interactivity>::make<Interactivity>();
    return *inter_;
  }
  template <class F>
  static ArenaBox<StyleRefinement> refined(F& refine) {
    return ArenaBox<StyleRefinement>::make<StyleRefinement>(refine(StyleRefinement{}));
  }
  template <class A, class F>
  void add_action(DispatchPhase phase, F f);

  bool needs_state() const;
  bool needs_hitbox() const;
  // The steps of paint: the style as the pointer's hover and presses refine it (in `refined`
  // when they do), and the listeners of the element's hitbox, of its presses and clicks, of a
  // drag starting from it and of its tooltip.
  const Style* painted_style(Window& window, std::optional<Style>& refined) const;
  void listen_on_hitbox(const Style& s, Window& window, App& app);
  void listen_for_press(Hitbox hb, Window& window);
  void listen_for_drag_start(Hitbox hb, Window& window);
  void listen_for_tooltip(Hitbox hb, Window& window, App& app);

  ArenaBox<Style> style_;
  std::optional<ElementId> id_;
  Elements children_;
  ArenaBox<Interactivity> inter_;

  // Between the phases of one frame.
  LayoutId layout_ = kNoLayout;
  uint32_t hitbox_ = 0;
  std::shared_ptr<State> state_;
  using ClickListeners = ArenaVec<ArenaFn<void(const ClickEvent&, Window&, App&)>>;
  // Owned here until a listener of the frame takes them over.
  ArenaBox<ClickListeners> clicks_;
  ClickListeners* click_list_ = nullptr;
  Point<float> scroll_offset_;
};

inline Div div() { return Div(); }
// A flex row with its children centred vertically, and a flex column.
inline Div h_flex() { return div().flex().flex_row().items_center(); }
inline Div v_flex() { return div().flex().flex_col(); }

// ---- Template definitions

namespace detail {
bool hitbox_hovered(const Hitbox& hitbox, const Window& window);
bool hitbox_wheel_hovered(const Hitbox& hitbox, const Window& window);
const void* active_drag_payload(App& app, const void* type);
const void* drag_value(const ActiveDrag& drag);

}  // namespace detail

template <class F>
Div&& Div::on_mouse_down(MouseButton button, F f) {
  inter().mouse_down.push_back(MouseFn<MouseDownEvent>(
      [button, f = std::move(f)](const MouseDownEvent& e, DispatchPhase phase, const Hitbox& h, Window& w, App& a) {
        if (phase == DispatchPhase::Bubble && e.button == button && detail::hitbox_hovered(h, w)) f(e, w, a);
      }));
  return self();
}

template <class F>
Div&& Div::on_any_mouse_down(F f) {
  inter().mouse_down.push_back(MouseFn<MouseDownEvent>(
      [f = std::move(f)](const MouseDownEvent& e, DispatchPhase phase, const Hitbox& h, Window& w, App& a) {
        if (phase == DispatchPhase::Bubble && detail::hitbox_hovered(h, w)) f(e, w, a);
      }));
  return self();
}

template <class F>
Div&& Div::on_mouse_up(MouseButton button, F f) {
  inter().mouse_up.push_back(MouseFn<MouseUpEvent>(
      [button, f = std::move(f)](const MouseUpEvent& e, DispatchPhase phase, const Hitbox& h, Window& w, App& a) {
        if (phase == DispatchPhase::Bubble && e.button == button && detail::hitbox_hovered(h, w)) f(e, w, a);
      }));
  return self();
}

template <class F>
Div&& Div::on_mouse_down_out(F f) {
  inter().mouse_down.push_back(MouseFn<MouseDownEvent>(
      [f = std::move(f)](const MouseDownEvent& e, DispatchPhase phase, const Hitbox& h, Window& w, App& a) {
        if (phase == DispatchPhase::Capture && !detail::hitbox_hovered(h, w)) f(e, w, a);
      }));
  return self();
}

template <class F>
Div&& Div::on_mouse_up_out(MouseButton button, F f) {
  inter().mouse_up.push_back(MouseFn<MouseUpEvent>(
      [button, f = std::move(f)](const MouseUpEvent& e, DispatchPhase phase, const Hitbox& h, Window& w, App& a) {
        if (phase == DispatchPhase::Capture && e.button == button && !detail::hitbox_hovered(h, w)) f(e, w, a);
      }));
  return self();
}

template <class F>
Div&& Div::on_mouse_move(F f) {
  inter().mouse_move.push_back(MouseFn<MouseMoveEvent>(
      [f = std::move(f)](const MouseMoveEvent& e, DispatchPhase phase, const Hitbox& h, Window& w, App& a) {
        if (phase == DispatchPhase::Bubble && detail::hitbox_hovered(h, w)) f(e, w, a);
      }));
  return self();
}

template <class F>
Div&& Div::on_scroll_wheel(F f) {
  inter().scroll_wheel.push_back(MouseFn<ScrollWheelEvent>(
      [f = std::move(f)](const ScrollWheelEvent& e, DispatchPhase phase, const Hitbox& h, Window& w, App& a) {
        if (phase == DispatchPhase::Bubble && detail::hitbox_wheel_hovered(h, w)) f(e, w, a);
      }));
  return self();
}

template <class E, class F>
Div&& Div::on_mouse_event(F f) {
  auto fn = MouseFn<E>([f = std::move(f)](const E& e, DispatchPhase phase, const Hitbox& h, Window& w, App& a) {
    bool over = std::is_same_v<E, ScrollWheelEvent> ? detail::hitbox_wheel_hovered(h, w) : detail::hitbox_hovered(h, w);
    f(e, phase, over, w, a);
  });
  if constexpr (std::is_same_v<E, MouseDownEvent>) {
    inter().mouse_down.push_back(std::move(fn));
  } else if constexpr (std::is_same_v<E, MouseUpEvent>) {
    inter().mouse_up.push_back(std::move(fn));
  } else if constexpr (std::is_same_v<E, MouseMoveEvent>) {
    inter().mouse_move.push_back(std::move(fn));
  } else {
    static_assert(std::is_same_v<E, ScrollWheelEvent>, "a mouse event type");
    inter().scroll_wheel.push_back(std::move(fn));
  }
  return self();
}

template <class T, class F>
Div&& Div::on_drag(T payload, F preview) {
  Interactivity& i = inter();
  i.drag_type = type_key<T>();
  auto value = std::make_shared<T>(std::move(payload));
  i.drag_payload = value;
  i.drag_preview = ArenaFn<AnyView(Point<float>, Window&, App&)>(
      [value, preview = std::move(preview)](Point<float> grab, Window& w, App& a) { return preview(*value, grab, w, a); });
  return self();
}

template <class T, class F>
Div&& Div::on_drag_move(F f) {
  inter().drag_move.push_back(ArenaFn<void(const MouseMoveEvent&, const Bounds&, Window&, App&)>(
      [f = std::move(f)](const MouseMoveEvent& e, const Bounds& bounds, Window& w, App& a) {
        if (const void* payload = detail::active_drag_payload(a, type_key<T>())) {
          f(DragMoveEvent<T>{e, bounds, *static_cast<const T*>(payload)}, w, a);
        }
      }));
  return self();
}

template <class T, class F>
Div&& Div::on_drop(F f) {
  inter().drop.push_back(DropListener{
      type_key<T>(), ArenaFn<void(const ActiveDrag&, Window&, App&)>([f = std::move(f)](const ActiveDrag& drag, Window& w,
                                                                                         App& a) {
        f(*static_cast<const T*>(detail::drag_value(drag)), w, a);
      })});
  return self();
}

template <class A, class F>
void Div::add_action(DispatchPhase phase, F f) {
  inter().actions.push_back(
      ActionListener{&A::action_type(), phase, ArenaFn<void(Window&, App&)>([f = std::move(f)](Window& w, App& a) {
                       f(A{}, w, a);
                     })});
}

template <class F>
Div&& Div::on_key_down(F f) {
  inter().key_down.push_back(ArenaFn<void(const KeyDownEvent&, DispatchPhase, Window&, App&)>(
      [f = std::move(f)](const KeyDownEvent& e, DispatchPhase phase, Window& w, App& a) {
        if (phase == DispatchPhase::Bubble) f(e, w, a);
      }));
  return self();
}

template <class F>
Div&& Div::capture_key_down(F f) {
  inter().key_down.push_back(ArenaFn<void(const KeyDownEvent&, DispatchPhase, Window&, App&)>(
      [f = std::move(f)](const KeyDownEvent& e, DispatchPhase phase, Window& w, App& a) {
        if (phase == DispatchPhase::Capture) f(e, w, a);
      }));
  return self();
}

template <class F>
Div&& Div::on_key_up(F f) {
  inter().key_up.push_back(ArenaFn<void(const KeyUpEvent&, DispatchPhase, Window&, App&)>(
      [f = std::move(f)](const KeyUpEvent& e, DispatchPhase phase, Window& w, App& a) {
        if (phase == DispatchPhase::Bubble) f(e, w, a);
      }));
  return self();
}

}  // namespace frame
