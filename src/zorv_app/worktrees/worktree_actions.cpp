/*
 * Carries a worktree command from a menu entry to git and brings the outcome back to a sheet or
 * the notice. The menu builders wrap an action that run either submits directly or turns into a
 * question in a sheet; sheet_event takes the answer. submit starts the operation and a follow
 * task, which reports progress and ends in finish. Creating has one more step: confirm_create has
 * the folder checked, and after_path_check submits only when it is free. Work that started from a
 * sheet carries that sheet's generation, so a late answer cannot act on a different one.
 */
#include "zorv_app/worktrees/worktree_actions.h"

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/follow.h"
#include "frame/window.h"
#include "zorv_app/actions/final_result.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/notice/outcome_text.h"
#include "zorv_app/notice/shown_git_text.h"
#include "zorv_app/repo/display_name.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_base/utf8.h"

namespace zorv_app::worktrees {

namespace {

using zorv_git::operation::OperationError;
using zorv_ui::components::sheet::NewSheetButton;
using zorv_ui::components::sheet::SheetButtonRole;
using zorv_ui::components::toast::ToastAction;
using zorv_ui::text_field::TextField;

// A coroutine that lives as long as the operation. Its parameters are taken by value because they
// are used again after each suspension, when the caller's own copies may be gone.
frame::Task<void> follow(frame::WeakEntity<WorktreeActions> self, frame::AsyncApp cx, OperationHandle handle,
                         frame::Entity<zorv_ui::components::notice::Notice> notice, std::string label,
                         std::string success, std::optional<std::filesystem::path> force_path, bool from_sheet,
                         uint64_t generation) {
  // The notice follows the progress; the runner closes every cell of an operation together.
  bool offered = false;
  auto show = [&](WorktreeActions&, WorktreeActions::Cx& c, auto progress) {
    notice::report_progress(label, *progress, notice, c.app());
    // std::exchange returns the old value, so the cancel button is offered with the first progress
    // report and not again with later ones.
    if (!std::exchange(offered, true)) notice::offer_cancel(handle.cancel, notice, c.app());
  };
  frame::Task<bool> following = frame::follow_newer(self, cx, handle.progress, frame::non_null, show);
  const bool closed = co_await following;
  // If following ended before the progress cell closed, there is no outcome to report, and the
  // task stops without touching the notice.
  if (!closed) co_return;
  OperationHandle::Result result = co_await actions::final_result(handle);
  (void)self.update(cx, [&](WorktreeActions& w, WorktreeActions::Cx& c) {
    // The cancel button goes first, because finish may put the outcome in this same notice, where
    // there is nothing left to cancel.
    notice::withdraw_cancel(notice, c.app());
    w.finish(result, label, success, force_path, from_sheet, generation, c);
  });
}

}  // namespace

frame::OneshotReceiver<bool> check_path_job(const zorv_git::RepoWorkers& workers, std::filesystem::path path) {
  return actions::on_workers<bool>(workers, [path = std::move(path)] { return path_taken(path); });
}

// The closures hold the runner and the workers themselves and not the `repo` reference, so they
// can be called after that reference has ended.
WorktreeJobs WorktreeJobs::of(const repo::OpenRepo& repo) {
  WorktreeJobs jobs;
  jobs.submit = [runner = repo.model()->runner()](OperationRequest request) {
    return runner->submit(std::move(request));
  };
  jobs.check_path = [workers = repo.model()->workers()](std::filesystem::path path) {
    return check_path_job(workers, std::move(path));
  };
  return jobs;
}

frame::Entity<WorktreeActions> WorktreeActions::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                                       frame::Entity<sidebar::RepoRefs> refs,
                                                       frame::Entity<Notice> notice, WorktreeJobs jobs) {
  // The two jobs are filled in separately, so a caller can replace one and keep the repository's
  // own for the other. This must come before `repo` is moved into the entity below.
  if (!jobs.submit || !jobs.check_path) {
    WorktreeJobs real = WorktreeJobs::of(repo.read(app));
    if (!jobs.submit) jobs.submit = std::move(real.submit);
    if (!jobs.check_path) jobs.check_path = std::move(real.check_path);
  }
  return app.new_entity<WorktreeActions>([&](Cx&) {
    return WorktreeActions(std::move(repo), std::move(refs), std::move(notice), std::move(jobs));
  });
}

