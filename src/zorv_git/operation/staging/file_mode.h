#pragma once

#include <cstdint>
#include <string_view>

namespace zorv_git::operation {

// The mode of a file in a patch or an index entry, written as six octal digits.
enum class FileMode : uint8_t { Regular = 0, Executable = 1, Symlink = 2, Submodule = 3 };

constexpr std::string_view file_mode_text(FileMode mode) {
  switch (mode) {
    case FileMode::Executable:
      return "100755";
    case FileMode::Symlink:
      return "120000";
    case FileMode::Submodule:
      return "160000";
    case FileMode::Regular:
      break;
  }
  return "100644";
}

// From an index entry's mode bits: a gitlink has all of 0160000 set; anything unknown is a
// regular file.
constexpr FileMode file_mode_from_bits(uint32_t bits) {
  if ((bits & 0160000) == 0160000) return FileMode::Submodule;
  if (bits == 0120000) return FileMode::Symlink;
  if (bits == 0100755) return FileMode::Executable;
  return FileMode::Regular;
}

}  // namespace zorv_git::operation
