#include "zorv_git/cli/run_git.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "zorv_base/log.h"
#include "zorv_base/program_path.h"
#include "zorv_base/text.h"
#include "zorv_base/thread.h"
#include "zorv_base/utf8.h"
#include "zorv_git/cli/children.h"
#include "zorv_git/cli/login_path.h"
#include "zorv_git/cli/redact.h"

namespace zorv_git::cli {

using zorv_base::trim_end;

namespace {

constexpr size_t kChunkBytes = 8192;

std::atomic<uint64_t> g_next_run{1};

const char* signal_name(Signal signal) {
  switch (signal) {
    case Signal::Int:
      return "INT";
    case Signal::Term:
      return "TERM";
    case Signal::Kill:
      return "KILL";
  }
  return "KILL";
}

// Starts the command; a low-priority command whose "nice" is missing is started without it.
std::expected<Child, std::error_code> start_git(ChildCommand command, const GitInvocation& invocation) {
  auto child = start_child(command);
  if (!child && invocation.low_priority && child.error() == std::errc::no_such_file_or_directory) {
    ChildCommand plain = build_git_command(invocation, false);
    plain.env = std::move(command.env);
    plain.stdin_mode = command.stdin_mode;
    plain.stdout_mode = command.stdout_mode;
    plain.stderr_mode = command.stderr_mode;
    plain.own_process_group = command.own_process_group;
    child = start_child(plain);
  }
  return child;
}

void write_all(int fd, const std::string& bytes) {
  // Git may close its input early; a write to the closed pipe must not end this process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

void read_stream(int fd, GitIoMessage::Kind kind, uint64_t run, const IoSender& sender) {
  char buffer[kChunkBytes];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!sender.send(GitIoMessage{kind, std::string(buffer, static_cast<size_t>(n)), run})) break;
  }
  sender.send(GitIoMessage{GitIoMessage::Kind::Closed, {}, run});
}

bool spawn_reader(UniqueFd& pipe, GitIoMessage::Kind kind, uint64_t run, IoSender sender) {
  auto fd = std::make_shared<UniqueFd>(std::move(pipe));
  return zorv_base::spawn_detached("zorv-git-io", [fd, kind, run, sender = std::move(sender)] {
    read_stream(fd->get(), kind, run, sender);
    fd->reset();
  });
}

std::chrono::nanoseconds since(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  return elapsed < std::chrono::nanoseconds(0) ? std::chrono::nanoseconds(0) : elapsed;
}

GitError not_started(operation::CommandLog& log, uint64_t id, const GitInvocation& invocation, std::error_code ec) {
  std::string command = command_text(invocation.args);
  log.finish(id, operation::CommandStartFailed{ec.message()});
  ZORV_DEBUG("zorv_git::cli", "git could not be started", zorv_base::log::field("command", command),
             zorv_base::log::field("error", ec.message()));
  return GitError::GitNotStarted{std::move(command), zorv_base::io_error(ec)};
}

}  // namespace

std::string decode_stderr(std::string_view bytes) {
  return redact_credentials(trim_end(zorv_base::lossy_utf8(bytes)));
}

std::string log_excerpt(std::string_view stdout_bytes) {
  std::string decoded = zorv_base::lossy_utf8(stdout_bytes.substr(0, operation::kLogStdoutBytes));
  std::string_view text = trim_end(decoded);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      out += "\xE2\x90\x80";  // U+2400 SYMBOL FOR NULL
    } else {
      out += c;
    }
  }
  return out;
}

ChildCommand build_git_command(const GitInvocation& invocation, bool low_priority) {
  ChildCommand command;
  if (low_priority) {
    command.program = "nice";
    command.args = {"-n", "19", "git"};
  } else {
    command.program = "git";
  }
  if (invocation.background) command.env.emplace_back("LC_ALL", "C");
  // git (and nice before it) searches the PATH in the repository's folder: its empty and
  // relative entries would run a program the repository holds.
  if (const auto& path = login_path()) {
    command.env.emplace_back("PATH", *path);
  } else if (const char* inherited = std::getenv("PATH")) {
    std::string safe = zorv_base::absolute_path_value(inherited);
    if (safe.empty()) safe = zorv_base::kDefaultPath;
    if (safe != inherited) command.env.emplace_back("PATH", std::move(safe));
  }
  command.args.insert(command.args.end(), invocation.args.begin(), invocation.args.end());
  command.folder = invocation.folder;
  return command;
}

void detail::signal_process_group_with(const std::string& kill_program, Signal signal, const Child& child) {
  ChildCommand command;
  command.program = kill_program;
  command.args = {"-s", signal_name(signal), "--", "-" + std::to_string(child.pid)};
  auto killer = start_child(command);
  if (killer) {
    wait_child(*killer);
    return;
  }
  if (!child.waited) ::kill(child.pid, SIGKILL);
}

void signal_process_group(Signal signal, const Child& child) {
  detail::signal_process_group_with("kill", signal, child);
}

