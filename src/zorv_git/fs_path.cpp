/*
 * Tidies folder paths, falling back to a usable value instead of failing.
 */
#include "zorv_git/fs_path.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace zorv_git {

// Null gives an empty path, and "/" alone keeps its slash.
std::filesystem::path without_trailing_slash(const char* path) {
  std::string s = path ? path : "";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  // realpath allocates this buffer with malloc, so it must go back through free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::filesystem::path(real.get()) : path;
}

}  // namespace zorv_git
