/*
 * Derives a short label from the components of a path; the disk is not consulted, so links and
 * ".." stay unresolved.
 */
#include "zorv_app/repo/display_name.h"

#include <vector>

#include "zorv_base/utf8.h"

namespace zorv_app::repo {

std::string display_name(const std::filesystem::path& path) {
  // The named components, with the root, empty ones (trailing separators) and "." left out.
  std::vector<std::string> names;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == "/" || text == ".") continue;
    names.push_back(text);
  }
  std::string name;
  if (!names.empty() && names.back() != "..") {
    name = names.back();
    // "/srv/.git" gives "srv"; a lone ".git" or "../.git" leaves the name empty, so the whole path
    // is shown.
    if (name == ".git") name = names.size() >= 2 && names[names.size() - 2] != ".." ? names[names.size() - 2] : "";
  }
  // The size check keeps a name of just ".git" from becoming empty.
  if (name.size() > 4 && name.ends_with(".git")) name.resize(name.size() - 4);
  return zorv_base::lossy_utf8(name.empty() ? path.native() : name);
}

}  // namespace zorv_app::repo
