/*
 * Runs the commit box: two text fields, an amend switch, and the path from pressing commit to a
 * finished or failed Git operation. commit() first has the repo's identity checked on a worker and
 * may ask about it in a sheet; commit_now() then either continues an operation in progress or
 * submits a new commit and starts two coroutines that follow its progress and its output.
 * finish_commit() or show_failure() ends the run. The busy flag in draft_ spans this whole path,
 * so each way out has to clear it. Slow work goes to workers, and the coroutines hold the box
 * weakly.
 */
#include "zorv_app/commit_box/commit_box.h"

#include <limits>
#include <utility>

#include "frame/follow.h"
#include "frame/window.h"
#include "zorv_app/actions/final_result.h"
#include "zorv_app/actions/operation_events.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/commit_box/commit_rules.h"
#include "zorv_app/commit_box/identity_guard.h"
#include "zorv_app/commit_box/output_view.h"
#include "zorv_app/commit_box/terminal_output.h"
#include "zorv_app/notice/details_text.h"
#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_git/operation/integrate/continue_operation.h"
#include "zorv_git/operation/staging/commit.h"
#include "zorv_git/repo.h"

namespace zorv_app::commit_box {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationProgress;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::sheet::Sheet;
using zorv_ui::components::sheet::SheetButtonRole;
using zorv_ui::components::sheet::NewSheetButton;
using zorv_ui::components::sheet::SheetEvent;
using zorv_ui::components::toast::ToastAction;
using zorv_ui::text_field::TextField;

namespace {

constexpr std::string_view kTarget = "zorv_app::commit_box";
constexpr std::string_view kWaitingText = "Waiting for another Git process…";

}  // namespace

// Without a store the result is an empty function, which commit() tests for before calling.
// Otherwise each lookup goes from the repo's path to a profile id to the profile, and gives
// nothing when any of these is missing.
OwnerLookup store_owner(std::optional<zorv_store::store::Store> store) {
  if (!store) return {};
  return [store = std::move(*store)](const std::filesystem::path& repo, frame::App&) -> std::optional<IdentityOwner> {
    std::shared_ptr<const zorv_store::store::Snapshot> snapshot = store.snapshot();
    if (!snapshot) return std::nullopt;
    auto listed = snapshot->repo_profiles.find(repo);
    if (listed == snapshot->repo_profiles.end()) return std::nullopt;
    for (const auto& profile : snapshot->profiles) {
      if (!profile || profile->id != listed->second) continue;
      // Both functions hold their own copy of the store, because they run later on a worker, when
      // this lookup has long returned.
      return IdentityOwner{
          profile, [store](const std::filesystem::path& path) { return store.check_identity(path); },
          [store](const std::string& id, const std::filesystem::path& path) { return store.apply_identity(id, path); }};
    }
    return std::nullopt;
  };
}

frame::Entity<CommitBox> CommitBox::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                           std::optional<frame::Entity<sidebar::RepoRefs>> refs, OwnerLookup owner,
                                           frame::Entity<Notice> notice, SubmitFn submit) {
  return app.new_entity<CommitBox>([&](Cx& cx) {
    CommitBox box;
    box.summary_ = cx.new_entity<TextField>([](TextField::Cx& fcx) {
      TextField field(fcx, false);
      field.set_placeholder("Summary");
      return field;
    });
    box.description_ = cx.new_entity<TextField>([](TextField::Cx& fcx) {
      TextField field(fcx, true);
      field.set_placeholder("Description");
      return field;
    });
    // Typing, a new repo status or changed refs can each alter what the box shows, so they all
    // just ask for a redraw.
    auto redraw = [](CommitBox&, const auto&, Cx& c) { c.notify(); };
    box.observations_.push_back(cx.observe(box.summary_, redraw));
    box.observations_.push_back(cx.observe(box.description_, redraw));
    box.observations_.push_back(cx.observe(repo, redraw));
    if (refs) box.observations_.push_back(cx.observe(*refs, redraw));
    // The entities are moved only now, after the observations above have used them.
    box.repo_ = std::move(repo);
    box.refs_ = std::move(refs);
    box.owner_ = std::move(owner);
    box.notice_ = std::move(notice);
    box.submit_ = std::move(submit);
    return box;
  });
}

