#pragma once

// Keystroke interceptors: they see every key press in any window before the keystroke
// observers and the key bindings, and one that takes a press stops it there. What records a
// key for a binding uses them, so that the recorded key does not also run what it is bound to.

#include <functional>

#include "frame/app.h"
#include "frame/window.h"

namespace frame {

// fn(const KeystrokeEvent&, Window&, App&) returns true to take the key press; later
// interceptors, the observers and the bindings then do not see it. Ends with the subscription.
Subscription intercept_keystrokes(App& app, std::function<bool(const KeystrokeEvent&, Window&, App&)> fn);
// Whether an interceptor took the key press.
bool dispatch_keystroke_interceptors(App& app, const KeystrokeEvent& event, Window& window);

}  // namespace frame
