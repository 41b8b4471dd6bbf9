#include "zorv_base/panic.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <climits>
#include <future>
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

TEST(PanicDeathTest, ThreadsGetAnAlternateSignalStack) {
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        std::promise<bool> worker;
        spawn_detached("zorv-repo-0", [&] { worker.set_value(has_signal_stack()); });
        std::_Exit(has_signal_stack() && worker.get_future().get() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zorv_base