MessageTexts CommitBox::message_texts(frame::App& app) const {
  return {summary_.read(app).text(), description_.read(app).text()};
}

bool CommitBox::fields_untouched(frame::App& app) const {
  return commit_box::fields_untouched(message_texts(app), draft_.prepared());
}

// Gives nothing when no IntegrateActions is attached or the attached one is gone, since it is held
// weakly.
std::optional<InProgressOperation> CommitBox::continuing(frame::App& app) const {
  if (!integrate_) return std::nullopt;
  auto actions = integrate_->upgrade();
  if (!actions) return std::nullopt;
  return commit_box::continuing(actions->read(app).in_progress());
}

bool CommitBox::integrate_running(frame::App& app) const {
  if (!integrate_) return false;
  auto actions = integrate_->upgrade();
  return actions && actions->read(app).running();
}

bool CommitBox::can_commit(frame::App& app) const {
  const auto& status = repo_.read(app).status();
  CommitGate gate;
  gate.in_progress = continuing(app);
  // A running integration counts only while there is an operation the box could continue.
  gate.integrate_running = gate.in_progress && integrate_running(app);
  gate.busy = draft_.busy();
  gate.amend = draft_.amend();
  gate.summary = summary_.read(app).text();
  // Before the first status has arrived, both counts are taken as 0.
  gate.staged = status ? status->staged : 0;
  gate.conflicted = status ? status->conflicted : 0;
  return commit_box::can_commit(gate);
}

// May give null: either no window was recorded yet, or it has been closed since. Callers have to
// handle both.
frame::Window* CommitBox::window(Cx& cx) const { return window_ ? cx.app().window(window_) : nullptr; }

void CommitBox::set_fields(const MessageTexts& texts, Cx& cx) {
  summary_.update(cx, [&](TextField& f, TextField::Cx& fcx) { f.set_text(texts.summary, fcx); });
  description_.update(cx, [&](TextField& f, TextField::Cx& fcx) { f.set_text(texts.description, fcx); });
}

void CommitBox::scroll_output_to_end() {
  // The offset is held within the content at the next layout: the largest one is the end.
  output_scroll_.set_offset({output_scroll_.offset().x, std::numeric_limits<float>::max()});
}

// Starts a commit if the gate allows it. The work may end here, in the identity sheet or in a
// worker's answer, so nothing after this call may assume that the commit has been made.
void CommitBox::commit(frame::Window& window, Cx& cx) {
  if (!can_commit(cx)) return;
  window_ = window.handle().id();
  // Set before the check is even started and held while the sheet is open, so the gate sees a busy
  // box the whole time.
  draft_.set_busy(true);
  // The previous run's output goes now; otherwise it would pass for output of this commit.
  last_output_.reset();
  failure_visible_ = false;
  cx.notify();
  const std::filesystem::path path = repo_.read(cx).path();
  std::optional<IdentityOwner> owner = owner_ ? owner_(path, cx.app()) : std::nullopt;
  // A repo without a profile has nothing to be checked against and is committed at once.
  if (!owner || !owner->profile) {
    commit_now(cx);
    return;
  }
  // The check goes to the repo's workers so that the UI thread does not wait for it. The job owns
  // copies of the function and the path.
  auto answer = actions::on_workers<std::expected<IdentityCheck, StoreError>>(
      repo_.read(cx).model()->workers(), [check = owner->check, path] { return check(path); });
  cx.spawn([answer = std::move(answer), owner = std::move(*owner)](frame::WeakEntity<CommitBox> weak,
                                                                   frame::AsyncApp async) mutable -> frame::Task<void> {
      std::optional<std::expected<IdentityCheck, StoreError>> result = co_await answer;
      IdentityCheck check;
      if (result && *result) {
        check = std::move(**result);
      } else {
        // Either the worker gave no answer or the check itself failed. Both are logged, and
        // review_identity still runs, with a default-made check, so that the box does not stay
        // busy.
        const std::string error = result ? result->error().message() : std::string("the check gave no answer");
        ZORV_WARN(kTarget, "the identity guard could not check the repo", zorv_base::log::field("error", error));
      }
      (void)weak.update(async, [&](CommitBox& self, Cx& c) { self.review_identity(check, owner, c); });
    }).detach();
}

