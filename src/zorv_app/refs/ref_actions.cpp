/*
 * Turns branch, tag and stash requests from menus into git operations and reports how they end. A
 * request either goes straight to submit or first opens a sheet, whose press comes back through
 * answer and then submits. The shared start and follow helpers submit the operation, feed its
 * progress to the notice, and hand the result to the finish method of the class that asked. Each
 * class holds one ask at a time; branches and tags match a result to its sheet by the ask's
 * generation, so a late result leaves a newer sheet alone. Entities are reached through weak
 * handles from menus, toasts and tasks, since those callbacks can run after the entity is gone.
 */
#include "zorv_app/refs/ref_actions.h"

#include <fmt/format.h>

#include <set>

#include "frame/div.h"
#include "frame/follow.h"
#include "frame/window.h"
#include "zorv_app/actions/operation_events.h"
#include "zorv_app/commit_box/commit_box.h"
#include "zorv_app/notice/outcome_text.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_base/utf8.h"
#include "zorv_git/operation/branches/branch_helpers.h"
#include "zorv_git/operation/branches/branches.h"
#include "zorv_git/operation/branches/tags.h"
#include "zorv_git/operation/remotes/remote.h"
#include "zorv_git/operation/stash/stash.h"
#include "zorv_ui/components/controls/checkbox.h"
#include "zorv_ui/components/input.h"

namespace zorv_app::refs {

namespace op = zorv_git::operation;
using op::OperationError;
using op::OperationOutcome;
using zorv_ui::components::input::TextInput;
using zorv_ui::components::sheet::NewSheetButton;
using zorv_ui::components::sheet::SheetButtonRole;
using zorv_ui::components::toast::ToastAction;

namespace {

frame::SharedString text(std::string s) { return frame::SharedString(std::move(s)); }

// Follows one operation: each progress value into the notice, then the outcome to `finish`.
template <class E, class Finish>
frame::Task<void> follow(frame::WeakEntity<E> self, frame::AsyncApp cx, OperationHandle handle,
                         frame::Entity<Notice> notice, Finish finish) {
  // The progress and outcome channels are read one after the other: progress until its loop ends,
  // then the outcome. The handle is owned by the coroutine, so both channels stay valid across the
  // waits.
  const std::string label = *handle.label;
  auto show = [&](E&, typename E::Cx& c, auto progress) { notice::report_progress(label, *progress, notice, c.app()); };
  frame::Task<bool> following = frame::follow_newer(self, cx, handle.progress, frame::non_null, show);
  const bool closed = co_await following;
  // When the progress loop ends with false the task stops here, and finish is not called.
  if (!closed) co_return;
  // This stands if the outcome channel closes before a finished value arrives, so finish still
  // gets an error to report instead of no call at all.
  OperationHandle::Result result = std::unexpected(std::make_shared<const OperationError>(OperationError::NoResult{}));
  while (true) {
    auto outcome = co_await frame::newer(handle.outcome);
    if (outcome.is_closed()) break;
    // Empty and unfinished values are skipped; the loop goes back to wait for a newer one.
    if (!outcome.value || !outcome.value->finished()) continue;
    if (outcome.value->kind == OperationOutcome::Kind::Done)
      result = outcome.value->output;
    else
      result = std::unexpected(outcome.value->error);
    break;
  }
  (void)self.update(cx, [&](E& s, typename E::Cx& c) {
    // The cancel offer goes before finish runs, because finish may put a new text or action into
    // the same notice.
    notice::withdraw_cancel(notice, c.app());
    finish(s, result, label, c);
  });
}

template <class E, class Finish>
void start(E&, typename E::Cx& cx, const frame::Entity<repo::OpenRepo>& repo, const Submit& submit,
           const frame::Entity<Notice>& notice, OperationRequest request, Finish finish) {
  // A Submit given at creation takes the place of the repo's own runner; an empty one falls back
  // to the runner of the open repo.
  OperationHandle handle =
      submit ? submit(std::move(request)) : repo.read(cx.app()).model()->runner()->submit(std::move(request));
  // Shows the running state at once, without waiting for the first progress value. The label and
  // the cancel handle are used here, before the handle is moved into the task below.
  notice::report_progress(*handle.label, op::OperationProgress::of(op::OperationProgress::Kind::Running), notice,
                          cx.app());
  // A hook or a filter can keep a ref action waiting for ever: its toast cancels it.
  notice::offer_cancel(handle.cancel, notice, cx.app());
  // The task is detached, so nobody waits for it. It gets the entity as a weak handle and
  // therefore does not keep it alive for the length of the operation.
  cx.spawn([handle = std::move(handle), notice, finish = std::move(finish)](frame::WeakEntity<E> weak,
                                                                            frame::AsyncApp async) mutable {
      return follow<E>(std::move(weak), async, std::move(handle), std::move(notice), std::move(finish));
    }).detach();
}

// Null until the refs have loaded, which callers must handle. The pointer leads into the RepoRefs
// entity, so it is for use within the current call and must not be kept for a callback or a later
// result.
const RefsSnapshot* snapshot_of(const frame::Entity<sidebar::RepoRefs>& refs, frame::App& app) {
  const sidebar::RepoRefs& r = refs.read(app);
  return r.loaded() ? &r.snapshot() : nullptr;
}

std::string failure_text(const OperationError& error, const frame::Entity<sidebar::RepoRefs>& refs, frame::App& app) {
  return notice::outcome_text(error, snapshot_of(refs, app));
}

// Closing needs the window the sheet was last drawn in. If that window no longer exists, the ask
// is dropped directly so that its state does not stay behind.
template <class R>
void close_in(actions::AskSheet<R>& ask, frame::WindowId window, frame::App& app) {
  if (frame::Window* w = app.window(window))
    ask.close(*w);
  else
    ask.ask().reset();
}

// Draws the open sheet and arranges its first focus. The window id is recorded here because
// close_in needs it later, when no window is at hand.
template <class R, class E>
frame::AnyElement render_ask(actions::AskSheet<R>& ask, frame::WindowId& window_id, frame::Window& window,
                             frame::Context<E>& cx) {
  if (ask.ask() && !ask.ask()->focus_taken) {
    window_id = window.handle().id();
    // Focus is taken after the current drawing, through the entity's take_focus_now, since this
    // code is still in the middle of rendering. The weak handle covers an entity that goes away in
    // between.
    window.defer(cx.app(), [weak = cx.weak_entity()](frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](E& s, frame::Context<E>&) { s.take_focus_now(w, app); });
    });
  }
  return ask.render_over();
}

