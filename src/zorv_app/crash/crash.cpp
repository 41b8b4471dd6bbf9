/*
 * Turns the first failure of the process into a text file in the crash folder, then passes control
 * to the hook that was installed before. install publishes the folder, prepares the backtrace
 * state and registers the two hooks. Both hooks go through g_report_written into write_report,
 * which fills the static buffers and writes them out with plain system calls. The panic path may
 * allocate, so it demangles names and uses the logger; the signal path does neither and formats
 * its own log line.
 */
#include "zorv_app/crash/crash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "zorv_app/crash/backtrace.h"
#include "zorv_app/crash/report.h"
#include "zorv_base/log.h"
#include "zorv_base/panic.h"
#include "zorv_base/utf8.h"

namespace zorv_app::crash {

namespace fs = std::filesystem;
using zorv_base::FixedText;

namespace {

constexpr const char* kTarget = "zorv_app::crash";
constexpr size_t kPathCapacity = 4096;
constexpr size_t kMaxFrames = 256;

// Set once by install and never freed, so a reader may copy the path through the pointer without a
// lock.
std::atomic<const fs::path*> g_folder{nullptr};
// The folder again, as bytes a signal handler can read.
char g_folder_text[kPathCapacity];
// Never cleared: the first failure to set it owns the static buffers below, and a failed write is
// not tried again.
std::atomic<bool> g_report_written{false};
// Null until install has stored the hook it replaced; a signal that arrives before that falls back
// to the default hook.
std::atomic<zorv_base::FatalSignalHook> g_previous_signal_hook{nullptr};

// Used by the first failure only (the flag above), so one of each is enough; static so that a
// signal handler needs neither malloc nor much of its stack.
char g_report[256 * 1024];
Frame g_frames[kMaxFrames];
char g_os_release[16 * 1024];
char g_location[kPathCapacity + 64];
char g_report_path[kPathCapacity + 64];

enum class Origin { Panic, Exception, Signal };

// The texts are views into the hook's argument or its stack, so a Failure must not outlive the
// hook call that filled it.
struct Failure {
  Origin origin = Origin::Panic;
  bool has_message = true;
  std::string_view message;
  std::string_view thread;
  std::source_location location;  // of a panic
  uintptr_t pc = 0;               // of a signal
};

// error is an errno value, 0 on success; only then is path set, as a view of g_report_path.
struct Written {
  int error = 0;
  std::string_view path;
};

std::string_view thread_label(const char* given_name, bool main_thread) {
  if (given_name[0] != '\0') return given_name;
  return main_thread ? "main" : "(unnamed)";
}

// mkdir -p with mode 0777 before the umask.
int make_folders(const char* path) {
  char buffer[kPathCapacity];
  size_t length = std::strlen(path);
  if (length == 0) return ENOENT;
  if (length >= sizeof buffer) return ENAMETOOLONG;
  std::memcpy(buffer, path, length + 1);
  // Starting at 1 keeps the leading slash from being cut to an empty path, and going up to the
  // terminator makes the last folder too: "/a/b" makes "/a", then "/a/b".
  for (size_t i = 1; i <= length; ++i) {
    if (buffer[i] != '/' && buffer[i] != '\0') continue;
    char kept = buffer[i];
    buffer[i] = '\0';
    if (::mkdir(buffer, 0777) != 0 && errno != EEXIST) return errno;
    buffer[i] = kept;
  }
  // mkdir also answers EEXIST for a plain file of that name, so the result is checked to be a
  // folder.
  struct stat info {};
  if (::stat(path, &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string_view read_os_pretty_name() {
  int fd = ::open("/etc/os-release", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "unknown version";
  size_t size = 0;
  while (size < sizeof g_os_release) {
    ssize_t n = ::read(fd, g_os_release + size, sizeof g_os_release - size);
    // A read interrupted by a signal has stored nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return "unknown version";
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  std::string_view text(g_os_release, size);
  // A longer file is cut at the buffer's end, possibly inside a character; such a text fails this
  // check as well.
  if (!zorv_base::is_valid_utf8(text)) return "unknown version";
  return os_pretty_name(text);
}

// Where an uncaught exception was thrown: the first frame with a source file outside the
// exception runtime (whose innermost frames are the throw and std::terminate).
void append_throw_site(const Frame* frames, size_t count, FixedText& out) {
  // The last runtime frame counts: matches at 2 and 4 start the search at 5. Without a match start
  // stays at count, the second loop is skipped and the location is unknown.
  size_t start = count;
  for (size_t i = 0; i < count; ++i) {
    const char* f = frames[i].function;
    if (f != nullptr && (std::strstr(f, "__cxa_throw") != nullptr || std::strstr(f, "__cxa_rethrow") != nullptr ||
                         std::strstr(f, "__cxa_call_terminate") != nullptr ||
                         std::strstr(f, "rethrow_exception") != nullptr)) {
      start = i + 1;
    }
  }
  for (size_t i = start; i < count; ++i) {
    if (frames[i].file != nullptr) {
      out.append(frames[i].file).append(":").append_decimal(frames[i].line).append(":0");
      return;
    }
  }
  out.append("(unknown):0:0");
}

// Writes the report of `failure` into `folder`; async-signal-safe unless `demangle` is set.
Written write_report(const char* folder, const Failure& failure, bool demangle) {
  // Captured before the location is chosen, because the exception case searches these frames for
  // it.
  size_t frame_count = capture_frames(g_frames, kMaxFrames);

  FixedText location(g_location, sizeof g_location);
  switch (failure.origin) {
    case Origin::Panic:
      location.append(failure.location.file_name()).append(":").append_unsigned(failure.location.line());
      location.append(":").append_unsigned(failure.location.column());
      break;
    case Origin::Exception:
      append_throw_site(g_frames, frame_count, location);
      break;
    case Origin::Signal:
      append_location_of(failure.pc, location);
      break;
  }

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int64_t seconds = now.tv_sec;

  if (int error = make_folders(folder)) return {error, {}};
  // One byte is kept back for the terminator, which open needs.
  FixedText path(g_report_path, sizeof g_report_path - 1);
  path.append(folder).append("/");
  append_report_file_name(seconds, ::getpid(), path);
  g_report_path[path.size()] = '\0';

  // One byte is kept back here too, so that the newline added after trim_end fits even behind a
  // full report.
  FixedText report(g_report, sizeof g_report - 1);
  ReportHead head;
  head.os_pretty_name = read_os_pretty_name();
  head.seconds = seconds;
  head.thread = failure.thread;
  head.location = location.view();
  head.has_message = failure.has_message;
  head.message = failure.message;
  head.anchor = reinterpret_cast<uintptr_t>(&install);
  append_report_head(head, report);
  append_frames(g_frames, frame_count, demangle, report);
  report.trim_end();
  size_t length = report.size();
  g_report[length++] = '\n';

  int fd = ::open(g_report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, {}};
  bool written = zorv_base::write_all(fd, {g_report, length});
  // close may change errno, so the value left by the write is saved first.
  int error = errno;
  ::close(fd);
  if (!written) return {error, {}};
  return {0, path.view()};
}

// strerrordesc_np returns a constant, untranslated text, or null for an unknown number, so the
// signal path can use it too.
const char* error_text(int error) {
  const char* text = ::strerrordesc_np(error);
  return text != nullptr ? text : "unknown error";
}

void report_panic(const std::string& folder, const zorv_base::PanicInfo& info) {
  // A later panic writes no report, but the lambda in install still calls the previous hook.
  if (g_report_written.exchange(true)) return;
  Failure failure;
  failure.origin = info.uncaught_exception ? Origin::Exception : Origin::Panic;
  failure.has_message = info.has_message;
  failure.message = info.message;
  failure.thread = thread_label(info.thread_name.c_str(), info.main_thread);
  failure.location = info.location;
  Written written = write_report(folder.c_str(), failure, /*demangle=*/true);
  if (written.error == 0) {
    ZORV_ERROR(kTarget, "crash report written", zorv_base::log::display("report", written.path));
  } else {
    ZORV_ERROR(kTarget, "the crash report could not be written",
               zorv_base::log::display("error", error_text(written.error)));
  }
}

// The log line of an error event, written by hand: the logger allocates.
void log_error_in_handler(std::string_view message, std::string_view field, std::string_view value) {
  char buffer[kPathCapacity + 256];
  FixedText line(buffer, sizeof buffer);
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
    append_utc_time(now.tv_sec, now.tv_nsec, line);
  } else {
    line.append("<unknown time>");
  }
  line.append(" ERROR ").append(kTarget).append(": ").append(message).append(" ");
  line.append(field).append("=").append(value).append("\n");
  zorv_base::write_all(STDERR_FILENO, line.view());
}

// Only the report depends on the flag. The previous hook, or the default one, is called for each
// signal, also when the report could not be written.
void report_signal(const zorv_base::FatalSignal& signal) {
  if (!g_report_written.exchange(true)) {
    char message[256];
    FixedText text(message, sizeof message);
    zorv_base::describe_fatal_signal(signal, text);
    Failure failure;
    failure.origin = Origin::Signal;
    failure.message = text.view();
    failure.thread = thread_label(signal.thread_name, signal.main_thread);
    failure.pc = signal.pc;
    Written written = write_report(g_folder_text, failure, /*demangle=*/false);
    if (written.error == 0) {
      log_error_in_handler("crash report written", "report", written.path);
    } else {
      log_error_in_handler("the crash report could not be written", "error", error_text(written.error));
    }
  }
  zorv_base::FatalSignalHook previous = g_previous_signal_hook.load();
  (previous != nullptr ? previous : zorv_base::default_fatal_signal_hook)(signal);
}

}  // namespace

void install(const std::optional<fs::path>& state_folder) {
  if (!state_folder) return;
  auto cell = std::make_unique<const fs::path>(*state_folder / "crash-reports");
  const fs::path* unset = nullptr;
  // The first caller wins; a later one returns here and its unique_ptr frees the unused path.
  if (!g_folder.compare_exchange_strong(unset, cell.get())) return;
  const fs::path& folder = *cell.release();

  std::string text = folder.string();
  // A path that does not fit leaves the buffer empty; make_folders then answers ENOENT and the
  // signal handler logs that error instead of writing.
  if (text.size() < sizeof g_folder_text) std::memcpy(g_folder_text, text.c_str(), text.size() + 1);
  // Must come before the hooks are set, since they capture frames from this state.
  prepare_backtraces();

  // The new hook has to refer to the old one before set_panic_hook has returned it, so both share
  // this cell, which is filled by the assignment.
  auto previous = std::make_shared<zorv_base::PanicHook>();
  *previous = zorv_base::set_panic_hook([text, previous](const zorv_base::PanicInfo& info) {
    report_panic(text, info);
    if (*previous) (*previous)(info);
  });
  // The handlers are installed last, when the folder text, the backtrace state and the hook are in
  // place.
  g_previous_signal_hook.store(zorv_base::set_fatal_signal_hook(report_signal));
  zorv_base::install_fatal_handlers();
}

std::optional<fs::path> folder() {
  if (const fs::path* folder = g_folder.load()) return *folder;
  return std::nullopt;
}

}  // namespace zorv_app::crash
