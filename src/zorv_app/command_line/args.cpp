/*
 * Turns the program's arguments into an Args value, or into an error that carries the offending
 * argument. The overload for argc and argv gathers the arguments and one environment variable,
 * then hands them to the other overload, which depends on its parameters alone and can be tested
 * without a process. Parsing goes over the arguments twice, first for help and then for the rest,
 * and stops at the first error.
 */
#include "zorv_app/command_line/args.h"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

#include "zorv_base/log.h"
#include "zorv_base/utf8.h"

namespace zorv_app::command_line {

// Whatever is not UnknownOption is worded as a second repository, here and in debug(), so a new
// kind needs its own branch in both.
std::string ArgsError::message() const {
  if (kind == Kind::UnknownOption) return fmt::format("unknown option \"{}\"", argument);
  return fmt::format("only one repository can be opened, but \"{}\" was given as well", argument);
}

std::string ArgsError::debug() const {
  // Doubled braces print as single ones, giving for example UnknownOption { option: "-" }.
  if (kind == Kind::UnknownOption) return fmt::format("UnknownOption {{ option: {} }}", zorv_base::log::debug_form(argument));
  return fmt::format("SecondRepo {{ extra: {} }}", zorv_base::log::debug_form(argument));
}

std::string help_text() {
  // The single placeholder takes kUsage. A literal brace added to this text must be doubled, or
  // fmt reads it as another placeholder.
  return fmt::format(
      "{}\n"
      "\n"
      "Opens the Git repository in the folder <repo> (or the one that was open last) and shows its\n"
      "history. Every command is in the command palette (Ctrl+K).\n"
      "\n"
      "Options:\n"
      "  --bench      scroll the commit graph for a while, print frame timings and quit\n"
      "  -h, --help   print this text and quit\n"
      "\n"
      "Environment:\n"
      "  ZORV_LOG                    log level on standard error: error, warn (the default), info,\n"
      "                              debug or trace\n"
      "  ZORV_SECOND_INSTANCE        set: start even when another instance is running\n"
      "  ZORV_WINDOW_SIZE            the window's first size, <width>x<height> (1440x900)\n"
      "  ZORV_DISPLAY                builtin: open on the machine's built-in display\n"
      "  ZORV_SHOW                   a screen to open at start (picker, settings:<pane>, palette, ...)\n"
      "  ZORV_UPDATE_FEED            the address of the update feed\n"
      "  ZORV_QUIT_AFTER_FIRST_ROWS  set: quit once the first rows of the history are on screen\n"
      "  ZORV_BENCH_SCROLL_SECONDS   how long --bench scrolls, in seconds\n"
      "  XDG_CONFIG_HOME             settings, key bindings and profiles go in its lorvandel folder\n"
      "                              (~/.config/lorvandel)\n"
      "  XDG_STATE_HOME              state and crash reports go in its lorvandel folder\n"
      "                              (~/.local/state/lorvandel)\n"
      "  SDL_VIDEODRIVER             wayland or x11: the window system to open on\n",
      kUsage);
}

std::expected<Args, ArgsError> Args::parse(std::chrono::steady_clock::time_point started,
                                           std::span<const std::string_view> arguments, bool quit_after_first_rows) {
  Args args;
  args.started = started;
  args.quit_after_first_rows = quit_after_first_rows;
  // Help wins over anything else given with it, as a user asking for it wants only that.
  for (auto argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      args.help = true;
      // Returning before the second pass means that "a b -h" gives help and not an error about the
      // second repository.
      return args;
    }
  }
  for (auto argument : arguments) {
    if (argument == "--bench") {
      args.bench = true;
      continue;
    }
    // The decoded copy serves the check and the error text. The repository keeps the raw bytes,
    // since a path with replaced bytes would name another folder.
    std::string text = zorv_base::lossy_utf8(argument);
    // The test for empty must come first, as front() needs a character. An empty argument
    // therefore counts as a repository, while "-" and "--" are unknown options. A folder whose
    // name starts with a dash can be given as "./-name".
    if (!text.empty() && text.front() == '-') return std::unexpected(ArgsError{ArgsError::Kind::UnknownOption, text});
    if (args.repo) return std::unexpected(ArgsError{ArgsError::Kind::SecondRepo, text});
    args.repo = std::string(argument);
  }
  return args;
}

std::expected<Args, ArgsError> Args::parse(std::chrono::steady_clock::time_point started, int argc,
                                           const char* const* argv) {
  std::vector<std::string_view> arguments;
  // Starts at 1 to skip the program name. The views point into argv, and the repository is copied
  // out of them while parsing.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  // Being set is what counts, so an empty value or "0" turns it on as well.
  return parse(started, arguments, std::getenv("ZORV_QUIT_AFTER_FIRST_ROWS") != nullptr);
}

std::string error_report(const ArgsError& error) {
  return fmt::format("Error: {}\n\nCaused by:\n    {}\n", kUsage, error.message());
}

}  // namespace zorv_app::command_line
