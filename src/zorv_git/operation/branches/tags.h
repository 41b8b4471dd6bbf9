#pragma once

// Creating and deleting tags.

#include <optional>
#include <string>

#include "zorv_git/oid.h"
#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation {

// "Create tag {}" at HEAD or the commit: annotated with the message when it has more than
// white space, else lightweight. git checks the name first.
OperationRequest create_tag(const std::string& name, const std::optional<Oid>& commit,
                            const std::optional<std::string>& message);
// "Delete tag {}".
OperationRequest delete_tag(const std::string& name);

}  // namespace zorv_git::operation
