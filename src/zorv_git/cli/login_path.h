#pragma once

// When the program was not started from a terminal, its PATH is often the desktop session's
// bare one. The probe asks the user's login shell, once per process, for the PATH it sets up,
// and git children get that value.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_git::cli {

inline constexpr std::string_view kLoginPathMarker = "__ZORV_LOGIN_PATH__";
inline constexpr std::string_view kDefaultLoginShell = "/bin/zsh";
inline constexpr std::chrono::milliseconds kLoginProbeDeadline{5000};

struct LoginProbeSettings {
  std::optional<std::string> term;   // the value of TERM, absent when unset
  std::optional<std::string> shell;  // the value of SHELL, absent when unset
  std::chrono::milliseconds deadline = kLoginProbeDeadline;
};

// The shell to ask: SHELL, or the default when it is unset or empty.
std::string login_shell(const std::optional<std::string>& shell);

// The PATH value in the shell's output: the line after the last marker line, trimmed, with
// only its absolute folders; absent when there is none or no absolute folder is left.
std::optional<std::string> parse_login_path_output(std::string_view output);

// Runs the probe on the calling thread, with TERM and SHELL from the environment.
std::optional<std::string> probe_login_path();
std::optional<std::string> probe_login_path(const LoginProbeSettings& settings);

// The login PATH, probed on first use; concurrent callers wait for the one probe.
const std::optional<std::string>& login_path();

// Starts the detached "login-path" thread that probes at start-up. False when it could not start.
bool start_login_path_probe();

// At quit: a probe under way ends now (its shell and what the shell started are killed), and
// none starts from now on; the probe gives no value.
void end_login_path_probe();

namespace detail {
// Probes run again after end_login_path_probe, for tests.
void reopen_login_path_probe_for_test();
}  // namespace detail

}  // namespace zorv_git::cli
