/*
 * Moves a remote operation through one phase variant: run() leaves idle for Preparing on a push or
 * pull, or goes straight to Running on a fetch, and finish() returns to idle. Preparing waits for
 * a worker's answer, which starts the operation, opens a sheet or ends in a failure. The tasks are
 * stored in the phase, so replacing the phase drops them and whatever they would have reported. A
 * sheet's answer comes back through on_sheet_event(), which goes on to push() or add_remote().
 * Adding a remote keeps its tasks outside the phase and, if it succeeds while idle, continues with
 * a push.
 */
#include "zorv_app/remotes/remote_actions.h"

#include <fmt/format.h>

#include "frame/follow.h"
#include "frame/window.h"
#include "zorv_app/actions/operation_events.h"
#include "zorv_base/utf8.h"
#include "zorv_app/actions/final_result.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/notice/shown_git_text.h"
#include "zorv_git/operation/remotes/remote.h"

namespace zorv_app::remotes {

namespace {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationProgress;
using zorv_ui::components::sheet::NewSheetButton;
using zorv_ui::components::sheet::Sheet;
using zorv_ui::components::sheet::SheetButtonRole;
using zorv_ui::components::toast::ToastAction;
using zorv_ui::text_field::TextField;

// An example address for the URL field; no host is fixed by it.
constexpr std::string_view kUrlPlaceholder = "git@git.example.com:you/project.git";

// The parameters are taken by value because a coroutine keeps its own copies in its frame and
// still needs them after it suspends. The awaited result is ignored: the end of the operation is
// reported by follow_outcome().
frame::Task<void> follow_progress(frame::WeakEntity<RemoteActions> self, frame::AsyncApp cx, OperationHandle handle) {
  // Dereferencing progress relies on the non_null filter passed below.
  auto show = [](RemoteActions& r, RemoteActions::Cx& c, auto progress) { r.show_progress(*progress, c); };
  frame::Task<bool> following = frame::follow_newer(self, cx, handle.progress, frame::non_null, show);
  (void)co_await following;
}

// Waits for the final result and, when a pull failed that began with nothing in progress, asks
// again what is in progress now. An operation found then is put down to the pull, and finish()
// reports conflicts instead of a plain failure.
frame::Task<void> follow_outcome(frame::WeakEntity<RemoteActions> self, frame::AsyncApp cx, OperationHandle handle,
                                 ConflictCheck check,
                                 std::function<frame::OneshotReceiver<std::optional<InProgressOperation>>()> look) {
  OperationHandle::Result result = co_await actions::final_result(handle);
  std::optional<InProgressOperation> after;
  // The test of look matters because calling an empty std::function throws.
  if (check == ConflictCheck::Armed && !result && look) {
    std::optional<std::optional<InProgressOperation>> answer = co_await look();
    // The outer optional is empty when the worker gave no answer; after then stays empty too and
    // finish() shows the ordinary failure.
    if (answer) after = *answer;
  }
  (void)self.update(cx, [&](RemoteActions& r, RemoteActions::Cx& c) { r.finish(result, after, c); });
}

}  // namespace

// Armed allows the second look in follow_outcome(). An operation that was there before the pull
// must not be blamed on it, so its own value is passed instead and no second look happens.
ConflictCheck conflict_check_of(std::optional<InProgressOperation> before) {
  if (!before) return ConflictCheck::Armed;
  // The cast needs both enums to number the operations alike: a value of 2 comes out as
  // CherryPick. The values must also stay below 254, or an operation would be read as Skip or
  // Armed.
  return static_cast<ConflictCheck>(static_cast<uint8_t>(*before));
}

// Each job captures shared handles and a copy of the path rather than the repo reference, so the
// jobs can be called long after this function has returned.
RemoteJobs RemoteJobs::of(const repo::OpenRepo& repo) {
  RemoteJobs jobs;
  std::shared_ptr<repo::RepoModel> model = repo.model();
  const std::filesystem::path path = repo.path();
  jobs.submit = [runner = model->runner()](OperationRequest request) { return runner->submit(std::move(request)); };
  jobs.push_target = [workers = model->workers(), path] {
    // The path is copied once more into the inner function, which may run on a worker after the
    // outer one is gone.
    return actions::on_workers<PushTargetResult>(workers, [path] { return zorv_git::operation::push_target(path); });
  };
  jobs.in_progress = [workers = model->workers(), path] {
    return actions::on_workers<std::optional<InProgressOperation>>(workers,
                                                          [path] { return zorv_git::operation::in_progress_at(path); });
  };
  return jobs;
}

RemoteActions::RemoteActions(frame::Entity<repo::OpenRepo> repo, frame::Entity<sidebar::RepoRefs> refs,
                             frame::Entity<Notice> notice, RemoteJobs jobs)
    : repo_(std::move(repo)), refs_(std::move(refs)), notice_(std::move(notice)), jobs_(std::move(jobs)) {}

// An empty submit means the repository's own jobs fill the gaps, and a push_target or in_progress
// given alone is kept. When submit is given nothing is filled in, so the caller must also supply
// push_target for a push and in_progress for a pull: both are called unchecked.
frame::Entity<RemoteActions> RemoteActions::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                                   frame::Entity<sidebar::RepoRefs> refs, frame::Entity<Notice> notice,
                                                   RemoteJobs jobs) {
  if (!jobs.submit) {
    RemoteJobs real = RemoteJobs::of(repo.read(app));
    if (!jobs.push_target) jobs.push_target = std::move(real.push_target);
    if (!jobs.in_progress) jobs.in_progress = std::move(real.in_progress);
    jobs.submit = std::move(real.submit);
  }
  return app.new_entity<RemoteActions>([&](Cx& cx) {
    RemoteActions actions(std::move(repo), std::move(refs), std::move(notice), std::move(jobs));
    // The bar's counts follow the refs.
    actions.refs_observer_ =
        cx.observe(actions.refs_, [](RemoteActions&, const frame::Entity<sidebar::RepoRefs>&, Cx& c) { c.notify(); });
    return actions;
  });
}