// Commits straight away when the check found nothing to ask about. Otherwise it opens the sheet
// and returns; the commit then depends on answer_identity.
void CommitBox::review_identity(const IdentityCheck& check, const IdentityOwner& owner, Cx& cx) {
  if (check.empty()) {
    commit_now(cx);
    return;
  }
  const IdentitySheetTexts texts = identity_sheet_texts(check, *owner.profile);
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(frame::SharedString(texts.title), scx.app())
        .message(frame::SharedString(texts.message))
        .button(NewSheetButton("as-it-is", frame::SharedString(texts.as_it_is)).with_role(SheetButtonRole::Secondary),
                scx.app())
        .button(NewSheetButton("use-profile", "Use the profile's identity").with_role(SheetButtonRole::Primary),
                scx.app());
  });
  std::vector<frame::Subscription> subscriptions;
  subscriptions.push_back(cx.template subscribe<SheetEvent>(
      sheet, [](CommitBox& self, const frame::Entity<Sheet>&, const SheetEvent& e, Cx& c) { self.answer_identity(e, c); }));
  // Kept for the answer: "use-profile" needs the owner's apply function. The profile id goes along
  // as the sheet's request.
  guard_owner_ = owner;
  identity_sheet_.open(std::move(sheet), owner.profile->id, std::nullopt, std::move(subscriptions), cx.app());
  cx.notify();
}

// Ends the identity question in one of three ways: commit as it is, write the profile's identity
// and then commit, or give up.
void CommitBox::answer_identity(const SheetEvent& answer, Cx& cx) {
  if (!identity_sheet_.ask()) return;
  // Copied before the sheet is closed, because closing ends the ask it is stored in.
  const std::string profile_id = identity_sheet_.ask()->request;
  if (frame::Window* w = window(cx))
    identity_sheet_.close(*w);
  else
    identity_sheet_.ask().reset();
  // Takes the owner out, so no later answer can use it again.
  std::optional<IdentityOwner> owner = std::exchange(guard_owner_, std::nullopt);
  cx.notify();
  if (answer.kind == SheetEvent::Pressed && answer.id == frame::SharedString("as-it-is")) {
    commit_now(cx);
    return;
  }
  // The identity is written on a worker, and the commit waits for the result: git has to find the
  // new identity when it runs.
  if (answer.kind == SheetEvent::Pressed && answer.id == frame::SharedString("use-profile") && owner) {
    const std::filesystem::path path = repo_.read(cx).path();
    auto written = actions::on_workers<std::expected<void, StoreError>>(
        repo_.read(cx).model()->workers(), [apply = owner->apply, profile_id, path] { return apply(profile_id, path); });
    cx.spawn([written = std::move(written)](frame::WeakEntity<CommitBox> weak,
                                            frame::AsyncApp async) mutable -> frame::Task<void> {
        std::optional<std::expected<void, StoreError>> result = co_await written;
        (void)weak.update(async, [&](CommitBox& self, Cx& c) { self.finish_identity_write(result, c); });
      }).detach();
    return;
  }
  // Any other answer drops the commit. The fields keep their text and the box can be used again.
  draft_.set_busy(false);
}

// The outer optional is empty when the worker gave no answer; the inner result holds the store's
// own error. In both cases nothing is committed, since it would carry the identity the user chose
// to replace.
void CommitBox::finish_identity_write(const std::optional<std::expected<void, StoreError>>& result, Cx& cx) {
  if (!result) {
    show_failure("The identity was not written.", cx);
    return;
  }
  if (!*result) {
    show_failure(result->error().message(), cx);
    return;
  }
  commit_now(cx);
}

