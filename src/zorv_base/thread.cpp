#include "zorv_base/thread.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "zorv_base/panic.h"
#include "zorv_base/utf8.h"

namespace zorv_base {

namespace {
// Plain bytes, so that a signal handler can read it.
thread_local char t_given_name[kThreadNameMax + 1] = {};
}  // namespace

std::string_view thread_name_prefix(std::string_view name) { return utf8_prefix(name, kThreadNameMax); }

bool set_thread_name(std::string_view name) {
  std::string cut(thread_name_prefix(name));
  cut.copy(t_given_name, kThreadNameMax);
  t_given_name[cut.size()] = '\0';
  return ::pthread_setname_np(::pthread_self(), cut.c_str()) == 0;
}

const char* given_thread_name() { return t_given_name; }

std::string current_thread_name() {
  char buf[64] = {};
  if (::pthread_getname_np(::pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

bool spawn_detached(std::string name, std::function<void()> body) {
  try {
    std::thread t([name = std::move(name), body = std::move(body)]() mutable {
      set_thread_name(name);
      SignalStack signal_stack;
      body();
    });
    t.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace zorv_base
