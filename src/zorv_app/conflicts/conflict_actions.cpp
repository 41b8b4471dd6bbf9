/*
 * Keeps one conflicted file open, lets the user choose its lines and runs the operations that end
 * the conflict. Reads go to the repository's workers, and their answers come back through
 * `weak.update` into `apply_load` and `apply_highlights`, which check them against what is open by
 * then. Writes go through `run`, whose callers first check `busy_`, so one operation runs at a
 * time. `follow` shows its progress and hands the result to `finish_operation`, which clears
 * `busy_` and reloads the path.
 */
#include "zorv_app/conflicts/conflict_actions.h"

#include <fmt/format.h>

#include "frame/follow.h"
#include "zorv_app/actions/final_result.h"
#include "zorv_app/actions/operation_events.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/commit_box/commit_box.h"
#include "zorv_app/notice/details_text.h"
#include "zorv_app/notice/outcome_text.h"
#include "zorv_git/operation/integrate/resolve.h"
#include "zorv_git/operation/view_jobs/view_jobs.h"
#include "zorv_syntax/highlight.h"
#include "zorv_syntax/language.h"

namespace zorv_app::conflicts {

using zorv_git::operation::OperationHandle;
using zorv_git::operation::OperationProgress;
using zorv_git::operation::OperationRequest;
using zorv_ui::components::notice::Notice;

frame::Entity<ConflictActions> ConflictActions::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                                       frame::Entity<graph::Selection> selection,
                                                       frame::Entity<Notice> notice, Submit submit) {
  return app.new_entity<ConflictActions>([&](Cx& cx) {
    ConflictActions self;
    // An empty `submit` falls back to the repository's runner, which is looked up once here and
    // kept by the lambda.
    if (!submit) {
      submit = [runner = repo.read(app).model()->runner()](OperationRequest request) {
        return runner->submit(std::move(request));
      };
    }
    self.submit_ = std::move(submit);
    self.repo_observation_ = cx.observe(repo, [](ConflictActions& c, const auto&, Cx& ccx) { c.on_repo_changed(ccx); });
    self.selection_observation_ =
        cx.observe(selection, [](ConflictActions& c, const frame::Entity<graph::Selection>& sel, Cx& ccx) {
          // A conflict stays open only while the working changes are selected; any other selection
          // closes it.
          if (!std::holds_alternative<graph::WorkingChanges>(sel.read(ccx).value())) c.close(ccx);
        });
    // The entities are moved into place last, because the observers above still need `repo` to be
    // valid.
    self.repo_ = std::move(repo);
    self.notice_ = std::move(notice);
    return self;
  });
}

// `mark_resolved` relies on this check: it dereferences every choice without testing it again.
bool ConflictActions::can_mark_resolved() const { return !busy_ && open_ && open_->fully_chosen(); }

void ConflictActions::refresh(const std::string& path, Cx& cx) {
  // The same path returns early so that the choices already made survive; `reload` is the way to
  // read an open path again.
  if (open_ && open_->path == path) return;
  open_.emplace(path);
  // The tasks belong to the previous path. They are dropped before `reload` starts a load for the
  // new one.
  load_task_.reset();
  highlight_task_.reset();
  reload(cx);
  cx.notify();
}

void ConflictActions::close(Cx& cx) {
  // Without an open conflict there is no event, so observers get one `ConflictClosed` for each
  // conflict that was really open.
  if (!open_) return;
  open_.reset();
  load_task_.reset();
  highlight_task_.reset();
  cx.emit(ConflictClosed{});
  cx.notify();
}

