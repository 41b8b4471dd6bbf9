// RemoteActions against real git: a clone of a bare file:// remote, and a second clone that
// moves the remote behind its back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/remotes/remote_actions.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::remotes {
namespace {

using ::testing::HasSubstr;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::notice::NoticeState;
using zorv_ui::components::sheet::Sheet;
using zorv_ui::components::sheet::SheetEvent;

// Three repositories: bare plays the server, mine is the one under test, and other stands for a
// colleague whose pushes mine does not notice until it fetches or pulls.
struct Remote {
  zorv_testing::GitRepo bare{{"--bare", "-b", "main"}};
  zorv_testing::GitRepo mine{{"-b", "main"}};
  zorv_testing::GitRepo other{{"-b", "main"}};

  Remote() {
    mine.commit_file("a.txt", "a\n", "First");
    for (auto* repo : {&mine, &other}) repo->git({"remote", "add", "origin", url()});
    mine.git({"push", "-q", "-u", "origin", "main"});
    // other starts without a commit of its own. Fetching and resetting to origin/main gives both
    // clones the same first commit, so later work diverges from a common base; this needs the push
    // from mine to come first.
    other.git({"fetch", "-q", "origin"});
    other.git({"reset", "-q", "--hard", "origin/main"});
    other.git({"branch", "-q", "--set-upstream-to=origin/main"});
  }
  std::string url() const { return "file://" + bare.path().string(); }
  // The other clone moves the remote's main on by one commit.
  void other_pushes(std::string file, std::string text) {
    // Catches up first, so that the push below is a fast-forward even after mine has pushed
    // commits of its own.
    other.git({"pull", "-q", "--rebase"});
    other.commit_file(file, text, "Theirs " + file);
    other.git({"push", "-q", "origin", "main"});
  }
};

// Members are destroyed in reverse order, so the subscriptions, window and entities go before the
// workers and the app they depend on. The callbacks capture this, so a Fixture must stay where it
// was built.
struct Fixture {
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  Remote remote;
  std::optional<frame::Entity<repo::OpenRepo>> open_repo;
  std::optional<frame::Entity<sidebar::RepoRefs>> refs;
  std::optional<frame::Entity<Notice>> notice;
  std::optional<frame::Entity<RemoteActions>> actions;
  std::optional<frame::headless::TestWindow> window;
  std::vector<frame::Subscription> events;
  int conflicts_started = 0;

  Fixture() {
    frame::App& app = kit.app();
    commands::Keymap::install(commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, app);
    Sheet::bind_keys(app);
    open_repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, remote.mine.path(), {}));
    refs = sidebar::RepoRefs::create(*open_repo, app);
    notice = app.new_entity<Notice>([](Notice::Cx&) { return Notice(); });
    actions = RemoteActions::create(app, *open_repo, *refs, *notice);
    events.push_back(app.subscribe<ConflictsStarted>(
        *actions, [this](const frame::Entity<RemoteActions>&, const ConflictsStarted&, frame::App&) { ++conflicts_started; }));
    // Draws the open sheet beside the bar, since RemoteActions hands its sheet out for its
    // surroundings to show.
    window.emplace(kit.t.open_view({900, 600}, [this](frame::Window&, frame::App& a) {
      auto root = frame::div().size_full().flex().flex_col().child(*actions);
      if (const auto& sheet = actions->read(a).sheet()) root = std::move(root).child(sheet->host.sheet);
      return root;
    }));
    // An entity starts inactive and open_sheet() refuses then, so without this the force push
    // would never show its confirmation.
    actions->update(app, [](RemoteActions& r, RemoteActions::Cx& cx) { r.set_active(true, cx); });
    // Counts and texts are made from the refs snapshot, which is null until this first load is
    // done.
    EXPECT_TRUE(wait([&] { return refs->read(app).loaded(); }));
  }
  frame::App& app() { return kit.app(); }
  const RemoteActions& get() { return actions->read(app()); }
  void run(RemoteKind kind) {
    actions->update(app(), [&](RemoteActions& r, RemoteActions::Cx& cx) { r.run(kind, window->window(), cx); });
  }
  void answer_sheet(SheetEvent event) {
    actions->update(app(), [&](RemoteActions& r, RemoteActions::Cx& cx) { r.on_sheet_event(event, cx); });
  }
  // Draws before each check, so the view keeps up with the entities while real git runs in the
  // background.
  bool wait(const std::function<bool()>& done) {
    return kit.t.run_until(
        [&] {
          window->draw();
          return done();
        },
        std::chrono::seconds(30));
  }
  // Runs one operation to its end and gives the notice's text.
  std::string run_to_end(RemoteKind kind) {
    // Leaves idle before it returns, so the wait below cannot succeed too early. A push that needs
    // a sheet does not fit here: the phase is idle while the sheet waits, and this would return
    // before anything was pushed.
    run(kind);
    EXPECT_TRUE(wait([&] { return get().idle() && !notice->read(app()).is_running(); }));
    return notice->read(app()).state() ? notice->read(app()).state()->text.str() : std::string();
  }
  std::string confirm_force_push() {
    run(RemoteKind::ForcePush);
    EXPECT_TRUE(wait([&] { return get().sheet().has_value(); }));
    // Answers the way a press of the sheet's button would. The push starts inside this call, so
    // the next wait already finds the phase busy.
    answer_sheet({SheetEvent::Pressed, "confirm"});
    EXPECT_TRUE(wait([&] { return get().idle() && !notice->read(app()).is_running(); }));
    return notice->read(app()).state()->text.str();
  }
  std::string remote_main() { return remote.bare.out({"rev-parse", "main"}); }
};

