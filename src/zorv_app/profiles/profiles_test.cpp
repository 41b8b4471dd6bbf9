/*
 * Checks how the profiles model chooses the active profile and repository, probes folders, adds
 * and removes repositories and reports failures. A change made in a test passes through three
 * queues: UI tasks, store requests and worker jobs. Fixture drains the first itself after an
 * update, while the other two wait until the test calls sent(), run_jobs() or serve_jobs(). An
 * assertion on the store's state or on a probe therefore holds only after the matching call. Many
 * tests also call sent() merely to empty the queue, so that the next count covers one action
 * alone.
 */
#include "zorv_app/profiles/profiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_app/settings/appearance.h"
#include "zorv_app/settings/models.h"
#include "zorv_base/log.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::profiles {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using zorv_store::store::ManualStore;
using zorv_store::store::Profile;
using zorv_store::store::UiState;
using Kind = repo::RepoProbe::Kind;

// Starts from the personal profile's defaults and replaces only the id, name and repositories, so
// a test states just what it depends on. The paths need not exist: nothing looks at the disk until
// a probe job runs.
ProfilePtr profile(std::string id, std::string name, std::vector<Path> repos) {
  Profile p = Profile::personal();
  p.id = std::move(id);
  p.name = std::move(name);
  p.repos = std::move(repos);
  return std::make_shared<const Profile>(std::move(p));
}

// Leaves the settings and the recorded repository owners at their defaults; a test that needs
// those copies the result into a new Snapshot first, because what is returned here is const.
std::shared_ptr<const Snapshot> snapshot(std::vector<ProfilePtr> profiles, UiState ui = {}, uint64_t saves = 0) {
  auto s = std::make_shared<Snapshot>();
  s->profiles = std::move(profiles);
  s->ui = std::move(ui);
  s->settings_saves = saves;
  return s;
}

