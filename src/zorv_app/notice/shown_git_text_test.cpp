#include "zorv_app/notice/shown_git_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zorv_app/notice/details_text.h"
#include "zorv_app/notice/outcome_text.h"

namespace zorv_app::notice {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zorv_git::refs_view::RefsSnapshot;
using zorv_git::refs_view::RemoteEntry;

RefsSnapshot with_remotes(std::vector<std::pair<const char*, const char*>> remotes) {
  RefsSnapshot refs;
  for (auto [name, url] : remotes) {
    RemoteEntry remote;
    remote.name = name;
    if (url != nullptr) remote.url = url;
    refs.remotes.push_back(remote);
  }
  return refs;
}

TEST(ShownGitText, HidesCredentialsInEveryFormGitEchoes) {
  const RefsSnapshot none;
  const RefsSnapshot secret = with_remotes({{"origin", "git://user:secret@127.0.0.1:1/x"}});
  const RefsSnapshot token = with_remotes({{"origin", "https://tok3n@example.com/r.git"}});
  const RefsSnapshot two = with_remotes({{"a", "https://tok3n@example.com/r.git"}, {"b", "http://bob:pw@h/x"}});
  const RefsSnapshot plain =
      with_remotes({{"origin", "https://example.com/r.git"}, {"ssh", "ssh://git@example.com/r"}, {"u", nullptr}});
  struct Case {
    const char* text;
    const RefsSnapshot* refs;
    const char* shown;
  } cases[] = {
      // The scheme form.
      {"fatal: unable to access 'https://me:pw@example.com/r.git/': 403", nullptr,
       "fatal: unable to access 'https://***@example.com/r.git/': 403"},
      // The bare form git 2.39 prints for a host it cannot look up.
      {"fatal: unable to look up user:secret@127.0.0.1:1 (port 9418)", &secret,
       "fatal: unable to look up ***@127.0.0.1:1 (port 9418)"},
      // A token without a password: only the remote's URL tells it is one.
      {"fatal: unable to look up tok3n@example.com (port 443)", nullptr,
       "fatal: unable to look up tok3n@example.com (port 443)"},
      {"fatal: unable to look up tok3n@example.com (port 443)", &token,
       "fatal: unable to look up ***@example.com (port 443)"},
      {"to tok3n@example.com\nand bob:pw@h and again tok3n@example.com", &two,
       "to ***@example.com\nand ***@h and again ***@example.com"},
      // Nothing secret: the text stays as it is.
      {"git@example.com: Permission denied (publickey).\nfatal: Could not read from remote repository.", &plain,
       "git@example.com: Permission denied (publickey).\nfatal: Could not read from remote repository."},
      {"error: failed to push some refs to 'https://example.com/r.git'", &none,
       "error: failed to push some refs to 'https://example.com/r.git'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_git_text(c.text, c.refs), c.shown) << c.text;
}

TEST(ShownGitText, OperationTextsAreRedactedInBothForms) {
  using zorv_git::operation::OperationError;
  const RefsSnapshot token = with_remotes({{"origin", "https://tok3n@example.com/r.git"}});
  OperationError failed =
      OperationError::Git{"git push", "fatal: unable to look up tok3n@example.com\n\tvia https://a:b@example.com\n", {}, 128};
  EXPECT_EQ(outcome_text(failed), "fatal: unable to look up tok3n@example.com\n    via https://***@example.com");
  EXPECT_EQ(outcome_text(failed, &token), "fatal: unable to look up ***@example.com\n    via https://***@example.com");
  EXPECT_EQ(details_text(failed, &token), "fatal: unable to look up ***@example.com\n    via https://***@example.com");
  OperationError not_started = OperationError::NotStarted{"git push https://a:b@example.com/x", nullptr, nullptr};
  EXPECT_THAT(outcome_text(not_started), Not(HasSubstr("a:b")));
  EXPECT_THAT(details_text(not_started), Not(HasSubstr("a:b")));
}

}  // namespace
}  // namespace zorv_app::notice
