#pragma once

// The sentence shown when the last operation cannot be undone.

#include <string>
#include <string_view>

#include "zorv_git/operation/undo.h"

namespace zorv_app::undo {

// "Can't undo {label}: {refusal}", the refusal's first letter in lower case unless it begins
// with "HEAD"; "Already undone: …" stands alone.
std::string refusal_text(std::string_view label, const zorv_git::operation::UndoRefusal& refusal);

}  // namespace zorv_app::undo
