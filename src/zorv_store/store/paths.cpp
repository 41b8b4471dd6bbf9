/*
 * Compares paths by their components instead of their raw bytes. Splitting is purely textual, and
 * both the equality and the ordering build on it, so they agree on which spellings are equal. Only
 * same_path asks the file system, and only after the textual comparison has failed.
 */
#include "zorv_store/store/paths.h"

#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <optional>

#include "zorv_base/utf8.h"

namespace zorv_store::store {

std::vector<std::string> path_components(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::vector<std::string> out;
  size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.emplace_back("/");
    i = 1;
  }
  // The bound includes s.size() so that "a/" ends with an empty part, which is skipped like those
  // between doubled separators. "/a//./b/" gives "/", "a", "b", while "./a" keeps its ".".
  while (i <= s.size()) {
    size_t next = s.find('/', i);
    if (next == std::string::npos) next = s.size();
    std::string part = s.substr(i, next - i);
    bool leading = out.empty();
    if (!part.empty() && (part != "." || leading)) out.push_back(std::move(part));
    i = next + 1;
  }
  return out;
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() || path_components(a) == path_components(b);
}

namespace {

// realpath allocates the result with malloc, so the pointer must be released with free. It fails
// for a path that does not exist.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& p) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(p.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::filesystem::path(real.get());
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (same_components(a, b)) return true;
  auto ra = resolved(a);
  auto rb = resolved(b);
  return ra && rb && same_components(*ra, *rb);
}

bool PathLess::operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
  return path_components(a) < path_components(b);
}

std::string display_path(const std::filesystem::path& path) { return zorv_base::lossy_utf8(path.native()); }

}  // namespace zorv_store::store
