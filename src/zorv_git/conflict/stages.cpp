/*
 * Reads conflicts from the index and fingerprints work-tree files. A stored set of stages and a
 * stamp together let a later reader tell whether a conflict is still as it was. Index entries
 * belong to the library's index, so what is needed of them is copied out while that index is
 * alive.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "zorv_base/utf8.h"
#include "zorv_git/conflict/model.h"
#include "zorv_git/git2.h"
#include "zorv_git/operation/undo/fingerprint.h"
#include "zorv_git/operation/staging/staging_paths.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/library_index.h"

namespace zorv_git::conflict {

std::expected<Stages, ConflictError> index_stages(git_repository* repo, const std::string& path) {
  // The index as it is on disk now, not as an earlier handle read it.
  status::LibraryIndex read;
  if (int rc = status::read_library_index(repo, read, true); rc != 0) {
    return std::unexpected(ConflictError::Read{path, git2::last_error(rc)});
  }
  git2::Index index = std::move(read.index);
  Stages stages;
  // Stage numbers start at 1 and array slots at 0, so stage 2, ours, lands in slot 1. A path
  // without conflict stages is no error and gives three empty slots.
  for (int stage = 1; stage <= 3; ++stage) {
    if (const git_index_entry* entry = git_index_get_bypath(index.get(), path.c_str(), stage)) {
      stages[stage - 1] = ConflictStage{operation::file_mode_from_bits(entry->mode), Oid::from_raw(entry->id.id)};
    }
  }
  return stages;
}

std::vector<std::string> conflicted_paths(const std::filesystem::path& work_tree) {
  std::vector<std::string> out;
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return out;
  status::LibraryIndex read;
  if (status::read_library_index(repo->get(), read, false) != 0) return out;
  git2::Index index = std::move(read.index);
  size_t count = git_index_entrycount(index.get());
  for (size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index.get(), i);
    // Stage 0 marks an entry without a conflict.
    if (entry == nullptr || git_index_entry_stage(entry) == 0) continue;
    std::string path = zorv_base::lossy_utf8(entry->path);
    // The index is sorted by path and then by stage, so a path's stages are neighbours and
    // comparing with the last one added is enough.
    if (out.empty() || out.back() != path) out.push_back(std::move(path));
  }
  return out;
}

std::optional<uint64_t> work_tree_stamp(const std::filesystem::path& work_tree, const std::string& path) {
  if (!operation::is_work_tree_path(path)) return std::nullopt;
  std::filesystem::path full = work_tree / path;
  struct stat st;
  // lstat looks at a link itself, so a link whose target is missing still counts as present.
  if (::lstat(full.c_str(), &st) != 0) return std::nullopt;
  operation::SipHasher13 hasher;
  // The file type goes in first, so a link to "abc" and a regular file holding "abc" feed the
  // hasher different input. For other types, such as directories, it is all that is hashed.
  hasher.write_u64(static_cast<uint64_t>(st.st_mode & S_IFMT));
  if (S_ISLNK(st.st_mode)) {
    std::array<char, 4096> target;
    ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    if (n > 0) hasher.write(std::string_view(target.data(), static_cast<size_t>(n)));
  } else if (S_ISREG(st.st_mode)) {
    // If a link takes the file's place after the lstat, O_NOFOLLOW makes the open fail instead of
    // hashing the link's target.
    int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 65536> buffer;
    while (true) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      hasher.write(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    ::close(fd);
  }
  return hasher.finish();
}

}  // namespace zorv_git::conflict
