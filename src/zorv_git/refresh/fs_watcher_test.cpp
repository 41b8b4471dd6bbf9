/*
 * Runs FsWatcher on real temporary folders and checks which paths it reports and how many folders
 * it watches. The callback fills a Seen under its lock while the test thread blocks in wait_for
 * until an expected path turns up. To show that a path was not reported, a test first waits for a
 * later write and only then looks.
 */
#include "zorv_git/refresh/fs_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "testing/temp_dir.h"

namespace zorv_git::refresh {
namespace {

using namespace std::chrono_literals;

// Collects the reported paths, relative to the watched folder.
struct Seen {
  // Set by watching() before the watcher exists, so add() can read it without a race.
  std::filesystem::path root;
  std::mutex lock;
  std::condition_variable changed;
  std::set<std::string> paths;
  int errors = 0;

  void add(const FsNotice& notice) {
    std::lock_guard guard(lock);
    if (!notice) {
      ++errors;
    } else {
      // With root /t/x, a report of /t/x/a/b is kept as "a/b"; the set absorbs repeated reports.
      for (const auto& p : notice->paths) paths.insert(p.lexically_relative(root).string());
    }
    changed.notify_all();
  }
  // The predicate is tested before the first wait, so a path reported earlier returns at once;
  // after 30 s without it the result is false.
  bool wait_for(const std::string& path) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 30s, [&] { return paths.contains(path); });
  }
  bool has(const std::string& path) {
    std::lock_guard guard(lock);
    return paths.contains(path);
  }
};

// The callback refers to `seen`, which must outlive the watcher: the tests declare it first, so it
// is destroyed after the watcher.
std::unique_ptr<FsWatcher> watching(Seen& seen, const zorv_testing::TempDir& dir) {
  seen.root = dir.path();
  auto watcher = FsWatcher::create([&seen](const FsNotice& n) { seen.add(n); },
                                   [](const std::filesystem::path& folder) { return folder.filename() != "skip"; });
  EXPECT_TRUE(watcher.has_value());
  EXPECT_TRUE((*watcher)->watch_recursive(dir.path()).has_value());
  return std::move(*watcher);
}

TEST(FsWatcher, FollowsFoldersThatAppearAndTheFilesWrittenInThem) {
  zorv_testing::TempDir dir;
  Seen seen;
  auto watcher = watching(seen, dir);
  // Written at once: the file may exist before its folder is watched.
  zorv_testing::write_file(dir / "a/b/c/f", "1");
  EXPECT_TRUE(seen.wait_for("a/b/c/f"));
  // The temporary folder itself, a, a/b and a/b/c.
  EXPECT_EQ(watcher->watch_count(), 4u);
  zorv_testing::write_file(dir / "a/b/c/g", "2");
  EXPECT_TRUE(seen.wait_for("a/b/c/g"));

  // A moved folder is followed under its new name.
  std::filesystem::rename(dir / "a", dir / "z");
  EXPECT_TRUE(seen.wait_for("z"));
  zorv_testing::write_file(dir / "z/b/c/h", "3");
  EXPECT_TRUE(seen.wait_for("z/b/c/h"));
  EXPECT_FALSE(seen.has("a/b/c/h"));

  std::filesystem::remove_all(dir / "z");
  zorv_testing::write_file(dir / "after", "4");
  EXPECT_TRUE(seen.wait_for("after"));
  // Only the temporary folder is left; the watches of z, z/b and z/b/c must have gone with their
  // folders.
  EXPECT_EQ(watcher->watch_count(), 1u);
  EXPECT_EQ(seen.errors, 0);
}

TEST(FsWatcher, LeavesOutTheFoldersItIsToldNotToDescendInto) {
  zorv_testing::TempDir dir;
  // Made before the watcher, so the filter has to hold for folders found at set-up too.
  zorv_testing::write_file(dir / "skip/old", "0");
  Seen seen;
  auto watcher = watching(seen, dir);
  zorv_testing::write_file(dir / "skip/inner", "1");
  zorv_testing::write_file(dir / "sentinel", "2");
  EXPECT_TRUE(seen.wait_for("sentinel"));
  EXPECT_FALSE(seen.has("skip/inner"));
  EXPECT_EQ(watcher->watch_count(), 1u);
}

TEST(FsWatcher, AMissingRootIsAnError) {
  zorv_testing::TempDir dir;
  auto watcher = FsWatcher::create([](const FsNotice&) {}, [](const std::filesystem::path&) { return true; });
  ASSERT_TRUE(watcher.has_value());
  auto added = (*watcher)->watch_recursive(dir / "missing");
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error()->message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zorv_git::refresh
