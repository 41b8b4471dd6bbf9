#pragma once

// The command log: every git child the system starts, with its folder, start time, origin
// (user or background) and, once it ended, its outcome and an excerpt of its output. It keeps
// the latest records up to its capacity and publishes the whole list after every change.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zorv_git/refresh/result_cell.h"

namespace zorv_git::operation {

// The most standard-error bytes a record keeps.
inline constexpr size_t kLogStderrBytes = 16384;
// The most standard-output bytes a record's excerpt is made from.
inline constexpr size_t kLogStdoutBytes = 4096;

struct CommandFinished {
  std::string stderr_text;
  std::string stdout_excerpt;
  std::optional<int32_t> exit_code;  // absent when the child ended by a signal
  std::chrono::nanoseconds duration{0};
};

struct CommandStartFailed {
  std::string message;
};

using CommandFinish = std::variant<CommandFinished, CommandStartFailed>;

struct CommandRecord {
  uint64_t id = 0;
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path folder;
  std::chrono::system_clock::time_point started;
  bool background = false;
  std::optional<CommandFinish> finish;  // absent while the command runs

  // The command as one line a POSIX shell can run, optionally with "-C <folder>".
  std::string shell_line(bool with_folder) const;
  // The command as one readable line, without quoting.
  std::string plain_line() const;
};

using CommandRecords = std::vector<std::shared_ptr<const CommandRecord>>;

// A text quoted for a POSIX shell: unchanged when made only of safe characters, else in
// single quotes.
std::string shell_quote(std::string_view text);

class CommandLog {
 public:
  // A capacity of 0 is taken as 1.
  static std::shared_ptr<CommandLog> create(size_t capacity);

  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // Opens a running record and returns its id. Credentials in the arguments are redacted.
  uint64_t begin(std::string program, const std::vector<std::string>& args, std::filesystem::path folder,
                 bool background);
  // Completes the record with `id`; does nothing when it was dropped to make room.
  void finish(uint64_t id, CommandFinish finish);

  // A reader of the published record list, oldest first.
  refresh::ResultReader<CommandRecords> reader() const;
  CommandRecords records() const;
  size_t capacity() const { return capacity_; }

 private:
  explicit CommandLog(size_t capacity);
  void publish_locked();

  mutable std::mutex lock_;
  std::deque<std::shared_ptr<const CommandRecord>> records_;
  uint64_t next_id_ = 1;
  size_t capacity_;
  refresh::ResultCell<CommandRecords> cell_;
};

}  // namespace zorv_git::operation
