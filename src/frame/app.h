#pragma once

// The App: owner of every entity and window, of the application globals, the executors and
// the queue of effects (notifications, events, deferred closures) that runs after each
// update.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frame/action.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/fwd.h"
#include "frame/keymap.h"
#include "frame/menu.h"
#include "frame/platform.h"
#include "frame/subscription.h"

namespace frame {

// What a task gets to reach the application: the task runs on the UI thread, so the App is
// there whenever the task runs.
class AsyncApp {
 public:
  explicit AsyncApp(App& app) : app_(&app) {}
  App& app() const { return *app_; }
  operator App&() const { return *app_; }  // NOLINT: a task's app converts
  Timer timer(Duration d) const;

 private:
  App* app_;
};

class WindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(WindowId id) : id_(id) {}
  WindowId id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;

 private:
  WindowId id_ = 0;
};

// A drag in progress: its payload (any type), the view drawn under the pointer and where
// the pointer grabbed the dragged element.
struct ActiveDrag {
  const void* type = nullptr;
  std::shared_ptr<void> value;
  std::shared_ptr<AnyView> preview;
  Point<float> cursor_offset;
  WindowId window = 0;

  template <class T>
  const T* get() const {
    return type == type_key<T>() ? static_cast<const T*>(value.get()) : nullptr;
  }
};

class App {
 public:
  struct Options {
    size_t background_threads = 2;
    std::shared_ptr<AssetSource> assets;
  };

  App(Platform& platform, Options options);
  explicit App(Platform& platform) : App(platform, Options{}) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  Platform& platform() { return platform_; }
  const Clock& clock() const { return platform_.clock(); }
  ForegroundExecutor& foreground_executor() { return foreground_; }
  BackgroundExecutor& background_executor() { return background_; }

  // ---- Entities

  // `build(Context<T>&)` returns the entity's state; the entity exists (and can be handed
  // out) while it runs.
  template <class T, class F>
  Entity<T> new_entity(F&& build);

  template <class T, class F>
  decltype(auto) update(const Entity<T>& entity, F&& fn);
  template <class T>
  const T& read(const Entity<T>& entity);

  // Re-renders the windows that drew the entity and runs its observers (after the update).
  void notify(EntityId id);

  // fn(const Entity<T>& emitter, const E& event, App&).
  template <class E, class T, class F>
  Subscription subscribe(const Entity<T>& emitter, F fn);
  // fn(const Entity<T>&, App&) after every notification of `entity`.
  template <class T, class F>
  Subscription observe(const Entity<T>& entity, F fn);

  // ---- Effects and tasks

  // Runs `fn` after the current update (or at once when none is running).
  void defer(std::function<void(App&)> fn);

  // Spawns the task that `f(AsyncApp)` makes on the UI thread.
  template <class F>
  auto spawn(F f) {
    return foreground_.spawn(std::move(f), AsyncApp(*this));
  }
  Timer timer(Duration d) { return foreground_.timer(d); }

  // ---- Globals (one value per type)

  template <class G>
  void set_global(G value);
  template <class G>
  G& global();
  template <class G>
  G* try_global();
  template <class G>
  bool has_global() const {
    return globals_.count(type_key<G>()) != 0;
  }
  template <class G>
  G& default_global();
  // fn(G&, App&); the global's observers run afterwards.
  template <class G, class F>
  decltype(auto) update_global(F&& fn);
  template <class G>
  void remove_global();
  // fn(App&) whenever the global of type G is set or updated.
  template <class G, class F>
  Subscription observe_global(F fn);

  // ---- Windows

  std::expected<WindowHandle, PlatformError> open_window(const WindowOptions& options,
                                                         std::function<AnyView(Window&, App&)> build_root);
  Window* window(WindowId id);
  std::vector<WindowHandle> windows() const;
  void close_window(WindowId id);
  // fn(WindowId, App&) after a window closed (the window is gone from windows()).
  Subscription on_window_closed(std::function<void(WindowId, App&)> fn);
  // fn(Window&, App&) when the window exists: its result in an optional (a bool for fn
  // without result: whether it ran).
  template <class F>
  auto update_window(WindowId id, F&& fn);
  // Draws every window that needs a new frame.
  void draw_windows();

