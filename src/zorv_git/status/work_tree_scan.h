#pragma once

// A quick pass over the work tree before the library's own: every file of the index whose
// stat data is exactly what the index recorded, and not newer than the index itself, is
// unchanged as the library would find it, without the library looking at it. What the pass
// cannot vouch for (a file whose stat data differs, a name on disk the index does not hold,
// a conflict, a submodule that is checked out, a folder that is not what the index expects)
// is left to the library, which then reads only those paths. The folders are shared out among
// threads of their own; none of them touches the library.

#include <git2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/oid.h"

namespace zorv_git::status {

// The folders of an index and the entries directly in each, as the pass walks them. Built once
// for each content of the index.
class ScanPlan {
 public:
  // Nothing for an index the pass cannot follow (one that folds case). `checksum` names the
  // content it holds; by default the hash of the file the library read.
  static std::shared_ptr<const ScanPlan> build(git_index* index, std::optional<Oid> checksum = std::nullopt);

  struct Entry {
    std::string_view path;
    int32_t mtime_s = 0, ctime_s = 0;
    uint32_t mtime_ns = 0, ctime_ns = 0;
    uint32_t ino = 0, uid = 0, gid = 0, size = 0, mode = 0;
    bool vouched = true;  // false: only the library can tell (a conflict, a submodule, flags)
  };
  struct Child {
    std::string_view name;
    int32_t entry = -1;  // -1 for a folder
  };
  struct Folder {
    std::string_view path;        // "" for the work tree itself, which comes first
    std::vector<Child> children;  // by name, byte-wise, each name once
  };

  // Makes a plan of index entries given in the index's order (by path, then stage).
  class Builder {
   public:
    explicit Builder(const Oid& checksum);
    // `flags` and `flags_extended` as the index records them; `e.path` is not read.
    void add(std::string_view path, Entry e, uint16_t flags, uint16_t flags_extended);
    std::shared_ptr<const ScanPlan> finish() &&;

   private:
    std::shared_ptr<ScanPlan> plan_;
    std::vector<std::pair<size_t, size_t>> spans_;  // of each entry's path in the plan's paths
  };

  const Oid& index_checksum() const { return checksum_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<Folder>& folders() const { return folders_; }

 private:
  ScanPlan() = default;
  void make_folders();

  Oid checksum_;
  std::string paths_;  // every entry's path, each followed by a zero byte
  std::vector<Entry> entries_;
  std::vector<Folder> folders_;
};

// When the index file was last written (its modification time), which a file must be older
// than for its stat data to vouch for it.
struct IndexStamp {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};

// How the folders are shared out: among at most `threads` threads, each taking at least
// `names_per_thread` names (entries of the index and folders) when there are that many.
struct ScanShare {
  size_t threads = 8;
  size_t names_per_thread = 500;
};

// The paths the library must still read, sorted byte-wise, none inside another; empty when
// the whole work tree is as the index recorded. Nothing when the work tree could not be
// opened, or once `stopped` answers true. `meanwhile` runs once on the calling thread while
// the other threads scan.
std::optional<std::vector<std::string>> paths_to_read(const ScanPlan& plan, const std::filesystem::path& work_tree,
                                                      const IndexStamp& stamp, const ScanShare& share,
                                                      const std::function<bool()>& stopped,
                                                      const std::function<void()>& meanwhile);

}  // namespace zorv_git::status
