#pragma once

// The window-level actions of the main window's root element and which of them are bound:
// twelve always, the rest only while a repository is shown, a few of those only while a file
// has the focus, an operation is in progress, a commit or another operation runs. The set is decided anew at every render.

#include <cstdint>
#include <vector>

#include "frame/action.h"

namespace zorv_app::shell {

enum class WindowAction : uint8_t {
  TogglePalette,
  CloneRepo,
  AddRepo,
  OpenRepoPicker,
  SidebarFilter,
  ToggleCommandLog,
  CloseMainWindow,
  GoBack,
  CloseFileView,
  GoForward,
  ToggleSidebar,
  ToggleFileTree,
  ToggleInspector,
  OpenRepoInEditor,
  OpenRepoInTerminal,
  RevealRepo,
  OpenFileInEditor,
  RevealFile,
  CopyFilePath,
  Fetch,
  Pull,
  Push,
  ForcePush,
  NewBranch,
  Stash,
  StageAll,
  UnstageAll,
  ShowChanges,
  AbortOperation,
  SkipCommit,
  ContinueOperation,
  CancelCommit,
  CancelOperation,
  SearchFocus,
  OpenDiff,
  SelectNextMatch,
  SearchDismiss,
  Undo,
};

// The operation in progress in the shown repository.
enum class InProgressOperation : uint8_t { None, Merge, Rebase, CherryPick, Revert, Bisect, ApplyingPatches };

// What an open-in action opens, and which remote operation a remote action runs.
enum class OpenInTarget : uint8_t { Editor = 0, Terminal = 1, FileManager = 2 };
enum class RemoteCommand : uint8_t { Fetch = 0, Pull = 1, Push = 2, ForcePush = 3 };

struct WindowActionState {
  bool repo_shown = false;
  bool focused_file = false;  // the shown repository has a file in focus
  InProgressOperation operation = InProgressOperation::None;
  bool commit_running = false;  // the shown repository's commit box has a commit running
  bool operation_running = false;  // another of its operations runs (staging, a ref action, …)
};

// The bound actions in binding order; none twice.
std::vector<WindowAction> bound_window_actions(const WindowActionState& state);

const frame::ActionType& action_type(WindowAction action);

}  // namespace zorv_app::shell
