#pragma once

// The window-level key-bindable actions that the main window listens for, reached by their
// registered names. The command table declares and describes them; an action whose
// declaration is not linked in is still listened for under its name, through a type made once
// here, so the window's wiring does not depend on which declarations a binary carries.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "frame/action.h"

namespace zorv_app::shell {

// The registered action type of that name, or one made once for it.
const frame::ActionType& action_type_named(std::string_view name);

template <size_t N>
struct ActionName {
  char text[N];
  constexpr ActionName(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: literals convert
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <ActionName Name>
struct WindowAction {
  static const frame::ActionType& action_type() {
    static const frame::ActionType& type = action_type_named(Name.view());
    return type;
  }
  operator frame::Action() const { return frame::Action(action_type()); }  // NOLINT: an action value
};

namespace actions {
using TogglePalette = WindowAction<"zorv::TogglePalette">;
using CloneRepo = WindowAction<"zorv::CloneRepo">;
using AddRepo = WindowAction<"zorv::AddRepo">;
using OpenRepoPicker = WindowAction<"zorv::OpenRepoPicker">;
using SidebarFilter = WindowAction<"sidebar::Filter">;
using ToggleCommandLog = WindowAction<"command_log::ToggleCommandLog">;
using CloseMainWindow = WindowAction<"zorv::CloseMainWindow">;
using GoBack = WindowAction<"zorv::GoBack">;
using CloseFileView = WindowAction<"zorv::CloseFileView">;
using GoForward = WindowAction<"zorv::GoForward">;
using ToggleSidebar = WindowAction<"zorv::ToggleSidebar">;
using ToggleFileTree = WindowAction<"zorv::ToggleFileTree">;
using ToggleInspector = WindowAction<"zorv::ToggleInspector">;
using OpenRepoInEditor = WindowAction<"open_in::OpenRepoInEditor">;
using OpenRepoInTerminal = WindowAction<"open_in::OpenRepoInTerminal">;
using RevealRepo = WindowAction<"open_in::RevealRepo">;
using OpenFileInEditor = WindowAction<"open_in::OpenFileInEditor">;
using RevealFile = WindowAction<"open_in::RevealFile">;
using CopyFilePath = WindowAction<"open_in::CopyFilePath">;
using Fetch = WindowAction<"zorv::Fetch">;
using Pull = WindowAction<"zorv::Pull">;
using Push = WindowAction<"zorv::Push">;
using ForcePush = WindowAction<"zorv::ForcePush">;
using NewBranch = WindowAction<"zorv::NewBranch">;
using Stash = WindowAction<"zorv::Stash">;
using StageAll = WindowAction<"zorv::StageAll">;
using UnstageAll = WindowAction<"zorv::UnstageAll">;
using ShowChanges = WindowAction<"zorv::ShowChanges">;
using AbortOperation = WindowAction<"zorv::AbortOperation">;
using SkipCommit = WindowAction<"zorv::SkipCommit">;
using ContinueOperation = WindowAction<"zorv::ContinueOperation">;
using SearchFocus = WindowAction<"commit_search::Focus">;
using OpenDiff = WindowAction<"graph::OpenDiff">;
using SelectNextMatch = WindowAction<"commit_search::SelectNextMatch">;
using SearchDismiss = WindowAction<"commit_search::Dismiss">;
using Undo = WindowAction<"undo::Undo">;
}  // namespace actions

}  // namespace zorv_app::shell
