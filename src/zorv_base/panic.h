#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace zorv_base {

// What a panic hook is told.
struct PanicInfo {
  std::string message;
  std::source_location location;
  std::string thread_name;  // empty for a thread without a name
};

using PanicHook = std::function<void(const PanicInfo&)>;

// The one fatal-error path: for states that cannot happen. Runs the installed hook, then
// ends the process with SIGABRT.
[[noreturn]] void panic(std::string_view message, std::source_location location = std::source_location::current());

// Replaces the hook and returns the previous one. The default hook writes
// "thread '<name>' panicked at <file>:<line>:<column>:" and the message to standard error.
PanicHook set_panic_hook(PanicHook hook);

// The default hook, for hooks that hand the panic on.
void default_panic_hook(const PanicInfo& info);

}  // namespace zorv_base
