/*
 * Runs the integrate operations of one repository and keeps the state its banners, menus and
 * sheets are drawn from. A request is routed first: it is submitted at once, put to the user in a
 * sheet, or prepared by a worker job whose result comes back through a weak handle. All of these
 * paths end in one submit step, which allows a single operation at a time, and a coroutine then
 * follows it to its outcome. A second coroutine rereads git's in-progress state after each
 * refresh. State changes only inside entity updates, each followed by a notify where the drawing
 * depends on it.
 */
#include "zorv_app/integrate/integrate_actions.h"

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/follow.h"
#include "frame/window.h"
#include "zorv_app/actions/final_result.h"
#include "zorv_app/integrate/drop_menu.h"
#include "zorv_app/integrate/outcome.h"
#include "zorv_app/integrate/slot_wait.h"
#include "zorv_git/operation/branches/branch_helpers.h"
#include "zorv_git/operation/integrate/continue_operation.h"
#include "zorv_git/operation/integrate/rebase_plan.h"
#include "zorv_git/operation/view_jobs/view_job.h"

namespace zorv_app::integrate {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationHandle;
using zorv_git::operation::start_view_job;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::sheet::Sheet;
using zorv_ui::components::sheet::SheetEvent;
using zorv_ui::components::toast::ToastAction;
namespace git = zorv_git::operation::integrate;

namespace {
using ContinuePrepared = std::expected<std::optional<OperationRequest>, zorv_git::GitError>;
}

frame::Entity<IntegrateActions> IntegrateActions::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                                         frame::Entity<sidebar::RepoRefs> refs,
                                                         frame::Entity<Notice> notice,
                                                         std::optional<RefreshReader> refresh) {
  return app.new_entity<IntegrateActions>([&](Cx& cx) {
    IntegrateActions self;
    // Must come before `repo` is moved into the member below, as the default reader is taken from
    // it. A caller that passes its own reader decides when the in-progress state is reread.
    RefreshReader reader = refresh ? std::move(*refresh) : repo.read(app).model()->refresher()->reader();
    // The repository may notify for many reasons, so only a changed conflict count passes the
    // redraw on. A status that has not been read counts as 0 conflicts.
    self.repo_observation_ = cx.observe(repo, [](IntegrateActions& s, const frame::Entity<repo::OpenRepo>& r, Cx& c) {
      const auto& status = r.read(c).status();
      const uint64_t conflicts = status ? status->conflicted : 0;
      if (conflicts == s.conflicts_) return;
      s.conflicts_ = conflicts;
      c.notify();
    });
    self.repo_ = std::move(repo);
    self.refs_ = std::move(refs);
    self.notice_ = std::move(notice);
    // The loop gets a weak handle, so that watching does not itself keep this entity alive.
    self.watch_ = cx.spawn([reader = std::move(reader)](frame::WeakEntity<IntegrateActions> weak,
                                                         frame::AsyncApp async) mutable {
      return watch_in_progress(std::move(weak), async, std::move(reader));
    });
    return self;
  });
}

RouteState IntegrateActions::route_state(frame::App& app) const {
  RouteState state;
  const sidebar::RepoRefs& refs = refs_.read(app);
  // Until the refs are loaded the head keeps its default value, and routing has to do with that.
  if (refs.loaded()) state.head = refs.snapshot().head;
  state.running = running_;
  state.in_progress = state_.operation;
  return state;
}

std::optional<std::string> IntegrateActions::busy_reason() const {
  return integrate::busy_reason(running_, state_.operation);
}

std::string IntegrateActions::current_branch_name(frame::App& app) const {
  return integrate::current_branch_name(route_state(app).head);
}