// Tells the user where the new branch will start. With main checked out, HEAD gives "At HEAD
// (main)"; with a detached HEAD, or before the refs load, it gives just "At HEAD".
std::string where_text(const StartPoint& at, const RefsSnapshot* refs) {
  switch (at.kind) {
    case StartPoint::Kind::Head:
      if (refs && refs->head.is_branch()) return fmt::format("At HEAD ({})", refs->head.name);
      return "At HEAD";
    case StartPoint::Kind::Commit: return fmt::format("At {}", repo::short_id(at.id).view());
    case StartPoint::Kind::Ref: return fmt::format("At {} ({})", at.name, repo::short_id(at.id).view());
  }
  return {};
}

// No id stands for HEAD in the create requests; a commit or a ref passes the id it had when the
// menu entry was made.
std::optional<Oid> commit_of(const StartPoint& at) {
  if (at.kind == StartPoint::Kind::Head) return std::nullopt;
  return at.id;
}

frame::Entity<TextField> single_line(frame::App& app, std::string_view placeholder, std::string_view initial = {}) {
  return app.new_entity<TextField>([&](TextField::Cx& fcx) {
    TextField field(fcx, false);
    if (!placeholder.empty()) field.set_placeholder(frame::SharedString(placeholder));
    if (!initial.empty()) field.set_text(initial, fcx);
    return field;
  });
}

}  // namespace

// Counts distinct paths, not entries: entries for a.txt, a.txt and b.txt give 2. A null status
// counts as 0. The views point into the entries, which outlive the set.
uint64_t changed_paths(const zorv_git::status::WorkingStatus* status) {
  if (status == nullptr) return 0;
  std::set<std::string_view> paths;
  for (const auto& e : status->entries) paths.insert(e.path);
  return paths.size();
}

// An empty name gives no error, so a newly opened or cleared field shows no complaint; the buttons
// are switched separately in update_buttons.
std::optional<std::string> branch_name_error(const std::string& typed) {
  if (typed.empty() || op::is_valid_branch_name(typed)) return std::nullopt;
  return fmt::format("'{}' is not a valid branch name", typed);
}

// Validity is tested before the search for a duplicate, so an invalid name gets that message.
// Without loaded refs the duplicate test is skipped, and an existing tag is then left for git to
// report.
std::optional<std::string> tag_name_error(const std::string& typed, const RefsSnapshot* refs) {
  if (typed.empty()) return std::nullopt;
  if (!op::is_valid_tag_name(typed)) return fmt::format("'{}' is not a valid tag name", typed);
  if (refs)
    for (const auto& t : refs->tags)
      if (t.name == typed) return fmt::format("tag '{}' already exists", typed);
  return std::nullopt;
}

// ---------------------------------------------------------------- BranchActions

frame::Entity<BranchActions> BranchActions::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                                   frame::Entity<sidebar::RepoRefs> refs, frame::Entity<Notice> notice,
                                                   Submit submit) {
  // The tag actions are made here as a child entity and share the repo, refs, notice and submit
  // hook, so branch and tag operations report in the same place.
  return app.new_entity<BranchActions>([&](Cx& cx) {
    BranchActions self;
    self.weak_ = cx.weak_entity();
    self.repo_ = repo;
    self.refs_ = refs;
    self.notice_ = notice;
    self.submit_ = submit;
    self.tags_ = app.new_entity<TagActions>([&](TagActions::Cx&) { return TagActions(repo, refs, notice, submit); });
    return self;
  });
}

EntryRunner BranchActions::runner() const {
  EntryRunner run;
  // The rows live in menus that outlast nothing: a weak handle keeps them from holding the entity.
  run.branch = [weak = weak_](BranchRequest request) {
    return [weak, request](frame::Window&, frame::App& app) {
      (void)weak.update(app, [&](BranchActions& b, Cx& c) { b.run(request, c); });
    };
  };
  // Tag entries go straight to the tag entity, held weakly for the same reason as above.
  run.tag = [tags = tags_.downgrade()](TagRequest request) {
    return [tags, request](frame::Window&, frame::App& app) {
      (void)tags.update(app, [&](TagActions& t, TagActions::Cx& c) { t.run(request, c); });
    };
  };
  return run;
}

std::array<std::vector<MenuItem>, 4> BranchActions::ref_menu_entries(RefKind kind, const std::string& name,
                                                                      frame::App& app) const {
  const RefsSnapshot* refs = snapshot_of(refs_, app);
  // Before the refs load, all four groups come back empty.
  if (!refs) return {};
  return refs::ref_menu_entries(*refs, repo_.read(app).path(), kind, name, runner());
}