void ConflictActions::open_first_conflict(Cx& cx) {
  auto receiver = actions::on_workers<std::vector<std::string>>(
      repo_.read(cx).model()->workers(),
      [work_tree = repo_.read(cx).model()->path()] { return zorv_git::conflict::conflicted_paths(work_tree); });
  // The task is detached instead of being kept in `load_task_`, because `refresh` resets that
  // member while this coroutine is still running.
  cx.spawn([receiver = std::move(receiver)](frame::WeakEntity<ConflictActions> weak,
                                            frame::AsyncApp async) mutable -> frame::Task<void> {
      auto paths = co_await receiver;
      // No answer and no conflicted path end alike: whatever is shown stays.
      if (!paths || paths->empty()) co_return;
      (void)weak.update(async, [&](ConflictActions& c, Cx& ccx) { c.refresh(paths->front(), ccx); });
    }).detach();
}

void ConflictActions::reload(Cx& cx) {
  if (!open_) return;
  // The path is copied because another conflict may be open when the answer arrives; `apply_load`
  // gets it back to compare.
  std::string path = open_->path;
  auto receiver = actions::on_workers<LoadAnswer>(
      repo_.read(cx).model()->workers(), [work_tree = repo_.read(cx).model()->path(), path] {
        auto view = zorv_git::operation::load_conflict_view(work_tree, path);
        return LoadAnswer{std::move(view.file), view.in_progress};
      });
  // Assigning the member replaces a load that is still waiting, so reloads in quick succession
  // don't pile up.
  load_task_ = cx.spawn([receiver = std::move(receiver), path](frame::WeakEntity<ConflictActions> weak,
                                                               frame::AsyncApp async) mutable -> frame::Task<void> {
    // An empty answer is passed on as well, so `apply_load` decides what a failed load means.
    std::optional<LoadAnswer> answer = co_await receiver;
    (void)weak.update(async, [&](ConflictActions& c, Cx& ccx) { c.apply_load(path, std::move(answer), ccx); });
  });
}

void ConflictActions::on_repo_changed(Cx& cx) {
  const auto& status = repo_.read(cx).status();
  // This compares the shared status pointers, not their contents. The repository may notify for
  // other reasons, and those must not cost a reload.
  if (status == seen_status_) return;
  seen_status_ = status;
  reload(cx);
}

void ConflictActions::apply_load(const std::string& path, std::optional<LoadAnswer> answer, Cx& cx) {
  if (!open_) return;
  // The qualified name is needed: inside the class, the member `apply_load` hides the free
  // function that does the matching.
  switch (conflicts::apply_load(*open_, path, std::move(answer))) {
    case LoadStep::Ignored: return;
    // `close` notifies by itself, so this case returns instead of breaking.
    case LoadStep::Close: close(cx); return;
    case LoadStep::Replaced: start_highlighting(cx); break;
    // There is no longer a file to colour, so highlighting still under way is dropped. `Kept`
    // leaves it running, since its file is still the one shown.
    case LoadStep::Failed: highlight_task_.reset(); break;
    case LoadStep::Kept: break;
  }
  cx.notify();
}

void ConflictActions::start_highlighting(Cx& cx) {
  highlight_task_.reset();
  // The caller must have a file loaded, as nothing is checked here; `apply_load` calls this only
  // after a file was replaced. The pointer is captured below so that the worker and
  // `apply_highlights` speak of the same file.
  const ConflictFilePtr file = open_->load.file;
  const auto language = zorv_syntax::Language::from_path(file->path);
  // The old task is already gone at this point, so an unknown language or a file without hunks
  // simply stays uncoloured.
  if (!language || open_->hunk_count() == 0) return;
  zorv_syntax::CancelFlag cancel;
  auto receiver = actions::on_workers<SideHighlights>(
      repo_.read(cx).model()->workers(), [file, language = *language, cancel]() -> SideHighlights {
        const zorv_syntax::LineRange whole[] = {zorv_syntax::kWholeText};
        SideHighlights lit;
        // Each side is highlighted on its own. If one gives no result, its spans stay empty and
        // the other side is still used.
        if (auto ours = zorv_syntax::highlight(language, side_version(*file, Side::Ours), whole, cancel)) {
          lit.ours = std::move(*ours);
        }
        if (auto theirs = zorv_syntax::highlight(language, side_version(*file, Side::Theirs), whole, cancel)) {
          lit.theirs = std::move(*theirs);
        }
        return lit;
      });
  highlight_task_ = cx.spawn([receiver = std::move(receiver), file, cancel](
                                 frame::WeakEntity<ConflictActions> weak, frame::AsyncApp async) mutable -> frame::Task<void> {
    // A replaced model's job stops early; its result would be dropped anyway.
    struct StopOnDrop {
      zorv_syntax::CancelFlag flag;
      // This also runs when the coroutine ends normally, but by then the worker has answered and
      // the flag stops nothing.
      ~StopOnDrop() { flag.set(); }
    } stop{cancel};
    auto lit = co_await receiver;
    if (!lit) co_return;
    auto shared = std::make_shared<const SideHighlights>(std::move(*lit));
    (void)weak.update(async, [&](ConflictActions& c, Cx& ccx) { c.apply_highlights(file, std::move(shared), ccx); });
  });
}

