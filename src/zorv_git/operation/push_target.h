#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "zorv_base/variant_error.h"
#include "zorv_git/error.h"

namespace zorv_git::operation {

// Where a push of the checked-out branch goes.
struct PushTarget {
  std::string branch;  // also a branch without commits
  std::string remote;
  std::optional<std::string> upstream;  // "remote/branch", when configured

  bool operator==(const PushTarget&) const = default;
};

struct PushTargetErrorCases {
  struct Git {
    GitError error;
  };
  struct Detached {};
  struct NoRemote {};
  using Variant = std::variant<Git, Detached, NoRemote>;
};

class PushTargetError : public zorv_base::VariantError<PushTargetErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
};

// The checked-out branch, the remote a push goes to (push configuration, else the branch's
// remote, else "origin" or the first remote by name) and the branch's upstream.
std::expected<PushTarget, PushTargetError> push_target(const std::filesystem::path& work_tree);

}  // namespace zorv_git::operation
