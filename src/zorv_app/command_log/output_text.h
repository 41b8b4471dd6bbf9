#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv_app::command_log {

// What output_text reads of a command-log record: its outcome and the texts that come with it.
struct RecordOutput {
  enum class State { Running, NotStarted, Finished };
  State state = State::Running;
  std::string_view error;         // NotStarted: why
  std::string_view stderr_text;   // Finished
  std::string_view stdout_start;  // Finished: the start of standard output that the log keeps
};

// What "Copy output" copies: none while the command runs; the error when it could not start;
// standard error and the kept start of standard output (each only when not empty), joined by
// one line feed, or none when both are empty.
std::optional<std::string> output_text(const RecordOutput& record);

}  // namespace zorv_app::command_log
