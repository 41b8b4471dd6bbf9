#pragma once

// Reads objects straight from a repository's object stores, past the library's object cache,
// which keeps the trees and commits it reads for as long as the handle lives: for walks that
// read each object once, where the cache only grows.

#include <git2.h>

#include <optional>
#include <string_view>
#include <vector>

#include "zorv_git/git2.h"
#include "zorv_git/oid.h"

namespace zorv_git {

class StoreReader {
 public:
  explicit StoreReader(git_repository* repo);
  ~StoreReader();
  StoreReader(const StoreReader&) = delete;
  StoreReader& operator=(const StoreReader&) = delete;

  // The bytes of the object, valid until the next read; none when it cannot be read or is not
  // of `type`.
  std::optional<std::string_view> read(const Oid& id, git_object_t type);

 private:
  void release();

  git2::Odb odb_;
  std::vector<git_odb_backend*> backends_;  // in the odb's order of reading
  git_odb_backend* read_from_ = nullptr;
  void* data_ = nullptr;
  git2::OdbObject object_;  // what the odb itself read, where no store had the object
};

}  // namespace zorv_git