void ConflictActions::apply_highlights(const ConflictFilePtr& file, std::shared_ptr<const SideHighlights> lit, Cx& cx) {
  // The free function says whether the highlights were taken for `file`; if not, nothing is
  // redrawn.
  if (open_ && conflicts::apply_highlights(*open_, file, std::move(lit))) cx.notify();
}

// All edits of the choices pass through here. `busy_` is not checked: a running `mark_resolved`
// holds its own copy of the choices, so later edits don't reach it.
template <class F>
void ConflictActions::change(F&& fn, Cx& cx) {
  if (!open_) return;
  fn(*open_);
  cx.notify();
}

void ConflictActions::toggle_line(size_t hunk, Side side, size_t line, Cx& cx) {
  change([&](OpenConflict& o) { o.toggle_line(hunk, side, line); }, cx);
}
void ConflictActions::toggle_hunk_side(size_t hunk, Side side, Cx& cx) {
  change([&](OpenConflict& o) { o.toggle_hunk_side(hunk, side); }, cx);
}
void ConflictActions::take_side_everywhere(Side side, Cx& cx) {
  change([&](OpenConflict& o) { o.take_side_everywhere(side); }, cx);
}
void ConflictActions::choose_nothing(size_t hunk, Cx& cx) {
  change([&](OpenConflict& o) { o.choose_nothing(hunk); }, cx);
}
void ConflictActions::reset_hunk(size_t hunk, Cx& cx) {
  change([&](OpenConflict& o) { o.reset_hunk(hunk); }, cx);
}
void ConflictActions::swap_order(size_t hunk, Cx& cx) {
  change([&](OpenConflict& o) { o.swap_order(hunk); }, cx);
}

void ConflictActions::resolve_with_side(Side side, Cx& cx) {
  // Taking a whole side needs a loaded file but no choices, so undecided hunks don't block it.
  if (busy_ || !open_ || !open_->file()) return;
  const ConflictFilePtr file = open_->load.file;
  run(zorv_git::operation::resolve_with_side(file, side), side_done_text(*file, side), false, cx);
}

void ConflictActions::mark_resolved(Cx& cx) {
  if (!can_mark_resolved()) return;
  std::vector<LineChoices> choices;
  for (const auto& c : open_->choices) choices.push_back(*c);
  run(zorv_git::operation::mark_resolved(open_->load.file, std::move(choices)), fmt::format("Resolved {}", open_->path),
      false, cx);
}

void ConflictActions::open_merge_tool(const std::string& path, Cx& cx) {
  if (busy_) return;
  std::optional<std::string> tool;
  // The tool is looked up on every run, so a changed setting counts from the next call. Without
  // profiles `tool` stays empty and git's own configuration decides.
  if (profiles_) tool = profiles_->read(cx).open_in_commands(repo_.read(cx).path()).merge_tool;
  run(zorv_git::operation::open_merge_tool(path, std::move(tool)), "The merge tool closed", true, cx);
}

void ConflictActions::cancel_merge_tool() const {
  // This only sends the request to stop. `busy_` and `merge_tool_run_` stay set until the run ends
  // and `finish_operation` clears them.
  if (merge_tool_run_) merge_tool_run_->cancel();
}

