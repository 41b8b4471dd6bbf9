#include "zorv_base/panic.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <stdexcept>
#include <thread>

#include "zorv_base/thread.h"

namespace zorv_base {
namespace {

TEST(FixedText, FormatsNumbersAndCutsAtItsCapacity) {
  char buffer[64];
  FixedText text(buffer, sizeof buffer);
  text.append_decimal(INT64_MIN).append(" ").append_decimal(-1).append(" ").append_decimal(0).append(" ");
  text.append_unsigned(UINT64_MAX).append(" ").append_hex(0).append(" ").append_hex(0xdeadbeef);
  EXPECT_EQ(text.view(), "-9223372036854775808 -1 0 18446744073709551615 0x0 0xdeadbeef");

  char small[8];
  FixedText cut(small, sizeof small);
  cut.append("abc \n\t").append_hex(0x123456789);
  EXPECT_EQ(cut.view(), "abc \n\t0x");
  cut.truncate(6);
  cut.trim_end();
  EXPECT_EQ(cut.view(), "abc");
}

bool failed(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

__attribute__((no_sanitize("address", "undefined"), noinline)) void write_null() {
  // Written through a pointer the optimiser cannot see is null.
  static int* volatile null_pointer = nullptr;
  *static_cast<volatile int*>(null_pointer) = 1;
}

TEST(PanicDeathTest, DefaultHookWritesTheMessageAndAborts) {
  EXPECT_EXIT(panic("a state that cannot happen"), ::testing::KilledBySignal(SIGABRT),
              "thread 'main' panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\na state that cannot happen\n");
}

TEST(PanicDeathTest, APanicInsideTheHookStillReachesStandardError) {
  EXPECT_EXIT(
      {
        set_panic_hook([](const PanicInfo& info) {
          if (info.message == "outer") panic("inner");
          default_panic_hook(info);
        });
        panic("outer");
      },
      ::testing::KilledBySignal(SIGABRT), "panicked at .*\ninner\n");
}

TEST(PanicDeathTest, UncaughtExceptionsGoThroughThePanicHook) {
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        spawn_detached("zorv-worker", [] { throw std::runtime_error("the worker gave up"); });
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      ::testing::KilledBySignal(SIGABRT), "thread 'zorv-worker' panicked with an uncaught exception:\nthe worker gave up\n");
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        std::thread([] { throw 42; }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "thread '<unnamed>' panicked with an uncaught exception:\n\\(a panic without a message\\)\n");
}

TEST(PanicDeathTest, FatalSignalsGoThroughTheSignalHookAndEndTheProcessAsBefore) {
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        write_null();
      },
      failed, "thread 'main' received a fatal signal:\nfatal signal SIGSEGV: invalid memory reference at 0x0\n");
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        ::raise(SIGABRT);
      },
      ::testing::KilledBySignal(SIGABRT), "received a fatal signal:\nfatal signal SIGABRT: the process aborted\n");
}

// Large enough for the crash hook's unwinding; a sanitizer's own stacks are far smaller.
constexpr size_t kLeast = 256 * 1024;

bool has_signal_stack() {
  stack_t stack{};
  return ::sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) == 0 && stack.ss_size >= kLeast;
}

// The protection of the mapping that holds `address`, read from /proc/self/maps, and the
// bounds of that mapping; "" where nothing is mapped.
struct Mapping {
  std::string protection;
  uintptr_t start = 0;
  uintptr_t end = 0;
};

Mapping mapping_at(uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    Mapping m;
    char protection[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &m.start, &m.end, protection) != 3) continue;
    if (address >= m.start && address < m.end) {
      m.protection = protection;
      return m;
    }
  }
  return {};
}

