#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "zorv_git/error.h"

namespace zorv_git::operation {

// Where a push of the checked-out branch goes.
struct PushTarget {
  std::string branch;  // also a branch without commits
  std::string remote;
  std::optional<std::string> upstream;  // "remote/branch", when configured

  bool operator==(const PushTarget&) const = default;
};

class PushTargetError {
 public:
  struct Git {
    GitError error;
  };
  struct Detached {};
  struct NoRemote {};
  using Variant = std::variant<Git, Detached, NoRemote>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> PushTargetError(V&& value)
      : value_(std::forward<V>(value)) {}  // NOLINT: each variant converts

  const Variant& value() const { return value_; }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value_);
  }
  std::string message() const;
  std::string debug() const;

 private:
  Variant value_;
};

// The checked-out branch, the remote a push goes to (push configuration, else the branch's
// remote, else "origin" or the first remote by name) and the branch's upstream.
std::expected<PushTarget, PushTargetError> push_target(const std::filesystem::path& work_tree);

}  // namespace zorv_git::operation