// Names from the refs are used only once they are loaded; before that the text is prepared with a
// null snapshot.
std::string WorktreeActions::shown(std::string_view text, frame::App& app) const {
  const sidebar::RepoRefs& refs = refs_.read(app);
  return notice::shown_git_text(text, refs.loaded() ? &refs.snapshot() : nullptr);
}

void WorktreeActions::notice_do(const std::function<void(Notice&, Notice::Cx&)>& fn, Cx& cx) {
  notice_.update(cx.app(), [&](Notice& n, Notice::Cx& ncx) { fn(n, ncx); });
}

// Closing properly needs a window, which is looked up by id because it may have gone since the
// last render. Without one, the ask is just dropped.
void WorktreeActions::close_sheet(Cx& cx) {
  frame::Window* window = window_ ? cx.app().window(window_) : nullptr;
  if (window) {
    sheet_.close(*window);
  } else {
    sheet_.ask().reset();
  }
  cx.notify();
}

void WorktreeActions::run(const WorktreeAction& action, Cx& cx) {
  using Kind = WorktreeAction::Kind;
  const std::string name = repo::display_name(action.path);
  switch (action.kind) {
    case Kind::Create:
      // A create action without a start has nothing to branch from and is ignored.
      if (action.start) open_create(*action.start, cx);
      return;
    case Kind::Remove:
      ask_remove(action.path, false, cx);
      return;
    case Kind::Lock:
      // Locking and unlocking ask nothing first. The generation 0 is never compared, since finish
      // looks at it only when from_sheet is true.
      submit({zorv_git::operation::lock_worktree(action.path), "Locked worktree " + name, std::nullopt}, false, 0, cx);
      return;
    case Kind::Unlock:
      submit({zorv_git::operation::unlock_worktree(action.path), "Unlocked worktree " + name, std::nullopt}, false, 0,
             cx);
      return;
  }
}

// The one way a sheet gets opened here. The event subscription joins the caller's own, so that
// sheet_ receives them all together with the sheet they belong to.
void WorktreeActions::open_sheet(frame::Entity<Sheet> sheet, WorktreeSheet payload, std::optional<std::string> error,
                                 std::vector<frame::Subscription> subscriptions, Cx& cx) {
  subscriptions.push_back(cx.template subscribe<SheetEvent>(
      sheet, [](WorktreeActions& self, const frame::Entity<Sheet>&, const SheetEvent& e, Cx& c) { self.sheet_event(e, c); }));
  sheet_.open(std::move(sheet), std::move(payload), std::move(error), std::move(subscriptions), cx.app());
  cx.notify();
}

// What a press means depends on the payload: a removal is submitted, a failure is just closed, and
// otherwise the create form is confirmed. Any event other than a press closes the sheet, and one
// that arrives with no ask open is ignored.
void WorktreeActions::sheet_event(const SheetEvent& event, Cx& cx) {
  if (!sheet_.ask()) return;
  if (event.kind != SheetEvent::Pressed) {
    close_sheet(cx);
    return;
  }
  WorktreeSheet& payload = sheet_.ask()->request;
  if (auto* remove = std::get_if<RemoveAsk>(&payload)) {
    // Copied out before close_sheet, which drops the ask that `remove` points into.
    RemoveAsk ask = *remove;
    const std::string name = repo::display_name(ask.path);
    close_sheet(cx);
    std::optional<std::filesystem::path> force_path;
    // Only a plain removal carries the path for a second question. A forced one that fails goes to
    // the ordinary failure notice, so the questions cannot repeat without end.
    if (!ask.force) force_path = ask.path;
    submit({zorv_git::operation::remove_worktree(ask.path, ask.force), "Removed worktree " + name, force_path}, false,
           0, cx);
    return;
  }
  if (std::holds_alternative<FailureShown>(payload)) {
    close_sheet(cx);
    return;
  }
  confirm_create(cx);
}

