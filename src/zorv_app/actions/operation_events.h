#pragma once

// The events an actions entity emits after one of its operations; the repository's view set
// updates its views on them.

namespace zorv_app::actions {

struct OperationSucceeded {};
struct OperationStoppedOnConflicts {};

}  // namespace zorv_app::actions