// Collects log lines from Warn level while it lives. The installed callback holds this object's
// address, so the object must stay where it was made, and the destructor takes the callback out
// before the vector goes away.
struct LogLines {
  std::vector<std::string> lines;
  LogLines() {
    zorv_base::log::set_for_test(zorv_base::log::Level::Warn, [this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogLines() { zorv_base::log::set_for_test(zorv_base::log::Level::Warn, nullptr); }
  size_t count(std::string_view text) const {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};

// A model over a store whose requests wait until the test serves them, and a worker pool
// whose jobs run only when the test runs them.
struct Fixture {
  // Members are destroyed in reverse order, so the subscriptions and the model handle go before
  // the app they belong to. Keep the app first when adding members.
  frame::headless::TestApp t;
  zorv_store::store::testing::TestDirs dirs;
  std::optional<Store> store;
  std::optional<ManualStore> manual;
  std::pair<zorv_git::RepoWorkers, zorv_git::TaskReceiver> pool = zorv_git::RepoWorkers::channel();
  std::optional<frame::Entity<Profiles>> model;
  int changed = 0;   // CurrentRepoChanged events
  int notified = 0;  // redraws asked for
  frame::Subscription on_change;
  frame::Subscription on_notify;

  explicit Fixture(bool with_store = true, std::optional<Path> current = std::nullopt) {
    // Set before the model exists; the theme test later reads this same global back to see which
    // snapshot won.
    t.app().set_global(zorv_ui::theme::Theme(false, false));
    if (with_store) {
      auto opened = ManualStore::open(dirs.dirs);
      EXPECT_TRUE(opened.has_value());
      store = std::move(opened->first);
      manual = std::move(opened->second);
    }
    // The store handle is copied in, so tests can still ask `store` for its snapshot and its count
    // of saves.
    model = Profiles::create(store, pool.first, std::move(current), t.app());
    settings::Models::install(*model, t.app());
    // Subscribed only after creation, so the counts start at zero whatever the constructor did.
    // Both callbacks capture this fixture, which must not be moved.
    on_change = t.app().subscribe<CurrentRepoChanged>(*model, [this](const auto&, const auto&, frame::App&) { ++changed; });
    on_notify = t.app().observe(*model, [this](const auto&, frame::App&) { ++notified; });
  }

  frame::App& app() { return t.app(); }
  const Profiles& read() { return model->read(app()); }
  // Runs `fn` on the model, then the UI tasks it caused, so events are already counted when this
  // returns. Store requests and worker jobs that `fn` queued are still waiting.
  template <class F>
  void update(F&& fn) {
    model->update(app(), [&](Profiles& p, Profiles::Cx& cx) { fn(p, cx); });
    t.run_until_parked();
  }
  // The model takes `s`, and the store holds the same, so that what it publishes next agrees.
  void apply(std::shared_ptr<const Snapshot> s) {
    // A fixture made without a store has no state to bring in line, and the model alone takes the
    // snapshot.
    if (manual) {
      auto& state = manual->state();
      state.profiles = s->profiles;
      state.ui = s->ui;
      state.repo_profiles = s->repo_profiles;
      state.settings = s->settings;
      state.settings_saves = s->settings_saves;
    }
    update([&](Profiles& p, Profiles::Cx& cx) { p.apply_snapshot(std::move(s), cx); });
  }
  // The UI-state changes and other requests the model sent since the last call; the model
  // then takes what the store published.
  size_t sent() {
    // Needs a fixture with a store, as `manual` is used unchecked. The number is that of requests
    // served now, so a second call straight after an action's first one no longer counts that
    // action.
    size_t n = manual->run_pending();
    t.run_until_parked();
    return n;
  }
  // The store's own state, not the model's snapshot: a change the model sent shows up here only
  // after sent() or serve_jobs().
  UiState& ui() { return manual->state().ui; }
  // Runs every queued worker job, then the UI tasks that wait on them.
  void run_jobs() {
    pool.second.run_until_idle();
    t.run_until_parked();
  }
  // Runs the queued worker jobs on a thread of their own while this thread serves the store,
  // then the UI tasks that wait on them.
  void serve_jobs() {
    // Atomic because the worker thread sets it while this thread polls it. A job that waits for
    // the store's answer would never end if one thread ran the job first and served the store
    // afterwards.
    std::atomic<bool> done = false;
    std::thread worker([&] {
      pool.second.run_until_idle();
      done = true;
    });
    while (!done) manual->run_pending(std::chrono::milliseconds(5));
    worker.join();
    // Serves what the jobs sent between the last pass of the loop and the end of the thread;
    // without it such a request would leak into a later sent() count.
    manual->run_pending();
    t.run_until_parked();
  }
  void reset_counts() {
    changed = 0;
    notified = 0;
  }
};

// Starts each case with "work" active and then applies a second snapshot. An active profile that
// still exists stays, even when the UI state names another: ids {home, work} with "home"
// remembered keep "work". If it is gone, the remembered profile is taken, and failing that the
// first in the snapshot's order, which is "play" for {play, home}.
TEST(Profiles, ApplySnapshotKeepsOrChoosesTheActiveProfile) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;  // of the new snapshot
    // What the second snapshot's UI state remembers; "gone" stands in no list, so that case falls
    // through to the first profile.
    std::optional<std::string> ui_active;
    std::string expected;
  } cases[] = {
      {"kept", {"home", "work"}, "home", "work"},
      {"deleted: the remembered one", {"home", "play"}, "play", "play"},
      {"deleted, the remembered one too: the first", {"home", "play"}, "gone", "home"},
      {"deleted, none remembered: the first", {"play", "home"}, std::nullopt, "play"},
  };
  for (const Case& c : cases) {
    Fixture f;
    UiState first_ui;
    first_ui.active_profile = "work";
    f.apply(snapshot({profile("home", "Home", {"/r/home"}), profile("work", "Work", {"/r/work"})}, first_ui));
    ASSERT_EQ(f.read().active_profile(), "work") << c.name;
    // Empties the queue of whatever the first snapshot caused, so the count below belongs to the
    // second one.
    f.sent();

    std::vector<ProfilePtr> profiles;
    for (const auto& id : c.ids) profiles.push_back(profile(id, id, {"/r/" + id}));
    UiState ui;
    ui.active_profile = c.ui_active;
    f.apply(snapshot(profiles, ui));
    EXPECT_EQ(f.read().active_profile(), c.expected) << c.name;
    // No worker job has run, so no probe has marked these made-up paths as missing, and a
    // repository without a probe counts as usable.
    EXPECT_EQ(f.read().current_repo(), Path("/r/" + c.expected)) << c.name;
    bool switched = c.expected != "work";
    // A forced switch is recorded in the store with one request; keeping the profile sends none.
    EXPECT_EQ(f.sent(), switched ? 1u : 0u) << c.name;
    if (switched) {
      EXPECT_EQ(f.ui().active_profile, c.expected) << c.name;
    }
  }
}

// A profile "b" with a missing folder, a plain folder and two repositories, and a profile "a".
struct SwitchFixture : Fixture {
  // Must stay above `missing` and `plain`, whose initialisers read it.
  zorv_testing::TempDir tmp;
  zorv_testing::GitRepo r3;
  zorv_testing::GitRepo r4;
  Path missing = tmp / "missing";
  Path plain = tmp / "plain";
  SwitchFixture() {
    fs::create_directories(plain);
    UiState ui;
    ui.active_profile = "a";
    apply(snapshot({profile("a", "A", {}), profile("b", "B", {missing, plain, r3.path(), r4.path()})}, ui));
    // Runs the probes first: only a Missing or NotARepository result makes a repository unusable,
    // so before this the switch to "b" could not skip its first two folders.
    run_jobs();
    sent();
    reset_counts();
  }
  void switch_to(std::string_view id) {
    update([&](Profiles& p, Profiles::Cx& cx) { p.switch_profile(id, cx); });
  }
};

TEST(Profiles, SwitchingOpensTheProfilesUsableRepository) {
  SwitchFixture f;
  ASSERT_EQ(f.read().probe_of(f.missing)->kind, Kind::Missing);
  ASSERT_EQ(f.read().probe_of(f.plain)->kind, Kind::NotARepository);

  // Its first repository is missing and the next is no repository: the first usable one.
  f.switch_to("b");
  EXPECT_EQ(f.read().active_profile(), "b");
  EXPECT_EQ(f.read().current_repo(), f.r3.path());
  EXPECT_EQ(f.changed, 1);
  // The repository picked by the switch is not sent as an opened one; the single request records
  // the active profile.
  EXPECT_EQ(f.sent(), 1u);
  EXPECT_EQ(f.ui().active_profile, "b");

  // The repository last opened in it during this run comes first.
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.set_open_repo(f.r4.path(), cx); });
  f.switch_to("a");
  EXPECT_EQ(f.read().current_repo(), std::nullopt);  // a profile without repositories closes it
  f.switch_to("b");
  // r3 comes earlier in the list and is usable too, so only the memory of opening r4 explains this
  // result.
  EXPECT_EQ(f.read().current_repo(), f.r4.path());