// Takes one of two paths: an operation in progress is handed to IntegrateActions, and anything
// else becomes a new commit. The fields are read here and not in commit(), since the check and the
// sheet may have taken a while.
void CommitBox::commit_now(Cx& cx) {
  const MessageTexts fields = message_texts(cx);
  if (continuing(cx.app())) {
    // The operation in progress goes on with the box's message, or with git's own when the
    // summary is blank; from here on the fields count as the box's text.
    draft_.set_busy(false);
    draft_.hand_over(fields);
    integrate::IntegrateRequest request = integrate::requests::Continue{continue_message(fields.summary, fields.description)};
    if (auto actions = integrate_->upgrade())
      actions->update(cx, [&](integrate::IntegrateActions& a, integrate::IntegrateActions::Cx& acx) {
        a.run(std::move(request), window_, acx);
      });
    cx.notify();
    return;
  }
  const bool amend = draft_.amend();
  OperationRequest request = zorv_git::operation::commit(compose_message(fields.summary, fields.description), amend);
  // A submit function given to create() takes the place of the repo's own runner.
  OperationHandle handle = submit_ ? submit_(std::move(request)) : repo_.read(cx).model()->runner()->submit(std::move(request));
  // Lets cancel_commit() reach the operation; finish_commit() clears it.
  running_ = handle.cancel;
  const std::string label = commit_progress_label(amend);
  auto weak = cx.weak_entity();
  notice_.update(cx, [&](Notice& n, Notice::Cx& ncx) {
    n.start(frame::SharedString(label), ncx);
    // The button keeps the box weakly, so a notice that outlives the box does nothing when
    // pressed.
    n.set_action(ToastAction("Show output",
                             [weak](frame::Window& w, frame::App& app) {
                               (void)weak.update(app, [&](CommitBox& self, Cx& c) { self.show_output(w, c); });
                             }),
                 ncx);
  });
  const std::string summary(zorv_base::trim_white_space(fields.summary));
  // This coroutine takes a copy of the handle and the one below takes the original by move, so
  // their order cannot be swapped.
  cx.spawn([handle, label](frame::WeakEntity<CommitBox> w, frame::AsyncApp async) mutable {
      return follow_progress(std::move(w), async, std::move(handle), std::move(label));
    }).detach();
  cx.spawn([handle = std::move(handle), summary, amend](frame::WeakEntity<CommitBox> w, frame::AsyncApp async) mutable {
      return follow_outcome(std::move(w), async, std::move(handle), std::move(summary), amend);
    }).detach();
}

// Keeps the notice's text in step with the operation: the waiting text while another process holds
// the lock, and the commit's label again afterwards.
frame::Task<void> CommitBox::follow_progress(frame::WeakEntity<CommitBox> self, frame::AsyncApp cx,
                                             OperationHandle handle, std::string label) {
  auto show = [&](CommitBox& box, Cx& c, auto progress) {
    const bool waiting = progress->kind == OperationProgress::Kind::WaitingForLock;
    const std::string text = waiting ? std::string(kWaitingText) : label;
    box.notice_.update(c, [&](Notice& n, Notice::Cx& ncx) { n.start(frame::SharedString(text), ncx); });
  };
  frame::Task<bool> following = frame::follow_newer(self, cx, handle.progress, frame::non_null, show);
  (void)co_await following;
}

