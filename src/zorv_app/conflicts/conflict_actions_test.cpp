/*
 * Drives the conflict actions against real git repositories that are stopped in a merge.
 * `MergeRepo` builds the conflict and `ConflictFixture` wires the actions to an app, workers and a
 * toaster; a test opens a path, acts, and waits for the toast or state that follows. With
 * `fake_runs` the submitted operations are collected in `runs` and the test decides how they end.
 * Otherwise the real runner works, and the index and working file are checked through git
 * afterwards.
 */
#include "zorv_app/conflicts/conflict_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/actions/fake_run_testing.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_ui/components/toast.h"

namespace zorv_app::conflicts {
namespace {

using ::testing::HasSubstr;
using actions::testing::FakeRun;
using zorv_git::conflict::ConflictErrorCases;
using zorv_git::operation::OperationError;
using zorv_git::operation::OperationErrorCases;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::toast::Toast;
using zorv_ui::components::toast::Toaster;
using zorv_ui::components::toast::ToastKind;

// A repository stopped in a merge of "theirs" into main. `setup` runs first (attributes,
// filters); every file of `base`, `ours` and `theirs` is committed on its side.
struct MergeRepo {
  zorv_testing::GitRepo repo;

  using Files = std::vector<std::pair<std::string, std::string>>;
  // Both branches need a commit of their own after "base". Without one on main the merge would
  // just fast-forward and leave no conflict. The repository has to start on a branch named main.
  MergeRepo(const Files& base, const Files& ours, const Files& theirs, const std::function<void(zorv_testing::GitRepo&)>& setup = {}) {
    // Runs before the first commit so that attributes and filters already apply to every version
    // of the files.
    if (setup) setup(repo);
    for (const auto& [path, text] : base) repo.write(path, text);
    repo.commit("base");
    repo.git({"checkout", "-q", "-b", "theirs"});
    for (const auto& [path, text] : theirs) repo.write(path, text);
    repo.commit("theirs");
    repo.git({"checkout", "-q", "main"});
    for (const auto& [path, text] : ours) repo.write(path, text);
    repo.commit("ours");
    // `git merge` exits with an error when it stops at a conflict, which is the wanted state here,
    // so the result is not looked at.
    zorv_testing::run({"git", "-C", repo.path().string(), "merge", "-q", "theirs"});
  }
};

// The conflict actions of a repository, with real workers and, unless runs are faked, the
// real runner.
struct ConflictFixture {
  frame::headless::TestApp t;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  frame::Entity<repo::OpenRepo> open_repo;
  frame::Entity<Toaster> toaster = Toaster::global(t.app());
  frame::Entity<graph::Selection> selection =
      t.app().new_entity<graph::Selection>([](frame::Context<graph::Selection>&) { return graph::Selection(); });
  frame::Entity<Notice> notice = t.app().new_entity<Notice>([](Notice::Cx&) { return Notice(); });
  frame::Entity<ConflictActions> actions;
  // A deque keeps references to its elements valid while further runs are appended.
  std::deque<FakeRun> runs;

  ConflictFixture(const std::filesystem::path& path, bool fake_runs = false) {
    open_repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, path, {}));
    ConflictActions::Submit submit;
    // The lambda captures `this`, so a fixture with faked runs must not be moved. When runs aren't
    // faked, `submit` stays empty and `create` picks the real runner.
    if (fake_runs) submit = [this](zorv_git::operation::OperationRequest r) { return FakeRun::submit(runs, std::move(r)); };
    actions = ConflictActions::create(t.app(), open_repo, selection, notice, std::move(submit));
  }

  template <class F>
  void act(F fn) {
    actions.update(t.app(), [&](ConflictActions& c, ConflictActions::Cx& cx) { fn(c, cx); });
  }
  const ConflictActions& read() { return actions.read(t.app()); }
  bool wait(const std::function<bool()>& done) { return t.run_until(done); }
  // Returns false if the file never gets loaded. For a path that is already open `refresh` does
  // nothing, and the wait sees the load that is there.
  bool open_loaded(const std::string& path) {
    act([&](ConflictActions& c, auto& cx) { c.refresh(path, cx); });
    return wait([&] { return read().open() && read().open()->load.kind == ConflictLoad::Kind::Loaded; });
  }
  const Toast* toast(ToastKind kind) {
    const Toast* out = nullptr;
    // The last match wins, so the toast furthest back in the list is returned. The pointer leads
    // into the toaster's list and should be used before the toasts change.
    for (const Toast& toast : toaster.read(t.app()).toasts())
      if (toast.kind == kind) out = &toast;
    return out;
  }
  bool no_toasts() { return toaster.read(t.app()).toasts().empty(); }
};

