#pragma once

// Stand-in for the shared failure-details helper of the merge and conflict actions until it
// lands: what a "Details" text shows of an operation's failure.

#include <string>

#include "zorv_git/operation/error.h"

namespace zorv_app::changes {

// Git's standard error (valid UTF-8, trailing white space removed, tabs as four spaces) when
// a git command failed with one, else the error's display text.
std::string details_text(const zorv_git::operation::OperationError& error);

}  // namespace zorv_app::changes
