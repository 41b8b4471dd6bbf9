/*
 * Checks that the state file and a running store give the same remembered state, and that defaults
 * apply without either. The fixture writes the file by hand and offers the repository under its
 * real path and a link; the tests pass the link, so a result under the real path proves that it
 * was resolved.
 */
#include "zorv_app/repo/saved_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "zorv_store/store/store_testing.h"

namespace zorv_app::repo {
namespace {

namespace fs = std::filesystem;

// A state.toml that remembers a collapsed section of one repository and a hidden column,
// with the repository reached through a symbolic link.
struct SavedStateFixture {
  // Comes first because the two paths below are built from its root.
  zorv_store::store::testing::TestDirs dirs;
  fs::path real = dirs.root / "work" / "real";
  fs::path link = dirs.root / "work" / "link";

  SavedStateFixture() {
    fs::create_directories(real);
    fs::create_symlink(real, link);
    fs::create_directories(dirs.dirs.state);
    zorv_store::store::UiState ui;
    // Filed under the canonical path, since the temporary root may itself lie behind a symbolic
    // link.
    ui.repo_state_mut(fs::canonical(real)).collapsed_sections = {"tags"};
    ui.graph_columns.author.shown = false;
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before a test reads it.
    std::ofstream(dirs.dirs.state_path()) << ui.to_toml();
  }
};

TEST(SavedRepoState, ReadsTheSavedStateOfTheCanonicalPath) {
  SavedStateFixture f;
  fs::path canonical = fs::canonical(f.real);

  // Read before the store opens, so these values come from the file alone.
  SavedRepoState early = startup_repo_state(f.dirs.dirs, f.link);
  EXPECT_EQ(early.path, canonical);
  EXPECT_EQ(early.state.collapsed_sections, (std::set<std::string>{"tags"}));
  EXPECT_EQ(early.columns.author.shown, false);
  EXPECT_FALSE(early.store.has_value());

  auto store = zorv_store::store::Store::open(f.dirs.dirs, {});
  ASSERT_TRUE(store.has_value());
  SavedRepoState running = saved_repo_state(*store, f.link);
  EXPECT_EQ(running.path, canonical);
  // Both ways have to agree, or views would change once the store takes over from the start-up
  // read.
  EXPECT_EQ(running.state, early.state);
  EXPECT_EQ(running.columns, early.columns);
  EXPECT_TRUE(running.store.has_value());
}

TEST(SavedRepoState, WithoutFoldersOrStoreTheDefaults) {
  SavedStateFixture f;
  // The fixture's file holds other values than the defaults, so this also shows that nothing is
  // read from disk when no folders are given.
  for (const SavedRepoState& s : {startup_repo_state(std::nullopt, f.link), saved_repo_state(std::nullopt, f.link)}) {
    EXPECT_EQ(s.path, fs::canonical(f.real));
    EXPECT_EQ(s.state, zorv_store::store::RepoState{});
    EXPECT_EQ(s.columns, zorv_store::store::GraphColumns{});
    EXPECT_FALSE(s.store.has_value());
  }
  // A path that does not resolve is kept as given.
  EXPECT_EQ(startup_repo_state(std::nullopt, "/no/such/repo/").path, fs::path("/no/such/repo/"));
}

}  // namespace
}  // namespace zorv_app::repo
