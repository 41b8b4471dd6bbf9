#pragma once

// A window: its root view, the frames it draws and the input it dispatches.
//
// Drawing a frame renders the root view into elements, lays them out, prepaints them (hitboxes,
// key dispatch, element state) and paints them into the scene. The frame that was drawn last
// answers hit tests and dispatches input until the next one replaces it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/app.h"
#include "frame/arena.h"
#include "frame/div.h"
#include "frame/element.h"
#include "frame/frame_costs.h"
#include "frame/input.h"
#include "frame/input_handler.h"
#include "frame/kept_storage.h"
#include "frame/keymap.h"
#include "frame/layout.h"
#include "frame/path.h"
#include "frame/platform.h"
#include "frame/prompt.h"
#include "frame/scene.h"
#include "frame/text_system.h"

namespace frame {

using HitboxId = uint32_t;

namespace detail {
// Pops the top of a stack when the scope that pushed it ends.
template <class T>
struct PopOnExit {
  std::vector<T>& stack;
  ~PopOnExit() { stack.pop_back(); }
};
}  // namespace detail

class Hitbox {
 public:
  HitboxId id = 0;
  Bounds bounds;  // clipped to the content mask in effect
  HitboxBehavior behavior = HitboxBehavior::Normal;

  bool is_hovered(const Window& window) const;
  // Whether wheel events over the pointer reach this hitbox.
  bool should_handle_scroll(const Window& window) const;
};

// A keystroke as keystroke observers see it.
struct KeystrokeEvent {
  Keystroke keystroke;
};

// The focus moved: the focus identities from the focused element to the root, before and after.
struct FocusChange {
  std::vector<FocusId> previous;
  std::vector<FocusId> current;
  bool contained_before(FocusId id) const;
  bool contains_now(FocusId id) const;
};

enum class AnchorCorner : uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

class Window {
 public:
  Window(App& app, WindowId id, std::unique_ptr<PlatformWindow> platform);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  WindowId id() const { return id_; }
  WindowHandle handle() const { return WindowHandle(id_); }
  void set_root(AnyView root) { root_ = std::move(root); }
  const AnyView& root() const { return root_; }
  PlatformWindow& platform_window() { return *platform_; }

  // ---- The window and its platform
  Size<float> viewport_size() const { return viewport_; }
  Bounds bounds() const { return {{0, 0}, viewport_}; }
  float scale_factor() const { return scale_; }
  float rem_size() const { return rem_size_; }
  void set_rem_size(float rem) { rem_size_ = rem; }
  // The line height of the root text style: what a wheel's line is.
  float line_height() const;
  bool is_window_active() const { return active_; }
  WindowAppearance appearance() const { return platform_->appearance(); }
  void set_title(std::string_view title) {
    title_ = std::string(title);
    platform_->set_title(title);
  }
  const std::string& title() const { return title_; }
  Point<float> mouse_position() const { return mouse_position_; }
  Modifiers modifiers() const { return modifiers_; }
  CursorStyle cursor_style() const { return cursor_; }
  WindowTextSystem& text_system() { return text_system_; }
  // fn(Window&, App&) after the window became active or inactive (is_window_active tells).
  Subscription observe_activation(std::function<void(Window&, App&)> fn);
  // fn(Window&, App&) after the window's appearance changed (appearance() tells).
  Subscription observe_appearance(std::function<void(Window&, App&)> fn);
  // fn(paths, Window&, App&) after files or folders from another program were dropped on the
  // window (all of one drop, in order).
  Subscription observe_dropped_paths(std::function<void(const std::vector<std::string>&, Window&, App&)> fn);

  // ---- Prompts
  // Shows a prompt above the window's content that holds the pointer and the keyboard until
  // one of `answers` is chosen; the slot receives its index, or nothing when the window
  // closes first. A prompt opened while another shows waits for its turn.
  OneshotReceiver<size_t> prompt(PromptLevel level, SharedString message, std::optional<SharedString> detail,
                                 std::vector<SharedString> answers);

  // ---- Frames
  void refresh();
  bool is_dirty() const { return dirty_; }
  // Another frame after this one (animations).
  void request_animation_frame() { refresh(); }
  // Runs `fn` when the next frame is drawn (and asks for that frame).
  void on_next_frame(std::function<void(Window&, App&)> fn);
  // Runs `fn` after the current update.
  void defer(App& app, std::function<void(Window&, App&)> fn);
  // The time the frame being drawn (or the last one) started.
  Instant frame_time() const { return frame_time_; }
  void draw(App& app);

