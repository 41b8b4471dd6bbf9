#include "zorv_base/panic.h"

#include <fmt/format.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "zorv_base/thread.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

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

std::atomic<FatalSignalHook> g_signal_hook{nullptr};  // nullptr: the default

// How deep the calling thread is in the panic path: a panic inside the hook runs the hook once
// more (so that its message is not lost), a third one ends the process at once.
thread_local int t_panic_depth = 0;

// The thread that entered the fatal path first; it is the one that ends the process.
std::atomic<pid_t> g_fatal_owner{0};

bool claim_fatal_path() {
  pid_t self = ::gettid();
  pid_t expected = 0;
  return g_fatal_owner.compare_exchange_strong(expected, self) || expected == self;
}

// A later failure waits (at most ten seconds) for the first to finish its hook and end the process.
void wait_for_fatal_owner() {
  for (int i = 0; i < 1000; ++i) {
    timespec step{0, 10'000'000};
    ::nanosleep(&step, nullptr);
  }
}

[[noreturn]] void end_with_abort() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGABRT, &action, nullptr);
  std::abort();
}

// Threads between entering the panic path and the end of their hook: the first one ends the
// process only once the others' hooks are done, as one of them may be writing the crash report.
std::atomic<int> g_hooks_running{0};

void wait_for_other_hooks() {
  for (int i = 0; i < 1000 && g_hooks_running.load() > 0; ++i) {
    timespec step{0, 10'000'000};
    ::nanosleep(&step, nullptr);
  }
}

[[noreturn]] void run_panic(const PanicInfo& info) {
  static thread_local bool counted = false;
  if (!counted) {
    counted = true;
    ++g_hooks_running;
  }
  bool owner = claim_fatal_path();
  if (++t_panic_depth <= 2) {
    PanicHook hook;
    {
      std::lock_guard lock(hook_mutex());
      hook = hook_slot();
    }
    try {
      if (hook) hook(info);
    } catch (...) {
      // A hook that throws still ends the process below.
    }
  }
  // A panic inside the hook never returns to the outer call, so whichever call gets here uncounts.
  if (counted) {
    counted = false;
    --g_hooks_running;
  }
  if (!owner) wait_for_fatal_owner();
  wait_for_other_hooks();
  end_with_abort();
}

PanicInfo info_here(std::source_location location) {
  PanicInfo info;
  info.location = location;
  info.thread_name = given_thread_name();
  info.main_thread = is_main_thread();
  return info;
}

[[noreturn]] void on_terminate() {
  PanicInfo info = info_here(std::source_location::current());
  info.uncaught_exception = true;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      info.message = e.what();
    } catch (...) {
      info.has_message = false;
    }
  } else {
    info.message = "std::terminate was called without an active exception";
  }
  run_panic(info);
}

struct SignalKind {
  int number;
  const char* name;
  const char* description;
};

constexpr SignalKind kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory reference"},
    {SIGBUS, "SIGBUS", "access to an undefined part of a memory object"},
    {SIGFPE, "SIGFPE", "erroneous arithmetic operation"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGABRT, "SIGABRT", "the process aborted"},
};
constexpr size_t kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

struct sigaction g_previous_actions[kFatalSignalCount];
std::atomic<bool> g_handlers_installed{false};

// Large enough for the crash hook's unwinding and symbolising, which read debug information.
constexpr size_t kSignalStackSize = 512 * 1024;

// Inaccessible pages on both sides of each alternate stack, and below each thread's stack. A
// function whose frame is larger than a guard can step over it without touching it: a thread's
// stack running out in such frames then goes on in the mapping below, which may be a signal
// stack (mapped as its thread starts, so often right below that thread's stack). The fault that
// ends it would then come with the stack pointer inside the signal stack, where the kernel
// cannot put the handler's frame, and the process would die without a report. The project's
// own code probes every page of a large frame (-fstack-clash-protection); the guards keep
// library code, which may not, from reaching the signal stack.
constexpr size_t kGuardSize = 64 * 1024;

uintptr_t program_counter(const void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// A thread whose stack ran out had the sanitizer mark its last frame before touching it, and
// that frame reaches past the guard page into the mapping below: often this alternate stack.
// Stale marks there would read as overflows of the handler's own buffers.
void clear_alternate_stack_marks() {
#if defined(__SANITIZE_ADDRESS__)
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0)
    ASAN_UNPOISON_MEMORY_REGION(current.ss_sp, current.ss_size);
#endif
}

