/*
 * Owns the windows, the entities and a queue of effects, and runs the loop that serves them.
 * Notifications, deferred calls and global changes become effects, which run at once when no
 * update is open and otherwise wait for a later flush. A flush applies them in order, then
 * destroys entities whose last strong handle went, and repeats until neither is left. Each turn of
 * the loop fires timers, runs ready tasks, flushes and then draws the dirty windows, so a frame
 * shows what the turn changed.
 */
#include "frame/app.h"

#include <algorithm>

#include "frame/window.h"

namespace frame {

namespace detail {

// While the app lives, the last strong release only queues the cell, and release_dropped destroys
// its state later. Once ~App has cleared app, the cell can only free itself.
void EntityCellBase::release_strong() {
  if (--strong > 0) return;
  if (app) {
    app->entity_strong_released(this);
  } else {
    maybe_free();
  }
}

void EntityCellBase::release_weak() {
  --weak;
  maybe_free();
}

// The cell outlives its state for as long as the app has it registered or a handle of either kind
// still points to it.
void EntityCellBase::maybe_free() {
  if (!registered && strong == 0 && weak == 0) delete this;
}

}  // namespace detail

App::App(Platform& platform, Options options)
    : platform_(platform),
      assets_(std::move(options.assets)),
      foreground_(platform.clock(), [&platform] { platform.wake(); }),
      background_(std::max<size_t>(1, options.background_threads)) {}

App::~App() {
  quitting_ = true;
  // Never lowered again: handles dropped and effects pushed during teardown are only queued,
  // instead of starting a flush in a half-destroyed app.
  ++pending_updates_;
  foreground_.cancel_all();
  windows_.clear();
  globals_.clear();
  active_drag_.reset();
  // Entities release each other as their states go; keep going until none is left.
  for (;;) {
    release_dropped();
    // Collected before any state is destroyed. The pointers stay valid through the loop below
    // because cells are unregistered only in release_dropped, at the top of the next round.
    std::vector<detail::EntityCellBase*> live;
    for (auto& [id, cell] : entities_)
      if (cell->has_value) live.push_back(cell);
    if (live.empty()) break;
    for (auto* cell : live) cell->destroy_value();
  }
  foreground_.cancel_all();
  effects_.clear();
  // Handles may outlive the app. Detaching the cells lets the last such handle free its cell
  // without calling back into the app.
  for (auto& [id, cell] : entities_) {
    cell->app = nullptr;
    cell->registered = false;
  }
  auto cells = std::move(entities_);
  for (auto& [id, cell] : cells) cell->maybe_free();
}

void App::entity_strong_released(detail::EntityCellBase* cell) {
  dropped_.push_back(cell);
  if (pending_updates_ == 0 && !flushing_) flush_effects();
}

void App::release_dropped() {
  while (!dropped_.empty()) {
    // Taken out as a batch because destroying a state can drop further handles, which append to
    // dropped_ while this loop runs.
    std::vector<detail::EntityCellBase*> batch = std::move(dropped_);
    dropped_.clear();
    for (detail::EntityCellBase* cell : batch) {
      // A count above zero again means the entity is back in use, so its state must stay.
      if (cell->strong > 0 || !cell->registered) continue;
      EntityId id = cell->id;
      entities_.erase(id);
      // The cell stays registered while its state and its observers go, so that the handles
      // they drop (an observer holds its entity weakly) cannot free it underneath.
      cell->destroy_value();
      observers_.remove_key(id);
      event_subscribers_.remove_key(id);
      cell->registered = false;
      cell->maybe_free();
    }
  }
}

void App::notify(EntityId id) {
  mark_windows_dirty_for(id);
  // Several notifications before delivery collapse into one effect; the windows were already
  // marked dirty above.
  if (!pending_notifies_.insert(id).second) return;
  Effect e{Effect::Kind::Notify};
  e.id = id;
  push_effect(std::move(e));
}

void App::mark_windows_dirty_for(EntityId id) {
  for (auto& w : windows_)
    if (w->has_entity_access(id)) w->refresh();
}

void App::defer(std::function<void(App&)> fn) {
  Effect e{Effect::Kind::Defer};
  e.fn = std::move(fn);
  push_effect(std::move(e));
}

void App::global_changed(const void* type) {
  for (auto& w : windows_) w->refresh();
  Effect e{Effect::Kind::GlobalChanged};
  e.type = type;
  push_effect(std::move(e));
}

void App::push_effect(Effect effect) {
  effects_.push_back(std::move(effect));
  if (pending_updates_ == 0) flush_effects();
}

void App::apply(Effect& e) {
  switch (e.kind) {
    case Effect::Kind::Notify:
      // Erased before the observers run, so that an observer notifying the same entity queues a
      // new effect instead of being swallowed.
      pending_notifies_.erase(e.id);
      observers_.retain(e.id, [&](ObserveFn& fn) { return fn(*this); });
      break;
    case Effect::Kind::Emit:
      event_subscribers_.retain(e.id, [&](EmitFn& fn) { return fn(e.type, e.payload.get(), *this); });
      break;
    case Effect::Kind::Defer:
      e.fn(*this);
      break;
    case Effect::Kind::GlobalChanged:
      global_observers_.retain(e.type, [&](GlobalFn& fn) { return fn(*this); });
      break;
  }
}

void App::flush_effects() {
  if (flushing_) return;
  flushing_ = true;
  // Keeps effects pushed by handlers in the queue, to be applied in order by the loop below rather
  // than nested inside the handler.
  ++pending_updates_;
  for (;;) {
    while (!effects_.empty()) {
      Effect e = std::move(effects_.front());
      effects_.pop_front();
      apply(e);
    }
    release_dropped();
    // Destroying states can push effects or drop more entities, so both queues have to be empty
    // before the flush ends.
    if (effects_.empty() && dropped_.empty()) break;
  }
  --pending_updates_;
  flushing_ = false;
}

// ---- Windows

std::expected<WindowHandle, PlatformError> App::open_window(const WindowOptions& options,
                                                            std::function<AnyView(Window&, App&)> build_root) {
  auto platform_window = platform_.open_window(options);
  if (!platform_window) return std::unexpected(std::move(platform_window.error()));
  WindowId id = next_window_id_++;
  // The window joins the list before its root is built, so build_root can already find it by id.
  // If the platform fails to open one, no id is used up.
  windows_.push_back(std::make_unique<Window>(*this, id, std::move(*platform_window)));
  Window& w = *windows_.back();
  w.set_title(options.title.view());
  begin_update();
  w.set_root(build_root(w, *this));
  end_update();
  w.refresh();
  return WindowHandle(id);
}

Window* App::window(WindowId id) {
  for (auto& w : windows_)
    if (w->id() == id) return w.get();
  return nullptr;
}

std::vector<WindowHandle> App::windows() const {
  std::vector<WindowHandle> out;
  for (const auto& w : windows_) out.push_back(w->handle());
  return out;
}

void App::close_window(WindowId id) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->id() == id; });
  if (it == windows_.end()) return;
  // Taken out of the list before it is destroyed, so that window(id) already gives null to its
  // destructor and to the closed observers.
  std::unique_ptr<Window> closing = std::move(*it);
  windows_.erase(it);
  begin_update();
  closing.reset();
  window_closed_observers_.retain(0, [&](auto& fn) { return fn(id, *this); });
  end_update();
}