// Shows the output while it grows, then reports the result. `seen` marks how much of the output
// has been cleaned: with 100 read and a new value of size 160, only the part from 100 on goes to
// the worker. Each job is awaited before the next one starts, so they can share `tail` without a
// lock.
frame::Task<void> CommitBox::follow_outcome(frame::WeakEntity<CommitBox> self, frame::AsyncApp cx,
                                            OperationHandle handle, std::string summary, bool amend) {
  // Cleaning runs on a worker: a hook can print megabytes, the UI thread only records the tail.
  auto tail = std::make_shared<OutputTail>(kOutputLines);
  std::shared_ptr<const LiveOutput> latest;
  uint64_t seen = 0;
  std::string shown;
  auto show = [&](std::string text) -> bool {
    // An unchanged text needs no new record. A false result means the box could not be updated,
    // and the coroutine then stops.
    if (text == shown) return true;
    shown = std::move(text);
    return static_cast<bool>(self.update(cx, [&](CommitBox& box, Cx& c) { box.record_live_output(shown, c); }));
  };
  while (true) {
    // Waits for more only when the latest output has been used up. A closed channel means no more
    // will come and ends the loop.
    if (!latest || seen >= latest->size()) {
      auto output = co_await frame::newer(handle.output);
      if (output.is_closed()) break;
      if (output.value) latest = std::move(output.value);
      continue;
    }
    // The job is named: a lambda with captures made inside the co_await would be destroyed twice.
    auto clean = [tail, value = latest, from = seen] {
      tail->add(value->since(from));
      return tail->text();
    };
    // The job already holds its own start in `from`, so moving `seen` here does not change what it
    // reads.
    seen = latest->size();
    frame::Task<std::string> job = cx.app().background_executor().spawn(std::move(clean));
    std::string text = co_await std::move(job);
    if (!show(std::move(text))) co_return;
    // The run loop draws before it fires timers again: the next record waits for the next frame,
    // and what arrives meanwhile is cleaned in one go.
    co_await cx.timer(frame::Duration::zero());
  }
  // The tail is finished and shown before the result is awaited, because finish_commit() looks at
  // last_output_ to tell whether anything was printed.
  tail->finish();
  if (!show(tail->text())) co_return;
  OperationHandle::Result result = co_await actions::final_result(handle);
  (void)self.update(cx, [&](CommitBox& box, Cx& c) { box.finish_commit(amend, summary, result, c); });
}

// When live_output() keeps nothing of the text, the output recorded before stays in place.
void CommitBox::record_live_output(const std::string& text, Cx& cx) {
  std::optional<std::string> kept = live_output(text);
  if (!kept) return;
  last_output_ = CommitOutput{std::make_shared<const std::string>(std::move(*kept)), false};
  scroll_output_to_end();
  cx.notify();
}

// Only asks the operation to stop. The box stays busy until the outcome arrives, and a commit that
// finishes first is still treated as a success.
void CommitBox::cancel_commit(Cx& cx) {
  if (!running_) return;
  running_->cancel();
  cx.notify();
}

// Settles the box for each outcome. Success empties the fields, while a cancelled or failed commit
// leaves the message in them for another try.
void CommitBox::finish_commit(bool amend, const std::string& summary, const OperationHandle::Result& outcome, Cx& cx) {
  running_.reset();
  if (outcome) {
    draft_.committed();
    set_fields({}, cx);
    const std::string text = commit_done_text(amend, summary);
    const bool printed = last_output_.has_value();
    notice_.update(cx, [&](Notice& n, Notice::Cx& ncx) {
      // "Show output" stays on the notice only if there is output to show.
      if (!printed) n.set_action(std::nullopt, ncx);
      n.succeed(frame::SharedString(text), ncx);
    });
    cx.emit(actions::OperationSucceeded{});
    cx.emit(ShowWorkingChanges{});
    cx.notify();
    return;
  }
  const OperationError& error = *outcome.error();
  // Cancelling was the user's own choice, so the notice is cleared rather than turned into a
  // failure.
  if (error.kind() == OperationError::Kind::Cancelled) {
    draft_.set_busy(false);
    notice_.update(cx, [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
    cx.notify();
    return;
  }
  show_failure(notice::details_text(error), cx);
}

// Also used when the identity could not be written, in which case no git operation has run and
// there is no live output.
void CommitBox::show_failure(const std::string& details, Cx& cx) {
  draft_.set_busy(false);
  std::optional<std::string> live;
  // Copied first, because last_output_ is replaced below by the combined text.
  if (last_output_) live = *last_output_->text;
  // git's answer holds everything the hooks printed: only what the output view shows is kept.
  const std::string kept =
      failure_output(live, std::string(trim_end_white_space(OutputTail::of(details, kOutputLines))));
  last_output_ = CommitOutput{std::make_shared<const std::string>(kept), true};
  failure_visible_ = true;
  scroll_output_to_end();
  notice_.update(cx, [](Notice& n, Notice::Cx& ncx) { n.fail("Commit failed", ncx); });
  cx.notify();
}

// Hides only the failure; last_output_ stays, so the output can still be opened.
void CommitBox::hide_failure(Cx& cx) {
  if (!failure_visible_) return;
  failure_visible_ = false;
  cx.notify();
}

void CommitBox::show_output(frame::Window& window, Cx& cx) {
  // One output sheet at a time; a second request leaves the open one as it is.
  if (output_sheet_) return;
  window_ = window.handle().id();
  auto weak = cx.weak_entity();
  frame::ScrollHandle scroll = output_scroll_;
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet("Commit output", scx.app())
        .child([weak, scroll](frame::Window& w, frame::App& app) { return output_view(weak, scroll, w, app); })
        .cancel_label("Close")
        .button(NewSheetButton("copy", "Copy").with_role(SheetButtonRole::Secondary), scx.app());
  });
  auto answers = cx.template subscribe<SheetEvent>(
      sheet, [](CommitBox& self, const frame::Entity<Sheet>&, const SheetEvent& e, Cx& c) { self.answer_output_sheet(e, c); });
  output_sheet_ = actions::SheetHost{std::nullopt, std::move(sheet), std::move(answers), false};
  scroll_output_to_end();
  cx.notify();
}

