#pragma once

#include <optional>
#include <string>

#include "zorv_git/oid.h"

namespace zorv_git::operation {

// A full ref name with the object id it pointed at; absent when it did not exist or could
// not be resolved.
struct RefTarget {
  std::string name;
  std::optional<Oid> target;

  bool operator==(const RefTarget&) const = default;
};

}  // namespace zorv_git::operation
