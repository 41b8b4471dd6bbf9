#pragma once

#include <optional>
#include <string>

#include "zorv_git/operation/runner/command_log.h"

namespace zorv_app::command_log {

// What "Copy output" copies: none while the command runs; the error when it could not start;
// standard error and the kept start of standard output (each only when not empty), joined by
// one line feed, or none when both are empty.
std::optional<std::string> output_text(const zorv_git::operation::CommandRecord& record);

}  // namespace zorv_app::command_log