// Serves both the first question and the stronger one that finish asks after a refusal. `force`
// picks the texts and travels in the payload to the command itself.
void WorktreeActions::ask_remove(const std::filesystem::path& path, bool force, Cx& cx) {
  RemoveTexts texts = remove_texts(path, force);
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet::confirm(frame::SharedString(texts.title), frame::SharedString(texts.message),
                          frame::SharedString(texts.confirm), scx.app());
  });
  open_sheet(std::move(sheet), RemoveAsk{path, force}, std::nullopt, {}, cx);
}

void WorktreeActions::show_failure(const std::string& label, const std::string& text, Cx& cx) {
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(frame::SharedString(shown(label + " failed", scx.app())), scx.app())
        .message(frame::SharedString(shown(text, scx.app())))
        .cancel_label("Close");
  });
  open_sheet(std::move(sheet), FailureShown{}, std::nullopt, {}, cx);
}

void WorktreeActions::submit(WorktreeSubmission submission, bool from_sheet, uint64_t generation, Cx& cx) {
  // Taken before the request is moved into the job; the follow task needs it for progress and
  // failure titles.
  const std::string label = submission.request.label;
  OperationHandle handle = jobs_.submit(std::move(submission.request));
  // Finished tasks are dropped whenever a new one is added, so the list does not grow with each
  // command, while those still waiting stay held.
  std::erase_if(tasks_, [](const frame::Task<void>& t) { return t.is_ready(); });
  tasks_.push_back(cx.spawn([handle, notice = notice_, label, success = std::move(submission.success),
                             force_path = std::move(submission.force_path), from_sheet,
                             generation](frame::WeakEntity<WorktreeActions> w, frame::AsyncApp async) {
    return follow(std::move(w), async, handle, notice, label, success, force_path, from_sheet, generation);
  }));
}

// Decides where an outcome is shown. Success goes to the notice, closing the sheet it came from. A
// failure goes to that sheet if it is still open; otherwise a cancellation clears the notice, a
// refusal over local changes asks again with force, and the rest becomes a failure notice with a
// Details button.
void WorktreeActions::finish(const OperationHandle::Result& outcome, const std::string& label,
                             const std::string& success, const std::optional<std::filesystem::path>& force_path,
                             bool from_sheet, uint64_t generation, Cx& cx) {
  // The sheet may have been closed or replaced while git ran. Without the generation check, this
  // outcome could close or mark a sheet it has nothing to do with.
  const bool same_sheet = from_sheet && sheet_.ask() && sheet_.ask()->generation == generation;
  if (outcome) {
    if (same_sheet) close_sheet(cx);
    notice_do([&](Notice& n, Notice::Cx& ncx) { n.succeed(frame::SharedString(success), ncx); }, cx);
    return;
  }
  const OperationError& error = *outcome.error();
  const std::string text = shown(notice::outcome_text(error), cx.app());
  if (same_sheet) {
    notice_do([](Notice& n, Notice::Cx& ncx) { n.clear(ncx); }, cx);
    // The sheet stays open with what was typed, showing the line that gives the reason and
    // receiving the full text as well. The button that confirm_create disabled is enabled again
    // below for another try.
    sheet_.show_error(std::string(notice::reason_line(text)), cx.app(), text);
    sheet_.ask()->sheet.update(cx.app(), [](Sheet& s, Sheet::Cx& scx) {
      s.set_enabled("create", true);
      scx.notify();
    });
    cx.notify();
    return;
  }
  if (error.as<OperationError::Cancelled>()) {
    notice_do([](Notice& n, Notice::Cx& ncx) { n.clear(ncx); }, cx);
    return;
  }
  const auto* git = error.as<OperationError::Git>();
  // Recognised by the wording of git's own message, as the error has no separate kind for it here.
  // A message worded differently falls through to the failure notice.
  if (git && force_path && git->stderr_text.find("contains modified or untracked files") != std::string::npos) {
    notice_do([](Notice& n, Notice::Cx& ncx) { n.clear(ncx); }, cx);
    ask_remove(*force_path, true, cx);
    return;
  }
  const std::string title = shown(label + " failed", cx.app());
  // Holds the entity weakly, so a notice left on screen does not keep it alive.
  ToastAction details("Details", [weak = cx.weak_entity(), label, text](frame::Window& w, frame::App& app) {
    (void)weak.update(app, [&](WorktreeActions& self, Cx& c) {
      // Remembers the window that was clicked, so that close_sheet can find it for the sheet
      // opened next.
      self.window_ = w.handle().id();
      self.show_failure(label, text, c);
    });
  });
  notice_do([&](Notice& n, Notice::Cx& ncx) { n.fail_with_action(frame::SharedString(title), details, ncx); }, cx);
}

