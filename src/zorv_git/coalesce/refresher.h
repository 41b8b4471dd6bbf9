#pragma once

// The repository's change watcher as the history job sees it. This is the form without
// watching: the watch state stays Off, so nothing ever waits for a watcher. The file-system
// watching and refresh loop replace it.

#include <functional>
#include <memory>
#include <mutex>

#include "zorv_git/repo.h"

namespace zorv_git::coalesce {

// The token a refresh-triggered history request carries; releasing its last copy tells the
// refresh loop that the refresh (and the history load it asked for) has finished.
class RefreshToken {
 public:
  explicit RefreshToken(std::function<void()> on_release = {})
      : state_(std::make_shared<Release>(std::move(on_release))) {}

 private:
  struct Release {
    explicit Release(std::function<void()> f) : f(std::move(f)) {}
    ~Release() {
      if (f) f();
    }
    std::function<void()> f;
  };
  std::shared_ptr<Release> state_;
};

class Refresher {
 public:
  // Starts watching once; only the first call does anything.
  void start(const GitRepo& repo) {
    std::lock_guard guard(lock_);
    if (started_) return;
    started_ = true;
    (void)repo;
  }

  // Waits while the watches are being set up; whether they are then in place.
  bool wait_until_watching() const { return false; }

  bool started() const {
    std::lock_guard guard(lock_);
    return started_;
  }

 private:
  mutable std::mutex lock_;
  bool started_ = false;
};

}  // namespace zorv_git::coalesce