// Either submits the request at once or opens a sheet whose press is handled in answer. Deleting
// on a remote asks first, while a local delete goes ahead and asks just when git refuses it.
void BranchActions::run(BranchRequest request, Cx& cx) {
  weak_ = cx.weak_entity();
  const RefsSnapshot* refs = snapshot_of(refs_, cx.app());
  // Counted before the operation starts, because the outcome text speaks of the changes that were
  // there when it was asked, and a checkout can alter the status.
  const uint64_t changed = changed_paths(repo_.read(cx.app()).status().get());
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, branch::Checkout>) {
          submit(op::checkout(r.target), BranchFollowUp{std::nullopt, BranchFollowUp::Checkout{r.target, changed}},
                 false, cx);
        } else if constexpr (std::is_same_v<R, branch::CheckoutAndUpdate>) {
          if (refs) {
            for (const auto& w : refs->worktrees) {
              // Only another worktree that has this very branch checked out stops the request,
              // since git does not let one branch be checked out in two worktrees. The current
              // worktree and detached ones are passed over.
              if (w.is_current || !w.head.is_branch() || w.head.name != r.local) continue;
              notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) {
                n.fail(text(fmt::format("{} is checked out in the worktree at {}: open it from Worktrees to update it there",
                                        r.local, zorv_base::lossy_utf8(w.path.native()))),
                       ncx);
              });
              return;
            }
          }
          // The names are joined as "origin/main" so they can be compared directly with the
          // upstream name from the snapshot.
          CheckoutAndUpdate asked{r.local, r.remote + "/" + r.branch, {}, false, changed};
          if (refs) {
            for (const auto& b : refs->branches) {
              if (b.name != r.local) continue;
              // These facts are taken now and kept for the wording, because the operation itself
              // may change which branch is current.
              asked.was_current = b.is_head;
              if (b.upstream) {
                // For origin/main, an upstream of origin/main is Same and upstream/main is Other.
                // A branch that has no upstream, or is not in the snapshot, keeps the default
                // None.
                asked.upstream.kind = *b.upstream == asked.remote_branch ? UpstreamThen::Kind::Same : UpstreamThen::Kind::Other;
                asked.upstream.name = *b.upstream;
              }
            }
          }
          submit(op::checkout_and_update(r.local, r.remote, r.branch), BranchFollowUp{std::nullopt, std::move(asked)},
                 false, cx);
        } else if constexpr (std::is_same_v<R, branch::Create>) {
          auto field = single_line(cx.app(), "feature/name");
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            return Sheet(text("Create branch"), scx.app())
                .message(text(where_text(r.at, refs)))
                .input(TextInput(field).label(text("Branch name")), scx.app())
                .button(NewSheetButton(text("create"), text("Create")).with_disabled(true), scx.app())
                .button(NewSheetButton(text("checkout"), text("Create and checkout"))
                            .with_role(SheetButtonRole::Primary)
                            .with_disabled(true),
                        scx.app());
          });
          // The ask keeps the field's handle so that answer can read the name on a press. The
          // typed copy starts empty, which matches the empty field and the two disabled buttons.
          open_ask(std::move(sheet), BranchAsk{BranchAsk::Create{"", field, r.at}}, std::nullopt, cx);
        } else if constexpr (std::is_same_v<R, branch::Rename>) {
          auto field = single_line(cx.app(), "", r.name);
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            return Sheet(text(fmt::format("Rename branch {}", r.name)), scx.app())
                .input(TextInput(field).label(text("New name")), scx.app())
                .button(NewSheetButton(text("rename"), text("Rename")).with_role(SheetButtonRole::Primary).with_disabled(true),
                        scx.app());
          });
          // The field starts with the old name but the typed copy starts empty. The button comes
          // on once check_name has seen a valid name that differs from the old one.
          open_ask(std::move(sheet), BranchAsk{BranchAsk::Rename{r.name, "", field}}, std::nullopt, cx);
        } else if constexpr (std::is_same_v<R, branch::Delete>) {
          // Passing the name as the first member lets finish offer a forced delete if git answers
          // that the branch is not fully merged. The other follow-ups leave it empty.
          submit(op::delete_branch(r.name),
                 BranchFollowUp{r.name, BranchFollowUp::Message{fmt::format("Deleted branch {}", r.name)}}, false, cx);
        } else if constexpr (std::is_same_v<R, branch::DeleteFromRemote>) {
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            return Sheet::confirm(
                text(fmt::format("Delete {} from {}?", r.branch, r.remote)),
                text(fmt::format("The branch is deleted on {}, for everyone who uses it (git push {} --delete {}).",
                                 r.remote, r.remote, r.branch)),
                text(fmt::format("Delete from {}", r.remote)), scx.app());
          });
          open_ask(std::move(sheet), BranchAsk{BranchAsk::DeleteFromRemote{r.remote, r.branch}}, std::nullopt, cx);
        } else if constexpr (std::is_same_v<R, branch::SetUpstream>) {
          submit(op::set_upstream(r.local, r.remote, r.branch),
                 BranchFollowUp{std::nullopt, BranchFollowUp::Message{fmt::format("{} now tracks {}/{}", r.local,
                                                                                  r.remote, r.branch)}},
                 false, cx);
        } else if constexpr (std::is_same_v<R, branch::UnsetUpstream>) {
          submit(op::unset_upstream(r.local),
                 BranchFollowUp{std::nullopt,
                                BranchFollowUp::Message{fmt::format("{} no longer tracks an upstream", r.local)}},
                 false, cx);
        }
      },
      request);
}

// Checks out a ref by its name alone. The branch that is already HEAD is left alone, and kinds
// other than local and remote branches do nothing.
void BranchActions::checkout_ref(RefKind kind, const std::string& name, Cx& cx) {
  const RefsSnapshot* refs = snapshot_of(refs_, cx.app());
  if (kind == RefKind::LocalBranch) {
    if (refs)
      for (const auto& b : refs->branches)
        if (b.name == name && b.is_head) return;
    // Works without a snapshot too: then the test for the current branch is skipped and the
    // checkout is submitted anyway.
    run(branch::Checkout{CheckoutTarget::local(name)}, cx);
  } else if (kind == RefKind::RemoteBranch) {
    if (!refs) return;
    // The list of remotes is needed to find where the remote's name ends, because both remote and
    // branch names may contain slashes.
    auto split = split_remote_ref(name, refs->remotes);
    // A remote's HEAD points at another branch and is not a branch of its own, so there is nothing
    // to check out.
    if (!split || split->second == "HEAD") return;
    run(checkout_remote_request(refs->branches, split->first, split->second), cx);
  }
}

void BranchActions::submit(OperationRequest request, BranchFollowUp follow_up, bool from_sheet, Cx& cx) {
  weak_ = cx.weak_entity();
  // Remembers which ask was open at the start. Without one the value is 0, which does no harm
  // because from_sheet is false on those paths and finish then ignores it.
  const uint64_t generation = ask_.ask() ? ask_.ask()->generation : 0;
  start(*this, cx, repo_, submit_, notice_, std::move(request),
        [follow_up = std::move(follow_up), from_sheet, generation](BranchActions& b, const OperationHandle::Result& result,
                                                                  const std::string& label, Cx& c) {
          b.finish(result, label, follow_up, from_sheet, generation, c);
        });
}

