#include "zorv_app/shell/kept_repos.h"

#include <string_view>

namespace zorv_app::shell {

namespace {

// The non-empty components of a path and whether it starts at the root.
std::pair<bool, std::vector<std::string_view>> components(const std::string& text) {
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return {!text.empty() && text.front() == '/', std::move(parts)};
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return components(a.native()) == components(b.native());
}

}  // namespace zorv_app::shell