// Takes one history through a push, a rejection, a refused force push and, after a fetch, a force
// push that succeeds.
TEST(RemoteActionsGit, PushRejectedStaleAndForcedAgainstARealRemote) {
  Fixture f;
  f.remote.mine.commit_file("b.txt", "b\n", "Second");
  f.remote.mine.commit_file("c.txt", "c\n", "Third");
  ASSERT_TRUE(f.wait([&] { return f.get().counts(f.app()).ahead == 2; })) << "the bar's count follows the refs";
  EXPECT_EQ(f.run_to_end(RemoteKind::Push), "Pushed 2 commits to origin");
  EXPECT_EQ(f.remote_main(), f.remote.mine.out({"rev-parse", "HEAD"}));

  // From here the two sides diverge: the remote has theirs.txt, mine has d.txt, and neither
  // contains the other, so a plain push is no fast-forward.
  f.remote.other_pushes("theirs.txt", "t\n");
  f.remote.mine.commit_file("d.txt", "d\n", "Fourth");
  EXPECT_EQ(f.run_to_end(RemoteKind::Push), "Push rejected");
  ASSERT_TRUE(f.get().last_failure());
  EXPECT_THAT(f.get().last_failure()->details, HasSubstr("[rejected]"));

  // The remote-tracking branch in mine still points at "Third" while the remote has moved on. The
  // lease compares the two, so the force push is refused and the other clone's commit must
  // survive.
  const std::string theirs = f.remote_main();
  EXPECT_EQ(f.confirm_force_push(), "Force push rejected") << "the lease holds before a fetch";
  EXPECT_EQ(f.remote_main(), theirs);

  EXPECT_EQ(f.run_to_end(RemoteKind::Fetch), "Fetched");
  // The refs reload apart from the fetch, so the end of the fetch does not yet mean new counts.
  // Once mine knows of the one commit it is behind, the lease matches and the force push may
  // replace it.
  ASSERT_TRUE(f.wait([&] { return f.get().counts(f.app()).behind == 1; }));
  EXPECT_EQ(f.confirm_force_push(), "Force pushed main to origin");
  EXPECT_EQ(f.remote_main(), f.remote.mine.out({"rev-parse", "HEAD"}));
}

// Each case pulls into a history with one commit on either side, so the setting alone decides
// between a merge, a rebase and a refusal.
TEST(RemoteActionsGit, PullFollowsTheRepositorysReconcileSetting) {
  struct Case {
    std::string name;
    std::vector<std::string> config;
    std::string notice;
    size_t head_parents;  // 0: HEAD did not move
  };
  const Case cases[] = {
      {"merge", {"pull.rebase", "false"}, "Pulled origin/main", 2},
      {"rebase", {"pull.rebase", "true"}, "Pulled origin/main", 1},
      {"fast-forward only", {"pull.ff", "only"}, "Pull needs a decision", 0},
  };
  for (const Case& c : cases) {
    // A new fixture per case, because a pull changes both history and configuration.
    Fixture f;
    f.remote.mine.git({"config", c.config[0], c.config[1]});
    f.remote.other_pushes("theirs.txt", "t\n");
    // Committed without fetching first, so mine and the remote diverge. The hash is kept to show
    // later whether HEAD moved.
    const std::string mine = f.remote.mine.commit_file("mine.txt", "m\n", "Mine");
    EXPECT_EQ(f.run_to_end(RemoteKind::Pull), c.notice) << c.name;
    const std::string head = f.remote.mine.out({"rev-list", "--parents", "-n", "1", "HEAD"});
    // The line holds the commit followed by its parents, separated by spaces, so the number of
    // spaces is the number of parents: two after a merge, one after a rebase.
    const size_t parents = static_cast<size_t>(std::count(head.begin(), head.end(), ' '));
    if (c.head_parents == 0) {
      // The first 40 characters are the commit's own hash; they equal the local commit when the
      // pull changed nothing.
      EXPECT_EQ(head.substr(0, 40), mine) << c.name;
      ASSERT_TRUE(f.get().last_failure()) << c.name;
      EXPECT_THAT(f.get().last_failure()->details, HasSubstr("fast-forward")) << c.name;
    } else {
      EXPECT_EQ(parents, c.head_parents) << c.name << ": " << head;
      EXPECT_EQ(f.remote.mine.out({"merge-base", "--is-ancestor", f.remote_main(), "HEAD"}), "") << c.name;
    }
  }
}

TEST(RemoteActionsGit, APullThatStopsInAMergeOpensTheConflicts) {
  Fixture f;
  // Asks for a merge, so that the stopped pull leaves the MERGE_HEAD checked at the end; a stopped
  // rebase would leave other files.
  f.remote.mine.git({"config", "pull.rebase", "false"});
  f.remote.other_pushes("a.txt", "theirs\n");
  // Both sides change the same line of a.txt, which git cannot merge by itself.
  f.remote.mine.commit_file("a.txt", "mine\n", "Mine");
  EXPECT_EQ(f.run_to_end(RemoteKind::Pull), "Pull stopped on conflicts: resolve them, then press Continue");
  EXPECT_EQ(f.conflicts_started, 1);
  EXPECT_FALSE(f.get().last_failure()) << "no Details for a stopped pull";
  EXPECT_TRUE(std::filesystem::exists(f.remote.mine.path() / ".git" / "MERGE_HEAD"));
}

}  // namespace
}  // namespace zorv_app::remotes
