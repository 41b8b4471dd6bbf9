/*
 * Drives the menu entry and the page through a git repository, worker threads and a headless app,
 * so that refs, job and notice work together. The fixture has a branch for each kind of answer,
 * and its open() asks for a page and runs the app until the notice shows a final result. Openers
 * passed in by the tests record or count calls without starting a program; one step leaves the
 * opener out to reach the real one.
 */
#include "zorv_app/pull_request/page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::pull_request {
namespace {

using zorv_ui::components::notice::Notice;
using zorv_ui::components::notice::NoticeState;

// A repository whose feature/x tracks origin/feature/x on the hosting site, never fetched:
// the remote-tracking refs are written by hand.
struct Fixture {
  // Members are destroyed in reverse order, so the entities go first, then the repository and the
  // workers, and the app last. Keep that order when adding a field.
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo repo{{"-b", "main"}};
  std::optional<frame::Entity<repo::OpenRepo>> open_repo;
  std::optional<frame::Entity<sidebar::RepoRefs>> refs;
  std::optional<frame::Entity<Notice>> notice;

  Fixture() {
    const std::string id = repo.commit_file("a.txt", "a\n", "First");
    // The address is in ssh form, while the page is expected under https. The mirror below is a
    // plain path, from which no page can be made.
    repo.git({"remote", "add", "origin", "git@github.com:owner/app.git"});
    repo.git({"remote", "add", "mirror", "/srv/mirror.git"});
    // These must exist before the branches are linked, as git refuses an upstream it cannot find.
    // One commit serves for all of them.
    for (const char* ref : {"refs/remotes/origin/main", "refs/remotes/origin/feature/x", "refs/remotes/mirror/y"})
      repo.git({"update-ref", ref, id});
    // This is how git records a remote's default branch; the tests expect main as the base of the
    // compare address.
    repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    repo.git({"branch", "-q", "feature/x"});
    repo.git({"branch", "-q", "--set-upstream-to=origin/feature/x", "feature/x"});
    repo.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
    repo.git({"branch", "-q", "y"});
    repo.git({"branch", "-q", "--set-upstream-to=mirror/y", "y"});
    repo.git({"branch", "-q", "alone"});
    frame::App& app = kit.app();
    open_repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, repo.path(), {}));
    refs = sidebar::RepoRefs::create(*open_repo, app);
    notice = app.new_entity<Notice>([](Notice::Cx&) { return Notice(); });
    // The tests read the snapshot straight away, and open_page would report each branch as not
    // local before the refs are loaded.
    EXPECT_TRUE(kit.t.run_until([&] { return refs->read(app).loaded(); }, std::chrono::seconds(20)));
  }
  const zorv_git::refs_view::RefsSnapshot& snapshot() { return refs->read(kit.app()).snapshot(); }
  std::string open(const std::string& branch, BrowserOpener opener) {
    open_page(*refs, *open_repo, *notice, branch, kit.app(), std::move(opener));
    EXPECT_TRUE(kit.t.run_until(
        [&] {
          // There may be no state yet, and a state of another kind is not the end, so the wait
          // goes on until success or failure.
          const auto& state = notice->read(kit.app()).state();
          return state && (state->kind == NoticeState::Succeeded || state->kind == NoticeState::Failed);
        },
        std::chrono::seconds(20)));
    // The text is copied before the notice is cleared. Without the clearing, the next open() would
    // take this result for its own and return at once.
    std::string text = notice->read(kit.app()).state()->text.str();
    notice->update(kit.app(), [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
    return text;
  }
};

TEST(PullRequestPage, TheMenuEntryIsDisabledWithTheReasonWhenNoPageCanBeMade) {
  Fixture f;
  struct Case {
    std::string branch;
    std::string reason;  // empty: the menu adds its enabled entry
    std::string notice;
  };
  const Case cases[] = {
      {"feature/x", "", ""},
      {"alone", "No upstream: push the branch first", "alone has no upstream: push it first"},
      {"y", "mirror is not a GitHub remote", "mirror is not a GitHub remote"},
      {"gone", "gone is not a local branch", "gone is not a local branch"},
  };
  for (const Case& c : cases) {
    auto entry = menu_entry(f.snapshot(), c.branch);
    ASSERT_EQ(entry.has_value(), !c.reason.empty()) << c.branch;
    // No entry means that a page can be made, so the checks of the disabled entry and its notice
    // do not apply.
    if (!entry) continue;
    EXPECT_EQ(entry->label, frame::SharedString("Open pull request for " + c.branch + " in browser"));
    EXPECT_TRUE(entry->disabled);
    EXPECT_EQ(entry->detail, frame::SharedString(c.reason));
    // Counts calls of the opener: open_page must stop at the missing target before it gives the
    // workers a job.
    int opened = 0;
    EXPECT_EQ(f.open(c.branch, [&](const std::string&) -> std::expected<void, zorv_base::BoxedError> {
      ++opened;
      return {};
    }), c.notice);
    EXPECT_EQ(opened, 0) << "nothing starts without a page";
  }
}

TEST(PullRequestPage, OpensTheComparePageOrSaysWhyNot) {
  Fixture f;
  // The opener is called on a worker thread. The reads of seen below take no lock, as open() has
  // by then shown the notice that follows the job.
  std::mutex lock;
  std::vector<std::string> seen;
  auto record = [&](const std::string& url) -> std::expected<void, zorv_base::BoxedError> {
    std::lock_guard guard(lock);
    seen.push_back(url);
    return {};
  };
  EXPECT_EQ(f.open("feature/x", record), "Opened feature/x on GitHub");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "https://github.com/owner/app/compare/main...feature/x?expand=1");
  EXPECT_EQ(f.open("main", record), "main is the default branch of origin: a pull request goes into it, not from it");
  // Still one address: for the default branch the job answers without calling the opener.
  EXPECT_EQ(seen.size(), 1u);

  // No opener on the PATH: the real one cannot start.
  const char* saved = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer.
  const std::string path = saved ? saved : "";
  zorv_testing::TempDir empty;
  setenv("PATH", empty.path().c_str(), 1);
  // The empty opener makes open_page fall back to open_in_browser. PATH is put back only after
  // open() returns, because the worker looks for the program while the job runs.
  const std::string text = f.open("feature/x", {});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(text, "Could not open the browser (xdg-open: " + zorv_base::io_error(ENOENT)->message() + ")");
}

}  // namespace
}  // namespace zorv_app::pull_request
