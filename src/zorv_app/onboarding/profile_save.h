#pragma once

// What the first-run steps decide without drawing: the entries the Profile step saves and how
// the save job writes them, and the Repositories step's notice.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_store/profile/profile.h"

namespace zorv_app::onboarding {

using zorv_store::profile::Profile;
using zorv_store::profile::ProfileField;

struct SaveEntry {
  ProfileField field = ProfileField::Name;
  std::optional<std::string> text;  // trimmed; none when blank
  bool operator==(const SaveEntry&) const = default;
};

// Unicode white space removed at both ends.
std::string trim_unicode(std::string_view text);

// The three entries, in order: name, identity name, identity e-mail.
std::vector<SaveEntry> save_entries(std::string_view name, std::string_view git_name, std::string_view git_email);

using FieldSetter = std::function<std::expected<void, std::string>(ProfileField, const std::optional<std::string>&)>;

// Writes the entries that change something (an empty name keeps the profile's name); the
// first failure ends the job with its text.
std::optional<std::string> save_profile_fields(const Profile& current, const std::vector<SaveEntry>& entries,
                                               const FieldSetter& set);

// The notice above the repositories: the folders the last add left out, else its error.
std::optional<std::string> repos_notice(const std::vector<std::string>& left_out,
                                        const std::optional<std::string>& add_error);

}  // namespace zorv_app::onboarding
