#pragma once

#include <string>
#include <utility>

#include "zorv_git/operation/request.h"

namespace zorv_git::operation::staging {

// "Stage all changes": every change of the work tree into the index.
OperationRequest stage_all();
// "Unstage all changes": the index back to HEAD (emptied while HEAD has no commit yet).
OperationRequest unstage_all();

// The request of the staging panel's stage-all button, or of its unstage-all button on the
// staged list, with the text its notice shows when it succeeds.
std::pair<OperationRequest, std::string> all_changes(bool staged_list);

}  // namespace zorv_git::operation::staging
