/*
 * Tests the path from text to bindings: keystrokes and sequences are parsed, key contexts are
 * matched against a stack of contexts, actions are built by name, and a failed binding reports
 * which part of its text was wrong. The tests need no shared state; only the registry test starts
 * a headless app.
 */
#include "frame/keymap.h"

#include <gtest/gtest.h>

#include "frame/app.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

FRAME_ACTION(keymap_test, Comment, "Comment the selected lines.");
// Declared without a description, so the registry test can check that the description then reads
// as empty.
FRAME_ACTION(keymap_test, Plain);

TEST(Keystroke, ParsesTheBindingSyntax) {
  struct Good {
    const char* text;
    Modifiers modifiers;
    const char* key;
  };
  // The last dash can be the key itself, so "ctrl--" is Control with the minus key and "-" is that
  // key alone.
  for (const Good& g : {
           Good{"k", {}, "k"},
           Good{"secondary-shift-f", {.control = true, .shift = true}, "f"},
           Good{"ctrl-alt-k", {.control = true, .alt = true}, "k"},
           Good{"cmd-,", {.platform = true}, ","},
           Good{"fn-f5", {.function = true}, "f5"},
           Good{"alt-down", {.alt = true}, "down"},
           Good{"secondary-[", {.control = true}, "["},
           Good{"ctrl--", {.control = true}, "-"},
           Good{"-", {}, "-"},
           Good{"shift-tab", {.shift = true}, "tab"},
           Good{"pagedown", {}, "pagedown"},
       }) {
    SCOPED_TRACE(g.text);
    auto k = Keystroke::parse(g.text);
    ASSERT_TRUE(k.has_value()) << k.error().message();
    EXPECT_EQ(k->modifiers, g.modifiers);
    EXPECT_EQ(k->key, g.key);
  }
  // "A" fails because a capital is written as shift with the small letter; "ctrl-shift" fails
  // because a modifier word cannot stand as the key; f0 and f25 lie just outside f1 to f24.
  for (const char* bad : {"", "ctrl-", "secondary-", "foo-a", "ctrl-foo", "A", "ctrl-shift", "f0", "f25"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Keystroke::parse(bad).has_value());
  }
  EXPECT_EQ(Keystroke::parse("ctrl-").error().message(),
            "\"ctrl-\" is not a keystroke: the key is missing after the last \"-\"");
}

TEST(Keystroke, SequencesAreSeparatedByWhiteSpaceAndCompareByKeyAndModifiers) {
  auto seq = Keystroke::parse_sequence(" ctrl-k\tctrl-c ");
  ASSERT_TRUE(seq.has_value());
  ASSERT_EQ(seq->size(), 2u);
  EXPECT_EQ((*seq)[1].key, "c");
  EXPECT_FALSE(Keystroke::parse_sequence("   ").has_value());
  // One bad keystroke fails the whole sequence, even after a good one.
  EXPECT_FALSE(Keystroke::parse_sequence("ctrl-k nope-x").has_value());
  Keystroke typed = *Keystroke::parse("shift-a");
  // key_char is set on one side only, to show that equality ignores it.
  typed.key_char = "A";
  EXPECT_EQ(typed, *Keystroke::parse("shift-a"));
  EXPECT_NE(typed, *Keystroke::parse("a"));
  EXPECT_EQ(Keystroke::parse("secondary-shift-x")->text(), "ctrl-shift-x");
}

TEST(KeyContext, PredicatesMatchAtTheNearestContextThatSatisfiesThem) {
  KeyContext workspace("Workspace");
  KeyContext pane = *KeyContext::parse("Pane mode=normal");
  KeyContext editor("Editor");
  std::vector<KeyContext> stack{workspace, pane, editor};
  struct C {
    std::optional<std::string> predicate;
    std::optional<int> depth;
  };
  // Depth counts from the outermost context, so Editor is 3 of 3. "!Editor" gives 2 because the
  // pane is the nearest context that is not an editor. "Workspace > Editor" finds nothing, as ">"
  // wants the direct parent and the pane lies between. Without a predicate the depth is -1.
  for (const C& c : {C{"Editor", 3}, C{"Pane", 2}, C{"Workspace", 1}, C{"Pane > Editor", 3},
                     C{"Workspace > Editor", std::nullopt}, C{"mode == normal", 2}, C{"mode != normal", 3},
                     C{"!Editor", 2}, C{"Nope || Pane", 2}, C{"(Pane || Editor) && !Nope", 3},
                     C{"Nope", std::nullopt}, C{std::nullopt, -1}}) {
    SCOPED_TRACE(c.predicate.value_or("(none)"));
    auto binding = KeyBinding::create("a", Action(Plain::action_type()), c.predicate);
    ASSERT_TRUE(binding.has_value()) << binding.error().message();
    EXPECT_EQ(binding->match_depth(stack), c.depth);
  }
  for (const char* bad : {"", "a &&", "(a", "a ==", "a b", "-a"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(KeyContextPredicate::parse(bad).has_value());
  }
  EXPECT_EQ(pane.value("mode"), std::optional<std::string_view>("normal"));
  EXPECT_FALSE(KeyContext::parse("Pane mode=").has_value());
}

TEST(Actions, AreRegisteredByNameWithTheirDescriptions) {
  headless::TestApp t;
  const ActionRegistry& r = t.app().actions();
  auto built = r.build("keymap_test::Comment");
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(*built, Action(Comment{}));
  EXPECT_TRUE(built->is<Comment>());
  EXPECT_FALSE(built->is<Plain>());
  EXPECT_EQ(r.description("keymap_test::Comment"), "Comment the selected lines.");
  EXPECT_EQ(r.description("keymap_test::Plain"), "");
  EXPECT_FALSE(r.build("keymap_test::Missing").has_value());
  EXPECT_NE(std::find(r.names().begin(), r.names().end(), "keymap_test::Plain"), r.names().end());
}

TEST(Keymap, BindingsFailWithTheTextThatDidNotParse) {
  auto bad_key = KeyBinding::create("ctrl-k ctrl-", Action(Plain{}));
  ASSERT_FALSE(bad_key.has_value());
  // The message quotes only the keystroke that failed, not the whole sequence "ctrl-k ctrl-".
  EXPECT_EQ(bad_key.error().message(), "\"ctrl-\" is not a keystroke: the key is missing after the last \"-\"");
  auto bad_context = KeyBinding::create("a", Action(Plain{}), "Editor &&");
  ASSERT_FALSE(bad_context.has_value());
  EXPECT_EQ(bad_context.error().message(), "\"Editor &&\" is not a key context: a name is missing");
}

}  // namespace
}  // namespace frame
