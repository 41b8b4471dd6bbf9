/*
 * Turns a command's record into the one text to copy, by how the command ended.
 */
#include "zorv_app/command_log/output_text.h"

#include <variant>

namespace zorv_app::command_log {

using zorv_git::operation::CommandFinished;
using zorv_git::operation::CommandStartFailed;

std::optional<std::string> output_text(const zorv_git::operation::CommandRecord& record) {
  if (!record.finish) return std::nullopt;
  if (const auto* failed = std::get_if<CommandStartFailed>(&*record.finish)) return failed->message;
  const auto& done = std::get<CommandFinished>(*record.finish);
  std::string text = done.stderr_text;
  if (!done.stdout_excerpt.empty()) {
    // With no standard error the excerpt starts the text, without a line feed before it.
    if (!text.empty()) text += '\n';
    text += done.stdout_excerpt;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace zorv_app::command_log
