/*
 * Checks the integrate menus by turning them into one line of text with describe and comparing
 * that with the expected line. The first two tests build a MenuState by hand and pass an empty
 * weak handle for the actions, since they read the entries but choose none. The last test gives
 * the menu builders stub owners that return fixed entries, so that it sees just how the blocks are
 * grouped, ordered and separated. Labels and reasons are compared word for word, so a change of
 * wording in the menus has to be made here too.
 */
#include "zorv_app/integrate/menus.h"

#include <gtest/gtest.h>

#include "frame/headless/headless.h"

namespace zorv_app::integrate {
namespace {

// The two ids differ from their first digit, so the short form in a label, 1234567 or abcdef1,
// tells which commit the entry acts on.
const Oid kMenuCommit = Oid::from_hex("1234567890abcdef1234567890abcdef12345678").value();
const Oid kHead = Oid::from_hex("abcdef1234567890abcdef1234567890abcdef12").value();

// One line per entry: the label, "(reason)" when disabled, a submenu's entries in brackets.
std::string describe(const std::vector<MenuItem>& items) {
  // A separator is joined with " | " like any entry, so one that is doubled, leading or trailing
  // shows up in the result and fails the comparison.
  std::string out;
  for (const MenuItem& item : items) {
    if (!out.empty()) out += " | ";
    if (item.is_separator()) {
      out += "---";
      continue;
    }
    out += item.label.str();
    // A disabled entry without a reason gives "()", which keeps it distinct from an enabled one.
    if (item.disabled) out += " (" + (item.detail ? item.detail->str() : std::string()) + ")";
    // Submenus are described by recursion. The brackets depend on is_submenu() alone and come
    // after the reason, so a disabled submenu would still show its entries.
    if (item.is_submenu()) out += " [" + describe(item.children) + "]";
  }
  return out;
}

// The state of a normal checkout of main with its tip at kHead. With a `busy` text the entries are
// expected to stay, disabled with that text.
MenuState on_branch(std::optional<std::string> busy = std::nullopt) {
  return {busy, "main", kHead, "main", HeadState::branch("main")};
}

// Covers which entries appear for which commit. HEAD's own commit has neither cherry-pick nor
// rebase, any other commit has both, and the name in the labels is state.branch, which is "HEAD"
// when detached.
TEST(CommitMenu, IntegrateEntriesFollowHeadAndBusyness) {
  const std::string resets =
      "[Soft: keep all changes staged | Mixed: keep changes, unstaged | --- | Hard: discard all changes…]";
  struct Case {
    const char* what;
    MenuState state;
    Oid commit;
    std::string expected;
  };
  // The unborn case has no head_commit, so no commit can equal it and the full set is expected. In
  // the two busy cases Reset has a reason but no brackets: it is then a plain disabled entry and
  // not a submenu.
  const std::vector<Case> cases = {
      {"another commit", on_branch(), kMenuCommit,
       "Cherry-pick 1234567 | Revert 1234567 | Rebase main onto 1234567 interactively… | Reset main to 1234567 " +
           resets},
      {"HEAD's commit", on_branch(), kHead, "Revert abcdef1 | Reset main to abcdef1 " + resets},
      {"detached at HEAD's commit",
       {std::nullopt, "HEAD", kHead, std::nullopt, HeadState::detached(kHead)},
       kHead,
       "Revert abcdef1 | Reset HEAD to abcdef1 " + resets},
      {"detached elsewhere",
       {std::nullopt, "HEAD", kHead, std::nullopt, HeadState::detached(kHead)},
       kMenuCommit,
       "Cherry-pick 1234567 | Revert 1234567 | Rebase HEAD onto 1234567 interactively… | Reset HEAD to 1234567 " +
           resets},
      {"unborn: no commit is HEAD's",
       {std::nullopt, "fresh", std::nullopt, std::nullopt, HeadState::unborn("fresh")},
       kMenuCommit,
       "Cherry-pick 1234567 | Revert 1234567 | Rebase fresh onto 1234567 interactively… | Reset fresh to 1234567 " +
           resets},
      {"while running", on_branch("Another operation is running"), kMenuCommit,
       "Cherry-pick 1234567 (Another operation is running) | Revert 1234567 (Another operation is running) | Rebase "
       "main onto 1234567 interactively… (Another operation is running) | Reset main to 1234567 (Another operation "
       "is running)"},
      {"a merge in progress", on_branch("A merge is in progress"), kHead,
       "Revert abcdef1 (A merge is in progress) | Reset main to abcdef1 (A merge is in progress)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(commit_integrate_items(c.state, {}, c.commit)), c.expected) << c.what;
}

// A local branch qualifies unless it is the checked-out one, and a remote branch unless it is the
// remote's HEAD. Tags and other kinds give an empty list, described as "".
TEST(RefMenu, OnlyRefsOtherThanTheCheckedOutBranchQualify) {
  struct Case {
    const char* what;
    MenuState state;
    RefKind kind;
    std::string name;
    std::string expected;
  };
  const std::string running = " (Another operation is running)";
  // While busy, the options submenu itself stays enabled and its entries carry the reason, unlike
  // Reset in the commit menu, which loses its submenu.
  const std::vector<Case> cases = {
      {"a local branch", on_branch(), RefKind::LocalBranch, "feature",
       "Merge feature into main | Rebase main onto feature | Merge and rebase options [Merge feature into main (no "
       "fast-forward) | Rebase main onto feature interactively…]"},
      {"a remote branch, detached", {std::nullopt, "HEAD", kHead, std::nullopt, HeadState::detached(kHead)},
       RefKind::RemoteBranch, "origin/main",
       "Merge origin/main into HEAD | Rebase HEAD onto origin/main | Merge and rebase options [Merge origin/main into "
       "HEAD (no fast-forward) | Rebase HEAD onto origin/main interactively…]"},
      {"the checked-out branch", on_branch(), RefKind::LocalBranch, "main", ""},
      {"a remote's HEAD", on_branch(), RefKind::RemoteBranch, "origin/HEAD", ""},
      {"a tag", on_branch(), RefKind::Tag, "v1.0", ""},
      {"any other ref", on_branch(), RefKind::Head, "HEAD", ""},
      {"while busy", on_branch("Another operation is running"), RefKind::LocalBranch, "feature",
       "Merge feature into main" + running + " | Rebase main onto feature" + running +
           " | Merge and rebase options [Merge feature into main (no fast-forward)" + running +
           " | Rebase main onto feature interactively…" + running + "]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(ref_integrate_items(c.state, {}, c.kind, c.name)), c.expected) << c.what;
}

// Each stub entry has a label of its own, so the expected lines show both which owner an entry
// came from and the block it landed in.
TEST(MenuBlocks, OwnersComeAndGoWithOneSeparatorBetweenBlocks) {
  frame::headless::TestApp t;
  frame::App& app = t.app();
  // These entries have no handler; the test reads their labels and does not run them.
  auto entry = [](const char* label) { return MenuItem::make_action(frame::SharedString(std::string_view(label))); };
  BranchEntries branches;
  branches.checkout_commit = [&](const Oid&) { return std::vector<MenuItem>{entry("Checkout")}; };
  branches.create_at = [&](const Oid&) { return std::vector<MenuItem>{entry("Create branch"), entry("Create tag")}; };
  // The position in the array decides the place in the menu: the first list opens it, the second
  // and third share a block, and the fourth closes it, after the further entries.
  branches.ref_entries = [&](RefKind, const std::string&) {
    return std::array<std::vector<MenuItem>, 4>{std::vector<MenuItem>{entry("Checkout")},
                                                std::vector<MenuItem>{entry("Create branch")},
                                                std::vector<MenuItem>{entry("Rename")},
                                                std::vector<MenuItem>{entry("Delete")}};
  };
  WorktreeEntries worktrees;
  worktrees.create_at = [&](const Oid&) { return std::vector<MenuItem>{entry("Create worktree")}; };
  // Offers nothing for a ref, which leaves "Create branch" as the single create entry in the ref
  // menus below.
  worktrees.create_from = [&](RefKind, const std::string&) { return std::vector<MenuItem>{}; };

  EXPECT_EQ(describe(commit_menu(MenuActions{}, kMenuCommit, std::nullopt, app)), "") << "no branch actions: nothing";
  EXPECT_EQ(describe(commit_menu(MenuActions{branches, std::nullopt, std::nullopt, std::nullopt}, kMenuCommit,
                                 std::nullopt, app)),
            "Checkout | Create [Create branch | Create tag]");
  // The worktree's entry joins the branch owner's two in the same Create submenu instead of
  // forming a block of its own.
  EXPECT_EQ(describe(commit_menu(MenuActions{branches, std::nullopt, worktrees, std::nullopt}, kMenuCommit,
                                 std::nullopt, app)),
            "Checkout | Create [Create branch | Create tag | Create worktree]");
  // Four blocks give three separators. With one create entry there is no Create submenu, and the
  // entry shares its block with Rename.
  EXPECT_EQ(describe(ref_menu(MenuActions{branches, std::nullopt, worktrees, std::nullopt}, RefKind::Tag, "v1", {entry("View")},
                              app)),
            "Checkout | --- | Create branch | Rename | --- | View | --- | Delete")
      << "a single create entry stands alone";
  // The compare entries: the commit menu's last block; in a ref's menu after the third
  // branch list; none for other refs.
  CompareEntries compare;
  // Answers with an entry only when a commit was selected before, so the two commit menus below
  // differ by `previous` alone.
  compare.with_selected = [&](const Oid&, const std::optional<Oid>& previous) {
    return previous ? std::vector<MenuItem>{entry("Compare with previous")} : std::vector<MenuItem>{};
  };
  compare.ref_items = [&](RefKind, const std::string&) { return std::vector<MenuItem>{entry("Compare with")}; };
  EXPECT_EQ(
      describe(commit_menu(MenuActions{branches, std::nullopt, std::nullopt, compare}, kMenuCommit, kMenuCommit, app)),
      "Checkout | Create [Create branch | Create tag] | --- | Compare with previous");
  // The compare owner is present but returns an empty list here, so no separator may trail after
  // Create.
  EXPECT_EQ(
      describe(commit_menu(MenuActions{branches, std::nullopt, std::nullopt, compare}, kMenuCommit, std::nullopt, app)),
      "Checkout | Create [Create branch | Create tag]");
  EXPECT_EQ(describe(ref_menu(MenuActions{branches, std::nullopt, worktrees, compare}, RefKind::Tag, "v1",
                              {entry("View")}, app)),
            "Checkout | --- | Create branch | Rename | Compare with | --- | View | --- | Delete");
  // The stub would return an entry for whatever kind it is asked about, so the empty menu is the
  // work of ref_menu and not of the stub.
  EXPECT_EQ(describe(ref_menu(MenuActions{std::nullopt, std::nullopt, std::nullopt, compare}, RefKind::Head, "HEAD", {},
                              app)),
            "");
  EXPECT_EQ(describe(ref_menu(MenuActions{}, RefKind::Head, "x", {}, app)), "");
  // Four blocks, two of them empty: the leading empty one adds no separator, and the one in the
  // middle does not double the separator between "a" and "b".
  EXPECT_EQ(describe(join_blocks({{}, {entry("a")}, {}, {entry("b"), entry("c")}})), "a | --- | b | c");
}

}  // namespace
}  // namespace zorv_app::integrate
