/*
 * Checks the guard's words against checks and profiles built by hand. One table covers which
 * values reach the identity text, and a second test compares the complete sheet, including the
 * order of its lines and the absence of a line feed at its end.
 */
#include "zorv_app/commit_box/identity_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv_app::commit_box {
namespace {

using zorv_store::gitconfig::IdentityDiff;
using zorv_store::gitconfig::IdentityKey;
using zorv_store::profile::Identity;

TEST(IdentityGuard, TheIdentityTextNamesWhatTheCommitWouldCarry) {
  const Identity wanted{.name = "Ada", .email = "ada@work.example", .signing_key = {}, .ssh_command = {}};
  struct Case {
    IdentityCheck check;
    Identity wanted;
    std::string text;
  };
  // Each entry gives the key, the profile's value and the local one. In the third row the name has
  // no local value, so the e-mail stands alone. The last row differs only in a key that is neither
  // name nor e-mail, so both parts come from the profile.
  const std::vector<Case> cases{
      {{{IdentityKey::UserName, "Ada", std::nullopt}, {IdentityKey::UserEmail, "ada@work.example", std::nullopt}},
       wanted,
       "the repo's own identity"},
      {{{IdentityKey::UserEmail, "ada@work.example", "ada@home.example"}}, wanted, "Ada <ada@home.example>"},
      {{{IdentityKey::UserName, "Ada", std::nullopt}, {IdentityKey::UserEmail, "ada@work.example", "ada@home.example"}},
       wanted,
       "ada@home.example"},
      {{{IdentityKey::UserName, "Ada", "A. L."}}, Identity{.name = "Ada", .email = {}, .signing_key = {}, .ssh_command = {}},
       "A. L."},
      {{{IdentityKey::CoreSshCommand, "ssh -i k", std::nullopt}}, wanted, "Ada <ada@work.example>"},
  };
  for (const Case& c : cases) EXPECT_EQ(identity_text(c.check, c.wanted), c.text);
}

TEST(IdentityGuard, TheSheetListsEachDifferingKey) {
  zorv_store::profile::Profile profile;
  profile.id = "work";
  profile.name = "Work";
  profile.identity.name = "Ada";
  profile.identity.email = "ada@work.example";
  // The signing key differs too, but it shows only in the message, because title and button are
  // made from name and e-mail.
  const IdentityCheck check{{IdentityKey::UserEmail, "ada@work.example", "ada@home.example"},
                            {IdentityKey::UserSigningKey, "~/.ssh/id.pub", std::nullopt}};
  IdentitySheetTexts texts = identity_sheet_texts(check, profile);
  EXPECT_EQ(texts.title, "Commit as Ada <ada@home.example>?");
  EXPECT_EQ(texts.as_it_is, "Commit as Ada <ada@home.example>");
  EXPECT_EQ(texts.message,
            "This repo's Git identity is not the one of its owning profile, Work.\n"
            "user.email is ada@home.example here; the profile says ada@work.example.\n"
            "user.signingKey is not set here; the profile says ~/.ssh/id.pub.");
}

}  // namespace
}  // namespace zorv_app::commit_box
