#pragma once

// A profile's identity in the local Git configuration of the repositories it lists, and the
// key "lorvandel.profile" that records which profile a repository belongs to.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_store/gitconfig/identity_key.h"
#include "zorv_store/gitconfig/launcher.h"
#include "zorv_store/profile/profile.h"

namespace zorv_store::gitconfig {

using profile::Identity;
using profile::Profile;
using profile::ProfilePtr;

// The key under which a repository records its profile.
inline constexpr std::string_view kProfileKey = "lorvandel.profile";

// One configuration listing, in the order git printed it.
struct ConfigEntries {
  std::vector<std::pair<std::string, std::string>> entries;

  // The last value of a key; the key's ASCII letters are compared in lower case, as git
  // prints them.
  std::optional<std::string> get(std::string_view key) const;
};

// "config --null --list", local scope only or every scope.
std::expected<ConfigEntries, GitConfigError> list(const GitLauncher& git, const std::filesystem::path& repo,
                                                  bool local_only);

// One key whose value differs from what the profile wants.
struct IdentityDiff {
  IdentityKey key;
  std::string wanted;
  std::optional<std::string> current;
  bool operator==(const IdentityDiff&) const = default;
};
using IdentityCheck = std::vector<IdentityDiff>;

// The keys of the repository's effective configuration that differ from the identity.
std::expected<IdentityCheck, GitConfigError> check_identity(const GitLauncher& git, const std::filesystem::path& repo,
                                                            const Identity& identity);

// Makes the local configuration hold exactly the profile's values and records the profile.
std::expected<void, GitConfigError> apply_identity(const GitLauncher& git, const std::filesystem::path& repo,
                                                   const Profile& profile);

// After a profile's identity changed: brings a repository that still records the profile up to
// date, removing only values the old identity had set.
std::expected<void, GitConfigError> update_identity(const GitLauncher& git, const std::filesystem::path& repo,
                                                    std::string_view profile_id, const Identity& old_identity,
                                                    const Identity& new_identity);

// Adopts a repository for a profile unless the profile it records still lists it; then that
// profile's id is the result.
std::expected<std::optional<std::string>, GitConfigError> claim_repo(const GitLauncher& git,
                                                                     const std::filesystem::path& repo,
                                                                     const Profile& claiming,
                                                                     const std::vector<ProfilePtr>& profiles);

// Records the profile in the repository unless `entries` show it already.
std::expected<void, GitConfigError> set_profile_key(const GitLauncher& git, const std::filesystem::path& repo,
                                                    const ConfigEntries& entries, std::string_view profile_id);

// The top folder of the repository around `path`, or the git folder of a bare one.
std::expected<std::string, GitConfigError> repo_root(const GitLauncher& git, const std::filesystem::path& path);

}  // namespace zorv_store::gitconfig
