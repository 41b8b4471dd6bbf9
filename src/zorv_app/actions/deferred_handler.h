#pragma once

// What a menu entry hands the framework to run against one view after the current event: the
// view's weak handle and the entry's arguments. It runs at most once, and only for the view it
// was made for while that view exists; a menu confirmed twice, or an event routed to another
// view of the same kind, runs nothing more.

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/window.h"
#include "zorv_ui/components/menu.h"

namespace zorv_app::actions {

template <class V, class... Args>
class DeferredHandler {
 public:
  // body(V&, Context<V>&, Args...)
  template <class Body>
  DeferredHandler(frame::WeakEntity<V> target, Body body, Args... args)
      : target_(std::move(target)), body_(std::move(body)), args_(std::in_place, std::move(args)...) {}

  // Runs the body on `target` when it is the view this handler was made for, the handler has
  // not run yet and the view still exists; whether it ran.
  bool run(frame::EntityId target, frame::App& app) {
    if (done_ || target != target_.entity_id() || !args_) return false;
    std::tuple<Args...> args = std::move(*args_);
    args_.reset();
    auto ran = target_.update(app, [&](V& view, frame::Context<V>& cx) {
      std::apply([&](Args&... a) { body_(view, cx, std::move(a)...); }, args);
    });
    done_ = true;
    return ran.has_value();
  }
  bool done() const { return done_; }

 private:
  frame::WeakEntity<V> target_;
  std::function<void(V&, frame::Context<V>&, Args...)> body_;
  std::optional<std::tuple<Args...>> args_;
  bool done_ = false;
};

// A menu action that defers `body` with `args` to after the current event, run once on `view`.
template <class V, class Body, class... Args>
zorv_ui::components::menu::MenuAction deferred_menu_action(frame::WeakEntity<V> view, Body body, Args... args) {
  auto handler = std::make_shared<DeferredHandler<V, Args...>>(view, std::move(body), std::move(args)...);
  return [handler, id = view.entity_id()](frame::Window&, frame::App& app) {
    app.defer([handler, id](frame::App& a) { (void)handler->run(id, a); });
  };
}

}  // namespace zorv_app::actions