// Keeps the sheet open while the operation runs, so that a failure can be shown beside the name
// the user typed. A second press while busy is dropped, which prevents the same request from being
// submitted twice.
void BranchActions::submit_from_sheet(OperationRequest request, std::string success, Cx& cx) {
  if (!ask_.ask() || ask_.ask()->busy) return;
  ask_.ask()->busy = true;
  ask_.ask()->error.reset();
  ask_.ask()->sheet.update(cx.app(), [](Sheet& s, Sheet::Cx& scx) { s.set_error(std::nullopt, scx); });
  // Must come after busy is set, as the button state is worked out from it.
  update_buttons(cx);
  submit(std::move(request), BranchFollowUp{std::nullopt, BranchFollowUp::Message{std::move(success)}}, true, cx);
}

// Routes a result in a fixed order: success, failure in the sheet that asked, cancellation, the
// forced-delete question, and last a toast with details.
void BranchActions::finish(const OperationHandle::Result& result, const std::string& label,
                           const BranchFollowUp& follow_up, bool from_sheet, uint64_t generation, Cx& cx) {
  // If the user closed the sheet, or closed it and opened another, the generation no longer
  // matches. The result then goes to the notice and the newer sheet keeps its state.
  const bool same_sheet = from_sheet && ask_.ask() && ask_.ask()->generation == generation;
  if (result) {
    if (same_sheet) close_ask(cx);
    const zorv_git::operation::OperationOutput& out = **result;
    std::optional<AutostashOutcome> carry;
    std::optional<std::pair<uint32_t, uint32_t>> counts;
    // Not every operation leaves a finish value; without one, the checkout texts are made with
    // neither carried changes nor counts.
    if (out.finish_value) {
      carry = out.finish_value->autostash;
      counts = out.finish_value->ahead_behind;
    }
    std::string done;
    // Marks follow-ups that may have moved HEAD, for which the view should change as well.
    bool moved = false;
    if (const auto* m = std::get_if<BranchFollowUp::Message>(&follow_up.then)) {
      done = m->text;
    } else if (const auto* c = std::get_if<BranchFollowUp::Checkout>(&follow_up.then)) {
      done = checkout_text(c->target, c->changed, carry);
      moved = true;
    } else {
      done = checkout_and_update_text(std::get<CheckoutAndUpdate>(follow_up.then), carry, counts);
      moved = true;
    }
    notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) { n.succeed(text(done), ncx); });
    cx.emit(actions::OperationSucceeded{});
    if (moved) {
      // Conflicts lead to the first conflicted file. A Conflicted outcome with no paths has no
      // file to open, so it shows the working changes like any other checkout.
      if (carry && carry->kind == AutostashOutcome::Kind::Conflicted && !carry->paths.empty())
        cx.emit(OpenConflict{carry->paths.front()});
      else
        cx.emit(commit_box::ShowWorkingChanges{});
    }
    cx.notify();
    return;
  }
  const OperationError& error = *result.error();
  const std::string failure = failure_text(error, refs_, cx.app());
  // Comes before the cancel test, so a cancelled operation also shows its text in the sheet while
  // that sheet is open. The notice is cleared to avoid reporting the same failure twice.
  if (same_sheet) {
    notice_.update(cx.app(), [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
    ask_.show_error(failure, cx.app());
    update_buttons(cx);
    cx.notify();
    return;
  }
  // The user asked for this ending, so the notice is just emptied and no failure is reported.
  if (error.as<OperationError::Cancelled>()) {
    notice_.update(cx.app(), [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
    return;
  }
  const auto* git = error.as<OperationError::Git>();
  // Git's refusal is recognised by its message in stderr. This holds for the plain delete alone,
  // because the forced delete is submitted without a name here and so cannot lead back to the same
  // question.
  if (follow_up.force_delete && git && git->stderr_text.find("is not fully merged") != std::string::npos) {
    notice_.update(cx.app(), [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
    const std::string& name = *follow_up.force_delete;
    auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
      return Sheet::confirm(text(fmt::format("Delete branch {}?", name)),
                            text(fmt::format("{} is not fully merged. Deleted, its commits that are on no other branch "
                                             "can only be found through the reflog (git branch -D).",
                                             name)),
                            text("Force delete"), scx.app());
    });
    // Git's own answer is shown as the error in the confirmation, so the user sees why the plain
    // delete was refused.
    open_ask(std::move(sheet), BranchAsk{BranchAsk::ForceDelete{name}}, failure, cx);
    return;
  }
  const std::string title = fmt::format("{} failed", label);
  // The label and the full failure text are copied into the action, since the toast can be pressed
  // after this result has gone.
  ToastAction details(text("Details"), [weak = cx.weak_entity(), label, failure](frame::Window&, frame::App& app) {
    (void)weak.update(app, [&](BranchActions& b, Cx& c) { b.show_failure(label, failure, c); });
  });
  notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) { n.fail_with_action(text(title), details, ncx); });
}

// Opens a sheet as the current ask, with the subscriptions that route its events. They are handed
// over together with the sheet, so they belong to the ask and not to this entity.
void BranchActions::open_ask(frame::Entity<Sheet> sheet, BranchAsk request, std::optional<std::string> error, Cx& cx) {
  weak_ = cx.weak_entity();
  std::vector<frame::Subscription> subscriptions;
  subscriptions.push_back(cx.template subscribe<SheetEvent>(
      sheet, [](BranchActions& b, const frame::Entity<Sheet>&, const SheetEvent& e, Cx& c) { b.answer(e, c); }));
  // Only the create and rename asks have a name field to watch. The pointer leads into the
  // request, so the subscription must be made before the request is moved into the ask below.
  const frame::Entity<TextField>* field = nullptr;
  if (auto* c = std::get_if<BranchAsk::Create>(&request.kind)) field = &c->field;
  if (auto* r = std::get_if<BranchAsk::Rename>(&request.kind)) field = &r->field;
  if (field) subscriptions.push_back(cx.observe(*field, [](BranchActions& b, const auto&, Cx& c) { b.check_name(c); }));
  ask_.open(std::move(sheet), std::move(request), std::move(error), std::move(subscriptions), cx.app());
  cx.notify();
}

void BranchActions::close_ask(Cx& cx) {
  close_in(ask_, window_, cx.app());
  cx.notify();
}

// Handles a press or a dismissal of the open sheet. Create and rename stay open until their result
// arrives; the two delete confirmations close first and report through the notice.
void BranchActions::answer(const SheetEvent& event, Cx& cx) {
  if (!ask_.ask()) return;
  // Any event other than a press closes the sheet. An operation already submitted from it is not
  // stopped here; finish then finds no matching ask and reports in the notice.
  if (event.kind != SheetEvent::Pressed) {
    close_ask(cx);
    return;
  }
  auto& kind = ask_.ask()->request.kind;
  if (auto* c = std::get_if<BranchAsk::Create>(&kind)) {
    // Read from the field itself, not from the typed copy, so the request has the text as it
    // stands at the press.
    const std::string name = c->field.read(cx.app()).text();
    const std::optional<Oid> at = commit_of(c->at);
    // Both buttons share this ask and are told apart by id; an id other than "checkout" just
    // creates the branch.
    if (event.id.view() == "checkout")
      submit_from_sheet(op::create_and_checkout_branch(name, at), fmt::format("Created and checked out {}", name), cx);
    else
      submit_from_sheet(op::create_branch(name, at), fmt::format("Created branch {}", name), cx);
  } else if (auto* r = std::get_if<BranchAsk::Rename>(&kind)) {
    const std::string name = r->field.read(cx.app()).text();
    const std::string old = r->old_name;
    submit_from_sheet(op::rename_branch(old, name), fmt::format("Renamed {} to {}", old, name), cx);
  } else if (auto* f = std::get_if<BranchAsk::ForceDelete>(&kind)) {
    // Copied before close_ask, because the reference leads into the ask that is about to be
    // closed. The remote delete below copies its two names for the same reason.
    const std::string name = f->name;
    close_ask(cx);
    submit(op::force_delete_branch(name), BranchFollowUp{std::nullopt, BranchFollowUp::Message{fmt::format("Deleted branch {}", name)}},
           false, cx);
  } else if (auto* d = std::get_if<BranchAsk::DeleteFromRemote>(&kind)) {
    const std::string remote = d->remote;
    const std::string branch = d->branch;
    close_ask(cx);
    submit(op::delete_remote_branch(remote, branch),
           BranchFollowUp{std::nullopt, BranchFollowUp::Message{fmt::format("Deleted {} from {}", branch, remote)}},
           false, cx);
  } else {
    // Asks with no operation behind them, such as the failure sheet, just close.
    close_ask(cx);
  }
}

// Runs when the watched field notifies. It stores the new text, shows or clears the name error,
// and then updates the buttons.
void BranchActions::check_name(Cx& cx) {
  if (!ask_.ask()) return;
  auto& kind = ask_.ask()->request.kind;
  std::string* typed = nullptr;
  const frame::Entity<TextField>* field = nullptr;
  if (auto* c = std::get_if<BranchAsk::Create>(&kind)) typed = &c->typed, field = &c->field;
  if (auto* r = std::get_if<BranchAsk::Rename>(&kind)) typed = &r->typed, field = &r->field;
  if (!typed) return;
  const std::string now = field->read(cx.app()).text();
  // A field can notify without its text having changed. Returning here keeps an error from a
  // failed operation on the sheet until the user really edits the name.
  if (now == *typed) return;
  *typed = now;
  std::optional<std::string> error = branch_name_error(now);
  ask_.ask()->error = error;
  ask_.ask()->sheet.update(cx.app(), [&](Sheet& s, Sheet::Cx& scx) {
    s.set_error(error ? std::optional(text(*error)) : std::nullopt, scx);
  });
  update_buttons(cx);
}

// Works the button state out afresh from the busy flag and the typed name, so it can be called
// after any change to either. Both create buttons go on and off together.
void BranchActions::update_buttons(Cx& cx) {
  if (!ask_.ask()) return;
  const auto& open = *ask_.ask();
  bool on = false;
  std::vector<const char*> ids;
  if (const auto* c = std::get_if<BranchAsk::Create>(&open.request.kind)) {
    on = !open.busy && op::is_valid_branch_name(c->typed);
    ids = {"create", "checkout"};
  } else if (const auto* r = std::get_if<BranchAsk::Rename>(&open.request.kind)) {
    // Renaming a branch to its present name would do nothing, so for old name "main" the text
    // "main" keeps the button off although it is valid.
    on = !open.busy && op::is_valid_branch_name(r->typed) && r->typed != r->old_name;
    ids = {"rename"};
  }
  // Confirmation and failure sheets have no buttons that depend on a name, and are left as they
  // are.
  if (ids.empty()) return;
  open.sheet.update(cx.app(), [&](Sheet& s, Sheet::Cx& scx) {
    for (const char* id : ids) s.set_enabled(text(id), on);
    scx.notify();
  });
}

// Opens the full text of a failure whose toast showed just the title. It takes the place of the
// current ask, and its Failure kind means that answer has nothing to submit.
void BranchActions::show_failure(const std::string& label, const std::string& failure, Cx& cx) {
  auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(text(fmt::format("{} failed", label)), scx.app()).cancel_label(text("Close"));
  });
  open_ask(std::move(sheet), BranchAsk{BranchAsk::Failure{}}, failure, cx);
}