// Both fields get their suggested texts before they are observed, so filling them does not run
// fields_changed. The suggestion is made even while the refs are unloaded, with a null snapshot.
void WorktreeActions::open_create(const WorktreeStart& start, Cx& cx) {
  const sidebar::RepoRefs& refs = refs_.read(cx.app());
  CreateSuggestion suggestion =
      suggest(refs.loaded() ? &refs.snapshot() : nullptr, repo_.read(cx.app()).path(), start);
  auto branch = cx.app().new_entity<TextField>([&](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder("feature/name");
    return field;
  });
  branch.update(cx.app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(suggestion.branch, fcx); });
  auto path = cx.app().new_entity<TextField>([](TextField::Cx& fcx) { return TextField(fcx, false); });
  path.update(cx.app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(suggestion.path, fcx); });
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet("Create worktree", scx.app())
        .message(frame::SharedString(fmt::format("From {}.", start.label())))
        .input(zorv_ui::components::input::TextInput(branch).label("New branch").hint(
                   frame::SharedString(suggestion.hint)),
               scx.app())
        .input(zorv_ui::components::input::TextInput(path).label("Folder"), scx.app())
        .button(NewSheetButton("create", "Create worktree").with_role(SheetButtonRole::Primary), scx.app());
  });
  // Filled by position, and the first five members are all strings: swapping two would still
  // compile. The last texts start equal to what the fields hold, so a notification without an edit
  // changes nothing. Sharing the form lets a handler keep it while the sheet changes.
  auto form = std::make_shared<CreateWorktreeForm>(CreateWorktreeForm{suggestion.base_folder, suggestion.repo_name,
                                                                      suggestion.path, suggestion.branch,
                                                                      suggestion.path, start, branch, path});
  std::vector<frame::Subscription> subscriptions;
  for (const auto& field : {branch, path}) {
    subscriptions.push_back(cx.observe(
        field, [](WorktreeActions& self, const frame::Entity<TextField>&, Cx& c) { self.fields_changed(c); }));
  }
  open_sheet(std::move(sheet), std::move(form), std::nullopt, std::move(subscriptions), cx);
}