  // ---- Focus
  void focus(const FocusHandle& handle);
  void blur();
  FocusHandle focused() const { return focus_.upgrade(); }
  FocusId focused_id() const;
  // Whether the last input came from the keyboard (focus rings are shown).
  bool focus_visible() const { return focus_visible_; }
  // fn(const FocusChange&, Window&, App&) after a frame in which the focus moved.
  Subscription on_focus_change(std::function<void(const FocusChange&, Window&, App&)> fn);
  // The handle's element (or one inside it) gained the focus / lost it.
  Subscription on_focus_in(const FocusHandle& handle, std::function<void(Window&, App&)> fn);
  Subscription on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> fn);
  // The handle itself lost the focus.
  Subscription on_blur(const FocusHandle& handle, std::function<void(Window&, App&)> fn);
  bool focus_contains(FocusId container, FocusId focused) const;
  // Whether an element of the last frame tracks the focused handle: false when nothing has the
  // focus, and when the element that had it is no longer drawn.
  bool focus_drawn() const;

  // ---- Actions
  // Dispatches `action` from the focused element outwards (after the current update).
  void dispatch_action(Action action, App& app);
  // Dispatches now; returns whether a listener took it.
  bool dispatch_action_now(const Action& action, App& app);
  // Whether a listener for the action is reachable from the focused element (or the App).
  bool is_action_available(const Action& action, App& app) const;
  // Keystrokes typed so far of a longer binding.
  std::span<const Keystroke> pending_keystrokes() const { return pending_keys_; }

  // ---- Input from the platform
  void dispatch_input(const PlatformInput& input, App& app);
  InputHandler* input_handler() { return rendered_->input_handler.get(); }

  // ---- Element state (kept from frame to frame under the path of element ids)
  // fn(std::optional<S>&, Window&) with the state of type S kept under the current path.
  template <class S, class F>
  decltype(auto) with_element_state(F&& fn);
  template <class S, class F>
  decltype(auto) with_element_state(const ElementId& id, F&& fn) {
    return with_element_id(&id, [&] { return with_element_state<S>(std::forward<F>(fn)); });
  }
  // An entity kept while an element with `id` is drawn here; created by init(Window&, App&).
  template <class T, class F>
  Entity<T> use_keyed_state(const ElementId& id, App& app, F&& init);

  template <class F>
  decltype(auto) with_element_id(const ElementId* id, F&& fn);
  uint64_t global_element_id() const { return id_stack_.empty() ? 0 : id_stack_.back(); }

  // ---- Layout (request_layout phase and after)
  LayoutId request_layout(const Style& style, std::span<const LayoutId> children);
  LayoutId request_measured_layout(const Style& style, MeasureFn measure, void* context);
  void compute_layout(LayoutId id, Size<AvailableSpace> available);
  // Window coordinates: the node's bounds plus the element offset in effect.
  Bounds layout_bounds(LayoutId id) const;
  Size<float> layout_content_size(LayoutId id) const { return layout_.content_size(id); }

  // ---- Stacks that elements push while they prepaint and paint
  template <class F>
  decltype(auto) with_element_offset(Point<float> offset, F&& fn);
  template <class F>
  decltype(auto) with_absolute_element_offset(Point<float> offset, F&& fn);
  Point<float> element_offset() const { return offsets_.back(); }
  // Clips to `mask` intersected with the mask in effect.
  template <class F>
  decltype(auto) with_content_mask(const Bounds& mask, F&& fn);
  const Bounds& content_mask() const { return masks_.back(); }
  template <class F>
  decltype(auto) with_text_style(const TextStyleRefinement* refinement, F&& fn);
  const TextStyle& text_style() const { return text_styles_.back(); }
  template <class F>
  decltype(auto) with_element_opacity(float opacity, F&& fn);
  float element_opacity() const { return opacities_.back(); }

