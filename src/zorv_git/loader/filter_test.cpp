/*
 * Pins down how a HistoryFilter is built from saved view state and which role it gives each ref.
 * The first test feeds from_repo_state a struct local to this file, so the conversion relies on
 * the field names and not on one store type. The second runs ref_role over a table of cases,
 * grouped by focus: everything, the current branch, or one named ref.
 */
#include "zorv_git/loader/filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv_git::loader {
namespace {

// The saved view state of a repository, as the store keeps it.
struct SavedState {
  std::vector<std::string> hidden_branches;
  // The saved switches say "show" while the filter says "hide", so the conversion inverts them:
  // false here must become hide_remote_branches = true. The initializer in the test below fills
  // these fields by position, and swapping two of the booleans would still compile.
  bool show_remote_branches = true;
  bool show_tags = true;
  bool current_branch_only = false;
  std::optional<std::string> focus;
  bool main_line_only = false;
};

TEST(HistoryFilter, FromSavedState) {
  SavedState plain;
  HistoryFilter f = HistoryFilter::from_repo_state(plain);
  EXPECT_EQ(f, HistoryFilter{});

  SavedState full{{"refs/heads/b", "refs/heads/a", "refs/heads/b"}, false, false, true, std::nullopt, true};
  f = HistoryFilter::from_repo_state(full);
  EXPECT_EQ(f.focus, HistoryFocus::current_branch());
  // The saved list names b twice and out of order; the set keeps one of each.
  EXPECT_EQ(f.hidden, (std::set<std::string>{"refs/heads/a", "refs/heads/b"}));
  // SavedState has no field for expanded folds, so a restored filter starts with none.
  EXPECT_TRUE(f.expanded.empty());
  EXPECT_TRUE(f.hide_remote_branches);
  EXPECT_TRUE(f.hide_tags);
  EXPECT_TRUE(f.main_line_only);

  // A saved focus wins over the current-branch switch.
  full.focus = "refs/heads/topic";
  EXPECT_EQ(HistoryFilter::from_repo_state(full).focus, HistoryFocus::one_ref("refs/heads/topic"));
}

TEST(HistoryFilter, RefRoles) {
  // The branch HEAD is on, then its upstream.
  const HeadNames head{"refs/heads/main", "refs/remotes/origin/main"};
  struct Case {
    const char* name;
    HistoryFilter filter;
    RefKind kind;
    std::string full_name;
    // Whether the focused ref is among the listed refs; when false, a one-ref focus is ignored and
    // the ref is judged as if there were none.
    bool focus_present;
    RefRole want;
  };
  HistoryFilter hide_main;
  hide_main.hidden = {"refs/heads/main"};
  HistoryFilter no_remotes;
  no_remotes.hide_remote_branches = true;
  HistoryFilter no_tags;
  no_tags.hide_tags = true;
  HistoryFilter current;
  current.focus = HistoryFocus::current_branch();
  HistoryFilter current_no_remotes = current;
  current_no_remotes.hide_remote_branches = true;
  HistoryFilter current_hidden = current;
  // Hides the current branch as well as another one, so one filter shows both that the focus
  // overrides hiding for main and that topic stays Hidden.
  current_hidden.hidden = {"refs/heads/topic", "refs/heads/main"};
  HistoryFilter focus;
  focus.focus = HistoryFocus::one_ref("refs/heads/topic");
  focus.hidden = {"refs/heads/topic", "refs/heads/old"};

  // HEAD follows its branch when nothing is focused: hide_main holds refs/heads/main, the first
  // name in head, so HEAD is Hidden too. Under a focus, the focused refs are Tip even when hidden,
  // and other refs drop to LabelOnly unless a hiding rule makes them Hidden.
  const std::vector<Case> cases = {
      {"all: a branch", {}, RefKind::LocalBranch, "refs/heads/topic", false, RefRole::Tip},
      {"all: a hidden branch", hide_main, RefKind::LocalBranch, "refs/heads/main", false, RefRole::Hidden},
      {"all: HEAD on a hidden branch", hide_main, RefKind::Head, "HEAD", false, RefRole::Hidden},
      {"all: remotes hidden", no_remotes, RefKind::RemoteBranch, "refs/remotes/origin/main", false, RefRole::Hidden},
      {"all: tags hidden", no_tags, RefKind::Tag, "refs/tags/v1", false, RefRole::Hidden},
      {"all: tags shown", no_remotes, RefKind::Tag, "refs/tags/v1", false, RefRole::Tip},
      {"current: HEAD", current_hidden, RefKind::Head, "HEAD", false, RefRole::Tip},
      {"current: the branch even when hidden", current_hidden, RefKind::LocalBranch, "refs/heads/main", false,
       RefRole::Tip},
      {"current: the upstream with remotes hidden", current_no_remotes, RefKind::RemoteBranch,
       "refs/remotes/origin/main", false, RefRole::Tip},
      {"current: another branch", current, RefKind::LocalBranch, "refs/heads/topic", false, RefRole::LabelOnly},
      {"current: another hidden branch", current_hidden, RefKind::LocalBranch, "refs/heads/topic", false,
       RefRole::Hidden},
      {"current: another remote with remotes hidden", current_no_remotes, RefKind::RemoteBranch,
       "refs/remotes/origin/topic", false, RefRole::Hidden},
      {"focus: the focused ref even when hidden", focus, RefKind::LocalBranch, "refs/heads/topic", true, RefRole::Tip},
      {"focus: HEAD", focus, RefKind::Head, "HEAD", true, RefRole::LabelOnly},
      {"focus: another hidden ref", focus, RefKind::LocalBranch, "refs/heads/old", true, RefRole::Hidden},
      {"focus not listed: as all", focus, RefKind::LocalBranch, "refs/heads/main", false, RefRole::Tip},
      {"focus not listed: hidden stays hidden", focus, RefKind::LocalBranch, "refs/heads/old", false,
       RefRole::Hidden},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.filter.ref_role(c.kind, c.full_name, head, c.focus_present), c.want) << c.name;
  }
}

}  // namespace
}  // namespace zorv_git::loader