// Runs on any notification from either field. It keeps the folder in step with the branch, then
// refreshes the error and the create button.
void WorktreeActions::fields_changed(Cx& cx) {
  if (!sheet_.ask()) return;
  auto* held = std::get_if<std::shared_ptr<CreateWorktreeForm>>(&sheet_.ask()->request);
  if (!held) return;
  // A copy of the handle: replacing the folder's text below notifies back into here.
  std::shared_ptr<CreateWorktreeForm> form = *held;
  const std::string branch_text = form->branch.read(cx.app()).text();
  std::string path_text = form->path.read(cx.app()).text();
  if (branch_text == form->last_branch && path_text == form->last_path) return;
  const bool branch_changed = branch_text != form->last_branch;
  form->last_branch = branch_text;
  form->last_path = path_text;
  // If the folder still reads the last suggestion, a branch edit replaces it with the new one; if
  // it reads anything else, it is left alone. Putting the exact suggestion back makes it follow
  // again.
  if (branch_changed && path_text == form->last_suggested_path) {
    // The folder follows the branch until it is edited by hand.
    std::string suggestion = suggested_path(form->base_folder, form->repo_name, form->start, branch_text);
    form->last_suggested_path = suggestion;
    // Recorded before set_text, so that the notification it causes finds both texts unchanged and
    // returns early instead of repeating this work.
    form->last_path = suggestion;
    path_text = suggestion;
    form->path.update(cx.app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(suggestion, fcx); });
  }
  // Looked up again because setting the text may have run other handlers in between.
  if (!sheet_.ask()) return;
  std::optional<std::string> error = branch_error(branch_text);
  // An empty or blank folder disables the button without an error text; only the branch gives one
  // here. Setting the error afresh also clears an earlier one about the folder.
  const bool enabled = !error && !sheet_.ask()->busy && !zorv_base::trim_white_space(path_text).empty();
  sheet_.ask()->error = error;
  sheet_.ask()->sheet.update(cx.app(), [&](Sheet& s, Sheet::Cx& scx) {
    s.set_error(error ? std::optional(frame::SharedString(*error)) : std::nullopt, scx);
    s.set_enabled("create", enabled);
    scx.notify();
  });
}

// Expects an open ask, which sheet_event has checked. The texts are trimmed and tested again here,
// so that a press does not rely on the button's state alone.
void WorktreeActions::confirm_create(Cx& cx) {
  auto* held = std::get_if<std::shared_ptr<CreateWorktreeForm>>(&sheet_.ask()->request);
  if (!held || sheet_.ask()->busy) return;
  std::shared_ptr<CreateWorktreeForm> form = *held;
  const std::string branch_text(zorv_base::trim_white_space(form->branch.read(cx.app()).text()));
  const std::string path_text(zorv_base::trim_white_space(form->path.read(cx.app()).text()));
  if (path_text.empty() || branch_error(branch_text)) return;
  WorktreeSubmission submission{
      zorv_git::operation::add_worktree(path_text, checkout_for(form->start, branch_text)),
      "Added worktree " + repo::display_name(path_text), std::nullopt};
  // Marks the start of this attempt; the generation it returns goes with the folder check and then
  // with the submission. Without one, nothing is started.
  std::optional<uint64_t> generation = sheet_.begin_confirm();
  if (!generation) return;
  sheet_.ask()->error.reset();
  sheet_.ask()->sheet.update(cx.app(), [](Sheet& s, Sheet::Cx& scx) {
    s.set_error(std::nullopt, scx);
    s.set_enabled("create", false);
    scx.notify();
  });
  // The check runs on a worker, so the window stays responsive while the disk is read. The
  // submission waits in the task until the answer comes.
  auto answer = jobs_.check_path(path_text);
  std::erase_if(tasks_, [](const frame::Task<void>& t) { return t.is_ready(); });
  tasks_.push_back(cx.spawn([answer = std::move(answer), generation = *generation, submission = std::move(submission),
                             path_text](frame::WeakEntity<WorktreeActions> w,
                                        frame::AsyncApp async) mutable -> frame::Task<void> {
    std::optional<bool> taken = co_await answer;
    (void)w.update(async, [&](WorktreeActions& self, Cx& c) {
      // A check that gave no answer lets git judge the folder.
      self.after_path_check(taken.value_or(false), generation, std::move(submission), path_text, c);
    });
  }));
  cx.notify();
}

