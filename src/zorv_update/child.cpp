/*
 * Starts external programs with posix_spawn, either waiting for them and collecting their output
 * or leaving them to run on. Each start builds one SpawnSetup, which holds the child's stream
 * redirections and signal settings until the spawn. The pid of a waited-for child sits in a
 * shared, locked set from its start until just before it is reaped. end_running sends SIGTERM to
 * the pids in that set and, under the same lock, sets the flag that makes later run calls refuse.
 */
#include "zorv_update/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "zorv_base/program_path.h"

extern char** environ;

namespace zorv_update::child {

namespace {

// File actions and attributes of one start, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);  // this process ignores it; its children must not
    // A child inherits the signal mask of the starting thread; the empty mask makes sure that a
    // SIGTERM from end_running is not held back in it.
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void null_device(int fd, int flags) { ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0); }
  // The pipes are close-on-exec, but the copy dup2 makes is not, so the child keeps only the
  // standard stream number after the exec.
  void pipe_end(int from, int fd) { ::posix_spawn_file_actions_adddup2(&actions_, from, fd); }

  // argv must hold at least one entry, which both callers check first. The result is 0 or an error
  // number, returned directly as posix_spawn does and not through errno.
  int start(const std::vector<std::string>& argv, pid_t* pid) {
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) {
      const char* path = std::getenv("PATH");
      auto found = zorv_base::find_in_path(program, path ? std::string_view(path) : zorv_base::kDefaultPath);
      if (!found) return ENOENT;
      program = std::move(*found);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return ::posix_spawn(pid, program.c_str(), &actions_, &attributes_, args.data(), environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// The children run() waits for, by pid, until they are waited for.
struct Running {
  std::mutex lock;
  std::set<pid_t> pids;
  bool ending = false;
};

Running& running() {
  static Running* r = new Running;  // never destroyed: a worker may still wait at static teardown
  return *r;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_write() {
    ::close(write);
    // Keeps the destructor from closing the same number again, which by then may belong to another
    // file.
    write = -1;
  }
};

// Reads both pipes to their ends, whichever has data first.
bool drain(int out_fd, std::string& out, int err_fd, std::string& err) {
  char buffer[65536];
  // A finished descriptor becomes -1 and drops out of the next poll. Passing -1 from the start, as
  // run does when the error output is dropped, means there is nothing to read there.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[2];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just POLLIN: a closed writing end may show only as POLLHUP, and read
      // then returns 0 to mark the end.
      if (fds[i].revents == 0) continue;
      bool is_out = fds[i].fd == out_fd;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        (is_out ? out_fd : err_fd) = -1;
        continue;
      }
      (is_out ? out : err).append(buffer, static_cast<size_t>(got));
    }
  }
  return true;
}

}  // namespace

std::expected<Output, IoError> run(const std::vector<std::string>& argv, ErrorOutput error_output) {
  if (argv.empty()) return std::unexpected(IoError::from_errno(EINVAL));
  Pipe out, err;
  bool capture_err = error_output == ErrorOutput::Capture;
  if (!out.open() || (capture_err && !err.open())) return std::unexpected(IoError::from_errno());

  SpawnSetup setup;
  setup.null_device(STDIN_FILENO, O_RDONLY);
  setup.pipe_end(out.write, STDOUT_FILENO);
  if (capture_err) {
    setup.pipe_end(err.write, STDERR_FILENO);
  } else {
    setup.null_device(STDERR_FILENO, O_WRONLY);
  }
  pid_t pid = -1;
  Running& r = running();
  {
    // The flag test, the spawn and the insert share one lock, so end_running either finds the pid
    // in the set or has set the flag before the start.
    std::lock_guard guard(r.lock);
    if (r.ending) return std::unexpected(IoError::from_errno(ECANCELED));
    if (int error = setup.start(argv, &pid); error != 0) return std::unexpected(IoError::from_errno(error));
    r.pids.insert(pid);
  }
  // As long as this process holds a writing end, the pipe does not report its end and drain would
  // keep waiting.
  out.close_write();
  if (capture_err) err.close_write();

  Output output;
  bool drained = drain(out.read, output.out, err.read, output.err);
  // Waited for without reaping first, so that the pid stays the child's until it is forgotten.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard guard(r.lock);
    r.pids.erase(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(IoError::from_errno());
  }
  // Looked at only after the child was reaped, so a failed read leaves no zombie behind.
  if (!drained) return std::unexpected(IoError::from_errno(EIO));
  output.exited = WIFEXITED(status);
  output.code = output.exited ? WEXITSTATUS(status) : -1;
  return output;
}

std::expected<void, IoError> start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(IoError::from_errno(EINVAL));
  SpawnSetup setup;
  setup.null_device(STDIN_FILENO, O_RDONLY);
  setup.null_device(STDOUT_FILENO, O_WRONLY);
  setup.null_device(STDERR_FILENO, O_WRONLY);
  pid_t pid = -1;
  if (int error = setup.start(argv, &pid); error != 0) return std::unexpected(IoError::from_errno(error));
  return {};
}

void end_running() {
  Running& r = running();
  std::lock_guard guard(r.lock);
  r.ending = true;
  // The pids in the set are not reaped yet, so each still names its own child, even one that has
  // already ended.
  for (pid_t pid : r.pids) ::kill(pid, SIGTERM);
}

void detail::reopen_for_test() {
  Running& r = running();
  std::lock_guard guard(r.lock);
  r.ending = false;
}

}  // namespace zorv_update::child