  // ---- Hitboxes and mouse listeners (prepaint inserts hitboxes, paint registers listeners)
  Hitbox insert_hitbox(const Bounds& bounds, HitboxBehavior behavior, bool hover_sensitive = false);
  Hitbox hitbox(HitboxId id) const;
  bool is_hitbox_hovered(HitboxId id) const;
  bool is_hitbox_wheel_hovered(HitboxId id) const;
  std::span<const Hitbox> hitboxes() const;
  // fn(const E&, DispatchPhase, Window&, App&) for every event of type E.
  template <class E, class F>
  void on_mouse_event(F&& fn);
  void set_cursor_style(CursorStyle style, const Hitbox& hitbox);

  // ---- Key dispatch (prepaint)
  // A node of the key dispatch tree for the element being prepainted (and its descendants).
  template <class F>
  decltype(auto) with_key_dispatch(const KeyContext* context, FocusId focus, const ElementId* element, F&& fn);
  void on_key_down(ArenaFn<void(const KeyDownEvent&, DispatchPhase, Window&, App&)> fn);
  void on_key_up(ArenaFn<void(const KeyUpEvent&, DispatchPhase, Window&, App&)> fn);
  void on_action(const ActionType* type, DispatchPhase phase, ArenaFn<void(Window&, App&)> fn);
  // Registers the text element that takes typed text while `focus` is focused (paint).
  void handle_input(const FocusHandle& focus, ArenaBox<InputHandler> handler);

  // ---- Painting
  void paint_quad(Quad quad);
  void paint_shadows(const Bounds& bounds, const Corners<float>& radii, std::span<const BoxShadow> shadows,
                     bool inset);
  void paint_underline(Point<float> origin, float width, const Decoration& decoration, Hsla text_color,
                       bool strikethrough);
  void paint_glyph(Point<float> origin, FontId font, GlyphId glyph, float font_size, Hsla color);
  void paint_svg(const Bounds& bounds, SharedString path, Hsla color, float rotation);
  void paint_image(const Bounds& bounds, Corners<float> radii, std::shared_ptr<const RenderImage> image);
  void paint_path(const Path& path, Hsla color);
  // Fills an axis-aligned rectangle with one colour.
  void paint_rect(const Bounds& bounds, Hsla color);

  // ---- Overlays
  // Prepaints and paints `element` after the rest of the frame, above it (higher priorities
  // above lower ones).
  void defer_draw(AnyElement element, int priority);
  // The named groups of the elements being painted (for group looks).
  void push_group(const SharedString& name, HitboxId hitbox, bool active);
  void pop_group();
  bool is_group_hovered(const SharedString& name) const;
  bool is_group_active(const SharedString& name) const;
  // The tooltip view shown for the element with global id `owner`.
  void show_tooltip(AnyView view, uint64_t owner);
  void keep_tooltip(uint64_t owner);
  void hide_tooltip(uint64_t owner);

  // ---- What the last frame drew (for tests and tools)
  const Scene& scene() const { return rendered_->scene; }
  // The bounds of the first element with this id in the last frame.
  std::optional<Bounds> element_bounds(const ElementId& id) const;
  std::vector<Bounds> all_element_bounds(const ElementId& id) const;
  // The id of the element that tracks the focused handle, when it has one.
  std::optional<ElementId> focused_element_id() const;
  size_t frame_arena_bytes() const { return rendered_->arena.capacity_bytes(); }
  // The bytes both frames' scenes, lists and arenas keep between frames.
  size_t frame_storage_bytes() const;
  // Measures what each step of drawing a frame costs, from the next frame on.
  void measure_costs(bool on) {
    measure_costs_ = on;
    text_system_.set_cost_meter(on ? &cost_meter_ : nullptr);
  }
  // The costs of the last frame drawn while measuring.
  const FrameCosts& last_costs() const { return costs_; }
  CostMeter& cost_meter() { return cost_meter_; }
  size_t element_state_count() const { return previous_states_.size(); }
  // Whether the last frame read or updated the entity (a notification of it redraws).
  bool has_entity_access(EntityId id) const;

