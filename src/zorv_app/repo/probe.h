#pragma once

// Whether a folder still holds a repository: read on a worker thread for every repository the
// profiles list, so that missing and broken ones can be marked and skipped.

#include <filesystem>
#include <optional>
#include <string>

namespace zorv_app::repo {

// What HEAD names: a branch (also one without commits yet), or the commit of a detached HEAD.
struct RepoHead {
  bool detached = false;
  std::string name;  // the branch's short name, or the commit's full id
  friend bool operator==(const RepoHead&, const RepoHead&) = default;
};

struct RepoProbe {
  enum class Kind : uint8_t { Repository = 0, Missing, NotARepository };
  Kind kind = Kind::Repository;
  std::optional<RepoHead> head;  // for a repository whose HEAD could be read

  bool usable() const { return kind == Kind::Repository; }
  friend bool operator==(const RepoProbe&, const RepoProbe&) = default;
};

// Missing when the folder's metadata cannot be read, NotARepository when no repository opens
// there, else the repository with its head when that can be read. Never fails otherwise.
RepoProbe probe(const std::filesystem::path& path);

}  // namespace zorv_app::repo
