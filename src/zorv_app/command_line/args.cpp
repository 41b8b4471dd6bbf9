#include "zorv_app/command_line/args.h"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

#include "zorv_base/log.h"
#include "zorv_base/utf8.h"

namespace zorv_app::command_line {

std::string ArgsError::message() const {
  if (kind == Kind::UnknownOption) return fmt::format("unknown option \"{}\"", argument);
  return fmt::format("only one repository can be opened, but \"{}\" was given as well", argument);
}

std::string ArgsError::debug() const {
  if (kind == Kind::UnknownOption) return fmt::format("UnknownOption {{ option: {} }}", zorv_base::log::debug_form(argument));
  return fmt::format("SecondRepo {{ extra: {} }}", zorv_base::log::debug_form(argument));
}

std::expected<Args, ArgsError> Args::parse(std::chrono::steady_clock::time_point started,
                                           std::span<const std::string_view> arguments, bool quit_after_first_rows) {
  Args args;
  args.started = started;
  args.quit_after_first_rows = quit_after_first_rows;
  for (auto argument : arguments) {
    if (argument == "--bench") {
      args.bench = true;
      continue;
    }
    std::string text = zorv_base::lossy_utf8(argument);
    if (!text.empty() && text.front() == '-') return std::unexpected(ArgsError{ArgsError::Kind::UnknownOption, text});
    if (args.repo) return std::unexpected(ArgsError{ArgsError::Kind::SecondRepo, text});
    args.repo = std::string(argument);
  }
  return args;
}

std::expected<Args, ArgsError> Args::parse(std::chrono::steady_clock::time_point started, int argc,
                                           const char* const* argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parse(started, arguments, std::getenv("ZORV_QUIT_AFTER_FIRST_ROWS") != nullptr);
}

std::string error_report(const ArgsError& error) {
  return fmt::format("Error: {}\n\nCaused by:\n    {}\n", kUsage, error.message());
}

}  // namespace zorv_app::command_line
