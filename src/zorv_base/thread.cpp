#include "zorv_base/thread.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "zorv_base/utf8.h"

namespace zorv_base {

std::string_view thread_name_prefix(std::string_view name) { return utf8_prefix(name, kThreadNameMax); }

bool set_thread_name(std::string_view name) {
  std::string cut(thread_name_prefix(name));
  return ::pthread_setname_np(::pthread_self(), cut.c_str()) == 0;
}

std::string current_thread_name() {
  char buf[64] = {};
  if (::pthread_getname_np(::pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

bool spawn_detached(std::string name, std::function<void()> body) {
  try {
    std::thread t([name = std::move(name), body = std::move(body)]() mutable {
      set_thread_name(name);
      body();
    });
    t.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace zorv_base
