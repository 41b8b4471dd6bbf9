#include "zorv_git/cli/redact.h"

#include <gtest/gtest.h>

namespace zorv_git::cli {
namespace {

TEST(RedactCredentials, HidesTheUserInfoOfEveryUrlAndNothingElse) {
  struct Case {
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {"https://user:token@host/repo.git", "https://***@host/repo.git"},
      {"https://ghp_abc123@github.example/x", "https://***@github.example/x"},
      {"ssh://git@host:22/repo", "ssh://***@host:22/repo"},
      {"https://host/repo.git", "https://host/repo.git"},
      {"https://host/a@b", "https://host/a@b"},
      {"git@host:repo.git", "git@host:repo.git"},
      {"user@example.com", "user@example.com"},
      {"fatal: unable to access 'https://u:p@h/r/': refused", "fatal: unable to access 'https://***@h/r/': refused"},
      {"from https://a:b@x/1 and http://c:d@y", "from https://***@x/1 and http://***@y"},
      {"https://p@ss:w@rd@host/r", "https://***@host/r"},
      {"://user:pw@host", "://user:pw@host"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_credentials(c.text), c.redacted) << c.text;
}

TEST(RedactCredentials, CommandTextsNeverShowThem) {
  EXPECT_EQ(command_text({"clone", "--progress", "--", "https://me:pw@host/r", "/tmp/r"}),
            "git clone --progress -- https://***@host/r /tmp/r");
  EXPECT_EQ(command_text({}), "git");
}

}  // namespace
}  // namespace zorv_git::cli
