/*
 * Drives a store that keeps settings, UI state, a keymap and profiles in files, and checks both
 * the snapshots it publishes and the exact text left on disk. UI changes and settings saves are
 * sent without waiting for a result, so the tests flush the store before they look at their
 * effect, while profile, repository and identity calls return their outcome directly. Edits made
 * by hand reach the store through a reload, which a test either waits for with wait_for or forces
 * with reload_now. Each test has its own temporary folders, declared before the store so that they
 * outlive it.
 */
#include "zorv_store/store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "testing/git_repo.h"
#include "testing/process.h"
#include "zorv_store/store/jobs.h"
#include "zorv_store/store/store_testing.h"

namespace zorv_store::store {
namespace {

using ::testing::StartsWith;

namespace fs = std::filesystem;
using testing::TestDirs;
using testing::wait_for;
using zorv_testing::read_file;
using zorv_testing::write_file;

Store open_store(const Dirs& dirs, GitLauncher git = {}) {
  auto store = Store::open(dirs, std::move(git));
  EXPECT_TRUE(store.has_value()) << store.error().message();
  return std::move(*store);
}

// Runs a reload on the store thread now and waits until it is done.
void reload_now(const Store& store) {
  store.send([](StoreState& state) { state.reload(); });
  // A failed ASSERT returns only from this helper, so the calling test carries on after it.
  ASSERT_TRUE(store.flush());
}

// Reads a key from the repository's own config. Because of --local, a value in the user's global
// git config cannot stand in for one the store should have written. git exits with an error when
// the key is not set, which becomes nullopt here.
std::optional<std::string> local_config(const fs::path& repo, const std::string& key) {
  auto r = zorv_testing::run({"git", "-C", repo, "config", "--local", "--get", key});
  if (!r.ok()) return std::nullopt;
  // git ends the value with a newline, so "personal\n" becomes "personal".
  r.out.pop_back();
  return r.out;
}

// Returns the first problem from the given source, or null if there is none. The pointer refers
// into the snapshot's own list, so it lasts only as long as that snapshot does.
const StoreProblem* find_problem(const Snapshot& s, ProblemSource source) {
  for (const StoreProblem& p : s.problems) {
    if (p.source == source) return &p;
  }
  return nullptr;
}

TEST(Store, OpensAnEmptyFolderWithTheDefaultProfile) {
  TestDirs t;
  // Neither of these two files may count as a profile: one name starts with a dot, the other does
  // not end in .toml. The single profile and the empty problem list below show that both are
  // passed over silently.
  write_file(t.dirs.profiles_dir() / ".hidden.toml", "name = \"Hidden\"\n");
  write_file(t.dirs.profiles_dir() / "notes.txt", "");
  Store store = open_store(t.dirs);
  EXPECT_EQ(read_file(t.dirs.profile_path("personal")), profile::default_text());
  auto snap = store.snapshot();
  ASSERT_EQ(snap->profiles.size(), 1u);
  EXPECT_EQ(snap->active_profile().id, "personal");
  EXPECT_TRUE(snap->problems.empty());
  // With no keymap file the text is empty, but the pointer to it is still set.
  EXPECT_EQ(*snap->keymap_text, "");
  EXPECT_EQ(store.config_dir(), t.dirs.config);

  // Linux lists the threads of this process under /proc/self/task, and comm holds a thread's name
  // followed by a newline, hence the "\n" in the comparison. The name has 15 characters, the most
  // Linux keeps for a thread.
  auto named = [] {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      if (read_file(task.path() / "comm") == "lorvandel-store\n") return true;
    }
    return false;
  };
  // The thread names itself as it starts.
  for (int i = 0; i < 500 && !named(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 500 tries 10 ms apart, about 5 seconds, so this check decides whether
  // the name ever appeared.
  EXPECT_TRUE(named());
}

// A plain open of a FIFO for reading waits until somebody opens it for writing. The test puts
// FIFOs where the store expects its files and lets the open run on another thread, so that a hang
// becomes a failure and not a stuck test run.
TEST(Store, FifosInPlaceOfItsFilesAreProblemsAndNeverBlockTheOpen) {
  TestDirs t;
  const fs::path fifos[] = {t.dirs.settings_path(), t.dirs.state_path(), t.dirs.keymap_path(),
                            t.dirs.profile_path("work")};
  for (const fs::path& fifo : fifos) {
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
  }
  // A read that waited for a writer would never finish the open.
  auto opened = std::make_shared<std::promise<std::expected<Store, StoreError>>>();
  auto done = opened->get_future();
  // The thread is detached and owns its copy of the folders and a share of the promise. If the
  // test gives up first and returns, the thread can still finish and set its result.
  std::thread([dirs = t.dirs, opened] { opened->set_value(Store::open(dirs, {})); }).detach();
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Opening the write end wakes a reader stuck on the FIFO, and closing it gives that reader end
    // of file, so the thread can move on. O_NONBLOCK keeps this open from waiting itself: where
    // nobody reads, it returns -1 at once and the close merely fails.
    for (const fs::path& fifo : fifos) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "opening the store blocked on a FIFO";
  }
  auto store = done.get();
  ASSERT_TRUE(store.has_value()) << store.error().message();
  auto snap = store->snapshot();
  // There are four FIFOs but three sources here: the keymap's is checked below only through its
  // empty text.
  for (ProblemSource source : {ProblemSource::SettingsFile, ProblemSource::StateFile, ProblemSource::ProfileFiles}) {
    const StoreProblem* problem = find_problem(*snap, source);
    ASSERT_NE(problem, nullptr) << static_cast<int>(source);
    EXPECT_EQ(problem->message, "not a regular file");
  }
  EXPECT_EQ(find_problem(*snap, ProblemSource::SettingsFile)->path, t.dirs.settings_path());
  EXPECT_EQ(*snap->keymap_text, "");
  EXPECT_EQ(snap->settings, Settings{});
}

TEST(Store, StateOfANewerFormatIsNeverOverwritten) {
  TestDirs t;
  const std::string newer = "version = 2\nonboarded = false\n";
  write_file(t.dirs.state_path(), newer);
  {
    // The inner block destroys the store before the file is read again, so a write made while
    // closing would be caught as well.
    Store store = open_store(t.dirs);
    const StoreProblem* problem = find_problem(*store.snapshot(), ProblemSource::StateFile);
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->message, "written by a newer version (format 2); UI state will not be saved in this session");
    EXPECT_EQ(problem->path, t.dirs.state_path());
    store.update_ui_state(ui_change::SetOnboarded{});
    ASSERT_TRUE(store.flush());
    // The change still applies in memory for this session; only the saving is off, and the problem
    // stays listed to say so.
    EXPECT_TRUE(store.snapshot()->ui.onboarded);
    EXPECT_NE(find_problem(*store.snapshot(), ProblemSource::StateFile), nullptr);
  }
  EXPECT_EQ(read_file(t.dirs.state_path()), newer);
}

// A state file that does not parse is treated differently from one of a newer format: the UI state
// starts from its defaults, and the next real change replaces the broken file and clears the
// problem.
TEST(Store, UiChangesWriteTheStateAndEqualOnesDoNothing) {
  TestDirs t;
  write_file(t.dirs.state_path(), "onboarded = \n");
  Store store = open_store(t.dirs);
  EXPECT_NE(find_problem(*store.snapshot(), ProblemSource::StateFile), nullptr);
  EXPECT_EQ(store.snapshot()->ui, UiState{});

  store.update_ui_state(ui_change::SetOnboarded{});
  store.update_ui_state(ui_change::SetRecentCommands{{"repo.fetch"}});
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(t.dirs.state_path()), "version = 1\nonboarded = true\nrecent_commands = [\"repo.fetch\"]\n");
  EXPECT_EQ(find_problem(*store.snapshot(), ProblemSource::StateFile), nullptr);

