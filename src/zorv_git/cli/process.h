#pragma once

// Starting child processes: the program is looked up on the PATH the child will see, every
// descriptor this process makes is close-on-exec, and the child's standard streams are pipes
// or the null device.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zorv_git::cli {

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

enum class StreamMode : uint8_t { Null, Pipe };

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// A child command, not yet started.
struct ChildCommand {
  std::string program;            // a name looked up in the absolute folders of the child's PATH, or a path
  std::vector<std::string> args;  // after the program
  std::optional<std::filesystem::path> folder;
  EnvPairs env;  // applied in order over this process's environment
  StreamMode stdin_mode = StreamMode::Null;
  StreamMode stdout_mode = StreamMode::Null;
  StreamMode stderr_mode = StreamMode::Null;
  bool own_process_group = false;  // the child leads a new group whose id is its pid
};

// A started child. The pipes that were asked for are open in this process.
struct Child {
  pid_t pid = -1;
  bool waited = false;
  UniqueFd stdin_pipe;
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;
};

// The environment a child of `command` gets, as NAME=value entries.
std::vector<std::string> child_environment(const EnvPairs& env);

// The value of `name` in an environment made by child_environment.
std::optional<std::string> environment_value(const std::vector<std::string>& environment, std::string_view name);

// Starts the child. A program that is not found on the PATH gives no_such_file_or_directory.
std::expected<Child, std::error_code> start_child(const ChildCommand& command);

// How a child ended.
struct WaitResult {
  bool ok = false;     // waiting worked
  int raw_status = 0;  // the wait status when ok
  std::optional<int32_t> exit_code() const;
};

// Waits for the child (retrying interrupted waits) and marks it waited.
WaitResult wait_child(Child& child);

}  // namespace zorv_git::cli