// Copying leaves the sheet open; any other answer closes it.
void CommitBox::answer_output_sheet(const SheetEvent& answer, Cx& cx) {
  if (answer.kind == SheetEvent::Pressed && answer.id == frame::SharedString("copy")) {
    // The clipboard gets plain text made from the recorded output.
    if (last_output_) cx.app().write_to_clipboard(frame::ClipboardItem::plain(terminal_output::plain_text(*last_output_->text)));
    return;
  }
  if (!output_sheet_) return;
  // The host is moved out before it is closed, so an answer raised by closing finds no sheet and
  // returns at the check above.
  actions::SheetHost closing = std::move(*output_sheet_);
  output_sheet_.reset();
  if (frame::Window* w = window(cx)) closing.close(*w);
  cx.notify();
}

// draft_ decides what the switch does to the texts and edits `fields` in place. It may refuse the
// change, in which case nothing here is touched. When it returns held texts, the previous commit's
// message is still needed and is read on a worker.
void CommitBox::set_amend(bool on, Cx& cx) {
  const MessageTexts before = message_texts(cx);
  MessageTexts fields = before;
  const bool was = draft_.amend();
  std::optional<MessageTexts> held = draft_.set_amend(on, fields);
  if (draft_.amend() == was) return;
  // Written back only if they differ, which spares the fields a needless reset while the user is
  // typing.
  if (fields != before) set_fields(fields, cx);
  if (held) {
    auto answer = actions::on_workers<std::expected<std::optional<std::string>, zorv_git::GitError>>(
        repo_.read(cx).model()->workers(),
        [path = repo_.read(cx).path()] { return zorv_git::GitRepo::head_message(path); });
    cx.spawn([answer = std::move(answer), held = std::move(*held)](frame::WeakEntity<CommitBox> weak,
                                                                   frame::AsyncApp async) mutable -> frame::Task<void> {
        auto result = co_await answer;
        // Three things can be absent: an answer from the worker, a readable repo, and a message.
        // Only the second is logged, and in each case the fields stay as they are.
        if (!result) co_return;
        if (!*result) {
          ZORV_WARN(kTarget, "the previous message could not be read",
                    zorv_base::log::field("error", result->error().message()));
          co_return;
        }
        if (!**result) co_return;
        (void)weak.update(async, [&](CommitBox& self, Cx& c) { self.apply_previous_message(held, ***result, c); });
      }).detach();
  }
  cx.notify();
}