  uint64_t version = store.snapshot()->version;
  // Of these two requests only the second has an effect. The store is already onboarded, and
  // "Tags" in "/r" is not collapsed by default, so together they raise the version by exactly one.
  store.update_ui_state(ui_change::SetOnboarded{});
  store.update_ui_state(ui_change::SetSectionCollapsed{"/r", "Tags", false});
  ASSERT_TRUE(store.flush());
  // Touching a repository for the first time adds its (default) state, which is published
  // but not written.
  EXPECT_EQ(store.snapshot()->version, version + 1);
  EXPECT_EQ(store.snapshot()->ui.repos.size(), 1u);
  EXPECT_EQ(read_file(t.dirs.state_path()), "version = 1\nonboarded = true\nrecent_commands = [\"repo.fetch\"]\n");
  // By now the value is already set and no repository is new, so nothing is published and the
  // version stays where it was.
  store.update_ui_state(ui_change::SetOnboarded{});
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(store.snapshot()->version, version + 1);
}

TEST(Store, ReloadPicksUpHandEditsAndKeepsTheLastGoodContents) {
  TestDirs t;
  Store store = open_store(t.dirs);
  write_file(t.dirs.settings_path(), "[appearance]\ntheme = \"dark\"\n");
  write_file(t.dirs.keymap_path(), "[graph]\ntoggle = \"g\"\n");
  write_file(t.dirs.profile_path("work"), "name = \"Work\"\n");
  // The three files may be picked up by separate reloads, so the condition names all of them;
  // waiting for just one could return a snapshot that lacks the others.
  auto snap = wait_for(store, [](const Snapshot& s) {
    return s.settings.appearance.theme == ThemeMode::Dark && !s.keymap_text->empty() && s.profiles.size() == 2;
  });
  EXPECT_EQ(snap->settings.appearance.theme, ThemeMode::Dark);
  EXPECT_EQ(*snap->keymap_text, "[graph]\ntoggle = \"g\"\n");
  ASSERT_EQ(snap->profiles.size(), 2u);
  EXPECT_EQ(snap->profiles[1]->name, "Work");
  // Held so that the check after the broken edit can compare pointers, not just contents.
  ProfilePtr work = snap->profiles[1];

  write_file(t.dirs.settings_path(), "[appearance]\ntheme = \n");
  write_file(t.dirs.profile_path("work"), "name = \"Work\"\naccent = \"blue\"\n");
  snap = wait_for(store, [](const Snapshot& s) { return s.problems.size() == 2; });
  const StoreProblem* settings = find_problem(*snap, ProblemSource::SettingsFile);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->path, t.dirs.settings_path());
  EXPECT_THAT(settings->message, StartsWith("line 2, column 9: "));
  EXPECT_EQ(snap->settings.appearance.theme, ThemeMode::Dark);
  const StoreProblem* profile = find_problem(*snap, ProblemSource::ProfileFiles);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->message, "`accent` is \"blue\", but it must be a colour like #0A84FF");
  EXPECT_EQ(profile->profile, "work");
  // The profile keeps its last good contents, as the same shared object.
  EXPECT_EQ(snap->profiles[1], work);

  fs::remove(t.dirs.settings_path());
  fs::remove(t.dirs.profile_path("work"));
  // A deleted file is not a broken one: nothing of its last contents is kept. Settings fall back
  // to their defaults and "work" disappears. With no profile file left, "personal" comes back in
  // memory only, which is why its file must not exist at the end.
  fs::remove(t.dirs.profile_path("personal"));
  snap = wait_for(store, [](const Snapshot& s) { return s.problems.empty() && s.profiles.size() == 1; });
  EXPECT_EQ(snap->settings, Settings{});
  ASSERT_EQ(snap->profiles.size(), 1u);
  EXPECT_EQ(snap->profiles[0]->id, "personal");
  EXPECT_FALSE(fs::exists(t.dirs.profile_path("personal")));
}

