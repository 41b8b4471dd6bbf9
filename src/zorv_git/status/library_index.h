#pragma once

// The index as the library holds it. The library reads an index file itself, except a split
// one (which it refuses for its "link" extension): the entries of that are made whole by the
// own reader and handed to the library as an index in memory. Whoever reads the index reads it
// through read_library_index; a handle of such a repository is given, as it is opened, an index
// of just the entries the library's own look-ups read (attributes, submodules), so that none of
// them (in a diff, a filter, a submodule's status) goes to the file it cannot read.

#include <git2.h>

#include <filesystem>

#include "zorv_git/git2.h"
#include "zorv_git/oid.h"

namespace zorv_git::status {

// The library's index and the content it holds: the index file's trailing hash.
struct LibraryIndex {
  git2::Index index;
  Oid content;

  explicit operator bool() const { return static_cast<bool>(index); }
  void reset() {
    index.reset();
    content = {};
  }
};

// Reads the index of `repo` into `slot`, which keeps a previous read for the next, and makes it
// the one `repo` reads, with the repository's capabilities. The library reads a plain index
// file (again when `force`, whatever its stamp says); a split one is made whole anew when its
// file changed. A file whose cached trees the library must not read (cached_trees_fault) fails
// without the library. The library's code on failure, its message the thread's latest error;
// `slot` is then empty.
int read_library_index(git_repository* repo, LibraryIndex& slot, bool force);

// Opens the index file at `path` as read_library_index reads it, for no repository yet.
int open_library_index(const std::filesystem::path& path, LibraryIndex& out);

// Gives a newly opened handle of a repository whose index file is split the entries of it that
// the library's own look-ups read; a handle of any other repository is left as it is. A split
// index that cannot be made whole is left too: the library then says so when it needs it. A
// handle whose index file the library must not read is given an empty index instead.
void adopt_split_index(git_repository* repo);

// Makes `index` the one `repo` reads, with the repository's capabilities.
int use_index(git_repository* repo, git_index* index);

}  // namespace zorv_git::status