// A push waiting on its sheet counts as idle here, because push_target_ready() drops the phase
// before it opens one.
std::optional<RemoteKind> RemoteActions::busy_kind() const {
  if (const auto* p = std::get_if<Preparing>(&phase_)) return p->kind;
  if (const auto* r = std::get_if<Running>(&phase_)) return r->kind;
  return std::nullopt;
}

// Null until the refs have loaded, and callers pass that on. The pointer leads into the refs
// entity, so use it at once and don't keep it across an update.
const zorv_git::refs_view::RefsSnapshot* RemoteActions::snapshot(frame::App& app) const {
  const sidebar::RepoRefs& refs = refs_.read(app);
  return refs.loaded() ? &refs.snapshot() : nullptr;
}

BranchCounts RemoteActions::counts(frame::App& app) const { return branch_counts(snapshot(app)); }

std::string RemoteActions::shown(std::string_view text, frame::App& app) const {
  return notice::shown_git_text(text, snapshot(app));
}

// Null before the first run() or Details press, while window_ is still 0. An id is kept instead of
// a pointer, so callers must check the result.
frame::Window* RemoteActions::window(frame::App& app) const { return window_ ? app.window(window_) : nullptr; }

// fn is called before this returns, which is why callers may capture their locals by reference.
void RemoteActions::notice_do(const std::function<void(Notice&, Notice::Cx&)>& fn, Cx& cx) {
  notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) { fn(n, ncx); });
}

void RemoteActions::run(RemoteKind kind, frame::Window& window, Cx& cx) {
  // Remembered even for a press that is dropped below, since on_sheet_event() needs a window to
  // close a sheet in.
  window_ = window.handle().id();
  // Repeated presses while an operation or its sheet is pending are dropped, not queued.
  if (!idle() || sheet_) return;
  // Cleared once the press is accepted; a dropped press leaves the earlier failure open to
  // Details.
  last_failure_.reset();
  switch (kind) {
    case RemoteKind::Push:
    case RemoteKind::ForcePush:
      prepare_push(kind, cx);
      return;
    case RemoteKind::Pull:
      prepare_pull(cx);
      return;
    // A fetch has no question to ask first, so it skips Preparing. It leaves the work tree alone,
    // so a failure needs no look for conflicts either.
    case RemoteKind::Fetch:
      start(kind, zorv_git::operation::fetch_all(), "Fetching…", "Fetched", ConflictCheck::Skip, cx);
      return;
  }
}

// The task is owned by the phase from here on: cancel() or the next phase drops it together with
// its answer.
void RemoteActions::begin_preparing(RemoteKind kind, std::string label, frame::Task<void> task, Cx& cx) {
  Preparing preparing;
  preparing.tasks.push_back(std::move(task));
  preparing.progress_label = label;
  preparing.kind = kind;
  phase_ = std::move(preparing);
  notice_do([&](Notice& n, Notice::Cx& ncx) { n.start(frame::SharedString(label), ncx); }, cx);
  cx.notify();
}

