#pragma once

// The errors of the repository layer: GitError (the repository model), ContentError (the
// content jobs: commits, trees, blobs, the index, work-tree files, revisions) and, from the
// lane layout, LayoutError. Each has a display text (message()), a debug form (debug()) for
// log events, and a cause (source()) where the variant carries one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zorv_base/error.h"
#include "zorv_base/variant_error.h"
#include "zorv_git/oid.h"
#include "zorv_graph/lane_layout.h"

namespace zorv_git {

using zorv_base::BoxedError;
using zorv_graph::LayoutError;

// A path as display text: bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

struct GitErrorCases {
  struct Open {
    std::filesystem::path path;
    BoxedError source;
  };
  struct Refs {
    std::filesystem::path path;
    BoxedError source;
  };
  struct Commit {
    Oid id;
    BoxedError source;
  };
  struct CommitGraph {
    std::filesystem::path path;
  };
  struct RowOutOfRange {
    uint32_t row = 0;
    uint64_t len = 0;
  };
  struct TooLarge {};
  struct Layout {
    LayoutError error;
    BoxedError cause = zorv_base::box_error(error);
  };
  struct GitNotStarted {
    std::string command;
    BoxedError source;
  };
  struct Git {
    std::string command;
    std::optional<int32_t> code;
    std::string stderr_text;
  };
  struct Watch {
    std::filesystem::path path;
    BoxedError source;
  };
  struct Status {
    std::filesystem::path path;
    BoxedError source;
  };
  struct Message {
    std::filesystem::path path;
    BoxedError source;
  };
  // A read that broke off on something other than what it read (memory ran out, a reader
  // failed): `what` names the read, `why` says what stopped it.
  struct Failed {
    std::string what;
    std::string why;
  };
  struct Cancelled {};

  enum class Kind : uint8_t {
    Open = 0,
    Refs,
    Commit,
    CommitGraph,
    RowOutOfRange,
    TooLarge,
    Layout,
    GitNotStarted,
    Git,
    Watch,
    Status,
    Message,
    Failed,
    Cancelled,
  };

  using Variant = std::variant<Open, Refs, Commit, CommitGraph, RowOutOfRange, TooLarge, Layout, GitNotStarted, Git,
                               Watch, Status, Message, Failed, Cancelled>;
};

class GitError : public zorv_base::VariantError<GitErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
  const zorv_base::ErrorSource* source() const;
};

struct ContentErrorCases {
  struct Commit {
    Oid id;
    BoxedError source;
  };
  struct Tree {
    Oid id;
    BoxedError source;
  };
  struct Blob {
    Oid id;
    BoxedError source;
  };
  struct Index {
    BoxedError source;
  };
  struct WorkTree {
    std::string path;
    BoxedError source;
  };
  struct Directory {
    std::string path;
  };
  struct Revision {
    std::string what;
    BoxedError source;
  };
  struct NotAFile {
    std::string path;
    Oid id;
  };
  struct NotText {
    std::string path;
    // Set when the file is not read for its size: the largest size that is read, in bytes.
    std::optional<uint64_t> limit = std::nullopt;
  };
  // An object on the way that could not be read: the blob of `path` in `commit`.
  struct UnreadableObject {
    Oid id;
    std::string path;
    Oid commit;
  };
  struct Walk {
    std::string what;
    BoxedError source;
    std::optional<UnreadableObject> object = std::nullopt;
  };
  // An object the repository holds in a form no reader can take: `what` says how.
  struct Damaged {
    Oid id;
    std::string what;
  };
  // A read that broke off on something other than what it read (memory ran out, a reader
  // failed): `what` names the read, `why` says what stopped it.
  struct Failed {
    std::string what;
    std::string why;
  };
  struct Cancelled {};

  enum class Kind : uint8_t {
    Commit = 0,
    Tree,
    Blob,
    Index,
    WorkTree,
    Directory,
    Revision,
    NotAFile,
    NotText,
    Walk,
    Damaged,
    Failed,
    Cancelled,
  };

  using Variant = std::variant<Commit, Tree, Blob, Index, WorkTree, Directory, Revision, NotAFile, NotText, Walk,
                               Damaged, Failed, Cancelled>;
};

class ContentError : public zorv_base::VariantError<ContentErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
};

// The command text a git runner prints: "git " and the arguments joined by single spaces.
std::string git_command_text(const std::vector<std::string>& args);

}  // namespace zorv_git