Subscription App::on_window_closed(std::function<void(WindowId, App&)> fn) {
  return window_closed_observers_.insert(0, [fn = std::move(fn)](WindowId id, App& app) {
    fn(id, app);
    return true;
  });
}

void App::dispatch_menu_action(const Action& action) {
  Window* target = nullptr;
  for (auto& w : windows_) {
    if (w->is_window_active()) {
      target = w.get();
      break;
    }
  }
  // With no active window the first one gets the action; the global listeners are called directly
  // only when there are no windows.
  if (!target && !windows_.empty()) target = windows_.front().get();
  if (target) {
    target->dispatch_action(action, *this);
  } else {
    dispatch_global_action(action);
  }
}

void App::draw_windows() {
  // Goes by index and rereads the size, since drawing may open a window, which can reallocate the
  // vector.
  for (size_t i = 0; i < windows_.size(); ++i) {
    Window* w = windows_[i].get();
    if (!w->is_dirty()) continue;
    begin_update();
    w->draw(*this);
    end_update();
  }
}

std::optional<Display> App::find_display(DisplayId id) const {
  for (const Display& d : platform_.displays())
    if (d.id == id) return d;
  return std::nullopt;
}

// ---- Keys and actions

void App::bind_keys(std::vector<KeyBinding> bindings) { keymap_.add(std::move(bindings)); }
void App::clear_key_bindings() { keymap_.clear(); }