  // ---- Actions, key bindings and keystrokes

  const ActionRegistry& actions() const { return actions_; }
  Keymap& keymap() { return keymap_; }
  void bind_keys(std::vector<KeyBinding> bindings);
  void clear_key_bindings();
  // An application-level handler, reached whatever holds the focus: fn(const A&, App&).
  template <class A, class F>
  void on_action(F fn);
  bool has_global_action_listener(const ActionType* type) const;
  // Runs the global listener of the action (after the window's listeners declined it).
  bool dispatch_global_action(const Action& action);
  // Sees every key press in any window before bindings are matched; does not consume it.
  Subscription observe_keystrokes(std::function<void(const KeystrokeEvent&, Window&, App&)> fn);

  // Inside a listener: let the event or action go on to the next listener, or stop it.
  void propagate() { propagate_ = true; }
  void stop_propagation() { propagate_ = false; }
  bool propagating() const { return propagate_; }
  void set_propagating(bool value) { propagate_ = value; }

  // ---- Focus

  FocusHandle focus_handle() { return FocusHandle::create(next_focus_id_++); }

  // ---- Drag and drop

  bool has_active_drag() const { return active_drag_ != nullptr; }
  const ActiveDrag* active_drag() const { return active_drag_.get(); }
  template <class T>
  const T* active_drag_payload() const {
    return active_drag_ ? active_drag_->get<T>() : nullptr;
  }
  void start_drag(std::unique_ptr<ActiveDrag> drag);
  void cancel_drag();

  // ---- Platform services

  PlatformTextSystem& text_system() { return platform_.text_system(); }
  const AssetSource* asset_source() const { return assets_.get(); }
  bool write_to_clipboard(ClipboardItem item) { return platform_.write_to_clipboard(std::move(item)); }
  std::optional<ClipboardItem> read_from_clipboard() { return platform_.read_from_clipboard(); }
  std::vector<Display> displays() const { return platform_.displays(); }
  std::optional<Display> primary_display() const { return platform_.primary_display(); }
  std::optional<Display> find_display(DisplayId id) const;
  WindowAppearance window_appearance() const { return platform_.window_appearance(); }
  void activate(bool ignoring_other_apps) { platform_.activate(ignoring_other_apps); }
  OneshotReceiver<DesktopResult> open_url(std::string_view url) { return platform_.open_url(url); }
  OneshotReceiver<DesktopResult> reveal_path(std::string_view path) { return platform_.reveal_path(path); }
  OneshotReceiver<PathPromptResult> prompt_for_paths(const PathPromptOptions& options) {
    return platform_.prompt_for_paths(options);
  }

  // ---- The application menu
  void set_menus(std::vector<Menu> menus) { menus_ = std::move(menus); }
  const std::vector<Menu>& menus() const { return menus_; }
  // Dispatches a menu entry's action from the focus of the active window (else the first
  // window), or to the application's listener when no window is open.
  void dispatch_menu_action(const Action& action);

  // ---- The run loop

  // Calls `launch`, then runs the loop until quit() (the platform's event loop); then runs the
  // quit observers and returns once the tasks they started have ended.
  void run(std::function<void(App&)> launch);
  void quit() { quitting_ = true; }
  // fn(App&) when the application quits; the loop goes on until the task it returns ends.
  Subscription on_quit(std::function<Task<void>(App&)> fn);
  // One turn of the loop without waiting: due timers, ready tasks, effects, frames.
  // Returns whether anything happened.
  bool run_once();

  // While drawing a window: the entities read or updated (what a notification re-renders).
  void set_access_log(std::vector<EntityId>* log) { accessed_ = log; }
  void flush_effects();

  // Internal: how handles reach the App.
  void entity_strong_released(detail::EntityCellBase* cell);

 private:
  template <class T>
  friend class Context;
  friend class Window;

