/*
 * Checks folder labels against a table of paths, including trailing slashes, ".git" endings and
 * broken UTF-8.
 */
#include "zorv_app/repo/display_name.h"

#include <gtest/gtest.h>

namespace zorv_app::repo {
namespace {

TEST(DisplayName, FolderNames) {
  // The byte \xff is not valid UTF-8 and comes out as U+FFFD (\xef\xbf\xbd), while the valid
  // \xc3\xa9 passes unchanged.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/u/src/app", "app"},       {"/home/u/src/app/", "app"},     {"/home/u/src/app.git", "app"},
      {"/home/u/src/x/.git", "x"},      {"/home/u/src/x/.git/", "x"},    {"relative/thing", "thing"},
      {"/srv/.git", "srv"},             {"/a/b/..", "/a/b/.."},          {"/", "/"},
      {"", ""},                         {".git", ".git"},                {"/srv/git/.git.git", ".git"},
      {"/home/u/caf\xc3\xa9", "caf\xc3\xa9"}, {"/home/u/bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace zorv_app::repo
