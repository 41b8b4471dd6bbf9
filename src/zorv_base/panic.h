#pragma once

// The one fatal-error path. A panic (a state that cannot happen), an uncaught exception and a
// fatal signal all end the process here, after the installed hook has seen them:
// - panic() and the terminate handler run the panic hook (an ordinary function: it may allocate);
// - a fatal signal runs the fatal-signal hook inside the signal handler, on an alternate stack,
//   where only async-signal-safe work is allowed.
// When two threads fail at once, the second runs its hook and then waits for the first to end
// the process, so that the first can finish what its hook writes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include <signal.h>

namespace zorv_base {

// What a panic hook is told.
struct PanicInfo {
  std::string message;
  std::source_location location;
  std::string thread_name;  // the name given through set_thread_name; empty for a thread without one
  bool has_message = true;  // false when the panic carries no text (an exception that is no std::exception)
  bool uncaught_exception = false;  // raised by an uncaught exception: `location` is not where it was thrown
  bool main_thread = false;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// For states that cannot happen. Runs the installed hook, then ends the process with SIGABRT.
[[noreturn]] void panic(std::string_view message, std::source_location location = std::source_location::current());

// Replaces the hook and returns the previous one. The default hook writes
// "thread '<name>' panicked at <file>:<line>:<column>:" and the message to standard error.
PanicHook set_panic_hook(PanicHook hook);

// The default hook, for hooks that hand the panic on.
void default_panic_hook(const PanicInfo& info);

// A fatal signal as its hook sees it. Every text is static or lives as long as the thread.
struct FatalSignal {
  int number = 0;
  const char* name = "";         // "SIGSEGV"
  const char* description = "";  // "invalid memory reference"
  bool has_address = false;      // SIGSEGV and SIGBUS name the address that faulted
  uintptr_t address = 0;
  uintptr_t pc = 0;              // the instruction that raised the signal; 0 when unknown
  const char* thread_name = "";  // as in PanicInfo
  bool main_thread = false;
};

// Runs inside the signal handler: it must do only async-signal-safe work.
using FatalSignalHook = void (*)(const FatalSignal&);

// Replaces the fatal-signal hook (nullptr restores the default) and returns the previous one.
FatalSignalHook set_fatal_signal_hook(FatalSignalHook hook);

// Writes "thread '<name>' received a fatal signal:" and the signal's text to standard error.
void default_fatal_signal_hook(const FatalSignal& signal);

// Routes uncaught exceptions (a terminate handler) into the panic hook, and SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT into the fatal-signal hook, on an alternate stack for the calling
// thread and for every thread spawn_detached starts from then on, and gives every thread started
// from then on a wider guard below its stack. After the hook the process ends as it would have
// without these handlers. Once per process; later calls do nothing.
void install_fatal_handlers();

// Text built without allocating, for the fatal paths: whatever does not fit is cut off.
class FixedText {
 public:
  FixedText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  FixedText& append(std::string_view text);
  FixedText& append_decimal(int64_t value);
  FixedText& append_unsigned(uint64_t value);
  // "0x" and lower-case digits without leading zeros.
  FixedText& append_hex(uint64_t value);
  // Drops trailing spaces, tabs, line feeds and carriage returns.
  void trim_end();
  std::string_view view() const { return {buffer_, size_}; }
  size_t size() const { return size_; }
  void truncate(size_t size) { size_ = size < size_ ? size : size_; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};

// The signal's text: "fatal signal SIGSEGV: invalid memory reference at 0x0".
void describe_fatal_signal(const FatalSignal& signal, FixedText& out);

// Writes all of `text` to a file descriptor, retrying short writes; async-signal-safe.
bool write_all(int fd, std::string_view text);

// Whether the calling thread is the process's main thread; async-signal-safe.
bool is_main_thread();

// An alternate signal stack for the calling thread while this object lives, when the fatal
// handlers are installed (otherwise it does nothing). Guard pages lie on both sides of it.
class SignalStack {
 public:
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  size_t size_ = 0;
  stack_t previous_{};
};

}  // namespace zorv_base