// Gives exactly one hunk: line two differs on both sides, while "one" and "three" are common to
// them.
MergeRepo three_way(const std::string& path = "a.txt") {
  return MergeRepo({{path, "one\ntwo\nthree\n"}}, {{path, "one\nTWO ours\nthree\n"}}, {{path, "one\nTWO theirs\nthree\n"}});
}

TEST(ConflictActions, MarkResolvedWaitsForAChoiceInEveryHunkAndWordsItsOutcome) {
  MergeRepo m = three_way();
  ConflictFixture f(m.repo.path(), true);
  ASSERT_TRUE(f.open_loaded("a.txt"));
  EXPECT_EQ(f.read().open()->undecided_count(), 1u);
  EXPECT_FALSE(f.read().can_mark_resolved()) << "a fresh load leaves every hunk undecided";
  // The hunk is undecided, so `can_mark_resolved` is false and the call must return before it
  // submits anything.
  f.act([](ConflictActions& c, auto& cx) { c.mark_resolved(cx); });
  EXPECT_TRUE(f.runs.empty()) << "nothing is written with the conflict's lines dropped";

  // One chosen line is enough to decide a hunk; the line of the other side needs no answer of its
  // own.
  f.act([](ConflictActions& c, auto& cx) { c.toggle_line(0, Side::Theirs, 0, cx); });
  ASSERT_TRUE(f.read().can_mark_resolved());
  f.act([](ConflictActions& c, auto& cx) { c.mark_resolved(cx); });
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs.back().request.label, "Resolve a.txt");
  EXPECT_TRUE(f.read().busy());
  // The faked run has not finished, so `busy_` must turn this call away.
  f.act([](ConflictActions& c, auto& cx) { c.resolve_with_side(Side::Ours, cx); });
  EXPECT_EQ(f.runs.size(), 1u) << "nothing else starts while one runs";

  struct Outcome {
    std::optional<OperationError> error;
    std::optional<std::string> toast;  // the failure toast; none: no toast at all
  };
  // Three ways to fail: an error with its own wording, a git error of which only the first line
  // "fatal: bad" reaches the toast, and a cancellation that shows none.
  const Outcome outcomes[] = {
      {OperationError(OperationErrorCases::Conflict{ConflictErrorCases::ChangedSinceShown{"a.txt"}}),
       "the conflict in a.txt changed after it was shown, so it was left alone"},
      {OperationError(OperationErrorCases::Git{"git update-index", "fatal: bad\nmore\n", nullptr, 128}),
       "Resolve a.txt failed: fatal: bad"},
      {OperationError(OperationErrorCases::Cancelled{}), std::nullopt},
  };
  // The first pass ends the run started above. Later passes need a new one, which `mark_resolved`
  // can start because `busy_` was cleared and the choices survived the reload.
  for (const Outcome& o : outcomes) {
    if (f.runs.empty() || !f.runs.back().outcome) {
      f.act([](ConflictActions& c, auto& cx) { c.mark_resolved(cx); });
    }
    f.runs.back().finish(o.error);
    ASSERT_TRUE(f.wait([&] { return !f.read().busy(); }));
    // `finish_operation` starts a reload whose answer comes later. It has to be applied before the
    // choices are counted below.
    f.t.run_until_parked();
    if (o.toast) {
      ASSERT_NE(f.toast(ToastKind::Failure), nullptr);
      EXPECT_EQ(f.toast(ToastKind::Failure)->text.view(), *o.toast);
      ASSERT_TRUE(f.read().open()->failure_details);
    } else {
      EXPECT_EQ(f.toast(ToastKind::Progress), nullptr) << "a cancelled run clears its notice";
      // The details of the previous pass were reset when this run started, and a cancelled run
      // sets none.
      EXPECT_FALSE(f.read().open()->failure_details);
    }
    EXPECT_EQ(f.read().open()->undecided_count(), 0u) << "the reload of an unchanged file keeps the choices";
  }
}

