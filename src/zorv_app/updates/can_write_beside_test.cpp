/*
 * Checks can_write_beside on real folders, on paths whose parent can't hold a file, and for what
 * it leaves behind.
 */
#include "zorv_app/updates/can_write_beside.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "testing/temp_dir.h"

namespace zorv_app::updates {
namespace {

namespace fs = std::filesystem;

TEST(CanWriteBeside, ProbesTheParentFolderAndLeavesNothing) {
  zorv_testing::TempDir dir;
  fs::create_directories(dir / "Applications/Lorvandel.app");
  EXPECT_TRUE(can_write_beside(dir / "Applications/Lorvandel.app"));
  // With the slash left on, the parent would be the bundle itself and the probe would be written
  // inside it.
  EXPECT_TRUE(can_write_beside((dir / "Applications/Lorvandel.app").string() + "/"));
  EXPECT_TRUE(fs::is_empty(dir / "Applications/Lorvandel.app"));
  // The one entry is the bundle, so the probe is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Applications"), fs::directory_iterator()), 1);

  // This case and the file used as a folder below fail whatever the permissions are, so they hold
  // for root too.
  EXPECT_FALSE(can_write_beside(dir / "missing/Lorvandel.app"));
  zorv_testing::write_file(dir / "file", "");
  EXPECT_FALSE(can_write_beside(dir / "file/Lorvandel.app"));
  EXPECT_FALSE(can_write_beside("/"));
  EXPECT_FALSE(can_write_beside(""));

  // A probe that already exists is truncated and removed like a new one.
  zorv_testing::write_file(dir / fmt::format(".lorvandel-update-check-{}", ::getpid()), "old");
  EXPECT_TRUE(can_write_beside(dir / "Applications"));
  EXPECT_FALSE(fs::exists(dir / fmt::format(".lorvandel-update-check-{}", ::getpid())));
}

}  // namespace
}  // namespace zorv_app::updates
