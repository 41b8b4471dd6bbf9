#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_base {

// Linux allows 15 bytes for a thread's name.
inline constexpr size_t kThreadNameMax = 15;

// Names the calling thread, cut to 15 bytes (never inside a UTF-8 sequence). A failed naming
// call is ignored: it is not a reason for a thread not to run. Returns whether it worked.
bool set_thread_name(std::string_view name);

// The calling thread's name as the system knows it (empty when it has none or cannot tell).
std::string current_thread_name();

// The name the calling thread was given through set_thread_name, cut as stored; "" when it was
// given none (the system's name is then inherited from the thread that started it).
// Async-signal-safe.
const char* given_thread_name();

// The name as it would be stored: cut to 15 bytes on a character boundary.
std::string_view thread_name_prefix(std::string_view name);

// Starts a detached thread named `name` running `body`, with an alternate signal stack for the
// fatal-signal handler. Returns false when the thread could not be started; `body` is then
// destroyed without running.
bool spawn_detached(std::string name, std::function<void()> body);

// Waits up to `limit` for the threads spawn_detached started to end, and for the ended ones to
// be wholly gone: called before the process exits, so that no thread is still tearing down
// beside the exit handlers. Returns the names of those still running after the limit.
std::vector<std::string> settle_threads(std::chrono::milliseconds limit);

}  // namespace zorv_base