std::string index_blob(zorv_testing::GitRepo& repo, const std::string& path) {
  std::string line = repo.out({"ls-files", "-s", "--", path});
  // A line of `ls-files -s` reads "100644 <hash> 0", a tab and the path. Six digits of mode and a
  // space make 7, and a SHA-1 hash has 40 digits. The path must be resolved: an unmerged one has
  // several lines, and this would read only the first.
  return line.substr(7, 40);
}

// Tries each of the three resolutions under both conversions, six fresh repositories in all. Git
// itself supplies the expected blob, so no converted text has to be spelled out in the loop.
TEST(ConflictActions, EveryResolutionStoresWhatAddingTheResultingFileWould) {
  struct Fixture {
    const char* name;
    std::function<void(zorv_testing::GitRepo&)> setup;
  };
  const Fixture fixtures[] = {
      {"eol=crlf", [](zorv_testing::GitRepo& r) { r.write(".gitattributes", "*.txt text eol=crlf\n"); }},
      {"clean and smudge filter",
       [](zorv_testing::GitRepo& r) {
         r.write(".gitattributes", "*.txt filter=hash\n");
         // Clean runs on the way into the index and puts a "#" before every line; smudge takes one
         // off on the way out. A conversion left out or done twice therefore shows in the stored
         // text.
         r.git({"config", "filter.hash.clean", "sed 's/^/#/'"});
         r.git({"config", "filter.hash.smudge", "sed 's/^#//'"});
       }},
  };
  using Resolve = std::function<void(ConflictActions&, ConflictActions::Cx&)>;
  const std::pair<const char*, Resolve> resolutions[] = {
      {"ours", [](ConflictActions& c, auto& cx) { c.resolve_with_side(Side::Ours, cx); }},
      {"theirs", [](ConflictActions& c, auto& cx) { c.resolve_with_side(Side::Theirs, cx); }},
      {"lines",
       [](ConflictActions& c, auto& cx) {
         // One line from each side makes a result that matches neither side's blob, so it must be
         // composed and stored anew.
         c.toggle_line(0, Side::Theirs, 0, cx);
         c.toggle_line(0, Side::Ours, 0, cx);
         c.mark_resolved(cx);
       }},
  };
  for (const Fixture& fixture : fixtures) {
    for (const auto& [name, resolve] : resolutions) {
      SCOPED_TRACE(std::string(fixture.name) + ", " + name);
      MergeRepo m({{"a.txt", "one\ntwo\nthree\n"}}, {{"a.txt", "one\nTWO ours\nthree\n"}},
                  {{"a.txt", "one\nTWO theirs\nthree\n"}}, fixture.setup);
      ConflictFixture f(m.repo.path());
      ASSERT_TRUE(f.open_loaded("a.txt"));
      f.act(resolve);
      // Waiting for either toast lets a failure end the wait at once, and the next line can then
      // print its text.
      ASSERT_TRUE(f.wait([&] { return f.toast(ToastKind::Success) || f.toast(ToastKind::Failure); }));
      ASSERT_NE(f.toast(ToastKind::Success), nullptr) << f.toast(ToastKind::Failure)->text.view();
      EXPECT_EQ(m.repo.out({"ls-files", "-u"}), "");
      // With `--path`, `hash-object` applies the conversions set for a.txt to the working file,
      // which gives the blob that `git add` would store.
      EXPECT_EQ(index_blob(m.repo, "a.txt"), m.repo.out({"hash-object", "--path=a.txt", "a.txt"}));
      const std::string status = m.repo.out({"status", "--porcelain", "--", "a.txt"});
      // Taking ours equals HEAD and leaves the status empty; other results are staged as "M
      // a.txt". A letter in the second column would mean that the working file differs from the
      // index.
      EXPECT_TRUE(status.empty() || status == "M  a.txt") << status;
    }
  }
  // The composed text is in repository form: stored as it is, it holds each line once.
  MergeRepo m({{"a.txt", "one\ntwo\n"}}, {{"a.txt", "one\nours\n"}}, {{"a.txt", "one\ntheirs\n"}}, fixtures[1].setup);
  ConflictFixture f(m.repo.path());
  ASSERT_TRUE(f.open_loaded("a.txt"));
  f.act([](ConflictActions& c, auto& cx) {
    c.toggle_hunk_side(0, Side::Ours, cx);
    c.mark_resolved(cx);
  });
  ASSERT_TRUE(f.wait([&] { return f.toast(ToastKind::Success) != nullptr; }));
  // One "#" per line shows that the clean filter was not run again on text already in stored form;
  // a second pass would give "##one".
  EXPECT_EQ(m.repo.out({"show", ":a.txt"}), "#one\n#ours");
  EXPECT_EQ(zorv_testing::read_file(m.repo.path() / "a.txt"), "one\nours\n");
}

