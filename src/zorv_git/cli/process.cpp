/*
 * Starts child processes with posix_spawn and collects their exit status. A start builds the
 * child's environment, looks the program up on the PATH in it, records the streams, folder and
 * signal set-up, and spawns last; a failure at any of these steps comes back as an error code,
 * with the pipe ends opened so far closed by their owners. The caller then owns the child and has
 * to wait for it: dropping it closes the pipes but neither ends nor reaps the process.
 */
#include "zorv_git/cli/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "zorv_base/program_path.h"

extern char** environ;

namespace zorv_git::cli {

// Forgets the number after closing it, so a second reset cannot close a descriptor that has since
// been given the same number.
void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A pair replaces the first entry of its name in place or is appended, so of two pairs with the
// same name the later wins.
std::vector<std::string> child_environment(const EnvPairs& env) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  for (const auto& [name, value] : env) {
    std::string entry = name + "=" + value;
    bool replaced = false;
    for (auto& existing : out) {
      // The character after the name must be "=": for PATH, the entry "PATHEXT=x" has an "E" there
      // and is left alone. The size check keeps that index inside the entry.
      if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
          existing[name.size()] == '=') {
        existing = entry;
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(std::move(entry));
  }
  return out;
}

// The first match counts, which is also the one child_environment replaces. An entry such as
// "NAME=" gives an empty string, not an absent value.
std::optional<std::string> environment_value(const std::vector<std::string>& environment, std::string_view name) {
  for (const auto& entry : environment) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

namespace {

// The program as an absolute path (the child may start in another folder), found in the
// absolute folders of `path`.
std::optional<std::string> find_program(const std::string& program, const std::optional<std::string>& path) {
  // A path is resolved against this process's current folder, not against the folder the child
  // will start in.
  if (program.find('/') != std::string::npos) {
    return std::filesystem::absolute(program).string();
  }
  // The default applies only when PATH is unset; an empty PATH is searched as it is.
  return zorv_base::find_in_path(program, path ? std::string_view(*path) : zorv_base::kDefaultPath);
}

// Pairs the init and destroy calls on every return path. Copying is off because two copies would
// destroy the same spawn objects.
struct SpawnParts {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnParts() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;
};

std::error_code last_error() { return {errno, std::generic_category()}; }

// Sets up one standard stream of the child; for a pipe, `parent_end` gets this process's end.
std::error_code plan_stream(SpawnParts& parts, int target, StreamMode mode, UniqueFd& parent_end,
                            std::vector<UniqueFd>& child_ends) {
  if (mode == StreamMode::Null) {
    int flags = target == 0 ? O_RDONLY : O_WRONLY;
    int rc = posix_spawn_file_actions_addopen(&parts.actions, target, "/dev/null", flags, 0);
    return rc == 0 ? std::error_code() : std::error_code(rc, std::generic_category());
  }
  int fds[2];
  // Close-on-exec keeps both ends out of other children; a stray copy of a write end would keep
  // the reader from ever seeing the end of the stream. The copy that dup2 makes on the target
  // number stays open in the child.
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error();
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  UniqueFd& child_end = target == 0 ? read_end : write_end;
  int rc = posix_spawn_file_actions_adddup2(&parts.actions, child_end.get(), target);
  if (rc != 0) return {rc, std::generic_category()};
  parent_end = std::move(target == 0 ? write_end : read_end);
  // The dup2 is only recorded by number and runs during the spawn, so the child's end has to stay
  // open until then.
  child_ends.push_back(std::move(child_end));
  return {};
}

}  // namespace

std::expected<Child, std::error_code> start_child(const ChildCommand& command) {
  std::vector<std::string> environment = child_environment(command.env);
  std::optional<std::string> program = find_program(command.program, environment_value(environment, "PATH"));
  if (!program) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));

  SpawnParts parts;
  Child child;
  // Closed when start_child returns, which leaves the child's ends to the child alone, so reading
  // its output can reach the end.
  std::vector<UniqueFd> child_ends;
  if (auto ec = plan_stream(parts, 0, command.stdin_mode, child.stdin_pipe, child_ends)) return std::unexpected(ec);
  if (auto ec = plan_stream(parts, 1, command.stdout_mode, child.stdout_pipe, child_ends)) return std::unexpected(ec);
  if (auto ec = plan_stream(parts, 2, command.stderr_mode, child.stderr_pipe, child_ends)) return std::unexpected(ec);
  if (command.folder) {
    int rc = posix_spawn_file_actions_addchdir_np(&parts.actions, command.folder->c_str());
    if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));
  }

  // Signals this process ignores or blocks would otherwise be ignored or blocked in the child
  // too, and an INT sent to cancel it would do nothing.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&parts.attr, &empty);
  posix_spawnattr_setsigdefault(&parts.attr, &defaults);
  if (command.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's pid, so a signal to the negated pid
    // reaches the whole group.
    posix_spawnattr_setpgroup(&parts.attr, 0);
  }
  // The flags decide which of the attributes set above take effect.
  posix_spawnattr_setflags(&parts.attr, flags);

  // These arrays only point into the program, the arguments and the environment, so none of them
  // may change before the spawn.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program->c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // Errors come back as the return value, not through errno.
  int rc = ::posix_spawn(&pid, program->c_str(), &parts.actions, &parts.attr, argv.data(), envp.data());
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));
  child.pid = pid;
  return child;
}

// A child ended by a signal has no exit code. On Linux, a raw status of 256 gives 1, while 9, a
// kill by SIGKILL, gives nothing.
std::optional<int32_t> WaitResult::exit_code() const {
  if (!ok || !WIFEXITED(raw_status)) return std::nullopt;
  return WEXITSTATUS(raw_status);
}

// Reaps a child at most once: a further call returns a result that is not ok, because after the
// first the system may give the pid to another process.
WaitResult wait_child(Child& child) {
  if (child.waited || child.pid <= 0) return {};
  int status = 0;
  while (true) {
    pid_t rc = ::waitpid(child.pid, &status, 0);
    if (rc == child.pid) {
      child.waited = true;
      return {true, status};
    }
    if (rc < 0 && errno == EINTR) continue;
    child.waited = true;  // nothing left to wait for: the pid is no longer ours
    return {};
  }
}

}  // namespace zorv_git::cli