// Second half of confirm_create, back on the entity. If the sheet was closed or has moved to
// another generation during the check, it returns and no command is run.
void WorktreeActions::after_path_check(bool taken, uint64_t generation, WorktreeSubmission submission,
                                       const std::string& path, Cx& cx) {
  if (!sheet_.ask() || sheet_.ask()->generation != generation) return;
  if (taken) {
    sheet_.show_error(fmt::format("'{}' already exists and is not empty", path), cx.app());
    // Lets the user pick another folder and press again.
    sheet_.ask()->sheet.update(cx.app(), [](Sheet& s, Sheet::Cx& scx) {
      s.set_enabled("create", true);
      scx.notify();
    });
    cx.notify();
    return;
  }
  // Passes the same generation on, so that finish can find the sheet, which stays open until git
  // has answered.
  submit(std::move(submission), true, generation, cx);
}

// Also records the window for close_sheet. With no ask open it returns an empty element.
frame::AnyElement WorktreeActions::render(frame::Window& window, Cx& cx) {
  window_ = window.handle().id();
  if (!sheet_.ask()) return frame::into_element(frame::div());
  // Focus is taken in a deferred call, after this render has returned, and no longer requested
  // once the sheet has it.
  if (!sheet_.ask()->focus_taken) {
    window.defer(cx.app(), [weak = cx.weak_entity()](frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](WorktreeActions& self, Cx&) { self.sheet_.take_focus(w, app); });
    });
  }
  return sheet_.render_over();
}

// The entry holds the entity weakly, so an open menu does not keep it alive.
MenuItem menu_item(std::string label, const frame::Entity<WorktreeActions>& actions, WorktreeAction action) {
  return MenuItem::make_action(frame::SharedString(label),
                               [weak = actions.downgrade(), action](frame::Window& w, frame::App& app) {
                                 (void)weak.update(app, [&](WorktreeActions& self, WorktreeActions::Cx& c) {
                                   (void)w;
                                   self.run(action, c);
                                 });
                               });
}

// Gives no entries until the refs are loaded. An entry without an action is kept in the menu but
// disabled, with the reason as its detail, so the user sees why it is unavailable.
std::vector<MenuItem> menu_items(const frame::Entity<WorktreeActions>& actions, const std::filesystem::path& path,
                                 frame::App& app) {
  const sidebar::RepoRefs& refs = actions.read(app).refs().read(app);
  if (!refs.loaded()) return {};
  std::vector<MenuItem> out;
  for (WorktreeEntry& entry : worktree_entries(refs.snapshot(), path)) {
    if (entry.action) {
      out.push_back(menu_item(entry.label, actions, std::move(*entry.action)));
    } else {
      MenuItem item = MenuItem::make_action(frame::SharedString(entry.label));
      item.disabled = true;
      item.detail = frame::SharedString(entry.reason);
      out.push_back(std::move(item));
    }
  }
  return out;
}

std::vector<MenuItem> ref_entries(const frame::Entity<WorktreeActions>& actions, bool remote, const std::string& name) {
  // A remote's HEAD points at another branch instead of being one: "origin/HEAD" gets no entry,
  // while "origin/main" does. The test applies to remote names only.
  if (remote && (name == "HEAD" || name.ends_with("/HEAD"))) return {};
  WorktreeStart start = remote ? WorktreeStart{WorktreeStart::RemoteBranch{name}} : WorktreeStart{WorktreeStart::Branch{name}};
  return {menu_item(fmt::format("Create worktree from {}…", name), actions,
                    WorktreeAction{WorktreeAction::Kind::Create, std::move(start), {}})};
}

// The label shows the short id, but the action carries the full one, so the start does not depend
// on the abbreviation being unique. The path stays empty, as creating takes its folder from the
// sheet.
MenuItem create_worktree_at_item(const frame::Entity<WorktreeActions>& actions, const zorv_git::Oid& commit) {
  WorktreeAction action{WorktreeAction::Kind::Create, WorktreeStart{WorktreeStart::Commit{commit}}, {}};
  return menu_item(fmt::format("Create worktree at {}…", repo::short_id(commit).view()), actions, std::move(action));
}

}  // namespace zorv_app::worktrees