  // Switching to the active profile changes and sends nothing.
  f.sent();
  f.reset_counts();
  f.switch_to("b");
  // An id that no profile has is ignored just like the active one, with no event, redraw or
  // request.
  f.switch_to("nobody");
  EXPECT_EQ(f.sent(), 0u);
  EXPECT_EQ(f.changed, 0);
  EXPECT_EQ(f.notified, 0);
}

// Covers the choice when nothing was opened in "b" during this run. The state file's repository
// comes first, if usable: index 3 gives 3, but index 1 is a plain folder, so index 0 is opened
// instead. With only a missing and a plain folder in the list, nothing is opened.
TEST(Profiles, SwitchingTakesTheRememberedThenTheFirstRepository) {
  struct Case {
    const char* name;
    std::optional<int> remembered;  // the state file's open repository of "b"
    bool usable_first;
    std::optional<int> expected;  // index into b's list
  } cases[] = {
      {"remembered", 3, true, 3},
      {"remembered but unusable: the first usable", 1, true, 0},
      {"first", std::nullopt, true, 0},
      {"nothing usable", std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture f;
    zorv_testing::TempDir tmp;
    zorv_testing::GitRepo first;
    zorv_testing::GitRepo third;
    zorv_testing::GitRepo fourth;
    std::vector<Path> repos = {c.usable_first ? first.path() : tmp / "gone", tmp / "plain", third.path(), fourth.path()};
    fs::create_directories(tmp / "plain");
    // Drops the two real repositories as well; otherwise the switch would find the third entry
    // usable and the "nothing usable" case would not arise.
    if (!c.usable_first) repos = {tmp / "gone", tmp / "plain"};
    UiState ui;
    ui.active_profile = "a";
    // Index into the final list, so this has to follow the replacement above.
    if (c.remembered) ui.open_repos["b"] = repos[*c.remembered];
    f.apply(snapshot({profile("a", "A", {}), profile("b", "B", repos)}, ui));
    f.run_jobs();
    f.update([&](Profiles& p, Profiles::Cx& cx) { p.switch_profile("b", cx); });
    std::optional<Path> expected;
    if (c.expected) expected = repos[*c.expected];
    EXPECT_EQ(f.read().current_repo(), expected) << c.name;
  }
}

TEST(Profiles, OpeningTheCurrentRepositoryAgainOnlyRecordsIt) {
  Fixture f;
  f.apply(snapshot({profile("a", "A", {"/r/one", "/r/two"})}));
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.set_open_repo("/r/two", cx); });
  f.sent();
  // Wipes the record of the first opening, so that the check below can only pass if the second
  // opening wrote it again.
  f.ui().open_repos.clear();
  f.reset_counts();

  // The trailing slash still names the current repository, so nothing is emitted or redrawn. The
  // request is sent all the same, and the store keeps the path as it was spelled.
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.set_open_repo("/r/two/", cx); });
  EXPECT_EQ(f.changed, 0);
  EXPECT_EQ(f.notified, 0);
  EXPECT_EQ(f.sent(), 1u);
  EXPECT_EQ(f.ui().open_repos["a"], Path("/r/two/"));

  f.update([&](Profiles& p, Profiles::Cx& cx) { p.set_current_repo(std::nullopt, cx); });
  // Closing when nothing is open is no change: the first call accounts for the one event.
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.set_current_repo(std::nullopt, cx); });
  EXPECT_EQ(f.changed, 1);
}