TEST(Store, SettingsSaves) {
  TestDirs t;
  Store store = open_store(t.dirs);
  store.save_settings(AppearanceChange{AppearanceChange::Theme{ThemeMode::Dark}});
  store.save_settings(OpenInChange{OpenInChange::Key::Editor, "zed"});
  // This counts saves as they are sent, whereas settings_saves in a snapshot counts those the
  // store has handled. Comparing the two tells whether a snapshot already includes a given save.
  EXPECT_EQ(store.settings_saves_sent(), 2u);
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(t.dirs.settings_path()),
            std::string(kSettingsHeader) + "\n[appearance]\ntheme = \"dark\"\n\n[open_in]\neditor = \"zed\"\n");
  auto snap = store.snapshot();
  EXPECT_EQ(snap->settings_saves, 2u);
  EXPECT_EQ(snap->settings.open_in.editor, "zed");

  // A save that changes nothing still publishes: the count of handled saves grew.
  store.save_settings(OpenInChange{OpenInChange::Key::Terminal, std::nullopt});
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(store.snapshot()->version, snap->version + 1);
  EXPECT_EQ(store.snapshot()->settings_saves, 3u);
}

TEST(Store, ASettingsSaveNeverOverwritesAFileItCannotParse) {
  TestDirs t;
  const std::string broken = "# half-way through an edit\n[appearance\ntheme = \"light\"\n";
  write_file(t.dirs.settings_path(), broken);
  Store store = open_store(t.dirs);
  store.save_settings(AppearanceChange{AppearanceChange::HighContrast{true}});
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(t.dirs.settings_path()), broken);
  auto snap = store.snapshot();
  EXPECT_TRUE(snap->settings.appearance.high_contrast);
  const StoreProblem* problem = find_problem(*snap, ProblemSource::SettingsFile);
  ASSERT_NE(problem, nullptr);
  EXPECT_THAT(problem->message, StartsWith("line 2, column"));
}