void on_fatal_signal(int number, siginfo_t* info, void* context) {
  clear_alternate_stack_marks();
  int saved_errno = errno;
  size_t index = 0;
  while (index < kFatalSignalCount && kFatalSignals[index].number != number) ++index;
  if (index == kFatalSignalCount) return;

  FatalSignal signal;
  signal.number = number;
  signal.name = kFatalSignals[index].name;
  signal.description = kFatalSignals[index].description;
  if ((number == SIGSEGV || number == SIGBUS) && info != nullptr && info->si_code > 0) {
    signal.has_address = true;
    signal.address = reinterpret_cast<uintptr_t>(info->si_addr);
  }
  signal.pc = program_counter(context);
  signal.thread_name = given_thread_name();
  signal.main_thread = is_main_thread();

  bool owner = claim_fatal_path();
  FatalSignalHook hook = g_signal_hook.load();
  (hook != nullptr ? hook : default_fatal_signal_hook)(signal);
  if (!owner) wait_for_fatal_owner();

  // End as the process would have: the earlier action, met again by a fault that repeats when
  // this handler returns, or by the signal sent once more when it came from kill, raise or abort.
  ::sigaction(number, &g_previous_actions[index], nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(number);
  errno = saved_errno;
}

// The stack with a guard below it (an overflow of the handler itself faults instead of writing
// below) and one above it (a thread's stack running out above it faults before reaching it).
void* map_signal_stack(size_t* size) {
  *size = kGuardSize + kSignalStackSize + kGuardSize;
  void* memory = ::mmap(nullptr, *size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (::mprotect(static_cast<char*>(memory) + kGuardSize, kSignalStackSize, PROT_READ | PROT_WRITE) != 0) {
    ::munmap(memory, *size);
    return nullptr;
  }
  return memory;
}

// Threads started from now on (by this program or by its libraries) get a guard of kGuardSize
// below their stacks instead of glibc's single page.
void widen_thread_guards() {
  pthread_attr_t attributes;
  if (::pthread_getattr_default_np(&attributes) != 0) return;
  size_t guard = 0;
  if (::pthread_attr_getguardsize(&attributes, &guard) == 0 && guard < kGuardSize &&
      ::pthread_attr_setguardsize(&attributes, kGuardSize) == 0) {
    ::pthread_setattr_default_np(&attributes);
  }
  ::pthread_attr_destroy(&attributes);
}

}  // namespace

// External, so that the compiler keeps the store to it.
SignalStack* g_main_signal_stack = nullptr;

void default_panic_hook(const PanicInfo& info) {
  std::string name = !info.thread_name.empty() ? info.thread_name : info.main_thread ? "main" : "<unnamed>";
  std::string message = info.has_message ? info.message : "(a panic without a message)";
  std::string text;
  if (info.uncaught_exception) {
    text = fmt::format("\nthread '{}' panicked with an uncaught exception:\n{}\n", name, message);
  } else {
    text = fmt::format("\nthread '{}' panicked at {}:{}:{}:\n{}\n", name, info.location.file_name(),
                       info.location.line(), info.location.column(), message);
  }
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
  PanicInfo info = info_here(location);
  info.message = std::string(message);
  run_panic(info);
}

FatalSignalHook set_fatal_signal_hook(FatalSignalHook hook) {
  FatalSignalHook previous = g_signal_hook.exchange(hook);
  return previous != nullptr ? previous : default_fatal_signal_hook;
}

void default_fatal_signal_hook(const FatalSignal& signal) {
  char buffer[512];
  FixedText text(buffer, sizeof buffer);
  const char* name = signal.thread_name[0] != '\0' ? signal.thread_name : signal.main_thread ? "main" : "<unnamed>";
  text.append("\nthread '").append(name).append("' received a fatal signal:\n");
  describe_fatal_signal(signal, text);
  text.append("\n");
  write_all(STDERR_FILENO, text.view());
}

void describe_fatal_signal(const FatalSignal& signal, FixedText& out) {
  out.append("fatal signal ").append(signal.name).append(": ").append(signal.description);
  if (signal.has_address) out.append(" at ").append_hex(signal.address);
}

void install_fatal_handlers() {
  if (g_handlers_installed.exchange(true)) return;
  std::set_terminate(on_terminate);
  widen_thread_guards();

  // The calling thread's stack lives as long as the process (and stays reachable from a
  // global, so that the leak checker does not report it).
  g_main_signal_stack = new SignalStack();

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kFatalSignalCount; ++i) {
    ::sigaction(kFatalSignals[i].number, &action, &g_previous_actions[i]);
  }
}

SignalStack::SignalStack() {
  if (!g_handlers_installed.load()) return;
  void* memory = map_signal_stack(&size_);
  if (memory == nullptr) return;
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + kGuardSize;
  stack.ss_size = kSignalStackSize;
  if (::sigaltstack(&stack, &previous_) != 0) {
    ::munmap(memory, size_);
    return;
  }
  memory_ = memory;
}

SignalStack::~SignalStack() {
  if (memory_ == nullptr) return;
  // Give back the stack that was there before (a sanitizer's, or none).
  previous_.ss_flags &= ~SS_ONSTACK;
  ::sigaltstack(&previous_, nullptr);
  ::munmap(memory_, size_);
}

FixedText& FixedText::append(std::string_view text) {
  size_t room = capacity_ - size_;
  size_t n = text.size() < room ? text.size() : room;
  for (size_t i = 0; i < n; ++i) buffer_[size_ + i] = text[i];
  size_ += n;
  return *this;
}

FixedText& FixedText::append_unsigned(uint64_t value) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char ordered[20];
  for (size_t i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
  return append({ordered, n});
}

FixedText& FixedText::append_decimal(int64_t value) {
  if (value < 0) {
    append("-");
    return append_unsigned(static_cast<uint64_t>(-(value + 1)) + 1);
  }
  return append_unsigned(static_cast<uint64_t>(value));
}

FixedText& FixedText::append_hex(uint64_t value) {
  char digits[16];
  size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  char ordered[18] = {'0', 'x'};
  for (size_t i = 0; i < n; ++i) ordered[2 + i] = digits[n - 1 - i];
  return append({ordered, n + 2});
}

void FixedText::trim_end() {
  while (size_ > 0) {
    char c = buffer_[size_ - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    --size_;
  }
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool is_main_thread() { return ::gettid() == ::getpid(); }

}  // namespace zorv_base
