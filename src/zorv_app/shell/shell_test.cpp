#include "zorv_app/shell/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_base/log.h"
#include "zorv_ui/test_support.h"

namespace zorv_app::shell {
namespace {

namespace fs = std::filesystem;

struct LogLines {
  std::vector<std::string> lines;
  explicit LogLines(zorv_base::log::Level level) {
    zorv_base::log::set_for_test(level, [this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogLines() { zorv_base::log::set_for_test(zorv_base::log::Level::Warn, nullptr); }
  size_t count(std::string_view text) const {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};

// A main window with a Shell over a profiles model without store.
struct ShellFixture {
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  frame::Entity<Profiles> profiles;
  frame::Entity<Shell> shell;
  std::optional<frame::headless::TestWindow> window;

  frame::App& app() { return kit.app(); }
  frame::headless::TestApp& t() { return kit.t; }

  void open(std::optional<fs::path> current, std::optional<PendingRepo> early = std::nullopt,
            frame::Size<float> size = {1440, 900}) {
    window = t().open_window(size, [&](frame::Window& w, frame::App& a) {
      profiles = a.new_entity<Profiles>([&](Profiles::Cx& cx) { return Profiles(cx, std::nullopt, workers, current); });
      shell = a.new_entity<Shell>([&](Shell::Cx& cx) {
        startup::Args args;
        args.started = startup::Clock::now();
        return Shell(cx, w, profiles, std::move(early), args);
      });
      return shell;
    });
  }
  const Shell& read() { return shell.read(app()); }
  std::string title() { return window->platform_window().title(); }
  void show(std::optional<fs::path> path) {
    profiles.update(app(), [&](Profiles& p, Profiles::Cx& cx) { p.set_current_repo(std::move(path), cx); });
    t().run_until_parked();
  }
  bool wait(const std::function<bool()>& done) { return t().run_until(done, std::chrono::seconds(20)); }
  std::vector<std::string> kept_names() {
    std::vector<std::string> out;
    for (const auto& entry : read().repos()) out.emplace_back(entry.value.repo.read(app()).name().view());
    return out;
  }
};

std::unique_ptr<zorv_testing::GitRepo> make_repo() {
  auto repo = std::make_unique<zorv_testing::GitRepo>();
  repo->commit_file("a.txt", "1\n", "first");
  return repo;
}

TEST(ShellActivation, NoRepositoryShowsTheWelcomeAndKeepsTheFocus) {
  ShellFixture f;
  f.open(std::nullopt);
  EXPECT_FALSE(f.read().repo_shown());
  EXPECT_EQ(f.title(), "Lorvandel");
  EXPECT_TRUE(f.window->bounds_of("welcome").has_value());
  EXPECT_FALSE(f.window->bounds_of("top-bar").has_value());
  EXPECT_TRUE(f.read().focus_handle().is_focused(f.window->window()));
}

TEST(ShellActivation, TheStartUpRepositoryIsTakenOverAndShown) {
  ShellFixture f;
  auto repo = make_repo();
  auto pending = OpenRepo::open(f.workers, repo->path(), SavedRepo{});
  auto model = pending.model;
  f.open(repo->path(), std::move(pending));
  ASSERT_TRUE(f.read().repo_shown());
  const RepoViews* views = f.read().shown();
  EXPECT_EQ(views->repo.read(f.app()).model(), model);  // not opened a second time
  EXPECT_EQ(f.title(), repo->path().filename().string());
  ASSERT_TRUE(f.wait([&] { return f.window->bounds_of(frame::ElementId("history-row", 0)).has_value(); }));
  EXPECT_TRUE(views->graph.read(f.app()).focus_handle().is_focused(f.window->window()));
}

TEST(ShellActivation, SixRepositoriesKeepTheLastFiveAndAFailedOneReopens) {
  LogLines log(zorv_base::log::Level::Debug);
  ShellFixture f;
  std::vector<std::unique_ptr<zorv_testing::GitRepo>> repos;
  for (int i = 0; i < 6; ++i) repos.push_back(make_repo());
  f.open(std::nullopt);
  for (const auto& r : repos) f.show(r->path());
  std::vector<std::string> expected;
  for (int i = 5; i >= 1; --i) expected.push_back(repos[i]->path().filename().string());
  EXPECT_EQ(f.kept_names(), expected);
  EXPECT_EQ(log.count("repo no longer kept loaded"), 1u);

  // Back to a kept one: moved to the front, the same entity, the others in their order.
  auto kept = f.read().repos()[2].value.repo;
  f.show(repos[3]->path());
  EXPECT_EQ(f.read().shown()->repo, kept);
  EXPECT_EQ(f.kept_names()[1], repos[5]->path().filename().string());

  // A repository that failed to load is opened again when it is shown again.
  zorv_testing::TempDir missing;
  fs::path gone = missing / "gone";
  f.show(gone);
  ASSERT_TRUE(f.wait([&] { return f.read().shown()->repo.read(f.app()).history_error() != nullptr; }));
  auto failed = f.read().shown()->repo;
  f.show(repos[5]->path());
  f.show(gone);
  EXPECT_NE(f.read().shown()->repo, failed);
  EXPECT_EQ(f.read().repos().size(), 5u);
  EXPECT_EQ(log.count("repo no longer kept loaded"), 3u);  // one for the sixth, one for the failed set

  f.show(std::nullopt);
  EXPECT_FALSE(f.read().repo_shown());
  EXPECT_EQ(f.title(), "Lorvandel");
  EXPECT_EQ(f.read().repos().size(), 5u);
}

}  // namespace
}  // namespace zorv_app::shell
