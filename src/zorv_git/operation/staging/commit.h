#pragma once

#include <string>

#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation {

// "Commit" or "Amend commit" of the staged changes, with the message bytes on standard input
// exactly as given.
OperationRequest commit(std::string message, bool amend);

}  // namespace zorv_git::operation
