#pragma once

// Paths compared as paths: component by component, the way the store's records and the
// profiles' repository lists match them.

#include <filesystem>
#include <string>
#include <vector>

namespace zorv_store::store {

// The components of a path: "/" first for an absolute path, then every name. Repeated
// separators, a trailing separator and "." (other than a leading one) do not count; ".." is
// kept as a name and not resolved.
std::vector<std::string> path_components(const std::filesystem::path& path);

// Equal bytes, or the same components.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether two paths name the same place: the same components, or else the same components
// once both are resolved with realpath. A path that cannot be resolved is never the same.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Orders paths by their components, so that maps keyed by path see "/a/" and "/a" as one.
struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

// A path as display text: bytes that are not valid UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace zorv_store::store