TEST(Store, CreatingAndDeletingProfiles) {
  TestDirs t;
  Store store = open_store(t.dirs);
  // This file never parses, yet it occupies the id "work-3", so a new profile must skip that id
  // and not overwrite the file.
  write_file(t.dirs.profile_path("work-3"), "not a profile");
  struct Case {
    const char* name;
    const char* id;
  };
  // The ids follow from the names and from what is taken. The third "Work" finds work, work-2 and
  // the file work-3 in use and gets work-4. In "Client / Work" the space, slash and space become
  // three dashes. "!!!" leaves nothing usable and falls back to "profile". The last literal is
  // split because "c" is a hex digit and would otherwise be read as part of the \x89 escape.
  const Case cases[] = {{"Work", "work"},           {"  Work ", "work-2"}, {"Work", "work-4"},
                        {"Client / Work", "client---work"}, {"!!!", "profile"}, {"\xC3\x89" "clair", "clair"}};
  for (const Case& c : cases) {
    auto id = store.create_profile(c.name);
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, c.id);
  }
  // The spaces around "  Work " are gone from the stored name too, not just from the id.
  EXPECT_EQ(read_file(t.dirs.profile_path("work-2")), "name = \"Work\"\naccent = \"#451220\"\n");
  // A tab trims to an empty name. The id falls back to "profile", which "!!!" already took, so the
  // message names profile-2, and the refusal must come before such a file is created.
  auto blank = store.create_profile("\t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), t.dirs.profile_path("profile-2").string() +
                                         " is not a valid profile: `name` is \"\", but it must be one line of text "
                                         "that is not empty");
  EXPECT_FALSE(fs::exists(t.dirs.profile_path("profile-2")));
  // Seven are the default "personal" plus the six created above; the unparsable work-3 is not
  // among them.
  EXPECT_EQ(store.snapshot()->profiles.size(), 7u);

  // A file already removed by hand is no obstacle. Both happen in one store-thread job, so the
  // reload the removal triggers cannot drop the profile first.
  std::expected<void, StoreError> after_hand_removal;
  // The job writes to a local variable by reference, so the result may be read only after the
  // flush has returned.
  store.send([&](StoreState& state) {
    fs::remove(t.dirs.profile_path("work"));
    after_hand_removal = state.delete_profile("work");
  });
  ASSERT_TRUE(store.flush());
  ASSERT_TRUE(after_hand_removal) << after_hand_removal.error().message();
  ASSERT_TRUE(store.delete_profile("work-2"));
  EXPECT_FALSE(fs::exists(t.dirs.profile_path("work-2")));
  EXPECT_EQ(store.snapshot()->profiles.size(), 5u);
  EXPECT_EQ(store.delete_profile("work").error().message(), "there is no profile \"work\"");
}

