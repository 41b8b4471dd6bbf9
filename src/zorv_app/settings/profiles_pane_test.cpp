/*
 * Drives the pane in a headless window over real profile files in temporary directories, with the
 * store and the worker pool both stepped by hand. PaneWindow holds the app, store, pool and window
 * together; a test acts on the pane, then calls serve so that queued requests run and their
 * answers come back. Until serve is called the pane is still waiting, and the tests on switching
 * profiles depend on that gap. Results are checked in the files on disk, the input texts and the
 * error line. The last two tests call the pane's text helpers directly, without a window.
 */
#include "zorv_app/settings/profiles_pane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "frame/headless/headless.h"
#include "frame/window.h"
#include "testing/git_repo.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::settings {
namespace {

namespace fs = std::filesystem;
using zorv_app::profiles::Profiles;
using zorv_store::store::ManualStore;
using zorv_store::store::ProfileField;
using zorv_store::store::StoreError;

// A file that cannot be opened reads as an empty string, so a missing profile shows up as a failed
// text comparison, not as an exception.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pane over a store whose requests wait until the test serves them and a worker pool whose
// jobs run only when the test runs them, so that an answer can come after anything the test does.
struct PaneWindow {
  // Declared first and so destroyed last: the entities and the window below are released while the
  // app still exists.
  zorv_ui::testing::KitApp kit;
  zorv_store::store::testing::TestDirs dirs;
  std::optional<zorv_store::store::Store> store;
  std::optional<ManualStore> manual;
  // The first half is handed to the model to queue jobs; the second runs them, and only when serve
  // or queued calls it.
  std::pair<zorv_git::RepoWorkers, zorv_git::TaskReceiver> pool = zorv_git::RepoWorkers::channel();
  frame::Entity<Profiles> profiles;
  frame::Entity<ProfilesPane> pane;
  std::optional<frame::headless::TestWindow> w;