// Replaces whatever phase is there, so come here idle or from a Preparing phase of the same
// operation. Replacing a Running phase would drop the task that waits for its outcome, and
// finish() would never hear of it.
void RemoteActions::start(RemoteKind kind, OperationRequest request, std::string progress_label,
                          std::string success_label, ConflictCheck check, Cx& cx) {
  OperationHandle handle = jobs_.submit(std::move(request));
  Running running;
  running.tasks.push_back(cx.spawn([handle](frame::WeakEntity<RemoteActions> w, frame::AsyncApp async) {
    return follow_progress(std::move(w), async, handle);
  }));
  // look is copied out of jobs_, so the task can ask its question without reaching into the
  // entity, which may be gone by then.
  running.tasks.push_back(
      cx.spawn([handle, check, look = jobs_.in_progress](frame::WeakEntity<RemoteActions> w, frame::AsyncApp async) {
        return follow_outcome(std::move(w), async, handle, check, look);
      }));
  // Has to come before the moves below, which take progress_label away. For the same reason the
  // tasks above copied the handle first.
  notice_do([&](Notice& n, Notice::Cx& ncx) { n.start(frame::SharedString(progress_label), ncx); }, cx);
  running.handle = std::move(handle);
  running.progress_label = std::move(progress_label);
  running.success_label = std::move(success_label);
  running.kind = kind;
  // A preparing phase's task ends here.
  phase_ = std::move(running);
  cx.notify();
}

// A report that arrives when nothing is running is ignored; otherwise it would cover the final
// notice with a progress text. The text is rebuilt from the phase's own label for each report.
void RemoteActions::show_progress(const OperationProgress& progress, Cx& cx) {
  const auto* running = std::get_if<Running>(&phase_);
  if (!running) return;
  std::string text = shown(progress_text(running->progress_label, progress), cx.app());
  notice_do([&](Notice& n, Notice::Cx& ncx) { n.start(frame::SharedString(text), ncx); }, cx);
}

// Sorts an ended operation in a fixed order: success, cancelled, conflicts, failure. Since
// cancelled is tested before after, a pull the user stopped just clears the notice, even if it
// left an operation in progress.
void RemoteActions::finish(const OperationHandle::Result& outcome, std::optional<InProgressOperation> after, Cx& cx) {
  auto* running = std::get_if<Running>(&phase_);
  if (!running) {
    // An outcome after a cancelled preparation, or a second one: nothing to report.
    if (idle()) return;
    phase_ = std::monostate{};
    cx.notify();
    return;
  }
  // Copied out now because resetting the phase destroys the Running that this pointer leads to.
  const RemoteKind kind = running->kind;
  const std::string success_label = running->success_label;
  // Idle again before an event goes out, so a subscriber that answers by starting another
  // operation is not turned away.
  phase_ = std::monostate{};
  cx.notify();
  if (outcome) {
    std::string text = shown(success_text(kind, **outcome, success_label), cx.app());
    notice_do([&](Notice& n, Notice::Cx& ncx) { n.succeed(frame::SharedString(text), ncx); }, cx);
    cx.emit(actions::OperationSucceeded{});
    if (kind == RemoteKind::Pull) cx.emit(WorkTreeChanged{});
    return;
  }
  const OperationError& error = *outcome.error();
  if (error.as<OperationError::Cancelled>()) {
    notice_do([](Notice& n, Notice::Cx& ncx) { n.clear(ncx); }, cx);
    return;
  }
  // Filled when a pull found nothing in progress before it and something after it failed. No
  // failure is kept for Details here; the event lets others show the conflicts.
  if (after) {
    notice_do([&](Notice& n, Notice::Cx& ncx) { n.fail(frame::SharedString(conflicts_text(kind)), ncx); }, cx);
    cx.emit(ConflictsStarted{});
    return;
  }
  fail_with_details(failure_details(kind, error), cx);
}

// Cancelling a running operation is a request: the phase stays Running and new presses stay
// refused until the outcome arrives. If the operation still manages to succeed, finish() reports
// the success as usual.
void RemoteActions::cancel(Cx& cx) {
  if (std::holds_alternative<Preparing>(phase_)) {
    // The check's task goes with the phase, so its answer is never acted on.
    phase_ = std::monostate{};
    notice_do([](Notice& n, Notice::Cx& ncx) { n.clear(ncx); }, cx);
    cx.notify();
    return;
  }
  if (auto* running = std::get_if<Running>(&phase_)) running->handle.cancel.cancel();
}

