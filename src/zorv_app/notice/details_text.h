#pragma once

// What a "Details" text shows of an operation's failure; shared by the actions entities.

#include <string>

#include "zorv_git/operation/runner/error.h"
#include "zorv_git/refs_view/snapshot.h"

namespace zorv_app::notice {

// Git's standard error (valid UTF-8, trailing white space removed, tabs as four spaces) when
// a git command failed with one, else the error's display text.
// Credentials are hidden (see shown_git_text); the second form also hides the user
// information of the snapshot's remote URLs (`refs` may be null).
std::string details_text(const zorv_git::operation::OperationError& error);
std::string details_text(const zorv_git::operation::OperationError& error,
                         const zorv_git::refs_view::RefsSnapshot* refs);

}  // namespace zorv_app::notice