// Opens the branch switcher at the given position, or nothing while the refs are not loaded.
void BranchActions::open_branch_menu(frame::Point<float> position, frame::Window& window, Cx& cx) {
  weak_ = cx.weak_entity();
  const RefsSnapshot* refs = snapshot_of(refs_, cx.app());
  if (!refs) return;
  // Stays empty when no pull request item was supplied, and the switcher is built without one.
  std::function<MenuItem(const std::string&)> pull_request;
  if (pull_request_item_)
    pull_request = [&](const std::string& branch) { return pull_request_item_(branch, cx.app()); };
  menu_.open_at(switcher_entries(*refs, runner(), pull_request), position, window, cx.app(), cx.entity_id());
  cx.notify();
}

void BranchActions::take_focus_now(frame::Window& window, frame::App& app) { ask_.take_focus(window, app); }

// Records the window and draws the sheet, with the menu layered beside it when one is open.
frame::AnyElement BranchActions::render(frame::Window& window, Cx& cx) {
  weak_ = cx.weak_entity();
  window_ = window.handle().id();
  // The tag actions draw their own sheets, beside these (the shell puts both in the window).
  frame::AnyElement sheet = render_ask(ask_, window_, window, cx);
  auto overlay = menu_.render();
  if (!overlay) return sheet;
  return frame::into_element(frame::div().child(std::move(sheet)).child(std::move(*overlay)));
}

