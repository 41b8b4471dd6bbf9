#pragma once

// RemoteActions: the fetch, pull, push and force push of one open repository, one at a time.
// A pull first looks whether an operation is in progress, a push reads where it goes; then the
// operation runs on the repository's runner, its progress and outcome shown in the notice.
// The entity keeps the last failure for its Details sheet, holds the one sheet its flows open
// (set upstream, confirm a force push, add a remote, Details) and the push menu, and draws the
// remote bar.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/geometry.h"
#include "zorv_app/actions/ask_sheet.h"
#include "zorv_app/remotes/remote_texts.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/operation/remotes/push_target.h"
#include "zorv_git/operation/runner/runner.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/notice.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::remotes {

using zorv_git::operation::InProgressOperation;
using zorv_git::operation::OperationHandle;
using zorv_git::operation::OperationRequest;
using zorv_git::operation::PushTargetError;
using PushTargetResult = std::expected<PushTarget, PushTargetError>;

// Emitted after a successful pull, when a pull stopped on conflicts, and whenever the open
// sheet goes away.
struct WorkTreeChanged {};
struct ConflictsStarted {};
struct SheetClosed {};

// Handed from a started operation to its outcome: Skip, Armed (nothing was in progress before
// a pull: look again after a failure) or the operation that already was in progress.
enum class ConflictCheck : uint8_t {
  Merge = 0,
  Rebase,
  CherryPick,
  Revert,
  Bisect,
  ApplyPatches,
  Skip = 254,
  Armed = 255,
};
ConflictCheck conflict_check_of(std::optional<InProgressOperation> before);

// How the entity reaches git: the repository's runner and two reads on its workers, unless a
// test gives its own.
struct RemoteJobs {
  std::function<OperationHandle(OperationRequest)> submit;
  std::function<frame::OneshotReceiver<PushTargetResult>()> push_target;
  std::function<frame::OneshotReceiver<std::optional<InProgressOperation>>()> in_progress;

  static RemoteJobs of(const repo::OpenRepo& repo);
};

enum class RemoteSheetMode : uint8_t { SetUpstream = 0, ConfirmForcePush = 1, AddRemote = 2, Details = 3 };

struct AddRemoteFields {
  frame::Entity<zorv_ui::text_field::TextField> name;
  frame::Entity<zorv_ui::text_field::TextField> url;
};

struct RemoteSheet {
  RemoteSheetMode mode = RemoteSheetMode::Details;
  std::optional<PushTarget> target;       // SetUpstream, ConfirmForcePush
  std::optional<AddRemoteFields> fields;  // AddRemote
  actions::SheetHost host;
  std::vector<frame::Subscription> observers;  // of the add-remote fields
};

struct Preparing {
  std::vector<frame::Task<void>> tasks;
  std::string progress_label;
  RemoteKind kind = RemoteKind::Fetch;
};
struct Running {
  OperationHandle handle;
  std::vector<frame::Task<void>> tasks;  // progress, outcome
  std::string progress_label;
  std::string success_label;
  RemoteKind kind = RemoteKind::Fetch;
};
using RemotePhase = std::variant<std::monostate, Preparing, Running>;

class RemoteActions {
 public:
  using Cx = frame::Context<RemoteActions>;
  using Notice = zorv_ui::components::notice::Notice;
  using SheetEvent = zorv_ui::components::sheet::SheetEvent;

  static frame::Entity<RemoteActions> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                             frame::Entity<sidebar::RepoRefs> refs, frame::Entity<Notice> notice,
                                             RemoteJobs jobs = {});

  // ---- What the bar, the shell and the tests read
  const RemotePhase& phase() const { return phase_; }
  bool idle() const { return std::holds_alternative<std::monostate>(phase_); }
  // The kind of the preparing or running operation.
  std::optional<RemoteKind> busy_kind() const;
  const std::optional<RemoteSheet>& sheet() const { return sheet_; }
  const zorv_ui::components::menu::MenuAtPointer& push_menu() const { return push_menu_; }
  const std::optional<FailureDetails>& last_failure() const { return last_failure_; }
  bool active() const { return active_; }
  BranchCounts counts(frame::App& app) const;

  // ---- The common road
  void run(RemoteKind kind, frame::Window& window, Cx& cx);
  void cancel(Cx& cx);
  void set_active(bool active, Cx& cx);
  void begin_preparing(RemoteKind kind, std::string label, frame::Task<void> task, Cx& cx);
  void start(RemoteKind kind, OperationRequest request, std::string progress_label, std::string success_label,
             ConflictCheck check, Cx& cx);
  void show_progress(const zorv_git::operation::OperationProgress& progress, Cx& cx);
  void finish(const OperationHandle::Result& outcome, std::optional<InProgressOperation> after, Cx& cx);
  void open_sheet(frame::Entity<zorv_ui::components::sheet::Sheet> sheet, RemoteSheet payload, Cx& cx);
  void on_sheet_event(const SheetEvent& event, Cx& cx);
  void fail_with_details(FailureDetails details, Cx& cx);
  void show_details(Cx& cx);

  // ---- Push, pull, add remote
  void prepare_push(RemoteKind kind, Cx& cx);
  void push_target_ready(RemoteKind kind, const std::optional<PushTargetResult>& result, Cx& cx);
  void push(const PushTarget& target, bool force, Cx& cx);
  void prepare_pull(Cx& cx);
  void pull_after_check(std::optional<InProgressOperation> before, Cx& cx);
  void open_add_remote(Cx& cx);
  void add_remote(const std::string& name, const std::string& url, Cx& cx);
  void remote_added(const OperationHandle::Result& outcome, const std::string& title, Cx& cx);

  // ---- The bar
  void open_push_menu(frame::Point<float> position, frame::Window& window, Cx& cx);
  frame::AnyElement render(frame::Window& window, Cx& cx);

  // A text of git's, or made from one, as it may be shown: credentials taken out.
  std::string shown(std::string_view text, frame::App& app) const;

 private:
  RemoteActions(frame::Entity<repo::OpenRepo> repo, frame::Entity<sidebar::RepoRefs> refs, frame::Entity<Notice> notice,
                RemoteJobs jobs);
  frame::Window* window(frame::App& app) const;
  void notice_do(const std::function<void(Notice&, Notice::Cx&)>& fn, Cx& cx);
  const zorv_git::refs_view::RefsSnapshot* snapshot(frame::App& app) const;
  void close_push_menu(Cx& cx);

  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<sidebar::RepoRefs> refs_;
  frame::Entity<Notice> notice_;
  RemoteJobs jobs_;
  RemotePhase phase_;
  std::optional<RemoteSheet> sheet_;
  // Gives the keyboard back when it closes; dropped when a sheet opens.
  zorv_ui::components::menu::MenuAtPointer push_menu_;
  std::optional<FailureDetails> last_failure_;
  std::vector<frame::Task<void>> add_tasks_;  // adding a remote runs beside the phase
  bool active_ = false;
  frame::WindowId window_ = 0;
  frame::Subscription refs_observer_;
};

// Git's answer as a monospace block, one row per line.
frame::AnyElement output_lines(const std::vector<std::string>& lines, frame::App& app);

}  // namespace zorv_app::remotes
