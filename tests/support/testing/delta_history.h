#pragma once

// A repository of many versions of a file and of the folders above it, packed in chains of
// deltas as deep as git makes them, and every object as git reads it.

#include <filesystem>
#include <string>
#include <vector>

#include "testing/git_repo.h"

namespace zorv_testing {

struct DeltaHistory {
  GitRepo repo;
  struct Object {
    std::string id;
    std::string type;  // as git names it: "commit", "tree", "blob"
    std::string bytes;
  };
  std::vector<Object> objects;

  // Thirty commits, then `repack` (git's arguments); with none, every object stays loose.
  explicit DeltaHistory(const std::vector<std::string>& repack);

  std::filesystem::path objects_folder() const { return repo.path() / ".git" / "objects"; }
  // The longest chain of deltas in the packs, as git reports it.
  size_t deepest_chain() const;
};

}  // namespace zorv_testing
