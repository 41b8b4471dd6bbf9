#pragma once

#include <cstdint>

namespace zorv_git::refresh {

// One byte of change bits, shared by the operation runner (what a request may change) and the
// refresh loop (what the file system says changed).
struct ChangeFlags {
  static constexpr uint8_t REFS = 1;      // refs, HEAD, configuration, in-progress state files
  static constexpr uint8_t INDEX = 2;     // the index of this work tree
  static constexpr uint8_t WORKTREE = 4;  // work-tree files or ignore rules

  uint8_t bits = 0;

  bool contains(uint8_t flag) const { return (bits & flag) != 0; }
  bool operator==(const ChangeFlags&) const = default;
};

}  // namespace zorv_git::refresh