  // ---- The element tree as data, for tools outside the process (end-to-end tests)
  // From now on, after every frame whose tree differs from the last one written, the tree
  // is written to `path` as JSON (element_tree_json), replacing the file whole.
  void dump_element_tree_to(std::filesystem::path path);
  // The last frame's elements that have ids (nested, with bounds), its texts, the focus path,
  // the title and the size. Texts are kept only while the tree is dumped.
  std::string element_tree_json() const;
  // Text elements call this as they prepaint: the text shown, where its glyphs lie and its
  // runs. Free while the tree is not dumped.
  // Records an element with an id; the elements prepainted inside it while `fn` runs are
  // its children. Elements do it for themselves; one that paints pieces it does not lay out as
  // elements records them so.
  template <class F>
  void with_element_record(const ElementId& id, const Bounds& bounds, F&& fn) {
    next_->records.push_back({id, bounds, record_stack_.back()});
    record_stack_.push_back(static_cast<int32_t>(next_->records.size() - 1));
    detail::PopOnExit<int32_t> pop{record_stack_};
    std::invoke(std::forward<F>(fn));
  }
  bool records_texts() const { return dump_ != nullptr; }
  void record_text(const SharedString& text, const Bounds& bounds, std::span<const TextRun> runs);

 private:
  friend class AnyElement;
  friend class FocusHandle;

  struct DispatchNode {
    int32_t parent = -1;
    int32_t context = -1;  // index into Frame::contexts
    FocusId focus = 0;
    ElementId element;
    bool has_element = false;
    int32_t record = -1;  // the element record being prepainted when the node was made
  };
  struct MouseListener {
    uint8_t kind;  // index of the event type in PlatformInput
    ArenaFn<void(const PlatformInput&, DispatchPhase, Window&, App&)> fn;
  };
  struct KeyListener {
    int32_t node;
    bool down;
    ArenaFn<void(const PlatformInput&, DispatchPhase, Window&, App&)> fn;
  };
  struct ActionListenerEntry {
    int32_t node;
    const ActionType* type;
    DispatchPhase phase;
    ArenaFn<void(Window&, App&)> fn;
  };
  struct CursorRequest {
    HitboxId hitbox;
    CursorStyle style;
  };
  struct ElementRecord {
    ElementId id;
    Bounds bounds;
    int32_t parent;  // the nearest enclosing record, -1 at the top
  };
  struct TextRecord {
    int32_t parent;
    SharedString text;
    Bounds bounds;
    Bounds visible;  // within the content mask in effect
    std::vector<std::pair<size_t, Hsla>> runs;  // lengths and colours
  };
  struct Frame {
    Arena arena{256 * 1024};
    Scene scene;
    std::vector<Hitbox> hitboxes;
    std::vector<uint8_t> hover_sensitive;
    std::vector<MouseListener> mouse_listeners;
    std::vector<DispatchNode> nodes;
    std::vector<KeyContext> contexts;
    std::vector<KeyListener> key_listeners;
    std::vector<ActionListenerEntry> action_listeners;
    std::vector<CursorRequest> cursors;
    std::vector<ElementRecord> records;
    std::vector<TextRecord> texts;
    std::vector<EntityId> accessed;
    std::vector<HitboxId> hovered;
    std::vector<HitboxId> wheel_hovered;
    ArenaBox<InputHandler> input_handler;
    FocusId input_focus = 0;
    TrimClock trim_clock;
    void clear();
    // The bytes its scene, lists and arena keep.
    size_t storage_bytes() const;
    // Calls `f` with each of the frame's lists.
    template <class Self, class F>
    static void each_list(Self& self, F f) {
      f(self.mouse_listeners), f(self.key_listeners), f(self.action_listeners), f(self.hitboxes);
      f(self.hover_sensitive), f(self.nodes), f(self.contexts), f(self.cursors), f(self.records), f(self.texts);
      f(self.accessed), f(self.hovered), f(self.wheel_hovered);
    }
  };
  struct Deferred {
    AnyElement element;
    int priority;
    Point<float> offset;
    int32_t dispatch_parent;
    uint64_t global_id;
    TextStyle text_style;
    float opacity;
    int32_t record_parent;
  };
  struct Group {
    SharedString name;
    HitboxId hitbox;
    bool active;
  };
  struct StateKey {
    uint64_t global;
    const void* type;
    bool operator==(const StateKey&) const = default;
  };
  struct StateKeyHash {
    size_t operator()(const StateKey& k) const {
      return static_cast<size_t>(k.global ^ (reinterpret_cast<uintptr_t>(k.type) * 0x9e3779b97f4a7c15ull));
    }
  };
  struct StateBase {
    virtual ~StateBase() = default;
  };
  template <class S>
  struct StateOf final : StateBase {
    std::optional<S> value;
  };
  using StateMap = std::unordered_map<StateKey, std::unique_ptr<StateBase>, StateKeyHash>;
  struct Tooltip {
    AnyView view;
    Point<float> position;
    uint64_t owner;
    bool kept;
  };
  struct FocusListener {
    std::function<void(const FocusChange&, Window&, App&)> fn;
  };