bool App::has_global_action_listener(const ActionType* type) const {
  return global_action_listeners_.count(type) != 0;
}

bool App::dispatch_global_action(const Action& action) {
  auto it = global_action_listeners_.find(action.type());
  if (it == global_action_listeners_.end()) return false;
  // A copy, so that the listener stays alive if its own call changes the listener map.
  ActionFn fn = it->second;
  fn(action, *this);
  return true;
}

Subscription App::observe_keystrokes(std::function<void(const KeystrokeEvent&, Window&, App&)> fn) {
  return keystroke_observers_.insert(0, [fn = std::move(fn)](const KeystrokeEvent& e, Window& w, App& a) {
    fn(e, w, a);
    return true;
  });
}

void App::dispatch_keystroke_observers(const KeystrokeEvent& event, Window& window) {
  keystroke_observers_.retain(0, [&](KeystrokeFn& fn) { return fn(event, window, *this); });
}

// ---- Drag and drop

void App::start_drag(std::unique_ptr<ActiveDrag> drag) { active_drag_ = std::move(drag); }

void App::cancel_drag() {
  if (!active_drag_) return;
  // Read before the reset, which destroys the drag. The window is then redrawn without it, if it
  // still exists.
  WindowId id = active_drag_->window;
  active_drag_.reset();
  if (Window* w = window(id)) w->refresh();
}

// ---- The run loop

bool App::run_once() {
  bool busy = foreground_.fire_due_timers();
  busy |= foreground_.run_ready();
  flush_effects();
  bool drew = false;
  // Noted before drawing, so that a turn that only drew still counts as busy.
  for (const auto& w : windows_) drew |= w->is_dirty();
  draw_windows();
  return busy || drew;
}

void App::run(std::function<void(App&)> launch) {
  begin_update();
  launch(*this);
  end_update();
  while (!quitting_) {
    bool busy = run_once();
    if (quitting_) break;
    // After a busy turn the deadline is now, so that work it left behind is not kept waiting; an
    // idle turn waits for the next timer instead.
    platform_.poll_events(busy ? std::optional<Instant>(clock().now()) : foreground_.next_deadline());
  }
  std::vector<Task<void>> ending;
  quit_observers_.retain(0, [&](auto& fn) { return fn(ending, *this); });
  auto all_ended = [&] {
    return std::all_of(ending.begin(), ending.end(), [](const Task<void>& t) { return t.is_ready(); });
  };
  // The quit tasks run on the foreground executor, so turns must go on until each is ready; a task
  // that never ends keeps run from returning.
  while (!all_ended()) {
    bool busy = run_once();
    if (all_ended()) break;
    platform_.poll_events(busy ? std::optional<Instant>(clock().now()) : foreground_.next_deadline());
  }
}

Subscription App::on_quit(std::function<Task<void>(App&)> fn) {
  return quit_observers_.insert(0, [fn = std::move(fn)](std::vector<Task<void>>& ending, App& app) {
    // The spawned closure holds its own copy of fn, so the task does not depend on the
    // subscription staying alive.
    ending.push_back(app.foreground_.spawn([fn](AsyncApp cx) { return fn(cx.app()); }, AsyncApp(app)));
    return true;
  });
}

}  // namespace frame
