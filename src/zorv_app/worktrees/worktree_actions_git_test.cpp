// WorktreeActions with the repository's real runner: worktrees added from a branch, as a new
// branch and detached, locked, and removed by force after git refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/worktrees/worktree_actions.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::worktrees {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::sheet::Sheet;
using zorv_ui::components::sheet::SheetEvent;
using zorv_ui::text_field::TextField;

// One sequence whose later steps build on earlier ones: the lock acts on the "fresh" worktree and
// the removal on the "on-topic" one, so both must have been created first.
TEST(WorktreeActionsGit, AddsLocksAndRemovesWorktreesWithGit) {
  zorv_ui::testing::KitApp kit;
  frame::App& app = kit.app();
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo repo{{"-b", "main"}};
  // The id serves twice: as the commit the detached worktree starts from, and as the HEAD expected
  // for worktrees added at it.
  const std::string first = repo.commit_file("a.txt", "a\n", "First");
  // The branch is created but not checked out, which leaves it free for a worktree to take; git
  // refuses a branch that another worktree holds.
  repo.git({"branch", "topic"});
  zorv_testing::TempDir place;
  commands::Keymap::install(commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, app);
  Sheet::bind_keys(app);
  auto open_repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, repo.path(), {}));
  auto refs = sidebar::RepoRefs::create(open_repo, app);
  auto notice = app.new_entity<Notice>([](Notice::Cx&) { return Notice(); });
  auto actions = WorktreeActions::create(app, open_repo, refs, notice);
  auto window = kit.t.open_view({900, 600}, [&](frame::Window&, frame::App&) { return frame::div().size_full().child(actions); });
  // Draws before each test of the condition, so that the window has caught up with whatever
  // finished meanwhile, and gives up after 30 seconds.
  auto wait = [&](const std::function<bool()>& done) {
    return kit.t.run_until(
        [&] {
          window.draw();
          return done();
        },
        std::chrono::seconds(30));
  };
  auto text = [&] {
    const auto& state = notice.read(app).state();
    return state ? state->text.str() : std::string();
  };
  auto act = [&](auto fn) { actions.update(app, [&](WorktreeActions& w, WorktreeActions::Cx& cx) { fn(w, cx); }); };
  ASSERT_TRUE(wait([&] { return refs.read(app).loaded(); }));

  // Each create: the sheet for the start, the fields as given, then "create".
  auto create = [&](WorktreeStart start, std::string branch, std::filesystem::path path) {
    act([&](WorktreeActions& w, WorktreeActions::Cx& cx) {
      w.run({WorktreeAction::Kind::Create, std::move(start), {}}, cx);
    });
    // The form exists only while the create sheet is asking, so it is fetched after the action has
    // run.
    auto form = std::get<std::shared_ptr<CreateWorktreeForm>>(actions.read(app).sheet().ask()->request);
    // The branch is set before the folder, because a folder not yet edited follows the branch.
    // Setting it even when empty replaces whatever branch the sheet suggested.
    form->branch.update(app, [&](TextField& f, TextField::Cx& fcx) { f.set_text(branch, fcx); });
    form->path.update(app, [&](TextField& f, TextField::Cx& fcx) { f.set_text(path.string(), fcx); });
    act([](WorktreeActions& w, WorktreeActions::Cx& cx) { w.sheet_event({SheetEvent::Pressed, "create"}, cx); });
    // The sheet closes only once the add has succeeded; a failure would keep it open and run into
    // the timeout.
    EXPECT_TRUE(wait([&] { return !actions.read(app).sheet().ask(); })) << path;
  };
  create({WorktreeStart::Branch{"topic"}}, "", place / "on-topic");
  // The repository itself has main checked out, so this worktree needs a branch of its own,
  // starting at main.
  create({WorktreeStart::Branch{"main"}}, "fresh", place / "fresh");
  create({WorktreeStart::Commit{*zorv_git::Oid::from_hex(first)}}, "", place / "detached");
  // Notices name the folder, not the branch or the commit, so this text can only come from the
  // third create.
  ASSERT_TRUE(wait([&] { return text() == "Added worktree detached"; })) << text();
  const std::string list = repo.out({"worktree", "list", "--porcelain"});
  // Path, HEAD and branch are matched as one run of lines, which ties them to the same worktree;
  // three separate matches could come from different entries.
  EXPECT_THAT(list,
              HasSubstr("worktree " + (place / "on-topic").string() + "\nHEAD " + first + "\nbranch refs/heads/topic"));
  EXPECT_THAT(list, HasSubstr("branch refs/heads/fresh"));
  EXPECT_THAT(list, HasSubstr("worktree " + (place / "detached").string() + "\nHEAD " + first + "\ndetached"));

  act([&](WorktreeActions& w, WorktreeActions::Cx& cx) {
    w.run({WorktreeAction::Kind::Lock, std::nullopt, place / "fresh"}, cx);
  });
  ASSERT_TRUE(wait([&] { return text() == "Locked worktree fresh"; })) << text();
  EXPECT_THAT(repo.out({"worktree", "list", "--porcelain"}), HasSubstr("locked"));

  // A changed tracked file is enough for git to refuse a plain remove, which is what leads to the
  // second confirmation.
  zorv_testing::write_file(place / "on-topic" / "a.txt", "changed\n");
  act([&](WorktreeActions& w, WorktreeActions::Cx& cx) {
    w.run({WorktreeAction::Kind::Remove, std::nullopt, place / "on-topic"}, cx);
  });
  act([](WorktreeActions& w, WorktreeActions::Cx& cx) { w.sheet_event({SheetEvent::Pressed, "confirm"}, cx); });
  // Both confirmations are a RemoveAsk, so the force flag is what tells the second from the first.
  ASSERT_TRUE(wait([&] {
    const auto& ask = actions.read(app).sheet().ask();
    return ask && std::get_if<RemoveAsk>(&ask->request) && std::get<RemoveAsk>(ask->request).force;
  })) << "git refused: the forced confirmation";
  // The refused attempt must leave the folder and the changed file in place until force is
  // confirmed.
  EXPECT_TRUE(std::filesystem::exists(place / "on-topic" / "a.txt"));
  act([](WorktreeActions& w, WorktreeActions::Cx& cx) { w.sheet_event({SheetEvent::Pressed, "confirm"}, cx); });
  ASSERT_TRUE(wait([&] { return text() == "Removed worktree on-topic"; })) << text();
  EXPECT_FALSE(std::filesystem::exists(place / "on-topic"));
  // Git's own list is checked as well as the disk, since a folder deleted by other means would
  // still be registered.
  EXPECT_THAT(repo.out({"worktree", "list", "--porcelain"}), Not(HasSubstr("on-topic")));
}

}  // namespace
}  // namespace zorv_app::worktrees
