#pragma once

// What a "Details" text shows of an operation's failure; shared by the actions entities.

#include <string>

#include "zorv_git/operation/error.h"

namespace zorv_app::actions {

// Git's standard error (valid UTF-8, trailing white space removed, tabs as four spaces) when
// a git command failed with one, else the error's display text.
std::string details_text(const zorv_git::operation::OperationError& error);

}  // namespace zorv_app::actions