TEST(Store, AddingAndRemovingRepositories) {
  TestDirs t;
  // The repository lies under the test's home folder, which is why the profile lists it as
  // "~/src/app" further down.
  fs::path app = *t.dirs.home / "src" / "app";
  fs::create_directories(app / "sub");
  zorv_testing::run({"git", "init", "-q", app});
  Store store = open_store(t.dirs);
  // "personal" only in memory: its file is written from the default text.
  fs::remove(t.dirs.profile_path("personal"));
  reload_now(store);

  // Adding a subfolder finds the repository that contains it, so the root that comes back is app,
  // not app/sub.
  auto added = store.add_repo("personal", app / "sub");
  ASSERT_TRUE(added) << added.error().message();
  // Both sides are resolved first, since the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(fs::canonical(added->root), fs::canonical(app));
  EXPECT_FALSE(added->already_listed);
  EXPECT_FALSE(added->kept_by);
  std::string text = read_file(t.dirs.profile_path("personal"));
  EXPECT_EQ(text, profile::default_text() + "\n[[repos]]\npath = \"~/src/app\"\n");
  // Adding a repository also claims it: the profile's id is written into the repository's own git
  // config.
  EXPECT_EQ(local_config(app, "lorvandel.profile"), "personal");
  auto snap = store.snapshot();
  ASSERT_EQ(snap->profiles[0]->repos.size(), 1u);
  EXPECT_EQ(snap->repo_profiles.at(added->root), "personal");

  // Adding a listed repository again succeeds and reports that it was listed, and the profile file
  // keeps its text, so there is no second entry.
  auto again = store.add_repo("personal", app);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->already_listed);
  EXPECT_EQ(read_file(t.dirs.profile_path("personal")), text);

  zorv_testing::TempDir plain;
  auto not_repo = store.add_repo("personal", plain.path());
  ASSERT_FALSE(not_repo);
  EXPECT_EQ(not_repo.error().kind(), StoreError::Kind::GitConfig);
  EXPECT_EQ(store.add_repo("nope", app).error().message(), "there is no profile \"nope\"");

  EXPECT_EQ(store.remove_repo("personal", "/elsewhere").error().message(),
            "the profile \"personal\" does not list /elsewhere");
  // The trailing slash does not stop the path from matching its entry. Removing it also takes away
  // the blank line and the table header, so the file is back to the default text exactly.
  ASSERT_TRUE(store.remove_repo("personal", app.string() + "/"));
  EXPECT_EQ(read_file(t.dirs.profile_path("personal")), profile::default_text());
  EXPECT_TRUE(store.snapshot()->repo_profiles.empty());
}

