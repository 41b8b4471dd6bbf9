/*
 * Checks the sidebar's rows in two ways. The earlier tests fill a RefsSnapshot by hand, pass it by
 * pointer through SidebarInputs to sections(), and compare the result, rendered to short strings
 * by describe, with lists written out in the test. The SidebarRows tests take sections() and
 * splice_range() as the reference instead, and require the rows kept by update() to agree with
 * them across filters, folds and snapshots. That second group shows agreement rather than correct
 * content, so a new kind of row or text needs a written-out list in the first group.
 */
#include "zorv_app/sidebar/items.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "zorv_app/sidebar/keys.h"

namespace zorv_app::sidebar {
namespace {

using zorv_git::Oid;
using zorv_git::refs_view::AheadBehind;
using zorv_git::refs_view::BranchEntry;
using zorv_git::refs_view::DirtyState;
using zorv_git::refs_view::HeadState;
using zorv_git::refs_view::RemoteBranchEntry;
using zorv_git::refs_view::RemoteEntry;
using zorv_git::refs_view::StashEntry;
using zorv_git::refs_view::SubmoduleEntry;
using zorv_git::refs_view::TagEntry;
using zorv_git::refs_view::WorktreeEntry;

// Sets the first byte alone, which is enough to tell ids apart: a test that wants a target to
// change just picks another number.
Oid oid(uint8_t n) {
  Oid id;
  id.bytes[0] = n;
  return id;
}

// Each branch starts with tip oid(1). The worktree target test expects that value, and edits that
// move a tip use another number so that the row differs.
BranchEntry branch(std::string name) {
  BranchEntry b;
  b.name = std::move(name);
  b.tip = oid(1);
  return b;
}

// One line per row: "H Branches 3 open", "F feature 2 d0 open", "E a d1", "-", "? text", "! text".
std::string describe(const SidebarItem& row) {
  // std::visit needs an overload for every alternative, so a row kind added to SidebarItem stops
  // this from compiling until it has a text here. Keys and targets are left out of the text, which
  // is why the SidebarRows tests also compare the rows themselves with ==.
  struct V {
    std::string operator()(const item::Header& h) const {
      return "H " + std::string(h.title.view()) + " " + std::to_string(h.count) + (h.open ? " open" : " closed");
    }
    std::string operator()(const item::Folder& f) const {
      return "F " + std::string(f.label.view()) + " " + std::to_string(f.count) + " d" + std::to_string(f.depth) +
             (f.open ? " open" : " closed");
    }
    std::string operator()(const item::Entry& e) const {
      std::string out = "E " + std::string(e.label.view()) + " d" + std::to_string(e.depth);
      // The brackets appear whenever a detail is set, so an empty detail would still show as " []"
      // and differ from none.
      if (e.detail) out += " [" + std::string(e.detail->view()) + "]";
      if (e.current) out += " *";
      return out;
    }
    std::string operator()(const item::Gap&) const { return "-"; }
    std::string operator()(const item::Hint& h) const { return "? " + std::string(h.text.view()); }
    std::string operator()(const item::Notice& n) const { return "! " + std::string(n.text.view()); }
  };
  return std::visit(V{}, row);
}

std::vector<std::string> describe(const std::vector<SidebarItem>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(describe(row));
  return out;
}

// `collapsed` is taken by value and lives until the return, so the pointer stored in the inputs
// stays valid while sections() runs. The rows are turned into strings before anything borrowed
// goes away.
std::vector<std::string> rows_of(const RefsSnapshot& refs, std::string_view filter = "",
                                 std::set<std::string> collapsed = {},
                                 std::optional<std::string> notice = std::nullopt) {
  SidebarInputs in;
  in.filter = filter;
  in.refs = &refs;
  in.collapsed = &collapsed;
  if (notice) in.notice = frame::SharedString(*notice);
  return describe(sections(in));
}

// Clean is the state that adds no mark to the row's detail; tests that want the mark set `dirty`
// afterwards.
WorktreeEntry worktree(std::string path, HeadState head) {
  WorktreeEntry w;
  w.path = std::move(path);
  w.head = std::move(head);
  w.dirty = DirtyState::Clean;
  return w;
}

using Rows = std::vector<std::string>;

// Five sections keep a header at count 0, with four gaps strictly between them and none after the
// last. Submodules is the one section that disappears when it is empty.
TEST(SidebarItems, EmptyRepositoryShowsEverySectionButSubmodulesWithGapsBetween) {
  RefsSnapshot refs;
  EXPECT_EQ(rows_of(refs), (Rows{"H Branches 0 open", "-", "H Remotes 0 open", "-", "H Tags 0 open", "-",
                                 "H Stashes 0 open", "-", "H Worktrees 0 open"}));
  // Nothing read yet: only the notice.
  SidebarInputs none;
  // Without refs not even the headers of empty sections appear, which keeps "not read" distinct
  // from "read and empty".
  EXPECT_TRUE(sections(none).empty());
  none.notice = frame::SharedString("The profiles could not be loaded, so nothing can be added.");
  EXPECT_EQ(describe(sections(none)), (Rows{"! The profiles could not be loaded, so nothing can be added."}));
}

// A folder row needs at least two neighbouring names with the same leading segment, and its count
// takes in entries at every depth below it: "F a 3" covers c, d and e. A segment held by one name
// stays in the label, so a/x/y next to a/z gives folder a with the entry x/y at depth 1, not a
// folder x.
TEST(SidebarItems, FolderTreeJoinsOnlyNeighboursThatShareASegment) {
  struct Case {
    std::vector<std::string> names;
    Rows rows;
  } cases[] = {
      {{"a/b/c", "a/b/d", "a/e"}, {"F a 3 d0 open", "F b 2 d1 open", "E c d2", "E d d2", "E e d1"}},
      {{"feature/login", "main"}, {"E feature/login d0", "E main d0"}},
      {{"feature/a", "feature/b", "fix/x"}, {"F feature 2 d0 open", "E a d1", "E b d1", "E fix/x d0"}},
      {{"a/x/y", "a/z"}, {"F a 2 d0 open", "E x/y d1", "E z d1"}},
  };
  for (const Case& c : cases) {
    RefsSnapshot refs;
    for (const auto& name : c.names) refs.branches.push_back(branch(name));
    Rows rows = rows_of(refs);
    // Index 0 is the Branches header, so the slice starts at 1. For the first case it covers rows
    // 1 to 5, and row 6 must then be the gap, which catches any surplus row that the slice would
    // cut off.
    Rows branches(rows.begin() + 1, rows.begin() + 1 + static_cast<long>(c.rows.size()));
    EXPECT_EQ(branches, c.rows) << c.names.front();
    EXPECT_EQ(rows[1 + c.rows.size()], "-");
  }
}

// A closed folder keeps its count and hides what is below it. A filter overrides the folds without
// changing the set: "fea" shows feature open although its id is in `folded`, and sections with no
// match go away along with their headers and gaps.
TEST(SidebarItems, FoldedSectionsAndFoldersOpenWhileFiltering) {
  RefsSnapshot refs;
  refs.branches = {branch("feature/a"), branch("feature/b"), branch("main")};
  RemoteEntry origin;
  origin.name = "origin";
  origin.branches = {{"topic/x", oid(2)}, {"topic/y", oid(3)}};
  refs.remotes = {origin};
  // The id of a folder under a remote carries the remote's name, so it folds apart from a local
  // folder with the same path.
  const std::set<std::string> folded = {"folder:feature", "folder:origin:topic", "tags"};
  Rows closed = rows_of(refs, "", folded);
  EXPECT_EQ(closed, (Rows{"H Branches 3 open", "F feature 2 d0 closed", "E main d0", "-", "H Remotes 1 open",
                          "F origin 2 d0 open", "F topic 2 d1 closed", "-", "H Tags 0 closed", "-", "H Stashes 0 open",
                          "-", "H Worktrees 0 open"}));
  EXPECT_EQ(rows_of(refs, "fea", folded), (Rows{"H Branches 2 open", "F feature 2 d0 open", "E a d1", "E b d1"}));
  // "remote:origin" closes that remote's own row, while the Remotes header stays open and still
  // counts one remote. "branches" closes a whole section, leaving its header with the full count
  // of 3.
  EXPECT_EQ(rows_of(refs, "", {"remote:origin", "branches"}),
            (Rows{"H Branches 3 closed", "-", "H Remotes 1 open", "F origin 2 d0 closed", "-", "H Tags 0 open", "-",
                  "H Stashes 0 open", "-", "H Worktrees 0 open"}));
}

TEST(SidebarItems, FilterTrimsAndMatchesTheSectionsTexts) {
  RefsSnapshot refs;
  refs.branches = {branch("main")};
  RemoteEntry origin;
  origin.name = "origin";
  origin.branches = {{"main", oid(2)}};
  RemoteEntry empty;
  empty.name = "mirror";
  refs.remotes = {empty, origin};
  refs.tags = {{"v1.0", oid(4)}};
  refs.stashes = {{"WIP on main: fix", 0, oid(5), oid(1)}};
  // Three spaces trim to an empty filter, so the list is unfiltered: header, main and a gap fill
  // rows 0 to 2 and Remotes lands at 3. The empty mirror is listed here because nothing is being
  // searched for.
  Rows all = rows_of(refs, "   ");
  EXPECT_EQ(all[3], "H Remotes 2 open");
  EXPECT_EQ(all[4], "F mirror 0 d0 open");
  // The remote's branches match by their full name; the empty remote is gone.
  EXPECT_EQ(rows_of(refs, "orig"), (Rows{"H Remotes 1 open", "F origin 1 d0 open", "E main d1"}));
  EXPECT_EQ(rows_of(refs, "fix"), (Rows{"H Stashes 1 open", "E WIP on main: fix d0"}));
  // The hint quotes the trimmed text, and the notice comes after it even when no row matches.
  EXPECT_EQ(rows_of(refs, "  xyz ", {}, "note"), (Rows{"? Nothing matches “xyz”", "! note"}));
}

// A branch detail depends on whether its upstream can be found in the snapshot and then on the
// counts. origin holds just main, so origin/gone yields "gone"; counts of 2 and 0 yield "↑2"
// because a zero side is dropped, and 0 and 0 yield no detail at all.
TEST(SidebarItems, DetailsOfBranchesAndWorktrees) {
  RefsSnapshot refs;
  BranchEntry gone = branch("gone");
  gone.upstream = "origin/gone";
  BranchEntry ahead = branch("main");
  ahead.upstream = "origin/main";
  ahead.ahead_behind = AheadBehind{2, 0};
  ahead.is_head = true;
  BranchEntry even = branch("even");
  even.upstream = "origin/main";
  even.ahead_behind = AheadBehind{0, 0};
  BranchEntry both = branch("side");
  // An upstream may also name a local branch: "main" is found there, so this row shows its counts
  // instead of "gone".
  both.upstream = "main";
  both.ahead_behind = AheadBehind{3, 4};
  refs.branches = {even, gone, ahead, both};
  RemoteEntry origin;
  origin.name = "origin";
  origin.branches = {{"main", oid(2)}};
  refs.remotes = {origin};
  WorktreeEntry locked = worktree("/w/locked", HeadState::branch("main"));
  locked.locked = true;
  locked.dirty = DirtyState::Changed;
  locked.ahead_behind = AheadBehind{1, 0};
  // from_hex gives an optional that is dereferenced at once, so the text must be a valid full id.
  // The row shows its first seven digits, 1a2b3c4, and the label drops ".git" from the last path
  // part.
  WorktreeEntry detached = worktree("/w/app.git", HeadState::detached(*Oid::from_hex("1a2b3c4d00000000000000000000000000000000")));
  WorktreeEntry unknown = worktree("/w/other", HeadState::unreadable());
  // An unknown state adds no mark, just like Clean, and an unreadable head leaves the label as the
  // bare directory name.
  unknown.dirty = DirtyState::Unknown;
  refs.worktrees = {locked, detached, unknown};
  Rows rows = rows_of(refs);
  // Rows 1 to 4 are the four branches in snapshot order; nothing here sorts them.
  EXPECT_EQ(Rows(rows.begin() + 1, rows.begin() + 5),
            (Rows{"E even d0", "E gone d0 [gone]", "E main d0 [↑2] *", "E side d0 [↑3 ↓4]"}));
  // With no submodules in the snapshot, Worktrees is the last section, so its rows can be taken
  // from the end.
  EXPECT_EQ(Rows(rows.end() - 3, rows.end()),
            (Rows{"E locked · main d0 [locked ● ↑1]", "E app · 1a2b3c4 d0", "E other d0"}));
  // The commit comes from the local branch of that name: branch() gave main the tip oid(1), while
  // origin's main has oid(2). A detached worktree has no branch to look up, so those two fields
  // stay empty.
  EXPECT_EQ(worktree_target(locked, refs), (WorktreeTarget{"/w/locked", "main", oid(1)}));
  EXPECT_EQ(worktree_target(detached, refs), (WorktreeTarget{"/w/app.git", std::nullopt, {}}));
}

TEST(SidebarItems, SubmodulesHaveNoTargetAndNeverEndInAGap) {
  RefsSnapshot refs;
  SubmoduleEntry sub;
  sub.name = "lib";
  sub.path = "vendor/lib";
  refs.submodules = {sub};
  SidebarInputs in;
  in.refs = &refs;
  auto rows = sections(in);
  // The label is the submodule's path, not its name. Ending on this entry also shows that no gap
  // follows the last section.
  EXPECT_EQ(describe(rows).back(), "E vendor/lib d0");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(std::get<item::Entry>(rows.back()).target));
  // Starts at 1 because each row is checked against the one before it; two gaps in a row would
  // mean that a skipped section left its separator behind.
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_FALSE(std::holds_alternative<item::Gap>(rows[i]) && std::holds_alternative<item::Gap>(rows[i - 1]));
}

// These are the strings that a `collapsed` set is matched against, so a change of format would
// leave the folds used by the other tests without effect. In a folder id the remote comes before
// the path, although folder() takes it second.
TEST(SidebarItems, FoldIds) {
  struct Case {
    SectionKey key;
    const char* id;
  } cases[] = {
      {SectionKey::of(SectionKey::Kind::Branches), "branches"},
      {SectionKey::of(SectionKey::Kind::Remotes), "remotes"},
      {SectionKey::remote_of("origin"), "remote:origin"},
      {SectionKey::of(SectionKey::Kind::Tags), "tags"},
      {SectionKey::of(SectionKey::Kind::Stashes), "stashes"},
      {SectionKey::of(SectionKey::Kind::Worktrees), "worktrees"},
      {SectionKey::of(SectionKey::Kind::Submodules), "submodules"},
      {SectionKey::folder("feature/ui", std::nullopt), "folder:feature/ui"},
      {SectionKey::folder("topic", "origin"), "folder:origin:topic"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key.fold_id(), c.id);
}

// The detail prefers what the snapshot says: a detached head gives 0abcdef even though "main" is
// passed too. Without a snapshot the first text wins over the second, so "dev" hides "old", and
// with none of them there is no detail. kNoAccent is a value of its own that comes out as no
// accent.
TEST(SidebarItems, RepoCard) {
  RefsSnapshot refs;
  refs.head = HeadState::branch("main");
  BranchEntry main = branch("main");
  main.is_head = true;
  main.upstream = "origin/main";
  // Zero ahead and one behind gives "↓1" alone, joined by dots to the head's name and the owner.
  main.ahead_behind = AheadBehind{0, 1};
  refs.branches = {main};
  RemoteEntry origin;
  origin.name = "origin";
  origin.branches = {{"main", oid(2)}};
  refs.remotes = {origin};
  RefsSnapshot detached;
  detached.head = HeadState::detached(*Oid::from_hex("0abcdef100000000000000000000000000000000"));
  struct Case {
    CardInputs in;
    std::optional<uint32_t> accent;
    std::optional<std::string> detail;
  } cases[] = {
      {{"/src/app", 0x3366ff, false, &refs, std::nullopt, std::nullopt, "Work"}, std::nullopt,
       "main · ↓1 · owned by Work"},
      {{"/src/app", 0x3366ff, true, &detached, "main", std::nullopt, std::nullopt}, 0x3366ff, "0abcdef"},
      {{"/src/app", kNoAccent, true, nullptr, "dev", "old", std::nullopt}, std::nullopt, "dev"},
      {{"/src/app", 0x3366ff, true, nullptr, std::nullopt, "old", std::nullopt}, 0x3366ff, "old"},
      {{"/src/app", std::nullopt, false, nullptr, std::nullopt, std::nullopt, std::nullopt}, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    RepoCard card = repo_card(c.in);
    EXPECT_EQ(card.title, "app");
    EXPECT_EQ(card.accent, c.accent);
    EXPECT_EQ(card.detail, c.detail);
    EXPECT_EQ(card.listed, c.in.listed);
  }
  // Without a path the card must still be built, just with no path in it.
  EXPECT_FALSE(repo_card(CardInputs{}).path.has_value());
}

TEST(SidebarItems, SpliceRangeAndSelectionReseat) {
  // Builds rows from labels: "-" makes a gap, "?" a hint, neither of which can be selected, and
  // other text makes an entry.
  auto rows = [](std::vector<std::string> labels) {
    std::vector<SidebarItem> out;
    for (auto& l : labels) {
      if (l == "-")
        out.push_back(item::Gap{});
      else if (l == "?")
        out.push_back(item::Hint{frame::SharedString("none")});
      else {
        item::Entry e;
        e.label = frame::SharedString(l);
        out.push_back(e);
      }
    }
    return out;
  };
  // A splice replaces the old rows from begin up to but not including end with `count` new ones.
  // The common start is matched before the common end: going from two equal rows to three, both
  // old rows count as start, so the new one is appended at {2, 2, 1} and not inserted at 0. Equal
  // lists give an empty range at the end, {3, 3, 0}.
  struct Splices {
    std::vector<std::string> before, after;
    Splice splice;
  } splices[] = {
      {{"a", "b", "c"}, {"a", "b", "c"}, {3, 3, 0}},
      {{"a", "b", "c"}, {"a", "x", "y", "c"}, {1, 2, 2}},
      {{"a", "b", "c"}, {"a", "c"}, {1, 2, 0}},
      {{"a", "a"}, {"a", "a", "a"}, {2, 2, 1}},
      {{}, {"a"}, {0, 0, 1}},
  };
  for (const auto& c : splices) {
    Splice s = splice_range(rows(c.before), rows(c.after));
    EXPECT_EQ(std::tuple(s.begin, s.end, s.count), std::tuple(c.splice.begin, c.splice.end, c.splice.count));
  }
  // A selection on a row that still can be selected stays. On a gap it moves on to the next
  // selectable row, 1 to 2 in the first case; past the end, as with 5 of 3 rows, it lands on the
  // one entry left. No selection stays none.
  struct Reseat {
    std::vector<std::string> rows;
    std::optional<size_t> before, after;
  } reseats[] = {
      {{"a", "-", "b"}, 1, 2}, {{"a", "-", "-"}, 5, 0}, {{"-", "?"}, 0, std::nullopt},
      {{"a", "b"}, std::nullopt, std::nullopt}, {{"a", "b"}, 1, 1},
  };
  for (const auto& c : reseats) EXPECT_EQ(reseat_selection(rows(c.rows), c.before), c.after);
}

// The rows made on demand against a full build at several places of a long list, with and
// without a filter, folded and not: the same rows, and the keys move over them alike.
TEST(SidebarRows, RowsMadeOnDemandAreThoseOfAFullBuildWhereverTheListIsScrolled) {
  // Gives 302 branches, 61 remote branches and 200 tags, long enough for the windows below to fall
  // inside different sections. The numbers are padded with zeros so that the names are also in
  // text order, as b02 before b10.
  auto refs = [] {
    RefsSnapshot r;
    for (int f = 0; f < 6; ++f)
      for (int b = 0; b < 50; ++b) r.branches.push_back(branch(fmt::format("team-{}/b{:02}", f, b)));
    r.branches.push_back(branch("main"));
    r.branches.back().is_head = true;
    r.branches.back().upstream = "origin/main";
    r.branches.back().ahead_behind = AheadBehind{2, 1};
    r.branches.push_back(branch("old"));
    r.branches.back().upstream = "origin/old";  // gone
    RemoteEntry origin;
    origin.name = "origin";
    origin.branches = {{"main", oid(2)}};
    for (int b = 0; b < 60; ++b) origin.branches.push_back({fmt::format("topic/t{:02}", b), oid(3)});
    r.remotes = {origin};
    for (int i = 0; i < 200; ++i) r.tags.push_back({fmt::format("v{:03}", i), oid(4)});
    r.stashes = {{"On main: parked", 0, oid(5), oid(1)}};
    return std::make_shared<const RefsSnapshot>(std::move(r));
  }();
  const std::vector<std::string> filters = {"", "b1", "t0", "  "};
  const std::vector<std::set<std::string>> folds = {
      {}, {"folder:team-2"}, {"branches"}, {"remote:origin", "tags"}, {"folder:origin:topic"}};
  // ToggleFold and SelectRow define no ==, so the variants can't be compared directly. The index
  // check comes first because std::get on `b` would throw if it held another alternative.
  auto same_step = [](const FoldStep& a, const FoldStep& b) {
    if (a.index() != b.index()) return false;
    if (const auto* t = std::get_if<ToggleFold>(&a)) return t->key == std::get<ToggleFold>(b).key;
    if (const auto* r = std::get_if<SelectRow>(&a)) return r->row == std::get<SelectRow>(b).row;
    return true;
  };
  for (const std::string& filter : filters) {
    for (const auto& collapsed : folds) {
      SCOPED_TRACE(::testing::Message() << "filter \"" << filter << "\", " << collapsed.size() << " folds");
      SidebarInputs in;
      in.filter = filter;
      in.refs = refs.get();
      in.collapsed = &collapsed;
      in.notice = frame::SharedString("note");
      SidebarRows rows;
      // The snapshot is kept by the rows, not by the caller.
      rows.update(in, std::make_shared<const RefsSnapshot>(*refs));
      const std::vector<SidebarItem> full = sections(in);
      // Stops the test here on a mismatch, since the loops below index both lists with the same
      // numbers.
      ASSERT_EQ(rows.size(), full.size());
      const size_t n = full.size();
      // Looks at up to 40 rows from the top, a third, the middle and the end; with 100 rows the
      // windows start at 0, 33, 50 and 60. The check for n > 40 keeps the unsigned subtraction
      // from wrapping on short lists.
      for (size_t start : {size_t{0}, n / 3, n / 2, n > 40 ? n - 40 : 0}) {
        for (size_t i = start; i < std::min(n, start + 40); ++i) {
          // The texts come first because they are readable when they differ; the comparison after
          // it also covers what the text leaves out.
          ASSERT_EQ(describe(rows.row(i)), describe(full[i])) << "row " << i;
          ASSERT_TRUE(rows.row(i) == full[i]) << "row " << i;
          EXPECT_EQ(rows.selectable(i), selectable(full[i]));
          EXPECT_EQ(rows.is_entry(i), std::holds_alternative<item::Entry>(full[i]));
          // A null result means the row hasn't been made, which is allowed. What is made must
          // equal the row of the full build.
          if (const SidebarItem* made = rows.made(i)) {
            EXPECT_TRUE(*made == full[i]);
          }
          for (bool forward : {true, false}) EXPECT_EQ(step_selection(rows, i, forward), step_selection(full, i, forward));
          for (bool open : {true, false}) EXPECT_TRUE(same_step(fold_step(rows, i, open), fold_step(full, i, open)));
          EXPECT_EQ(reseat_selection(rows, i), reseat_selection(full, i));
        }
      }
      // Going backward with nothing selected begins at the end of the list, far from the rows
      // looked at first.
      EXPECT_EQ(step_selection(rows, std::nullopt, false), step_selection(full, std::nullopt, false));
    }
  }
}

// The kept rows against a build from scratch, over a run of snapshots, filters and folds that
// changes one thing or several at a time: the rows and the splice must be the same.
TEST(SidebarRows, KeepsTheRowsAFullBuildMakesAndItsSplice) {
  // The edits below address these entries by index, so the order matters: 0 to 3 are the single
  // names, 4 to 73 are many/b00 to many/b69, and the nested folders follow. Remote 0 is mirror and
  // 1 is origin; tags run from v100 to v189.
  auto base = [] {
    RefsSnapshot refs;
    for (const char* name : {"feature/a", "feature/b", "fix/x", "main"}) refs.branches.push_back(branch(name));
    // A folder of many, with a folder in it.
    for (int i = 0; i < 70; ++i) refs.branches.push_back(branch(fmt::format("many/b{:02}", i)));
    for (const char* name : {"many/sub/x", "many/sub/y", "team/one/x", "team/one/y", "team/two"})
      refs.branches.push_back(branch(name));
    refs.branches[3].upstream = "origin/main";
    refs.branches[3].ahead_behind = AheadBehind{1, 0};
    refs.branches[3].is_head = true;
    RemoteEntry origin;
    origin.name = "origin";
    origin.branches = {{"main", oid(2)}, {"topic/x", oid(3)}, {"topic/y", oid(3)}};
    RemoteEntry mirror;
    mirror.name = "mirror";
    refs.remotes = {mirror, origin};
    for (int i = 0; i < 90; ++i) refs.tags.push_back({"v" + std::to_string(100 + i), oid(4)});
    refs.stashes = {{"On main: parked", 0, oid(5), oid(1)}};
    refs.worktrees = {worktree("/w/app", HeadState::branch("main"))};
    return std::make_shared<const RefsSnapshot>(std::move(refs));
  };
  using Edit = std::function<void(RefsSnapshot&)>;
  // Edits are applied in rising order to one snapshot, so their places in this list matter: those
  // that use remotes[1] must come before the one that erases mirror, after which origin is at 0.
  // Insertions mostly keep names in order, such as v109a at tag 10, right after v109.
  const std::vector<Edit> edits = {
      [](RefsSnapshot&) {},                                                   // equal, another object
      [](RefsSnapshot& r) { r.branches[1].tip = oid(9); },                    // a tip moves in a folder
      [](RefsSnapshot& r) { r.branches[3].ahead_behind = AheadBehind{0, 2}; },  // main's counts
      [](RefsSnapshot& r) { r.branches.erase(r.branches.begin()); },          // feature/b left alone
      [](RefsSnapshot& r) { r.branches.insert(r.branches.begin() + 2, branch("feature/c")); },
      [](RefsSnapshot& r) { r.remotes[1].branches.erase(r.remotes[1].branches.begin()); },  // main's upstream gone
      [](RefsSnapshot& r) { r.remotes[1].branches[1].tip = oid(7); },
      [](RefsSnapshot& r) { r.remotes.erase(r.remotes.begin()); },
      [](RefsSnapshot& r) { r.tags.erase(r.tags.begin() + 40); },
      [](RefsSnapshot& r) { r.tags.insert(r.tags.begin() + 10, {"v109a", oid(6)}); },
      [](RefsSnapshot& r) { r.tags[70].target = oid(8); },
      [](RefsSnapshot& r) { r.stashes.clear(); },
      [](RefsSnapshot& r) { r.branches[4 + 30].tip = oid(9); },  // a tip moves among many
      [](RefsSnapshot& r) { r.branches.erase(r.branches.begin() + 4 + 50); },
      [](RefsSnapshot& r) { r.branches.insert(r.branches.begin() + 4 + 21, branch("many/b20a")); },
      [](RefsSnapshot& r) { r.branches.insert(r.branches.begin() + 4 + 70, branch("many/deep/x")); },
      // Out of order: the filter decides which neighbours share a folder.
      [](RefsSnapshot& r) { r.branches.insert(r.branches.begin() + 1, branch("zed")); },
      [](RefsSnapshot& r) { r = RefsSnapshot{}; },
  };
  const std::vector<std::string> filters = {"", "fea", "t", "  ", "zzz", "v1", "o", "team"};
  const std::vector<std::set<std::string>> folds = {
      {}, {"folder:feature"}, {"tags"}, {"remote:origin"}, {"folder:origin:topic", "folder:team/one"}, {"branches"},
      {"folder:many/sub"}};

  SidebarRows kept;
  std::vector<SidebarItem> before;
  std::shared_ptr<const RefsSnapshot> refs;
  for (size_t step = 0; step < 240; ++step) {
    // Each step moves the snapshot, the filter or the folds, or several of them; now and then
    // the refs are not read yet, or a notice comes and goes.
    if (step % 2 == 0) {
      // Starts from a fresh base, so edits don't pile up from step to step. Step 10, for instance,
      // has limit 5 and stride 2 and applies edits 0, 2 and 4. Odd steps keep the same snapshot
      // object and vary just the filter, folds or notice.
      auto next = std::make_shared<RefsSnapshot>(*base());
      for (size_t e = 0; e <= (step / 2) % edits.size(); e += 1 + step % 3) edits[e](*next);
      refs = std::move(next);
    }
    // The filter index runs 0, 1, 3, 5, 6 over the first five steps, while the folds change every
    // seventh step, so the two shift against each other.
    const std::string& filter = filters[(step * 5 / 3) % filters.size()];
    const std::set<std::string>& collapsed = folds[(step / 7) % folds.size()];
    SidebarInputs in;
    in.filter = filter;
    // At steps 22, 45 and so on the refs go back to unread, which must clear the kept rows down to
    // the notice, if there is one.
    in.refs = step % 23 == 22 ? nullptr : refs.get();
    in.collapsed = &collapsed;
    if (step % 11 < 3) in.notice = frame::SharedString("note");
    SCOPED_TRACE(::testing::Message() << "step " << step << " filter \"" << filter << "\"");

    // The raw pointer and the owning one are set or null together. The returned splice is relative
    // to the rows held before this call.
    const Splice splice = kept.update(in, in.refs ? refs : nullptr);
    const std::vector<SidebarItem> full = sections(in);
    ASSERT_EQ(describe(kept.all()), describe(full));
    ASSERT_TRUE(kept.all() == full) << "the rows' targets and titles too";
    const Splice expected = splice_range(before, full);
    EXPECT_EQ(std::tuple(splice.begin, splice.end, splice.count),
              std::tuple(expected.begin, expected.end, expected.count));
    // Must follow the comparison: the next step's splice is measured from these rows. Both sides
    // start empty, so the first splice inserts everything at 0.
    before = full;
  }
}

// Two folders changed with an unchanged one between them, in a long list: the rows between
// are taken over in the middle of the replaced range.
TEST(SidebarRows, ChangesApartKeepTheRunsBetweenThem) {
  // Branch f*4 + b is team-f/b, so 13 and 21 lie in team-3 and team-5 with team-4 untouched
  // between them. Each call edits a new snapshot, so moving to the next step also undoes the
  // previous edit, and the last one changes both folders again.
  auto make = [](const std::function<void(RefsSnapshot&)>& edit) {
    RefsSnapshot refs;
    for (int f = 0; f < 10; ++f)
      for (int b = 0; b < 4; ++b) refs.branches.push_back(branch(fmt::format("team-{}/b{}", f, b)));
    for (int i = 0; i < 200; ++i) refs.tags.push_back({fmt::format("v{:03}", i), oid(4)});
    edit(refs);
    return std::make_shared<const RefsSnapshot>(std::move(refs));
  };
  const std::vector<std::function<void(RefsSnapshot&)>> steps = {
      [](RefsSnapshot&) {},
      [](RefsSnapshot& r) { r.branches[13].tip = r.branches[21].tip = oid(9); },  // team-3 and team-5 move
      [](RefsSnapshot& r) { r.branches.insert(r.branches.begin() + 20, branch("team-5/a")); },
      [](RefsSnapshot& r) { r.branches.erase(r.branches.begin() + 12, r.branches.begin() + 14); },
  };
  // With "b" the tag names, v000 to v199, have nothing to match, and neither does the inserted
  // team-5/a, so the same edits run against a much shorter list.
  for (const char* filter : {"", "b"}) {
    SCOPED_TRACE(filter);
    SidebarRows kept;
    std::vector<SidebarItem> before;
    for (const auto& step : steps) {
      auto refs = make(step);
      SidebarInputs in;
      in.filter = filter;
      in.refs = refs.get();
      const Splice splice = kept.update(in, refs);
      const std::vector<SidebarItem> full = sections(in);
      ASSERT_TRUE(kept.all() == full);
      const Splice expected = splice_range(before, full);
      EXPECT_EQ(std::tuple(splice.begin, splice.end, splice.count),
                std::tuple(expected.begin, expected.end, expected.count));
      before = full;
    }
  }
}

}  // namespace
}  // namespace zorv_app::sidebar