  struct Effect {
    enum class Kind : uint8_t { Notify, Emit, Defer, GlobalChanged };
    explicit Effect(Kind k) : kind(k) {}
    Kind kind;
    EntityId id = 0;
    const void* type = nullptr;
    std::shared_ptr<void> payload;
    std::function<void(App&)> fn;
  };

  struct GlobalBase {
    virtual ~GlobalBase() = default;
    virtual void* get() = 0;
  };
  template <class G>
  struct GlobalOf final : GlobalBase {
    explicit GlobalOf(G v) : value(std::move(v)) {}
    void* get() override { return &value; }
    G value;
  };

  using EmitFn = std::function<bool(const void* type, const void* event, App&)>;
  using ObserveFn = std::function<bool(App&)>;
  using GlobalFn = std::function<bool(App&)>;
  using ActionFn = std::function<void(const Action&, App&)>;
  using KeystrokeFn = std::function<bool(const KeystrokeEvent&, Window&, App&)>;

  void begin_update() { ++pending_updates_; }
  void end_update() {
    if (--pending_updates_ == 0) flush_effects();
  }
  void record_access(EntityId id) {
    if (accessed_) accessed_->push_back(id);
  }
  void push_effect(Effect effect);
  void apply(Effect& effect);
  void release_dropped();
  void global_changed(const void* type);
  void mark_windows_dirty_for(EntityId id);
  void dispatch_keystroke_observers(const KeystrokeEvent& event, Window& window);

  Platform& platform_;
  std::shared_ptr<AssetSource> assets_;
  ForegroundExecutor foreground_;
  BackgroundExecutor background_;
  ActionRegistry actions_;
  Keymap keymap_;

  EntityId next_entity_id_ = 1;
  std::unordered_map<EntityId, detail::EntityCellBase*> entities_;
  std::vector<detail::EntityCellBase*> dropped_;
  std::deque<Effect> effects_;
  std::unordered_set<EntityId> pending_notifies_;
  int pending_updates_ = 0;
  bool flushing_ = false;
  bool propagate_ = true;
  bool quitting_ = false;
  std::vector<EntityId>* accessed_ = nullptr;

  SubscriberSet<EntityId, EmitFn> event_subscribers_;
  SubscriberSet<EntityId, ObserveFn> observers_;
  SubscriberSet<const void*, GlobalFn> global_observers_;
  SubscriberSet<int, KeystrokeFn> keystroke_observers_;
  SubscriberSet<int, std::function<bool(WindowId, App&)>> window_closed_observers_;
  SubscriberSet<int, std::function<bool(std::vector<Task<void>>&, App&)>> quit_observers_;
  std::vector<Menu> menus_;
  std::unordered_map<const void*, std::unique_ptr<GlobalBase>> globals_;
  std::unordered_map<const ActionType*, ActionFn> global_action_listeners_;

  WindowId next_window_id_ = 1;
  std::vector<std::unique_ptr<Window>> windows_;
  uint64_t next_focus_id_ = 1;
  std::unique_ptr<ActiveDrag> active_drag_;
};

// The context of one entity's update: the App, plus what concerns the entity itself.
template <class T>
class Context {
 public:
  Context(App& app, detail::EntityCell<T>* cell) : app_(app), cell_(cell) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  App& app() const { return app_; }
  operator App&() const { return app_; }  // NOLINT: a context is usable wherever the App is

  EntityId entity_id() const { return cell_->id; }
  Entity<T> entity() const { return Entity<T>(cell_); }
  WeakEntity<T> weak_entity() const { return WeakEntity<T>(cell_); }

  // Re-renders what drew this entity and runs its observers.
  void notify() { app_.notify(cell_->id); }

  // Delivers `event` to the subscribers of this entity (after the update).
  template <class E>
  void emit(E event) {
    App::Effect effect{App::Effect::Kind::Emit};
    effect.id = cell_->id;
    effect.type = type_key<E>();
    effect.payload = std::make_shared<E>(std::move(event));
    app_.push_effect(std::move(effect));
  }