TEST(Store, ARepositoryIsNotClaimedForAProfileWhoseFileFailedToSave) {
  TestDirs t;
  // The repository is a real one, so the only thing that can fail here is saving the profile.
  zorv_testing::GitRepo repo;
  // The writer's temporary name is too long for the file system, so the write fails.
  std::string id(240, 'p');
  write_file(t.dirs.profile_path(id), "name = \"Long\"\n");
  Store store = open_store(t.dirs);
  auto added = store.add_repo(id, repo.path());
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "could not write " + t.dirs.profile_path(id).string());
  EXPECT_EQ(read_file(t.dirs.profile_path(id)), "name = \"Long\"\n");
  // The profile must be saved before the repository is claimed. In the other order, this failure
  // would leave a repository pointing at a profile that does not list it.
  EXPECT_EQ(local_config(repo.path(), "lorvandel.profile"), std::nullopt);
  EXPECT_TRUE(store.snapshot()->repo_profiles.empty());
}

TEST(Store, SettingProfileFields) {
  TestDirs t;
  // The comment and odd spacing are there to show that an edit keeps the hand-written parts of the
  // file.
  const std::string work = "name = \"Work\"   # shown in the picker\n\n[identity]\nemail = \"a@b\"\n";
  write_file(t.dirs.profile_path("work"), work);
  Store store = open_store(t.dirs);
  // The edited text is checked as a whole profile before it is written, so a refused value leaves
  // the file as it was. Clearing the required name is refused in the same way.
  auto refused = store.set_profile_field("work", ProfileField::Accent, "red");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), t.dirs.profile_path("work").string() +
                                           " is not a valid profile: `accent` is \"red\", but it must be a colour "
                                           "like #0A84FF");
  EXPECT_EQ(read_file(t.dirs.profile_path("work")), work);
  EXPECT_EQ(store.set_profile_field("work", ProfileField::Name, std::nullopt).error().message(),
            t.dirs.profile_path("work").string() + " is not a valid profile: `name` is missing");

  // The email already has this value, so the file must keep its text to the byte.
  ASSERT_TRUE(store.set_profile_field("work", ProfileField::IdentityEmail, "a@b"));
  EXPECT_EQ(read_file(t.dirs.profile_path("work")), work);
  ASSERT_TRUE(store.set_profile_field("work", ProfileField::Accent, "#0a84ff"));
  // The new key goes after the name and before [identity]; further down it would belong to that
  // table.
  EXPECT_EQ(read_file(t.dirs.profile_path("work")),
            "name = \"Work\"   # shown in the picker\naccent = \"#0a84ff\"\n\n[identity]\nemail = \"a@b\"\n");
  // The file keeps the user's spelling "#0a84ff", while the parsed colour gives its text in
  // capitals.
  EXPECT_EQ(store.snapshot()->profiles[0]->accent.text(), "#0A84FF");

  // The onboarding's three edits: equal values are skipped, the first failure stops the rest.
  auto result = std::make_shared<JobResult>();
  ProfileFieldsJob job{store, store.snapshot()->profiles[0],
                       {{{ProfileField::Name, "Work"}, {ProfileField::IdentityEmail, "no-at-sign"},
                         {ProfileField::IdentityName, "Ada"}}},
                       result};
  // The job runs right here on the test's thread, so its result can be polled straight afterwards.
  // Name already equals "Work" and is skipped, the email is refused, and IdentityName is never
  // tried, so the name checked at the end is still unset.
  job.run();
  EXPECT_EQ(result->poll({}), std::optional<std::optional<std::string>>(
                                  "`identity.email` is \"no-at-sign\", but it must be an email address"));
  EXPECT_FALSE(store.snapshot()->profiles[0]->identity.name);
}

