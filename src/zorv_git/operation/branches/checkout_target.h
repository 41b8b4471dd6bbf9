#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorv_git/oid.h"

namespace zorv_git::operation {

// What a checkout goes to.
struct CheckoutTarget {
  enum class Kind : uint8_t { Local = 0, Remote = 1, Commit = 2 };

  Kind kind = Kind::Local;
  std::string name;    // Local: the branch; Remote: the branch's name on the remote
  std::string remote;  // Remote
  Oid id;              // Commit

  static CheckoutTarget local(std::string name) { return {Kind::Local, std::move(name), {}, {}}; }
  static CheckoutTarget remote_branch(std::string remote, std::string branch) {
    return {Kind::Remote, std::move(branch), std::move(remote), {}};
  }
  static CheckoutTarget commit(Oid id) { return {Kind::Commit, {}, {}, id}; }

  // The text of operation labels and notices.
  std::string label() const;
  // The git arguments that check the target out. A remote branch gets a local branch of the
  // same name that tracks it.
  std::vector<std::string> checkout_args() const;

  bool operator==(const CheckoutTarget&) const = default;
};

}  // namespace zorv_git::operation