TEST(Profiles, ToggledSectionsAreSentEveryTime) {
  Fixture f;
  UiState ui;
  ui.repo_state_mut("/r/one").collapsed_sections = {"Tags"};
  f.apply(snapshot({profile("a", "A", {"/r/one"})}, ui));
  f.sent();
  EXPECT_EQ(f.read().current_repo(), Path("/r/one"));
  EXPECT_EQ(f.read().collapsed_sections(), (std::set<std::string>{"Tags"}));

  f.update([&](Profiles& p, Profiles::Cx& cx) { p.toggle_collapsed_section("Stashes", cx); });
  EXPECT_EQ(f.read().collapsed_sections(), (std::set<std::string>{"Stashes", "Tags"}));
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.toggle_collapsed_section("Stashes", cx); });
  EXPECT_EQ(f.read().collapsed_sections(), (std::set<std::string>{"Tags"}));
  // The store holds what the snapshot said.
  f.manual->state().ui.repo_state_mut("/r/one").collapsed_sections = {"Tags"};
  // The two toggles cancel each other out, yet both are sent: adding "Stashes" and taking it away
  // again. Served in that order they leave the store at "Tags".
  EXPECT_EQ(f.sent(), 2u);
  EXPECT_EQ(f.ui().repo_state("/r/one").collapsed_sections, (std::set<std::string>{"Tags"}));

  // Overrides of this run win over what a snapshot still says.
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.toggle_collapsed_section("Tags", cx); });
  // The toggle has not been served, so the snapshot still lists "Tags" as collapsed. Closing and
  // reopening makes the model load the sections anew, and the empty set then has to come from the
  // override.
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.set_current_repo(std::nullopt, cx); });
  EXPECT_TRUE(f.read().collapsed_sections().empty());
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.set_current_repo("/r/one", cx); });
  EXPECT_TRUE(f.read().collapsed_sections().empty());
}

// Without a folder chooser the model keeps the notice that says so, with the way out, and
// tells the window; the chooser's next answer, even a cancel, clears it.
TEST(Profiles, AFolderChooserThatCannotOpenIsNoticedUntilItAnswers) {
  Fixture f;
  LogLines log;
  std::vector<std::string> told;
  auto on_told = f.app().subscribe<ChooserUnavailable>(
      *f.model, [&](const auto&, const ChooserUnavailable& e, frame::App&) { told.push_back(e.notice); });
  f.t.platform().set_path_prompt_answer(
      std::unexpected(frame::DesktopError{frame::DesktopError::Kind::NoPortal, "FileChooser"}));
  f.update([](Profiles& p, Profiles::Cx& cx) { p.pick_folders_to_add(cx); });
  ASSERT_TRUE(f.read().chooser_notice().has_value());
  EXPECT_EQ(*f.read().chooser_notice(),
            "The folder chooser could not be opened (the desktop offers no FileChooser portal). Open a repository by "
            "naming its folder on the command line: zorv\u00A0<folder>");
  EXPECT_EQ(told, std::vector<std::string>{*f.read().chooser_notice()});
  EXPECT_EQ(log.count("the folder picker could not be opened"), 1u);
  EXPECT_FALSE(f.read().notice().has_value()) << "not in the sidebar's notice";
  ASSERT_EQ(f.t.platform().path_prompts().size(), 1u);
  EXPECT_TRUE(f.t.platform().path_prompts()[0].directories && f.t.platform().path_prompts()[0].multiple);

  // An empty optional is the chooser's answer for a cancel, as opposed to the error set above. It
  // proves that the chooser opened, which is enough to clear the notice.
  f.t.platform().set_path_prompt_answer(std::optional<std::vector<std::string>>{});
  f.update([](Profiles& p, Profiles::Cx& cx) { p.pick_folders_to_add(cx); });
  EXPECT_FALSE(f.read().chooser_notice().has_value());
  // Clearing the notice emits no further ChooserUnavailable.
  EXPECT_EQ(told.size(), 1u);
}

