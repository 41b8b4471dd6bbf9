/*
 * Checks the filter functions as plain values, with no repository or window. Menus are compared
 * through labels, which flattens the choices to strings, and the filters inside chosen entries are
 * then inspected field by field. Several tests feed one function's result into another, such as a
 * toggle applied twice or a finished menu passed to drop_duplicate_choices.
 */
#include "zorv_app/graph/filters.h"

#include <gtest/gtest.h>

namespace zorv_app::graph {
namespace {

using zorv_git::Oid;
using zorv_git::loader::HistoryFocus;

// Writes a separator as "---", so one comparison covers the entries, their order and where the
// groups are split.
std::vector<std::string> labels(const std::vector<FilterChoice>& choices) {
  std::vector<std::string> out;
  for (const auto& c : choices) out.push_back(c.is_separator() ? "---" : c.label);
  return out;
}

// The summary is made of parts joined by a middle dot, so the cases cover no part, one part and
// two parts.
TEST(FilterSummary, NamesWhatIsHidden) {
  struct Case {
    const char* what;
    HistoryFilter filter;
    std::optional<std::string> summary;
  };
  HistoryFilter two_hidden_and_tags;
  two_hidden_and_tags.hidden = {"refs/heads/a", "refs/heads/b"};
  two_hidden_and_tags.hide_tags = true;
  HistoryFilter current_no_remotes;
  current_no_remotes.focus = HistoryFocus::current_branch();
  current_no_remotes.hide_remote_branches = true;
  HistoryFilter main_line;
  // Folding is set up with a flipped merge as well, to show that neither field adds a part to the
  // summary.
  main_line.main_line_only = true;
  main_line.expanded = {Oid{}};
  HistoryFilter odd_focus;
  // A focus need not be a full ref name; without a known prefix it is shown unchanged.
  odd_focus.focus = HistoryFocus::one_ref("HEAD~2");
  HistoryFilter one_hidden;
  one_hidden.hidden = {"refs/remotes/origin/feature"};
  HistoryFilter both;
  both.hide_remote_branches = both.hide_tags = true;

  const Case cases[] = {
      {"default", {}, std::nullopt},
      {"main line only", main_line, std::nullopt},
      {"two hidden and tags", two_hidden_and_tags, "2 branches hidden \u00b7 Tags hidden"},
      {"current branch, no remotes", current_no_remotes,
       "Only the current branch and its upstream \u00b7 Remote branches hidden"},
      {"focus without a prefix", odd_focus, "Focused on HEAD~2"},
      {"one hidden remote", one_hidden, "origin/feature hidden"},
      {"remotes and tags", both, "Remote branches and tags hidden"},
  };
  // The case name is added to a failure message, since the loop would otherwise not tell which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(filter_summary(c.filter), c.summary) << c.what;
}

TEST(FilterChoices, DefaultMenuAndShowEverything) {
  EXPECT_EQ(labels(filter_choices({}, {})), (std::vector<std::string>{"Show only the current branch and its upstream",
                                                                       "Hide remote branches", "Hide tags"}));
  HistoryFilter main_line;
  main_line.main_line_only = true;
  // Three entries are the toggles alone: main_line_only does not bring up "Show everything".
  EXPECT_EQ(filter_choices(main_line, {}).size(), 3u);

  HistoryFilter f;
  f.focus = HistoryFocus::current_branch();
  // One hidden branch and one hidden tag, listed in set order, which puts "refs/heads/old" before
  // "refs/tags/v1" and so "Show old" before "Show v1".
  f.hidden = {"refs/heads/old", "refs/tags/v1"};
  f.main_line_only = true;
  f.expanded = {Oid{}};
  auto choices = filter_choices(f, {{RefKind::Tag, "v2"}});
  EXPECT_EQ(labels(choices), (std::vector<std::string>{"Hide v2", "---", "Show all branches", "Hide remote branches",
                                                       "Hide tags", "---", "Show old", "Show v1", "---",
                                                       "Show everything"}));
  // "Show everything" keeps the main-line view and its flipped folds.
  const HistoryFilter& all = *choices.back().filter;
  EXPECT_EQ(all.focus, HistoryFocus::all());
  EXPECT_TRUE(all.hidden.empty());
  EXPECT_TRUE(all.main_line_only);
  EXPECT_EQ(all.expanded.size(), 1u);
  // "Show old" removes only that ref.
  EXPECT_EQ(choices[6].filter->hidden, std::set<std::string>{"refs/tags/v1"});
}

TEST(FilterChoices, ChoicesForOneRef) {
  EXPECT_TRUE(ref_filter_choices({}, RefKind::Head, "HEAD").empty());
  // A tag can be hidden but gets no focus entry.
  EXPECT_EQ(labels(ref_filter_choices({}, RefKind::Tag, "v1")), std::vector<std::string>{"Hide v1"});

  // Focusing a hidden branch also unhides it.
  HistoryFilter hidden;
  hidden.hidden = {"refs/heads/main"};
  auto focus = ref_filter_choices(hidden, RefKind::LocalBranch, "main");
  ASSERT_EQ(labels(focus), (std::vector<std::string>{"Focus on main", "Hide main"}));
  EXPECT_EQ(focus[0].filter->focus, HistoryFocus::one_ref("refs/heads/main"));
  EXPECT_TRUE(focus[0].filter->hidden.empty());

  // Hiding the focused branch drops the focus.
  HistoryFilter focused;
  focused.focus = HistoryFocus::one_ref("refs/heads/feature");
  auto stop = ref_filter_choices(focused, RefKind::LocalBranch, "feature");
  ASSERT_EQ(labels(stop), (std::vector<std::string>{"Stop focusing on feature", "Hide feature"}));
  EXPECT_EQ(stop[0].filter->focus, HistoryFocus::all());
  EXPECT_EQ(stop[1].filter->focus, HistoryFocus::all());
  // With the focus gone the summary has a single part; a focus left behind would add a second one.
  EXPECT_EQ(filter_summary(*stop[1].filter), "feature hidden");

  // A remote branch's full name.
  auto remote = ref_filter_choices({}, RefKind::RemoteBranch, "origin/main");
  // Entry 0 is the focus and entry 1 the hide, which must store the full name with its remote
  // prefix.
  EXPECT_EQ(remote[1].filter->hidden, std::set<std::string>{"refs/remotes/origin/main"});
}

TEST(FilterSteps, TogglesKeepTheOtherFields) {
  const Oid merge = *Oid::from_hex("0123456789abcdef0123456789abcdef01234567");
  HistoryFilter f;
  f.hidden = {"refs/heads/x"};
  HistoryFilter once = toggle_fold(f, merge);
  EXPECT_EQ(once.expanded, std::set<Oid>{merge});
  // Compares the whole filter, so a second toggle has to restore the fold set and leave the hidden
  // ref in place.
  EXPECT_EQ(toggle_fold(once, merge), f);
  // Switching the main-line view forgets flipped folds.
  HistoryFilter main = toggle_main_line(once);
  EXPECT_TRUE(main.main_line_only);
  EXPECT_TRUE(main.expanded.empty());
  EXPECT_EQ(main.hidden, f.hidden);

  HistoryFilter focused;
  focused.focus = HistoryFocus::one_ref("refs/heads/x");
  EXPECT_EQ(toggle_current_branch(focused).focus, HistoryFocus::current_branch());
  // The first toggle replaces the ref focus and the second leaves the current branch for all
  // branches; the ref focus does not come back.
  EXPECT_EQ(toggle_current_branch(toggle_current_branch(focused)).focus, HistoryFocus::all());
}

TEST(FilterChoices, DuplicatesOfTheCommandFiltersAreDropped) {
  HistoryFilter f;
  f.hidden = {"refs/heads/x", "refs/heads/y"};
  // Built from the same f as the menu, because a choice is dropped only when its whole filter
  // equals one of these.
  const std::vector<HistoryFilter> refs = {show_everything(f), toggle_current_branch(f), toggle_remote_branches(f),
                                           toggle_tags(f)};
  auto kept = drop_duplicate_choices(filter_choices(f, {}), refs);
  // Everything the four commands make is gone, whatever its label; separators go too.
  EXPECT_EQ(labels(kept), (std::vector<std::string>{"Show x", "Show y"}));

  // "a" and "b" carry equal filters and both match a reference, so both go. With no references
  // both stay: entries are compared with the references, not with one another.
  std::vector<FilterChoice> twice = {{"a", toggle_tags(f)}, {"b", toggle_tags(f)}, {"c", f}};
  EXPECT_EQ(labels(drop_duplicate_choices(twice, refs)), std::vector<std::string>{"c"});
  EXPECT_EQ(labels(drop_duplicate_choices(twice, {})), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace zorv_app::graph
