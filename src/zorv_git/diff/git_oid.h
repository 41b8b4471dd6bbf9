#pragma once

#include <git2.h>

#include <cstring>

#include "zorv_git/oid.h"

namespace zorv_git::diff {

// An id as libgit2 takes it.
inline git_oid git_id(const Oid& id) {
  git_oid out;
  std::memcpy(out.id, id.bytes.data(), 20);
  return out;
}

}  // namespace zorv_git::diff