TEST(Profiles, ClonesOwnersAndOrder) {
  Fixture f;
  UiState ui;
  ui.active_profile = "w";
  ui.clone_parents["p"] = "/clones";
  // Copied into a fresh Snapshot because the helper's result is const and the owners still have to
  // be filled in. "ghost" is an owner without a profile, for the lookups further down.
  auto s = std::make_shared<Snapshot>(*snapshot(
      {profile("w", "beta", {"/src/w/one"}), profile("p", "Alpha", {"/src/p"}), profile("e", "alpha", {}),
       profile("z", "Zed", {"/"}), profile("u", "émile", {}), profile("v", "Émile", {})},
      ui));
  s->repo_profiles["/src/w/one"] = "w";
  s->repo_profiles["/src/p"] = "p";
  s->repo_profiles["/src/ghost"] = "ghost";
  f.apply(s);

  std::vector<std::string> order;
  for (const ProfilePtr& p : f.read().sorted()) order.push_back(p->id);
  // "Émile" and "émile" are one name once lower-cased, so their ids order them.
  EXPECT_EQ(order, (std::vector<std::string>{"e", "p", "w", "z", "u", "v"}));

  struct Case {
    const char* active;
    // A remembered folder wins: "p" gives /clones, not /src. Otherwise it is the folder around the
    // profile's repository, so /src/w/one gives /src/w. "e" lists no repository and "z" only the
    // root, so neither has a proposal.
    std::optional<Path> clone_parent;
  } clone_cases[] = {{"w", Path("/src/w")}, {"p", Path("/clones")}, {"e", std::nullopt}, {"z", std::nullopt}};
  for (const auto& c : clone_cases) {
    f.update([&](Profiles& p, Profiles::Cx& cx) { p.switch_profile(c.active, cx); });
    EXPECT_EQ(f.read().clone_parent(), c.clone_parent) << c.active;
  }

  f.update([&](Profiles& p, Profiles::Cx& cx) { p.switch_profile("w", cx); });
  ASSERT_NE(f.read().owner("/src/w/one"), nullptr);
  EXPECT_EQ(f.read().owner("/src/w/one")->id, "w");
  EXPECT_EQ(f.read().owner("/src/ghost"), nullptr) << "recorded for a profile that is gone";
  EXPECT_EQ(f.read().owner_elsewhere("/src/w/one"), nullptr);
  // Found although the record has no trailing slash; path lookups here treat both spellings as one
  // repository.
  ASSERT_NE(f.read().owner_elsewhere("/src/p/"), nullptr);
  EXPECT_EQ(f.read().owner_elsewhere("/src/p/")->id, "p");
  EXPECT_EQ(f.read().owner_elsewhere("/src/ghost"), nullptr);
  EXPECT_EQ(f.read().owner_elsewhere("/src/none"), nullptr);
  EXPECT_TRUE(f.read().has_repo("/src/p/"));
  // An owner record alone does not make a repository known; a profile has to list it.
  EXPECT_FALSE(f.read().has_repo("/src/ghost"));

  // Discards the requests of the profile switches above, leaving one to count. The call after it
  // works on a const model, since it only sends and changes no field.
  f.sent();
  f.read().remember_clone_parent("/elsewhere");
  EXPECT_EQ(f.sent(), 1u);
  EXPECT_EQ(f.ui().clone_parents["w"], Path("/elsewhere"));
}

