#pragma once

// Small owning wrappers over libgit2 objects and its error report.

#include <git2.h>

#include <cstddef>
#include <memory>
#include <string>

#include "zorv_base/error.h"

namespace zorv_git::git2 {

// The pack windows libgit2 maps: their size, and the most mapped at once (all packs of all
// handles together).
inline constexpr size_t kPackWindowBytes = size_t{32} << 20;
inline constexpr size_t kPackMappedBytes = size_t{128} << 20;

// Initialises libgit2 once per process (safe to call from any thread, any number of times).
void ensure_init();

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};

template <class T, void (*Free)(T*)>
using Ptr = std::unique_ptr<T, Deleter<T, Free>>;

using Repository = Ptr<git_repository, git_repository_free>;
using Commit = Ptr<git_commit, git_commit_free>;
using Tree = Ptr<git_tree, git_tree_free>;
using Blob = Ptr<git_blob, git_blob_free>;
using Object = Ptr<git_object, git_object_free>;
using Reference = Ptr<git_reference, git_reference_free>;
using RevWalk = Ptr<git_revwalk, git_revwalk_free>;
using Config = Ptr<git_config, git_config_free>;
using Index = Ptr<git_index, git_index_free>;
using Odb = Ptr<git_odb, git_odb_free>;
using OdbObject = Ptr<git_odb_object, git_odb_object_free>;
using Diff = Ptr<git_diff, git_diff_free>;
using Patch = Ptr<git_patch, git_patch_free>;
using StatusList = Ptr<git_status_list, git_status_list_free>;
using Reflog = Ptr<git_reflog, git_reflog_free>;
using Remote = Ptr<git_remote, git_remote_free>;
using Submodule = Ptr<git_submodule, git_submodule_free>;
using Worktree = Ptr<git_worktree, git_worktree_free>;
using Blame = Ptr<git_blame, git_blame_free>;
using Tag = Ptr<git_tag, git_tag_free>;

// The last libgit2 error of this thread as a cause ("failed" when there is none).
zorv_base::BoxedError last_error(int code);

}  // namespace zorv_git::git2