void IntegrateActions::run(IntegrateRequest request, frame::WindowId window, Cx& cx) {
  // Routing sees the state as it is now. The routes that start a worker job come back later, and
  // submit checks `running_` again then.
  Route routed = route(request, route_state(cx.app()));
  const repo::RepoModel& model = *repo_.read(cx).model();
  // The jobs run after this call has returned, so they capture the path and their arguments by
  // value.
  const std::filesystem::path path = model.path();
  auto weak = cx.weak_entity();
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, routes::Submit>) {
          submit(std::move(r.run), cx);
        } else if constexpr (std::is_same_v<R, routes::Ask>) {
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            return Sheet::confirm(frame::SharedString(r.title), frame::SharedString(r.message),
                                  frame::SharedString(r.confirm), scx.app());
          });
          // Only the run is set, without a rebase target, so pressing the button closes the sheet
          // and submits.
          open_ask(std::move(sheet), AskRequest{std::move(r.run), std::nullopt, std::nullopt}, std::nullopt, window, cx);
        } else if constexpr (std::is_same_v<R, routes::CheckHardReset>) {
          // Counts the commits that the reset would leave behind before asking, so that the
          // question can mention them.
          auto slot = start_view_job(model.workers(), [path, commit = r.commit] {
            return git::commits_left_behind(path, commit);
          });
          cx.app().spawn([weak, slot, commit = r.commit, window](frame::AsyncApp async) -> frame::Task<void> {
            auto lost = co_await wait_slot(slot);
            (void)weak.update(async, [&](IntegrateActions& s, Cx& c) {
              // `lost` is nested: the outer level is empty when the job gave no result, the inner
              // one when the count is unknown. Both reach the question as no count.
              s.ask_hard_reset(commit, lost ? *lost : std::nullopt, window, c);
            });
          }).detach();
        } else if constexpr (std::is_same_v<R, routes::LoadRebasePlan>) {
          // The list is read with a limit, and show_rebase_plan refuses a result that was cut off
          // by it.
          auto slot = start_view_job(model.workers(), [path, target = r.target] {
            return zorv_git::operation::rebase_candidates(path, target, zorv_git::operation::kRebaseCandidateLimit);
          });
          cx.app().spawn([weak, slot, target = r.target, window](frame::AsyncApp async) -> frame::Task<void> {
            auto commits = co_await wait_slot(slot);
            (void)weak.update(async, [&](IntegrateActions& s, Cx& c) {
              s.show_rebase_plan(target, commits ? *commits : std::nullopt, window, c);
            });
          }).detach();
        } else if constexpr (std::is_same_v<R, routes::WriteMessage>) {
          // Continuing with a message takes two steps: the job prepares the request on a worker,
          // and finish_continue_prepare submits what it returns.
          auto slot = start_view_job(model.workers(), [path, op = r.operation, message = r.message] {
            return git::continue_with_message(path, op, message);
          });
          cx.app().spawn([weak, slot, op = r.operation](frame::AsyncApp async) -> frame::Task<void> {
            auto prepared = co_await wait_slot(slot);
            (void)weak.update(async, [&](IntegrateActions& s, Cx& c) { s.finish_continue_prepare(op, prepared, c); });
          }).detach();
        }
      },
      routed);
}

void IntegrateActions::submit(PendingRun run, Cx& cx) {
  // One operation at a time: a request that arrives while another runs is dropped here. The flag
  // is set right after the runner takes the request and stays set until finish_operation.
  if (running_) return;
  OperationHandle handle = repo_.read(cx).model()->runner()->submit(std::move(run.request));
  running_ = true;
  show_progress(*handle.label, OperationProgress::of(OperationProgress::Kind::Queued), cx);
  // A hook can keep a merge, a rebase or a pick waiting for ever: the running toast cancels it.
  ToastAction cancel(frame::SharedString(std::string_view("Cancel")),
                     [sender = handle.cancel](frame::Window&, frame::App&) { sender.cancel(); });
  notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.set_action(std::move(cancel), c); });
  cx.notify();
  // The handle is moved only now, after its label and cancel sender have been read. From here on
  // the coroutine owns it.
  cx.spawn([handle = std::move(handle), done = std::move(run.done_text), stops = run.stops_for_conflicts](
               frame::WeakEntity<IntegrateActions> weak, frame::AsyncApp async) mutable {
      return await_outcome(std::move(weak), async, std::move(handle), std::move(done), stops);
    }).detach();
}