TEST(Store, ReloadDropsWhatPointedAtRemovedProfilesAndRepositories) {
  TestDirs t;
  write_file(t.dirs.profile_path("work"), "name = \"Work\"\n[[repos]]\npath = \"/nowhere/a\"\n");
  Store store = open_store(t.dirs);
  // "/other" is in no profile's list, yet it must survive the reload: only entries that point at
  // the profile or repository that went away are dropped.
  store.update_ui_state(ui_change::SetLoadedRepos{{"/nowhere/a", "/other"}});
  store.update_ui_state(ui_change::SetOpenRepo{"work", "/nowhere/a"});
  store.update_ui_state(ui_change::SetCloneParent{"work", "/src"});
  store.update_ui_state(ui_change::SetActiveProfile{"work"});
  store.update_ui_state(ui_change::SetSectionCollapsed{"/nowhere/a", "Tags", true});
  store.update_ui_state(ui_change::SetSectionCollapsed{"/other", "Tags", true});
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(store.snapshot()->open_repo_of("work"), fs::path("/nowhere/a"));
  // The path is no repository: the claim's failure is in the error list.
  const StoreProblem* identity = find_problem(*store.snapshot(), ProblemSource::RepoIdentity);
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(identity->path, "/nowhere/a");
  EXPECT_EQ(identity->profile, "work");

  // The file is renamed by hand: the old id and its repository go.
  fs::rename(t.dirs.profile_path("work"), t.dirs.profile_path("job"));
  write_file(t.dirs.profile_path("job"), "name = \"Job\"\n");
  reload_now(store);
  auto snap = store.snapshot();
  // Of the two loaded repositories and the two with collapsed sections only "/other" is left. The
  // open repository, the clone parent and the active profile all hung on "work", so they are gone
  // entirely.
  EXPECT_EQ(snap->ui.loaded_repos, (std::vector<fs::path>{"/other"}));
  EXPECT_TRUE(snap->ui.open_repos.empty());
  EXPECT_TRUE(snap->ui.clone_parents.empty());
  EXPECT_FALSE(snap->ui.active_profile);
  EXPECT_EQ(snap->ui.repos.size(), 1u);
  EXPECT_EQ(find_problem(*snap, ProblemSource::RepoIdentity), nullptr);
  // The clean-up is saved as well, not just published; otherwise the stale entries would return at
  // the next start.
  EXPECT_EQ(read_file(t.dirs.state_path()),
            "version = 1\nloaded_repos = [\"/other\"]\n\n[[repos]]\npath = \"/other\"\ncollapsed_sections = [\"Tags\"]\n");
}

TEST(Store, IdentityOfListedRepositories) {
  TestDirs t;
  zorv_testing::TempDir later;
  fs::path repo = later / "repo";
  // The folder exists but is not a git repository yet, so the claim made at opening fails and is
  // reported as a problem.
  fs::create_directories(repo);
  write_file(t.dirs.profile_path("work"), "name = \"Work\"\n[identity]\nemail = \"w@x\"\n[[repos]]\npath = \"" +
                                              repo.string() + "\"\n");
  Store store = open_store(t.dirs);
  ASSERT_TRUE(store.flush());
  ASSERT_NE(find_problem(*store.snapshot(), ProblemSource::RepoIdentity), nullptr);
  // An unclaimed repository has no identity to compare with, so the check succeeds with an empty
  // list.
  EXPECT_EQ(store.check_identity(repo)->size(), 0u);

  zorv_testing::run({"git", "init", "-q", repo});
  EXPECT_EQ(store.apply_identity("work", "/not/listed").error().message(),
            "the profile \"work\" does not list /not/listed");
  // Now that git has set up the folder, applying the identity makes up for the failed claim: it
  // clears the problem, writes the email and records the profile.
  ASSERT_TRUE(store.apply_identity("work", repo));
  EXPECT_EQ(find_problem(*store.snapshot(), ProblemSource::RepoIdentity), nullptr);
  EXPECT_EQ(local_config(repo, "user.email"), "w@x");
  EXPECT_EQ(store.snapshot()->repo_profiles.at(repo), "work");
  EXPECT_TRUE(store.check_identity(repo)->empty());

  // A hand edit of the identity reaches the repository at the next reload.
  write_file(t.dirs.profile_path("work"), "name = \"Work\"\n[identity]\nemail = \"new@x\"\n[[repos]]\npath = \"" +
                                              repo.string() + "\"\n");
  reload_now(store);
  EXPECT_EQ(local_config(repo, "user.email"), "new@x");
  // This changes the repository behind the store's back. The check reports such a difference as
  // the key, the value the profile wants and the value found, and does not correct it.
  zorv_testing::run({"git", "-C", repo, "config", "--local", "user.email", "drifted@x"});
  auto check = store.check_identity(repo);
  ASSERT_TRUE(check);
  EXPECT_EQ(*check, (IdentityCheck{{gitconfig::IdentityKey::UserEmail, "new@x", "drifted@x"}}));
}

