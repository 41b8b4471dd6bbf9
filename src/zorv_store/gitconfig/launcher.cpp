/*
 * Starts git as a child process, collects its two output streams and turns the ending into text or
 * an error. A run builds the arguments and environment, opens the pipes, resolves the program,
 * spawns it, reads both pipes to their end and only then waits for the exit status. That order
 * matters: the parent must close its write ends before reading, and must read before waiting.
 * Failures before or around the process become Spawn, a bad ending becomes Failed, and both carry
 * the command as text.
 */
#include "zorv_store/gitconfig/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "zorv_base/program_path.h"
#include "zorv_base/utf8.h"
#include "zorv_store/store/paths.h"

extern char** environ;

namespace zorv_store::gitconfig {

namespace {

std::string trimmed(std::string_view s) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Owns both ends, with -1 marking one that is closed or was never opened, so each early return in
// a run releases its descriptors.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    // Without the reset the destructor would close the number again, by then perhaps another open
    // file.
    fd[i] = -1;
  }
};

// Reads both pipes to their end without letting either fill up.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[8192];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error events also count as ready although only input was asked for; the read
      // then reports the end or the error.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished stream no longer wakes the loop. The Pipe
        // still holds the real number and closes it.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::string GitConfigError::message() const {
  if (const auto* s = as<Spawn>()) return fmt::format("could not run `{}`", s->command);
  const auto& f = std::get<Failed>(value_);
  // After a signal there is no exit code, and the message reads "failed: ..." without one.
  std::string code = f.exited ? fmt::format(" with exit code {}", f.code) : std::string();
  return fmt::format("`{}` failed{}: {}", f.command, code, f.stderr_text);
}

std::string GitConfigError::debug() const {
  if (const auto* s = as<Spawn>()) {
    return fmt::format("Spawn {{ command: {:?}, error: {:?} }}", s->command, s->error.message());
  }
  const auto& f = std::get<Failed>(value_);
  return fmt::format("Failed {{ command: {:?}, exited: {}, code: {}, stderr: {:?} }}", f.command, f.exited, f.code,
                     f.stderr_text);
}

std::string command_text(const std::filesystem::path& repo, const std::vector<std::string>& args) {
  // Meant for messages only: arguments are not quoted, and the text says "git" whatever program
  // the launcher names.
  return fmt::format("git -C {} {}", store::display_path(repo), fmt::join(args, " "));
}

std::expected<std::string, GitConfigError> GitLauncher::run(const std::filesystem::path& repo,
                                                            const std::vector<std::string>& args) const {
  std::string command = command_text(repo, args);
  std::vector<std::string> argv_text{program, "-C", repo.native()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, which must not change or grow before the
  // spawn.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The inherited environment with the launcher's pairs on top.
  std::map<std::string, std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // Splitting at the first "=" keeps later ones in the value: "A=b=c" gives the name "A" and the
    // value "b=c".
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [name, value] : environment) env[name] = value;
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe out, err;
  // Close-on-exec keeps the write ends out of other programs started meanwhile, which could hold
  // off the end of file. The child's copies on 1 and 2 do not carry the flag.
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return std::unexpected(GitConfigError::Spawn{command, std::error_code(errno, std::generic_category())});
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  // Looked up in the absolute folders of the child's PATH only: an empty or relative entry would
  // find a program of that name in the folder this process works in.
  std::string resolved = program;
  if (program.find('/') == std::string::npos) {
    auto path = env.find("PATH");
    auto found =
        zorv_base::find_in_path(program, path != env.end() ? std::string_view(path->second) : zorv_base::kDefaultPath);
    if (!found) {
      posix_spawn_file_actions_destroy(&actions);
      return std::unexpected(
          GitConfigError::Spawn{command, std::make_error_code(std::errc::no_such_file_or_directory)});
    }
    resolved = std::move(*found);
  }
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so rc is used below and not errno.
  int rc = ::posix_spawn(&pid, resolved.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(GitConfigError::Spawn{command, std::error_code(rc, std::generic_category())});
  // While the parent holds a write end, the pipe never reports its end and drain would wait
  // forever.
  out.close_end(1);
  err.close_end(1);

  std::string stdout_bytes, stderr_bytes;
  // Reading comes before waiting because a child blocked on a full pipe would never exit.
  drain(out.fd[0], err.fd[0], stdout_bytes, stderr_bytes);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected(GitConfigError::Spawn{command, std::error_code(errno, std::generic_category())});
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return zorv_base::lossy_utf8(stdout_bytes);
  GitConfigError::Failed failed;
  failed.command = std::move(command);
  failed.stderr_text = trimmed(zorv_base::lossy_utf8(stderr_bytes));
  failed.exited = WIFEXITED(status);
  failed.code = failed.exited ? WEXITSTATUS(status) : 0;
  return std::unexpected(std::move(failed));
}

}  // namespace zorv_store::gitconfig
