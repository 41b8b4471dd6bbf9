#pragma once

// The git children that run now. When the program quits it ends them, so that a commit whose
// hook hangs does not outlive the program and hold the repository's lock for the user's next
// git command: no child starts any more, the running ones get TERM (on which git removes its
// own lock files), and those still running after a grace get KILL. A lock file that a killed
// child can have left is removed only when nothing else can own it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "zorv_git/cli/process.h"

namespace zorv_git::cli {

// A running child's entry; dropping it (once the child is waited for) forgets the child.
class ChildRecord {
 public:
  ChildRecord() = default;
  ChildRecord(ChildRecord&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  ChildRecord& operator=(ChildRecord&& other) noexcept;
  ChildRecord(const ChildRecord&) = delete;
  ChildRecord& operator=(const ChildRecord&) = delete;
  ~ChildRecord() { forget(); }

  void forget();
  // The child was killed at `killed` (after the grace of a cancel): removes the lock files it
  // left, as lock_left_by allows. Call before forget().
  std::vector<std::filesystem::path> remove_left_locks(std::chrono::system_clock::time_point killed) const;

 private:
  friend struct ChildRegistryAccess;
  explicit ChildRecord(uint64_t id) : id_(id) {}
  uint64_t id_ = 0;
};

struct RecordedChild {
  Child child;
  ChildRecord record;
};

// Runs `start` (which starts one git child in `folder`) unless the program is quitting, and
// records the child: its process group when `group`, else the process alone.
std::expected<RecordedChild, std::error_code> start_recorded(
    const std::function<std::expected<Child, std::error_code>()>& start, const std::filesystem::path& folder,
    bool group);

struct EndedChildren {
  size_t terminated = 0;  // ended on TERM
  size_t killed = 0;      // needed KILL
  std::vector<std::filesystem::path> removed_locks;
};

// At quit: from now on no child starts; each running one gets TERM, and KILL when it still
// runs after `grace`. Waits up to `grace` again for the killed ones, then removes the lock
// files they left (lock_left_by).
EndedChildren end_running_children(std::chrono::milliseconds grace);

// Whether the lock file `lock` of the repository in `work_tree` is one that a child started
// at `started` and killed at `killed` left: it was made in that span (neither before the
// child nor after it was gone), and no git process of anybody else works in the repository,
// which could hold it.
bool lock_left_by(const std::filesystem::path& lock, const std::filesystem::path& work_tree,
                  std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point killed);

// The lock files a killed child is checked for, relative to the repository's git folder.
inline constexpr const char* kChildLockFiles[] = {"index.lock", "HEAD.lock"};

namespace detail {
// Children start again, for tests that ended them.
void reopen_for_test();
// The recorded children that run now.
size_t running_children();
}  // namespace detail

}  // namespace zorv_git::cli
