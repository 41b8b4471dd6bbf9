#pragma once

// What the tests of an actions entity stand on: the kit's headless app with the program's key
// bindings and the sheets' keys, repository workers, a real repository opened as the views see
// it, the toasts, the notice the entity reports through, and the runs it gave its fake runner.
// Header-only: it is the application's, and only the application's tests include it.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/actions/fake_run_testing.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_ui/components/notice.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_testing {

struct ActionsGround {
  using FakeRun = zorv_app::actions::testing::FakeRun;
  using Notice = zorv_ui::components::notice::Notice;
  using Toaster = zorv_ui::components::toast::Toaster;

  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers;
  GitRepo repo;
  std::deque<FakeRun> runs;
  frame::Entity<Toaster> toaster = Toaster::global(kit.app());
  std::optional<frame::Entity<zorv_app::repo::OpenRepo>> open_repo;
  std::optional<frame::Entity<Notice>> notice;

  explicit ActionsGround(std::vector<std::string> init_args = {},
                         zorv_git::RepoWorkers pool = zorv_git::RepoWorkers::start(2))
      : workers(std::move(pool)), repo(std::move(init_args)) {}

  frame::App& app() { return kit.app(); }

  // Binds the keys, opens the repository as the test made it, and makes the notice.
  void open_repository() {
    frame::App& a = app();
    zorv_app::commands::Keymap::install(zorv_app::commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, a);
    zorv_ui::components::sheet::Sheet::bind_keys(a);
    open_repo = zorv_app::repo::OpenRepo::create(a, zorv_app::repo::OpenRepo::open(workers, repo.path(), {}));
    notice = a.new_entity<Notice>([](Notice::Cx&) { return Notice(); });
  }

  // A runner that only records: each request becomes the last of `runs`, which the test ends.
  auto fake_submit() {
    return [this](zorv_git::operation::OperationRequest request) { return FakeRun::submit(runs, std::move(request)); };
  }

  // Runs the UI until `done`, drawing `window` every turn; false when `limit` passes first.
  bool wait_drawing(frame::headless::TestWindow& window, const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(20)) {
    return kit.t.run_until(
        [&] {
          window.draw();
          return done();
        },
        limit);
  }
};

}  // namespace zorv_testing