// Tells an outdated snapshot from a later edit by the count of settings saves. One save was sent,
// so a snapshot with count 0 was made before it and its light theme is ignored. From count 1 on
// the snapshot includes the save, and its theme is applied even when it differs from the one
// chosen here.
TEST(Profiles, AnOlderSnapshotDoesNotUndoATheme) {
  Fixture f;
  auto dark = [&] { return zorv_ui::theme::Theme::global(f.app()).dark; };
  settings::apply_appearance(settings::AppearanceChange{settings::AppearanceChange::Theme{settings::ThemeMode::Dark}},
                             f.app());
  ASSERT_TRUE(dark());
  ASSERT_EQ(f.store->settings_saves_sent(), 1u);

  auto with_theme = [&](settings::ThemeMode mode, uint64_t saves) {
    auto s = std::make_shared<Snapshot>(*snapshot({profile("a", "A", {})}, {}, saves));
    s->settings.appearance.theme = mode;
    return s;
  };
  // Published before the store handled the save: still light there.
  f.apply(with_theme(settings::ThemeMode::Light, 0));
  EXPECT_TRUE(dark());
  f.apply(with_theme(settings::ThemeMode::Dark, 1));
  EXPECT_TRUE(dark());
  // A hand edit afterwards is taken.
  f.apply(with_theme(settings::ThemeMode::Light, 1));
  EXPECT_FALSE(dark());
}

TEST(Profiles, ADeletedCurrentRepositoryIsClosedAfterTheNextProbe) {
  zorv_testing::GitRepo gone;
  zorv_testing::GitRepo broken;
  Fixture f;
  f.apply(snapshot({profile("a", "A", {gone.path(), broken.path()})}));
  f.run_jobs();

  // Only the .git folder goes, so the probe says NotARepository, not Missing. That makes the
  // repository unusable to open by choice, but does not close it when it is already current.
  fs::remove_all(broken.path() / ".git");
  f.update([&](Profiles& p, Profiles::Cx& cx) {
    p.set_current_repo(broken.path(), cx);
    p.refresh_probes(cx);
  });
  f.run_jobs();
  EXPECT_EQ(f.read().probe_of(broken.path())->kind, Kind::NotARepository);
  EXPECT_EQ(f.read().current_repo(), broken.path());  // still there: not closed
  EXPECT_FALSE(f.read().notice().has_value());

  f.update([&](Profiles& p, Profiles::Cx& cx) { p.set_current_repo(gone.path(), cx); });
  fs::remove_all(gone.path());
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.refresh_probes(cx); });
  // The event for making this repository current has been delivered by now; resetting here leaves
  // only the closing to be counted.
  f.reset_counts();
  f.run_jobs();
  EXPECT_EQ(f.read().current_repo(), std::nullopt);
  ASSERT_TRUE(f.read().notice().has_value());
  EXPECT_EQ(f.read().notice()->str(), gone.path().filename().string() + " was moved or deleted, so it was closed");
  EXPECT_EQ(f.changed, 1);
  // The root has no last component, so the whole path is shown; a trailing slash does not hide the
  // folder's name.
  EXPECT_EQ(closed_repo_notice("/"), "/ was moved or deleted, so it was closed");
  EXPECT_EQ(closed_repo_notice("/src/app/"), "app was moved or deleted, so it was closed");
}

// Queues two refreshes and runs their jobs in either order, with the folder moved away between
// them. Run in reverse, the newer job sees the folder and is applied, and the older one's Missing
// is dropped for its lower number. Run in order, the newer job is the one that finds nothing, so
// its Missing counts and the repository is closed.
TEST(Profiles, AnOlderProbeFinishingLastIsDropped) {
  for (bool reversed : {true, false}) {
    zorv_testing::GitRepo repo;
    fs::path aside = repo.path().string() + "-aside";
    Fixture f;
    f.apply(snapshot({profile("a", "A", {repo.path()})}));
    // Clears the probe job queued by the first snapshot, so that the two jobs received below are
    // those of the two refreshes.
    f.run_jobs();
    ASSERT_EQ(f.read().current_repo(), repo.path());

    f.update([&](Profiles& p, Profiles::Cx& cx) {
      p.refresh_probes(cx);
      p.refresh_probes(cx);
    });
    auto older = f.pool.second.recv();
    auto newer = f.pool.second.recv();
    ASSERT_TRUE(older && newer);
    // The first job to run sees the folder, the second finds it gone.
    auto& first = reversed ? *newer : *older;
    auto& second = reversed ? *older : *newer;
    first();
    // Lets the model take the first result before the second job runs; the order in which results
    // arrive is what is being tested.
    f.t.run_until_parked();
    fs::rename(repo.path(), aside);
    second();
    f.t.run_until_parked();
    // Both jobs have finished, so moving the folder back cannot change what the checks below see.
    fs::rename(aside, repo.path());

    if (reversed) {
      EXPECT_EQ(f.read().current_repo(), repo.path());
      EXPECT_EQ(f.read().probe_of(repo.path())->kind, Kind::Repository);
      EXPECT_FALSE(f.read().notice().has_value());
    } else {
      EXPECT_EQ(f.read().current_repo(), std::nullopt);
      EXPECT_EQ(f.read().probe_of(repo.path())->kind, Kind::Missing);
    }
  }
}

