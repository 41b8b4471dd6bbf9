#pragma once

// Where HEAD is: on a branch, detached at a commit, on a branch without commits, or unreadable.

#include <git2.h>

#include <cstdint>
#include <string>

#include "zorv_git/oid.h"

namespace zorv_git::refs_view {

struct HeadState {
  enum class Kind : uint8_t { Branch = 0, Detached, Unborn, Unreadable };

  Kind kind = Kind::Unreadable;
  std::string name;  // Branch and Unborn: the branch's short name
  Oid id;            // Detached: the commit

  static HeadState branch(std::string name) { return {Kind::Branch, std::move(name), {}}; }
  static HeadState detached(Oid id) { return {Kind::Detached, {}, id}; }
  static HeadState unborn(std::string name) { return {Kind::Unborn, std::move(name), {}}; }
  static HeadState unreadable() { return {}; }

  bool is_branch() const { return kind == Kind::Branch; }
  bool is_unborn() const { return kind == Kind::Unborn; }

  // Same variant, and the same name (byte for byte) or id.
  bool operator==(const HeadState& other) const;
  std::string debug() const;
};

// The HEAD state of an opened repository.
HeadState read_head(git_repository* repo);

}  // namespace zorv_git::refs_view
