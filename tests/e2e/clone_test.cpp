// The clone sheet in the running program: from a file:// bare fixture the folder follows the
// URL, and the clone is added to the profile and opens; a folder that is not empty is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

TEST(Clone, TheFolderFollowsTheUrlTheCloneOpensAndAFullFolderIsRefused) {
  zorv_testing::GitRepo source;
  std::string head = source.commit_file("a.txt", "one\n", "First");
  zorv_testing::TempDir root("clone-root");
  fs::path upstream = root.path() / "upstream.git";
  ASSERT_TRUE(zorv_testing::run({"git", "clone", "-q", "--bare", source.path().string(), upstream.string()}).ok());
  // The profile's first repository sits in the folder that clones go to.
  fs::path mine = root.path() / "mine";
  ASSERT_TRUE(zorv_testing::run({"git", "clone", "-q", source.path().string(), mine.string()}).ok());
  Desktop desk;
  fs::path profile = desk.config_dir() / "profiles" / "personal.toml";
  zorv_testing::write_file(profile, "name = \"Personal\"\n\n[[repos]]\npath = \"" + mine.string() + "\"\n");
  Zorv app = desk.start();
  app.wait_for_title("mine");
  app.wait_for_element("commits/commit:0");

  const std::string url = "file://" + upstream.string();
  const std::string followed = (root.path() / "upstream").string();
  app.key("ctrl+shift+o");
  app.wait_for([](const Tree& t) { return t.has_focus("clone-sheet"); }, "the URL field focused");
  app.wait_for_text(root.path().string() + "/");
  app.type(url);
  app.wait_for_text(followed);
  app.keep_screenshot("filled");
  app.key("Return");
  app.wait_until_gone("clone-sheet");
  app.wait_for_title("upstream");
  app.wait_for_element("commits/commit:0");
  EXPECT_EQ(zorv_testing::run({"git", "-C", followed, "rev-parse", "HEAD"}).out, head + "\n");
  EXPECT_NE(zorv_testing::read_file(profile).find("path = \"" + followed + "\""), std::string::npos)
      << zorv_testing::read_file(profile);

  // Into a folder that holds something: refused, and nothing of it is touched.
  app.key("ctrl+shift+o");
  app.wait_for([](const Tree& t) { return t.has_focus("clone-sheet"); }, "the URL field focused");
  app.type(url);
  app.click(app.wait_for_text(followed));
  app.key("ctrl+a");
  app.type(mine.string());
  app.key("Return");
  app.wait_for_text(mine.string() + " already exists and is not empty");
  app.keep_screenshot("refused");
  EXPECT_TRUE(fs::exists(mine / "a.txt"));
  app.key("Escape");
  app.wait_until_gone("clone-sheet");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