TEST(ConflictActions, AHandEditAfterTheLoadIsNeverOverwritten) {
  MergeRepo m = three_way("notes.txt");
  ConflictFixture f(m.repo.path());
  ASSERT_TRUE(f.open_loaded("notes.txt"));
  // The pointer is kept to tell the same loaded file from an equal one read again.
  const ConflictFilePtr shown = f.read().open()->load.file;
  m.repo.write("notes.txt", "edited by hand\n");
  const auto before = f.open_repo.read(f.t.app()).status();
  f.open_repo.read(f.t.app()).request_status();
  // A new status pointer is what makes `on_repo_changed` reload, so the test waits for it before
  // checking that the shown file was kept.
  ASSERT_TRUE(f.wait([&] { return f.open_repo.read(f.t.app()).status() != before; }));
  f.t.run_until_parked();
  EXPECT_EQ(f.read().open()->load.file, shown) << "the refresh keeps the shown conflict and its stamp";

  const std::string refusal = "notes.txt was edited after its conflict was shown, so it was left alone";
  using Resolve = std::function<void(ConflictActions&, ConflictActions::Cx&)>;
  const Resolve attempts[] = {
      [](ConflictActions& c, auto& cx) {
        c.toggle_hunk_side(0, Side::Ours, cx);
        c.mark_resolved(cx);
      },
      [](ConflictActions& c, auto& cx) { c.resolve_with_side(Side::Ours, cx); },
  };
  for (const Resolve& attempt : attempts) {
    // Undoes the choice of an earlier pass, so that `toggle_hunk_side` always starts from an
    // undecided hunk.
    f.act([](ConflictActions& c, auto& cx) { c.reset_hunk(0, cx); });
    f.act(attempt);
    // `busy_` is set inside `act`, so seeing it cleared means that this attempt has ended, not
    // that it has yet to start.
    ASSERT_TRUE(f.wait([&] { return !f.read().busy() && f.toast(ToastKind::Failure) != nullptr; }));
    EXPECT_EQ(f.toast(ToastKind::Failure)->text.view(), refusal);
    ASSERT_TRUE(f.read().open()->failure_details);
    EXPECT_EQ(*f.read().open()->failure_details, refusal);
    EXPECT_EQ(zorv_testing::read_file(m.repo.path() / "notes.txt"), "edited by hand\n");
    // The index entries are still unmerged: a refused attempt changes neither the file nor the
    // index.
    EXPECT_NE(m.repo.out({"ls-files", "-u", "--", "notes.txt"}), "");
  }

  // Opened again, the file is taken as it now is.
  f.act([](ConflictActions& c, auto& cx) { c.close(cx); });
  // The `close` before this matters, since `refresh` returns early for an open path and would keep
  // the file from before the edit.
  ASSERT_TRUE(f.open_loaded("notes.txt"));
  f.act([](ConflictActions& c, auto& cx) { c.resolve_with_side(Side::Theirs, cx); });
  ASSERT_TRUE(f.wait([&] { return f.toast(ToastKind::Success) != nullptr; }));
  EXPECT_EQ(f.toast(ToastKind::Success)->text, "Resolved notes.txt with theirs");
  EXPECT_EQ(zorv_testing::read_file(m.repo.path() / "notes.txt"), "one\nTWO theirs\nthree\n");
  // A separate wait, because the toast appears at once while the conflict closes only when the
  // reload has answered.
  ASSERT_TRUE(f.wait([&] { return !f.read().open(); })) << "the resolved path leaves the conflict view";
}