  // fn(T&, const Entity<U>& emitter, const E& event, Context<T>&); ends with this entity.
  template <class E, class U, class F>
  Subscription subscribe(const Entity<U>& emitter, F fn) {
    return app_.subscribe<E>(emitter, [weak = weak_entity(), fn = std::move(fn)](const Entity<U>& source,
                                                                                  const E& event, App& app) mutable {
      (void)weak.update(app, [&](T& self, Context<T>& cx) { fn(self, source, event, cx); });
    });
  }

  // fn(T&, const Entity<U>&, Context<T>&) after each notification of `other`.
  template <class U, class F>
  Subscription observe(const Entity<U>& other, F fn) {
    return app_.observe(other, [weak = weak_entity(), fn = std::move(fn)](const Entity<U>& source, App& app) mutable {
      (void)weak.update(app, [&](T& self, Context<T>& cx) { fn(self, source, cx); });
    });
  }

  // fn(T&, Context<T>&) whenever the global G changes.
  template <class G, class F>
  Subscription observe_global(F fn) {
    return app_.observe_global<G>([weak = weak_entity(), fn = std::move(fn)](App& app) mutable {
      (void)weak.update(app, [&](T& self, Context<T>& cx) { fn(self, cx); });
    });
  }

  // Spawns the task that `f(WeakEntity<T>, AsyncApp)` makes.
  template <class F>
  auto spawn(F f) {
    return app_.foreground_.spawn(std::move(f), weak_entity(), AsyncApp(app_));
  }

  // A listener for an element: fn(T&, const Event&, Window&, Context<T>&), run through a
  // weak handle (nothing happens once the entity is gone).
  template <class F>
  auto listener(F fn) {
    return [weak = weak_entity(), fn = std::move(fn)](const auto& event, Window& window, App& app) {
      (void)weak.update(app, [&](T& self, Context<T>& cx) { fn(self, event, window, cx); });
    };
  }

  template <class U, class F>
  Entity<U> new_entity(F&& build) {
    return app_.template new_entity<U>(std::forward<F>(build));
  }
  template <class U, class F>
  decltype(auto) update(const Entity<U>& e, F&& fn) {
    return app_.update(e, std::forward<F>(fn));
  }
  template <class G>
  G& global() {
    return app_.template global<G>();
  }
  void defer(std::function<void(App&)> fn) { app_.defer(std::move(fn)); }
  FocusHandle focus_handle() { return app_.focus_handle(); }

 private:
  App& app_;
  detail::EntityCell<T>* cell_;
};

// ---- Template definitions

template <class T, class F>
Entity<T> App::new_entity(F&& build) {
  auto* cell = new detail::EntityCell<T>(this, next_entity_id_++);
  entities_.emplace(cell->id, cell);
  Entity<T> handle(cell);
  begin_update();
  cell->leased = true;
  {
    Context<T> cx(*this, cell);
    struct Lazy {
      F& f;
      Context<T>& cx;
      operator T() { return std::invoke(f, cx); }  // NOLINT: built in place
    };
    cell->value.emplace(Lazy{build, cx});
    cell->has_value = true;
  }
  cell->leased = false;
  end_update();
  return handle;
}

template <class T, class F>
decltype(auto) App::update(const Entity<T>& entity, F&& fn) {
  detail::EntityCell<T>* cell = entity.cell();
  if (!cell || !cell->has_value) zorv_base::panic("an update of an entity that was released");
  if (cell->leased) zorv_base::panic("an entity was updated while it was being updated");
  record_access(cell->id);
  begin_update();
  cell->leased = true;
  struct Unlease {
    App& app;
    detail::EntityCell<T>* cell;
    ~Unlease() {
      cell->leased = false;
      app.end_update();
    }
  } unlease{*this, cell};
  Context<T> cx(*this, cell);
  return std::invoke(std::forward<F>(fn), cell->get(), cx);
}

template <class T>
const T& App::read(const Entity<T>& entity) {
  detail::EntityCell<T>* cell = entity.cell();
  if (!cell || !cell->has_value) zorv_base::panic("a read of an entity that was released");
  if (cell->leased) zorv_base::panic("an entity was read while it was being updated");
  record_access(cell->id);
  return cell->get();
}

