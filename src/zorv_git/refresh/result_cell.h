#pragma once

// Result cells are shared ground (the store publishes through one too); the repository model
// knows them by these names.

#include "zorv_base/result_cell.h"

namespace zorv_git::refresh {

using zorv_base::Poll;
using zorv_base::ResultCell;
using zorv_base::ResultReader;

}  // namespace zorv_git::refresh