// ---------------------------------------------------------------- TagActions

void TagActions::run(TagRequest request, Cx& cx) {
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, tag::Create>) {
          // A ref shows both its name and short id, a commit just its id. Any kind other than HEAD
          // and commit takes the last form.
          std::string where = r.at.kind == StartPoint::Kind::Head   ? std::string("At HEAD")
                              : r.at.kind == StartPoint::Kind::Commit ? fmt::format("At {}", repo::short_id(r.at.id).view())
                                                                      : fmt::format("At {} ({})", r.at.name, repo::short_id(r.at.id).view());
          auto name = single_line(cx.app(), "v1.0.0");
          auto message = cx.app().template new_entity<TextField>([](TextField::Cx& fcx) { return TextField(fcx); });
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            return Sheet(text("Create tag"), scx.app())
                .message(text(where + "."))
                .input(TextInput(name).label(text("Tag name")).monospace(), scx.app())
                .input(TextInput(message).label(text("Message (optional)")).rows(3), scx.app())
                .button(NewSheetButton(text("create"), text("Create tag")).with_role(SheetButtonRole::Primary).with_disabled(true),
                        scx.app());
          });
          std::vector<frame::Subscription> more;
          // Only the name is watched, because the message is optional and has no effect on whether
          // the tag can be created.
          more.push_back(cx.observe(name, [](TagActions& t, const auto&, Cx& c) { t.check_name(c); }));
          open_ask(std::move(sheet), TagAsk{TagAsk::Create{"", name, message, commit_of(r.at)}}, std::nullopt,
                   std::move(more), cx);
        } else if constexpr (std::is_same_v<R, tag::Push>) {
          submit(op::push_tag(r.remote, r.name), fmt::format("Pushed tag {} to {}", r.name, r.remote), false, cx);
        } else if constexpr (std::is_same_v<R, tag::PushAll>) {
          // The "--" ends git's options, so the remote's name is taken as the repository and not
          // as an option.
          OperationRequest request = OperationRequest(fmt::format("Push all tags to {}", r.remote))
                                         .with_step({"push", "--progress", "--tags", "--", r.remote});
          submit(std::move(request), fmt::format("Pushed all tags to {}", r.remote), false, cx);
        } else if constexpr (std::is_same_v<R, tag::Delete>) {
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            return Sheet::confirm(
                text(fmt::format("Delete tag {}?", r.name)),
                text(fmt::format("The tag is deleted in this repo; a remote that has it keeps it (git tag -d {}).", r.name)),
                text("Delete tag"), scx.app());
          });
          open_ask(std::move(sheet), TagAsk{TagAsk::Delete{r.name}}, std::nullopt, {}, cx);
        } else if constexpr (std::is_same_v<R, tag::DeleteFromRemote>) {
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            return Sheet::confirm(text(fmt::format("Delete tag {} from {}?", r.name, r.remote)),
                                  text(fmt::format("The tag is deleted on {}, for everyone who uses it; the tag in this "
                                                   "repo stays (git push {} --delete refs/tags/{}).",
                                                   r.remote, r.remote, r.name)),
                                  text(fmt::format("Delete from {}", r.remote)), scx.app());
          });
          open_ask(std::move(sheet), TagAsk{TagAsk::DeleteFromRemote{r.name, r.remote}}, std::nullopt, {}, cx);
        }
      },
      request);
}

// The tag sheet's counterpart of the branch name check, with the button switched in the same step.
// It also rejects names already in the snapshot, which the branch check does not do.
void TagActions::check_name(Cx& cx) {
  if (!ask_.ask()) return;
  auto* c = std::get_if<TagAsk::Create>(&ask_.ask()->request.kind);
  if (!c) return;
  const std::string now = c->name.read(cx.app()).text();
  if (now == c->typed) return;
  c->typed = now;
  std::optional<std::string> error = tag_name_error(now, snapshot_of(refs_, cx.app()));
  // tag_name_error gives no error for an empty name, so emptiness needs its own test here.
  const bool on = !now.empty() && !error && !ask_.ask()->busy;
  ask_.ask()->error = error;
  ask_.ask()->sheet.update(cx.app(), [&](Sheet& s, Sheet::Cx& scx) {
    s.set_error(error ? std::optional(text(*error)) : std::nullopt, scx);
    s.set_enabled(text("create"), on);
    scx.notify();
  });
}

// The delete confirmations copy their names, close, and then submit. Create keeps its sheet open
// so that a failure can be shown in it.
void TagActions::answer(const SheetEvent& event, Cx& cx) {
  if (!ask_.ask()) return;
  if (event.kind != SheetEvent::Pressed) {
    close_ask(cx);
    return;
  }
  auto& kind = ask_.ask()->request.kind;
  if (auto* d = std::get_if<TagAsk::Delete>(&kind)) {
    const std::string name = d->name;
    close_ask(cx);
    submit(op::delete_tag(name), fmt::format("Deleted tag {}", name), false, cx);
  } else if (auto* r = std::get_if<TagAsk::DeleteFromRemote>(&kind)) {
    const std::string name = r->name;
    const std::string remote = r->remote;
    close_ask(cx);
    submit(op::delete_remote_tag(remote, name), fmt::format("Deleted tag {} from {}", name, remote), false, cx);
  } else if (auto* c = std::get_if<TagAsk::Create>(&kind)) {
    // Ignores a second press while the first creation is still running.
    if (ask_.ask()->busy) return;
    const std::string name = c->name.read(cx.app()).text();
    const std::string message = c->message.read(cx.app()).text();
    // A message of nothing but white space counts as no message. This flag picks the success
    // wording; the request gets the message as typed.
    const bool annotated = !zorv_base::trim_white_space(message).empty();
    OperationRequest request = op::create_tag(name, c->target, message);
    // The ask must still be open and marked busy when submit runs, since submit reads its
    // generation to match the result later.
    ask_.ask()->busy = true;
    ask_.ask()->error.reset();
    ask_.ask()->sheet.update(cx.app(), [](Sheet& s, Sheet::Cx& scx) {
      s.set_error(std::nullopt, scx);
      s.set_enabled(text("create"), false);
      scx.notify();
    });
    submit(std::move(request), (annotated ? "Created annotated tag " : "Created tag ") + name, true, cx);
  } else {
    close_ask(cx);
  }
}

