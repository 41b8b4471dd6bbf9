#pragma once

// The words of the identity guard: which identity a commit would carry as the repository is
// configured now, and why that is not the one of the profile that owns the repository.

#include <string>

#include "zorv_store/gitconfig/identity.h"

namespace zorv_app::commit_box {

using zorv_store::gitconfig::IdentityCheck;

// "{} <{}>", the name or the e-mail alone, or "the repo's own identity": the local value of a
// key that differs, else the profile's value.
std::string identity_text(const IdentityCheck& check, const zorv_store::profile::Identity& wanted);

// The sheet's message: the owning profile, then one line per differing key.
std::string identity_message(const IdentityCheck& check, const std::string& profile_name);

struct IdentitySheetTexts {
  std::string title;     // "Commit as {}?"
  std::string message;
  std::string as_it_is;  // "Commit as {}"
};
IdentitySheetTexts identity_sheet_texts(const IdentityCheck& check, const zorv_store::profile::Profile& profile);

}  // namespace zorv_app::commit_box