TEST(Profiles, AnUnansweredQuitFlushWarnsOnceAndTheQuitGoesOn) {
  // Declared before the fixture, so it is destroyed after it and still listens while the app is
  // torn down.
  LogLines log;
  Fixture f;
  auto began = std::chrono::steady_clock::now();
  f.app().run([](frame::App& app) { app.quit(); });
  // Nobody serves the store during the run, so the flush at quit waits out its limit of at least
  // half a second, then warns and lets the quit go on.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
  EXPECT_EQ(log.count("the UI state was not saved in time"), 1u);
  // The flush waits for the store itself, not behind the workers' jobs; it runs once served.
  EXPECT_EQ(f.pool.second.queued(), 0u);
  // Giving up the wait does not withdraw the request: it is still queued and is handled as soon as
  // the store is served.
  EXPECT_GE(f.manual->run_pending(), 1u);
}

// Without a store the refusal comes at once on the UI thread: the notice is set, no job is queued
// and the repository opened at start-up stays current.
TEST(Profiles, AddingNeedsAStoreAndAProfile) {
  Fixture f(false, Path("/r/open"));
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.add_repos({"/some/folder"}, cx); });
  ASSERT_TRUE(f.read().notice().has_value());
  EXPECT_EQ(f.read().notice()->str(), kCannotAdd);
  EXPECT_EQ(f.pool.second.queued(), 0u);
  EXPECT_EQ(f.read().current_repo(), Path("/r/open"));
  EXPECT_TRUE(f.read().sorted().empty());
}

TEST(Profiles, AddingReportsEachFailureAndOpensTheFirstAdded) {
  Fixture f;
  zorv_testing::GitRepo first;
  zorv_testing::GitRepo third;
  zorv_testing::TempDir tmp;
  fs::create_directories(tmp / "plain");
  fs::path missing = tmp / "missing";

  f.reset_counts();
  // An empty choice is dropped before anything happens: no redraw and no job.
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.add_repos({}, cx); });
  EXPECT_EQ(f.notified, 0);
  EXPECT_EQ(f.pool.second.queued(), 0u);

  f.update([&](Profiles& p, Profiles::Cx& cx) { p.add_repos({first.path(), tmp / "plain", missing, third.path()}, cx); });
  f.serve_jobs();
  ASSERT_TRUE(f.read().notice().has_value());
  std::string notice = f.read().notice()->str();
  std::string plain_line = "Could not add \u201c" + (tmp / "plain").string() + "\u201d: ";
  std::string missing_line = "Could not add \u201c" + missing.string() + "\u201d: ";
  EXPECT_EQ(notice.find(plain_line), 0u) << notice;
  auto line_break = notice.find('\n');
  ASSERT_NE(line_break, std::string::npos);
  EXPECT_EQ(notice.find(missing_line), line_break + 1) << notice;
  // Two failures give two lines with a single break between them and none at the end, in the order
  // the folders were passed.
  EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1);
  EXPECT_THAT(notice, HasSubstr("not a git repository"));
  // The missing folder has a notice line but is not in this list, which holds only folders that
  // exist without being a repository.
  EXPECT_EQ(f.read().not_repos(), (std::vector<std::string>{(tmp / "plain").string()}));

  // Both repositories are listed; the first one opened.
  auto active = f.read().active();
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(active->repo_position(first.path()).has_value());
  EXPECT_TRUE(active->repo_position(third.path()).has_value());
  // Compared in canonical form because that is how the store lists an added path; the temporary
  // folder may be reached through a symbolic link.
  EXPECT_EQ(f.read().current_repo(), fs::canonical(first.path()));
  f.sent();
  EXPECT_EQ(f.ui().open_repos[active->id], fs::canonical(first.path()));

  // A later addition without errors clears the notice and the refused folders.
  zorv_testing::GitRepo fourth;
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.add_repos({fourth.path()}, cx); });
  f.serve_jobs();
  EXPECT_FALSE(f.read().notice().has_value());
  EXPECT_TRUE(f.read().not_repos().empty());
  EXPECT_EQ(f.read().current_repo(), fs::canonical(fourth.path()));
}

