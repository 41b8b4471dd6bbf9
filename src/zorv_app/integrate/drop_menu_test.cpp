/*
 * Tests the drop menu as data, first the choice of entries and then the items made from them.
 * Entries are flattened into one line of text, in order, with either the request they run or the
 * reason they cannot, so each case is compared as a whole. The second test goes through the menu
 * items to see how a running operation mixes with the fixed reasons.
 */
#include "zorv_app/integrate/drop_menu.h"

#include <gtest/gtest.h>


namespace zorv_app::integrate {
namespace {

const DraggedRef kFeature{"feature", RefKind::LocalBranch};
const DraggedRef kMain{"main", RefKind::LocalBranch};
const DraggedRef kRemote{"origin/feature", RefKind::RemoteBranch};

std::string describe_request(const IntegrateRequest& request) {
  // The branches need `if constexpr` because the request types have different members, and a plain
  // `if` would have to compile each body for each type. A request that does not belong in this
  // menu becomes "other", which then fails the comparison.
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, requests::Merge>)
          return "merge " + r.target.label() + (r.no_fast_forward ? " --no-ff" : "");
        else if constexpr (std::is_same_v<R, requests::MergeInto>)
          return "merge " + r.target.label() + " into " + r.branch;
        else if constexpr (std::is_same_v<R, requests::RebaseOnto>)
          return "rebase onto " + r.target.label();
        else if constexpr (std::is_same_v<R, requests::RebaseBranchOnto>)
          return "rebase " + r.branch + " onto " + r.target.label();
        else if constexpr (std::is_same_v<R, requests::FastForward>)
          return "move " + r.branch + " to " + r.target.label();
        else
          return "other";
      },
      request);
}

// "label: what it runs" or "label (reason)", joined by " | ".
std::string describe(const std::vector<DropEntry>& entries) {
  std::string out;
  for (const DropEntry& e : entries) {
    // The separator goes before each entry but the first, so the text neither starts nor ends with
    // it.
    if (!out.empty()) out += " | ";
    out += e.label;
    if (const auto* request = std::get_if<IntegrateRequest>(&e.run_or_reason))
      out += ": " + describe_request(*request);
    else
      out += " (" + std::get<std::string>(e.run_or_reason) + ")";
  }
  return out;
}

TEST(DropMenu, EntriesFollowTheKindsTheCheckedOutBranchAndTheComparison) {
  struct Case {
    const char* what;
    std::optional<std::string> checked_out;
    DraggedRef dragged, onto;
    Ancestry compared;
    std::string expected;
  };
  // The cases vary one input against another. With main checked out, feature dropped on main gives
  // a plain merge but a rebase that names its branch; main dropped on feature turns that round.
  // The detached case names the branch in both. The last case uses "x" for both refs, so only the
  // kind can tell them apart.
  const std::vector<Case> cases = {
      {"a branch onto the checked-out one, which can move up", "main", kFeature, kMain, Ancestry::Yes,
       "Merge feature into main: merge feature | Rebase feature onto main: rebase feature onto main | Fast-forward "
       "main to feature: move main to feature"},
      {"the checked-out branch onto another that has commits of its own", "main", kMain, kFeature, Ancestry::No,
       "Merge main into feature: merge main into feature | Rebase main onto feature: rebase onto feature | "
       "Fast-forward feature to main (feature has commits that main does not have)"},
      {"a remote branch onto a local one", "main", kRemote, kFeature, Ancestry::Yes,
       "Merge origin/feature into feature: merge origin/feature into feature | Rebase origin/feature onto feature "
       "(origin/feature is a remote branch) | Fast-forward feature to origin/feature: move feature to "
       "origin/feature"},
      {"a local branch onto a remote one", "main", kFeature, kRemote, Ancestry::Yes,
       "Merge feature into origin/feature (origin/feature is a remote branch) | Rebase feature onto origin/feature: "
       "rebase feature onto origin/feature | Fast-forward origin/feature to feature (origin/feature is a remote "
       "branch)"},
      {"detached: nothing is checked out", std::nullopt, kMain, kFeature, Ancestry::CannotTell,
       "Merge main into feature: merge main into feature | Rebase main onto feature: rebase main onto feature | "
       "Fast-forward feature to main (The two branches could not be compared)"},
      {"the same name, local and remote", "main", DraggedRef{"x", RefKind::LocalBranch},
       DraggedRef{"x", RefKind::RemoteBranch}, Ancestry::Yes,
       "Merge x into x (x is a remote branch) | Rebase x onto x: rebase x onto x | Fast-forward x to x (x is a "
       "remote branch)"},
  };
  // The description is streamed so that a failure names its case.
  for (const Case& c : cases)
    EXPECT_EQ(describe(drop_entries(c.checked_out, c.dragged, c.onto, c.compared)), c.expected) << c.what;
}

TEST(DropMenu, WhileBusyOnlyTheEntriesThatWouldRunTakeTheBusyReason) {
  // The first field is the busy reason, which the expected text repeats for the merge entry.
  MenuState state{"Another operation is running", "main", std::nullopt, "main", HeadState::branch("main")};
  std::string out;
  // The empty weak entity is enough, since the items are only read and never run. A remote branch
  // is dragged and the comparison is No, so the rebase and the fast-forward are refused on their
  // own account and only the merge is left to take the busy reason.
  for (const MenuItem& item : drop_menu_items(state, {}, kRemote, kMain, Ancestry::No)) {
    if (!out.empty()) out += " | ";
    out += item.label.str() + (item.disabled ? " (" + item.detail->str() + ")" : "");
  }
  EXPECT_EQ(out,
            "Merge origin/feature into main (Another operation is running) | Rebase origin/feature onto main "
            "(origin/feature is a remote branch) | Fast-forward main to origin/feature (main has commits that "
            "origin/feature does not have)");
}

}  // namespace
}  // namespace zorv_app::integrate
