#include "zorv_git/cli/login_path.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "zorv_base/log.h"
#include "zorv_base/program_path.h"
#include "zorv_base/text.h"
#include "zorv_base/thread.h"
#include "zorv_git/cli/process.h"

namespace zorv_git::cli {

using zorv_base::trim;

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The process group of the probe's shell while it runs, so that the quit can end it.
struct Running {
  std::mutex lock;
  pid_t group = -1;
  bool ending = false;  // the program quits: no shell starts, a running one is killed
};

Running& running() {
  static Running* r = new Running;  // never destroyed: the probe's thread may outlive static teardown
  return *r;
}

// What the reader thread hands back: the whole output, or nothing after a read error.
struct ReadResult {
  std::mutex lock;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::string> output;
};

}  // namespace

std::string login_shell(const std::optional<std::string>& shell) {
  if (!shell || shell->empty()) return std::string(kDefaultLoginShell);
  return *shell;
}

std::optional<std::string> parse_login_path_output(std::string_view output) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::optional<std::string_view> candidate;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (trim(lines[i]) != kLoginPathMarker) continue;
    if (i + 1 == lines.size()) {
      candidate.reset();
      break;
    }
    candidate = lines[i + 1];
    ++i;
  }
  if (!candidate) return std::nullopt;
  // git and what it runs search the value: an empty or relative entry would find a program
  // in the repository it works in.
  std::string value = zorv_base::absolute_path_value(trim(*candidate));
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> probe_login_path() { return probe_login_path({env("TERM"), env("SHELL")}); }

std::optional<std::string> probe_login_path(const LoginProbeSettings& settings) {
  if (settings.term) return std::nullopt;
  ChildCommand command;
  command.program = login_shell(settings.shell);
  command.args = {"-i", "-l", "-c", "echo; echo " + std::string(kLoginPathMarker) + "; /usr/bin/printenv PATH"};
  command.stdout_mode = StreamMode::Pipe;
  // What the shell starts goes with it when it is killed: nothing else holds the pipe open.
  command.own_process_group = true;
  Running& r = running();
  std::unique_lock guard_running(r.lock);
  if (r.ending) return std::nullopt;
  auto started = start_child(command);
  if (!started) {
    ZORV_DEBUG("zorv_git::cli", "could not start the login shell", zorv_base::log::field("shell", command.program),
               zorv_base::log::field("error", started.error().message()));
    return std::nullopt;
  }
  Child child = std::move(*started);
  r.group = child.pid;
  guard_running.unlock();

  auto result = std::make_shared<ReadResult>();
  int fd = child.stdout_pipe.release();
  bool reading = zorv_base::spawn_detached("login-path-read", [result, fd] {
    UniqueFd pipe(fd);
    std::string bytes;
    bool failed = false;
    char buffer[8192];
    while (true) {
      ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
      if (n > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        failed = true;
        break;
      }
    }
    std::lock_guard guard(result->lock);
    if (!failed) result->output = std::move(bytes);
    result->done = true;
    result->done_cv.notify_all();
  });
  if (!reading) ::close(fd);

  std::optional<std::string> output;
  bool arrived = false;
  if (reading) {
    std::unique_lock guard(result->lock);
    arrived = result->done_cv.wait_for(guard, settings.deadline, [&] { return result->done; });
    if (arrived) output = std::move(result->output);
  }
  {
    // The shell has not been waited for yet, so its group's id cannot have been reused.
    std::lock_guard guard(r.lock);
    if (!arrived) ::kill(-child.pid, SIGKILL);
    r.group = -1;
  }
  WaitResult waited = wait_child(child);
  if (!waited.ok || waited.raw_status != 0 || !output) return std::nullopt;
  return parse_login_path_output(*output);
}

const std::optional<std::string>& login_path() {
  static std::once_flag once;
  static std::optional<std::string> value;
  std::call_once(once, [] { value = probe_login_path(); });
  return value;
}

void end_login_path_probe() {
  Running& r = running();
  std::lock_guard guard(r.lock);
  r.ending = true;
  if (r.group > 0) ::kill(-r.group, SIGKILL);
}

void detail::reopen_login_path_probe_for_test() {
  Running& r = running();
  std::lock_guard guard(r.lock);
  r.ending = false;
}

bool start_login_path_probe() {
  return zorv_base::spawn_detached("login-path", [] { (void)login_path(); });
}

}  // namespace zorv_git::cli