void TagActions::submit(OperationRequest request, std::string success, bool from_sheet, Cx& cx) {
  const uint64_t generation = ask_.ask() ? ask_.ask()->generation : 0;
  start(*this, cx, repo_, submit_, notice_, std::move(request),
        [success = std::move(success), from_sheet, generation](TagActions& t, const OperationHandle::Result& result,
                                                               const std::string& label, Cx& c) {
          t.finish(result, label, success, from_sheet, generation, c);
        });
}

// Same order as for branches, without the follow-up views: success, the sheet that asked,
// cancellation, then a toast with details.
void TagActions::finish(const OperationHandle::Result& result, const std::string& label, const std::string& success,
                        bool from_sheet, uint64_t generation, Cx& cx) {
  // A sheet opened since then has another generation, so this result neither closes it nor writes
  // an error into it.
  const bool same_sheet = from_sheet && ask_.ask() && ask_.ask()->generation == generation;
  if (result) {
    if (same_sheet) close_ask(cx);
    notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) { n.succeed(text(success), ncx); });
    cx.emit(actions::OperationSucceeded{});
    return;
  }
  const OperationError& error = *result.error();
  const std::string failure = failure_text(error, refs_, cx.app());
  if (same_sheet) {
    notice_.update(cx.app(), [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
    ask_.show_error(failure, cx.app());
    // Enabled here explicitly so the user can try again with the same name: check_name returns
    // early while the text is unchanged and would not switch the button back on.
    ask_.ask()->sheet.update(cx.app(), [](Sheet& s, Sheet::Cx& scx) {
      s.set_enabled(text("create"), true);
      scx.notify();
    });
    cx.notify();
    return;
  }
  if (error.as<OperationError::Cancelled>()) {
    notice_.update(cx.app(), [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
    return;
  }
  const std::string title = fmt::format("{} failed", label);
  ToastAction details(text("Details"), [weak = cx.weak_entity(), label, failure](frame::Window&, frame::App& app) {
    (void)weak.update(app, [&](TagActions& t, Cx& c) { t.show_failure(label, failure, c); });
  });
  notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) { n.fail_with_action(text(title), details, ncx); });
}

void TagActions::show_failure(const std::string& label, const std::string& failure, Cx& cx) {
  auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(text(fmt::format("{} failed", label)), scx.app()).cancel_label(text("Close"));
  });
  open_ask(std::move(sheet), TagAsk{TagAsk::Failure{}}, failure, {}, cx);
}

// Adds the sheet's event subscription to those the caller brings, so the ask holds them together.
// The create sheet brings its name observer, and the others bring none.
void TagActions::open_ask(frame::Entity<Sheet> sheet, TagAsk request, std::optional<std::string> error,
                          std::vector<frame::Subscription> more, Cx& cx) {
  more.push_back(cx.template subscribe<SheetEvent>(
      sheet, [](TagActions& t, const frame::Entity<Sheet>&, const SheetEvent& e, Cx& c) { t.answer(e, c); }));
  ask_.open(std::move(sheet), std::move(request), std::move(error), std::move(more), cx.app());
  cx.notify();
}

void TagActions::close_ask(Cx& cx) {
  close_in(ask_, window_, cx.app());
  cx.notify();
}

void TagActions::take_focus_now(frame::Window& window, frame::App& app) { ask_.take_focus(window, app); }

// Stores the window id on each draw, so close_ask can find the window later.
frame::AnyElement TagActions::render(frame::Window& window, Cx& cx) {
  window_ = window.handle().id();
  return render_ask(ask_, window_, window, cx);
}

// ---------------------------------------------------------------- StashActions

void StashActions::run(StashRequest request, Cx& cx) {
  self_ = cx.weak_entity();
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, stash::Stash>) {
          auto message = single_line(cx.app(), "What is being put aside");
          const auto& status = repo_.read(cx.app()).status();
          // The checkbox starts ticked when there are untracked files, and unticked when there are
          // none or the status has not loaded. The flag is shared between the checkbox and the
          // ask, so answer sees the last choice without asking the sheet.
          auto flag = std::make_shared<bool>(status && status->untracked > 0);
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            frame::WeakEntity<Sheet> weak_sheet = scx.weak_entity();
            return Sheet(text("Stash changes"), scx.app())
                .input(TextInput(message).label(text("Message (optional)")), scx.app())
                .child([flag, weak_sheet](frame::Window&, frame::App&) {
                  // The sheet is rebuilt from the flag on each draw, so a toggle changes the flag
                  // and then notifies the sheet to show it.
                  return zorv_ui::components::controls::Checkbox("include-untracked", text("Include untracked files"),
                                                                 *flag)
                      .on_toggle([flag, weak_sheet](bool on, frame::Window&, frame::App& app) {
                        *flag = on;
                        (void)weak_sheet.update(app, [](Sheet&, Sheet::Cx& c) { c.notify(); });
                      })
                      .to_element();
                })
                .button(NewSheetButton(text("stash"), text("Stash")).with_role(SheetButtonRole::Primary), scx.app());
          });
          open_ask(std::move(sheet), StashAsk{StashAsk::Stash{message, flag}}, cx);
        } else if constexpr (std::is_same_v<R, stash::Apply>) {
          submit(op::stash_apply(r.id), "Applied the stash", cx);
        } else if constexpr (std::is_same_v<R, stash::Pop>) {
          OperationRequest request = op::stash_by_id("Pop stash", "pop", r.id);
          request.changes = 7;
          submit(std::move(request), "Popped the stash", cx);
        } else if constexpr (std::is_same_v<R, stash::Drop>) {
          // Falls back to the short commit id when the snapshot is not loaded or does not have
          // this stash.
          std::string named(repo::short_id(r.id).view());
          if (const RefsSnapshot* refs = snapshot_of(refs_, cx.app()))
            for (const auto& s : refs->stashes)
              if (s.id == r.id) named = s.message;
          auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
            return Sheet::confirm(
                text("Drop this stash?"),
                text(fmt::format("“{}” is deleted. Its changes can then only be found through the stash commit {} (git "
                                 "stash drop), or put back with Undo while dropping it is the last thing done.",
                                 named, repo::short_id(r.id).view())),
                text("Drop stash"), scx.app());
          });
          open_ask(std::move(sheet), StashAsk{StashAsk::Drop{r.id}}, cx);
        }
      },
      request);
}

