#pragma once

#include <cstdint>
#include <string>

#include "zorv_git/oid.h"

namespace zorv_git::operation {

// What a merge, rebase or reset goes to.
struct IntegrateTarget {
  enum class Kind : uint8_t { Branch = 0, RemoteBranch = 1, Commit = 2 };

  Kind kind = Kind::Branch;
  std::string name;  // Branch: a local branch; RemoteBranch: the remote's name, "/", the branch
  Oid id;            // Commit

  static IntegrateTarget branch(std::string name) { return {Kind::Branch, std::move(name), {}}; }
  static IntegrateTarget remote_branch(std::string name) { return {Kind::RemoteBranch, std::move(name), {}}; }
  static IntegrateTarget commit(Oid id) { return {Kind::Commit, {}, id}; }

  // The name, or the commit's first 7 hexadecimal digits.
  std::string label() const { return kind == Kind::Commit ? id.short_hex() : name; }
  // The name, or all 40 digits of the commit.
  std::string arg() const { return kind == Kind::Commit ? id.hex() : name; }
  // What a fetch refspec takes it from: the full ref name, or the commit's 40 digits.
  std::string source_ref() const {
    switch (kind) {
      case Kind::Branch:
        return "refs/heads/" + name;
      case Kind::RemoteBranch:
        return "refs/remotes/" + name;
      case Kind::Commit:
        break;
    }
    return id.hex();
  }

  bool operator==(const IntegrateTarget&) const = default;
};

}  // namespace zorv_git::operation