void ConflictActions::run(OperationRequest request, std::string done_text, bool merge_tool, Cx& cx) {
  OperationHandle handle = submit_(std::move(request));
  // The label is copied because `handle` is moved into the task below.
  const std::string label = *handle.label;
  // Set in the same update as the submit, so the next user action already sees it.
  busy_ = true;
  if (merge_tool) merge_tool_run_ = handle.cancel;
  if (open_) open_->failure_details.reset();
  show_waiting(label, nullptr, merge_tool, cx);
  notice::offer_cancel(handle.cancel, notice_, cx.app());
  cx.notify();
  // The lambda is no coroutine itself. It passes everything by value to the static `follow`, whose
  // frame then owns the handle and texts after the lambda is gone. Being detached, the task also
  // outlives a closed conflict, so `busy_` still gets cleared.
  cx.spawn([handle = std::move(handle), done_text = std::move(done_text), merge_tool](
               frame::WeakEntity<ConflictActions> weak, frame::AsyncApp async) mutable {
      return follow(std::move(weak), async, std::move(handle), std::move(done_text), merge_tool);
    }).detach();
}

void ConflictActions::show_waiting(const std::string& label, const OperationProgress* progress, bool merge_tool,
                                   Cx& cx) {
  notice_.update(cx, [&](Notice& n, Notice::Cx& ncx) { n.start(waiting_text(label, progress, merge_tool), ncx); });
}

frame::Task<void> ConflictActions::follow(frame::WeakEntity<ConflictActions> self, frame::AsyncApp cx,
                                          OperationHandle handle, std::string done_text, bool merge_tool) {
  const std::string label = *handle.label;
  // `show` refers to `label` and `merge_tool` by reference, which holds across the awaits because
  // all of them live in this coroutine's frame.
  auto show = [&](ConflictActions& c, Cx& ccx, auto progress) {
    c.show_waiting(label, progress.get(), merge_tool, ccx);
  };
  frame::Task<bool> following = frame::follow_newer(self, cx, handle.progress, frame::non_null, show);
  const bool closed = co_await following;
  if (!closed) co_return;
  // The result is awaited only after the progress has ended, so no waiting text can replace the
  // outcome in the notice.
  OperationHandle::Result result = co_await actions::final_result(handle);
  (void)self.update(cx, [&](ConflictActions& c, Cx& ccx) { c.finish_operation(result, label, done_text, ccx); });
}

void ConflictActions::finish_operation(const OperationHandle::Result& result, const std::string& label,
                                       const std::string& done_text, Cx& cx) {
  busy_ = false;
  merge_tool_run_.reset();
  notice::withdraw_cancel(notice_, cx.app());
  cx.notify();
  // Reloaded after a failure too, since the file may have changed. The answer comes later, in its
  // own update, and closes the conflict if the path is resolved.
  reload(cx);
  if (result) {
    notice_.update(cx, [&](Notice& n, Notice::Cx& ncx) { n.succeed(frame::SharedString(done_text), ncx); });
    cx.emit(actions::OperationSucceeded{});
    cx.emit(commit_box::ShowWorkingChanges{});
    return;
  }
  const auto& error = *result.error();
  const std::string details = notice::details_text(error);
  const std::optional<std::string> toast = failure_toast(label, error, details);
  // No toast text means there is nothing to report, as for a cancelled run; the waiting notice
  // still has to go.
  if (!toast) {
    notice_.update(cx, [](Notice& n, Notice::Cx& ncx) { n.clear(ncx); });
    return;
  }
  notice_.update(cx, [&](Notice& n, Notice::Cx& ncx) { n.fail(frame::SharedString(*toast), ncx); });
  // The notice shows the toast text, while the open conflict keeps the full details until the next
  // `run` resets them.
  if (open_) open_->failure_details = std::make_shared<const std::string>(details);
  cx.notify();
}

}  // namespace zorv_app::conflicts
