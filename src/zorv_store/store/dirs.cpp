/*
 * Works out the store's folders from the environment and converts paths between their shown and
 * their absolute form. `from_env` settles the home folder first, because both base folders fall
 * back to places below it. `tilde_path` and `expand_path` go opposite ways with that same home;
 * without one, the first leaves paths unshortened and the second refuses `~`.
 */
#include "zorv_store/store/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "zorv_base/utf8.h"
#include "zorv_store/store/paths.h"

namespace zorv_store::store {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> password_home() {
  // `sysconf` gives -1 when it has no size to offer, hence the start at 512 bytes; ERANGE means
  // the buffer was too small, and it doubles until the entry fits.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size < 0 ? 512 : static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    // `pw_dir` points into `buffer`, so it is copied before that goes away.
    return std::string(found->pw_dir);
  }
}

std::filesystem::path base_folder(const char* variable, const std::filesystem::path& fallback) {
  auto value = env(variable);
  if (value && !value->empty() && (*value)[0] == '/') return *value;
  return fallback;
}

}  // namespace

std::expected<Dirs, StoreError> Dirs::from_env() {
  auto home = env("HOME");
  // Only an unset or empty HOME leads to the password database; a relative one is an error.
  if (!home || home->empty()) home = password_home();
  if (!home || home->empty() || (*home)[0] != '/') return std::unexpected(StoreError::HomeMissing{});
  std::filesystem::path h = *home;
  Dirs dirs;
  dirs.config = base_folder("XDG_CONFIG_HOME", h / ".config") / kProductFolder;
  dirs.state = base_folder("XDG_STATE_HOME", h / ".local/state") / kProductFolder;
  dirs.home = h;
  return dirs;
}

std::filesystem::path Dirs::profile_path(std::string_view stem) const {
  return profiles_dir() / (std::string(stem) + ".toml");
}

std::optional<std::string> Dirs::tilde_path(const std::filesystem::path& path) const {
  if (home) {
    std::vector<std::string> h = path_components(*home);
    std::vector<std::string> p = path_components(path);
    // Whole components are compared, so `/home/user2` is not inside `/home/u`; the size check
    // keeps `std::equal` within `p`.
    if (p.size() >= h.size() && std::equal(h.begin(), h.end(), p.begin())) {
      if (p.size() == h.size()) return std::string("~");
      std::string rest;
      for (size_t i = h.size(); i < p.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += p[i];
      }
      if (!zorv_base::is_valid_utf8(rest)) return std::nullopt;
      return "~/" + rest;
    }
  }
  if (!zorv_base::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

std::optional<std::filesystem::path> Dirs::expand_path(std::string_view text) const {
  std::filesystem::path result;
  if (text == "~" || text.starts_with("~/")) {
    if (!home) return std::nullopt;
    result = *home;
    // `/=` with an absolute right side drops the left one: without the stripping, `~//etc` would
    // give `/etc`.
    std::string_view rest = text.substr(1);
    while (rest.starts_with("/")) rest.remove_prefix(1);
    if (!rest.empty()) result /= std::string(rest);
  } else {
    result = std::string(text);
  }
  if (result.empty() || result.native()[0] != '/') return std::nullopt;
  return result;
}

}  // namespace zorv_store::store
