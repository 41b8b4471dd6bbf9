#pragma once

// The commit box of an open repository: a one-line summary and a description, the amend
// switch, the commit it started and the output of the last commit. A commit goes to the
// repository's operation runner; before it, the identity guard compares the repository's
// local identity with the one of the profile that owns it. Progress and outcome are reported
// through the notice the box was given, as toasts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "frame/scroll.h"
#include "zorv_app/actions/ask_sheet.h"
#include "zorv_app/commit_box/draft.h"
#include "zorv_app/commit_box/message.h"
#include "zorv_app/integrate/integrate_actions.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_git/operation/runner/runner.h"
#include "zorv_store/gitconfig/identity.h"
#include "zorv_store/store/error.h"
#include "zorv_store/store/store.h"
#include "zorv_ui/components/notice.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::commit_box {

using zorv_git::operation::InProgressOperation;
using zorv_git::operation::LiveOutput;
using zorv_git::operation::OperationHandle;
using zorv_git::operation::OperationRequest;
using zorv_store::gitconfig::IdentityCheck;
using zorv_store::store::StoreError;

// A commit succeeded: the repository's selection moves to the uncommitted changes.
struct ShowWorkingChanges {};

// The output of the last commit: live while it runs, the failure's details once it failed;
// its last kOutputLines lines, as OutputTail keeps them.
struct CommitOutput {
  std::shared_ptr<const std::string> text;
  bool failed = false;
};

// The profile that owns the repository and the store requests the identity guard makes of
// it. Both requests block until the store answers; they run on the repository's workers.
struct IdentityOwner {
  zorv_store::profile::ProfilePtr profile;
  std::function<std::expected<IdentityCheck, StoreError>(const std::filesystem::path& repo)> check;
  std::function<std::expected<void, StoreError>(const std::string& profile_id, const std::filesystem::path& repo)>
      apply;
};
// Who owns a repository now; none skips the guard.
using OwnerLookup = std::function<std::optional<IdentityOwner>(const std::filesystem::path& repo, frame::App& app)>;

// The owner as the store's snapshot has it: none without a store or when no profile lists
// the repository.
OwnerLookup store_owner(std::optional<zorv_store::store::Store> store);

// Hands a commit to a runner; the repository's own runner unless a test gives another.
using SubmitFn = std::function<OperationHandle(OperationRequest)>;

class CommitBox {
 public:
  using Cx = frame::Context<CommitBox>;

  static constexpr size_t kOutputLines = 1000;

  static frame::Entity<CommitBox> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                         std::optional<frame::Entity<sidebar::RepoRefs>> refs, OwnerLookup owner,
                                         frame::Entity<zorv_ui::components::notice::Notice> notice,
                                         SubmitFn submit = {});

  // ---- What the view and the tests read
  const frame::Entity<zorv_ui::text_field::TextField>& summary() const { return summary_; }
  const frame::Entity<zorv_ui::text_field::TextField>& description() const { return description_; }
  MessageTexts message_texts(frame::App& app) const;
  bool fields_untouched(frame::App& app) const;
  bool amend() const { return draft_.amend(); }
  bool busy() const { return draft_.busy(); }
  // A commit of this box is in the runner (not only in the identity guard).
  bool commit_running() const { return running_.has_value(); }
  bool failure_visible() const { return failure_visible_; }
  const std::optional<CommitOutput>& last_output() const { return last_output_; }
  const frame::ScrollHandle& output_scroll() const { return output_scroll_; }
  const std::optional<actions::SheetHost>& output_sheet() const { return output_sheet_; }
  const actions::AskSheet<std::string>& identity_sheet() const { return identity_sheet_; }
  float height() const { return height_; }
  float mono_char_width() const { return mono_char_width_; }
  // The operation the commit button continues (none, or a bisect, gives nothing).
  std::optional<InProgressOperation> continuing(frame::App& app) const;
  bool integrate_running(frame::App& app) const;

  // ---- The operation in progress
  // Follows the repository's integrate actions for the life of the box.
  void attach(const frame::Entity<integrate::IntegrateActions>& integrate, Cx& cx);
  void follow_integrate(Cx& cx);
  void apply_prepared_message(const IntegrateState& held, const std::optional<std::string>& message, Cx& cx);
  // The Abort and Skip buttons; dropped without integrate actions.
  void run_integrate(integrate::IntegrateRequest request, frame::Window& window, Cx& cx);

  // ---- The flow
  bool can_commit(frame::App& app) const;
  void commit(frame::Window& window, Cx& cx);
  void commit_now(Cx& cx);
  // Stops the running commit; its outcome then only clears the progress.
  void cancel_commit(Cx& cx);
  void show_failure(const std::string& details, Cx& cx);
  void show_output(frame::Window& window, Cx& cx);
  void answer_output_sheet(const zorv_ui::components::sheet::SheetEvent& answer, Cx& cx);
  void answer_identity(const zorv_ui::components::sheet::SheetEvent& answer, Cx& cx);
  void review_identity(const IdentityCheck& check, const IdentityOwner& owner, Cx& cx);
  void finish_identity_write(const std::optional<std::expected<void, StoreError>>& result, Cx& cx);
  void record_live_output(const std::string& text, Cx& cx);
  void finish_commit(bool amend, const std::string& summary, const OperationHandle::Result& outcome, Cx& cx);
  void set_amend(bool on, Cx& cx);
  void hide_failure(Cx& cx);
  // The start-up aid: the sample summary, a commit, then the output sheet when asked.
  void show_sample_commit(bool open_output, frame::Window& window, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  CommitBox() = default;

  void set_fields(const MessageTexts& texts, Cx& cx);
  void apply_previous_message(const MessageTexts& held, const std::string& message, Cx& cx);
  void scroll_output_to_end();
  frame::Window* window(Cx& cx) const;

  static frame::Task<void> follow_progress(frame::WeakEntity<CommitBox> self, frame::AsyncApp cx,
                                           OperationHandle handle, std::string label);
  static frame::Task<void> follow_outcome(frame::WeakEntity<CommitBox> self, frame::AsyncApp cx,
                                          OperationHandle handle, std::string summary, bool amend);

  frame::Entity<zorv_ui::text_field::TextField> summary_;
  frame::Entity<zorv_ui::text_field::TextField> description_;
  frame::Entity<repo::OpenRepo> repo_;
  std::optional<frame::Entity<sidebar::RepoRefs>> refs_;
  frame::Entity<zorv_ui::components::notice::Notice> notice_;
  OwnerLookup owner_;
  SubmitFn submit_;
  CommitDraft draft_;
  bool failure_visible_ = false;
  std::optional<CommitOutput> last_output_;
  std::optional<zorv_git::cli::CancelSender> running_;
  frame::ScrollHandle output_scroll_;
  std::optional<actions::SheetHost> output_sheet_;
  actions::AskSheet<std::string> identity_sheet_;  // holds the owning profile's id
  std::optional<IdentityOwner> guard_owner_;       // the owner the open guard asked
  float height_ = 0;
  float mono_char_width_ = 7.2f;
  frame::WindowId window_ = 0;
  std::optional<frame::WeakEntity<integrate::IntegrateActions>> integrate_;
  frame::Subscription integrate_observation_;
  std::vector<frame::Subscription> observations_;
};

}  // namespace zorv_app::commit_box