frame::Task<void> IntegrateActions::watch_in_progress(frame::WeakEntity<IntegrateActions> self, frame::AsyncApp cx,
                                                      RefreshReader reader) {
  // Reads first and waits afterwards, so the state at startup is known without a refresh. The loop
  // ends when the entity is gone or the reader is closed.
  while (true) {
    // Declared outside the update because the callback fills it while the waiting happens out
    // here, where the entity is not held.
    zorv_git::operation::ResultSlotPtr<InProgressState> slot;
    auto started = self.update(cx, [&](IntegrateActions& s, Cx& c) {
      const repo::RepoModel& model = *s.repo_.read(c).model();
      slot = start_view_job(model.workers(), [path = model.path()] {
        return zorv_git::operation::in_progress_banner(path);
      });
    });
    if (!started) co_return;
    auto state = co_await wait_slot(std::move(slot));
    // A job without a result stores a default state, which means that nothing is in progress.
    auto stored = self.update(cx, [&](IntegrateActions& s, Cx& c) { s.store_in_progress(state.value_or(InProgressState{}), c); });
    if (!stored) co_return;
    auto poll = co_await frame::newer(reader);
    if (poll.is_closed()) co_return;
  }
}

frame::Task<void> IntegrateActions::await_outcome(frame::WeakEntity<IntegrateActions> self, frame::AsyncApp cx,
                                                  OperationHandle handle, std::string done_text,
                                                  bool stops_for_conflicts) {
  // The label is copied so that the progress callback and the final report do not depend on the
  // handle.
  const std::string label = *handle.label;
  auto show = [&](IntegrateActions& s, Cx& c, auto progress) { s.show_progress(label, *progress, c); };
  frame::Task<bool> following = frame::follow_newer(self, cx, handle.progress, frame::non_null, show);
  const bool closed = co_await following;
  // Goes on only when the progress channel has closed; the final result is asked for after that.
  if (!closed) co_return;
  OperationHandle::Result result = co_await actions::final_result(handle);
  zorv_git::operation::ResultSlotPtr<InProgressState> slot;
  auto started = self.update(cx, [&](IntegrateActions& s, Cx& c) {
    const repo::RepoModel& model = *s.repo_.read(c).model();
    // Git's state is read again after the operation has ended, because the result alone does not
    // tell what was left behind. A rebase that stopped halfway, for example, is still in progress
    // here, and word_outcome uses that to choose its text.
    slot = start_view_job(model.workers(), [path = model.path()] { return zorv_git::operation::in_progress_banner(path); });
  });
  if (!started) co_return;
  auto after = co_await wait_slot(std::move(slot));
  (void)self.update(cx, [&](IntegrateActions& s, Cx& c) {
    s.finish_operation(result, label, done_text, stops_for_conflicts, after.value_or(InProgressState{}), c);
  });
}

void IntegrateActions::store_in_progress(const InProgressState& state, Cx& cx) {
  // The state is reread on each refresh and is mostly unchanged, so an equal one causes no redraw.
  if (state == state_) return;
  state_ = state;
  cx.notify();
}

void IntegrateActions::show_progress(const std::string& label, const OperationProgress& progress, Cx& cx) {
  std::string text = progress_text(label, progress);
  notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.start(frame::SharedString(text), c); });
}

void IntegrateActions::finish_operation(const OperationHandle::Result& result, const std::string& label,
                                        const std::string& done_text, bool stops_for_conflicts,
                                        const InProgressState& after, Cx& cx) {
  // The flag and the new state are set before the events at the end, so whoever reacts to those
  // finds no operation running and can start the next one.
  running_ = false;
  ++finished_;
  state_ = after;
  cx.notify();
  // The outcome takes the running toast's place: it must not keep its Cancel.
  notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.set_action(std::nullopt, c); });
  // Only the wording is decided elsewhere. The report's kind selects how the toast ends, and its
  // event, independent of that, what the subscribers hear.
  OutcomeReport report = word_outcome(result, label, done_text, stops_for_conflicts, after);
  switch (report.kind) {
    case OutcomeReport::Kind::Clear:
      notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.clear(c); });
      break;
    case OutcomeReport::Kind::Succeed:
      notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.succeed(frame::SharedString(report.text), c); });
      break;
    case OutcomeReport::Kind::Fail:
      notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.fail(frame::SharedString(report.text), c); });
      break;
    case OutcomeReport::Kind::FailWithDetails:
      fail_with_details(std::move(report.text), std::move(report.details), cx);
      break;
  }
  // An outcome with neither event is seen only in the toast.
  if (report.event == OutcomeReport::Event::Succeeded) cx.emit(OperationSucceeded{});
  if (report.event == OutcomeReport::Event::StoppedOnConflicts) cx.emit(OperationStoppedOnConflicts{});
}

