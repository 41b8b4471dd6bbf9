#include "zorv_app/paths/paths.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace zorv_app::paths {

std::filesystem::path canonicalize_or_keep(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // realpath would read only up to the NUL and resolve another path.
  if (text.find('\0') != std::string::npos) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return path;
  return std::filesystem::path(resolved.get());
}

}  // namespace zorv_app::paths