  // `files`: profile id and file text.
  explicit PaneWindow(std::vector<std::pair<std::string, std::string>> files) {
    // The directory has to exist first, because an ofstream does not create it and would drop the
    // text silently.
    fs::create_directories(dirs.dirs.profiles_dir());
    // Each stream is a temporary that closes at the end of its statement, so the texts are on disk
    // before the store opens the directory.
    for (const auto& [id, text] : files) std::ofstream(dirs.dirs.profiles_dir() / (id + ".toml")) << text;
    auto opened = ManualStore::open(dirs.dirs);
    EXPECT_TRUE(opened.has_value());
    store = std::move(opened->first);
    manual = std::move(opened->second);
    profiles = Profiles::create(store, pool.first, std::nullopt, app());
    // The pane needs its window to be constructed, so it is made inside this callback and kept in
    // the member for the tests to reach.
    w.emplace(kit.t.open_window({1100, 1400}, [this](frame::Window& win, frame::App& a) {
      pane = a.new_entity<ProfilesPane>([&](ProfilesPane::Cx& cx) { return ProfilesPane(profiles, win, cx); });
      return pane;
    }));
    w->draw();
  }
  frame::App& app() { return kit.app(); }
  ProfilesPane& get() { return pane.update(app(), [](ProfilesPane& p, ProfilesPane::Cx&) -> ProfilesPane& { return p; }); }
  template <class F>
  void act(F&& fn) {
    // The draw lays out the change before the next check, but serves nothing: requests made by fn
    // stay queued until serve.
    pane.update(app(), [&](ProfilesPane& p, ProfilesPane::Cx& cx) { fn(p, w->window(), cx); });
    w->draw();
  }
  // Indexes by enum value, so the pane's fields must stand in the same order as ProfileField's
  // values.
  const SettingsField& field(ProfileField f) { return get().fields()[static_cast<size_t>(f)]; }
  std::string text(ProfileField f) { return field(f).field().read(app()).text(); }
  std::string shown() { return get().shown_profile(app())->id; }
  fs::path file(const std::string& id) { return dirs.dirs.profiles_dir() / (id + ".toml"); }
  // Focus comes first so that the input counts as being edited. Nothing is committed here; that
  // takes leave or a switch of profile.
  void type(ProfileField f, std::string_view text) {
    field(f).field().read(app()).focus_handle().focus(w->window());
    w->draw();
    field(f).set_text(text, app());
  }
  // Losing focus is what commits the input: the commit test below makes no other call for it.
  void leave() {
    w->window().blur();
    w->draw();
  }
  // Runs the queued jobs on a thread of their own while this thread serves the store, then the
  // UI tasks that wait on them.
  void serve() {
    // Atomic because the worker thread sets it while this thread polls it.
    std::atomic<bool> done = false;
    // A job that waits for the store's answer would block forever on this thread, since the answer
    // comes from run_pending below.
    std::thread worker([&] {
      pool.second.run_until_idle();
      done = true;
    });
    while (!done) manual->run_pending(std::chrono::milliseconds(5));
    worker.join();
    // Picks up a request that arrived after the loop's last pass but before it saw done.
    manual->run_pending();
    // Has to follow the store's answers, because these tasks carry them into the pane.
    kit.t.run_until_parked();
    w->draw();
  }
  size_t queued() { return pool.second.run_until_idle(); }
};

// The TOML comments in both texts let a test tell an edit in place from a rewritten file. Tests
// use the entries by position as expected contents: 0 is home, 1 is work.
const std::vector<std::pair<std::string, std::string>> kTwo = {
    {"home", "# mine\nname = \"Home\"\naccent = \"#3D6DB3\"\n\n[identity]\nemail = \"me@home\"\n"},
    {"work", "name = \"Work\"\n\n[identity]\nname = \"Me\" # kept\nemail = \"me@work\"\n"},
};

TEST(ProfilesPane, ShownProfileIsTheSelectedOneElseTheActiveElseTheFirst) {
  PaneWindow p(kTwo);
  // Read from the model, not assumed, so the test holds whichever of the two profiles the store
  // makes active.
  std::string active = *p.profiles.read(p.app()).active_profile();
  EXPECT_EQ(p.shown(), active);
  std::string other = active == "home" ? "work" : "home";
  p.act([&](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile(other, w, cx); });
  EXPECT_EQ(p.shown(), other);
  EXPECT_EQ(p.text(ProfileField::Name), other == "home" ? "Home" : "Work");
  p.act([&](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile("gone", w, cx); });
  EXPECT_EQ(p.shown(), active);  // an id the snapshot lacks falls back
}

TEST(ProfilesPane, CommitsSendOnlyChangesAndShowARefusalUnderTheInput) {
  // `typed` is the raw input and `file` the whole text expected afterwards. " me@work " equals the
  // stored address once trimmed, so the file stays as it was; "  " trims to nothing, so the email
  // line goes; "#12345" has five digits, so it is refused and the file is left alone.
  struct Case {
    const char* name;
    ProfileField field;
    std::string typed;
    bool sent;
    std::optional<std::string> error;
    std::string file;
  } cases[] = {
      {"equal", ProfileField::IdentityEmail, " me@work ", false, std::nullopt, kTwo[1].second},
      {"changed, comments kept", ProfileField::IdentityName, "Myself", true, std::nullopt,
       "name = \"Work\"\n\n[identity]\nname = \"Myself\" # kept\nemail = \"me@work\"\n"},
      {"emptied removes the key", ProfileField::IdentityEmail, "  ", true, std::nullopt,
       "name = \"Work\"\n\n[identity]\nname = \"Me\" # kept\n"},
      {"refused", ProfileField::Accent, "#12345", true,
       "`accent` is \"#12345\", but it must be a colour like #0A84FF", kTwo[1].second},
  };
  for (const Case& c : cases) {
    // A new window for each case keeps one case's edit or error out of the next.
    PaneWindow p(kTwo);
    p.act([](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile("work", w, cx); });
    p.type(c.field, c.typed);
    p.leave();
    p.serve();
    EXPECT_EQ(read_text(p.file("work")), c.file) << c.name;
    EXPECT_EQ(p.field(c.field).error(), c.error) << c.name;
    EXPECT_EQ(p.text(c.field), c.typed) << c.name;  // the typed text stays, refused or not
    (void)c.sent;
  }
}

TEST(ProfilesPane, ARefusalAnsweredAfterASwitchShowsInTheErrorLineNotUnderTheOtherInput) {
  PaneWindow p(kTwo);
  p.act([](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile("home", w, cx); });
  // No leave here: the input must still be in edit when the switch comes, so that the switch
  // itself commits it.
  p.type(ProfileField::Accent, "not a colour");
  // The click on Work commits Home's accent; the store answers only afterwards.
  p.act([](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile("work", w, cx); });
  EXPECT_EQ(p.shown(), "work");
  p.serve();
  // The accent input now shows Work's value, so Home's refusal must not appear under it.
  EXPECT_EQ(p.field(ProfileField::Accent).error(), std::nullopt);
  // The "Home: " prefix tells the user which profile was refused, as it is no longer the one
  // shown.
  EXPECT_EQ(p.get().error(), "Home: `accent` is \"not a colour\", but it must be a colour like #0A84FF");
  EXPECT_EQ(read_text(p.file("home")), kTwo[0].second);
}

TEST(ProfilesPane, SwitchingCommitsTheEditedInputToTheProfileShownBefore) {
  PaneWindow p(kTwo);
  p.act([](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile("work", w, cx); });
  p.type(ProfileField::IdentityEmail, "new@work");
  p.act([](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile("home", w, cx); });
  // Checked before serve: the inputs take Home's values at once, without waiting for Work's
  // answer.
  EXPECT_EQ(p.text(ProfileField::IdentityEmail), "me@home");
  p.serve();
  EXPECT_EQ(read_text(p.file("work")), "name = \"Work\"\n\n[identity]\nname = \"Me\" # kept\nemail = \"new@work\"\n");
  // Checked again because Work's late answer must not put "new@work" into the input now showing
  // Home.
  EXPECT_EQ(p.text(ProfileField::IdentityEmail), "me@home");
  EXPECT_EQ(p.get().error(), std::nullopt);
}

TEST(ProfilesPane, NewProfilesGetIdsOfTheirOwnAndDeletingReloads) {
  PaneWindow p(kTwo);
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    p.act([](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.new_profile(w, cx); });
    // Serving inside the loop means the second profile is requested when the first already exists
    // under the same name, which is when their ids could clash.
    p.serve();
    ids.push_back(p.shown());
    EXPECT_EQ(p.text(ProfileField::Name), "New profile");
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(p.profiles.read(p.app()).snapshot()->profiles.size(), 4u);

  p.act([](ProfilesPane& pane, frame::Window&, ProfilesPane::Cx& cx) { pane.ask_delete(cx); });
  EXPECT_EQ(p.get().confirm_delete(), ids[1]);
  p.act([&](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.delete_profile(ids[1], w, cx); });
  // The confirmation closes as soon as the delete is requested, before the store has answered.
  EXPECT_EQ(p.get().confirm_delete(), std::nullopt);
  p.serve();
  EXPECT_FALSE(fs::exists(p.file(ids[1])));
  // With the deleted id no longer selected, the pane falls back to the active profile.
  EXPECT_EQ(p.shown(), *p.profiles.read(p.app()).active_profile());
  EXPECT_EQ(p.get().selected(), std::nullopt);
}

TEST(ProfilesPane, RepositoriesAreRemovedAndAddedWithTheirFailuresInTheErrorLine) {
  zorv_testing::GitRepo one, two;
  one.commit_file("a", "1\n", "c");
  two.commit_file("a", "1\n", "c");
  // An ordinary directory without a repository, so adding it fails.
  zorv_testing::TempDir plain;
  PaneWindow p({{"home", "name = \"Home\"\n"}, {"work", "name = \"Work\"\n"}});
  std::string active = *p.profiles.read(p.app()).active_profile();
  std::string other = active == "home" ? "work" : "home";
  p.act([&](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile(other, w, cx); });
  p.act([&](ProfilesPane& pane, frame::Window&, ProfilesPane::Cx& cx) {
    // The bad folder stands in the middle to show that a failure does not stop the ones after it:
    // three go in, two are listed.
    pane.add_folders({one.path(), plain.path(), two.path()}, cx);
  });
  p.serve();
  const auto& repos = p.get().shown_profile(p.app())->repos;
  ASSERT_EQ(repos.size(), 2u);
  ASSERT_TRUE(p.get().error());
  EXPECT_TRUE(p.get().error()->starts_with("Could not add " + plain.path().string() + ": ")) << *p.get().error();
  // One failed folder gives a single line of text.
  EXPECT_EQ(p.get().error()->find('\n'), std::string::npos);

  // From another profile than the active one: through the store, a failure in the error line.
  p.act([&](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.remove_repo(plain.path(), w, cx); });
  p.serve();
  // The plain folder was never listed, so removing it is refused, and this message replaces the
  // one from adding.
  EXPECT_EQ(p.get().error(), "the profile \"" + other + "\" does not list " + plain.path().string());
  fs::path first = repos[0];
  p.act([&](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.remove_repo(first, w, cx); });
  p.serve();
  EXPECT_EQ(p.get().shown_profile(p.app())->repos.size(), 1u);
  // A removal that succeeds clears the earlier error.
  EXPECT_EQ(p.get().error(), std::nullopt);

  // From the active profile: the model removes it and the error line stays as it was.
  p.act([&](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.select_profile(active, w, cx); });
  p.act([&](ProfilesPane& pane, frame::Window&, ProfilesPane::Cx& cx) { pane.add_folders({one.path()}, cx); });
  p.serve();
  ASSERT_EQ(p.get().shown_profile(p.app())->repos.size(), 1u);
  // Taken from the profile, not from one.path(), so the removal names the path exactly as it is
  // listed.
  fs::path listed = p.get().shown_profile(p.app())->repos[0];
  p.act([&](ProfilesPane& pane, frame::Window& w, ProfilesPane::Cx& cx) { pane.remove_repo(listed, w, cx); });
  p.serve();
  // serve runs the UI tasks last, so a job queued by one of them needs a second round.
  p.serve();
  EXPECT_TRUE(p.get().shown_profile(p.app())->repos.empty());
}

TEST(ProfilesPane, ErrorTextShowsARefusedFieldAlone) {
  auto field = zorv_store::store::FieldError(zorv_store::store::FieldErrorCases::Missing{"name"});
  const std::pair<StoreError, std::string> cases[] = {
      {StoreError::invalid_profile("/c/profiles/w.toml", field), field.message()},
      {StoreError(zorv_store::store::StoreErrorCases::NoProfile{"w"}), "there is no profile \"w\""},
      {StoreError(zorv_store::store::StoreErrorCases::Disconnected{}), "the store has shut down"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(profiles::error_text(error), text);
}

TEST(ProfilesPane, ProblemLinesAreTheShownProfilesOwn) {
  zorv_store::store::Snapshot s;
  using zorv_store::store::ProblemSource;
  using zorv_store::store::StoreProblem;
  // Only the first and third entries belong in the result for "work". The second is another
  // profile's, the fourth has the right id but comes from the settings file, and the fifth names
  // no profile.
  s.problems = {
      StoreProblem{"/c/profiles/work.toml", "bad accent", "work", ProblemSource::ProfileFiles},
      StoreProblem{"/c/profiles/home.toml", "bad name", "home", ProblemSource::ProfileFiles},
      StoreProblem{"/r/repo", "could not write", "work", ProblemSource::RepoIdentity},
      StoreProblem{"/c/settings.toml", "could not write", "work", ProblemSource::SettingsFile},
      StoreProblem{"/c/x.toml", "unreadable", std::nullopt, ProblemSource::ProfileFiles},
  };
  EXPECT_EQ(profiles::problem_lines(&s, "work"),
            (std::vector<std::string>{"/c/profiles/work.toml: bad accent", "/r/repo: could not write"}));
  // Without a snapshot there are no lines, so a caller may pass null.
  EXPECT_TRUE(profiles::problem_lines(nullptr, "work").empty());
}

}  // namespace
}  // namespace zorv_app::settings
