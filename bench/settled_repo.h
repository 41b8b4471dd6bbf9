#pragma once

// Waits for an open repository to be as a user finds it a moment after opening it, so that the
// reads of the start-up do not overlap a measured step.

#include <chrono>

#include "frame/headless/headless.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_git/refresh/refresher.h"

namespace bench {

// The first status read in, the change watcher started (or failed), and then half a second in
// which neither a status read nor a refresh came in: the watcher's start and its first scan
// ask for status reads, which would otherwise land in the middle of the measurement and start
// the view's reloads again.
inline bool settle(frame::headless::TestApp& t, const frame::Entity<zorv_app::repo::OpenRepo>& repo) {
  using zorv_git::refresh::WatchState;
  frame::App& app = t.app();
  const auto limit = std::chrono::seconds(30);
  if (!t.run_until([&] { return repo.read(app).status()->loaded; }, limit)) return false;
  const auto& refresher = repo.read(app).model()->refresher();
  auto started = [&] {
    const auto state = refresher->latest();
    return state && state->watch != WatchState::Off && state->watch != WatchState::Starting;
  };
  if (!t.run_until(started, limit)) return false;
  for (int round = 0; round < 60; ++round) {
    const auto status = repo.read(app).status();
    const auto refresh = refresher->latest();
    const bool moved = t.run_until([&] { return repo.read(app).status() != status || refresher->latest() != refresh; },
                                   std::chrono::milliseconds(500));
    if (!moved) return true;
  }
  return false;
}

}  // namespace bench