TEST(Store, IdentityRequestsThatNeedNoGit) {
  TestDirs t;
  write_file(t.dirs.profile_path("work"), "name = \"Work\"\n");
  // Any git run would fail to start.
  Store store = open_store(t.dirs, GitLauncher{"zorv-no-such-git", {}});
  auto check = store.check_identity("/unclaimed");
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->empty());
  // The profile and its list are looked up before git is needed, so the errors say what is wrong
  // with the request and not that git failed to start.
  EXPECT_EQ(store.apply_identity("work", "/unlisted").error().kind(), StoreError::Kind::NotListed);
  EXPECT_EQ(store.apply_identity("nobody", "/x").error().kind(), StoreError::Kind::NoProfile);
}

// The quit's flush waits for the store only so long; what it asked for is written all the same
// once the store gets to it.
TEST(Store, QuittingSavesTheStateInTime) {
  TestDirs t;
  const std::string saved = "version = 1\n\n[layout]\nsidebar = 240\nsidebar_hidden = false\n";
  {
    // The first part uses a store with its own thread, which handles the request well within the
    // ten seconds.
    Store store = open_store(t.dirs);
    store.update_ui_state(ui_change::SetLayout{{{"sidebar", 240}}, {{"sidebar_hidden", false}}});
    EXPECT_EQ(store.flush_until(std::chrono::steady_clock::now() + std::chrono::seconds(10)), true);
    EXPECT_EQ(read_file(t.dirs.state_path()), saved);
  }
  // Without this removal the file from the first part would satisfy the last check, even if the
  // second store wrote nothing.
  std::filesystem::remove(t.dirs.state_path());
  // This store has no thread serving it: requests queue up until run_pending is called, so the
  // flush is certain to reach its deadline.
  auto opened = ManualStore::open(t.dirs);
  ASSERT_TRUE(opened);
  auto& [store, manual] = *opened;
  store.update_ui_state(ui_change::SetLayout{{{"sidebar", 240}}, {{"sidebar_hidden", false}}});
  EXPECT_EQ(store.flush_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), false)
      << "nothing serves the store's requests";
  EXPECT_FALSE(std::filesystem::exists(t.dirs.state_path()));
  // The change was queued before the flush gave up, and giving up does not withdraw it, so it is
  // written now.
  manual.run_pending();
  EXPECT_EQ(read_file(t.dirs.state_path()), saved);
}

TEST(Store, LastHandleWritesTheStateAndStopsTheThread) {
  TestDirs t;
  // The reader is declared outside the block because it has to outlive the last store handle.
  SnapshotReader reader;
  {
    Store store = open_store(t.dirs);
    reader = store.snapshots();
    // There is no flush here on purpose: destroying the last handle must itself wait until the
    // change is on disk, since the file is read right after the block.
    store.update_ui_state(ui_change::SetOnboarded{});
  }
  EXPECT_EQ(read_file(t.dirs.state_path()), "version = 1\nonboarded = true\n");
  // After the snapshots it has not seen yet, the reader learns that the cell closed.
  zorv_base::Poll<Snapshot> poll;
  // The loop ends when a wait brings no new snapshot, which may mean a closed cell or a 5 second
  // timeout; the check after it accepts only the first.
  do {
    poll = reader.wait_newer(std::chrono::seconds(5));
  } while (poll.is_value());
  EXPECT_TRUE(poll.is_closed());
}

}  // namespace
}  // namespace zorv_store::store
