#include "zorv_git/cli/redact.h"

#include <gtest/gtest.h>

namespace zorv_git::cli {
namespace {

TEST(RedactCredentials, HidesTheUserInfoOfEveryUrlShapeAndNothingElse) {
  struct Case {
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {"https://user:token@host/repo.git", "https://***@host/repo.git"},
      {"https://ghp_abc123@github.example/x", "https://***@github.example/x"},
      {"ssh://git@host:22/repo", "ssh://***@host:22/repo"},
      {"ssh://al:pw@[fe80::1%25eth0]:22/repo", "ssh://***@[fe80::1%25eth0]:22/repo"},
      // Whatever the password holds, up to the last "@" before the path.
      {"http://alice:SEC#RET@host/x.git", "http://***@host/x.git"},
      {"http://alice:SE?CRET@host/x.git", "http://***@host/x.git"},
      {"https://p@ss:w@rd@host/r", "https://***@host/r"},
      {"https://al:pa:ss:wd@host", "https://***@host"},
      {"https://user:pw@[::1]:8080/r.git", "https://***@[::1]:8080/r.git"},
      {"git://user:secret@127.0.0.1:1/x", "git://***@127.0.0.1:1/x"},
      // No user information.
      {"https://host/repo.git", "https://host/repo.git"},
      {"https://[::1]:8080/r.git", "https://[::1]:8080/r.git"},
      {"https://host/a@b", "https://host/a@b"},
      {"git@host:repo.git", "git@host:repo.git"},
      {"git@host:path/with@sign.git", "git@host:path/with@sign.git"},
      {"user@example.com", "user@example.com"},
      {"'/srv/a:b@c' does not appear to be a git repository", "'/srv/a:b@c' does not appear to be a git repository"},
      {"://user:pw@host", "://user:pw@host"},
      {"", ""},
      // Inside git's messages: an address ends at white space or a quote.
      {"fatal: unable to access 'https://u:p@h/r/': refused", "fatal: unable to access 'https://***@h/r/': refused"},
      {"fatal: repository 'http://alice:SEC#RET@host/x.git/' not found",
       "fatal: repository 'http://***@host/x.git/' not found"},
      {"from https://a:b@x/1 and http://c:d@y", "from https://***@x/1 and http://***@y"},
      {"remote=\"https://a:b@x\"\tnext", "remote=\"https://***@x\"\tnext"},
      // git echoes a git:// address without its scheme.
      {"fatal: unable to look up user:secret@127.0.0.1:1 (port 9418) (Name or service not known)",
       "fatal: unable to look up ***@127.0.0.1:1 (port 9418) (Name or service not known)"},
      {"(user:p@ss@host:1)", "(***@host:1)"},
      {"at 12:30 by bob@example.com", "at 12:30 by bob@example.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_credentials(c.text), c.redacted) << c.text;
}

TEST(RedactCredentials, CommandTextsNeverShowThem) {
  EXPECT_EQ(command_text({"clone", "--progress", "--", "https://me:pw@host/r", "/tmp/r"}),
            "git clone --progress -- https://***@host/r /tmp/r");
  EXPECT_EQ(command_text({"fetch", "http://alice:SEC#RET@host/x.git"}), "git fetch http://***@host/x.git");
  EXPECT_EQ(command_text({}), "git");
}

}  // namespace
}  // namespace zorv_git::cli
