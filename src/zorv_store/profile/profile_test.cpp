/*
 * Checks both ways through a profile file: TOML text parsed into a `Profile` with its exact error
 * texts, and edits made on a parsed document that is then turned back into text. The larger
 * parsing tests go through `read` and `error_of`, which fix the id to `work` and the folders to
 * `kDirs`. The editing tests call `parse_document`, change the document in place and compare its
 * whole text, so a stray change of spacing or comments fails as well. The last tests compare
 * profile lists and classify signing keys.
 */
#include "zorv_store/profile/profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zorv_store::profile {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The home folder is fixed, so `~/src/app` must come out as `/home/u/src/app` whatever HOME the
// tests run under.
const Dirs kDirs{"/c", "/s", std::filesystem::path("/home/u")};

std::expected<Profile, FieldError> read(std::string_view text) { return Profile::parse("work", text, kDirs); }

// Gives a marker for accepted text because `error()` may only be called on a result that holds an
// error; a case wrongly accepted then fails as a plain text mismatch.
std::string error_of(std::string_view text) {
  auto p = read(text);
  return p ? std::string("(accepted)") : p.error().message();
}

TEST(Profile, ReadsEveryField) {
  // The unused keys `color` and `extra` must not make the parse fail.
  auto p = read(
      "name = \"  Work  \"\n"
      "accent = \"#0a84ff\"\n"
      "color = \"ignored\"\n"
      "identity = { name = \"Ada\", email = \"@\", signing_key = \"~/.ssh/k.pub\", ssh_command = \"ssh -i k\" }\n"
      "[open_in]\neditor = \"zed\"\nmerge_tool = \"meld\"\n"
      "[[repos]]\npath = \"~/src/app\"\nextra = 1\n"
      "[[repos]]\npath = \"/srv/b/\"\n");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->id, "work");
  EXPECT_EQ(p->name, "  Work  ");
  EXPECT_EQ(p->accent, (Rgb{0x0A, 0x84, 0xFF}));
  // The accent is kept as numbers, so the lower-case `#0a84ff` comes back in upper case.
  EXPECT_EQ(p->field_text(ProfileField::Accent), "#0A84FF");
  EXPECT_EQ(p->identity.email, "@");
  // No format is written in the text: it follows from the signing key, since `~/.ssh/k.pub` counts
  // as an SSH key.
  EXPECT_EQ(p->identity.wanted(gitconfig::IdentityKey::GpgFormat), "ssh");
  EXPECT_EQ(p->open_in.editor, "zed");
  EXPECT_FALSE(p->open_in.terminal);
  ASSERT_EQ(p->repos.size(), 2u);
  EXPECT_EQ(p->repos[0], "/home/u/src/app");
  // Lookups ignore a trailing or doubled slash: this entry was written `/srv/b/`, and
  // `/home/u//src/app/` below finds the first one. A relative path matches nothing, even though
  // `src/app` is the tail of an entry.
  EXPECT_EQ(p->repo_position("/srv/b"), 1u);
  EXPECT_EQ(p->repo_position("/home/u//src/app/"), 0u);
  EXPECT_EQ(p->repo_position("src/app"), std::nullopt);

  auto only_name = read("name = \"N\"");
  ASSERT_TRUE(only_name);
  // An absent accent falls back to the default colour instead of being an error; `name` alone is
  // enough for a valid profile.
  EXPECT_EQ(only_name->accent.text(), "#451220");
  EXPECT_TRUE(only_name->repos.empty());
  EXPECT_EQ(only_name->identity, Identity{});
}

TEST(Profile, RefusesBadValuesWithTheirTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The accent cases each break one rule: `#12345` has five digits, `0A84FF0` has the right seven
  // characters but no `#`, `#0A84FF00` has eight digits, and `#0A84FG` ends in a character that is
  // not hexadecimal. The last case is a duplicate only after expansion: `~/src/app` becomes
  // `/home/u/src/app`, which equals the second entry without its final slash, and the message
  // quotes that entry as written.
  const Case cases[] = {
      {"accent = \"#451220\"", "`name` is missing"},
      {"name = 3", "`name` must be a string"},
      {"name = \"   \"", "`name` is \"   \", but it must be one line of text that is not empty"},
      {"name = \"a\\tb\"", "`name` is \"a\\tb\", but it must be one line of text that is not empty"},
      {"name = \"a\\u0085\\\"\"", "`name` is \"a\\u{85}\\\"\", but it must be one line of text that is not empty"},
      {"name = \"N\"\naccent = \"#12345\"", "`accent` is \"#12345\", but it must be a colour like #0A84FF"},
      {"name = \"N\"\naccent = \"0A84FF0\"", "`accent` is \"0A84FF0\", but it must be a colour like #0A84FF"},
      {"name = \"N\"\naccent = \"#0A84FF00\"", "`accent` is \"#0A84FF00\", but it must be a colour like #0A84FF"},
      {"name = \"N\"\naccent = \"#0A84FG\"", "`accent` is \"#0A84FG\", but it must be a colour like #0A84FF"},
      {"name = \"N\"\nidentity = \"me\"", "`identity` must be a table"},
      {"name = \"N\"\n[identity]\nemail = \"nobody\"", "`identity.email` is \"nobody\", but it must be an email address"},
      {"name = \"N\"\n[identity]\nname = \"\"", "`identity.name` is \"\", but it must be one line of text that is not empty"},
      {"name = \"N\"\nopen_in = []", "`open_in` must be a table"},
      {"name = \"N\"\n[open_in]\neditor = 1", "`open_in.editor` must be a string"},
      {"name = \"N\"\nrepos = [\"/a\"]", "`repos` must be a list of [[repos]] tables"},
      {"name = \"N\"\nrepos = \"/a\"", "`repos` must be a list of [[repos]] tables"},
      {"name = \"N\"\n[[repos]]\nwhere = \"/a\"", "`repos[0].path` is missing"},
      {"name = \"N\"\n[[repos]]\npath = \"/a\"\n[[repos]]\npath = \"src/app\"",
       "`repos[1].path` is \"src/app\", but it must be an absolute path, or one starting with ~/"},
      {"name = \"N\"\n[[repos]]\npath = \"~user/app\"",
       "`repos[0].path` is \"~user/app\", but it must be an absolute path, or one starting with ~/"},
      {"name = \"N\"\n[[repos]]\npath = \"~/src/app\"\n[[repos]]\npath = \"/home/u/src/app/\"",
       "`repos[1].path` lists \"/home/u/src/app/\" a second time"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // An empty list holds no wrong element, so it passes where `open_in = []` does not; inline
  // tables count as much as `[[repos]]` headers.
  EXPECT_EQ(error_of("name = \"N\"\nrepos = []"), "(accepted)");
  EXPECT_EQ(error_of("name = \"N\"\nrepos = [{ path = \"/a\" }]"), "(accepted)");
}

TEST(Profile, SyntaxErrorsNameTheirLineAndColumn) {
  auto doc = parse_document("name = \"N\"\n# ok\nabc = \n");
  ASSERT_FALSE(doc);
  EXPECT_THAT(doc.error().message(), StartsWith("line 3, column 7: "));
  EXPECT_EQ(doc.error().kind(), FieldError::Kind::Syntax);
}

TEST(Profile, DefaultAndNewTexts) {
  std::string text = default_text();
  // Counting the newlines catches a line added to or lost from the parts that the checks below do
  // not spell out.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
  EXPECT_THAT(text, StartsWith("# A profile: a repo list with its own accent colour and Git identity.\n"));
  EXPECT_THAT(text, HasSubstr("\nname   = \"Personal\"\naccent = \"#451220\"\n\n"));
  EXPECT_THAT(text, EndsWith("# [open_in]\n# editor   = \"zed\"\n# terminal = \"ghostty\"\n"));
  auto personal = Profile::parse("personal", text, kDirs);
  ASSERT_TRUE(personal);
  // The default text and `Profile::personal()` state the same defaults twice, so a change to one
  // must be made in the other.
  EXPECT_EQ(*personal, Profile::personal());

  EXPECT_EQ(new_text("Client \"A\""), "name = \"Client \\\"A\\\"\"\naccent = \"#451220\"\n");
  // A blank name must not slip through: whatever text it gives, the parse has to refuse it.
  EXPECT_FALSE(Profile::parse("x", new_text("   "), kDirs));
}

// An edit may touch only what it is about. Clearing takes the comment directly above the key with
// it, here `# mine`, while replacing a value keeps the comment behind it. Clearing what is absent
// changes nothing, and neither does setting a key below `open_in` when that name holds a string.
TEST(Profile, FieldEditsKeepTheRestOfTheFile) {
  struct Case {
    const char* name;
    std::string before;
    ProfileField field;
    std::optional<std::string> text;
    std::string after;
  };
  // This text ends with a commented-out `[open_in]`, which is no table, so the editor case expects
  // a real one appended after a blank line.
  const std::string def = default_text();
  const Case cases[] = {
      {"email under the live [identity] header", def, ProfileField::IdentityEmail, "me@x.org",
       [&] {
         std::string t = def;
         // Adding 11 steps over `[identity]` and its newline, so the expected line lands directly
         // under the header.
         t.insert(t.find("[identity]\n") + 11, "email = \"me@x.org\"\n");
         return t;
       }()},
      {"editor needs a new [open_in] table", def, ProfileField::OpenInEditor, "zed", def + "\n[open_in]\neditor = \"zed\"\n"},
      {"the comment after the value stays", "name = \"N\"\naccent   =  '#000000'   # dark\n", ProfileField::Accent,
       "#ffffff", "name = \"N\"\naccent   =  \"#ffffff\"   # dark\n"},
      {"clearing removes the line and its comment", "name = \"N\"\n[identity]\n# mine\nname = \"A\"\nemail = \"a@b\"\n",
       ProfileField::IdentityName, std::nullopt, "name = \"N\"\n[identity]\nemail = \"a@b\"\n"},
      {"clearing an absent key", "name = \"N\"\n[identity]\n", ProfileField::IdentityEmail, std::nullopt,
       "name = \"N\"\n[identity]\n"},
      {"clearing in an absent table", "name = \"N\"\n", ProfileField::OpenInTerminal, std::nullopt, "name = \"N\"\n"},
      {"an inline table is edited in place", "name = \"N\"\nidentity = { name = \"A\" }\n", ProfileField::IdentityEmail,
       "a@b", "name = \"N\"\nidentity = { name = \"A\", email = \"a@b\" }\n"},
      {"a table name taken by a string", "name = \"N\"\nopen_in = \"x\"\n", ProfileField::OpenInEditor, "zed",
       "name = \"N\"\nopen_in = \"x\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse_document(c.before);
    ASSERT_TRUE(doc);
    set_field(*doc, c.field, c.text);
    EXPECT_EQ(doc->text(), c.after);
  }
}

TEST(Profile, RepositoryEntries) {
  // With no newline at the end, appending has to finish the comment line first, or the new header
  // would become part of the comment.
  auto doc = parse_document("name = \"N\"\ncolor = 1\n# my repos follow");
  ASSERT_TRUE(doc);
  append_repo(*doc, "~/src/a");
  EXPECT_EQ(doc->text(), "name = \"N\"\ncolor = 1\n# my repos follow\n\n[[repos]]\npath = \"~/src/a\"\n");
  append_repo(*doc, "/srv/b");
  EXPECT_EQ(doc->text(),
            "name = \"N\"\ncolor = 1\n# my repos follow\n\n[[repos]]\npath = \"~/src/a\"\n\n[[repos]]\npath = \"/srv/b\"\n");
  // A comment a blank line away from the entry is not the entry's.
  remove_repo_at(*doc, 0);
  EXPECT_EQ(doc->text(), "name = \"N\"\ncolor = 1\n# my repos follow\n\n[[repos]]\npath = \"/srv/b\"\n");
  // One entry is left, so index 5 is out of range and must leave the text as it is.
  remove_repo_at(*doc, 5);
  EXPECT_EQ(doc->text(), "name = \"N\"\ncolor = 1\n# my repos follow\n\n[[repos]]\npath = \"/srv/b\"\n");

  auto inline_doc = parse_document("name = \"N\"\nrepos = [{ path = \"/a\", note = 1 }]\n");
  ASSERT_TRUE(inline_doc);
  // A list written inline stays inline: the new table goes behind the last one, and removing entry
  // 0 takes its `note` and the comma along.
  append_repo(*inline_doc, "/b");
  EXPECT_EQ(inline_doc->text(), "name = \"N\"\nrepos = [{ path = \"/a\", note = 1 }, { path = \"/b\" }]\n");
  remove_repo_at(*inline_doc, 0);
  EXPECT_EQ(inline_doc->text(), "name = \"N\"\nrepos = [{ path = \"/b\" }]\n");
}

TEST(Profile, HandWrittenFileSurvivesOneEditByteForByte) {
  const std::string before =
      "# Work things\n"
      "name='Work'   # the display name\n"
      "accent = \"#0a84ff\"\n"
      "\n"
      "[identity]   # who I am here\n"
      "  name  =  \"Ada L.\"\n"
      "  email = 'ada@work.example'\n"
      "\n"
      "\n"
      "# first repo\n"
      "[[repos]]\n"
      "path = '''~/src/app'''\n"
      "pinned = true\n";
  auto doc = parse_document(before);
  ASSERT_TRUE(doc);
  // Odd spacing, both quote styles, the triple-quoted path and the extra key `pinned` must all
  // come through, because only the value of the email is replaced.
  set_field(*doc, ProfileField::IdentityEmail, "ada@home.example");
  std::string after = before;
  // 18 is the length of the old value with its quotes, 16 + 2. The new value is written in double
  // quotes, though the old one had single ones.
  after.replace(after.find("'ada@work.example'"), 18, "\"ada@home.example\"");
  EXPECT_EQ(doc->text(), after);
  // Matching text alone would not show that the result is still a valid profile, so it is parsed
  // again.
  auto reread = Profile::parse("work", doc->text(), kDirs);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->identity.email, "ada@home.example");
  EXPECT_EQ(reread->field_text(ProfileField::IdentityName), "Ada L.");
}

TEST(Profile, ListEqualityBySharingOrValue) {
  // `a` and `b` are separate objects with equal contents, so they match by value rather than by
  // pointer. `c` and `d` differ only in the final slash of `/x/`, which does not count.
  auto a = std::make_shared<const Profile>(Profile::personal());
  auto b = std::make_shared<const Profile>(Profile::personal());
  Profile other = Profile::personal();
  other.repos.push_back("/x/");
  auto c = std::make_shared<const Profile>(other);
  Profile same_repo = Profile::personal();
  same_repo.repos.push_back("/x");
  auto d = std::make_shared<const Profile>(same_repo);
  EXPECT_TRUE(same_profiles({a}, {a}));
  EXPECT_TRUE(same_profiles({a}, {b}));
  EXPECT_TRUE(same_profiles({c}, {d}));
  EXPECT_FALSE(same_profiles({a}, {c}));
  // Order and length count: the same two profiles swapped are another list, and a matching first
  // element does not make up for an extra second one.
  EXPECT_FALSE(same_profiles({a, c}, {c, a}));
  EXPECT_FALSE(same_profiles({a}, {a, b}));
}

TEST(Identity, SshSigningKeys) {
  // The bare prefix `sk-` is enough, while `sk` without the dash is not; case and leading spaces
  // count, so `id.PUB` and ` ssh-rsa` are refused.
  for (const char* key : {"~/.ssh/id.pub", "ssh-ed25519 AAAA", "ecdsa-sha2 x", "sk-", "key::abc"}) {
    EXPECT_TRUE(is_ssh_signing_key(key)) << key;
  }
  for (const char* key : {"ABCDEF0123456789", "id.PUB", "sk", " ssh-rsa"}) EXPECT_FALSE(is_ssh_signing_key(key)) << key;
  // The third value is the signing key. As it is no SSH key, no format is wanted, while the key
  // itself still comes back unchanged.
  Identity gpg{std::nullopt, std::nullopt, "ABCDEF", std::nullopt};
  EXPECT_EQ(gpg.wanted(gitconfig::IdentityKey::GpgFormat), std::nullopt);
  EXPECT_EQ(gpg.wanted(gitconfig::IdentityKey::UserSigningKey), "ABCDEF");
}

}  // namespace
}  // namespace zorv_store::profile