// What a thread's signal stack and stack look like from inside it: the stack is readable, the
// pages right above and below it are not, over at least `guard` bytes, and so is the guard
// below the thread's own stack. "" when all holds, else what does not.
std::string guards_of_this_thread(size_t guard) {
  stack_t stack{};
  if (::sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_DISABLE) != 0) return "no signal stack";
  auto low = reinterpret_cast<uintptr_t>(stack.ss_sp);
  uintptr_t high = low + stack.ss_size;
  if (mapping_at(low).protection.substr(0, 2) != "rw") return "the signal stack is not writable";
  Mapping below = mapping_at(low - 1);
  Mapping above = mapping_at(high);
  if (below.protection.substr(0, 3) != "---" || low - below.start < guard) return "no guard below the signal stack";
  if (above.protection.substr(0, 3) != "---" || above.end - high < guard) return "no guard above the signal stack";
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return "no thread attributes";
  size_t guard_size = 0;
  ::pthread_attr_getguardsize(&attributes, &guard_size);
  ::pthread_attr_destroy(&attributes);
  if (guard_size < guard) return "the thread's stack guard is " + std::to_string(guard_size) + " bytes";
  return "";
}

TEST(PanicDeathTest, ThreadsGetAnAlternateSignalStack) {
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        std::promise<bool> worker;
        spawn_detached("zorv-repo-0", [&] { worker.set_value(has_signal_stack()); });
        std::_Exit(has_signal_stack() && worker.get_future().get() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Every thread started after the handlers, by spawn_detached or not, gets the wider guard;
  // the signal stacks are fenced on both sides.
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        constexpr size_t kGuard = 64 * 1024;
        std::promise<std::string> worker;
        spawn_detached("zorv-repo-0", [&] { worker.set_value(guards_of_this_thread(kGuard)); });
        std::string said = worker.get_future().get();
        size_t plain_guard = 0;
        std::thread([&] {
          pthread_attr_t attributes;
          ::pthread_getattr_np(::pthread_self(), &attributes);
          ::pthread_attr_getguardsize(&attributes, &plain_guard);
          ::pthread_attr_destroy(&attributes);
        }).join();
        if (said.empty() && plain_guard < kGuard) said = "a plain thread's guard is " + std::to_string(plain_guard);
        std::fputs(said.c_str(), stderr);
        std::_Exit(said.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// The lowest address of the calling thread's stack, above its guard.
std::atomic<uintptr_t> g_stack_low{0};
std::atomic<uintptr_t> g_stack_guard{0};

// Frames far larger than any guard, touched only at their lowest byte: without each page
// probed in order, the stack pointer steps over the guard into whatever lies below it.
__attribute__((noinline)) int descend_in_big_frames(int depth) {
  volatile char frame[192 * 1024];
  frame[0] = static_cast<char>(depth);
  if (frame[0] == 1 && depth < 0) return frame[0];
  return descend_in_big_frames(depth + 1) + frame[0];
}

void report_where_it_faulted(const FatalSignal& signal) {
  uintptr_t low = g_stack_low.load();
  bool in_guard = signal.has_address && signal.address < low && signal.address >= low - g_stack_guard.load();
  write_all(STDERR_FILENO, in_guard ? "faulted in the stack's guard\n" : "faulted outside the stack's guard\n");
}

TEST(PanicDeathTest, AStackRunningOutInBigFramesFaultsInItsGuard) {
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        set_fatal_signal_hook(report_where_it_faulted);
        spawn_detached("zorv-refresh", [] {
          pthread_attr_t attributes;
          ::pthread_getattr_np(::pthread_self(), &attributes);
          void* low = nullptr;
          size_t size = 0, guard = 0;
          ::pthread_attr_getstack(&attributes, &low, &size);
          ::pthread_attr_getguardsize(&attributes, &guard);
          ::pthread_attr_destroy(&attributes);
          g_stack_low = reinterpret_cast<uintptr_t>(low);
          g_stack_guard = guard;
          descend_in_big_frames(0);
        });
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      failed, "faulted in the stack's guard\n");
}

}  // namespace
}  // namespace zorv_base
