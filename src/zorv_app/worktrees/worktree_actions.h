#pragma once

// WorktreeActions: adding, locking, unlocking and removing the linked worktrees of an open
// repository. Creating goes through a sheet with the new branch and the folder, whose folder
// is checked on a worker before git runs; removing asks first, and asks again more strongly
// when git refuses because of changes. Every change is a git worktree command on the
// repository's runner, reported through the entity's notice.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "zorv_app/actions/ask_sheet.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_app/worktrees/worktree_model.h"
#include "zorv_git/operation/runner/runner.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/notice.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::worktrees {

using zorv_git::operation::OperationHandle;
using zorv_git::operation::OperationRequest;
using zorv_ui::components::menu::MenuItem;

struct CreateWorktreeForm {
  std::string base_folder;
  std::string repo_name;
  std::string last_suggested_path;
  std::string last_branch;
  std::string last_path;
  WorktreeStart start;
  frame::Entity<zorv_ui::text_field::TextField> branch;
  frame::Entity<zorv_ui::text_field::TextField> path;
};
struct RemoveAsk {
  std::filesystem::path path;
  bool force = false;
};
struct FailureShown {};
using WorktreeSheet = std::variant<std::shared_ptr<CreateWorktreeForm>, RemoveAsk, FailureShown>;

struct WorktreeSubmission {
  OperationRequest request;
  std::string success;
  std::optional<std::filesystem::path> force_path;  // a plain removal, offered again with force
};

// The folder check of the create sheet, on the repository's workers.
frame::OneshotReceiver<bool> check_path_job(const zorv_git::RepoWorkers& workers, std::filesystem::path path);

// How the entity reaches git and the workers; the repository's own unless a test gives others.
struct WorktreeJobs {
  std::function<OperationHandle(OperationRequest)> submit;
  std::function<frame::OneshotReceiver<bool>(std::filesystem::path)> check_path;

  static WorktreeJobs of(const repo::OpenRepo& repo);
};

class WorktreeActions {
 public:
  using Cx = frame::Context<WorktreeActions>;
  using Notice = zorv_ui::components::notice::Notice;
  using SheetEvent = zorv_ui::components::sheet::SheetEvent;
  using Sheet = zorv_ui::components::sheet::Sheet;

  static frame::Entity<WorktreeActions> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                               frame::Entity<sidebar::RepoRefs> refs, frame::Entity<Notice> notice,
                                               WorktreeJobs jobs = {});

  const actions::AskSheet<WorktreeSheet>& sheet() const { return sheet_; }
  const frame::Entity<sidebar::RepoRefs>& refs() const { return refs_; }

  void run(const WorktreeAction& action, Cx& cx);
  void sheet_event(const SheetEvent& event, Cx& cx);
  void ask_remove(const std::filesystem::path& path, bool force, Cx& cx);
  void show_failure(const std::string& label, const std::string& text, Cx& cx);
  void open_sheet(frame::Entity<Sheet> sheet, WorktreeSheet payload, std::optional<std::string> error,
                  std::vector<frame::Subscription> subscriptions, Cx& cx);
  void submit(WorktreeSubmission submission, bool from_sheet, uint64_t generation, Cx& cx);
  void finish(const OperationHandle::Result& outcome, const std::string& label, const std::string& success,
              const std::optional<std::filesystem::path>& force_path, bool from_sheet, uint64_t generation, Cx& cx);
  void fields_changed(Cx& cx);
  void after_path_check(bool taken, uint64_t generation, WorktreeSubmission submission, const std::string& path,
                        Cx& cx);

  // The open sheet over the window; it takes the keyboard once drawn.
  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  WorktreeActions(frame::Entity<repo::OpenRepo> repo, frame::Entity<sidebar::RepoRefs> refs,
                  frame::Entity<Notice> notice, WorktreeJobs jobs)
      : repo_(std::move(repo)), refs_(std::move(refs)), notice_(std::move(notice)), jobs_(std::move(jobs)) {}
  void open_create(const WorktreeStart& start, Cx& cx);
  void confirm_create(Cx& cx);
  void close_sheet(Cx& cx);
  std::string shown(std::string_view text, frame::App& app) const;
  void notice_do(const std::function<void(Notice&, Notice::Cx&)>& fn, Cx& cx);

  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<sidebar::RepoRefs> refs_;
  frame::Entity<Notice> notice_;
  WorktreeJobs jobs_;
  actions::AskSheet<WorktreeSheet> sheet_;
  std::vector<frame::Task<void>> tasks_;
  frame::WindowId window_ = 0;
};

// One enabled entry that runs `action` on the entity.
MenuItem menu_item(std::string label, const frame::Entity<WorktreeActions>& actions, WorktreeAction action);
// The entries of a worktree's row menu.
std::vector<MenuItem> menu_items(const frame::Entity<WorktreeActions>& actions, const std::filesystem::path& path,
                                 frame::App& app);
// "Create worktree from {}…" for a local or remote branch; none for a remote's HEAD or a tag.
std::vector<MenuItem> ref_entries(const frame::Entity<WorktreeActions>& actions, bool remote, const std::string& name);
// "Create worktree at {}…" for a commit.
MenuItem create_worktree_at_item(const frame::Entity<WorktreeActions>& actions, const zorv_git::Oid& commit);

}  // namespace zorv_app::worktrees
