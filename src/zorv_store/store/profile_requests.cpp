// The requests that change profiles. Each works on the file on disk: it reads the file, edits
// its document, validates the result as a whole, writes it and reloads before it replies.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>

#include "zorv_base/utf8.h"
#include "zorv_store/store/files.h"
#include "zorv_store/store/store.h"

namespace zorv_store::store {

// One profile file during an edit: doc takes the changes, while text stays as read, to detect a
// change and to undo a write. The profile member is parsed before the edit and does not follow
// changes to doc.
struct StoreState::ProfileDoc {
  std::string id;
  std::filesystem::path file;
  std::string text;  // as read (or the default text)
  bool existed = true;
  toml_doc::Document doc;
  Profile profile;
};

// The pointer belongs to an entry of profiles, so it must not be kept across a change to that
// list.
const Profile* StoreState::find_profile(std::string_view id) const {
  for (const ProfilePtr& p : profiles) {
    if (p->id == id) return p.get();
  }
  return nullptr;
}

// Reads from disk instead of using the loaded profile, so edits made by hand since the last reload
// are kept. A file that does not parse as a profile is refused here, before anything is edited.
std::expected<StoreState::ProfileDoc, StoreError> StoreState::read_profile_doc(const std::string& id) const {
  ProfileDoc out;
  out.id = id;
  out.file = dirs.profile_path(id);
  if (auto text = read_text(out.file)) {
    out.text = std::move(*text);
  } else if (text.error() == std::errc::no_such_file_or_directory && id == "personal") {
    // The default profile may live in memory only.
    out.text = profile::default_text();
    // add_repo needs this to undo its write by deleting the file instead of writing the default
    // text to it.
    out.existed = false;
  } else if (text.error() == std::errc::no_such_file_or_directory) {
    return std::unexpected(StoreError::NoProfile{id});
  } else {
    return std::unexpected(StoreError::io(out.file, "read", text.error()));
  }
  auto doc = profile::parse_document(out.text);
  if (!doc) return std::unexpected(StoreError::invalid_profile(out.file, doc.error()));
  auto parsed = Profile::from_document(id, *doc, dirs);
  if (!parsed) return std::unexpected(StoreError::invalid_profile(out.file, parsed.error()));
  out.doc = std::move(*doc);
  out.profile = std::move(*parsed);
  return out;
}

// Validates the edited document and writes it when it changed; the reload is the caller's.
std::expected<void, StoreError> StoreState::write_profile_doc(const ProfileDoc& edited) const {
  const std::string& text = edited.doc.text();
  // An edit without effect does not touch the file; a "personal" profile that lives in memory only
  // is not put on disk by it either.
  if (text == edited.text) return {};
  // The whole text is parsed again, so an edit that makes the profile invalid is reported and the
  // file keeps its old content.
  if (auto checked = Profile::parse(edited.id, text, dirs); !checked) {
    return std::unexpected(StoreError::invalid_profile(edited.file, checked.error()));
  }
  return write(edited.file, text);
}

// The id comes from the name: ASCII letters and digits are lowercased, each other character
// becomes one '-', and dashes at the ends are cut. "My Work!" turns into "my-work-" and then
// "my-work". A name with no ASCII letter or digit gives "profile".
std::expected<std::string, StoreError> StoreState::create_profile(std::string_view display_name) {
  std::string stem;
  for (size_t at = 0; at < display_name.size();) {
    zorv_base::Utf8Char ch = zorv_base::decode_utf8(display_name, at);
    at += ch.size;
    char32_t cp = ch.code;
    // The range check comes first because isalnum is only defined for values that fit an unsigned
    // char, and a code point may be far larger.
    if (cp < 0x80 && std::isalnum(static_cast<int>(cp))) {
      stem += static_cast<char>(std::tolower(static_cast<int>(cp)));
    } else {
      stem += '-';
    }
  }
  size_t first = stem.find_first_not_of('-');
  stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of('-') - first + 1);
  if (stem.empty()) stem = "profile";

  // The disk is checked as well as the list, since an invalid file has no loaded profile but must
  // not be overwritten. lstat does not follow links, so a dangling link also counts as taken.
  auto is_free = [&](const std::string& id) {
    struct stat st{};
    return find_profile(id) == nullptr && ::lstat(dirs.profile_path(id).c_str(), &st) != 0;
  };
  std::string id = stem;
  // If "work" is taken, "work-2" is tried next, then "work-3".
  for (uint64_t n = 2; !is_free(id); ++n) id = fmt::format("{}-{}", stem, n);

  std::filesystem::path file = dirs.profile_path(id);
  std::string text = profile::new_text(display_name);
  if (auto checked = Profile::parse(id, text, dirs); !checked) {
    return std::unexpected(StoreError::invalid_profile(file, checked.error()));
  }
  if (auto ok = write(file, text); !ok) return std::unexpected(ok.error());
  reload();
  return id;
}

