/*
 * Checks how profile entries are trimmed, which of them reach storage, and how the notice is
 * worded. The save cases run from a table against one unchanging profile, with a setter that
 * records each write and can be told to refuse one field, so both the writes made and the error
 * returned are compared.
 */
#include "zorv_app/onboarding/profile_save.h"

#include <gtest/gtest.h>

namespace zorv_app::onboarding {
namespace {

using F = ProfileField;
using Opt = std::optional<std::string>;

TEST(ProfileSave, EntriesAreTrimmedAndBlankIsNone) {
  // 0xC2 0xA0 is a no-break space and 0xE3 0x80 0x80 an ideographic space, so trimming must cross
  // a two-byte character at the front and a three-byte one at the end.
  EXPECT_EQ(save_entries("  Work \t", "\xC2\xA0 Ada Lovelace\xE3\x80\x80", "   "),
            (std::vector<SaveEntry>{{F::Name, "Work"}, {F::IdentityName, "Ada Lovelace"}, {F::IdentityEmail, Opt()}}));
}

TEST(ProfileSave, WritesOnlyChangesAndStopsAtTheFirstFailure) {
  Profile current;
  current.name = "Personal";
  current.identity.name = "Old Name";
  current.identity.email = "old@example.com";
  struct Case {
    const char* what;
    std::vector<SaveEntry> entries;
    // The field whose write the setter refuses; none lets each write succeed.
    std::optional<F> failing;
    std::vector<std::pair<F, Opt>> written;
    Opt answer;
  } cases[] = {
      {"all empty: the name stays, the identity goes",
       save_entries("", "", ""),
       std::nullopt,
       {{F::IdentityName, Opt()}, {F::IdentityEmail, Opt()}},
       Opt()},
      {"the same name writes nothing for it",
       save_entries("Personal", "New", "old@example.com"),
       std::nullopt,
       {{F::IdentityName, "New"}},
       Opt()},
      {"a failing name stops the rest",
       save_entries("Work", "New", "new@example.com"),
       F::Name,
       {},
       Opt("cannot write")},
      {"a failing git name keeps the name written",
       save_entries("Work", "New", "new@example.com"),
       F::IdentityName,
       {{F::Name, "Work"}},
       Opt("cannot write")},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<F, Opt>> written;
    auto answer = save_profile_fields(current, c.entries, [&](F field, const Opt& text) -> std::expected<void, std::string> {
      // An empty optional equals no field, so a case without a failing field skips this branch.
      // The refused write returns before it is recorded, which is why the expected lists hold only
      // completed writes.
      if (c.failing == field) return std::unexpected(std::string("cannot write"));
      written.emplace_back(field, text);
      return {};
    });
    EXPECT_EQ(written, c.written) << c.what;
    EXPECT_EQ(answer, c.answer) << c.what;
  }
}

TEST(ProfileSave, NoticeNamesTheLeftOutFolders) {
  using V = std::vector<std::string>;
  EXPECT_EQ(repos_notice({"/a"}, std::nullopt), "/a is not a Git repository, so it was left out.");
  EXPECT_EQ(repos_notice({"/a", "/b"}, std::nullopt), "/a and /b are not Git repositories, so they were left out.");
  // Two of the four folders are named and 4 - 2 = 2 are counted; the add error gives way to them.
  EXPECT_EQ(repos_notice({"/a", "/b", "/c", "/d"}, "failed"),
            "/a, /b and 2 more are not Git repositories, so they were left out.");
  EXPECT_EQ(repos_notice(V{}, "failed"), "failed");
  EXPECT_EQ(repos_notice(V{}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zorv_app::onboarding
