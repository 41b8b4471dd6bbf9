/*
 * Checks path resolution against a real temporary folder with a link in it.
 */
#include "zorv_app/paths/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace zorv_app::paths {
namespace {

namespace fs = std::filesystem;

TEST(CanonicalizeOrKeep, ResolvesWhatExistsAndKeepsTheRest) {
  zorv_testing::TempDir dir;
  // The temporary folder may itself lie behind a link, so expected results start from its resolved
  // form.
  fs::path real = fs::canonical(dir.path());
  fs::create_directories(dir / "repo/sub");
  fs::create_symlink(dir / "repo", dir / "link");

  EXPECT_EQ(canonicalize_or_keep(dir / "link/sub/../sub/."), real / "repo/sub");
  EXPECT_EQ(canonicalize_or_keep(dir / "missing/.."), dir / "missing/..");
  EXPECT_EQ(canonicalize_or_keep(""), "");
  // The explicit length keeps the NUL, which would otherwise end the literal.
  std::string with_nul = (dir / "repo").string() + std::string("\0x", 2);
  EXPECT_EQ(canonicalize_or_keep(with_nul).native(), with_nul);

  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(canonicalize_or_keep("repo"), real / "repo");
  // The working directory is shared by the whole process, so it is put back.
  ASSERT_EQ(::chdir(cwd), 0);
}

}  // namespace
}  // namespace zorv_app::paths
