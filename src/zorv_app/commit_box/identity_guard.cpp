/*
 * Builds the wording that tells the user which name and e-mail a commit would carry when the
 * repository's settings differ from its profile. A key absent from the check is taken to match the
 * profile, so the profile's value stands in for it. The sheet's title and button share one
 * identity text, so the two cannot disagree.
 */
#include "zorv_app/commit_box/identity_guard.h"

#include <fmt/format.h>

#include <optional>

namespace zorv_app::commit_box {
namespace {

using zorv_store::gitconfig::IdentityKey;

// The value a commit would carry for `key`: the local one when it differs from the profile's.
std::optional<std::string> carried(const IdentityCheck& check, IdentityKey key,
                                   const std::optional<std::string>& wanted) {
  for (const auto& diff : check)
    if (diff.key == key) return diff.current;
  return wanted;
}

}  // namespace

std::string identity_text(const IdentityCheck& check, const zorv_store::profile::Identity& wanted) {
  std::optional<std::string> name = carried(check, IdentityKey::UserName, wanted.name);
  std::optional<std::string> email = carried(check, IdentityKey::UserEmail, wanted.email);
  if (name && email) return fmt::format("{} <{}>", *name, *email);
  if (name) return *name;
  if (email) return *email;
  return "the repo's own identity";
}

std::string identity_message(const IdentityCheck& check, const std::string& profile_name) {
  std::string message =
      fmt::format("This repo's Git identity is not the one of its owning profile, {}.", profile_name);
  for (const auto& diff : check) {
    std::string_view key = zorv_store::gitconfig::git_key(diff.key);
    // The line feed goes in front of each line, so the message does not end in one.
    message += '\n';
    if (diff.current)
      message += fmt::format("{} is {} here; the profile says {}.", key, *diff.current, diff.wanted);
    else
      message += fmt::format("{} is not set here; the profile says {}.", key, diff.wanted);
  }
  return message;
}

IdentitySheetTexts identity_sheet_texts(const IdentityCheck& check, const zorv_store::profile::Profile& profile) {
  std::string who = identity_text(check, profile.identity);
  return {fmt::format("Commit as {}?", who), identity_message(check, profile.name), fmt::format("Commit as {}", who)};
}

}  // namespace zorv_app::commit_box
