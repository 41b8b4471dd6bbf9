/*
 * Turns a snapshot of the main window's state into the ordered list of actions its root element
 * binds, and maps each value in that list to the action type it stands for. The list grows by
 * groups appended in a fixed order, so a change of state adds or drops entries without reordering
 * the others. Neither function keeps state between calls. The enum is the link between them: a
 * caller gets the values first and then looks up the type of each.
 */
#include "zorv_app/shell/window_actions.h"

#include "zorv_app/commands/actions.h"

namespace zorv_app::shell {

namespace a = commands;

std::vector<WindowAction> bound_window_actions(const WindowActionState& state) {
  using W = WindowAction;
  // Bound in every state, so these seven come before the test for a repository. Together with the
  // five appended at the end they are the whole list when no repository is shown.
  std::vector<W> out = {W::TogglePalette,  W::CloneRepo,        W::AddRepo,        W::OpenRepoPicker,
                        W::SidebarFilter,  W::ToggleCommandLog, W::CloseMainWindow};
  // The other fields count only inside this block. With repo_shown false, a set focused_file,
  // operation or commit_running changes nothing.
  if (state.repo_shown) {
    out.insert(out.end(), {W::GoBack, W::CloseFileView, W::GoForward, W::ToggleSidebar, W::ToggleFileTree,
                           W::ToggleInspector, W::OpenRepoInEditor, W::OpenRepoInTerminal, W::RevealRepo});
    if (state.focused_file) out.insert(out.end(), {W::OpenFileInEditor, W::RevealFile, W::CopyFilePath});
    out.insert(out.end(), {W::Fetch, W::Pull, W::Push, W::ForcePush, W::NewBranch, W::Stash, W::StageAll,
                           W::UnstageAll, W::ShowChanges});
    using Op = InProgressOperation;
    Op op = state.operation;
    if (op != Op::None) {
      out.push_back(W::AbortOperation);
      // A merge or a bisect gets no skip entry. A rebase yields abort, skip, continue in that
      // order, a merge abort and continue, and a bisect abort alone.
      if (op == Op::Rebase || op == Op::CherryPick || op == Op::Revert || op == Op::ApplyingPatches) {
        out.push_back(W::SkipCommit);
      }
      if (op != Op::Bisect) out.push_back(W::ContinueOperation);
    }
    if (state.commit_running) out.push_back(W::CancelCommit);
    // The commit has its own cancel: one entry for one running operation.
    if (state.operation_running && !state.commit_running) out.push_back(W::CancelOperation);
  }
  // The root binds these itself, with or without a repository.
  out.insert(out.end(), {W::SearchFocus, W::OpenDiff, W::SelectNextMatch, W::SearchDismiss, W::Undo});
  return out;
}

// The switch names each enumerator and has no default, so a compiler that warns about unhandled
// enumerators can point out a value added to the enum but not here. A new action needs a case here
// and a place in bound_window_actions.
const frame::ActionType& action_type(WindowAction action) {
  using W = WindowAction;
  switch (action) {
    case W::TogglePalette: return a::zorv::TogglePalette::action_type();
    case W::CloneRepo: return a::zorv::CloneRepo::action_type();
    case W::AddRepo: return a::zorv::AddRepo::action_type();
    case W::OpenRepoPicker: return a::zorv::OpenRepoPicker::action_type();
    case W::SidebarFilter: return a::sidebar::Filter::action_type();
    case W::ToggleCommandLog: return a::command_log::ToggleCommandLog::action_type();
    case W::CloseMainWindow: return a::zorv::CloseMainWindow::action_type();
    case W::GoBack: return a::zorv::GoBack::action_type();
    case W::CloseFileView: return a::zorv::CloseFileView::action_type();
    case W::GoForward: return a::zorv::GoForward::action_type();
    case W::ToggleSidebar: return a::zorv::ToggleSidebar::action_type();
    case W::ToggleFileTree: return a::zorv::ToggleFileTree::action_type();
    case W::ToggleInspector: return a::zorv::ToggleInspector::action_type();
    case W::OpenRepoInEditor: return a::open_in::OpenRepoInEditor::action_type();
    case W::OpenRepoInTerminal: return a::open_in::OpenRepoInTerminal::action_type();
    case W::RevealRepo: return a::open_in::RevealRepo::action_type();
    case W::OpenFileInEditor: return a::open_in::OpenFileInEditor::action_type();
    case W::RevealFile: return a::open_in::RevealFile::action_type();
    case W::CopyFilePath: return a::open_in::CopyFilePath::action_type();
    case W::Fetch: return a::zorv::Fetch::action_type();
    case W::Pull: return a::zorv::Pull::action_type();
    case W::Push: return a::zorv::Push::action_type();
    case W::ForcePush: return a::zorv::ForcePush::action_type();
    case W::NewBranch: return a::zorv::NewBranch::action_type();
    case W::Stash: return a::zorv::Stash::action_type();
    case W::StageAll: return a::zorv::StageAll::action_type();
    case W::UnstageAll: return a::zorv::UnstageAll::action_type();
    case W::ShowChanges: return a::zorv::ShowChanges::action_type();
    case W::AbortOperation: return a::zorv::AbortOperation::action_type();
    case W::SkipCommit: return a::zorv::SkipCommit::action_type();
    case W::ContinueOperation: return a::zorv::ContinueOperation::action_type();
    case W::CancelCommit: return a::zorv::CancelCommit::action_type();
    case W::CancelOperation: return a::zorv::CancelOperation::action_type();
    case W::SearchFocus: return a::commit_search::Focus::action_type();
    case W::OpenDiff: return a::graph::OpenDiff::action_type();
    case W::SelectNextMatch: return a::commit_search::SelectNextMatch::action_type();
    case W::SearchDismiss: return a::commit_search::Dismiss::action_type();
    case W::Undo: return a::undo::Undo::action_type();
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer. An enumerator
  // left without a case would also end up here and be taken for TogglePalette.
  return a::zorv::TogglePalette::action_type();
}

}  // namespace zorv_app::shell
