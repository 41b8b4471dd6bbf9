#include "zorv_app/command_log/output_text.h"

namespace zorv_app::command_log {

std::optional<std::string> output_text(const RecordOutput& record) {
  switch (record.state) {
    case RecordOutput::State::Running:
      return std::nullopt;
    case RecordOutput::State::NotStarted:
      return std::string(record.error);
    case RecordOutput::State::Finished:
      break;
  }
  std::string text(record.stderr_text);
  if (!record.stdout_start.empty()) {
    if (!text.empty()) text += '\n';
    text += record.stdout_start;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace zorv_app::command_log
