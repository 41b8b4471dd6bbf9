#include "zorv_app/sidebar/sidebar_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/updates/updater_testing.h"
#include "zorv_ui/components/rows_testing.h"

namespace zorv_app::sidebar {
namespace {

using updates::testing::UpdaterFixture;

// A sidebar alone in a headless window, over a profiles model without a store whose current
// repository is `current`. An updater must be started before it: the sidebar follows the
// global it finds.
struct SidebarFixture {
  zorv_ui::testing::KitApp& kit;
  frame::Entity<profiles::Profiles> profiles;
  std::optional<frame::Entity<Sidebar>> sidebar;
  std::optional<frame::headless::TestWindow> window;

  SidebarFixture(zorv_ui::testing::KitApp& k, zorv_git::RepoWorkers workers,
                 std::optional<std::filesystem::path> current = std::nullopt)
      : kit(k), profiles(profiles::Profiles::create(std::nullopt, std::move(workers), std::move(current), k.app())) {
    window.emplace(kit.t.open_window({260, 700}, [&](frame::Window& w, frame::App& a) {
      sidebar = a.new_entity<Sidebar>([&](Sidebar::Cx& cx) { return Sidebar(profiles, w, cx); });
      return *sidebar;
    }));
  }
  frame::App& app() { return kit.app(); }
  const Sidebar& get() { return sidebar->read(app()); }
  std::optional<frame::Bounds> bounds(const frame::ElementId& id) const { return window->bounds_of(id); }
};

// The maps answer for the history they were last made for, a name met twice with the row met
// last, whenever they are first asked; a refresh for another history answers for that one.
TEST(SidebarRefRowMaps, AnswerForTheHistoryOfTheLastRefresh) {
  using zorv_git::loader::RowRef;
  zorv_git::loader::History first, second;
  first.load_number = 1;
  first.row_refs = {{0, {{"HEAD", RefKind::Head}, {"main", RefKind::LocalBranch}}},
                    {3, {{"origin/main", RefKind::RemoteBranch}, {"v1", RefKind::Tag}}},
                    {5, {{"main", RefKind::LocalBranch}}}};
  second.load_number = 2;
  second.row_refs = {{1, {{"main", RefKind::LocalBranch}, {"v1", RefKind::Tag}}}};
  RefRowMaps maps;
  EXPECT_TRUE(maps.refresh(&first));
  EXPECT_FALSE(maps.refresh(&first));
  const struct {
    RefKind kind;
    const char* name;
    std::optional<uint32_t> in_first, in_second;
  } cases[] = {
      {RefKind::LocalBranch, "main", 5, 1},
      {RefKind::RemoteBranch, "origin/main", 3, std::nullopt},
      {RefKind::Tag, "v1", 3, 1},
      {RefKind::RemoteBranch, "main", std::nullopt, std::nullopt},
      {RefKind::Head, "HEAD", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(maps.find(c.kind, c.name, first), c.in_first) << c.name;
  EXPECT_TRUE(maps.refresh(&second));
  for (const auto& c : cases) EXPECT_EQ(maps.find(c.kind, c.name, second), c.in_second) << c.name;
  EXPECT_TRUE(maps.refresh(nullptr));
  EXPECT_FALSE(maps.refresh(nullptr));
}

TEST(SidebarUpdateBanner, SitsBetweenTheListAndTheBottomBarWhileTheUpdaterHasOne) {
  UpdaterFixture u;
  u.publish("0.12.0");
  u.start({.shell_log = true});
  SidebarFixture f(u.kit, u.pool.first);
  u.settle();
  f.window->draw();
  EXPECT_FALSE(f.bounds("update-banner")) << "idle: no banner";
  const auto list_alone = f.bounds("sidebar-rows");
  ASSERT_TRUE(list_alone);

  u.check(false);
  u.pool.second.run_until_idle();  // the feed read; the preparation is still queued
  u.kit.t.run_until_parked();
  f.window->draw();
  ASSERT_TRUE(std::holds_alternative<updates::Downloading>(u.get().state()));
  ASSERT_TRUE(f.bounds("update-banner")) << "the sidebar redraws when the updater changes";
  EXPECT_FALSE(f.bounds("restart-to-update")) << "downloading has no button";

  u.settle();
  f.window->draw();
  ASSERT_TRUE(std::holds_alternative<updates::Ready>(u.get().state()));
  const auto banner = f.bounds("update-banner");
  const auto button = f.bounds("restart-to-update");
  const auto list = f.bounds("sidebar-rows");
  const auto settings = f.bounds("open-settings");
  ASSERT_TRUE(banner && button && list && settings);
  EXPECT_LT(list->size.height, list_alone->size.height) << "the list gives the banner its room";
  EXPECT_GE(banner->origin.y, list->origin.y + list->size.height);
  EXPECT_LE(banner->origin.y + banner->size.height, settings->origin.y);
  EXPECT_NEAR(button->origin.x - banner->origin.x, 16, 0.5) << "16 px in from the sidebar's left";
  EXPECT_GT(button->origin.y, banner->origin.y + 12 + 8) << "under the text line";

  // "Restart to update" starts the install script with relaunch, once.
  f.window->click(button->center());
  u.kit.t.run_until_parked();
  EXPECT_TRUE(u.get().installer_started());
  EXPECT_EQ(updates::testing::wait_for_lines(u.shell_log(), 1), "1\n");
}

TEST(SidebarUpdateBanner, DownloadOpensTheAddressWhenTheAppCannotReplaceItself) {
  UpdaterFixture u;
  u.publish("0.12.0");
  u.start({.writable = false});
  SidebarFixture f(u.kit, u.pool.first);
  u.check(false);
  u.settle();
  f.window->draw();
  ASSERT_TRUE(std::holds_alternative<updates::Available>(u.get().state()));
  EXPECT_FALSE(f.bounds("restart-to-update"));
  const auto button = f.bounds("download-update");
  ASSERT_TRUE(button);
  f.window->click(button->center());
  u.kit.t.run_until_parked();
  EXPECT_EQ(u.kit.t.platform().opened_urls(), std::vector<std::string>{u.server.url("releases/Lorvandel-0.12.0.dmg")});
  EXPECT_FALSE(u.get().installer_started());
}

// The folder row's chevron in the last frame: its turn, or none when no chevron was painted.
std::optional<float> chevron_turn(SidebarFixture& f, size_t row) {
  auto bounds = f.bounds(frame::ElementId("folder", row));
  if (!bounds) return std::nullopt;
  auto icons = zorv_ui::components::testing::icons_in(f.window->scene(), *bounds);
  if (icons.empty()) return std::nullopt;
  return icons.front().rotation;
}

TEST(SidebarFolds, AToggledFolderTurnsItsChevronOverTheKitsEasedTurn) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "one\n", "First");
  for (const char* name : {"feature/a", "feature/b"}) repo.git({"branch", name});
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  SidebarFixture f(kit, workers, repo.path());
  auto open = repo::OpenRepo::create(f.app(), repo::OpenRepo::open(workers, repo.path(), {}));
  auto selection = f.app().new_entity<graph::Selection>([](auto&) { return graph::Selection(); });
  auto refs = RepoRefs::create(open, f.app());
  f.sidebar->update(f.app(), [&](Sidebar& s, Sidebar::Cx& cx) { s.show_repo(SidebarRepo{open, selection, refs, {}}, cx); });
  std::optional<size_t> folder;
  auto find_folder = [&] {
    for (size_t i = 0; i < f.get().rows().size(); ++i)
      if (const auto* row = f.get().rows().made(i) ? std::get_if<item::Folder>(f.get().rows().made(i)) : nullptr; row && row->label == "feature") folder = i;
    return folder.has_value();
  };
  ASSERT_TRUE(kit.t.run_until(
      [&] {
        const repo::OpenRepo& r = open.read(f.app());
        return find_folder() && r.history_loaded() && r.status() && r.status()->loaded;
      },
      std::chrono::seconds(20)));
  f.window->draw();
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  ASSERT_TRUE(chevron_turn(f, *folder));
  EXPECT_FLOAT_EQ(*chevron_turn(f, *folder), kQuarter) << "open, at rest";

  // A click folds it: the turn from down to right, eased 1 - (1 - t)^3 over 120 ms.
  f.window->click(f.bounds(frame::ElementId("folder", *folder))->center());
  kit.t.run_until_parked();
  ASSERT_TRUE(std::holds_alternative<item::Folder>(f.get().rows().row(*folder)));
  EXPECT_FALSE(std::get<item::Folder>(f.get().rows().row(*folder)).open);
  struct Step {
    int after_ms;  // since the previous step
    float turned;  // the share of the turn done
  };
  for (Step step : {Step{0, 0}, Step{30, 1 - 0.75f * 0.75f * 0.75f}, Step{30, 1 - 0.5f * 0.5f * 0.5f}, Step{60, 1},
                    Step{200, 1}}) {
    SCOPED_TRACE(step.after_ms);
    kit.t.advance_clock(std::chrono::milliseconds(step.after_ms));
    f.window->draw();
    ASSERT_TRUE(chevron_turn(f, *folder));
    EXPECT_NEAR(*chevron_turn(f, *folder), kQuarter - step.turned * kQuarter, 1e-4);
  }
  // Unfolding turns it back, as a new turn.
  f.window->click(f.bounds(frame::ElementId("folder", *folder))->center());
  kit.t.run_until_parked();
  f.window->draw();
  EXPECT_NEAR(*chevron_turn(f, *folder), 0, 1e-4) << "opening starts from right";
  kit.t.advance_clock(std::chrono::milliseconds(60));
  f.window->draw();
  EXPECT_NEAR(*chevron_turn(f, *folder), (1 - 0.5f * 0.5f * 0.5f) * kQuarter, 1e-4);
  kit.t.advance_clock(std::chrono::milliseconds(300));
  f.window->draw();
  EXPECT_FLOAT_EQ(*chevron_turn(f, *folder), kQuarter) << "at rest once the animation window passed";
}

// Escape on the sidebar: while the filter holds text or the keyboard it is cleared and the
// keyboard goes to the list; only then does the sidebar ask to be left.
TEST(SidebarKeys, DismissClearsAnActiveFilterBeforeLeavingTheSidebar) {
  zorv_ui::testing::KitApp kit;
  SidebarFixture f(kit, zorv_git::RepoWorkers::channel().first);
  int left = 0;
  auto seen = f.app().subscribe<SidebarEvent>(*f.sidebar, [&](const auto&, const SidebarEvent& e, frame::App&) {
    if (e == SidebarEvent::LeaveSidebar) ++left;
  });
  frame::Window& window = f.window->window();
  auto dismiss = [&] {
    f.sidebar->update(f.app(), [&](Sidebar& s, Sidebar::Cx& cx) { s.dismiss(window, cx); });
    kit.t.run_until_parked();
  };
  const auto& filter = f.get().filter();

  // Text typed (the list has the keyboard): cleared.
  filter.update(f.app(), [](auto& field, auto& fcx) { field.set_text("fea", fcx); });
  kit.t.run_until_parked();
  ASSERT_TRUE(f.get().filter_active(window, f.app()));
  dismiss();
  EXPECT_EQ(filter.read(f.app()).text(), "");
  EXPECT_TRUE(f.get().focus_handle().is_focused(window));
  EXPECT_EQ(left, 0);

  // The empty field holding the keyboard: the keyboard goes to the list.
  f.sidebar->update(f.app(), [&](Sidebar& s, Sidebar::Cx& cx) { s.focus_filter(window, cx); });
  kit.t.run_until_parked();
  ASSERT_TRUE(filter.read(f.app()).focus_handle().is_focused(window));
  dismiss();
  EXPECT_TRUE(f.get().focus_handle().is_focused(window));
  EXPECT_EQ(left, 0);

  // A filter of spaces still counts: it is cleared, not left.
  filter.update(f.app(), [](auto& field, auto& fcx) { field.set_text("  ", fcx); });
  kit.t.run_until_parked();
  dismiss();
  EXPECT_EQ(filter.read(f.app()).text(), "");
  EXPECT_EQ(left, 0);

  dismiss();
  EXPECT_EQ(left, 1);
  EXPECT_EQ(filter.read(f.app()).text(), "");
}

// Thousands of branches in one folder: the sidebar lists each of them, in order, under the
// folder's count, draws only the rows in view, and the filter finds any one of them.
TEST(SidebarManyRefs, ListsEveryBranchAndDrawsOnlyTheRowsInView) {
  constexpr size_t kBranches = 3000;
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "one\n", "First");
  const std::string head = repo.out({"rev-parse", "HEAD"});
  {
    std::ofstream input(repo.path() / ".git" / "many-refs");
    for (size_t k = 0; k < kBranches; ++k) input << "create refs/heads/many/" << k << ' ' << head << '\n';
  }
  ASSERT_EQ(std::system(("git -C '" + repo.path().string() + "' update-ref --stdin < '" +
                         (repo.path() / ".git" / "many-refs").string() + "'")
                            .c_str()),
            0);
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  SidebarFixture f(kit, workers, repo.path());
  auto open = repo::OpenRepo::create(f.app(), repo::OpenRepo::open(workers, repo.path(), {}));
  auto selection = f.app().new_entity<graph::Selection>([](auto&) { return graph::Selection(); });
  auto refs = RepoRefs::create(open, f.app());
  f.sidebar->update(f.app(), [&](Sidebar& s, Sidebar::Cx& cx) { s.show_repo(SidebarRepo{open, selection, refs, {}}, cx); });
  // The rows below the folder of the many branches, the folder first.
  auto folder_rows = [&] {
    std::vector<std::string> out;
    bool in = false;
    for (const SidebarItem& row : f.get().rows().all()) {
      if (const auto* folder = std::get_if<item::Folder>(&row)) {
        in = folder->label == "many";
        if (in) out.push_back("many " + std::to_string(folder->count));
        continue;
      }
      const auto* entry = std::get_if<item::Entry>(&row);
      if (!entry || !in) {
        in = false;
        continue;
      }
      out.push_back(std::string(entry->label));
    }
    return out;
  };
  ASSERT_TRUE(kit.t.run_until([&] { return folder_rows().size() == kBranches + 1 && open.read(f.app()).history_loaded(); },
                              std::chrono::seconds(60)));
  const auto listed = folder_rows();
  EXPECT_EQ(listed.front(), "many 3000");
  EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.begin() + 5),
            (std::vector<std::string>{"0", "1", "10", "100"}));
  EXPECT_EQ(listed.back(), "999");

  f.window->draw();
  size_t drawn = 0;
  for (size_t i = 0; i < f.get().rows().size(); ++i)
    if (f.bounds(frame::ElementId("entry", i))) ++drawn;
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(drawn, 100u) << "a 700 px sidebar shows a few dozen rows";

  const auto& filter = f.get().filter();
  filter.update(f.app(), [](auto& field, auto& fcx) { field.set_text("many/2999", fcx); });
  kit.t.run_until_parked();
  std::vector<std::string> found;
  for (const SidebarItem& row : f.get().rows().all())
    if (const auto* entry = std::get_if<item::Entry>(&row)) found.push_back(std::string(entry->title));
  EXPECT_EQ(found, std::vector<std::string>{"many/2999"});
}

}  // namespace
}  // namespace zorv_app::sidebar