void IntegrateActions::fail_with_details(std::string message, std::optional<std::string> details, Cx& cx) {
  // Without details there is nothing to open, so the toast gets no button.
  if (!details) {
    notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.fail(frame::SharedString(message), c); });
    return;
  }
  // The button may be pressed much later, so it holds the texts by value and the entity weakly.
  // The sheet opens in the window where the press happened.
  ToastAction action(frame::SharedString(std::string_view("Details")),
                     [weak = cx.weak_entity(), message, details](frame::Window& w, frame::App& app) {
                       (void)weak.update(app, [&](IntegrateActions& s, Cx& c) {
                         s.show_details(message, details, w.handle().id(), c);
                       });
                     });
  notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.fail_with_action(frame::SharedString(message), action, c); });
}

void IntegrateActions::show_details(std::string message, std::optional<std::string> details, frame::WindowId window,
                                    Cx& cx) {
  auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(frame::SharedString(message), scx.app()).cancel_label(frame::SharedString(std::string_view("Close")));
  });
  // The details take the place of the sheet's error text. The request is empty, so closing the
  // sheet runs nothing.
  open_ask(std::move(sheet), AskRequest{}, std::move(details), window, cx);
}

void IntegrateActions::ask_hard_reset(const Oid& commit, std::optional<uint64_t> lost, frame::WindowId window,
                                      Cx& cx) {
  const std::string branch = current_branch_name(cx.app());
  const auto& status = repo_.read(cx).status();
  // Staged, unstaged and conflicted are added up: 2, 1 and 0 give 3 changes. A missing status
  // gives 0.
  const uint64_t changes = status ? status->staged + status->unstaged + status->conflicted : 0;
  HardResetQuestion question = hard_reset_question(branch, commit, lost, changes);
  auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet::confirm(frame::SharedString(question.title), frame::SharedString(question.message),
                          frame::SharedString(std::string_view("Reset and discard")), scx.app());
  });
  // The reset is built now, with the commit and branch named in the question, and waits in the
  // sheet until the button is pressed.
  open_ask(std::move(sheet), AskRequest{reset_run(commit, ResetMode::Hard, branch), std::nullopt, std::nullopt}, std::nullopt,
           window, cx);
}

void IntegrateActions::show_rebase_plan(const IntegrateTarget& target,
                                        const std::optional<zorv_git::operation::RebaseCandidates>& commits,
                                        frame::WindowId window, Cx& cx) {
  const std::string branch = current_branch_name(cx.app());
  const std::string title = fmt::format("Rebase {} onto {}", branch, target.label());
  std::optional<std::string> refusal;
  // A missing list has to be tested first, as the other two tests dereference it. A list that was
  // cut off is refused whole, since a plan made from it would leave out commits.
  if (!commits)
    refusal = fmt::format("The commits between {} and {} could not be read.", branch, target.label());
  else if (commits->truncated)
    refusal = fmt::format(
        "{} has more than {} commits that {} does not have: too many to arrange by hand. Rebase onto a closer commit, "
        "or without the list.",
        branch, zorv_git::operation::kRebaseCandidateLimit, target.label());
  else if (commits->commits.empty())
    refusal = fmt::format("{} has no commits that {} does not have: there is nothing to arrange.", branch,
                          target.label());
  // A refusal still opens a sheet, with the same title but only a Close button and an empty
  // request.
  if (refusal) {
    auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
      return Sheet(frame::SharedString(title), scx.app())
          .message(frame::SharedString(*refusal))
          .cancel_label(frame::SharedString(std::string_view("Close")));
    });
    open_ask(std::move(sheet), AskRequest{}, std::nullopt, window, cx);
    return;
  }
  open_rebase_list(target, *commits, title, window, cx);
}

