#pragma once

// The command line: at most one repository path, "--bench" and "--help", with the start instant
// that every start-up timing is measured from.

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorv_app::command_line {

inline constexpr std::string_view kUsage =
    "usage: zorv [<repo>] [--bench]   (without <repo>, the repo that was open last)";

// What `zorv --help` prints on standard output: the usage line, the options and the environment
// variables the program reads.
std::string help_text();

struct ArgsError {
  enum class Kind : uint8_t { UnknownOption, SecondRepo };
  Kind kind;
  std::string argument;  // the argument as text, invalid UTF-8 replaced

  std::string message() const;
  std::string debug() const;
};

struct Args {
  std::optional<std::string> repo;  // the raw bytes of the argument
  std::chrono::steady_clock::time_point started;
  bool bench = false;
  bool help = false;  // "--help" or "-h" anywhere: print help_text() and start nothing
  bool quit_after_first_rows = false;

  // `arguments` without the program name; `quit_after_first_rows` tells whether
  // ZORV_QUIT_AFTER_FIRST_ROWS exists.
  static std::expected<Args, ArgsError> parse(std::chrono::steady_clock::time_point started,
                                              std::span<const std::string_view> arguments,
                                              bool quit_after_first_rows);
  // The process's own arguments and environment.
  static std::expected<Args, ArgsError> parse(std::chrono::steady_clock::time_point started, int argc,
                                              const char* const* argv);
};

// What a command-line error prints to standard error: "Error: " and the usage line, a blank
// line, "Caused by:" and the error indented by four spaces.
std::string error_report(const ArgsError& error);

}  // namespace zorv_app::command_line