TEST(Profiles, AnAdditionOpensNothingOnceAnotherProfileIsActive) {
  Fixture f;
  zorv_testing::GitRepo repo;
  // A copy, because the model's own value changes with the switch below. The store opened by the
  // fixture already supplies one active profile.
  std::string first_id = *f.read().active_profile();
  // A second profile to switch to while the job runs.
  zorv_testing::write_file(f.dirs.dirs.profile_path("other"), "name = \"Other\"\n");
  // The new profile file is unknown to the store until it reads its folder again; the model then
  // follows the snapshot this publishes.
  f.manual->state().reload();
  f.t.run_until_parked();
  ASSERT_EQ(f.read().sorted().size(), 2u);

  f.update([&](Profiles& p, Profiles::Cx& cx) { p.add_repos({repo.path()}, cx); });
  // The job is still queued at this point, so the switch surely happens before its result arrives.
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.switch_profile("other", cx); });
  f.serve_jobs();
  EXPECT_EQ(f.read().current_repo(), std::nullopt);
  EXPECT_FALSE(f.read().notice().has_value());
  // Added to the profile that was active when the job began.
  for (const ProfilePtr& p : f.manual->state().profiles) {
    // The profile id is fixed when the job is queued, so the repository lands in the first profile
    // and not in "other".
    EXPECT_EQ(p->repo_position(repo.path()).has_value(), p->id == first_id) << p->id;
  }
}

TEST(Profiles, RemovingTheCurrentRepositoryOpensTheNextOne) {
  Fixture f;
  zorv_testing::GitRepo one;
  zorv_testing::GitRepo two;
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.add_repos({one.path(), two.path()}, cx); });
  f.serve_jobs();
  Path first = fs::canonical(one.path());
  Path second = fs::canonical(two.path());
  ASSERT_EQ(f.read().current_repo(), first);
  // Runs the probes still queued after the addition, so that they do not mix with the removals.
  f.run_jobs();

  f.update([&](Profiles& p, Profiles::Cx& cx) { p.remove_repo(second, cx); });
  f.serve_jobs();
  EXPECT_EQ(f.read().current_repo(), first);  // another one: the current stays

  // A second removal of the same path fails in the store, and the model shows the failure as its
  // notice.
  f.update([&](Profiles& p, Profiles::Cx& cx) { p.remove_repo(second, cx); });
  f.serve_jobs();
  ASSERT_TRUE(f.read().notice().has_value());  // it is no longer listed
  EXPECT_THAT(f.read().notice()->str(), HasSubstr("does not list"));

  f.update([&](Profiles& p, Profiles::Cx& cx) { p.remove_repo(first, cx); });
  f.serve_jobs();
  // The second repository is already gone, so the profile lists nothing that could be opened in
  // place of the first.
  EXPECT_EQ(f.read().current_repo(), std::nullopt);
}

TEST(Profiles, FollowsTheNewestSnapshotUntilTheStoreEnds) {
  Fixture f;
  f.store->update_ui_state(zorv_store::store::ui_change::SetOnboarded{});
  f.store->update_ui_state(zorv_store::store::ui_change::SetRecentCommands{{"repo.fetch"}});
  f.sent();
  f.t.run_until_parked();
  // Compares the pointers: the model holds the very snapshot the store published last, and that
  // one contains both changes.
  EXPECT_EQ(f.read().snapshot(), f.store->snapshot());
  EXPECT_TRUE(f.read().snapshot()->ui.onboarded);
  EXPECT_EQ(f.read().snapshot()->ui.recent_commands, (std::vector<std::string>{"repo.fetch"}));
}

}  // namespace
}  // namespace zorv_app::profiles