// The phase is left alone, so a running operation carries on and still reports to the notice while
// its view is inactive.
void RemoteActions::set_active(bool active, Cx& cx) {
  active_ = active;
  if (active) return;
  push_menu_ = zorv_ui::components::menu::MenuAtPointer();
  if (sheet_) {
    // Dropped without acting on it and without moving the focus.
    sheet_.reset();
    cx.emit(SheetClosed{});
  }
  cx.notify();
}

// A sheet that cannot open is dropped with its payload, and the flow behind it ends without a
// message. For example, a force push whose target arrives after the view went inactive is never
// confirmed, so it is not made.
void RemoteActions::open_sheet(frame::Entity<Sheet> sheet, RemoteSheet payload, Cx& cx) {
  if (!active_ || sheet_) return;
  push_menu_ = zorv_ui::components::menu::MenuAtPointer();
  payload.host.sheet = sheet;
  // The subscription lives in the payload, so resetting sheet_ also ends it.
  payload.host.subscription = cx.template subscribe<SheetEvent>(
      sheet, [](RemoteActions& self, const frame::Entity<Sheet>&, const SheetEvent& e, Cx& c) {
        self.on_sheet_event(e, c);
      });
  // The keyboard moves into the sheet once it is drawn (the bar's render).
  sheet_ = std::move(payload);
  cx.notify();
}

// An event of any kind closes the sheet; a press whose id fits the sheet's mode then acts on the
// payload.
void RemoteActions::on_sheet_event(const SheetEvent& event, Cx& cx) {
  if (!sheet_) return;
  // Moved into a local so that target and fields can still be read once sheet_ is empty, and so
  // that the subscription that delivered this event lasts until the function returns.
  RemoteSheet closing = std::move(*sheet_);
  sheet_.reset();
  if (frame::Window* w = window(cx.app())) closing.host.close(*w);
  cx.emit(SheetClosed{});
  cx.notify();
  if (event.kind != SheetEvent::Pressed) return;
  const std::string_view id = event.id.view();
  switch (closing.mode) {
    case RemoteSheetMode::SetUpstream:
      if (id == "push" && closing.target) push(*closing.target, false, cx);
      return;
    case RemoteSheetMode::ConfirmForcePush:
      if (id == "confirm" && closing.target) push(*closing.target, true, cx);
      return;
    case RemoteSheetMode::AddRemote:
      if (id == "add-remote" && closing.fields) {
        // The field holds the text as typed, so the blanks around it go here: " origin " is added
        // as "origin".
        std::string name(zorv_base::trim_white_space(closing.fields->name.read(cx.app()).text()));
        std::string url(zorv_base::trim_white_space(closing.fields->url.read(cx.app()).text()));
        add_remote(name, url, cx);
      }
      return;
    case RemoteSheetMode::Details:
      return;
  }
}

// The texts pass through shown() before they are kept, so show_details() can use them as they are.
// A newer failure overwrites the older one, and a Details press opens whichever is kept at that
// moment.
void RemoteActions::fail_with_details(FailureDetails details, Cx& cx) {
  details.title = shown(details.title, cx.app());
  details.message = shown(details.message, cx.app());
  details.details = shown(details.details, cx.app());
  // Holds the entity weakly, because the notice may keep this action after the entity has gone.
  // The window of the press is recorded for closing the sheet later.
  ToastAction action("Details", [weak = cx.weak_entity()](frame::Window& w, frame::App& app) {
    (void)weak.update(app, [&](RemoteActions& self, Cx& c) {
      self.window_ = w.handle().id();
      self.show_details(c);
    });
  });
  // Uses the title before details is moved away below.
  notice_do([&](Notice& n, Notice::Cx& ncx) { n.fail_with_action(frame::SharedString(details.title), action, ncx); },
            cx);
  last_failure_ = std::move(details);
  cx.notify();
}

void RemoteActions::show_details(Cx& cx) {
  if (!last_failure_ || !active_ || sheet_) return;
  const FailureDetails& failure = *last_failure_;
  // Split into a list that the sheet's child function owns, because that function runs when the
  // sheet is drawn and last_failure_ may have changed by then.
  std::vector<std::string> lines = answer_lines(failure.details);
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(frame::SharedString(failure.title), scx.app())
        .message(frame::SharedString(failure.message))
        .cancel_label("Close")
        .child([lines](frame::Window&, frame::App& app) { return output_lines(lines, app); });
  });
  RemoteSheet payload;
  payload.mode = RemoteSheetMode::Details;
  open_sheet(std::move(sheet), std::move(payload), cx);
}

