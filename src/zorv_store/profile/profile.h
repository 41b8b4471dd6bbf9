#pragma once

// Profile files: one TOML file per profile in the profiles folder, its stem the profile's id.
// They belong to the user, so every change edits the file's document in place; nothing here
// rebuilds a file from the record.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_store/gitconfig/identity_key.h"
#include "zorv_store/store/dirs.h"
#include "zorv_store/store/error.h"
#include "zorv_store/store/open_in.h"
#include "zorv_store/toml_doc/document.h"

namespace zorv_store::profile {

using store::Dirs;
using store::FieldError;

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  // "#" and two upper-case hexadecimal digits per value, as "#451220".
  std::string text() const;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kDefaultAccent{0x45, 0x12, 0x20};

struct Identity {
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> signing_key;
  std::optional<std::string> ssh_command;

  // The value this identity wants for a Git key: "gpg.format" is "ssh" for a signing key that
  // looks like an SSH key, and none otherwise.
  std::optional<std::string> wanted(gitconfig::IdentityKey key) const;
  bool operator==(const Identity&) const = default;
};

// Whether a signing key names an SSH key: it ends in ".pub" or begins with "ssh-", "ecdsa-",
// "sk-" or "key::".
bool is_ssh_signing_key(std::string_view key);

enum class ProfileField : uint8_t {
  Name = 0,
  Accent,
  IdentityName,
  IdentityEmail,
  IdentitySigningKey,
  IdentitySshCommand,
  OpenInEditor,
  OpenInTerminal,
  OpenInMergeTool,
};

struct Profile {
  std::string id;  // the file stem
  std::string name;
  Rgb accent = kDefaultAccent;
  Identity identity;
  store::OpenIn open_in;
  std::vector<std::filesystem::path> repos;  // expanded, absolute, no two the same

  // Reads a profile file's text; the first bad value is the error.
  static std::expected<Profile, FieldError> parse(std::string id, std::string_view text, const Dirs& dirs);
  static std::expected<Profile, FieldError> from_document(std::string id, const toml_doc::Document& doc,
                                                          const Dirs& dirs);
  // The profile that exists when there is no profile file: "personal", named "Personal".
  static Profile personal();

  // A field's value as text (the accent in its upper-case form); none when unset.
  std::optional<std::string> field_text(ProfileField field) const;
  // The position of a repository, the paths compared by bytes or by components.
  std::optional<size_t> repo_position(const std::filesystem::path& path) const;

  bool operator==(const Profile& other) const;
};

using ProfilePtr = std::shared_ptr<const Profile>;

// Same length and, position by position, the same shared profile or equal values.
bool same_profiles(const std::vector<ProfilePtr>& a, const std::vector<ProfilePtr>& b);

// The document of a profile file, or the syntax error as "line {}, column {}: {}".
std::expected<toml_doc::Document, FieldError> parse_document(std::string text);

// The commented text of the default profile's file.
std::string default_text();
// The two lines of a newly created profile's file.
std::string new_text(std::string_view display_name);

// Adds a repository entry whose path is `entry_text`.
void append_repo(toml_doc::Document& doc, std::string_view entry_text);
// Removes the repository entry at `position` (in file order) with the comments above it.
void remove_repo_at(toml_doc::Document& doc, size_t position);
// Sets a field's key to `text`, or removes the key when there is none.
void set_field(toml_doc::Document& doc, ProfileField field, const std::optional<std::string>& text);

}  // namespace zorv_store::profile
