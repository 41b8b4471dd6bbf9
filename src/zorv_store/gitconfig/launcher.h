#pragma once

// How the store runs `git` for its own small needs (reading and writing a repository's local
// configuration): a program found through PATH, run with "-C <repo>" and the arguments, never
// through a shell, with its input empty and its output captured.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "zorv_base/variant_error.h"

namespace zorv_store::gitconfig {

struct GitConfigErrorCases {
  // The process could not be started.
  struct Spawn {
    std::string command;
    std::error_code error;
  };
  // It ended with a non-zero status or by a signal.
  struct Failed {
    std::string command;
    std::string stderr_text;  // lossy UTF-8, trimmed
    bool exited = false;      // false when a signal ended it
    int code = 0;             // the exit code when it exited
  };

  enum class Kind : uint8_t { Spawn = 0, Failed };
  using Variant = std::variant<Spawn, Failed>;
};

class GitConfigError : public zorv_base::VariantError<GitConfigErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
};

// "git -C {} {}": the repository path (lossy) and the arguments joined by single spaces.
std::string command_text(const std::filesystem::path& repo, const std::vector<std::string>& args);

struct GitLauncher {
  std::string program = "git";
  std::vector<std::pair<std::string, std::string>> environment;  // added to the inherited one

  // Runs the program with "-C", `repo` and `args`; its standard output (lossy UTF-8).
  std::expected<std::string, GitConfigError> run(const std::filesystem::path& repo,
                                                 const std::vector<std::string>& args) const;
};

}  // namespace zorv_store::gitconfig
