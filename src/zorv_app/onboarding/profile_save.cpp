/*
 * Turns the text of three profile fields into trimmed entries, writes the ones that differ from
 * the current profile, and words the notice about folders that were left out. save_entries builds
 * its list with trim_unicode; save_profile_fields then walks such a list in order and hands each
 * change to the caller's setter, so storage is reached only through that callback.
 */
#include "zorv_app/onboarding/profile_save.h"

#include <fmt/format.h>

#include "zorv_app/clone/visible_lines.h"

namespace zorv_app::onboarding {

std::string trim_unicode(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t len = 1;
    auto b = static_cast<unsigned char>(text[start]);
    // The lead byte gives the length of the UTF-8 character: 0xE3 0x80 0x80 counts as three bytes,
    // so is_blank judges the whole character.
    if (b >= 0xC0) len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (start + len > text.size() || !clone::is_blank(text.substr(start, len))) break;
    start += len;
  }
  size_t end = text.size();
  while (end > start) {
    // From the last byte, steps back over continuation bytes (10xxxxxx) to the lead byte, but not
    // past start.
    size_t at = end - 1;
    while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    if (!clone::is_blank(text.substr(at, end - at))) break;
    end = at;
  }
  return std::string(text.substr(start, end - start));
}

std::vector<SaveEntry> save_entries(std::string_view name, std::string_view git_name, std::string_view git_email) {
  auto entry = [](ProfileField field, std::string_view text) {
    std::string t = trim_unicode(text);
    return SaveEntry{field, t.empty() ? std::nullopt : std::optional<std::string>(std::move(t))};
  };
  return {entry(ProfileField::Name, name), entry(ProfileField::IdentityName, git_name),
          entry(ProfileField::IdentityEmail, git_email)};
}

std::optional<std::string> save_profile_fields(const Profile& current, const std::vector<SaveEntry>& entries,
                                               const FieldSetter& set) {
  for (const auto& entry : entries) {
    if (current.field_text(entry.field) == entry.text) continue;
    if (entry.field == ProfileField::Name && !entry.text) continue;
    // Entries written before a failure stay written; nothing is rolled back here.
    if (auto done = set(entry.field, entry.text); !done) return done.error();
  }
  return std::nullopt;
}

std::optional<std::string> repos_notice(const std::vector<std::string>& left_out,
                                        const std::optional<std::string>& add_error) {
  switch (left_out.size()) {
    case 0:
      return add_error;
    case 1:
      return fmt::format("{} is not a Git repository, so it was left out.", left_out[0]);
    case 2:
      return fmt::format("{} and {} are not Git repositories, so they were left out.", left_out[0], left_out[1]);
    default:
      return fmt::format("{}, {} and {} more are not Git repositories, so they were left out.", left_out[0],
                         left_out[1], left_out.size() - 2);
  }
}

}  // namespace zorv_app::onboarding
