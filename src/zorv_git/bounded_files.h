#pragma once

// How much of a ref name, a message or a configuration line is kept, and the check of the files
// the library reads whole (and copies, once for each handle and snapshot) before a handle on a
// repository is made: one very long line in them would cost many times its size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zorv_git {

// The longest ref name taken. git writes and deletes a ref through a lock file at its path,
// and the system opens no path longer than PATH_MAX: git can change no ref of a longer name,
// so one is damaged.
inline constexpr size_t kMaxRefName = 4096;
// What is kept of a reflog message: one line, shown as a label.
inline constexpr size_t kMaxReflogMessage = 4096;
// What is kept of a message git prepared for the commit of a merge, cherry-pick or revert.
inline constexpr size_t kMaxPreparedMessage = size_t{1} << 20;
// The longest line of a configuration file (with the lines a final backslash joins to it).
inline constexpr size_t kMaxConfigLine = size_t{1} << 20;

// A file that would cost the library many times its size, and why.
struct DamagedFile {
  std::filesystem::path path;
  std::string what;

  std::string message() const;
  std::string debug() const;
};

// Checks the files the library reads whole when it opens the repository at `path` (a work
// tree holding `.git`, or a git folder) and reads through it: HEAD, packed-refs, and the
// configuration files (the repository's, the user's, the system's and what they include). A
// file that holds a ref name longer than kMaxRefName or a line longer than kMaxConfigLine is
// damaged. Each file is read a chunk at a time and once for each change of it; what is not a
// repository is left to the library to refuse.
std::expected<void, DamagedFile> check_library_files(const std::filesystem::path& path);

}  // namespace zorv_git