  void hit_test(Frame& frame, std::vector<HitboxId>& hovered, std::vector<HitboxId>& wheel) const;
  void update_hover(App& app);
  void update_cursor();
  template <class E>
  void dispatch_mouse(const E& event, uint8_t kind, App& app);
  void dispatch_key_down(const KeyDownEvent& event, App& app);
  void match_keystroke(const KeyDownEvent& event, App& app);
  void dispatch_key_up(const KeyUpEvent& event, App& app);
  bool dispatch_key_listeners(const PlatformInput& input, bool down, std::span<const int32_t> path, App& app);
  void dispatch_unbound_key(const KeyDownEvent& event, std::span<const int32_t> path, App& app);
  void flush_pending_keys(App& app);
  std::vector<int32_t> focus_path() const;
  std::vector<KeyContext> context_stack(std::span<const int32_t> path) const;
  bool dispatch_action_on_path(const Action& action, std::span<const int32_t> path, App& app);
  std::vector<FocusId> focus_ids_on_path() const;
  void finish_frame(App& app);
  Frame& current_frame() { return *next_; }
  struct TreeDump {
    std::filesystem::path path;
    std::string last;  // the tree last written, without its sequence number
    uint64_t written = 0;
  };
  void write_element_tree();

  App& app_;
  WindowId id_;
  std::unique_ptr<PlatformWindow> platform_;
  AnyView root_;
  std::unique_ptr<Frame> rendered_;
  std::unique_ptr<Frame> next_;
  // The size and scale of the last frame presented, and whether the next one must be drawn
  // whatever it holds.
  struct Presented {
    Size<float> viewport;
    float scale = 1;
  };
  std::optional<Presented> presented_;
  bool present_whole_ = false;
  bool measure_costs_ = false;
  FrameCosts costs_;
  CostMeter cost_meter_;
  LayoutEngine layout_;
  WindowTextSystem text_system_;

  bool dirty_ = true;
  bool drawing_ = false;
  Instant frame_time_{};
  float rem_size_ = 16;
  Size<float> viewport_;
  float scale_ = 1;
  bool active_ = true;
  Point<float> mouse_position_{-1e9f, -1e9f};
  Modifiers modifiers_;
  std::optional<MouseButton> pressed_button_;
  CursorStyle cursor_ = CursorStyle::Arrow;

  WeakFocusHandle focus_;
  bool focus_visible_ = false;
  std::vector<FocusId> last_focus_path_;
  SubscriberSet<int, std::function<bool(const FocusChange&, Window&, App&)>> focus_listeners_;

  std::vector<Keystroke> pending_keys_;
  std::vector<Action> pending_exact_;
  Task<void> pending_timer_;

  StateMap states_;
  StateMap previous_states_;

  std::vector<HitboxId> scratch_hovered_;
  std::vector<HitboxId> scratch_wheel_;

  std::vector<uint64_t> id_stack_;
  std::vector<Point<float>> offsets_;
  std::vector<Bounds> masks_;
  std::vector<TextStyle> text_styles_;
  std::vector<float> opacities_;
  std::vector<int32_t> dispatch_stack_;
  std::vector<int32_t> record_stack_{-1};
  std::vector<Group> groups_;
  std::vector<Deferred> deferred_;
  std::optional<Tooltip> tooltip_;
  std::vector<std::function<void(Window&, App&)>> next_frame_callbacks_;
  SubscriberSet<int, std::function<bool(Window&, App&)>> activation_observers_;
  SubscriberSet<int, std::function<bool(Window&, App&)>> appearance_observers_;
  SubscriberSet<int, std::function<bool(const std::vector<std::string>&, Window&, App&)>> drop_observers_;
  std::unique_ptr<PromptStack> prompts_;
  std::string title_;
  std::unique_ptr<TreeDump> dump_;
};

// ---- Template definitions

template <class V>
AnyView AnyView::from(const Entity<V>& entity) {
  return AnyView(entity.any(), [](const AnyEntity& any, Window& w, App& a) -> AnyElement {
    Entity<V> typed(static_cast<detail::EntityCell<V>*>(any.cell()));
    return a.update(typed, [&](V& v, Context<V>& cx) { return frame::into_element(v.render(w, cx)); });
  });
}

