#include "zorv_app/commands/table.h"

#include <array>

#include "zorv_app/commands/actions.h"

namespace zorv_app::commands {

namespace {

template <class A>
frame::Action make() {
  return A{};
}

constexpr Command cmd(std::optional<std::string_view> context, std::optional<std::string_view> description,
                      std::string_view id, std::string_view title, std::initializer_list<std::string_view> keys,
                      frame::Action (*make_action)(), CommandGroup group, uint8_t palette) {
  Command c{context, description, id, title, {}, 0, make_action, group, palette};
  for (auto key : keys) c.default_key_texts[c.default_key_count++] = key;
  return c;
}

constexpr Command kSection1[] = {
    cmd(std::nullopt, std::nullopt, "palette.toggle", "Command palette", {"secondary-k"}, make<zorv::TogglePalette>, CommandGroup::View, 0),
    cmd(std::nullopt, std::nullopt, "settings.keymap", "Keyboard shortcuts…", {"secondary-alt-k"}, make<zorv::EditKeymap>, CommandGroup::Settings, 1),
    cmd(std::nullopt, std::nullopt, "view.toggle-file-tree", "Show files as a tree or as a list", {"secondary-alt-shift-t"}, make<zorv::ToggleFileTree>, CommandGroup::View, 1),
    cmd(std::nullopt, std::nullopt, "view.back", "Back", {"secondary-["}, make<zorv::GoBack>, CommandGroup::View, 1),
    cmd("ZorvWindow", "the main window", "view.close-file", "Close the file view, or go to the uncommitted changes", {"escape"}, make<zorv::CloseFileView>, CommandGroup::View, 0),
    cmd("ZorvWindow", "the main window", "app.close-window", "Close the window", {"secondary-w"}, make<zorv::CloseMainWindow>, CommandGroup::App, 1),
    cmd(std::nullopt, std::nullopt, "view.forward", "Forward", {"secondary-]"}, make<zorv::GoForward>, CommandGroup::View, 1),
    cmd(std::nullopt, std::nullopt, "view.toggle-sidebar", "Show or hide the sidebar", {"secondary-alt-s"}, make<zorv::ToggleSidebar>, CommandGroup::View, 1),
    cmd(std::nullopt, std::nullopt, "view.toggle-inspector", "Show or hide the inspector", {"secondary-alt-i"}, make<zorv::ToggleInspector>, CommandGroup::View, 1),
    cmd(std::nullopt, std::nullopt, "repo.fetch", "Fetch", {"secondary-shift-f"}, make<zorv::Fetch>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.pull", "Pull", {"secondary-shift-l"}, make<zorv::Pull>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.push", "Push", {"secondary-shift-p"}, make<zorv::Push>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.force-push", "Force push…", {"secondary-alt-shift-p"}, make<zorv::ForcePush>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.stash", "Stash changes…", {"secondary-shift-s"}, make<zorv::Stash>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.continue", "Continue the operation in progress", {"secondary-shift-enter"}, make<zorv::ContinueOperation>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.skip", "Skip the commit the operation stopped at…", {"secondary-shift-k"}, make<zorv::SkipCommit>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.abort", "Abort the operation in progress…", {"secondary-shift-backspace"}, make<zorv::AbortOperation>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.clone", "Clone a repository…", {"secondary-shift-o"}, make<zorv::CloneRepo>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.add", "Add a repository…", {"secondary-alt-o"}, make<zorv::AddRepo>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "repo.switch", "Switch repository…", {"secondary-o"}, make<zorv::OpenRepoPicker>, CommandGroup::Repository, 1),
    cmd(std::nullopt, std::nullopt, "branch.new", "New branch…", {"secondary-b"}, make<zorv::NewBranch>, CommandGroup::Branch, 1),
    cmd(std::nullopt, std::nullopt, "changes.show", "Show uncommitted changes", {"secondary-shift-c"}, make<zorv::ShowChanges>, CommandGroup::Changes, 1),
    cmd(std::nullopt, std::nullopt, "changes.stage-all", "Stage all changes", {"secondary-shift-a"}, make<zorv::StageAll>, CommandGroup::Changes, 1),
    cmd(std::nullopt, std::nullopt, "changes.unstage-all", "Unstage all changes", {"secondary-shift-u"}, make<zorv::UnstageAll>, CommandGroup::Changes, 1),
};

constexpr Command kSection2[] = {
    cmd(std::nullopt, std::nullopt, "repo.undo", "Undo the last operation", {"secondary-z"}, make<undo::Undo>, CommandGroup::Repository, 1),
};

constexpr Command kSection3[] = {
    cmd(std::nullopt, std::nullopt, "search.focus", "Search commits", {"secondary-f"}, make<commit_search::Focus>, CommandGroup::View, 1),
    cmd("CommitSearch", "the search field", "search.next-match", "Select the next match", {"enter"}, make<commit_search::SelectNextMatch>, CommandGroup::View, 0),
    cmd("CommitSearch", "the search field", "search.previous-match", "Select the previous match", {"shift-enter"}, make<commit_search::SelectPreviousMatch>, CommandGroup::View, 0),
    cmd(std::nullopt, std::nullopt, "search.find-next", "Go to the next match", {"secondary-g"}, make<commit_search::SelectNextMatch>, CommandGroup::View, 1),
    cmd("CommitSearch", "the search field", "search.dismiss", "Clear the search", {"escape"}, make<commit_search::Dismiss>, CommandGroup::View, 0),
};

constexpr Command kSection4[] = {
    cmd("Graph", "the graph", "graph.select-previous", "Select the commit above", {"up", "k"}, make<graph::SelectPrevious>, CommandGroup::View, 0),
    cmd("Graph", "the graph", "graph.select-next", "Select the commit below", {"down", "j"}, make<graph::SelectNext>, CommandGroup::View, 0),
    cmd("Graph", "the graph", "graph.page-up", "Move the selection up a screen", {"pageup"}, make<graph::SelectPageUp>, CommandGroup::View, 0),
    cmd("Graph", "the graph", "graph.page-down", "Move the selection down a screen", {"pagedown"}, make<graph::SelectPageDown>, CommandGroup::View, 0),
    cmd("Graph", "the graph", "graph.select-first", "Select the newest commit", {"home"}, make<graph::SelectFirst>, CommandGroup::View, 1),
    cmd("Graph", "the graph", "graph.select-last", "Select the oldest commit", {"end"}, make<graph::SelectLast>, CommandGroup::View, 1),
    cmd("Graph", "the graph", "graph.toggle-remote-branches", "Show or hide remote branches", {"secondary-alt-r"}, make<graph::ToggleRemoteBranches>, CommandGroup::View, 1),
    cmd("Graph", "the graph", "graph.toggle-tags", "Show or hide tags", {"secondary-alt-t"}, make<graph::ToggleTags>, CommandGroup::View, 1),
    cmd("Graph", "the graph", "graph.current-branch-only", "Show only the current branch, or all branches", {"secondary-alt-b"}, make<graph::ToggleCurrentBranchOnly>, CommandGroup::View, 1),
    cmd("Graph", "the graph", "graph.open-diff", "Open the selected commit's diff", {"space"}, make<graph::OpenDiff>, CommandGroup::View, 1),
    cmd("Graph", "the graph", "graph.main-line-only", "Show only the main line, or every commit", {"secondary-alt-m"}, make<graph::ToggleMainLine>, CommandGroup::View, 1),
    cmd("Graph", "the graph", "graph.show-everything", "Show all branches and tags", {"secondary-alt-e"}, make<graph::ShowEverything>, CommandGroup::View, 1),
};

constexpr Command kSection5[] = {
    cmd("Diff", "a diff", "diff.close", "Close the diff", {"escape", "space"}, make<diff::Close>, CommandGroup::View, 1),
    cmd("Diff", "a diff", "diff.next-change", "Go to the next change", {"alt-down"}, make<diff::NextChange>, CommandGroup::View, 1),
    cmd("Diff", "a diff", "diff.previous-change", "Go to the previous change", {"alt-up"}, make<diff::PreviousChange>, CommandGroup::View, 1),
    cmd("Diff", "a diff", "diff.next-file", "Open the commit's next file", {"down", "j"}, make<diff::NextFile>, CommandGroup::View, 1),
    cmd("Diff", "a diff", "diff.previous-file", "Open the commit's previous file", {"up", "k"}, make<diff::PreviousFile>, CommandGroup::View, 1),
};

constexpr Command kSection6[] = {
    cmd("WorkingDiff", "an uncommitted change's diff", "changes.stage-lines", "Stage the selected lines", {"s"}, make<working_diff::StageSelection>, CommandGroup::Changes, 1),
    cmd("WorkingDiff", "an uncommitted change's diff", "changes.unstage-lines", "Unstage the selected lines", {"u"}, make<working_diff::UnstageSelection>, CommandGroup::Changes, 1),
    cmd("WorkingDiff", "an uncommitted change's diff", "changes.close-diff", "Deselect the lines, or close the diff", {"escape", "space"}, make<working_diff::Dismiss>, CommandGroup::Changes, 0),
};

constexpr Command kSection7[] = {
    cmd("ConflictView", "the conflict view", "changes.close-conflict", "Close the conflict view", {"escape"}, make<conflict_view::Dismiss>, CommandGroup::Changes, 1),
    cmd("ConflictView", "the conflict view", "changes.next-conflict", "Go to the next conflict", {"alt-down"}, make<conflict_view::NextConflict>, CommandGroup::Changes, 1),
    cmd("ConflictView", "the conflict view", "changes.previous-conflict", "Go to the previous conflict", {"alt-up"}, make<conflict_view::PreviousConflict>, CommandGroup::Changes, 1),
};

constexpr Command kSection8[] = {
    cmd("Explore", "the compare view, a file history or a blame", "explore.close", "Close the view and go back to the graph", {"escape"}, make<explore::Close>, CommandGroup::View, 1),
    cmd("Explore", "the compare view, a file history or a blame", "explore.select-next", "Select the next revision", {"down"}, make<explore::SelectNext>, CommandGroup::View, 0),
    cmd("Explore", "the compare view, a file history or a blame", "explore.select-previous", "Select the previous revision", {"up"}, make<explore::SelectPrevious>, CommandGroup::View, 0),
};

constexpr Command kSection9[] = {
    cmd("StagingPanel", "the list of changes", "changes.toggle-staged", "Stage or unstage the selected file", {"space"}, make<staging_panel::ToggleStaged>, CommandGroup::Changes, 1),
    cmd("StagingPanel", "the list of changes", "changes.select-next", "Select the next changed file", {"down"}, make<staging_panel::SelectNext>, CommandGroup::Changes, 0),
    cmd("StagingPanel", "the list of changes", "changes.select-previous", "Select the previous changed file", {"up"}, make<staging_panel::SelectPrevious>, CommandGroup::Changes, 0),
    cmd("StagingPanel", "the list of changes", "changes.close-folder", "Close the folder of changed files", {"left"}, make<staging_panel::CloseFolder>, CommandGroup::Changes, 0),
    cmd("StagingPanel", "the list of changes", "changes.open-folder", "Open the folder of changed files", {"right"}, make<staging_panel::OpenFolder>, CommandGroup::Changes, 0),
};

constexpr Command kSection10[] = {
    cmd("FileList", "the list of files", "files.next", "Next file", {"down"}, make<inspector::NextRow>, CommandGroup::View, 0),
    cmd("FileList", "the list of files", "files.previous", "Previous file", {"up"}, make<inspector::PreviousRow>, CommandGroup::View, 0),
    cmd("FileList", "the list of files", "files.close-folder", "Close the folder", {"left"}, make<inspector::CloseFolder>, CommandGroup::View, 0),
    cmd("FileList", "the list of files", "files.open-folder", "Open the folder", {"right"}, make<inspector::OpenFolder>, CommandGroup::View, 0),
    cmd("FileList", "the list of files", "files.open", "Open the file", {"enter"}, make<inspector::OpenRow>, CommandGroup::View, 0),
};

constexpr Command kSection11[] = {
    cmd("CommitBox", "the commit box", "commit.commit", "Commit the staged changes", {"secondary-enter"}, make<commit_box::Commit>, CommandGroup::Commit, 1),
};

constexpr Command kSection12[] = {
    cmd("RebaseList", "the interactive rebase list", "rebase.select-previous", "Rebase: select the commit above", {"up"}, make<rebase_list::SelectPrevious>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.select-next", "Rebase: select the commit below", {"down"}, make<rebase_list::SelectNext>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.move-up", "Rebase: move the commit up", {"alt-up"}, make<rebase_list::MoveUp>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.move-down", "Rebase: move the commit down", {"alt-down"}, make<rebase_list::MoveDown>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.pick", "Rebase: pick the commit", {"p"}, make<rebase_list::MarkPick>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.reword", "Rebase: reword the commit", {"r"}, make<rebase_list::MarkReword>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.edit", "Rebase: stop to edit the commit", {"e"}, make<rebase_list::MarkEdit>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.squash", "Rebase: squash the commit", {"s"}, make<rebase_list::MarkSquash>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.fixup", "Rebase: fix up with the commit", {"f"}, make<rebase_list::MarkFixup>, CommandGroup::Commit, 0),
    cmd("RebaseList", "the interactive rebase list", "rebase.drop", "Rebase: drop the commit", {"d", "backspace"}, make<rebase_list::MarkDrop>, CommandGroup::Commit, 0),
};

constexpr Command kSection13[] = {
    cmd(std::nullopt, std::nullopt, "open.repo-in-editor", "Open repository in editor", {"secondary-shift-e"}, make<open_in::OpenRepoInEditor>, CommandGroup::OpenIn, 1),
    cmd(std::nullopt, std::nullopt, "open.repo-in-terminal", "Open repository in terminal", {"secondary-shift-t"}, make<open_in::OpenRepoInTerminal>, CommandGroup::OpenIn, 1),
    cmd(std::nullopt, std::nullopt, "open.reveal-repo", "Show repository in file manager", {"secondary-shift-r"}, make<open_in::RevealRepo>, CommandGroup::OpenIn, 1),
    cmd(std::nullopt, std::nullopt, "open.file-in-editor", "Open file in editor", {"secondary-e"}, make<open_in::OpenFileInEditor>, CommandGroup::OpenIn, 1),
    cmd(std::nullopt, std::nullopt, "open.reveal-file", "Show file in file manager", {"secondary-alt-shift-r"}, make<open_in::RevealFile>, CommandGroup::OpenIn, 1),
    cmd(std::nullopt, std::nullopt, "open.copy-file-path", "Copy file path", {"secondary-alt-shift-c"}, make<open_in::CopyFilePath>, CommandGroup::OpenIn, 1),
};

constexpr Command kSection14[] = {
    cmd(std::nullopt, std::nullopt, "view.command-log", "Show or hide the command log", {"secondary-shift-g"}, make<command_log::ToggleCommandLog>, CommandGroup::View, 1),
};

constexpr Command kSection15[] = {
    cmd("CommandPalette", "the command palette", "palette.select-next", "Highlight the next command", {"down"}, make<palette::SelectNext>, CommandGroup::View, 0),
    cmd("CommandPalette", "the command palette", "palette.select-previous", "Highlight the previous command", {"up"}, make<palette::SelectPrevious>, CommandGroup::View, 0),
    cmd("CommandPalette", "the command palette", "palette.run", "Run the highlighted command", {"enter"}, make<palette::Run>, CommandGroup::View, 0),
    cmd("CommandPalette", "the command palette", "palette.close", "Close the palette", {"escape"}, make<palette::Close>, CommandGroup::View, 0),
};

constexpr Command kSection16[] = {
    cmd("RepoPicker", "the repo picker", "repo-picker.select-next", "Highlight the next repository", {"down"}, make<repo_picker::SelectNext>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.select-previous", "Highlight the previous repository", {"up"}, make<repo_picker::SelectPrevious>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.confirm", "Open the highlighted repository", {"enter"}, make<repo_picker::Confirm>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.close", "Close the repo picker", {"escape"}, make<repo_picker::Close>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-1", "Open the first repository listed", {"secondary-1"}, make<repo_picker::OpenFirst>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-2", "Open the second repository listed", {"secondary-2"}, make<repo_picker::OpenSecond>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-3", "Open the third repository listed", {"secondary-3"}, make<repo_picker::OpenThird>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-4", "Open the fourth repository listed", {"secondary-4"}, make<repo_picker::OpenFourth>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-5", "Open the fifth repository listed", {"secondary-5"}, make<repo_picker::OpenFifth>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-6", "Open the sixth repository listed", {"secondary-6"}, make<repo_picker::OpenSixth>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-7", "Open the seventh repository listed", {"secondary-7"}, make<repo_picker::OpenSeventh>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-8", "Open the eighth repository listed", {"secondary-8"}, make<repo_picker::OpenEighth>, CommandGroup::View, 0),
    cmd("RepoPicker", "the repo picker", "repo-picker.open-9", "Open the ninth repository listed", {"secondary-9"}, make<repo_picker::OpenNinth>, CommandGroup::View, 0),
};

constexpr Command kSection17[] = {
    cmd(std::nullopt, std::nullopt, "sidebar.filter", "Filter the sidebar", {"secondary-alt-f"}, make<sidebar::Filter>, CommandGroup::View, 1),
    cmd("Sidebar", "the sidebar", "sidebar.select-next", "Move to the next row of the sidebar", {"down"}, make<sidebar::SelectNext>, CommandGroup::View, 0),
    cmd("Sidebar", "the sidebar", "sidebar.select-previous", "Move to the previous row of the sidebar", {"up"}, make<sidebar::SelectPrevious>, CommandGroup::View, 0),
    cmd("Sidebar", "the sidebar", "sidebar.activate", "Select or open the sidebar's row", {"enter"}, make<sidebar::Activate>, CommandGroup::View, 0),
    cmd("Sidebar", "the sidebar", "sidebar.collapse", "Close the sidebar's section or folder", {"left"}, make<sidebar::Collapse>, CommandGroup::View, 0),
    cmd("Sidebar", "the sidebar", "sidebar.expand", "Open the sidebar's section or folder", {"right"}, make<sidebar::Expand>, CommandGroup::View, 0),
    cmd("Sidebar", "the sidebar", "sidebar.dismiss", "Clear the sidebar's filter, or leave the sidebar", {"escape"}, make<sidebar::Dismiss>, CommandGroup::View, 0),
};

constexpr Command kSection18[] = {
    cmd(std::nullopt, std::nullopt, "settings.open", "Settings…", {"secondary-,"}, make<zorv::OpenSettings>, CommandGroup::Settings, 1),
    cmd("Settings", "the Settings", "settings.close", "Close the Settings", {"escape", "secondary-w"}, make<settings::Close>, CommandGroup::Settings, 0),
};

constexpr Command kSection19[] = {
    cmd(std::nullopt, std::nullopt, "view.theme-system", "Theme: follow the system", {"secondary-alt-shift-y"}, make<zorv::ThemeSystem>, CommandGroup::View, 1),
    cmd(std::nullopt, std::nullopt, "view.theme-light", "Theme: light", {"secondary-alt-shift-l"}, make<zorv::ThemeLight>, CommandGroup::View, 1),
    cmd(std::nullopt, std::nullopt, "view.theme-dark", "Theme: dark", {"secondary-alt-shift-d"}, make<zorv::ThemeDark>, CommandGroup::View, 1),
    cmd(std::nullopt, std::nullopt, "view.high-contrast", "Theme: turn high contrast on or off", {"secondary-alt-shift-h"}, make<zorv::ToggleHighContrast>, CommandGroup::View, 1),
};

constexpr Command kSection20[] = {
    cmd(std::nullopt, std::nullopt, "app.about", "About", {"secondary-alt-a"}, make<zorv::ShowAbout>, CommandGroup::App, 1),
    cmd(std::nullopt, std::nullopt, "app.quit", "Quit", {"secondary-q"}, make<zorv::Quit>, CommandGroup::App, 1),
};

constexpr Command kSection21[] = {
    cmd(std::nullopt, std::nullopt, "app.check_for_updates", "Check for Updates", {"secondary-alt-shift-u"}, make<zorv::CheckForUpdates>, CommandGroup::App, 1),
};

template <size_t... N>
constexpr auto join(const Command (&... sections)[N]) {
  std::array<Command, (N + ...)> all{};
  size_t i = 0;
  ((
       [&] {
         for (const auto& c : sections) all[i++] = c;
       }()),
   ...);
  return all;
}

constexpr auto kCommands =
    join(kSection1, kSection2, kSection3, kSection4, kSection5, kSection6, kSection7, kSection8, kSection9,
         kSection10, kSection11, kSection12, kSection13, kSection14, kSection15, kSection16, kSection17, kSection18,
         kSection19, kSection20, kSection21);

constexpr std::array<std::string_view, 8> kGroupNames = {"Repository", "Branch", "Commit",   "Changes",
                                                         "Open in",    "View",   "Settings", "App"};

}  // namespace

std::string_view group_name(CommandGroup group) { return kGroupNames[static_cast<uint8_t>(group)]; }

std::span<const Command> all_commands() { return kCommands; }

const Command* command_by_id(std::string_view id) {
  for (const auto& c : kCommands) {
    if (c.id.size() == id.size() && c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace zorv_app::commands