// Both operations close the sheet before they are submitted, so their failures go to the notice
// and no generation has to be kept.
void StashActions::answer(const SheetEvent& event, Cx& cx) {
  if (!ask_.ask()) return;
  if (event.kind != SheetEvent::Pressed) {
    close_ask(cx);
    return;
  }
  auto& kind = ask_.ask()->request.kind;
  if (auto* s = std::get_if<StashAsk::Stash>(&kind)) {
    // Outer white space is cut, and a message left empty is passed as none, so a blank field does
    // not become a blank message.
    const std::string message(zorv_base::trim_white_space(s->message.read(cx.app()).text()));
    OperationRequest request =
        op::stash_push(message.empty() ? std::nullopt : std::optional<std::string>(message), *s->include_untracked);
    // The request has to be complete before this call, because the message field and the flag are
    // reached through the ask being closed. The drop below builds its request first for the same
    // reason.
    close_ask(cx);
    submit(std::move(request), "Stashed the changes", cx);
  } else if (auto* d = std::get_if<StashAsk::Drop>(&kind)) {
    OperationRequest request = op::stash_by_id("Drop stash", "drop", d->id);
    request.changes |= 1;
    // Records the stash's id for undo, which is what lets the confirmation text promise that Undo
    // can put the stash back.
    request.undo_kind = op::UndoKind::stash_drop(d->id);
    close_ask(cx);
    submit(std::move(request), "Dropped the stash", cx);
  } else {
    close_ask(cx);
  }
}

void StashActions::submit(OperationRequest request, std::string success, Cx& cx) {
  self_ = cx.weak_entity();
  start(*this, cx, repo_, submit_, notice_, std::move(request),
        [success = std::move(success)](StashActions& s, const OperationHandle::Result& result, const std::string& label,
                                       Cx& c) { s.finish(result, label, success, c); });
}

// Acts on the class that stash_end gives the result, because git can report a conflict as a failed
// command although part of the work has been done.
void StashActions::finish(const OperationHandle::Result& result, const std::string& label, const std::string& success,
                          Cx& cx) {
  switch (stash_end(result)) {
    case StashEnd::Done:
    case StashEnd::NothingToStash: {
      // Having nothing to stash is told as a success with its own text, not as a failure.
      const std::string done = stash_end(result) == StashEnd::NothingToStash ? "No local changes to stash" : success;
      notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) { n.succeed(text(done), ncx); });
      // OperationSucceeded is sent just when something was really done; the working changes are
      // shown in both cases.
      if (stash_end(result) == StashEnd::Done) cx.emit(actions::OperationSucceeded{});
      cx.emit(commit_box::ShowWorkingChanges{});
      return;
    }
    case StashEnd::Cancelled:
      notice_.update(cx.app(), [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
      return;
    case StashEnd::StoppedOnConflicts:
      // Says that the entry is kept, so the user knows a conflict has not cost them the stash, and
      // then sends them to the conflicts.
      notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) {
        n.fail(text(fmt::format("{} stopped on conflicts: the stash entry is kept", label)), ncx);
      });
      cx.emit(ShowConflicts{});
      return;
    // Leaves the switch for the common failure report below, which offers the full text behind a
    // Details action.
    case StashEnd::Failed: break;
  }
  const std::string title = fmt::format("{} failed", label);
  const std::string failure = failure_text(*result.error(), refs_, cx.app());
  ToastAction details(text("Details"), [weak = cx.weak_entity(), title, failure](frame::Window&, frame::App& app) {
    (void)weak.update(app, [&](StashActions& s, Cx& c) { s.show_failure(title, failure, c); });
  });
  notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) { n.fail_with_action(text(title), details, ncx); });
}

// The failure text is the sheet's message here, as this open_ask has no error argument. The title
// already contains "failed" when it arrives.
void StashActions::show_failure(const std::string& title, const std::string& failure, Cx& cx) {
  auto sheet = cx.app().template new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(text(title), scx.app()).message(text(failure)).cancel_label(text("Close"));
  });
  open_ask(std::move(sheet), StashAsk{StashAsk::Failure{}}, cx);
}

void StashActions::open_ask(frame::Entity<Sheet> sheet, StashAsk request, Cx& cx) {
  std::vector<frame::Subscription> subscriptions;
  subscriptions.push_back(cx.template subscribe<SheetEvent>(
      sheet, [](StashActions& s, const frame::Entity<Sheet>&, const SheetEvent& e, Cx& c) { s.answer(e, c); }));
  ask_.open(std::move(sheet), std::move(request), std::nullopt, std::move(subscriptions), cx.app());
  cx.notify();
}

void StashActions::close_ask(Cx& cx) {
  close_in(ask_, window_, cx.app());
  cx.notify();
}

// Each item copies its request with the stash's commit id, not its position in the list, so it
// still means the same stash if others are added or dropped while the menu is open.
std::vector<MenuItem> StashActions::stash_menu_items(const Oid& id, frame::App&) const {
  auto item = [&](const char* label, StashRequest request) {
    return MenuItem::make_action(text(label), [weak = self_, request](frame::Window&, frame::App& app) {
      (void)weak.update(app, [&](StashActions& s, Cx& c) { s.run(request, c); });
    });
  };
  return {item("Apply stash", stash::Apply{id}), item("Pop stash", stash::Pop{id}), item("Drop stash…", stash::Drop{id})};
}

void StashActions::take_focus_now(frame::Window& window, frame::App& app) { ask_.take_focus(window, app); }

// Renews the weak handle that the menu items copy, and records the window for close_ask.
frame::AnyElement StashActions::render(frame::Window& window, Cx& cx) {
  self_ = cx.weak_entity();
  window_ = window.handle().id();
  return render_ask(ask_, window_, window, cx);
}

}  // namespace zorv_app::refs
