/*
 * Runs a window's frame cycle and routes its input. draw builds next_ by laying out, prepainting
 * and painting the element tree, then overlays, and finish_frame swaps it with rendered_ and
 * presents it. Elements register hitboxes, listeners, focus nodes and scene primitives in the
 * frame being drawn, and input arriving later is dispatched against rendered_, so it acts on what
 * was last drawn. Mouse events go through the listeners in registration order and back; keys and
 * actions follow the dispatch path to the focused node. State changes call refresh, which leads to
 * the next draw.
 */
#include "frame/window.h"

#include "frame/keystroke_intercept.h"

#include <algorithm>
#include <cmath>

#include "zorv_base/panic.h"

namespace frame {

namespace {

// How long match_keystroke lets an unfinished key sequence wait for its next key before
// flush_pending_keys settles it.
constexpr auto kKeySequenceTimeout = std::chrono::milliseconds(1000);

// Needs ascending ids; hit_test sorts both of its result lists for this.
bool sorted_contains(const std::vector<HitboxId>& v, HitboxId id) { return std::binary_search(v.begin(), v.end(), id); }

}  // namespace

// ---- Small types

bool Hitbox::is_hovered(const Window& window) const { return window.is_hitbox_hovered(id); }
bool Hitbox::should_handle_scroll(const Window& window) const { return window.is_hitbox_wheel_hovered(id); }

namespace detail {
bool hitbox_hovered(const Hitbox& hitbox, const Window& window) { return hitbox.is_hovered(window); }
bool hitbox_wheel_hovered(const Hitbox& hitbox, const Window& window) { return hitbox.should_handle_scroll(window); }
}  // namespace detail

bool FocusChange::contained_before(FocusId id) const {
  return std::find(previous.begin(), previous.end(), id) != previous.end();
}
bool FocusChange::contains_now(FocusId id) const {
  return std::find(current.begin(), current.end(), id) != current.end();
}

void FocusHandle::focus(Window& window) const { window.focus(*this); }
// Id 0 stands for no focus. Without the check, a handle with id 0 would count as focused whenever
// nothing is.
bool FocusHandle::is_focused(const Window& window) const { return id() != 0 && window.focused_id() == id(); }
// True when the focused element is this one or lies inside it; within_focused swaps the arguments
// and asks whether this one lies inside the focused element.
bool FocusHandle::contains_focused(const Window& window) const {
  return id() != 0 && window.focus_contains(id(), window.focused_id());
}
bool FocusHandle::within_focused(const Window& window) const {
  return id() != 0 && window.focus_contains(window.focused_id(), id());
}

// Empties a frame for reuse. The input handler and the listener lists hold arena-backed objects,
// so they must go before the arena is reset. The trim clock ticks once per clear, which gives all
// lists the same decision.
void Window::Frame::clear() {
  input_handler.reset();
  input_focus = 0;
  const bool trim = trim_clock.tick();
  each_list(*this, [&](auto& list) { empty_keeping(list, trim); });
  scene.clear();
  arena.reset();
}

size_t Window::Frame::storage_bytes() const {
  size_t bytes = arena.capacity_bytes() + scene.storage_bytes();
  each_list(*this, [&](const auto& list) { bytes += frame::storage_bytes(list); });
  return bytes;
}

size_t Window::frame_storage_bytes() const { return rendered_->storage_bytes() + next_->storage_bytes(); }

// ---- Construction

Window::Window(App& app, WindowId id, std::unique_ptr<PlatformWindow> platform)
    : app_(app),
      id_(id),
      platform_(std::move(platform)),
      rendered_(std::make_unique<Frame>()),
      next_(std::make_unique<Frame>()),
      text_system_(app.text_system()) {
  viewport_ = platform_->content_size();
  scale_ = platform_->scale_factor();
  active_ = platform_->is_active();
  PlatformWindowCallbacks callbacks;
  // Input enters through update_window by id, which supplies the App reference that dispatch_input
  // and its listeners need.
  callbacks.input = [this](const PlatformInput& input) {
    app_.update_window(id_, [&](Window& w, App& a) { w.dispatch_input(input, a); });
  };
  callbacks.request_frame = [this] {
    // A frame request with nothing dirty draws nothing; refresh is what sets the flag.
    if (dirty_) app_.update_window(id_, [](Window& w, App& a) { w.draw(a); });
  };
  callbacks.resize = [this](Size<float> size, float scale) {
    viewport_ = size;
    scale_ = scale;
    // Also an exposure: what the window showed may be gone, so the next frame is drawn whole.
    present_whole_ = true;
    refresh();
  };
  callbacks.active_changed = [this](bool active) {
    active_ = active;
    refresh();
    // Observers run deferred, outside the platform's callback, and the window is found again by id
    // because it may have been closed by then.
    app_.defer([id = id_](App& a) {
      a.update_window(
          id, [](Window& w, App& a2) { w.activation_observers_.retain(0, [&](auto& fn) { return fn(w, a2); }); });
    });
  };
  callbacks.appearance_changed = [this](WindowAppearance) {
    refresh();
    app_.defer([id = id_](App& a) {
      a.update_window(
          id, [](Window& w, App& a2) { w.appearance_observers_.retain(0, [&](auto& fn) { return fn(w, a2); }); });
    });
  };
  // Deferred so that the window is not destroyed while its own platform callback is still on the
  // stack.
  callbacks.close_requested = [this] { app_.defer([id = id_](App& a) { a.close_window(id); }); };
  callbacks.paths_dropped = [this](std::vector<std::string> paths) {
    app_.defer([id = id_, paths = std::move(paths)](App& a) {
      a.update_window(id, [&](Window& w, App& a2) { w.drop_observers_.retain(0, [&](auto& fn) { return fn(paths, w, a2); }); });
    });
  };
  // Returns whether fn ran, so the platform can tell that no input handler is registered from a
  // handler that did nothing.
  callbacks.with_input_handler = [this](const std::function<void(InputHandler&, Window&, App&)>& fn) {
    bool ran = false;
    app_.update_window(id_, [&](Window& w, App& a) {
      if (InputHandler* handler = w.input_handler()) {
        fn(*handler, w, a);
        ran = true;
      }
    });
    return ran;
  };
  platform_->set_callbacks(std::move(callbacks));
}

Subscription Window::observe_activation(std::function<void(Window&, App&)> fn) {
  // The wrapper returns true so that retain keeps the observer after each call; the other observe
  // functions do the same.
  return activation_observers_.insert(0, [fn = std::move(fn)](Window& w, App& a) {
    fn(w, a);
    return true;
  });
}

Subscription Window::observe_appearance(std::function<void(Window&, App&)> fn) {
  return appearance_observers_.insert(0, [fn = std::move(fn)](Window& w, App& a) {
    fn(w, a);
    return true;
  });
}

Subscription Window::observe_dropped_paths(std::function<void(const std::vector<std::string>&, Window&, App&)> fn) {
  return drop_observers_.insert(0, [fn = std::move(fn)](const std::vector<std::string>& paths, Window& w, App& a) {
    fn(paths, w, a);
    return true;
  });
}

// The frames are cleared in the body, while the window's other members still exist, since members
// are destroyed only after it.
Window::~Window() {
  prompts_.reset();
  pending_timer_ = {};
  rendered_->clear();
  next_->clear();
}

float Window::line_height() const { return TextStyle{}.line_height_px(rem_size_); }

// Repeated calls before the next draw collapse into one platform invalidation. draw resets the
// flag, so a call made while elements are being drawn schedules a further frame.
void Window::refresh() {
  if (!dirty_) {
    dirty_ = true;
    platform_->invalidate();
  }
}

void Window::on_next_frame(std::function<void(Window&, App&)> fn) {
  next_frame_callbacks_.push_back(std::move(fn));
  refresh();
}

void Window::defer(App& app, std::function<void(Window&, App&)> fn) {
  app.defer([id = id_, fn = std::move(fn)](App& a) { a.update_window(id, fn); });
}

// ---- Drawing

void Window::draw(App& app) {
  // A nested call would clear next_ while elements are still being built into it.
  if (drawing_) return;
  if (measure_costs_) {
    costs_ = {};
    cost_meter_.start(costs_, &FrameCosts::render_ms);
  }
  // Moved out first, so a callback that queues another one does not grow the vector being
  // iterated.
  auto callbacks = std::move(next_frame_callbacks_);
  next_frame_callbacks_.clear();
  for (auto& cb : callbacks) cb(*this, app);
  drawing_ = true;
  // Cleared after the callbacks and before the elements run: a refresh from a callback is covered
  // by this frame, while one from an element asks for another.
  dirty_ = false;
  frame_time_ = app.clock().now();
  Frame& f = *next_;
  {
    CostMeter::Scope teardown(cost_meter_, &FrameCosts::teardown_ms);
    // next_ still holds the frame before the last presented one; its storage is emptied here and
    // reused.
    f.clear();
  }
  {
    Arena::Scope scope(&f.arena);
    // Collects the entities read while drawing. finish_frame sorts the list and switches logging
    // off, and has_entity_access searches it afterwards.
    app.set_access_log(&f.accessed);
    layout_.clear();
    layout_.set_rem_size(rem_size_);
    id_stack_.clear();
    // Each context stack starts with one base entry, so code that reads the top works at the root
    // too. The first mask is the whole window, and -1 means there is no parent record.
    offsets_.assign(1, Point<float>{0, 0});
    masks_.assign(1, bounds());
    text_styles_.assign(1, TextStyle{});
    opacities_.assign(1, 1.0f);
    dispatch_stack_.assign(1, 0);
    record_stack_.assign(1, -1);
    groups_.clear();
    deferred_.clear();
    // Node 0 is the dispatch root that the base entry of dispatch_stack_ refers to, so it must
    // exist before any element registers a listener.
    f.nodes.push_back(DispatchNode{});
    // The tooltip's owner has to call keep_tooltip again during this frame, or finish_frame drops
    // the tooltip.
    if (tooltip_) tooltip_->kept = false;

    AnyElement root = root_ ? root_.into_element() : AnyElement();
    if (root) {
      root.request_layout(*this, app);
      cost_meter_.charge(&FrameCosts::layout_ms);
      layout_.compute_layout(root.layout_id(),
                             {AvailableSpace::definite(viewport_.width), AvailableSpace::definite(viewport_.height)});
      cost_meter_.charge(&FrameCosts::prepaint_ms);
      root.prepaint(*this, app);
    }
    cost_meter_.charge(&FrameCosts::prepaint_ms);
    if (prompts_) {
      if (AnyElement prompt = prompts_->render(*this, app)) defer_draw(std::move(prompt), PromptStack::kPriority);
    }
    // The stable sort keeps elements of equal priority in the order they were deferred. Those
    // appended during the loop below are not sorted in, whatever their priority.
    std::stable_sort(deferred_.begin(), deferred_.end(),
                     [](const Deferred& a, const Deferred& b) { return a.priority < b.priority; });
    // Deferred elements may defer further ones; those are drawn after them.
    for (size_t i = 0; i < deferred_.size(); ++i) {
      Deferred& d = deferred_[i];
      // Moved out because prepaint may defer more elements and reallocate deferred_, which would
      // leave both d and an element inside the vector dangling.
      AnyElement element = std::move(d.element);
      dispatch_stack_.push_back(d.dispatch_parent);
      record_stack_.push_back(d.record_parent);
      id_stack_.push_back(d.global_id);
      text_styles_.push_back(d.text_style);
      opacities_.push_back(d.opacity);
      // A deferred element is clipped to the window, not to the mask of the element that deferred
      // it, so a menu can reach beyond its scroll area.
      masks_.push_back(bounds());
      with_absolute_element_offset(d.offset, [&] { element.prepaint(*this, app); });
      record_stack_.pop_back();
      masks_.pop_back();
      opacities_.pop_back();
      text_styles_.pop_back();
      id_stack_.pop_back();
      dispatch_stack_.pop_back();
      // Put back by index, not through d, since the vector may have moved. The paint loop below
      // needs the element again.
      deferred_[i].element = std::move(element);
    }

    AnyElement tooltip;
    if (tooltip_) {
      tooltip = tooltip_->view.into_element();
      Size<float> size = tooltip.layout_as_root({AvailableSpace::max_content(), AvailableSpace::max_content()}, *this,
                                                app);
      Point<float> at = tooltip_->position;
      // Keeps the tooltip inside the window, with the left and top edges winning. In an 800 wide
      // window a 200 wide tooltip at x 700 moves to 600, and a 900 wide one goes to 0.
      at.x = std::max(0.0f, std::min(at.x, viewport_.width - size.width));
      at.y = std::max(0.0f, std::min(at.y, viewport_.height - size.height));
      tooltip.prepaint_at(at, *this, app);
    }
    AnyElement preview;
    // The drag belongs to the app, so only the window it is recorded for draws the preview.
    if (const ActiveDrag* drag = app.active_drag(); drag && drag->window == id_ && drag->preview) {
      preview = drag->preview->into_element();
      preview.layout_as_root({AvailableSpace::max_content(), AvailableSpace::max_content()}, *this, app);
      preview.prepaint_at(mouse_position_ - drag->cursor_offset, *this, app);
    }

    // Must come after all prepaints, which insert the hitboxes, and before painting, so that hover
    // queries made by paint see this frame's hitboxes under the current mouse position.
    hit_test(f, f.hovered, f.wheel_hovered);

    cost_meter_.charge(&FrameCosts::paint_ms);
    if (root) root.paint(*this, app);
    // Painted after the root and in prepaint order, so higher priorities cover lower ones. The
    // saved context is pushed again because painting reads the text style, opacity, mask and
    // offset.
    for (Deferred& d : deferred_) {
      id_stack_.push_back(d.global_id);
      text_styles_.push_back(d.text_style);
      opacities_.push_back(d.opacity);
      masks_.push_back(bounds());
      with_absolute_element_offset(d.offset, [&] { d.element.paint(*this, app); });
      masks_.pop_back();
      opacities_.pop_back();
      text_styles_.pop_back();
      id_stack_.pop_back();
    }
    if (tooltip) tooltip.paint(*this, app);
    if (preview) preview.paint(*this, app);
    // The elements go at the end of this scope.
    cost_meter_.charge(&FrameCosts::teardown_ms);
    deferred_.clear();
  }
  cost_meter_.charge(&FrameCosts::present_ms);
  finish_frame(app);
  cost_meter_.stop();
  drawing_ = false;
}

void Window::finish_frame(App& app) {
  if (tooltip_ && !tooltip_->kept) tooltip_.reset();
  // This frame's states become the previous ones and states_ starts empty. Whatever was still left
  // in the older set is dropped here.
  previous_states_.clear();
  std::swap(states_, previous_states_);
  text_system_.finish_frame();
  // Sorted and without duplicates, as the binary search in has_entity_access needs.
  std::sort(next_->accessed.begin(), next_->accessed.end());
  next_->accessed.erase(std::unique(next_->accessed.begin(), next_->accessed.end()), next_->accessed.end());
  // Focus may have moved after handle_input accepted this handler; text must not go to an element
  // that lost it.
  if (next_->input_handler && next_->input_focus != focused_id()) next_->input_handler.reset();
  // rendered_ still holds the frame before, whose scene the window shows (or one equal to it).
  const bool changed = present_whole_ || !presented_ || presented_->viewport != viewport_ ||
                       presented_->scale != scale_ || !(next_->scene == rendered_->scene);
  present_whole_ = false;
  presented_ = Presented{viewport_, scale_};
  // From here on rendered_ is the new frame. The scene comparison above needs the old one, while
  // the cursor, the presentation and the focus path below need the new one.
  std::swap(rendered_, next_);
  app.set_access_log(nullptr);
  update_cursor();
  platform_->present(rendered_->scene, changed);
  if (dump_) write_element_tree();

  std::vector<FocusId> path = focus_ids_on_path();
  // Compares whole paths, so a change is reported also when the focused element stays the same but
  // its focusable ancestors differ. Listeners run deferred, after this draw has finished its own
  // work.
  if (path != last_focus_path_) {
    auto change = std::make_shared<FocusChange>(FocusChange{std::move(last_focus_path_), path});
    last_focus_path_ = std::move(path);
    app.defer([id = id_, change](App& a) {
      a.update_window(id, [&](Window& w, App& app2) {
        w.focus_listeners_.retain(0, [&](auto& fn) { return fn(*change, w, app2); });
      });
    });
  }
}

bool Window::has_entity_access(EntityId id) const {
  return std::binary_search(rendered_->accessed.begin(), rendered_->accessed.end(), id);
}

// ---- Layout

LayoutId Window::request_layout(const Style& style, std::span<const LayoutId> children) {
  return layout_.request_layout(style, children);
}

LayoutId Window::request_measured_layout(const Style& style, MeasureFn measure, void* context) {
  return layout_.request_measured_layout(style, measure, context);
}

void Window::compute_layout(LayoutId id, Size<AvailableSpace> available) { layout_.compute_layout(id, available); }

// The layout engine's bounds are shifted by the current element offset, so the result depends on
// where in the tree the call is made.
Bounds Window::layout_bounds(LayoutId id) const { return layout_.layout_bounds(id).offset(element_offset()); }

// ---- Hitboxes

Hitbox Window::insert_hitbox(const Bounds& bounds, HitboxBehavior behavior, bool hover_sensitive) {
  Frame& f = current_frame();
  Hitbox h;
  h.id = static_cast<HitboxId>(f.hitboxes.size() + 1);
  h.bounds = bounds.intersect(content_mask());
  h.behavior = behavior;
  f.hitboxes.push_back(h);
  f.hover_sensitive.push_back(hover_sensitive);
  return h;
}

// During drawing ids refer to next_, otherwise to rendered_. Id 0 or one past the end gives a
// default Hitbox.
Hitbox Window::hitbox(HitboxId id) const {
  const Frame& f = drawing_ ? *next_ : *rendered_;
  if (id == 0 || id > f.hitboxes.size()) return {};
  return f.hitboxes[id - 1];
}

bool Window::is_hitbox_hovered(HitboxId id) const {
  const Frame& f = drawing_ ? *next_ : *rendered_;
  return sorted_contains(f.hovered, id);
}

bool Window::is_hitbox_wheel_hovered(HitboxId id) const {
  const Frame& f = drawing_ ? *next_ : *rendered_;
  return sorted_contains(f.wheel_hovered, id);
}

std::span<const Hitbox> Window::hitboxes() const { return rendered_->hitboxes; }

// Walks from the topmost hitbox down. Block hides everything below it from both lists;
// BlockExceptWheel hides it from hovering but still lets the wheel through, so a list beneath can
// scroll. With hitboxes 1 and 2 under the mouse and 2 of that second kind, hovered is {2} and
// wheel is {1, 2}.
void Window::hit_test(Frame& frame, std::vector<HitboxId>& hovered, std::vector<HitboxId>& wheel) const {
  hovered.clear();
  wheel.clear();
  bool blocked = false;
  for (size_t i = frame.hitboxes.size(); i-- > 0;) {
    const Hitbox& h = frame.hitboxes[i];
    if (!h.bounds.contains(mouse_position_)) continue;
    if (!blocked) hovered.push_back(h.id);
    wheel.push_back(h.id);
    if (h.behavior == HitboxBehavior::Block) break;
    if (h.behavior == HitboxBehavior::BlockExceptWheel) blocked = true;
  }
  // The walk yields descending ids, while sorted_contains needs ascending ones.
  std::sort(hovered.begin(), hovered.end());
  std::sort(wheel.begin(), wheel.end());
}

void Window::update_hover(App&) {
  Frame& f = *rendered_;
  hit_test(f, scratch_hovered_, scratch_wheel_);
  // A redraw is requested only if a hover-sensitive hitbox was entered or left. The check runs in
  // both directions because each call finds only ids missing from the other list.
  if (scratch_hovered_ != f.hovered) {
    bool sensitive = false;
    auto check = [&](const std::vector<HitboxId>& a, const std::vector<HitboxId>& b) {
      for (HitboxId id : a)
        if (!sorted_contains(b, id) && f.hover_sensitive[id - 1]) sensitive = true;
    };
    check(scratch_hovered_, f.hovered);
    check(f.hovered, scratch_hovered_);
    if (sensitive) refresh();
  }
  // The swap keeps the old vectors' storage for the next mouse event.
  std::swap(scratch_hovered_, f.hovered);
  std::swap(scratch_wheel_, f.wheel_hovered);
  update_cursor();
}

void Window::set_cursor_style(CursorStyle style, const Hitbox& hitbox) {
  current_frame().cursors.push_back({hitbox.id, style});
}

// The last request whose hitbox is hovered wins, so elements painted later override earlier ones,
// and without one the arrow returns. The platform is called only when the style changes.
void Window::update_cursor() {
  CursorStyle style = CursorStyle::Arrow;
  const Frame& f = *rendered_;
  for (const CursorRequest& r : f.cursors) {
    if (sorted_contains(f.hovered, r.hitbox)) style = r.style;
  }
  if (style != cursor_) {
    cursor_ = style;
    platform_->set_cursor_style(style);
  }
}

// ---- Key dispatch registration

void Window::on_key_down(ArenaFn<void(const KeyDownEvent&, DispatchPhase, Window&, App&)> fn) {
  current_frame().key_listeners.push_back(
      KeyListener{dispatch_stack_.back(), true,
                  ArenaFn<void(const PlatformInput&, DispatchPhase, Window&, App&)>(
                      [fn = std::move(fn)](const PlatformInput& e, DispatchPhase phase, Window& w, App& a) {
                        fn(std::get<KeyDownEvent>(e), phase, w, a);
                      })});
}

void Window::on_key_up(ArenaFn<void(const KeyUpEvent&, DispatchPhase, Window&, App&)> fn) {
  current_frame().key_listeners.push_back(
      KeyListener{dispatch_stack_.back(), false,
                  ArenaFn<void(const PlatformInput&, DispatchPhase, Window&, App&)>(
                      [fn = std::move(fn)](const PlatformInput& e, DispatchPhase phase, Window& w, App& a) {
                        fn(std::get<KeyUpEvent>(e), phase, w, a);
                      })});
}

void Window::on_action(const ActionType* type, DispatchPhase phase, ArenaFn<void(Window&, App&)> fn) {
  current_frame().action_listeners.push_back(ActionListenerEntry{dispatch_stack_.back(), type, phase, std::move(fn)});
}

// Takes the handler only from the focused element; a later accepted call in the same frame
// replaces the earlier one. The focus id is kept so that finish_frame can check it again.
void Window::handle_input(const FocusHandle& focus, ArenaBox<InputHandler> handler) {
  if (!focus.is_focused(*this)) return;
  Frame& f = current_frame();
  f.input_handler = std::move(handler);
  f.input_focus = focus.id();
}

// ---- Painting

void Window::paint_quad(Quad quad) {
  float opacity = element_opacity();
  quad.clip = content_mask();
  if (opacity < 1) {
    quad.background = quad.background.alpha_scaled(opacity);
    quad.border_colors.top = quad.border_colors.top.alpha_scaled(opacity);
    quad.border_colors.right = quad.border_colors.right.alpha_scaled(opacity);
    quad.border_colors.bottom = quad.border_colors.bottom.alpha_scaled(opacity);
    quad.border_colors.left = quad.border_colors.left.alpha_scaled(opacity);
  }
  // Radii larger than half the shorter side are cut to it (fully round corners).
  float limit = std::min(quad.bounds.size.width, quad.bounds.size.height) / 2;
  // A 40 by 20 quad has limit 10, so a radius of 50 becomes 10 while a radius of 4 stays.
  quad.corner_radii = {std::min(quad.corner_radii.top_left, limit), std::min(quad.corner_radii.top_right, limit),
                       std::min(quad.corner_radii.bottom_right, limit), std::min(quad.corner_radii.bottom_left, limit)};
  current_frame().scene.push(quad);
}

void Window::paint_rect(const Bounds& bounds, Hsla color) {
  // paint_quad's steps for a quad without borders or corners, built once: rows paint many.
  Quad q;
  q.bounds = bounds;
  q.clip = content_mask();
  const float opacity = element_opacity();
  q.background = color;
  if (opacity < 1) {
    q.background = q.background.alpha_scaled(opacity);
    q.border_colors = {q.border_colors.top.alpha_scaled(opacity), q.border_colors.right.alpha_scaled(opacity),
                       q.border_colors.bottom.alpha_scaled(opacity), q.border_colors.left.alpha_scaled(opacity)};
  }
  // Gives what paint_quad computes for zero radii: 0 for ordinary sizes, and half the shorter side
  // if that is negative.
  const float limit = std::min(0.0f, std::min(bounds.size.width, bounds.size.height) / 2);
  q.corner_radii = {limit, limit, limit, limit};
  current_frame().scene.push(q);
}

// One call draws either the outer or the inset shadows and skips the others, so the two kinds can
// be painted at different moments around the element's background.
void Window::paint_shadows(const Bounds& bounds, const Corners<float>& radii, std::span<const BoxShadow> shadows,
                           bool inset) {
  float opacity = element_opacity();
  float limit = std::min(bounds.size.width, bounds.size.height) / 2;
  Corners<float> r{std::min(radii.top_left, limit), std::min(radii.top_right, limit),
                   std::min(radii.bottom_right, limit), std::min(radii.bottom_left, limit)};
  for (const BoxShadow& b : shadows) {
    if (b.inset != inset) continue;
    Shadow s;
    s.clip = content_mask();
    s.color = b.color.alpha_scaled(opacity);
    s.blur = b.blur;
    s.inset = b.inset;
    s.corner_radii = r;
    if (b.inset) {
      s.bounds = bounds.offset(b.offset);
      s.spread = b.spread;
    } else {
      s.bounds = bounds.offset(b.offset).dilate(b.spread);
      float grow = b.spread;
      // Outer shadows grow by the spread and their corners grow with them: radius 8 with spread 4
      // becomes 12. Inset ones keep bounds and radii and pass the spread on instead.
      s.corner_radii = {r.top_left + grow, r.top_right + grow, r.bottom_right + grow, r.bottom_left + grow};
    }
    current_frame().scene.push(s);
  }
}

void Window::paint_underline(Point<float> origin, float width, const Decoration& decoration, Hsla text_color,
                             bool strikethrough) {
  Underline u;
  u.origin = origin;
  u.width = width;
  u.thickness = decoration.thickness;
  // A decoration without a colour of its own takes the colour of the text.
  u.color = decoration.color.value_or(text_color).alpha_scaled(element_opacity());
  u.wavy = decoration.wavy;
  u.strikethrough = strikethrough;
  u.clip = content_mask();
  current_frame().scene.push(u);
}

void Window::paint_glyph(Point<float> origin, FontId font, GlyphId glyph, float font_size, Hsla color) {
  GlyphSprite g;
  g.origin = origin;
  g.font = font;
  g.glyph = glyph;
  g.font_size = font_size;
  g.color = color.alpha_scaled(element_opacity());
  g.clip = content_mask();
  current_frame().scene.push(g);
}

void Window::paint_svg(const Bounds& bounds, SharedString path, Hsla color, float rotation) {
  IconSprite i;
  i.bounds = bounds;
  i.path = std::move(path);
  i.color = color.alpha_scaled(element_opacity());
  i.rotation = rotation;
  i.clip = content_mask();
  current_frame().scene.push(std::move(i));
}

void Window::paint_image(const Bounds& bounds, Corners<float> radii, std::shared_ptr<const RenderImage> image) {
  ImageSprite i;
  i.bounds = bounds;
  i.corner_radii = radii;
  i.image = std::move(image);
  // An image has no colour to scale, so the opacity is passed along with it.
  i.opacity = element_opacity();
  i.clip = content_mask();
  current_frame().scene.push(std::move(i));
}

void Window::paint_path(const Path& path, Hsla color) {
  PathPrimitive p;
  p.bounds = path.bounds;
  p.clip = content_mask();
  p.color = color.alpha_scaled(element_opacity());
  p.stroke_width = path.stroke_width;
  current_frame().scene.push_path(p, path.commands);
}

// ---- Overlays

void Window::defer_draw(AnyElement element, int priority) {
  deferred_.push_back(Deferred{std::move(element), priority, element_offset(), dispatch_stack_.back(),
                               global_element_id(), text_style(), element_opacity(), record_stack_.back()});
}

void Window::push_group(const SharedString& name, HitboxId hitbox, bool active) {
  groups_.push_back({name, hitbox, active});
}

void Window::pop_group() { groups_.pop_back(); }

// Searches from the innermost open group outwards, so a nested group hides an outer one of the
// same name. Outside any group of that name the answer is false.
bool Window::is_group_hovered(const SharedString& name) const {
  for (size_t i = groups_.size(); i-- > 0;) {
    if (groups_[i].name == name) return is_hitbox_hovered(groups_[i].hitbox);
  }
  return false;
}

bool Window::is_group_active(const SharedString& name) const {
  for (size_t i = groups_.size(); i-- > 0;) {
    if (groups_[i].name == name) return groups_[i].active;
  }
  return false;
}

// The position is the mouse position at this moment, so the tooltip does not follow later moves.
// The owner then has to keep it in each drawn frame.
void Window::show_tooltip(AnyView view, uint64_t owner) {
  tooltip_ = Tooltip{std::move(view), mouse_position_, owner, true};
  refresh();
}

void Window::keep_tooltip(uint64_t owner) {
  if (tooltip_ && tooltip_->owner == owner) tooltip_->kept = true;
}

// Checks the owner so that an element cannot hide a tooltip that another one has shown since.
void Window::hide_tooltip(uint64_t owner) {
  if (tooltip_ && tooltip_->owner == owner) {
    tooltip_.reset();
    refresh();
  }
}

// ---- Queries

std::optional<Bounds> Window::element_bounds(const ElementId& id) const {
  for (const ElementRecord& r : rendered_->records)
    if (r.id == id) return r.bounds;
  return std::nullopt;
}

std::vector<Bounds> Window::all_element_bounds(const ElementId& id) const {
  std::vector<Bounds> out;
  for (const ElementRecord& r : rendered_->records)
    if (r.id == id) out.push_back(r.bounds);
  return out;
}

std::optional<ElementId> Window::focused_element_id() const {
  FocusId f = focused_id();
  if (!f) return std::nullopt;
  for (const DispatchNode& n : rendered_->nodes)
    if (n.focus == f && n.has_element) return n.element;
  return std::nullopt;
}

// ---- Focus

FocusId Window::focused_id() const { return focus_.is_released() ? 0 : focus_.id(); }

void Window::focus(const FocusHandle& handle) {
  if (!handle || focused_id() == handle.id()) return;
  // Held as a weak handle, so having focus does not keep the element's handle alive.
  focus_ = handle.downgrade();
  // A half-typed key sequence was matched against the old focus, so it is discarded along with its
  // timer instead of being finished on the new one.
  pending_keys_.clear();
  pending_exact_.clear();
  pending_timer_ = {};
  refresh();
}

void Window::blur() {
  if (!focused_id()) return;
  focus_ = {};
  refresh();
}

bool Window::focus_drawn() const {
  FocusId f = focused_id();
  if (!f) return false;
  for (const DispatchNode& n : rendered_->nodes)
    if (n.focus == f) return true;
  return false;
}

// Finds the focused element's last node and climbs its parents. Equal ids give true even if the
// element was not drawn; otherwise an undrawn focused element gives false.
bool Window::focus_contains(FocusId container, FocusId focused) const {
  if (!container || !focused) return false;
  if (container == focused) return true;
  const auto& nodes = rendered_->nodes;
  for (size_t i = nodes.size(); i-- > 0;) {
    if (nodes[i].focus != focused) continue;
    for (int32_t n = nodes[i].parent; n >= 0; n = nodes[static_cast<size_t>(n)].parent) {
      if (nodes[static_cast<size_t>(n)].focus == container) return true;
    }
    return false;
  }
  return false;
}

// Returns node indices from the root to the focused node, the order in which the capture phase
// visits them. If the focus was not drawn, the same fallback applies as without focus: the first
// child of node 0, or node 0 itself.
std::vector<int32_t> Window::focus_path() const {
  std::vector<int32_t> path;
  const auto& nodes = rendered_->nodes;
  if (nodes.empty()) return path;
  // Without a focused element, input goes to the outermost element the root view keyed.
  int32_t node = -1;
  if (FocusId f = focused_id()) {
    for (size_t i = nodes.size(); i-- > 0;) {
      if (nodes[i].focus == f) {
        node = static_cast<int32_t>(i);
        break;
      }
    }
  }
  if (node < 0) {
    node = 0;
    for (size_t i = 1; i < nodes.size(); ++i) {
      if (nodes[i].parent == 0) {
        node = static_cast<int32_t>(i);
        break;
      }
    }
  }
  for (int32_t n = node; n >= 0; n = nodes[static_cast<size_t>(n)].parent) path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

// Lists the innermost id first, the reverse of focus_path, which is why on_blur looks at the
// front. Nodes without a focus id are left out, and without focus the list is empty.
std::vector<FocusId> Window::focus_ids_on_path() const {
  std::vector<FocusId> out;
  if (!focused_id()) return out;
  std::vector<int32_t> path = focus_path();
  for (size_t i = path.size(); i-- > 0;) {
    FocusId f = rendered_->nodes[static_cast<size_t>(path[i])].focus;
    if (f) out.push_back(f);
  }
  return out;
}

Subscription Window::on_focus_change(std::function<void(const FocusChange&, Window&, App&)> fn) {
  return focus_listeners_.insert(0, [fn = std::move(fn)](const FocusChange& c, Window& w, App& a) {
    fn(c, w, a);
    return true;
  });
}

// Fires when focus enters the element or its descendants from outside. If the ids go from {5, 2,
// 1} to {2, 1}, nothing fires for 2, while on_focus_out fires for 5.
Subscription Window::on_focus_in(const FocusHandle& handle, std::function<void(Window&, App&)> fn) {
  return on_focus_change([id = handle.id(), fn = std::move(fn)](const FocusChange& c, Window& w, App& a) {
    if (!c.contained_before(id) && c.contains_now(id)) fn(w, a);
  });
}

Subscription Window::on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> fn) {
  return on_focus_change([id = handle.id(), fn = std::move(fn)](const FocusChange& c, Window& w, App& a) {
    if (c.contained_before(id) && !c.contains_now(id)) fn(w, a);
  });
}

// Unlike on_focus_out, looks only at the innermost id, so it also fires when focus moves from the
// element to one of its own descendants.
Subscription Window::on_blur(const FocusHandle& handle, std::function<void(Window&, App&)> fn) {
  return on_focus_change([id = handle.id(), fn = std::move(fn)](const FocusChange& c, Window& w, App& a) {
    bool was = !c.previous.empty() && c.previous.front() == id;
    bool is = !c.current.empty() && c.current.front() == id;
    if (was && !is) fn(w, a);
  });
}

// ---- Actions

std::vector<KeyContext> Window::context_stack(std::span<const int32_t> path) const {
  std::vector<KeyContext> out;
  for (int32_t n : path) {
    int32_t c = rendered_->nodes[static_cast<size_t>(n)].context;
    if (c >= 0) out.push_back(rendered_->contexts[static_cast<size_t>(c)]);
  }
  return out;
}

// Captures from the root inwards, then bubbles back out, then tries the global listeners. The flag
// is set to false before each listener, so an action stops at the first one that does not ask for
// propagation. The result is true if some listener stopped it.
bool Window::dispatch_action_on_path(const Action& action, std::span<const int32_t> path, App& app) {
  auto& listeners = rendered_->action_listeners;
  for (int32_t node : path) {
    for (size_t i = 0; i < listeners.size(); ++i) {
      ActionListenerEntry& l = listeners[i];
      if (l.node != node || l.type != action.type() || l.phase != DispatchPhase::Capture) continue;
      app.set_propagating(false);
      l.fn(*this, app);
      if (!app.propagating()) return true;
    }
  }
  for (size_t p = path.size(); p-- > 0;) {
    for (size_t i = listeners.size(); i-- > 0;) {
      ActionListenerEntry& l = listeners[i];
      if (l.node != path[p] || l.type != action.type() || l.phase != DispatchPhase::Bubble) continue;
      app.set_propagating(false);
      l.fn(*this, app);
      if (!app.propagating()) return true;
    }
  }
  if (app.has_global_action_listener(action.type())) {
    app.set_propagating(false);
    app.dispatch_global_action(action);
    if (!app.propagating()) return true;
  }
  return false;
}

void Window::dispatch_action(Action action, App& app) {
  // Deferred, so the action runs against the focus path as it is then, not as it was at the call.
  app.defer([id = id_, action](App& a) { a.update_window(id, [&](Window& w, App& a2) { w.dispatch_action_now(action, a2); }); });
}

bool Window::dispatch_action_now(const Action& action, App& app) {
  std::vector<int32_t> path = focus_path();
  return dispatch_action_on_path(action, path, app);
}

// Looks at listeners of either phase on the focus path without calling them, so a listener that
// would pass the action on still counts.
bool Window::is_action_available(const Action& action, App& app) const {
  std::vector<int32_t> path = focus_path();
  for (const ActionListenerEntry& l : rendered_->action_listeners) {
    if (l.type != action.type()) continue;
    if (std::find(path.begin(), path.end(), l.node) != path.end()) return true;
  }
  return app.has_global_action_listener(action.type());
}

// ---- Input

void Window::dispatch_input(const PlatformInput& input, App& app) {
  switch (input.index()) {
    case input_index<MouseMoveEvent>: {
      const auto& e = std::get<MouseMoveEvent>(input);
      mouse_position_ = e.position;
      modifiers_ = e.modifiers;
      // Hover is brought up to date before the listeners run, since they test their hitboxes
      // against the position just stored.
      update_hover(app);
      dispatch_mouse(e, input_index<MouseMoveEvent>, app);
      if (app.has_active_drag()) refresh();
      break;
    }
    case input_index<MouseDownEvent>: {
      const auto& e = std::get<MouseDownEvent>(input);
      mouse_position_ = e.position;
      modifiers_ = e.modifiers;
      pressed_button_ = e.button;
      // A mouse press turns off the visible focus mark and the next key press turns it on again;
      // each redraws only when the value changes.
      if (focus_visible_) {
        focus_visible_ = false;
        refresh();
      }
      update_hover(app);
      dispatch_mouse(e, input_index<MouseDownEvent>, app);
      break;
    }
    case input_index<MouseUpEvent>: {
      const auto& e = std::get<MouseUpEvent>(input);
      mouse_position_ = e.position;
      modifiers_ = e.modifiers;
      pressed_button_.reset();
      update_hover(app);
      dispatch_mouse(e, input_index<MouseUpEvent>, app);
      // Checked after dispatch, so listeners get the chance to take the drop first. A drag still
      // active then is cancelled.
      if (app.has_active_drag()) {
        app.cancel_drag();
        refresh();
      }
      break;
    }
    case input_index<MouseExitEvent>: {
      const auto& e = std::get<MouseExitEvent>(input);
      // A position far outside the window lies in no ordinary hitbox, so hover ends. Listeners
      // learn of it through a move event to that position.
      mouse_position_ = {-1e9f, -1e9f};
      modifiers_ = e.modifiers;
      update_hover(app);
      MouseMoveEvent move{mouse_position_, pressed_button_, modifiers_};
      dispatch_mouse(move, input_index<MouseMoveEvent>, app);
      break;
    }
    case input_index<ScrollWheelEvent>: {
      const auto& e = std::get<ScrollWheelEvent>(input);
      mouse_position_ = e.position;
      modifiers_ = e.modifiers;
      update_hover(app);
      dispatch_mouse(e, input_index<ScrollWheelEvent>, app);
      break;
    }
    case input_index<KeyDownEvent>:
      dispatch_key_down(std::get<KeyDownEvent>(input), app);
      break;
    case input_index<KeyUpEvent>:
      dispatch_key_up(std::get<KeyUpEvent>(input), app);
      break;
    case input_index<ModifiersChangedEvent>:
      modifiers_ = std::get<ModifiersChangedEvent>(input).modifiers;
      break;
    default:
      break;
  }
}

// Goes through the listeners of this event kind forwards for capture and backwards for bubble, so
// in the bubble phase elements painted later come first. Unlike actions, mouse events carry on
// until a listener stops them. No hit test is done here; listeners check their own hitboxes.
template <class E>
void Window::dispatch_mouse(const E& event, uint8_t kind, App& app) {
  PlatformInput input(event);
  auto& listeners = rendered_->mouse_listeners;
  app.set_propagating(true);
  for (size_t i = 0; i < listeners.size(); ++i) {
    if (listeners[i].kind != kind) continue;
    listeners[i].fn(input, DispatchPhase::Capture, *this, app);
    if (!app.propagating()) return;
  }
  for (size_t i = listeners.size(); i-- > 0;) {
    if (listeners[i].kind != kind) continue;
    listeners[i].fn(input, DispatchPhase::Bubble, *this, app);
    if (!app.propagating()) return;
  }
}

// Follows the path inwards and then outwards like an action, but propagates by default. True means
// that a listener stopped the event, which dispatch_unbound_key takes as handled.
bool Window::dispatch_key_listeners(const PlatformInput& input, bool down, std::span<const int32_t> path, App& app) {
  auto& listeners = rendered_->key_listeners;
  app.set_propagating(true);
  for (int32_t node : path) {
    for (size_t i = 0; i < listeners.size(); ++i) {
      if (listeners[i].node != node || listeners[i].down != down) continue;
      listeners[i].fn(input, DispatchPhase::Capture, *this, app);
      if (!app.propagating()) return true;
    }
  }
  for (size_t p = path.size(); p-- > 0;) {
    for (size_t i = listeners.size(); i-- > 0;) {
      if (listeners[i].node != path[p] || listeners[i].down != down) continue;
      listeners[i].fn(input, DispatchPhase::Bubble, *this, app);
      if (!app.propagating()) return true;
    }
  }
  return false;
}

void Window::dispatch_unbound_key(const KeyDownEvent& event, std::span<const int32_t> path, App& app) {
  if (dispatch_key_listeners(PlatformInput(event), true, path, app)) return;
  const Keystroke& k = event.keystroke;
  // Keys held with control, alt, platform or function are not typed text. Shift is allowed, as its
  // effect is already in key_char.
  if (!k.key_char || k.modifiers.control || k.modifiers.alt || k.modifiers.platform || k.modifiers.function) return;
  if (InputHandler* handler = rendered_->input_handler.get()) {
    if (handler->accepts_text_input(*this, app)) handler->replace_text_in_range(std::nullopt, *k.key_char, *this, app);
  }
}

void Window::dispatch_key_down(const KeyDownEvent& event, App& app) {
  modifiers_ = event.keystroke.modifiers;
  if (!focus_visible_) {
    focus_visible_ = true;
    refresh();
  }
  // Interceptors come before observers and bindings, and one that takes the keystroke hides it
  // from both.
  if (dispatch_keystroke_interceptors(app, KeystrokeEvent{event.keystroke}, *this)) return;
  app.dispatch_keystroke_observers(KeystrokeEvent{event.keystroke}, *this);
  match_keystroke(event, app);
}

void Window::match_keystroke(const KeyDownEvent& event, App& app) {
  std::vector<int32_t> path = focus_path();
  std::vector<KeyContext> contexts = context_stack(path);

  // The key is added to those still waiting, so a binding of several keys is matched as a whole.
  pending_keys_.push_back(event.keystroke);
  Keymap::Match match = app.keymap().match(pending_keys_, contexts);
  // A longer binding may still follow, so even an exact match has to wait. Its actions are kept
  // for flush_pending_keys, and assigning a new timer restarts the wait with each further key.
  if (match.pending) {
    pending_exact_.clear();
    for (const KeyBinding* b : match.exact) pending_exact_.push_back(b->action());
    pending_timer_ = app.spawn([id = id_](AsyncApp cx) -> Task<void> {
      co_await cx.timer(kKeySequenceTimeout);
      cx.app().update_window(id, [](Window& w, App& a) { w.flush_pending_keys(a); });
    });
    return;
  }
  if (match.exact.empty() && pending_keys_.size() > 1) {
    // The sequence broke off: what was typed before counts on its own, then this key.
    pending_keys_.pop_back();
    flush_pending_keys(app);
    // The flush has emptied the pending keys, so this call starts with one key and cannot come
    // back here again. It also finds the focus path anew, as the flushed actions may have moved
    // the focus.
    match_keystroke(event, app);
    return;
  }
  pending_keys_.clear();
  pending_exact_.clear();
  pending_timer_ = {};
  // Bindings are tried in the order the keymap gave until an action is stopped by a listener. If
  // none is, the key counts as unbound and may end up as text.
  for (const KeyBinding* binding : match.exact) {
    if (dispatch_action_on_path(binding->action(), path, app)) return;
  }
  dispatch_unbound_key(event, path, app);
}

void Window::flush_pending_keys(App& app) {
  // The pending state is moved out and cleared before anything is dispatched, so listeners that
  // press on with new keys or change focus do not disturb this run.
  std::vector<Keystroke> keys = std::move(pending_keys_);
  std::vector<Action> exact = std::move(pending_exact_);
  pending_keys_.clear();
  pending_exact_.clear();
  pending_timer_ = {};
  std::vector<int32_t> path = focus_path();
  for (const Action& a : exact) {
    if (dispatch_action_on_path(a, path, app)) return;
  }
  // If no waiting action was handled, the keys are replayed one by one as unbound keys, so text
  // typed at the start of a sequence is not lost.
  for (const Keystroke& k : keys) dispatch_unbound_key(KeyDownEvent{k, false}, path, app);
}

// Key releases reach only the key-up listeners on the focus path; they take no part in bindings or
// text input.
void Window::dispatch_key_up(const KeyUpEvent& event, App& app) {
  modifiers_ = event.keystroke.modifiers;
  std::vector<int32_t> path = focus_path();
  dispatch_key_listeners(PlatformInput(event), false, path, app);
}

}  // namespace frame