std::expected<GitOutput, GitError> run_git(const GitInvocation& invocation, operation::CommandLog& log,
                                           const GitRunOptions& options, CancelToken& token,
                                           const StderrCallback& on_stderr) {
  uint64_t id = log.begin("git", invocation.args, invocation.folder, invocation.background);
  auto start = std::chrono::steady_clock::now();

  ChildCommand command = build_git_command(invocation, invocation.low_priority);
  command.env.insert(command.env.end(), options.env.begin(), options.env.end());
  command.stdin_mode = options.stdin_bytes ? StreamMode::Pipe : StreamMode::Null;
  command.stdout_mode = StreamMode::Pipe;
  command.stderr_mode = StreamMode::Pipe;
  command.own_process_group = true;
  auto started = start_recorded([&] { return start_git(std::move(command), invocation); }, invocation.folder, true);
  if (!started) return std::unexpected(not_started(log, id, invocation, started.error()));
  Child child = std::move(started->child);
  ChildRecord record = std::move(started->record);

  uint64_t run = g_next_run.fetch_add(1);
  bool threads_started = true;
  if (options.stdin_bytes) {
    auto input = std::make_shared<std::string>(*options.stdin_bytes);
    auto fd = std::make_shared<UniqueFd>(std::move(child.stdin_pipe));
    threads_started = zorv_base::spawn_detached("zorv-git-io", [input, fd] {
      write_all(fd->get(), *input);
      fd->reset();
    });
    if (!threads_started) child.stdin_pipe = std::move(*fd);
  }
  threads_started = threads_started && spawn_reader(child.stdout_pipe, GitIoMessage::Kind::Stdout, run, token.sender());
  threads_started = threads_started && spawn_reader(child.stderr_pipe, GitIoMessage::Kind::Stderr, run, token.sender());
  if (!threads_started) {
    signal_process_group(Signal::Kill, child);
    child.stdin_pipe.reset();
    wait_child(child);
    record.forget();
    return std::unexpected(
        not_started(log, id, invocation, std::make_error_code(std::errc::resource_unavailable_try_again)));
  }

  std::string out;
  std::string err;
  int open_streams = 2;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  int step = 0;
  std::optional<std::chrono::system_clock::time_point> killed_at;
  auto begin_cancelling = [&] {
    signal_process_group(Signal::Int, child);
    deadline = std::chrono::steady_clock::now() + options.kill_grace;
    step = 0;
  };
  if (token.cancelled()) begin_cancelling();
  while (open_streams > 0) {
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      if (step == 2) break;  // descendants keep the pipes open: stop waiting for them
      if (step == 1) killed_at = std::chrono::system_clock::now();
      signal_process_group(step == 0 ? Signal::Term : Signal::Kill, child);
      deadline = std::chrono::steady_clock::now() + options.kill_grace;
      ++step;
      continue;
    }
    GitIoMessage message;
    auto received = token.receive(deadline, message);
    if (received == CancelToken::Recv::Disconnected) break;
    if (received == CancelToken::Recv::Timeout) continue;
    switch (message.kind) {
      case GitIoMessage::Kind::Stdout:
        if (message.run == run) out += message.bytes;
        break;
      case GitIoMessage::Kind::Stderr:
        if (message.run == run) {
          err += message.bytes;
          if (on_stderr) on_stderr(message.bytes);
        }
        break;
      case GitIoMessage::Kind::Closed:
        if (message.run == run) --open_streams;
        break;
      case GitIoMessage::Kind::Cancel:
        if (!deadline) {
          token.set_cancelled();
          begin_cancelling();
        }
        break;
    }
  }
  bool signalled = deadline.has_value();
  child.stdin_pipe.reset();
  WaitResult waited = wait_child(child);
  // A child that needed KILL had no chance to remove its lock files.
  if (killed_at) (void)record.remove_left_locks(*killed_at);
  record.forget();

  GitOutput output;
  output.code = waited.exit_code();
  output.stderr_text = decode_stderr(err);
  output.killed = signalled && output.code != 0;
  log.finish(id, operation::CommandFinished{output.stderr_text, log_excerpt(out), output.code, since(start)});
  output.stdout_bytes = std::move(out);
  return output;
}

std::expected<std::string, GitError> capture_git(const GitInvocation& invocation, operation::CommandLog& log) {
  uint64_t id = log.begin("git", invocation.args, invocation.folder, invocation.background);
  auto start = std::chrono::steady_clock::now();
  ChildCommand command = build_git_command(invocation, invocation.low_priority);
  command.stdout_mode = StreamMode::Pipe;
  command.stderr_mode = StreamMode::Pipe;
  auto started = start_recorded([&] { return start_git(std::move(command), invocation); }, invocation.folder, false);
  if (!started) return std::unexpected(not_started(log, id, invocation, started.error()));
  Child child = std::move(started->child);
  ChildRecord record = std::move(started->record);

  // Both pipes are drained together so that neither can fill up and stall the child.
  std::string out;
  std::string err;
  pollfd fds[2] = {{child.stdout_pipe.get(), POLLIN, 0}, {child.stderr_pipe.get(), POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char buffer[kChunkBytes];
  std::error_code failure;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      failure = {errno, std::generic_category()};
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
  }
  child.stdout_pipe.reset();
  child.stderr_pipe.reset();
  WaitResult waited = wait_child(child);
  record.forget();
  if (failure || !waited.ok) {
    if (!failure) failure = std::make_error_code(std::errc::no_child_process);
    return std::unexpected(not_started(log, id, invocation, failure));
  }

  std::string stderr_text = decode_stderr(err);
  std::optional<int32_t> code = waited.exit_code();
  log.finish(id, operation::CommandFinished{stderr_text, log_excerpt(out), code, since(start)});
  if (waited.raw_status == 0) return out;
  return std::unexpected(GitError::Git{command_text(invocation.args), code, std::move(stderr_text)});
}

}  // namespace zorv_git::cli
