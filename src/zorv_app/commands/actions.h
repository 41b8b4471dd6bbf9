#pragma once

// The key-bindable actions of the program: 121 values without data, each declared once and
// registered before main() runs. Views register handlers for them; the command table makes
// them for key bindings and the palette.

#include "frame/action.h"

namespace zorv_app::commands {

namespace zorv {
FRAME_ACTION(zorv, TogglePalette, "Open the command palette, or close it.");
FRAME_ACTION(zorv, EditKeymap, "Open the Settings on the keymap editor.");
FRAME_ACTION(zorv, ToggleFileTree, "Show file lists as trees, or as lists again.");
FRAME_ACTION(zorv, GoBack, "Go back to the place before this one.");
FRAME_ACTION(zorv, CloseFileView, "Close the open diff, history, blame, compare or conflict view, wherever the keyboard is.");
FRAME_ACTION(zorv, CloseMainWindow, "Close the main window, which quits the app.");
FRAME_ACTION(zorv, GoForward, "Go forward to the place that was left by going back.");
FRAME_ACTION(zorv, ToggleSidebar, "Show the sidebar, or hide it.");
FRAME_ACTION(zorv, ToggleInspector, "Show the inspector, or hide it.");
FRAME_ACTION(zorv, Fetch, "Fetch from every remote of the open repo.");
FRAME_ACTION(zorv, Pull, "Pull into the checked-out branch.");
FRAME_ACTION(zorv, Push, "Push the checked-out branch.");
FRAME_ACTION(zorv, ForcePush, "Push the checked-out branch with `--force-with-lease`, after asking.");
FRAME_ACTION(zorv, Stash, "Ask for a message and stash the uncommitted changes.");
FRAME_ACTION(zorv, ContinueOperation, "Go on with the operation in progress.");
FRAME_ACTION(zorv, SkipCommit, "Leave out the commit the operation in progress stopped at.");
FRAME_ACTION(zorv, AbortOperation, "Give up the merge, rebase, cherry-pick or revert in progress.");
FRAME_ACTION(zorv, CloneRepo, "Open the clone sheet.");
FRAME_ACTION(zorv, AddRepo, "Ask for folders to add to the active profile's repo list.");
FRAME_ACTION(zorv, OpenRepoPicker, "Open the repo picker, or close it.");
FRAME_ACTION(zorv, NewBranch, "Ask for a name and create a branch at `HEAD`.");
FRAME_ACTION(zorv, ShowChanges, "Select the uncommitted changes, which shows the staging panel.");
FRAME_ACTION(zorv, StageAll, "Stage every uncommitted change.");
FRAME_ACTION(zorv, UnstageAll, "Take every staged change out of the index.");
FRAME_ACTION(zorv, OpenSettings, "Open the Settings.");
FRAME_ACTION(zorv, ThemeSystem, "Follow the system's light or dark appearance.");
FRAME_ACTION(zorv, ThemeLight, "Wear the light theme whatever the system does.");
FRAME_ACTION(zorv, ThemeDark, "Wear the dark theme whatever the system does.");
FRAME_ACTION(zorv, ToggleHighContrast, "Turn the high-contrast variant on or off.");
FRAME_ACTION(zorv, ShowAbout, "Opens the Settings on the About pane.");
FRAME_ACTION(zorv, Quit, "Quits the app.");
FRAME_ACTION(zorv, CheckForUpdates, "Reads the update feed now.");
FRAME_ACTION(zorv, RestartToUpdate, "Quits, installs the downloaded update and opens it.");
}  // namespace zorv

namespace graph {
FRAME_ACTION(graph, SelectPrevious, "Select the commit above the selected one.");
FRAME_ACTION(graph, SelectNext, "Select the commit below the selected one.");
FRAME_ACTION(graph, SelectPageUp, "Move the selection up by one screen of rows.");
FRAME_ACTION(graph, SelectPageDown, "Move the selection down by one screen of rows.");
FRAME_ACTION(graph, SelectFirst, "Select the newest commit.");
FRAME_ACTION(graph, SelectLast, "Select the oldest commit.");
FRAME_ACTION(graph, ToggleRemoteBranches, "Show or hide remote branches in the graph.");
FRAME_ACTION(graph, ToggleTags, "Show or hide tags in the graph.");
FRAME_ACTION(graph, ToggleCurrentBranchOnly, "Show only the current branch and its upstream, or everything again.");
FRAME_ACTION(graph, OpenDiff, "Open the selected commit's diff in the centre pane: its first file, or the first changed file for the WIP row.");
FRAME_ACTION(graph, ToggleMainLine, "Show only the main line, with merged branches folded into their merges, or every commit again.");
FRAME_ACTION(graph, ShowEverything, "Turn every graph control off: show all branches and tags.");
}  // namespace graph

namespace commit_search {
FRAME_ACTION(commit_search, Focus, "Move the keyboard to the search field.");
FRAME_ACTION(commit_search, SelectNextMatch, "Select the next commit that matches the search.");
FRAME_ACTION(commit_search, SelectPreviousMatch, "Select the previous commit that matches the search.");
FRAME_ACTION(commit_search, Dismiss, "Clear the search and give the keyboard back.");
}  // namespace commit_search

namespace diff {
FRAME_ACTION(diff, Close, "Close the diff and go back to the graph.");
FRAME_ACTION(diff, NextChange, "Scroll to the next change.");
FRAME_ACTION(diff, PreviousChange, "Scroll to the previous change.");
FRAME_ACTION(diff, NextFile, "Open the commit's next file.");
FRAME_ACTION(diff, PreviousFile, "Open the commit's previous file.");
}  // namespace diff

namespace inspector {
FRAME_ACTION(inspector, NextRow, "Move the keyboard to the next row of the file list.");
FRAME_ACTION(inspector, PreviousRow, "Move the keyboard to the previous row of the file list.");
FRAME_ACTION(inspector, CloseFolder, "Close the folder, or go to the folder that holds the row.");
FRAME_ACTION(inspector, OpenFolder, "Open the folder, or go into it.");
FRAME_ACTION(inspector, OpenRow, "Open the file's diff; open or close the folder.");
FRAME_ACTION(inspector, CopyPath, "Copy that file's path, relative to the repository.");
FRAME_ACTION(inspector, OpenDiff, "Open the diff of the file the context menu is for.");
FRAME_ACTION(inspector, OpenInEditor, "Open that file in the user's editor.");
FRAME_ACTION(inspector, ShowInFinder, "Show that file in Finder or the file manager.");
}  // namespace inspector

namespace explore {
FRAME_ACTION(explore, Close, "Close the view and go back to the graph.");
FRAME_ACTION(explore, SelectNext, "Select the next revision of a file's history.");
FRAME_ACTION(explore, SelectPrevious, "Select the previous revision of a file's history.");
}  // namespace explore

namespace staging_panel {
FRAME_ACTION(staging_panel, ToggleStaged, "Stage the selected file, or unstage it if it is staged.");
FRAME_ACTION(staging_panel, SelectNext, "Select the next file and show its diff.");
FRAME_ACTION(staging_panel, SelectPrevious, "Select the previous file and show its diff.");
FRAME_ACTION(staging_panel, CloseFolder, "Close the folder, or go to the folder that holds the row.");
FRAME_ACTION(staging_panel, OpenFolder, "Open the folder, or go into it.");
}  // namespace staging_panel

namespace working_diff {
FRAME_ACTION(working_diff, StageSelection, "Stage the picked lines of an unstaged diff.");
FRAME_ACTION(working_diff, UnstageSelection, "Take the picked lines of a staged diff out of the index.");
FRAME_ACTION(working_diff, Dismiss, "Let go of the picked lines, or close the diff when none are.");
}  // namespace working_diff

namespace commit_box {
FRAME_ACTION(commit_box, Commit, "Commit what is staged with the message in the box.");
}  // namespace commit_box

namespace conflict_view {
FRAME_ACTION(conflict_view, Dismiss, "Close the conflict view.");
FRAME_ACTION(conflict_view, NextConflict, "Scroll to the next conflict.");
FRAME_ACTION(conflict_view, PreviousConflict, "Scroll to the previous conflict.");
}  // namespace conflict_view

namespace rebase_list {
FRAME_ACTION(rebase_list, SelectPrevious, "Select the commit above the selected one.");
FRAME_ACTION(rebase_list, SelectNext, "Select the commit below the selected one.");
FRAME_ACTION(rebase_list, MoveUp, "Move the selected commit one row up: later in the rebase.");
FRAME_ACTION(rebase_list, MoveDown, "Move the selected commit one row down: earlier in the rebase.");
FRAME_ACTION(rebase_list, MarkPick, "Replay the selected commit as it is.");
FRAME_ACTION(rebase_list, MarkReword, "Give the selected commit a new message.");
FRAME_ACTION(rebase_list, MarkEdit, "Stop after the selected commit so it can be changed.");
FRAME_ACTION(rebase_list, MarkSquash, "Meld the selected commit into the one below, keeping both messages.");
FRAME_ACTION(rebase_list, MarkFixup, "Meld the selected commit into the one below, dropping its message.");
FRAME_ACTION(rebase_list, MarkDrop, "Leave the selected commit out.");
}  // namespace rebase_list

namespace sidebar {
FRAME_ACTION(sidebar, Filter, "Move the keyboard to the sidebar's filter field.");
FRAME_ACTION(sidebar, SelectNext, "Move to the next row.");
FRAME_ACTION(sidebar, SelectPrevious, "Move to the previous row.");
FRAME_ACTION(sidebar, Activate, "Do what a click on the row does.");
FRAME_ACTION(sidebar, Collapse, "Close the section or folder, or move to the one the row is in.");
FRAME_ACTION(sidebar, Expand, "Open the section or folder.");
FRAME_ACTION(sidebar, Dismiss, "Clear the filter, or hand the keyboard back to the centre pane.");
}  // namespace sidebar

namespace repo_picker {
FRAME_ACTION(repo_picker, SelectNext, "Highlight the next row.");
FRAME_ACTION(repo_picker, SelectPrevious, "Highlight the previous row.");
FRAME_ACTION(repo_picker, Confirm, "Do what the highlighted row does: open the repo, as a rule.");
FRAME_ACTION(repo_picker, Close, "Close the list of profiles, or the picker.");
FRAME_ACTION(repo_picker, OpenFirst, "Open the first repo listed.");
FRAME_ACTION(repo_picker, OpenSecond, "Open the second repo listed.");
FRAME_ACTION(repo_picker, OpenThird, "Open the third repo listed.");
FRAME_ACTION(repo_picker, OpenFourth, "Open the fourth repo listed.");
FRAME_ACTION(repo_picker, OpenFifth, "Open the fifth repo listed.");
FRAME_ACTION(repo_picker, OpenSixth, "Open the sixth repo listed.");
FRAME_ACTION(repo_picker, OpenSeventh, "Open the seventh repo listed.");
FRAME_ACTION(repo_picker, OpenEighth, "Open the eighth repo listed.");
FRAME_ACTION(repo_picker, OpenNinth, "Open the ninth repo listed.");
}  // namespace repo_picker

namespace open_in {
FRAME_ACTION(open_in, OpenRepoInEditor, "Open the repo on screen in the editor.");
FRAME_ACTION(open_in, OpenRepoInTerminal, "Open a terminal in the repo on screen.");
FRAME_ACTION(open_in, RevealRepo, "Show the repo on screen in Finder or the file manager.");
FRAME_ACTION(open_in, OpenFileInEditor, "Open the file whose diff is open in the editor.");
FRAME_ACTION(open_in, RevealFile, "Show the file whose diff is open in Finder or the file manager.");
FRAME_ACTION(open_in, CopyFilePath, "Copy the path of the file whose diff is open, relative to the repo.");
}  // namespace open_in

namespace palette {
FRAME_ACTION(palette, SelectNext, "Highlight the next command.");
FRAME_ACTION(palette, SelectPrevious, "Highlight the previous command.");
FRAME_ACTION(palette, Run, "Run the highlighted command.");
FRAME_ACTION(palette, Close, "Close the palette.");
}  // namespace palette

namespace command_log {
FRAME_ACTION(command_log, ToggleCommandLog, "Show the command log panel, or hide it.");
}  // namespace command_log

namespace undo {
FRAME_ACTION(undo, Undo, "Take back the open repo's last operation.");
}  // namespace undo

namespace settings {
FRAME_ACTION(settings, Close, "Close the Settings: back to the panes.");
}  // namespace settings

}  // namespace zorv_app::commands
