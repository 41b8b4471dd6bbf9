/*
 * Keeps a per-app set of callbacks that see a key press and may take it. The set is created by the
 * first intercept_keystrokes call, so dispatching before that reports the press as not taken.
 */
#include "frame/keystroke_intercept.h"

#include "frame/subscription.h"

namespace frame {

namespace {

using InterceptFn = std::function<bool(const KeystrokeEvent&, Window&, App&)>;

struct KeystrokeInterceptors {
  SubscriberSet<int, InterceptFn> set;
  bool taken = false;  // while they run: one took the press
};

}  // namespace

Subscription intercept_keystrokes(App& app, InterceptFn fn) {
  auto& interceptors = app.default_global<KeystrokeInterceptors>();
  return interceptors.set.insert(0, std::move(fn));
}

bool dispatch_keystroke_interceptors(App& app, const KeystrokeEvent& event, Window& window) {
  auto* interceptors = app.try_global<KeystrokeInterceptors>();
  if (!interceptors) return false;
  interceptors->taken = false;
  interceptors->set.retain(0, [&](InterceptFn& fn) {
    if (!interceptors->taken && fn(event, window, app)) interceptors->taken = true;
    // Keeps the subscriber; an interceptor that took or missed this press still sees the next one.
    return true;
  });
  bool taken = interceptors->taken;
  interceptors->taken = false;
  return taken;
}

}  // namespace frame