// Push and force push share this step. The target is read on a worker so that this thread does not
// wait for the repository, and kind travels along for push_target_ready().
void RemoteActions::prepare_push(RemoteKind kind, Cx& cx) {
  auto answer = jobs_.push_target();
  frame::Task<void> task = cx.spawn([answer = std::move(answer), kind](frame::WeakEntity<RemoteActions> w,
                                                                       frame::AsyncApp async) mutable -> frame::Task<void> {
    std::optional<PushTargetResult> result = co_await answer;
    (void)w.update(async, [&](RemoteActions& self, Cx& c) { self.push_target_ready(kind, result, c); });
  });
  begin_preparing(kind, "Pushing…", std::move(task), cx);
}

// Goes back to idle first because a sheet may stay open for as long as the user likes, and the
// progress notice must not stand there meanwhile.
void RemoteActions::push_target_ready(RemoteKind kind, const std::optional<PushTargetResult>& result, Cx& cx) {
  // The task that called here belongs to the phase being dropped; it ends after this update.
  phase_ = std::monostate{};
  notice_do([](Notice& n, Notice::Cx& ncx) { n.clear(ncx); }, cx);
  cx.notify();
  // No answer came from the worker: the notice is already cleared, and the press ends without a
  // message.
  if (!result) return;
  if (!*result) {
    // An error that yields no failure texts stands for a repository without a remote, which the
    // user can put right in the add-remote sheet.
    std::optional<FailureDetails> failure = push_target_failure(kind, result->error());
    if (failure) {
      fail_with_details(std::move(*failure), cx);
    } else {
      open_add_remote(cx);
    }
    return;
  }
  const PushTarget& target = **result;
  // Comes before the upstream test so that a force push is confirmed even when an upstream is set.
  if (kind == RemoteKind::ForcePush) {
    SheetTexts texts = force_push_texts(target, counts(cx.app()).behind);
    auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
      return Sheet::confirm(frame::SharedString(shown(texts.title, scx.app())),
                            frame::SharedString(shown(texts.message, scx.app())), "Force push", scx.app());
    });
    RemoteSheet payload;
    payload.mode = RemoteSheetMode::ConfirmForcePush;
    // Stored as a copy, since target refers into the result held by the calling task, which ends
    // long before the sheet is answered.
    payload.target = target;
    open_sheet(std::move(sheet), std::move(payload), cx);
    return;
  }
  // With an upstream there is nothing to ask. The push starts within the same update that dropped
  // Preparing, so no other press can slip in between.
  if (target.upstream) {
    push(target, false, cx);
    return;
  }
  SheetTexts texts = set_upstream_texts(target);
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(frame::SharedString(shown(texts.title, scx.app())), scx.app())
        .message(frame::SharedString(shown(texts.message, scx.app())))
        .button(NewSheetButton("push", "Push and set upstream").with_role(SheetButtonRole::Primary), scx.app());
  });
  RemoteSheet payload;
  payload.mode = RemoteSheetMode::SetUpstream;
  payload.target = target;
  open_sheet(std::move(sheet), std::move(payload), cx);
}

void RemoteActions::push(const PushTarget& target, bool force, Cx& cx) {
  // The ahead count has to be read before the push: with two commits ahead the success text speaks
  // of two, while a finished push brings the count to zero.
  OperationLabels labels = push_labels(target, force, counts(cx.app()).ahead);
  zorv_git::operation::BranchPush request{target.branch, target.remote, target.upstream.has_value()};
  start(force ? RemoteKind::ForcePush : RemoteKind::Push, zorv_git::operation::push(request, force),
        shown(labels.progress, cx.app()), shown(labels.success, cx.app()), ConflictCheck::Skip, cx);
}