// The fields may have changed while the message was being read, so draft_ gets both the texts held
// at the switch and the current ones.
void CommitBox::apply_previous_message(const MessageTexts& held, const std::string& message, Cx& cx) {
  const MessageTexts before = message_texts(cx);
  MessageTexts fields = before;
  draft_.apply_previous_message(held, message, fields);
  if (fields == before) return;
  set_fields(fields, cx);
  cx.notify();
}

// Holds the actions weakly, so the box does not keep them alive. The direct call at the end takes
// in the state they are already in, such as a merge begun earlier.
void CommitBox::attach(const frame::Entity<integrate::IntegrateActions>& integrate, Cx& cx) {
  integrate_ = integrate.downgrade();
  integrate_observation_ = cx.observe(integrate, [](CommitBox& self, const auto&, Cx& c) { self.follow_integrate(c); });
  follow_integrate(cx);
}

// Passes the state of the integration to draft_, which may change the texts and the amend switch.
// If it returns a state, the message git prepared for that operation is wanted and gets loaded.
void CommitBox::follow_integrate(Cx& cx) {
  if (!integrate_) return;
  auto actions = integrate_->upgrade();
  if (!actions) return;
  const integrate::IntegrateActions& a = actions->read(cx.app());
  IntegrateState state;
  state.operation = a.in_progress();
  if (a.rebase_step()) state.rebase_step = std::pair{a.rebase_step()->step, a.rebase_step()->total};
  state.finished = a.finished();
  const MessageTexts before = message_texts(cx);
  MessageTexts fields = before;
  const bool was_amend = draft_.amend();
  std::optional<IntegrateState> load = draft_.follow_integrate(state, fields);
  if (fields != before) set_fields(fields, cx);
  // Only a changed switch needs a redraw request; changed fields bring their own through the
  // observations made in create().
  if (draft_.amend() != was_amend) cx.notify();
  if (!load || !state.operation) return;
  auto answer = actions::on_workers<std::optional<std::string>>(
      repo_.read(cx).model()->workers(), [path = repo_.read(cx).path(), operation = *state.operation] {
        return zorv_git::operation::integrate::prepared_message(path, operation);
      });
  // The state travels with the job, so that draft_ can tell which operation the message was loaded
  // for.
  cx.spawn([answer = std::move(answer), held = *load](frame::WeakEntity<CommitBox> weak,
                                                      frame::AsyncApp async) mutable -> frame::Task<void> {
      std::optional<std::optional<std::string>> message = co_await answer;
      (void)weak.update(async, [&](CommitBox& self, Cx& c) {
        // No answer from the worker and no prepared message are treated alike; draft_ is told in
        // either case.
        self.apply_prepared_message(held, message ? *message : std::nullopt, c);
      });
    }).detach();
}

void CommitBox::apply_prepared_message(const IntegrateState& held, const std::optional<std::string>& message, Cx& cx) {
  const MessageTexts before = message_texts(cx);
  MessageTexts fields = before;
  draft_.apply_prepared_message(held, message, fields);
  if (fields == before) return;
  set_fields(fields, cx);
  cx.notify();
}

// Passes a request on to the attached actions, and does nothing when there are none or they are
// gone.
void CommitBox::run_integrate(integrate::IntegrateRequest request, frame::Window& window, Cx& cx) {
  if (!integrate_) return;
  auto actions = integrate_->upgrade();
  if (!actions) return;
  const frame::WindowId id = window.handle().id();
  actions->update(cx, [&](integrate::IntegrateActions& a, integrate::IntegrateActions::Cx& acx) {
    a.run(std::move(request), id, acx);
  });
}

// Goes through the ordinary commit(), so the gate applies here too: with nothing to commit, the
// fields are filled and no operation may start. The output sheet opens regardless.
void CommitBox::show_sample_commit(bool open_output, frame::Window& window, Cx& cx) {
  set_fields({"Cap the retry backoff", ""}, cx);
  commit(window, cx);
  if (open_output) show_output(window, cx);
}

}  // namespace zorv_app::commit_box
