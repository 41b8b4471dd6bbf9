/*
 * Runs git config to compare a repository's configuration with a profile's identity, to change it,
 * and to record which profile the repository belongs to. The functions that change an identity
 * read the local listing once and decide key by key from that snapshot, so a value that is already
 * right costs no further git command. They stop at the first command that fails and leave earlier
 * changes in place. Applying and claiming record the profile last, so a failure on the way leaves
 * the old record standing.
 */
#include "zorv_store/gitconfig/identity.h"

#include "zorv_store/store/paths.h"

namespace zorv_store::gitconfig {

namespace {

// Only the bytes A to Z change, whatever the locale, so the bytes of UTF-8 text pass through as
// they are.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::expected<void, GitConfigError> set_key(const GitLauncher& git, const std::filesystem::path& repo,
                                            std::string_view key, const std::string& value) {
  auto ok = git.run(repo, {"config", "--local", std::string(key), value});
  if (!ok) return std::unexpected(ok.error());
  return {};
}

// Removes every value of the key, where a plain --unset refuses a key with several. Git also
// reports an error when there is nothing to remove, so callers first check that the local listing
// has the key.
std::expected<void, GitConfigError> unset_key(const GitLauncher& git, const std::filesystem::path& repo,
                                              std::string_view key) {
  auto ok = git.run(repo, {"config", "--local", "--unset-all", std::string(key)});
  if (!ok) return std::unexpected(ok.error());
  return {};
}

}  // namespace

std::optional<std::string> ConfigEntries::get(std::string_view key) const {
  std::string want = lower_ascii(key);
  // Git lists the local file after the global one, so a key set in both appears twice and the
  // search from the back finds the local value, the one in force.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first == want) return it->second;
  }
  return std::nullopt;
}

std::expected<ConfigEntries, GitConfigError> list(const GitLauncher& git, const std::filesystem::path& repo,
                                                  bool local_only) {
  std::vector<std::string> args{"config", "--null", "--list"};
  if (local_only) args.emplace_back("--local");
  auto out = git.run(repo, args);
  if (!out) return std::unexpected(out.error());
  ConfigEntries entries;
  std::string_view rest = *out;
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    std::string_view piece = rest.substr(0, nul);
    // An entry is the key, a newline and the value, closed by a NUL. Only the first newline
    // splits, so a value of several lines stays whole; a key written without a value has no
    // newline and is stored with an empty one.
    size_t nl = piece.find('\n');
    if (nl == std::string_view::npos) {
      entries.entries.emplace_back(std::string(piece), std::string());
    } else {
      entries.entries.emplace_back(std::string(piece.substr(0, nl)), std::string(piece.substr(nl + 1)));
    }
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return entries;
}

std::expected<IdentityCheck, GitConfigError> check_identity(const GitLauncher& git, const std::filesystem::path& repo,
                                                            const Identity& identity) {
  // Every scope is read, so a value inherited from the global file counts as a match. Keys the
  // identity leaves open are skipped, and a wanted key that is set nowhere is reported without a
  // current value.
  auto entries = list(git, repo, false);
  if (!entries) return std::unexpected(entries.error());
  IdentityCheck check;
  for (IdentityKey key : kIdentityKeys) {
    auto wanted = identity.wanted(key);
    if (!wanted) continue;
    auto current = entries->get(git_key(key));
    if (current != wanted) check.push_back({key, *wanted, current});
  }
  return check;
}

std::expected<void, GitConfigError> apply_identity(const GitLauncher& git, const std::filesystem::path& repo,
                                                   const Profile& profile) {
  auto entries = list(git, repo, true);
  if (!entries) return std::unexpected(entries.error());
  for (IdentityKey key : kIdentityKeys) {
    auto wanted = profile.identity.wanted(key);
    auto current = entries->get(git_key(key));
    if (wanted && wanted != current) {
      if (auto ok = set_key(git, repo, git_key(key), *wanted); !ok) return ok;
    } else if (!wanted && current) {
      if (auto ok = unset_key(git, repo, git_key(key)); !ok) return ok;
    }
  }
  return set_profile_key(git, repo, *entries, profile.id);
}

std::expected<void, GitConfigError> update_identity(const GitLauncher& git, const std::filesystem::path& repo,
                                                    std::string_view profile_id, const Identity& old_identity,
                                                    const Identity& new_identity) {
  auto entries = list(git, repo, true);
  if (!entries) return std::unexpected(entries.error());
  if (entries->get(kProfileKey) != std::optional<std::string>(std::string(profile_id))) return {};
  for (IdentityKey key : kIdentityKeys) {
    auto wanted = new_identity.wanted(key);
    auto current = entries->get(git_key(key));
    if (wanted) {
      if (wanted != current) {
        if (auto ok = set_key(git, repo, git_key(key), *wanted); !ok) return ok;
      }
    } else if (current && old_identity.wanted(key) == current) {
      if (auto ok = unset_key(git, repo, git_key(key)); !ok) return ok;
    }
  }
  return {};
}

std::expected<std::optional<std::string>, GitConfigError> claim_repo(const GitLauncher& git,
                                                                     const std::filesystem::path& repo,
                                                                     const Profile& claiming,
                                                                     const std::vector<ProfilePtr>& profiles) {
  auto entries = list(git, repo, true);
  if (!entries) return std::unexpected(entries.error());
  auto recorded = entries->get(kProfileKey);
  if (recorded) {
    for (const ProfilePtr& p : profiles) {
      if (p->id != *recorded) continue;
      for (const auto& listed : p->repos) {
        if (store::same_path(listed, repo)) {
          // Another profile that still lists the repository keeps it, and its id is returned with
          // nothing written. An empty result means that the repository belongs to the claiming
          // profile.
          if (*recorded != claiming.id) return recorded;
          return std::optional<std::string>();
        }
      }
      break;
    }
  }
  // Values the claiming profile doesn't want are removed only when another profile was recorded;
  // in a repository without a record they are kept.
  bool switching = recorded && *recorded != claiming.id;
  for (IdentityKey key : kIdentityKeys) {
    auto wanted = claiming.identity.wanted(key);
    auto current = entries->get(git_key(key));
    if (wanted && wanted != current) {
      if (auto ok = set_key(git, repo, git_key(key), *wanted); !ok) return std::unexpected(ok.error());
    } else if (!wanted && current && switching) {
      if (auto ok = unset_key(git, repo, git_key(key)); !ok) return std::unexpected(ok.error());
    }
  }
  if (auto ok = set_profile_key(git, repo, *entries, claiming.id); !ok) return std::unexpected(ok.error());
  return std::optional<std::string>();
}

std::expected<void, GitConfigError> set_profile_key(const GitLauncher& git, const std::filesystem::path& repo,
                                                    const ConfigEntries& entries, std::string_view profile_id) {
  if (entries.get(kProfileKey) == std::optional<std::string>(std::string(profile_id))) return {};
  return set_key(git, repo, kProfileKey, std::string(profile_id));
}

std::expected<std::string, GitConfigError> repo_root(const GitLauncher& git, const std::filesystem::path& path) {
  auto top = git.run(path, {"rev-parse", "--show-toplevel"});
  if (!top) {
    // A bare repository has no top folder, so the first command fails there and the git folder is
    // used. If both fail, the first error is returned.
    auto git_dir = git.run(path, {"rev-parse", "--absolute-git-dir"});
    if (!git_dir) return std::unexpected(top.error());
    top = std::move(git_dir);
  }
  std::string root = std::move(*top);
  while (!root.empty() && (root.back() == '\n' || root.back() == '\r')) root.pop_back();
  return root;
}

}  // namespace zorv_store::gitconfig
