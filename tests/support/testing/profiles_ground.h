#pragma once

// What the tests of a settings pane stand on: the kit's headless app and the profiles model
// over a store in temporary folders whose requests wait until the test serves them, with a
// worker pool whose jobs run only when the test runs them. Header-only: it is the
// application's, and only the application's tests include it.

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "zorv_app/profiles/profiles.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_testing {

struct ProfilesGround {
  zorv_ui::testing::KitApp kit;
  zorv_store::store::testing::TestDirs dirs;
  std::optional<zorv_store::store::Store> store;
  std::optional<zorv_store::store::ManualStore> manual;
  std::pair<zorv_git::RepoWorkers, zorv_git::TaskReceiver> pool = zorv_git::RepoWorkers::channel();
  frame::Entity<zorv_app::profiles::Profiles> profiles;

  frame::App& app() { return kit.app(); }

  // Opens the store over the files the test wrote, and the profiles model over the store.
  void open_store() {
    auto opened = zorv_store::store::ManualStore::open(dirs.dirs);
    EXPECT_TRUE(opened.has_value());
    store = std::move(opened->first);
    manual = std::move(opened->second);
    profiles = zorv_app::profiles::Profiles::create(store, pool.first, std::nullopt, app());
  }
};

}  // namespace zorv_testing
