#pragma once

// Git's own text as a view shows it (toasts, Details sheets, error lines in sheets): git echoes
// the addresses it talks to, with whatever user information they carry, and no credential may
// reach the screen. Every Git text a view shows goes through here.

#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/refs_view/snapshot.h"

namespace zorv_app::notice {

// The text with `cli::redact_credentials` applied, then every "{user-info}@" of a remote URL in
// the snapshot (`refs` may be null) replaced by "***@": git also prints a host without its
// scheme ("token@host"), which no pattern can tell from an address that names no secret.
// The user name of an ssh address without a password is no secret and stays.
std::string shown_git_text(std::string_view text, const zorv_git::refs_view::RefsSnapshot* refs);
// The same, with the user information of addresses that no snapshot lists yet (a URL typed
// into a form) hidden too.
std::string shown_git_text(std::string_view text, const zorv_git::refs_view::RefsSnapshot* refs,
                           const std::vector<std::string_view>& urls);

}  // namespace zorv_app::notice
