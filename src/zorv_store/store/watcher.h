#pragma once

// Watches folders (not recursively) and calls a handler from its own thread for every change
// other than a plain access, and for every error it meets.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace zorv_store::store {

class FolderWatcher {
 public:
  static std::expected<std::unique_ptr<FolderWatcher>, std::error_code> create(std::function<void()> on_change);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  std::expected<void, std::error_code> watch(const std::filesystem::path& folder);

 private:
  FolderWatcher(int inotify_fd, int stop_fd) : inotify_fd_(inotify_fd), stop_fd_(stop_fd) {}
  void loop();

  int inotify_fd_;
  int stop_fd_;
  std::function<void()> on_change_;
  std::thread thread_;
};

}  // namespace zorv_store::store