TEST(ConflictActions, StoppingTheMergeToolClearsBusyAndTheNotice) {
  MergeRepo m = three_way();
  m.repo.git({"config", "merge.tool", "waiter"});
  // The tool leaves a.txt.started beside the file and then sleeps, so the test can tell that it is
  // really running before it stops it.
  m.repo.git({"config", "mergetool.waiter.cmd", "touch \"$MERGED.started\"; sleep 60"});
  ConflictFixture f(m.repo.path());
  ASSERT_TRUE(f.open_loaded("a.txt"));
  f.act([](ConflictActions& c, auto& cx) { c.open_merge_tool("a.txt", cx); });
  EXPECT_TRUE(f.read().merge_tool_running());
  ASSERT_TRUE(f.wait([&] {
    const Toast* progress = f.toast(ToastKind::Progress);
    return progress && progress->text == "Waiting for the merge tool\u2026" &&
           std::filesystem::exists(m.repo.path() / "a.txt.started");
  }));
  // The call only asks for the stop; `busy_` falls when the run has ended, hence the wait that
  // follows.
  f.act([](ConflictActions& c, auto&) { c.cancel_merge_tool(); });
  ASSERT_TRUE(f.wait([&] { return !f.read().busy(); }));
  EXPECT_FALSE(f.read().merge_tool_running());
  ASSERT_TRUE(f.wait([&] { return f.no_toasts(); })) << "a stopped wait leaves no toast";
  EXPECT_NE(m.repo.out({"ls-files", "-u", "--", "a.txt"}), "") << "the conflict is still there";
}

// The settings' merge tool is the one opened, over a repository that names none of its own;
// without the profiles model git's "merge.tool" alone is asked and there is none.
TEST(ConflictActions, TheMergeToolOfTheSettingsResolvesTheFile) {
  MergeRepo m = three_way();
  m.repo.git({"config", "mergetool.fromsettings.cmd", "printf 'merged\\n' > \"$MERGED\""});
  // Makes git take the tool's exit code 0 as a successful merge, so it doesn't have to ask whether
  // the file was resolved.
  m.repo.git({"config", "mergetool.fromsettings.trustExitCode", "true"});
  ConflictFixture f(m.repo.path());
  ASSERT_TRUE(f.open_loaded("a.txt"));
  // No profiles are set yet, and the repository defines a command for "fromsettings" without
  // naming it as `merge.tool`.
  f.act([](ConflictActions& c, auto& cx) { c.open_merge_tool("a.txt", cx); });
  ASSERT_TRUE(f.wait([&] { return f.toast(ToastKind::Failure) != nullptr; }));
  const std::string refused = f.toast(ToastKind::Failure)->text.str();
  EXPECT_THAT(refused, HasSubstr("no merge tool is configured"));

  zorv_store::store::testing::TestDirs dirs;
  std::filesystem::create_directories(dirs.dirs.config);
  // The temporary stream is closed at the end of the statement, so the settings are fully written
  // before the store opens them.
  std::ofstream(dirs.dirs.settings_path()) << "[open_in]\nmerge_tool = \"fromsettings\"\n";
  auto store = zorv_store::store::Store::open(dirs.dirs, zorv_store::store::GitLauncher{});
  ASSERT_TRUE(store.has_value()) << store.error().message();
  auto profiles = profiles::Profiles::create(std::move(*store), f.workers, std::nullopt, f.t.app());
  // The settings have to arrive in the profiles model first; opening the tool earlier could find
  // no name and fail as before.
  ASSERT_TRUE(f.wait([&] {
    return profiles.read(f.t.app()).open_in_commands(m.repo.path()).merge_tool == std::optional<std::string>("fromsettings");
  }));
  f.act([&](ConflictActions& c, auto&) { c.set_profiles(profiles); });
  f.act([](ConflictActions& c, auto& cx) { c.open_merge_tool("a.txt", cx); });
  ASSERT_TRUE(f.wait([&] { return f.toast(ToastKind::Success) != nullptr; }));
  EXPECT_EQ(f.toast(ToastKind::Success)->text, "The merge tool closed");
  EXPECT_EQ(zorv_testing::read_file(m.repo.path() / "a.txt"), "merged\n");
  EXPECT_EQ(m.repo.out({"ls-files", "-u", "--", "a.txt"}), "") << "the tool's result is staged";
}

}  // namespace
}  // namespace zorv_app::conflicts
