/*
 * Checks the ref menus and the branch switcher by the rows they show and the requests they build.
 * Snapshots are put together by hand from small helpers, so no repository is needed. The describe
 * functions flatten rows into short strings, which lets a whole menu be compared at once, and
 * Recorder acts as the runner, keeping the requests and handing back actions that do nothing.
 */
#include "zorv_app/refs/requests.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zorv_app::refs {
namespace {

using zorv_git::refs_view::BranchEntry;
using zorv_git::refs_view::HeadState;
using zorv_git::refs_view::RemoteEntry;
using zorv_git::refs_view::WorktreeEntry;

// Only the first byte is set, which is enough to keep local tips (1) and remote tips (2) apart.
Oid oid(uint8_t n) {
  Oid id;
  id.bytes[0] = n;
  return id;
}

BranchEntry branch(std::string name, bool head = false) {
  BranchEntry b;
  b.name = std::move(name);
  b.tip = oid(1);
  b.is_head = head;
  return b;
}

RemoteEntry remote(std::string name, std::vector<std::string> branches) {
  RemoteEntry r;
  r.name = std::move(name);
  for (auto& b : branches) r.branches.push_back({std::move(b), oid(2)});
  r.url = "file:///x";
  return r;
}

// Every request an entry is made to run, in the order the entries are built.
struct Recorder {
  std::vector<std::variant<BranchRequest, TagRequest>> asked;
  // The lambdas hold this, so the Recorder must outlive the runner and its copies. Requests are
  // recorded when a row is built, not when it is clicked, so rows that end up disabled leave
  // theirs in asked too.
  EntryRunner runner() {
    EntryRunner run;
    run.branch = [this](BranchRequest r) {
      asked.push_back(r);
      return zorv_ui::components::menu::MenuAction([](frame::Window&, frame::App&) {});
    };
    run.tag = [this](TagRequest r) {
      asked.push_back(r);
      return zorv_ui::components::menu::MenuAction([](frame::Window&, frame::App&) {});
    };
    return run;
  }
};

// "label", "label [detail]", "-label" for disabled, "!label" for danger, "label {a, b}" for a submenu.
std::string describe(const MenuItem& item) {
  if (item.is_separator()) return "---";
  // The marks come in a fixed order, "-" then "!" then "*", so a disabled danger row reads
  // "-!Delete v1 from a remote… [No remote]".
  std::string out = std::string(item.disabled ? "-" : "") + (item.danger ? "!" : "") + (item.checked ? "*" : "") +
                    std::string(item.label.view());
  if (item.detail) out += " [" + std::string(item.detail->view()) + "]";
  if (item.is_submenu()) {
    out += " {";
    // Children go through the same function, so their marks and details show inside the braces, as
    // in "{*origin/main, ---, Unset upstream of main}".
    for (size_t i = 0; i < item.children.size(); ++i) out += (i ? ", " : "") + describe(item.children[i]);
    out += "}";
  }
  return out;
}
std::vector<std::string> describe(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(describe(i));
  return out;
}
using Rows = std::vector<std::string>;

TEST(RefMenuEntries, TheCheckedOutBranchAndOneInAnotherWorktreeAreGuarded) {
  RefsSnapshot refs;
  BranchEntry main = branch("main", true);
  // Matches the remote branch listed below, which brings both the check mark and the unset row
  // into the submenu.
  main.upstream = "origin/main";
  refs.branches = {branch("elsewhere"), main};
  // HEAD is listed to show that it is not offered as an upstream.
  refs.remotes = {remote("origin", {"HEAD", "main"})};
  WorktreeEntry other;
  other.path = "/w/second";
  other.head = HeadState::branch("elsewhere");
  // The worktree's path differs from the "/w/repo" passed in, so its branch counts as checked out
  // elsewhere.
  refs.worktrees = {other};
  Recorder rec;
  auto lists = ref_menu_entries(refs, "/w/repo", RefKind::LocalBranch, "main", rec.runner());
  EXPECT_EQ(describe(lists[0]), (Rows{"-Checkout main [Checked out]"}));
  EXPECT_EQ(describe(lists[1]), (Rows{"Create branch at main…", "Create tag at main…"}));
  EXPECT_EQ(describe(lists[2]),
            (Rows{"Rename main…", "Set upstream of main {*origin/main, ---, Unset upstream of main}"}));
  EXPECT_EQ(describe(lists[3]), (Rows{"-Delete main [Checked out]"}));
  lists = ref_menu_entries(refs, "/w/repo", RefKind::LocalBranch, "elsewhere", rec.runner());
  EXPECT_EQ(describe(lists[0]), (Rows{"-Checkout elsewhere [Checked out in the worktree second]"}));
  EXPECT_EQ(describe(lists[3]), (Rows{"-Delete elsewhere [Checked out in the worktree second]"}));
  // A branch that can be deleted runs the plain delete, not the forced one.
  refs.worktrees.clear();
  // Dropping the earlier requests makes sure that back() below comes from the next call. Delete is
  // the last request built for a local branch, so it is the one found there.
  rec.asked.clear();
  lists = ref_menu_entries(refs, "/w/repo", RefKind::LocalBranch, "elsewhere", rec.runner());
  EXPECT_EQ(describe(lists[3]), (Rows{"!Delete elsewhere"}));
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_EQ(std::get<branch::Delete>(std::get<BranchRequest>(rec.asked.back())).name, "elsewhere");
}

TEST(RefMenuEntries, TheUpstreamSubmenuPutsNamesakesFirstAndStopsAt24) {
  RefsSnapshot refs;
  refs.branches = {branch("topic")};
  std::vector<std::string> many;
  for (int i = 0; i < 29; ++i) many.push_back(fmt::format("b{:02}", i));
  // The namesake is put last, 30th of 30, so it can only appear at the top if it is moved there
  // before the list is cut.
  many.push_back("topic");
  refs.remotes = {remote("origin", many)};
  Recorder rec;
  auto lists = ref_menu_entries(refs, "/w", RefKind::LocalBranch, "topic", rec.runner());
  // Row 0 of this list is the rename, row 1 the upstream submenu.
  const MenuItem& upstream = lists[2][1];
  ASSERT_TRUE(upstream.is_submenu());
  // 24 branches and the "more" row. With topic at index 0, b00 to b22 fill 1 to 23, and the 6 left
  // out are b23 to b28.
  ASSERT_EQ(upstream.children.size(), 25u);
  EXPECT_EQ(describe(upstream.children.front()), "origin/topic");
  EXPECT_EQ(describe(upstream.children[23]), "origin/b22");
  EXPECT_EQ(describe(upstream.children.back()), "-6 more [Listed in the sidebar]");
  // No remote branches at all, and no upstream: one disabled row.
  RefsSnapshot bare;
  bare.branches = {branch("topic")};
  lists = ref_menu_entries(bare, "/w", RefKind::LocalBranch, "topic", rec.runner());
  EXPECT_EQ(describe(lists[2]), (Rows{"Rename topic…", "-Set upstream of topic [No remote branches]"}));
}

TEST(RefMenuEntries, TagsOfferTheirRemotesOriginFirst) {
  Recorder rec;
  RefsSnapshot none;
  auto lists = ref_menu_entries(none, "/w", RefKind::Tag, "v1", rec.runner());
  // With no remotes the push rows and the remote delete are disabled, yet the local tag can still
  // be deleted. The two empty middle lists add no separators.
  EXPECT_EQ(describe(joined(lists)), (Rows{"-Push v1 to a remote [No remote]", "-Push all tags to a remote [No remote]",
                                           "---", "!Delete tag v1…", "-!Delete v1 from a remote… [No remote]"}));
  RefsSnapshot one;
  // A single remote is named in the row itself without a submenu, even when it is not origin and
  // has no branches.
  one.remotes = {remote("mirror", {})};
  lists = ref_menu_entries(one, "/w", RefKind::Tag, "v1", rec.runner());
  EXPECT_EQ(describe(lists[0]), (Rows{"Push v1 to mirror", "Push all tags to mirror"}));
  RefsSnapshot two;
  // Origin is listed second here but expected first in each submenu.
  two.remotes = {remote("mirror", {}), remote("origin", {})};
  lists = ref_menu_entries(two, "/w", RefKind::Tag, "v1", rec.runner());
  EXPECT_EQ(describe(lists[0]), (Rows{"Push v1 to {origin, mirror}", "Push all tags to {origin, mirror}"}));
  EXPECT_EQ(describe(lists[3]), (Rows{"!Delete tag v1…", "!Delete v1 from {origin…, mirror…}"}));
}

TEST(RefMenuEntries, RemoteBranchesSplitByTheListedRemotes) {
  // Some names are prefixes of others, with the shorter one listed first, so taking the first
  // match would split "team/sub/fix" wrongly. "other" is not listed and falls back to the first
  // slash.
  const std::vector<RemoteEntry> remotes = {remote("origin", {}), remote("origin/mirror", {}), remote("team", {}),
                                            remote("team/sub", {})};
  struct Case {
    const char* full;
    std::optional<std::pair<std::string, std::string>> split;
  } cases[] = {
      {"origin/main", std::pair<std::string, std::string>("origin", "main")},
      {"origin/mirror/main", std::pair<std::string, std::string>("origin/mirror", "main")},
      {"team/sub/fix", std::pair<std::string, std::string>("team/sub", "fix")},
      {"other/x/y", std::pair<std::string, std::string>("other", "x/y")},
      {"nothing", std::nullopt},
      {"origin/", std::nullopt},
      {"/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_remote_ref(c.full, remotes), c.split) << c.full;

  RefsSnapshot refs;
  refs.branches = {branch("main")};
  refs.remotes = {remote("origin", {"HEAD", "main", "new"})};
  Recorder rec;
  // A remote's HEAD gets no rows at all, not even a separator.
  EXPECT_EQ(describe(joined(ref_menu_entries(refs, "/w", RefKind::RemoteBranch, "origin/HEAD", rec.runner()))), Rows{});
  auto lists = ref_menu_entries(refs, "/w", RefKind::RemoteBranch, "origin/main", rec.runner());
  EXPECT_EQ(describe(joined(lists)),
            (Rows{"Checkout origin/main", "---", "Create branch at origin/main…", "---", "!Delete main from origin…"}));
  // "main" also exists locally, so it is updated as well as checked out; "new" exists only on the
  // remote.
  EXPECT_TRUE(std::holds_alternative<branch::CheckoutAndUpdate>(checkout_remote_request(refs.branches, "origin", "main")));
  EXPECT_TRUE(std::holds_alternative<branch::Checkout>(checkout_remote_request(refs.branches, "origin", "new")));
  // Not in the snapshot: no create-at row.
  lists = ref_menu_entries(refs, "/w", RefKind::RemoteBranch, "origin/gone", rec.runner());
  EXPECT_TRUE(lists[1].empty());
}

TEST(BranchSwitcher, ListsLocalsThenRemotesThenNewBranch) {
  RefsSnapshot refs;
  for (int i = 0; i < 30; ++i) refs.branches.push_back(branch(fmt::format("b{:02}", i), i == 0));
  refs.remotes = {remote("origin", {"HEAD", "b01", "solo"}), remote("empty", {})};
  Recorder rec;
  Rows rows = describe(switcher_entries(refs, rec.runner()));
  // 24 branch rows plus five: the "more" row, a separator, the origin submenu, another separator
  // and "New branch…". The remote without branches gets no submenu.
  ASSERT_EQ(rows.size(), 24u + 5u);
  EXPECT_EQ(rows[0], "*b00");
  EXPECT_EQ(rows[24], "-6 more [Listed in the sidebar]");
  EXPECT_EQ(rows[25], "---");
  EXPECT_EQ(rows[26], "origin {b01, solo}");
  EXPECT_EQ(rows[28], "New branch…");

  // The checked-out branch's pull-request entry sits before "New branch…"; a detached HEAD has none.
  auto page = [](const std::string& b) { return MenuItem::make_action(frame::SharedString("PR " + b)); };
  rows = describe(switcher_entries(refs, rec.runner(), page));
  // One row more than before: the pull-request entry takes index 28 and moves "New branch…" to 29.
  ASSERT_EQ(rows.size(), 24u + 6u);
  EXPECT_EQ(rows[28], "PR b00");
  EXPECT_EQ(rows[29], "New branch…");
  // No branch is the head any more, so page is not called and the separator comes right before
  // "New branch…".
  refs.branches[0].is_head = false;
  rows = describe(switcher_entries(refs, rec.runner(), page));
  EXPECT_EQ(rows.back(), "New branch…");
  EXPECT_EQ(rows[rows.size() - 2], "---");
}

}  // namespace
}  // namespace zorv_app::refs