std::expected<void, StoreError> StoreState::delete_profile(const std::string& id) {
  if (find_profile(id) == nullptr) return std::unexpected(StoreError::NoProfile{id});
  std::filesystem::path file = dirs.profile_path(id);
  // ENOENT is accepted because a loaded profile may have no file, as when it exists in memory only
  // or its file was removed already.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(StoreError::io(file, "delete", std::error_code(errno, std::generic_category())));
  }
  reload();
  return {};
}

// Lists the repository in the profile's file, then claims it for the profile. The entry is the
// root that repo_root returns, in the form tilde_path gives it, not the path passed in.
std::expected<AddedRepo, StoreError> StoreState::add_repo(const std::string& id, const std::filesystem::path& path) {
  const Profile* profile = find_profile(id);
  if (profile == nullptr) return std::unexpected(StoreError::NoProfile{id});
  auto root_text = gitconfig::repo_root(git, path);
  if (!root_text) return std::unexpected(StoreError::GitConfig{root_text.error()});
  std::filesystem::path root = *root_text;
  auto entry = dirs.tilde_path(root);
  if (!entry) return std::unexpected(StoreError::NotUtf8{root});

  auto doc = read_profile_doc(id);
  if (!doc) return std::unexpected(doc.error());
  // already_listed is settled before the append; asked afterwards, it could not tell an old entry
  // from the new one.
  AddedRepo added{root, std::nullopt, doc->profile.repo_position(root).has_value()};
  std::string before = doc->doc.text();
  if (!added.already_listed) profile::append_repo(doc->doc, *entry);
  bool changed = doc->doc.text() != before;

  // The file is written before the repository is claimed, so that a repository's
  // configuration never names a profile whose file failed to list it.
  if (auto ok = write_profile_doc(*doc); !ok) return std::unexpected(ok.error());
  auto claimed = claim_repo(*profile, root);
  if (!claimed) {
    // An entry that was listed before stays, as this call did not add it. The result of the undo
    // is ignored, and the caller gets the claim's error.
    if (changed) {
      // Take the entry out again; the reload would otherwise claim it on its own.
      if (doc->existed) {
        (void)write(doc->file, doc->text);
      } else {
        ::unlink(doc->file.c_str());
      }
    }
    reload();
    return std::unexpected(StoreError::GitConfig{claimed.error()});
  }
  added.kept_by = std::move(*claimed);
  reload();
  return added;
}

std::expected<void, StoreError> StoreState::remove_repo(const std::string& id, const std::filesystem::path& path) {
  if (find_profile(id) == nullptr) return std::unexpected(StoreError::NoProfile{id});
  auto doc = read_profile_doc(id);
  if (!doc) return std::unexpected(doc.error());
  // The index is looked up in the profile just read from disk, not in the loaded one, because it
  // must match the entries of the document being edited.
  auto position = doc->profile.repo_position(path);
  if (!position) return std::unexpected(StoreError::NotListed{id, path});
  profile::remove_repo_at(doc->doc, *position);
  if (auto ok = write_profile_doc(*doc); !ok) return std::unexpected(ok.error());
  reload();
  return {};
}

std::expected<void, StoreError> StoreState::set_profile_field(const std::string& id, ProfileField field,
                                                              const std::optional<std::string>& text) {
  if (find_profile(id) == nullptr) return std::unexpected(StoreError::NoProfile{id});
  auto doc = read_profile_doc(id);
  if (!doc) return std::unexpected(doc.error());
  profile::set_field(doc->doc, field, text);
  if (auto ok = write_profile_doc(*doc); !ok) return std::unexpected(ok.error());
  reload();
  return {};
}

// A repository with no recorded profile is no error and gives a default IdentityCheck. A record
// that names a profile no longer loaded gives NoProfile.
std::expected<IdentityCheck, StoreError> StoreState::check_identity(const std::filesystem::path& repo) {
  auto record = repo_profiles.find(repo);
  if (record == repo_profiles.end()) return IdentityCheck{};
  const Profile* profile = find_profile(record->second);
  if (profile == nullptr) return std::unexpected(StoreError::NoProfile{record->second});
  auto check = gitconfig::check_identity(git, repo, profile->identity);
  if (!check) return std::unexpected(StoreError::GitConfig{check.error()});
  return std::move(*check);
}

// Works from the loaded profile and does not read or write the profile file, so there is no
// reload; the records are updated by hand and then published.
std::expected<void, StoreError> StoreState::apply_identity(const std::string& id, const std::filesystem::path& repo) {
  const Profile* profile = find_profile(id);
  if (profile == nullptr) return std::unexpected(StoreError::NoProfile{id});
  auto position = profile->repo_position(repo);
  if (!position) return std::unexpected(StoreError::NotListed{id, repo});
  // The path as listed in the profile is used from here on, so that the record and the problem
  // entry share one key however the caller spelled repo.
  std::filesystem::path listed = profile->repos[*position];
  if (auto ok = gitconfig::apply_identity(git, listed, *profile); !ok) {
    return std::unexpected(StoreError::GitConfig{ok.error()});
  }
  repo_profiles[listed] = id;
  identity_problems.erase({id, listed});
  publish();
  return {};
}

}  // namespace zorv_store::store
