#include "zorv_git/operation/runner/command_log.h"

#include "zorv_base/utf8.h"
#include "zorv_git/cli/redact.h"
#include "zorv_git/error.h"

namespace zorv_git::operation {

namespace {

bool is_shell_safe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_=+:,./@%^").find(c) != std::string_view::npos;
}

// The first `max` bytes of the redacted text, redacting no more of it than they need: words
// are redacted one by one, so a start cut after a whole word redacts as the whole text does.
// A hook can print megabytes; the log keeps a few kilobytes of them.
std::string redacted_prefix(std::string_view text, size_t max) {
  for (size_t take = max;; take *= 2) {
    size_t cut = std::min(take, text.size());
    while (cut < text.size() && !cli::ends_address(text[cut])) ++cut;
    std::string redacted = cli::redact_credentials(text.substr(0, cut));
    if (redacted.size() >= max || cut == text.size())
      return std::string(zorv_base::utf8_prefix(redacted, max));
  }
}

}  // namespace

std::string shell_quote(std::string_view text) {
  bool safe = !text.empty();
  for (char c : text) safe = safe && is_shell_safe(c);
  if (safe) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string CommandRecord::shell_line(bool with_folder) const {
  std::string line = shell_quote(program);
  if (with_folder) {
    line += " -C ";
    line += shell_quote(path_text(folder));
  }
  for (const auto& a : args) {
    line += ' ';
    line += shell_quote(a);
  }
  return line;
}

std::string CommandRecord::plain_line() const {
  std::string line = program;
  for (const auto& a : args) {
    line += ' ';
    line += a;
  }
  return line;
}

std::shared_ptr<CommandLog> CommandLog::create(size_t capacity) {
  return std::shared_ptr<CommandLog>(new CommandLog(capacity));
}

CommandLog::CommandLog(size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity),
      cell_(refresh::ResultCell<CommandRecords>::create(CommandRecords{}).first) {}

void CommandLog::publish_locked() { cell_.publish(CommandRecords(records_.begin(), records_.end())); }

uint64_t CommandLog::begin(std::string program, const std::vector<std::string>& args, std::filesystem::path folder,
                           bool background) {
  auto record = std::make_shared<CommandRecord>();
  record->program = std::move(program);
  record->args = cli::redact_credentials(args);
  record->folder = std::move(folder);
  record->started = std::chrono::system_clock::now();
  record->background = background;

  std::lock_guard guard(lock_);
  record->id = next_id_++;
  if (records_.size() >= capacity_) records_.pop_front();
  records_.push_back(std::move(record));
  publish_locked();
  return records_.back()->id;
}

void CommandLog::finish(uint64_t id, CommandFinish finish) {
  if (auto* done = std::get_if<CommandFinished>(&finish)) {
    done->stderr_text = redacted_prefix(done->stderr_text, kLogStderrBytes);
    done->stdout_excerpt = cli::redact_credentials(done->stdout_excerpt);
  } else {
    auto& failed = std::get<CommandStartFailed>(finish);
    failed.message = cli::redact_credentials(failed.message);
  }

  std::lock_guard guard(lock_);
  // Ids are consecutive in the ring, so the record's place follows from its id.
  if (records_.empty() || id < records_.front()->id || id - records_.front()->id >= records_.size()) return;
  auto& entry = records_[id - records_.front()->id];
  auto completed = std::make_shared<CommandRecord>(*entry);
  completed->finish = std::move(finish);
  entry = std::move(completed);
  publish_locked();
}

refresh::ResultReader<CommandRecords> CommandLog::reader() const { return cell_.reader(); }

CommandRecords CommandLog::records() const {
  std::lock_guard guard(lock_);
  return CommandRecords(records_.begin(), records_.end());
}

}  // namespace zorv_git::operation
