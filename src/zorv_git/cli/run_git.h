#pragma once

// Running `git`: every change the system makes to a repository is a git child started here.
// run_git is the full runner of the operation steps (own process group, input fed and output
// read on "zorv-git-io" threads, standard error handed over as it arrives, cancellation by
// signalling the group); capture_git runs a background command to completion.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/cli/cancel.h"
#include "zorv_git/cli/process.h"
#include "zorv_git/error.h"
#include "zorv_git/operation/command_log.h"

namespace zorv_git::cli {

// How to run git once.
struct GitInvocation {
  std::filesystem::path folder;   // the child's working folder
  std::vector<std::string> args;  // after "git"
  bool background = false;        // LC_ALL=C, and logged as a background command
  bool low_priority = false;      // started through "nice -n 19"
};

struct GitRunOptions {
  std::optional<std::string> stdin_bytes;  // absent: standard input is the null device
  EnvPairs env;                            // applied after the builder's own variables
  std::chrono::nanoseconds kill_grace = std::chrono::seconds(2);
};

struct GitOutput {
  std::string stdout_bytes;     // unaltered
  std::string stderr_text;      // decoded with U+FFFD, trailing white space removed
  std::optional<int32_t> code;  // the exit status after a normal exit
  bool killed = false;          // cancellation signals were sent and the child did not exit 0

  bool success() const { return code == 0; }
};

enum class Signal : uint8_t { Int, Term, Kill };

// The child command: "git", or "nice -n 19 git" with `low_priority`, with LC_ALL=C for a
// background run, PATH from the login-shell probe when it found one, the arguments and the
// working folder.
ChildCommand build_git_command(const GitInvocation& invocation, bool low_priority);

using StderrCallback = std::function<void(std::string_view chunk)>;

// Runs git to its end. The callback gets each standard-error chunk on the calling thread, in
// arrival order. A child that could not be started gives GitError GitNotStarted.
std::expected<GitOutput, GitError> run_git(const GitInvocation& invocation, operation::CommandLog& log,
                                           const GitRunOptions& options, CancelToken& token,
                                           const StderrCallback& on_stderr);

// Runs git without input, reads both outputs and gives standard output when the exit status
// is 0; otherwise GitError Git (or GitNotStarted).
std::expected<std::string, GitError> capture_git(const GitInvocation& invocation, operation::CommandLog& log);

// Sends the signal to the child's process group through the "kill" program; when that
// program cannot be started, the child alone is killed with SIGKILL.
void signal_process_group(Signal signal, const Child& child);

// Standard error as GitOutput holds it: decoded, trailing white space removed, credentials
// redacted (git echoes some addresses as they were given).
std::string decode_stderr(std::string_view bytes);
// The command-log excerpt of standard output: its first 4096 bytes decoded, trailing white
// space removed, NUL shown as U+2400.
std::string log_excerpt(std::string_view stdout_bytes);

namespace detail {
// signal_process_group with the kill program named.
void signal_process_group_with(const std::string& kill_program, Signal signal, const Child& child);
}  // namespace detail

}  // namespace zorv_git::cli
