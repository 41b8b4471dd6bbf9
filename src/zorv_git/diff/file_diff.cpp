/*
 * Computes what changed between two versions of files: the file list between two trees, line
 * counts for that list, and the full diff of one file, either between two stored blobs or between
 * HEAD, the index and the work tree. Content from any source is first sorted into text, binary or
 * too large, and just the text kind reaches the line differ. Blob reads look into the packs
 * directly before turning to libgit2, so that a delta chain that loops is reported as damage. Long
 * operations poll a cancellation check between steps.
 */
#include "zorv_git/diff/file_diff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "zorv_base/utf8.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/diff/renames.h"
#include "zorv_git/git2.h"
#include "zorv_git/status/library_index.h"

namespace zorv_git::diff {

namespace {

// Bytes of blob content one count_changed_lines call may read over the whole file list, 64 MiB;
// the next constant caps a single blob at 4 MiB. Sixteen blobs of the full 4 MiB use up the
// budget.
constexpr uint64_t kCountBudget = 64 * 1024 * 1024;
constexpr uint64_t kCountBlobLimit = 4 * 1024 * 1024;

// Selects the file type bits of a mode and drops the permissions: 0100755 & 0170000 is 0100000, a
// regular file.
constexpr uint32_t kModeMask = 0170000;
constexpr uint32_t kModeTree = 0040000;
constexpr uint32_t kModeLink = 0120000;
constexpr uint32_t kModeGitlink = 0160000;

Oid oid_of(const git_oid& id) { return Oid::from_raw(id.id); }

bool is_tree(uint32_t mode) { return (mode & kModeMask) == kModeTree; }

// Uses the common directory because linked work trees share one object store, which is not under
// their own git directory.
std::filesystem::path objects_folder(git_repository* repo) {
  return std::filesystem::path(git_repository_commondir(repo)) / "objects";
}

// How many bytes of content the loose object `id`, whose header claims `claimed`, holds,
// inflating no more than `most` of them; none when it is not loose or cannot be inflated.
std::optional<uint64_t> loose_content_size(const std::filesystem::path& objects, const Oid& id, uint64_t claimed,
                                           uint64_t most) {
  // A loose object lies in a folder named by the first two hex digits, in a file named by the
  // rest: an id starting "ab12" is under objects/ab/12...
  const std::string hex = id.hex();
  // O_NONBLOCK keeps the open from hanging if the path is a pipe; the fstat below then turns away
  // whatever is not a regular file.
  const int fd = ::open((objects / hex.substr(0, 2) / hex.substr(2)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // The inflated stream begins with the type, the size in decimal and a NUL. For a claim of 12
  // that is "blob 12" plus one byte, 8 in all, which is taken off again at the end to leave the
  // content size.
  const uint64_t header = fmt::formatted_size("blob {}", claimed) + 1;
  // Bounded both by the file's size and by what zlib_bytes_for gives for the wanted output, so a
  // large file is not read whole just to check its claim.
  std::vector<uint8_t> in(static_cast<size_t>(std::min(zlib_bytes_for(header + most), uint64_t(st.st_size))));
  size_t have = 0;
  for (ssize_t n; have < in.size() && (n = ::read(fd, in.data() + have, in.size() - have)) > 0;)
    have += static_cast<size_t>(n);
  ::close(fd);
  in.resize(have);
  const std::optional<uint64_t> made = zlib_inflated_size(in, header + most);
  // Output shorter than the header cannot hold the claimed header, and the subtraction below would
  // wrap around.
  if (!made || *made < header) return std::nullopt;
  return *made - header;
}

// Clears *exact when bytes had to be replaced but does not set it to true, so one flag can be
// passed for both sides and stays false if either was altered. The caller must initialise it.
std::string text_of(std::string_view bytes, bool* exact = nullptr) {
  if (zorv_base::is_valid_utf8(bytes)) return std::string(bytes);
  if (exact) *exact = false;
  return zorv_base::lossy_utf8(bytes);
}

// One side of a working-file diff while it is being read.
struct WorkingSide {
  // A default-constructed side means "no file here"; the functions that load a side return it as
  // it is when the path does not exist there, which is not an error.
  WorkingMode mode = WorkingMode::Absent;
  std::optional<Oid> submodule;
  std::optional<BlobContent> content;

  bool absent() const { return mode == WorkingMode::Absent; }
  // Empty for an absent side and for a submodule, neither of which has content.
  std::optional<uint64_t> size() const {
    if (!content) return std::nullopt;
    return content->size();
  }
};

WorkingMode mode_of_index(uint32_t mode) {
  if (mode == kModeLink) return WorkingMode::Symlink;
  if (mode == 0100755) return WorkingMode::Executable;
  if (mode == kModeGitlink) return WorkingMode::Submodule;
  return WorkingMode::Regular;
}

// An entry made with intent to add records a path but no content yet, so it counts as missing. The
// returned pointer belongs to the index and must not outlive it.
const git_index_entry* usable_entry(git_index* index, const std::string& path) {
  const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
  if (!entry || (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD)) return nullptr;
  return entry;
}

std::expected<WorkingSide, ContentError> index_side(git_repository* repo, git_index* index, const std::string& path) {
  WorkingSide side;
  const git_index_entry* entry = usable_entry(index, path);
  if (!entry) return side;
  side.mode = mode_of_index(entry->mode);
  // The id of a submodule entry names a commit of another repository, so it is kept as an id and
  // not looked up as a blob.
  if (side.mode == WorkingMode::Submodule) {
    side.submodule = oid_of(entry->id);
    return side;
  }
  auto content = read_blob(repo, oid_of(entry->id), kReadLimit);
  if (!content) return std::unexpected(std::move(content.error()));
  side.content = std::move(*content);
  return side;
}

std::expected<WorkingSide, ContentError> head_side(git_repository* repo, const std::string& path) {
  WorkingSide side;
  git_reference* head_ref = nullptr;
  int rc = git_repository_head(&head_ref, repo);
  // Before the first commit HEAD points to a branch that does not exist yet. The old side is then
  // absent, so staged files show as new.
  if (rc == GIT_EUNBORNBRANCH || rc == GIT_ENOTFOUND) return side;
  if (rc != 0) return std::unexpected(ContentError::Index{git2::last_error(rc)});
  git2::Reference head(head_ref);
  git_commit* commit_raw = nullptr;
  if (rc = git_reference_peel(reinterpret_cast<git_object**>(&commit_raw), head.get(), GIT_OBJECT_COMMIT); rc != 0)
    return std::unexpected(ContentError::Index{git2::last_error(rc)});
  git2::Commit commit(commit_raw);
  git_tree* tree_raw = nullptr;
  if (rc = git_commit_tree(&tree_raw, commit.get()); rc != 0)
    return std::unexpected(ContentError::Index{git2::last_error(rc)});
  git2::Tree tree(tree_raw);
  git_tree_entry* entry_raw = nullptr;
  rc = git_tree_entry_bypath(&entry_raw, tree.get(), path.c_str());
  if (rc == GIT_ENOTFOUND) return side;
  if (rc != 0) return std::unexpected(ContentError::Index{git2::last_error(rc)});
  // An entry found by path is the caller's to free, unlike one borrowed from its tree, hence the
  // owning pointer.
  std::unique_ptr<git_tree_entry, void (*)(git_tree_entry*)> entry(entry_raw, git_tree_entry_free);
  uint32_t mode = git_tree_entry_filemode_raw(entry.get());
  // A folder in HEAD where the file is now counts as no file, since this diff is about one file's
  // content.
  if (is_tree(mode)) return side;
  Oid id = oid_of(*git_tree_entry_id(entry.get()));
  if ((mode & kModeMask) == kModeGitlink) {
    side.mode = WorkingMode::Submodule;
    side.submodule = id;
    return side;
  }
  // The owner's execute bit decides: 0100755 & 0100 is non-zero, 0100644 & 0100 is zero.
  side.mode = (mode & kModeMask) == kModeLink ? WorkingMode::Symlink
              : (mode & 0100)                 ? WorkingMode::Executable
                                              : WorkingMode::Regular;
  auto content = read_blob(repo, id, kReadLimit);
  if (!content) return std::unexpected(std::move(content.error()));
  side.content = std::move(*content);
  return side;
}

// Whether core.fileMode is set to false; unset counts as true.
bool file_mode_ignored(git_repository* repo) {
  git_config* raw = nullptr;
  // A configuration that cannot be read counts like an unset value, so the executable bit on disk
  // is then believed.
  if (git_repository_config_snapshot(&raw, repo) != 0) return false;
  git2::Config config(raw);
  int value = 1;
  if (git_config_get_bool(&value, config.get(), "core.filemode") != 0) return false;
  return value == 0;
}

ContentError work_tree_error(const std::string& path, int errno_value) {
  return ContentError::WorkTree{path, zorv_base::io_error(errno_value)};
}

// The size just reserves memory; reading goes on to the end of the file, so the result may be
// shorter or longer than the earlier lstat said. O_NOFOLLOW makes the open fail if a symbolic link
// has taken the file's place since then.
std::expected<std::string, ContentError> read_file(const std::string& full, const std::string& path, size_t size) {
  int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(work_tree_error(path, errno));
  std::string bytes;
  bytes.reserve(size);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return std::unexpected(work_tree_error(path, e));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The file's content as git would store it: attributes, line endings and filter drivers.
std::expected<std::string, ContentError> to_git(git_repository* repo, const std::string& path, std::string bytes) {
  git_filter_list* raw = nullptr;
  int rc = git_filter_list_load(&raw, repo, nullptr, path.c_str(), GIT_FILTER_TO_ODB, GIT_FILTER_DEFAULT);
  if (rc != 0) return std::unexpected(ContentError::WorkTree{path, git2::last_error(rc)});
  // No filter applies to this path, so the bytes are already in stored form and go back untouched.
  if (!raw) return bytes;
  std::unique_ptr<git_filter_list, void (*)(git_filter_list*)> filters(raw, git_filter_list_free);
  git_buf out = GIT_BUF_INIT;
  rc = git_filter_list_apply_to_buffer(&out, filters.get(), bytes.data(), bytes.size());
  if (rc != 0) {
    git_buf_dispose(&out);
    return std::unexpected(ContentError::WorkTree{path, git2::last_error(rc)});
  }
  // The buffer owns its memory, so the text is copied out before it is disposed; the null check
  // covers an empty result.
  std::string converted(out.ptr ? out.ptr : "", out.size);
  git_buf_dispose(&out);
  return converted;
}

// Builds the side from what is on disk now. The index is consulted too, because it tells whether a
// folder is a submodule and supplies the executable bit when the configuration says to ignore the
// one on disk.
std::expected<WorkingSide, ContentError> work_tree_side(git_repository* repo, git_index* index,
                                                        const std::string& path) {
  WorkingSide side;
  const char* workdir = git_repository_workdir(repo);
  // A bare repository has no work tree, so no file exists there.
  if (!workdir) return side;
  std::string full = std::string(workdir) + path;
  struct stat st;
  // lstat describes a symbolic link itself and not its target. ENOTDIR arises when a parent folder
  // of the path has been replaced by a file, which also means that the path is gone.
  if (::lstat(full.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return side;
    return std::unexpected(work_tree_error(path, errno));
  }
  const git_index_entry* entry = usable_entry(index, path);
  if (S_ISDIR(st.st_mode)) {
    // A folder is acceptable just where the index records a submodule; otherwise there is no
    // single file to compare.
    if (!entry || entry->mode != kModeGitlink) return std::unexpected(ContentError::Directory{path});
    git_repository* sub_raw = nullptr;
    if (git_repository_open(&sub_raw, full.c_str()) != 0) return side;
    git2::Repository sub(sub_raw);
    git_oid head;
    // The submodule's checked-out commit is what its HEAD resolves to. If the folder does not open
    // as a repository or HEAD does not resolve, the side stays absent and has no id.
    if (git_reference_name_to_id(&head, sub.get(), "HEAD") != 0) return side;
    side.mode = WorkingMode::Submodule;
    side.submodule = oid_of(head);
    return side;
  }
  if (S_ISLNK(st.st_mode)) {
    // readlink writes no terminating NUL and returns the length, so the string is cut to that
    // count: a 5-byte target gets a 6-byte buffer and is resized to 5.
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(work_tree_error(path, errno));
    target.resize(static_cast<size_t>(n));
    side.mode = WorkingMode::Symlink;
    // Git stores a link's target path as its blob, so the target is the content to compare;
    // filters do not apply to it.
    side.content = BlobContent{std::move(target)};
    return side;
  }
  // Devices, pipes and sockets are never opened: reading one could block the worker.
  if (!S_ISREG(st.st_mode)) return std::unexpected(ContentError::WorkTree{path, zorv_base::error_text("not a regular file")});
  bool executable = (st.st_mode & 0111) != 0;
  // With core.fileMode false the bit on disk means nothing, so the index entry's mode is used and
  // no false mode change appears. A path without an entry keeps the bit found on disk.
  if (entry && file_mode_ignored(repo)) executable = entry->mode == 0100755;
  side.mode = executable ? WorkingMode::Executable : WorkingMode::Regular;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // Decided from the lstat size before opening, so an oversized file is neither read nor filtered.
  if (size > kReadLimit) {
    side.content = BlobContent{BlobContent::TooLarge{size}};
    return side;
  }
  auto bytes = read_file(full, path, static_cast<size_t>(size));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Conversion comes before classification and comparison because the other side holds stored
  // bytes; without it a checkout with CRLF line endings could differ on each line.
  auto converted = to_git(repo, path, std::move(*bytes));
  if (!converted) return std::unexpected(std::move(converted.error()));
  side.content = classify_content(std::move(*converted));
  return side;
}

template <class Sized>
std::pair<std::optional<uint64_t>, std::optional<uint64_t>> sizes(const Sized& old_side, const Sized& new_side) {
  return {old_side.size(), new_side.size()};
}

}  // namespace

// Returns nullopt for a folder, which has no side kind; other modes, the unset mode 0 among them,
// fall through to File.
std::optional<SideKind> FileSide::kind_of_mode(uint32_t mode) {
  uint32_t type = mode & kModeMask;
  if (type == kModeGitlink) return SideKind::Submodule;
  if (type == kModeLink) return SideKind::Symlink;
  if (type == kModeTree) return std::nullopt;
  return SideKind::File;
}

uint64_t BlobContent::size() const {
  if (auto* b = std::get_if<std::string>(&value)) return b->size();
  if (auto* b = std::get_if<Binary>(&value)) return b->size;
  return std::get<TooLarge>(value).size;
}

// An empty result means the build was cancelled, and callers turn it into Cancelled. The callback
// refers to the token, which must live until the call returns.
std::optional<TextDiff> FileDiff::build(std::string old_text, std::string new_text,
                                        const refresh::SupersedeToken& token) {
  return text::build_text_diff(std::move(old_text), std::move(new_text), [&token] { return token.is_superseded(); });
}

std::optional<TextDiff> FileDiff::build_cancellable(std::string old_text, std::string new_text,
                                                    const std::function<bool()>& cancelled) {
  return text::build_text_diff(std::move(old_text), std::move(new_text), cancelled);
}

// A NUL within the first kBinaryProbe bytes makes content binary; one further on does not. Empty
// content is text. The bytes are dropped for binary content and just their number is kept.
BlobContent classify_content(std::string bytes) {
  size_t probe = std::min(bytes.size(), kBinaryProbe);
  if (std::memchr(bytes.data(), 0, probe) != nullptr) return BlobContent{BlobContent::Binary{bytes.size()}};
  return BlobContent{std::move(bytes)};
}

// Opens the packs for this one read. Loops over many blobs should hold one PackedObjects and call
// the other overload.
std::expected<BlobContent, ContentError> read_blob(git_repository* repo, const Oid& id, uint64_t limit,
                                                   bool checked) {
  PackedObjects packs(objects_folder(repo));
  return read_blob(repo, packs, id, limit, checked);
}

// Settles the size first and reads the content after, so a blob over the limit is never loaded. A
// blob of exactly limit bytes is still read. With checked set, an oversized claim is also tested
// against what the object really holds.
std::expected<BlobContent, ContentError> read_blob(git_repository* repo, PackedObjects& packs, const Oid& id,
                                                   uint64_t limit, bool checked) {
  using Type = PackedObjects::Type;
  const std::optional<PackedObjects::Header> packed = packs.header(id);
  // Must come before any libgit2 call on this id: the delta chain leads back to itself, and the
  // library is to be asked just about chains known to end.
  if (!packed && packs.went_round()) return std::unexpected(ContentError::Damaged{id, PackedObjects::kWentRound});
  // A blob stored whole says its size in the pack; the library reads the size a chain of deltas
  // ends in, or the header of a loose object, now that the chain is known to end.
  std::optional<uint64_t> size;
  // For a delta the packed header describes the delta and not the finished blob, so its size is
  // left for the library to work out.
  if (packed && packed->type == Type::Blob) size = packed->size;
  git_oid oid = git_id(id);
  if (!size) {
    git_odb* odb_raw = nullptr;
    if (int rc = git_repository_odb(&odb_raw, repo); rc != 0)
      return std::unexpected(ContentError::Blob{id, git2::last_error(rc)});
    git2::Odb odb(odb_raw);
    size_t read_size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (int rc = git_odb_read_header(&read_size, &type, odb.get(), &oid); rc != 0)
      return std::unexpected(ContentError::Blob{id, git2::last_error(rc)});
    size = read_size;
  }
  if (*size > limit) {
    if (checked) {
      // Inflating up to limit + 1 bytes is enough to tell whether the content passes the limit.
      // With a limit of 100 and a claim of 500, an object holding 40 is reported as damaged, while
      // one that yields 101 is accepted as too large with size 500. If the held size cannot be
      // found, the claim stands.
      const std::optional<uint64_t> held = packed ? packs.inflated_size(id, limit + 1)
                                         : loose_content_size(objects_folder(repo), id, *size, limit + 1);
      if (held && *held <= limit)
        return std::unexpected(
            ContentError::Damaged{id, fmt::format("it claims {} bytes and holds {}", *size, *held)});
    }
    return BlobContent{BlobContent::TooLarge{*size}};
  }
  if (packed && packed->type == Type::Blob) {
    // When the pack gives no bytes and no loop was met, control falls through to the library's own
    // lookup.
    if (auto bytes = packs.read(id, Type::Blob)) return classify_content(std::string(*bytes));
    if (packs.went_round()) return std::unexpected(ContentError::Damaged{id, PackedObjects::kWentRound});
  }
  git_blob* blob_raw = nullptr;
  if (int rc = git_blob_lookup(&blob_raw, repo, &oid); rc != 0)
    return std::unexpected(ContentError::Blob{id, git2::last_error(rc)});
  git2::Blob blob(blob_raw);
  const char* data = static_cast<const char*>(git_blob_rawcontent(blob.get()));
  return classify_content(std::string(data, static_cast<size_t>(git_blob_rawsize(blob.get()))));
}

// Either tree may be null and then counts as empty. Renames are matched here and not by the
// library, so its separate delete and add deltas are merged into single entries afterwards, and
// the list is sorted again.
std::expected<std::vector<ChangedFile>, zorv_base::BoxedError> tree_changes(git_repository* repo,
                                                                           const git_tree* old_tree,
                                                                           const git_tree* new_tree) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  git_diff* raw = nullptr;
  if (int rc = git_diff_tree_to_tree(&raw, repo, const_cast<git_tree*>(old_tree), const_cast<git_tree*>(new_tree),
                                     &options);
      rc != 0)
    return std::unexpected(git2::last_error(rc));
  // Must stay alive until the sorting is done, because the deltas and the raw paths kept as sort
  // keys point into it.
  git2::Diff diff(raw);
  const renames::Candidates candidates = renames::candidates_of(diff.get());
  renames::Matcher matcher(repo, candidates);
  auto found = matcher.all();
  if (!found) return std::unexpected(std::move(found.error()));
  const size_t n = git_diff_num_deltas(diff.get());
  // Per delta: the delta of the source a target was renamed from, or that it is a source
  // renamed away.
  constexpr size_t kNoRename = SIZE_MAX, kRenamedAway = SIZE_MAX - 1;
  std::vector<size_t> renamed(n, kNoRename);
  // If delta 2 was deleted and matches added delta 5, then renamed[5] is 2 and renamed[2] is
  // kRenamedAway. The main loop emits one Renamed entry at 5 and skips 2.
  for (const renames::Rename& r : *found) {
    renamed[candidates.targets[r.target].delta] = candidates.sources[r.source].delta;
    renamed[candidates.sources[r.source].delta] = kRenamedAway;
  }

  // With renames the library orders its changes by path bytes and kind; the list keeps that
  // order among equal paths.
  struct Ordered {
    // The raw path bytes, borrowed from the diff; ChangedFile keeps just the lossy form, which may
    // order differently.
    const char* key;
    int status;
  };
  std::vector<ChangedFile> out;
  std::vector<Ordered> order;
  out.reserve(n);
  auto side_of = [](const git_diff_file& f) {
    return FileSide{FileSide::kind_of_mode(f.mode).value_or(SideKind::File), oid_of(f.id)};
  };
  auto path_of = [](const git_diff_file& f) { return zorv_base::lossy_utf8(f.path ? f.path : ""); };
  for (size_t i = 0; i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    if (renamed[i] == kRenamedAway) continue;
    if (renamed[i] != kNoRename) {
      const git_diff_file& from = git_diff_get_delta(diff.get(), renamed[i])->old_file;
      out.push_back({path_of(d->new_file), path_of(from), std::nullopt, side_of(from), side_of(d->new_file),
                     ChangeKind::Renamed});
      order.push_back({d->new_file.path, GIT_DELTA_RENAMED});
      continue;
    }
    // The list holds files, so folder entries are left out. A continue inside the switch moves on
    // to the next delta without adding anything to out or order, which must stay the same length.
    bool old_tree_entry = is_tree(d->old_file.mode), new_tree_entry = is_tree(d->new_file.mode);
    ChangedFile change;
    switch (d->status) {
      case GIT_DELTA_ADDED:
        if (new_tree_entry) continue;
        change = {path_of(d->new_file), std::nullopt, std::nullopt, FileSide{}, side_of(d->new_file), ChangeKind::Added};
        break;
      case GIT_DELTA_DELETED:
        if (old_tree_entry) continue;
        change = {path_of(d->old_file), std::nullopt, std::nullopt, side_of(d->old_file), FileSide{}, ChangeKind::Deleted};
        break;
      case GIT_DELTA_MODIFIED:
      case GIT_DELTA_TYPECHANGE:
        if (old_tree_entry && new_tree_entry) continue;
        // A folder that became a file has just its new side as a file, so it is listed as added;
        // the opposite case below is listed as deleted.
        if (old_tree_entry) {
          change = {path_of(d->new_file), std::nullopt, std::nullopt, FileSide{}, side_of(d->new_file),
                    ChangeKind::Added};
        } else if (new_tree_entry) {
          change = {path_of(d->old_file), std::nullopt, std::nullopt, side_of(d->old_file), FileSide{},
                    ChangeKind::Deleted};
        } else {
          change = {path_of(d->new_file), std::nullopt, std::nullopt, side_of(d->old_file), side_of(d->new_file),
                    ChangeKind::Modified};
        }
        break;
      default:
        continue;
    }
    out.push_back(std::move(change));
    order.push_back({d->status == GIT_DELTA_ADDED ? d->new_file.path : d->old_file.path, d->status});
  }
  // Sorts positions and not the entries, because out and order are parallel arrays and both are
  // needed while comparing. For positions {0, 1} with keys "b" and "a", at becomes {1, 0} and out
  // is rebuilt in that order.
  if (!found->empty()) {
    std::vector<size_t> at(out.size());
    for (size_t i = 0; i < at.size(); ++i) at[i] = i;
    std::sort(at.begin(), at.end(), [&](size_t a, size_t b) {
      const int c = std::strcmp(order[a].key ? order[a].key : "", order[b].key ? order[b].key : "");
      return c != 0 ? c < 0 : order[a].status < order[b].status;
    });
    std::vector<ChangedFile> sorted;
    sorted.reserve(out.size());
    for (size_t i : at) sorted.push_back(std::move(out[i]));
    out = std::move(sorted);
  }
  // Orders by the converted path that readers see. Different raw paths can convert to the same
  // text, and the stable sort keeps their earlier order.
  std::stable_sort(out.begin(), out.end(), [](const ChangedFile& a, const ChangedFile& b) { return a.path < b.path; });
  return out;
}

// Returns false just on cancellation, when files already handled keep their counts. A file that
// cannot be read, is binary or exceeds a limit is left without counts and does not stop the
// others.
bool count_changed_lines(git_repository* repo, std::vector<ChangedFile>& changes,
                         const std::function<bool()>& cancelled) {
  uint64_t budget = kCountBudget;
  PackedObjects packs(objects_folder(repo));
  for (ChangedFile& change : changes) {
    if (cancelled()) return false;
    if (change.old.kind == SideKind::Submodule || change.new_.kind == SideKind::Submodule) continue;
    // The same blob on both sides, as after a pure rename or a mode change, has no changed lines
    // and costs no read.
    if (change.old.present() && change.new_.present() && change.old.id == change.new_.id) {
      change.counts = std::pair<uint32_t, uint32_t>{0, 0};
      continue;
    }
    std::string sides[2];
    bool countable = true;
    const FileSide* both[2] = {&change.old, &change.new_};
    // An absent side leaves its string empty, so for an added file the count compares nothing with
    // the whole text.
    for (int s = 0; s < 2 && countable; ++s) {
      if (!both[s]->present()) continue;
      // The limit shrinks with the budget: with 1 MiB left, a 2 MiB blob comes back as too large
      // and goes uncounted, while smaller files later in the list may still fit. The claimed size
      // is not verified here.
      auto content = read_blob(repo, packs, both[s]->id, std::min(budget, kCountBlobLimit), false);
      if (!content) {
        countable = false;
        break;
      }
      // A binary blob was read whole before it was found binary; a too large one not at all.
      uint64_t read = std::holds_alternative<BlobContent::TooLarge>(content->value) ? 0 : content->size();
      budget -= std::min(budget, read);
      if (!content->bytes()) {
        countable = false;
        break;
      }
      sides[s] = std::move(std::get<std::string>(content->value));
    }
    if (countable) change.counts = text::count_changes(sides[0], sides[1]);
  }
  return true;
}

// Tests run from cheapest to dearest: submodules and equal ids need no content, then both blobs
// are read, then the text is diffed. The token is tested before each costly step so that a
// superseded request stops early.
std::expected<FileDiff, ContentError> blob_diff(git_repository* repo, const FileSide& old_side,
                                                const FileSide& new_side, const refresh::SupersedeToken& token) {
  if (old_side.kind == SideKind::Submodule || new_side.kind == SideKind::Submodule) {
    return FileDiff::Submodule{old_side.present() ? std::optional(old_side.id) : std::nullopt,
                               new_side.present() ? std::optional(new_side.id) : std::nullopt};
  }
  if (old_side.present() && new_side.present() && old_side.id == new_side.id) return FileDiff::Unchanged{};
  if (token.is_superseded()) return std::unexpected(ContentError::Cancelled{});
  std::optional<BlobContent> contents[2];
  const FileSide* both[2] = {&old_side, &new_side};
  PackedObjects packs(objects_folder(repo));
  for (int s = 0; s < 2; ++s) {
    if (s == 1 && token.is_superseded()) return std::unexpected(ContentError::Cancelled{});
    if (!both[s]->present()) continue;
    auto content = read_blob(repo, packs, both[s]->id, kReadLimit);
    if (!content) return std::unexpected(std::move(content.error()));
    contents[s] = std::move(*content);
  }
  auto size_of = [&](int s) { return contents[s] ? std::optional(contents[s]->size()) : std::nullopt; };
  // The argument's value is ignored; just its type matters, naming the alternative to look for on
  // either side.
  auto any = [&](auto probe) {
    return (contents[0] && std::holds_alternative<decltype(probe)>(contents[0]->value)) ||
           (contents[1] && std::holds_alternative<decltype(probe)>(contents[1]->value));
  };
  // Too large wins over binary when the sides differ in kind. The size of an absent side stays
  // empty, which tells it apart from an empty file.
  if (any(BlobContent::TooLarge{})) return FileDiff::TooLarge{size_of(0), size_of(1)};
  if (any(BlobContent::Binary{})) return FileDiff::Binary{size_of(0), size_of(1)};
  if (token.is_superseded()) return std::unexpected(ContentError::Cancelled{});
  std::string texts[2];
  // Both sides are known to be text by now, so bytes() is not null. An absent side stays empty and
  // its counterpart shows as wholly added or removed.
  for (int s = 0; s < 2; ++s)
    if (contents[s]) texts[s] = text_of(*contents[s]->bytes());
  auto built = FileDiff::build(std::move(texts[0]), std::move(texts[1]), token);
  if (!built) return std::unexpected(ContentError::Cancelled{});
  return FileDiff(std::move(*built));
}

std::expected<WorkingFileDiff, ContentError> working_file_diff(git_repository* repo, const WorkingFileRequest& request,
                                                               const std::function<bool()>& cancelled) {
  // After a rename the old side is found under the former name and the new side under the present
  // one.
  const std::string& old_path = request.original_path ? *request.original_path : request.path;
  status::LibraryIndex read;
  if (int rc = status::read_library_index(repo, read, false); rc != 0)
    return std::unexpected(ContentError::Index{git2::last_error(rc)});
  git2::Index index = std::move(read.index);

  std::expected<WorkingSide, ContentError> old_side, new_side;
  // A staged change is HEAD against the index; an unstaged one is the index against the work tree.
  // The index therefore serves as the new side in one case and the old side in the other.
  if (request.staged) {
    old_side = head_side(repo, old_path);
    if (!old_side) return std::unexpected(std::move(old_side.error()));
    new_side = index_side(repo, index.get(), request.path);
  } else {
    old_side = index_side(repo, index.get(), old_path);
    if (!old_side) return std::unexpected(std::move(old_side.error()));
    new_side = work_tree_side(repo, index.get(), request.path);
  }
  if (!new_side) return std::unexpected(std::move(new_side.error()));
  if (cancelled && cancelled()) return std::unexpected(ContentError::Cancelled{});

  // Starts out as unchanged and exact. The branches below replace the diff and clear exact where
  // the result is not a faithful text diff: submodules, oversized or binary content, and text with
  // bytes that had to be replaced.
  WorkingFileDiff out{request.path, request.original_path, request.staged, FileDiff::Unchanged{}, true,
                      old_side->mode, new_side->mode};
  const WorkingSide* both[2] = {&*old_side, &*new_side};
  auto any = [&](auto probe) {
    for (const WorkingSide* s : both)
      if (s->content && std::holds_alternative<decltype(probe)>(s->content->value)) return true;
    return false;
  };
  if (old_side->submodule || new_side->submodule) {
    out.diff = FileDiff::Submodule{old_side->submodule, new_side->submodule};
    out.exact = false;
  } else if (any(BlobContent::TooLarge{})) {
    auto [o, n] = sizes(*old_side, *new_side);
    out.diff = FileDiff::TooLarge{o, n};
    out.exact = false;
  } else if (any(BlobContent::Binary{})) {
    auto [o, n] = sizes(*old_side, *new_side);
    out.diff = FileDiff::Binary{o, n};
    out.exact = false;
  } else if (!old_side->absent() && !new_side->absent() && *old_side->content->bytes() == *new_side->content->bytes()) {
    // Both sides must exist for this, so a new empty file is not called unchanged. A change of
    // mode alone does end here and shows in the two mode fields. The comparison uses the original
    // bytes, since two different invalid sequences could look equal after conversion.
    out.diff = FileDiff::Unchanged{};
  } else {
    std::string texts[2];
    for (int s = 0; s < 2; ++s)
      if (both[s]->content) texts[s] = text_of(*both[s]->content->bytes(), &out.exact);
    auto built = FileDiff::build_cancellable(std::move(texts[0]), std::move(texts[1]), cancelled);
    if (!built) return std::unexpected(ContentError::Cancelled{});
    out.diff = std::move(*built);
  }
  return out;
}

}  // namespace zorv_git::diff