void IntegrateActions::finish_continue_prepare(InProgressOperation operation,
                                               const std::optional<ContinuePrepared>& prepared, Cx& cx) {
  // Three levels are unwrapped in turn: no result from the job ends silently, an error is shown
  // with its details, and an empty request means there is nothing to run.
  if (!prepared) return;
  if (!*prepared) {
    fail_with_details(fmt::format("Continue {} failed", operation_word(operation)), prepared->error().message(), cx);
    return;
  }
  if (!**prepared) return;
  // The last value tells whether the run may stop on conflicts. Continuing a merge only concludes
  // it, while a rebase or a series of picks can meet the next conflict.
  submit(PendingRun{***prepared, fmt::format("Continued the {}", operation_word(operation)),
                    operation != InProgressOperation::Merge},
         cx);
}

void IntegrateActions::open_ask(frame::Entity<Sheet> sheet, AskRequest request, std::optional<std::string> error,
                                frame::WindowId window, Cx& cx) {
  std::vector<frame::Subscription> subscriptions;
  // The subscription is handed over together with the sheet, so the two are kept in the same
  // place.
  subscriptions.push_back(cx.template subscribe<SheetEvent>(
      sheet, [](IntegrateActions& s, const frame::Entity<Sheet>&, const SheetEvent& e, Cx& c) { s.on_ask_event(e, c); }));
  ask_.open(std::move(sheet), std::move(request), std::move(error), std::move(subscriptions), cx.app());
  // Remembered because sheet events carry no window, and close_ask needs one.
  ask_window_ = window;
  cx.notify();
}

std::optional<PendingRun> IntegrateActions::close_ask(Cx& cx) {
  if (!ask_.ask()) return std::nullopt;
  // The run is moved out first, as closing discards the ask that holds it.
  std::optional<PendingRun> run = std::move(ask_.ask()->request.run);
  // The window may be gone by now; the ask is then dropped without it, so that no stale sheet
  // remains.
  if (frame::Window* window = cx.app().window(ask_window_))
    ask_.close(*window);
  else
    ask_.ask().reset();
  cx.notify();
  return run;
}

void IntegrateActions::on_ask_event(const SheetEvent& event, Cx& cx) {
  if (!ask_.ask()) return;
  const bool pressed = event.kind == SheetEvent::Pressed;
  // Dismissing drops the run, and pressing submits it after the sheet has closed. Only a pressed
  // rebase list goes past this, with its sheet still open, because its plan can turn out to be
  // invalid.
  if (!ask_.ask()->request.rebase_target || !pressed) {
    std::optional<PendingRun> run = close_ask(cx);
    if (pressed && run) submit(std::move(*run), cx);
    return;
  }
  start_interactive_rebase(cx);
}

void IntegrateActions::open_rebase_list(const IntegrateTarget& target,
                                        const zorv_git::operation::RebaseCandidates& commits, const std::string& title,
                                        frame::WindowId window, Cx& cx) {
  using zorv_ui::components::sheet::NewSheetButton;
  using zorv_ui::components::sheet::SheetButtonRole;
  // The list is an entity of its own, shared by the sheet that shows it and the request that
  // start_interactive_rebase later reads the plan from.
  auto list = cx.app().template new_entity<RebaseList>(
      [&](RebaseList::Cx& lcx) { return RebaseList(commits.commits, commits.skipped_merges, lcx); });
  auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
    const RebaseList& shown = list.read(scx.app());
    return Sheet(frame::SharedString(title), scx.app())
        .child(frame::AnyView::from(list))
        .focus_stop(shown.focus_handle())
        .focus_stop(shown.message_field().read(scx.app()).focus_handle())
        .button(NewSheetButton(frame::SharedString(std::string_view("start")),
                               frame::SharedString(std::string_view("Start rebase")))
                    .with_role(SheetButtonRole::Primary),
                scx.app());
  });
  open_ask(std::move(sheet), AskRequest{std::nullopt, target, list}, std::nullopt, window, cx);
}