// An unfinished merge makes a pull fail as well. Without this look beforehand, that old merge
// would be taken for one the pull had started.
void RemoteActions::prepare_pull(Cx& cx) {
  auto answer = jobs_.in_progress();
  frame::Task<void> task = cx.spawn(
      [answer = std::move(answer)](frame::WeakEntity<RemoteActions> w, frame::AsyncApp async) mutable -> frame::Task<void> {
        // An unreadable repository answers none, and the pull goes ahead.
        std::optional<std::optional<InProgressOperation>> before = co_await answer;
        (void)w.update(async, [&](RemoteActions& self, Cx& c) {
          self.pull_after_check(before ? *before : std::nullopt, c);
        });
      });
  begin_preparing(RemoteKind::Pull, "Pulling…", std::move(task), cx);
}

void RemoteActions::pull_after_check(std::optional<InProgressOperation> before, Cx& cx) {
  // Starting from any other phase would replace an operation this answer has nothing to do with.
  if (!std::holds_alternative<Preparing>(phase_)) return;
  // Worked out from the refs as they stand before the pull and kept in Running until finish()
  // needs it.
  std::string success = shown(pull_success_label(snapshot(cx.app())), cx.app());
  start(RemoteKind::Pull, zorv_git::operation::pull(), "Pulling…", std::move(success), conflict_check_of(before), cx);
}

// The two fields are shared by the sheet that draws them, the payload that on_sheet_event() reads
// and the observers below. The URL starts empty, so the button starts disabled and waits for an
// edit.
void RemoteActions::open_add_remote(Cx& cx) {
  auto name = cx.app().new_entity<TextField>([](TextField::Cx& fcx) { return TextField(fcx, false); });
  name.update(cx.app(), [](TextField& f, TextField::Cx& fcx) { f.set_text("origin", fcx); });
  auto url = cx.app().new_entity<TextField>([](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder(frame::SharedString(kUrlPlaceholder));
    return field;
  });
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet("Add a remote to push to", scx.app())
        .message("This repo has no remote yet.")
        .input(zorv_ui::components::input::TextInput(url).label("URL"), scx.app())
        .input(zorv_ui::components::input::TextInput(name).label("Name"), scx.app())
        .button(NewSheetButton("add-remote", "Add remote and push")
                    .with_role(SheetButtonRole::Primary)
                    .with_disabled(true),
                scx.app());
  });
  RemoteSheet payload;
  payload.mode = RemoteSheetMode::AddRemote;
  payload.fields = AddRemoteFields{name, url};
  // Every edit of either field decides whether the add button acts.
  auto enable = [name, url, weak_sheet = sheet.downgrade()](frame::App& app) {
    const bool ready = add_remote_ready(name.read(app).text(), url.read(app).text());
    (void)weak_sheet.update(app, [&](Sheet& s, Sheet::Cx& scx) {
      s.set_enabled("add-remote", ready);
      scx.notify();
    });
  };
  for (const auto& field : {name, url}) {
    payload.observers.push_back(
        cx.app().observe(field, [enable](const frame::Entity<TextField>&, frame::App& app) { enable(app); }));
  }
  open_sheet(std::move(sheet), std::move(payload), cx);
}

// Runs outside the phase, so a fetch may start meanwhile and cancel() does not reach it. The title
// is made now and copied into the task, because name refers to a local of the caller that is gone
// when the result arrives.
void RemoteActions::add_remote(const std::string& name, const std::string& url, Cx& cx) {
  OperationHandle handle = jobs_.submit(zorv_git::operation::add_remote(name, url));
  std::string title = shown(fmt::format("Adding {} failed", name), cx.app());
  add_tasks_.push_back(cx.spawn(
      [handle, title](frame::WeakEntity<RemoteActions> w, frame::AsyncApp async) mutable -> frame::Task<void> {
        OperationHandle::Result result = co_await actions::final_result(handle);
        (void)w.update(async, [&](RemoteActions& self, Cx& c) { self.remote_added(result, title, c); });
      }));
}

void RemoteActions::remote_added(const OperationHandle::Result& outcome, const std::string& title, Cx& cx) {
  // Sweeps the tasks of earlier adds. The one calling here is still running and so not ready;
  // erasing it would destroy the coroutine in the middle of its work, so it stays until a later
  // add.
  std::erase_if(add_tasks_, [](const frame::Task<void>& t) { return t.is_ready(); });
  // The push takes the whole road through prepare_push(), which reads the target afresh now that a
  // remote exists.
  if (outcome) {
    // A fetch or pull started while the remote was being added keeps its phase and notice.
    if (idle()) prepare_push(RemoteKind::Push, cx);
    return;
  }
  fail_with_details(FailureDetails{title, "Git did not add the remote.", add_remote_details(*outcome.error())}, cx);
}

}  // namespace zorv_app::remotes
