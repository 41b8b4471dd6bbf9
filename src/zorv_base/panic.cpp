#include "zorv_base/panic.h"

#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "zorv_base/thread.h"

namespace zorv_base {

namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

PanicHook& hook_slot() {
  static PanicHook hook = default_panic_hook;
  return hook;
}

thread_local bool t_panicking = false;

}  // namespace

void default_panic_hook(const PanicInfo& info) {
  std::string name = info.thread_name.empty() ? "<unnamed>" : info.thread_name;
  std::string text = fmt::format("\nthread '{}' panicked at {}:{}:{}:\n{}\n", name, info.location.file_name(),
                                 info.location.line(), info.location.column(), info.message);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

PanicHook set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex());
  PanicHook previous = std::move(hook_slot());
  hook_slot() = hook ? std::move(hook) : PanicHook(default_panic_hook);
  return previous;
}

void panic(std::string_view message, std::source_location location) {
  if (!t_panicking) {
    t_panicking = true;
    PanicInfo info{std::string(message), location, current_thread_name()};
    PanicHook hook;
    {
      std::lock_guard lock(hook_mutex());
      hook = hook_slot();
    }
    if (hook) hook(info);
  }
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace zorv_base