void IntegrateActions::start_interactive_rebase(Cx& cx) {
  // Needs an open ask with both fields set: on_ask_event has checked the target, and
  // open_rebase_list sets the list along with it. Both are copied because close_ask below discards
  // the ask.
  const IntegrateTarget target = *ask_.ask()->request.rebase_target;
  const frame::Entity<RebaseList> list = *ask_.ask()->request.list;
  RebasePlan plan = list.update(cx, [&](RebaseList& l, RebaseList::Cx& lcx) { return l.plan(lcx.app()); });
  // An invalid plan leaves the sheet open with the error in it, so the user's arrangement is kept
  // and can be corrected.
  if (!plan) {
    std::string error = plan.error().kind() == RebasePlanError::Kind::NothingToSquashInto
                            ? std::string("The oldest commit that is kept (the lowest) has nothing below it to squash into.")
                            : plan.error().message();
    ask_.show_error(std::move(error), cx.app());
    return;
  }
  const std::string branch = current_branch_name(cx.app());
  close_ask(cx);
  submit(PendingRun{git::interactive_rebase(target, *plan), fmt::format("Rebased {} onto {}", branch, target.label()),
                    true},
         cx);
}

void IntegrateActions::compare_dropped(DraggedRef dragged, DraggedRef onto, frame::Point<float> at,
                                       frame::WindowId window, Cx& cx) {
  // The drag is over, whatever the comparison brings.
  dragged_ref_.reset();
  const repo::RepoModel& model = *repo_.read(cx).model();
  auto target = [](const DraggedRef& ref) {
    return ref.kind == RefKind::LocalBranch ? IntegrateTarget::branch(ref.name)
                                            : IntegrateTarget::remote_branch(ref.name);
  };
  // Asks whether `onto` is an ancestor of `dragged`, in that order, because `onto` is the branch a
  // fast-forward would move. With main at A and feature at B on top of A, dropping feature on main
  // gives Yes. The job holds its own targets, so the refs can be moved into the coroutine below.
  auto slot = start_view_job(model.workers(), [path = model.path(), onto_target = target(onto),
                                               dragged_target = target(dragged)] {
    return zorv_git::operation::is_ancestor(path, onto_target, dragged_target);
  });
  cx.app().spawn([weak = cx.weak_entity(), slot, dragged = std::move(dragged), onto = std::move(onto), at,
                  window](frame::AsyncApp async) -> frame::Task<void> {
    auto compared = co_await wait_slot(slot);
    // The menu opens only after the comparison, at the point of the drop. Opening needs the window
    // itself, so it is looked up again by its id.
    async.app().update_window(window, [&](frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](IntegrateActions& s, Cx& c) {
        // A comparison without a result disables the fast-forward entry but leaves merge and
        // rebase usable.
        open_drop_menu(s, dragged, onto, compared.value_or(zorv_git::operation::Ancestry::CannotTell), at, w, c);
      });
    });
  }).detach();
}

frame::AnyElement IntegrateActions::render(frame::Window& window, Cx& cx) {
  // Focus is taken in a deferred call, not in the middle of drawing, and is asked for again on
  // each draw until `focus_taken` is set. The window drawing the sheet also becomes the one
  // close_ask uses.
  if (ask_.ask() && !ask_.ask()->focus_taken) {
    ask_window_ = window.handle().id();
    window.defer(cx.app(), [weak = cx.weak_entity()](frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](IntegrateActions& s, Cx&) { s.ask_.take_focus(w, app); });
    });
  }
  auto menu = drop_menu_.render();
  if (!menu) return ask_.render_over();
  // The menu is added after the sheet, so it lies on top of it.
  return frame::into_element(
      frame::div().absolute().inset(frame::px(0)).child(ask_.render_over()).child(std::move(*menu)));
}

}  // namespace zorv_app::integrate
