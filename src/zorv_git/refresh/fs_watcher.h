#pragma once

// A recursive file-system watcher over inotify. Linux watches one folder at a time, so the
// watcher adds a watch per folder under each root, follows folders that appear (reporting
// what they already hold, which may have been written before their watch existed) and drops
// the watches of folders that go away. Events reach the callback on the watcher's own thread
// ("zorv-watcher"); only changes are reported, never reads.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "zorv_base/error.h"

namespace zorv_git::refresh {

struct FsEvent {
  std::vector<std::filesystem::path> paths;  // absolute
  bool rescan = false;                       // events were lost (no paths then): anything may have changed
};

// An event, or an error after which changes may have gone unseen.
using FsNotice = std::expected<FsEvent, zorv_base::BoxedError>;

class FsWatcher {
 public:
  using Callback = std::function<void(const FsNotice& notice)>;
  // Whether the folders below a folder are watched too (the root is always watched).
  using Descend = std::function<bool(const std::filesystem::path& folder)>;

  // Starts the watcher's thread; nothing is watched yet.
  static std::expected<std::unique_ptr<FsWatcher>, zorv_base::BoxedError> create(Callback callback, Descend descend);

  FsWatcher(const FsWatcher&) = delete;
  FsWatcher& operator=(const FsWatcher&) = delete;
  // Stops the thread and waits for it (unless called on it): no callback runs afterwards.
  ~FsWatcher();

  // Watches `root` and every folder below it that `descend` admits. Fails when the root
  // cannot be watched or the system's watch limit is reached; folders that vanish or cannot be
  // read meanwhile are skipped.
  std::expected<void, zorv_base::BoxedError> watch_recursive(const std::filesystem::path& root);

  // Folders watched now (for tests).
  size_t watch_count() const;

  struct Shared;

 private:
  explicit FsWatcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace zorv_git::refresh