template <class E, class T, class F>
Subscription App::subscribe(const Entity<T>& emitter, F fn) {
  WeakEntity<T> weak = emitter.downgrade();
  return event_subscribers_.insert(
      emitter.entity_id(), [weak, fn = std::move(fn)](const void* type, const void* event, App& app) mutable {
        if (type != type_key<E>()) return true;
        auto strong = weak.upgrade();
        if (!strong) return false;
        fn(*strong, *static_cast<const E*>(event), app);
        return true;
      });
}

template <class T, class F>
Subscription App::observe(const Entity<T>& entity, F fn) {
  WeakEntity<T> weak = entity.downgrade();
  return observers_.insert(entity.entity_id(), [weak, fn = std::move(fn)](App& app) mutable {
    auto strong = weak.upgrade();
    if (!strong) return false;
    fn(*strong, app);
    return true;
  });
}

template <class G>
void App::set_global(G value) {
  globals_[type_key<G>()] = std::make_unique<GlobalOf<G>>(std::move(value));
  global_changed(type_key<G>());
}

template <class G>
G* App::try_global() {
  auto it = globals_.find(type_key<G>());
  return it == globals_.end() ? nullptr : static_cast<G*>(it->second->get());
}

template <class G>
G& App::global() {
  G* g = try_global<G>();
  if (!g) zorv_base::panic("a global was read before it was set");
  return *g;
}

template <class G>
G& App::default_global() {
  if (G* g = try_global<G>()) return *g;
  globals_[type_key<G>()] = std::make_unique<GlobalOf<G>>(G{});
  return global<G>();
}

template <class G, class F>
decltype(auto) App::update_global(F&& fn) {
  G& g = global<G>();
  struct Changed {
    App& app;
    ~Changed() { app.global_changed(type_key<G>()); }
  } changed{*this};
  return std::invoke(std::forward<F>(fn), g, *this);
}

template <class G>
void App::remove_global() {
  globals_.erase(type_key<G>());
}

template <class G, class F>
Subscription App::observe_global(F fn) {
  return global_observers_.insert(type_key<G>(), [fn = std::move(fn)](App& app) mutable {
    fn(app);
    return true;
  });
}

template <class A, class F>
void App::on_action(F fn) {
  global_action_listeners_[&A::action_type()] = [fn = std::move(fn)](const Action&, App& app) mutable {
    fn(A{}, app);
  };
}

template <class F>
auto App::update_window(WindowId id, F&& fn) {
  using R = std::invoke_result_t<F&, Window&, App&>;
  Window* w = window(id);
  struct End {
    App* app;
    ~End() {
      if (app) app->end_update();
    }
  };
  if constexpr (std::is_void_v<R>) {
    if (!w) return false;
    begin_update();
    End end{this};
    std::invoke(fn, *w, *this);
    return true;
  } else {
    if (!w) return std::optional<R>();
    begin_update();
    End end{this};
    return std::optional<R>(std::invoke(fn, *w, *this));
  }
}

template <class T>
template <class F>
decltype(auto) Entity<T>::update(App& app, F&& fn) const {
  return app.update(*this, std::forward<F>(fn));
}

template <class T>
const T& Entity<T>::read(App& app) const {
  return app.read(*this);
}

template <class T>
template <class F>
auto WeakEntity<T>::update(App& app, F&& fn) const
    -> std::expected<std::invoke_result_t<F&, T&, Context<T>&>, EntityReleased> {
  using R = std::invoke_result_t<F&, T&, Context<T>&>;
  auto strong = upgrade();
  if (!strong) return std::unexpected(EntityReleased{});
  if constexpr (std::is_void_v<R>) {
    app.update(*strong, std::forward<F>(fn));
    return {};
  } else {
    return app.update(*strong, std::forward<F>(fn));
  }
}

inline Timer AsyncApp::timer(Duration d) const { return app_->timer(d); }

}  // namespace frame