template <class S, class F>
decltype(auto) Window::with_element_state(F&& fn) {
  StateKey key{global_element_id(), type_key<S>()};
  auto it = states_.find(key);
  if (it == states_.end()) {
    auto prev = previous_states_.find(key);
    if (prev != previous_states_.end()) {
      it = states_.insert(previous_states_.extract(prev)).position;
    } else {
      it = states_.emplace(key, std::make_unique<StateOf<S>>()).first;
    }
  }
  auto& value = static_cast<StateOf<S>&>(*it->second).value;
  return std::invoke(std::forward<F>(fn), value, *this);
}

template <class T, class F>
Entity<T> Window::use_keyed_state(const ElementId& id, App& app, F&& init) {
  return with_element_state<Entity<T>>(id, [&](std::optional<Entity<T>>& state, Window& w) {
    if (!state) state = app.new_entity<T>([&](Context<T>&) { return init(w, app); });
    return *state;
  });
}

template <class F>
decltype(auto) Window::with_element_id(const ElementId* id, F&& fn) {
  if (!id) return std::invoke(std::forward<F>(fn));
  uint64_t parent = global_element_id();
  uint64_t h = parent ^ (id->hash() + 0x9e3779b97f4a7c15ull + (parent << 6) + (parent >> 2));
  id_stack_.push_back(h);
  detail::PopOnExit<uint64_t> pop{id_stack_};
  return std::invoke(std::forward<F>(fn));
}

template <class F>
decltype(auto) Window::with_element_offset(Point<float> offset, F&& fn) {
  return with_absolute_element_offset(element_offset() + offset, std::forward<F>(fn));
}

template <class F>
decltype(auto) Window::with_absolute_element_offset(Point<float> offset, F&& fn) {
  offsets_.push_back(offset);
  detail::PopOnExit<Point<float>> pop{offsets_};
  return std::invoke(std::forward<F>(fn));
}

template <class F>
decltype(auto) Window::with_content_mask(const Bounds& mask, F&& fn) {
  masks_.push_back(masks_.back().intersect(mask));
  detail::PopOnExit<Bounds> pop{masks_};
  return std::invoke(std::forward<F>(fn));
}

template <class F>
decltype(auto) Window::with_text_style(const TextStyleRefinement* refinement, F&& fn) {
  if (!refinement || refinement->empty()) return std::invoke(std::forward<F>(fn));
  TextStyle next = text_styles_.back();
  refinement->apply_to(next, rem_size_);
  text_styles_.push_back(std::move(next));
  detail::PopOnExit<TextStyle> pop{text_styles_};
  return std::invoke(std::forward<F>(fn));
}

template <class F>
decltype(auto) Window::with_element_opacity(float opacity, F&& fn) {
  opacities_.push_back(opacities_.back() * opacity);
  detail::PopOnExit<float> pop{opacities_};
  return std::invoke(std::forward<F>(fn));
}

template <class F>
decltype(auto) Window::with_key_dispatch(const KeyContext* context, FocusId focus, const ElementId* element, F&& fn) {
  Frame& f = current_frame();
  DispatchNode node;
  node.parent = dispatch_stack_.back();
  if (context && !context->empty()) {
    f.contexts.push_back(*context);
    node.context = static_cast<int32_t>(f.contexts.size() - 1);
  }
  node.focus = focus;
  node.record = record_stack_.back();
  if (element) {
    node.element = *element;
    node.has_element = true;
  }
  f.nodes.push_back(std::move(node));
  dispatch_stack_.push_back(static_cast<int32_t>(f.nodes.size() - 1));
  detail::PopOnExit<int32_t> pop{dispatch_stack_};
  return std::invoke(std::forward<F>(fn));
}

template <class E, class F>
void Window::on_mouse_event(F&& fn) {
  constexpr uint8_t kind = input_index<E>;
  current_frame().mouse_listeners.push_back(MouseListener{
      kind, ArenaFn<void(const PlatformInput&, DispatchPhase, Window&, App&)>(
                [fn = std::forward<F>(fn)](const PlatformInput& input, DispatchPhase phase, Window& w, App& a) mutable {
                  fn(std::get<E>(input), phase, w, a);
                })});
}

}  // namespace frame
