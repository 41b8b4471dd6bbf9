/*
 * Checks the functions that decide what the repository picker shows and highlights, without a
 * window or a model. Paths and a RowContext go into arrange_rows, which gives the ordered and
 * filtered rows; targets then lists what the highlight can stand on for given numbers of profiles
 * and rows. The selection functions work on indexes into those rows, so row order and highlight
 * have to agree. Two smaller tests cover the text for a parent folder and the colour conversion.
 */
#include "zorv_app/picker/picker_model.h"

#include <gtest/gtest.h>

#include <map>

namespace zorv_app::repo_picker {
namespace {

using T = PickerTarget;
using Paths = std::vector<std::filesystem::path>;
using Probe = repo::RepoProbe;

// Reducing rows to names lets one comparison check both which rows are kept and their order.
std::vector<std::string> names(const std::vector<PickerRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(PickerTargets, ListOpenOrClosedAndWrapping) {
  EXPECT_EQ(targets(2, false, 2), (std::vector<T>{T::switcher(), T::repo(0), T::repo(1), T::add(), T::clone()}));
  // The open list puts its profiles and the manage entry between the switcher and the
  // repositories. Profile and repository indexes count separately, so both start at 0.
  EXPECT_EQ(targets(2, true, 1),
            (std::vector<T>{T::switcher(), T::profile(0), T::profile(1), T::manage(), T::repo(0), T::add(), T::clone()}));
  // Without profiles there is no switcher either, but the two fixed entries remain, so the
  // highlight still has a place to stand.
  EXPECT_EQ(targets(0, false, 0), (std::vector<T>{T::add(), T::clone()}));
  // Adding the open repository that no profile lists comes after the rows, before the others.
  EXPECT_EQ(targets(1, false, 1, true), (std::vector<T>{T::switcher(), T::repo(0), T::add_current(), T::add(), T::clone()}));

  // Six targets in order: switcher, repo 0 to 2, add, clone.
  auto all = targets(1, false, 3);
  struct Case {
    T from;
    bool forward;
    T to;
  } cases[] = {
      {T::clone(), true, T::switcher()},  // wraps forward
      {T::switcher(), false, T::clone()},  // and back
      {T::repo(1), true, T::repo(2)},
      {T::repo(2), true, T::add()},
      {T::repo(7), true, T::repo(0)},  // not a target: counts as the first
  };
  // repo(7) is taken to stand at position 0, the switcher, so one step forward lands on repo(0).
  for (const auto& c : cases) EXPECT_EQ(moved(all, c.from, c.forward), c.to);
  // Only the indexed kinds compare their index.
  EXPECT_EQ((T{T::Kind::AddEntry, 3}), T::add());
  EXPECT_NE(T::repo(1), T::repo(2));
}

TEST(PickerRows, DetailsFlagsAndTheCurrentRepositoryOutsideTheProfile) {
  // /h/code/Plain has no entry on purpose: its lookup gives nullopt, and a row whose state is
  // unknown must stay usable and show no detail.
  std::map<std::filesystem::path, Probe> probes = {
      {"/h/gone", Probe{Probe::Kind::Missing, std::nullopt}},
      {"/h/junk", Probe{Probe::Kind::NotARepository, std::nullopt}},
      {"/h/probed", Probe{Probe::Kind::Repository, repo::RepoHead{false, "dev"}}},
      {"/h/detached", Probe{Probe::Kind::Repository, repo::RepoHead{true, "0123456789abcdef"}}},
      {"/h/loaded", Probe{Probe::Kind::Repository, repo::RepoHead{false, "old"}}},
      {"/elsewhere/cur", Probe{Probe::Kind::Missing, std::nullopt}},
  };
  RowContext context;
  context.home = "/h";
  context.current = "/elsewhere/cur";
  // The loaded path ends in a slash while the profile's path does not; the detail "main" expected
  // below shows that the two still match.
  context.loaded = {{"/elsewhere/cur", std::nullopt, false}, {"/h/loaded/", std::string("main"), true}};
  context.probe = [&](const std::filesystem::path& p) -> std::optional<Probe> {
    auto at = probes.find(p);
    return at == probes.end() ? std::nullopt : std::optional<Probe>(at->second);
  };
  auto rows = arrange_rows({"/h/loaded", "/h/junk", "/h/gone", "/h/probed", "/h/detached", "/h/code/Plain"}, context, "");
  // Stops the test here on a mismatch, since the checks below look rows up by these names. Case is
  // ignored in the order: "Plain" stands between "loaded" and "probed".
  ASSERT_EQ(names(rows), (std::vector<std::string>{"cur", "detached", "gone", "junk", "loaded", "Plain", "probed"}));
  // An unknown name gives a default row instead of failing.
  auto row = [&](std::string_view name) {
    for (const auto& r : rows) {
      if (r.name == name) return r;
    }
    return PickerRow{};
  };
  // The current repository is listed though the profile lacks it, never says what is wrong
  // with it, and its usable flag follows the probe.
  EXPECT_FALSE(row("cur").in_profile);
  EXPECT_TRUE(row("cur").current);
  EXPECT_EQ(row("cur").detail, std::nullopt);
  EXPECT_FALSE(row("cur").usable);
  EXPECT_EQ(row("cur").parent, "/elsewhere");
  EXPECT_EQ(row("gone").detail, "Folder not found");
  EXPECT_FALSE(row("gone").usable);
  EXPECT_EQ(row("junk").detail, "Not a Git repository");
  EXPECT_EQ(row("loaded").detail, "main");  // the loaded head wins over the probe
  EXPECT_TRUE(row("loaded").changed);
  EXPECT_EQ(row("probed").detail, "dev");
  // A detached head shows the first seven digits of its id.
  EXPECT_EQ(row("detached").detail, "0123456");
  EXPECT_EQ(row("Plain").detail, std::nullopt);
  EXPECT_TRUE(row("Plain").usable);
  EXPECT_EQ(row("Plain").parent, "~/code");
  EXPECT_EQ(row("probed").parent, "~");
}

TEST(PickerRows, FilterRanksNameMatchesAbovePathHits) {
  RowContext context;
  // The names x and y contain no "a"; only their folder /ab does. For the query "a", zeta
  // therefore comes before x and y, though by name alone it would be last.
  Paths repos = {"/src/zeta", "/src/alpha", "/work/ab-tools", "/ab/x", "/src/Beta", "/ab/y"};
  struct Case {
    const char* query;
    std::vector<std::string> rows;
  } cases[] = {
      {"", {"ab-tools", "alpha", "Beta", "x", "y", "zeta"}},
      {"   ", {"ab-tools", "alpha", "Beta", "x", "y", "zeta"}},
      {"ab", {"ab-tools", "x", "y"}},  // x and y only through their folder, in name order
      {"a", {"ab-tools", "alpha", "Beta", "zeta", "x", "y"}},
      {"BETA", {"Beta"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(arrange_rows(repos, context, c.query)), c.rows) << c.query;
  // Equal names are ordered by path.
  auto rows = arrange_rows({"/b/app", "/a/app"}, context, "");
  // Both are called "app", so /a/app comes before /b/app whatever the input order.
  EXPECT_EQ(rows[0].path, "/a/app");
}

// The current repository that the profile does not list stands apart: first, never sorted
// among the profile's rows, and first among the rows a query keeps.
TEST(PickerRows, TheCurrentRepositoryOutsideTheProfileStandsFirst) {
  RowContext context;
  // By name zulu would sort after zeta, so its first place below can only come from standing
  // apart.
  context.current = "/elsewhere/zulu";
  Paths repos = {"/r/beta", "/r/alpha", "/r/zeta"};
  struct Case {
    const char* query;
    std::vector<std::string> rows;
  } cases[] = {
      {"", {"zulu", "alpha", "beta", "zeta"}},
      {"z", {"zulu", "zeta"}},
      {"zeta", {"zeta"}},
      {"elsewhere", {"zulu"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(arrange_rows(repos, context, c.query)), c.rows) << c.query;
  const SortedRows sorted = sort_rows(repos, context);
  EXPECT_TRUE(sorted.current_unlisted());
  EXPECT_FALSE(sorted.rows[0].in_profile);
  // Once the profile lists the current repository it loses its special place and sorts by name,
  // here last.
  context.current = "/r/zeta";
  EXPECT_FALSE(sort_rows(repos, context).current_unlisted()) << "the profile lists it";
  EXPECT_EQ(names(arrange_rows(repos, context, "")), (std::vector<std::string>{"alpha", "beta", "zeta"}));
}

TEST(PickerRows, DefaultHighlight) {
  auto row = [](const char* path, bool current) {
    PickerRow r;
    r.path = path;
    r.current = current;
    return r;
  };
  std::vector<PickerRow> rows = {row("/a", false), row("/b", true), row("/c", false)};
  EXPECT_EQ(select_default(rows, {"/b", "/c"}), T::repo(2));  // the repository shown before
  // With no other loaded repository to go back to, the first row that is not current is chosen:
  // index 0 here, and index 1 in the next case, where the current /b comes first and /gone has no
  // row.
  EXPECT_EQ(select_default(rows, {"/b"}), T::repo(0));
  using Rows = std::vector<PickerRow>;
  EXPECT_EQ(select_default(Rows{row("/b", true), row("/a", false)}, {"/b", "/gone"}), T::repo(1));
  // A lone current row is still chosen, and without rows the highlight falls to the add entry.
  EXPECT_EQ(select_default(Rows{row("/b", true)}, {}), T::repo(0));
  EXPECT_EQ(select_default(Rows{}, {"/b"}), T::add());

  auto all = targets(1, false, 2);
  EXPECT_EQ(checked_selection(T::repo(1), all, 2), T::repo(1));
  // Index 5 is past the two rows, so it is pulled back to the last one, index 1. In the next case
  // the target is not in the list and there are no rows, which leaves the add entry.
  EXPECT_EQ(checked_selection(T::repo(5), all, 2), T::repo(1));
  EXPECT_EQ(checked_selection(T::profile(0), targets(1, false, 0), 0), T::add());
}

TEST(PickerRows, ParentText) {
  const std::optional<std::filesystem::path> home = std::filesystem::path("/home/u");
  struct Case {
    const char* path;
    std::optional<std::filesystem::path> home;
    const char* text;
  } cases[] = {
      {"/home/u/app", home, "~"},
      {"/home/u/code/app", home, "~/code"},
      {"/home/u", home, "/home"},
      {"/home/user2/app", home, "/home/user2"},
      {"/srv/app", home, "/srv"},
      {"/srv/app", std::nullopt, "/srv"},
      {"/", home, ""},
      {"/srv/..", home, ""},
  };
  // Home is matched by whole folder names, so /home/user2 is not shortened for home /home/u. The
  // home folder itself lies in /home, outside home, and /srv/.. resolves to the root, which has no
  // parent text.
  for (const auto& c : cases) EXPECT_EQ(parent_text(c.path, c.home), c.text) << c.path;
}

TEST(PickerRows, AccentToHsl) {
  // Float results are compared with a tolerance; hue, saturation and lightness all run from 0 to
  // 1.
  auto near = [](Hsl a, Hsl b) {
    return std::abs(a.h - b.h) < 1e-3 && std::abs(a.s - b.s) < 1e-3 && std::abs(a.l - b.l) < 1e-3;
  };
  EXPECT_TRUE(near(rgb_to_hsl(255, 0, 0), {0, 1, 0.5f}));
  EXPECT_TRUE(near(rgb_to_hsl(0, 255, 0), {1.0f / 3, 1, 0.5f}));
  EXPECT_TRUE(near(rgb_to_hsl(0, 0, 255), {2.0f / 3, 1, 0.5f}));
  // Hue is (0 - 128) / 255 / 6 = -0.0837, and adding 1 brings it back into range as 0.9163.
  EXPECT_TRUE(near(rgb_to_hsl(255, 0, 128), {0.9163f, 1, 0.5f}));  // r max with g < b wraps
  EXPECT_TRUE(near(rgb_to_hsl(128, 128, 128), {0, 0, 0.50196f}));
}

}  // namespace
}  // namespace zorv_app::repo_picker
