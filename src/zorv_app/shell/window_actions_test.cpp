/*
 * Compares the names of the bound actions, in order, with what a table of window states should
 * give. Each state goes through bound_window_actions and then action_type, so a wrong lookup fails
 * the test just as a wrong list does. The expected lists are joined from blocks that mirror the
 * groups in the order the code appends them.
 */
#include "zorv_app/shell/window_actions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zorv_app::shell {
namespace {

// Keeps the binding order and any repeats, since the test checks both.
std::vector<std::string> names(const WindowActionState& state) {
  std::vector<std::string> out;
  for (WindowAction a : bound_window_actions(state)) out.emplace_back(action_type(a).name);
  return out;
}

const std::vector<std::string> kAlways = {"zorv::TogglePalette",  "zorv::CloneRepo",
                                          "zorv::AddRepo",        "zorv::OpenRepoPicker",
                                          "sidebar::Filter",      "command_log::ToggleCommandLog",
                                          "zorv::CloseMainWindow"};
const std::vector<std::string> kRepo = {"zorv::GoBack",          "zorv::CloseFileView",       "zorv::GoForward",
                                        "zorv::ToggleSidebar",   "zorv::ToggleFileTree",      "zorv::ToggleInspector",
                                        "open_in::OpenRepoInEditor", "open_in::OpenRepoInTerminal", "open_in::RevealRepo"};
const std::vector<std::string> kFile = {"open_in::OpenFileInEditor", "open_in::RevealFile", "open_in::CopyFilePath"};
const std::vector<std::string> kRemote = {"zorv::Fetch",     "zorv::Pull",      "zorv::Push",
                                          "zorv::ForcePush", "zorv::NewBranch", "zorv::Stash",
                                          "zorv::StageAll",  "zorv::UnstageAll", "zorv::ShowChanges"};
// These close the expected list in every case, after any abort, skip, continue or cancel entries.
const std::vector<std::string> kRoot = {"commit_search::Focus", "graph::OpenDiff", "commit_search::SelectNextMatch",
                                        "commit_search::Dismiss", "undo::Undo"};

// Appends the blocks as given and removes nothing, so the order of the arguments is the order the
// test demands.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(WindowActions, TheBoundSetFollowsTheState) {
  using Op = InProgressOperation;
  struct Case {
    const char* what;
    WindowActionState state;
    std::vector<std::string> expected;
  };
  // The state's fields are given in declaration order and those left out at the end keep their
  // default of false. {true, false, Op::Rebase, true} is a shown repository without a focused
  // file, in a rebase, with a commit running and operation_running false. The cases without a
  // repository set other fields on purpose: none of them may add an entry.
  const Case cases[] = {
      {"no repository", {false, true, Op::Merge}, join({kAlways, kRoot})},
      {"a repository", {true, false, Op::None}, join({kAlways, kRepo, kRemote, kRoot})},
      {"a focused file", {true, true, Op::None}, join({kAlways, kRepo, kFile, kRemote, kRoot})},
      {"a merge", {true, false, Op::Merge},
       join({kAlways, kRepo, kRemote, {"zorv::AbortOperation", "zorv::ContinueOperation"}, kRoot})},
      {"a rebase", {true, false, Op::Rebase},
       join({kAlways, kRepo, kRemote, {"zorv::AbortOperation", "zorv::SkipCommit", "zorv::ContinueOperation"}, kRoot})},
      {"a bisect", {true, false, Op::Bisect}, join({kAlways, kRepo, kRemote, {"zorv::AbortOperation"}, kRoot})},
      {"a commit running in a rebase", {true, false, Op::Rebase, true},
       join({kAlways, kRepo, kRemote,
             {"zorv::AbortOperation", "zorv::SkipCommit", "zorv::ContinueOperation", "zorv::CancelCommit"}, kRoot})},
      {"a commit running, without a repository shown", {false, false, Op::None, true}, join({kAlways, kRoot})},
      {"a staging step running", {true, false, Op::None, false, true},
       join({kAlways, kRepo, kRemote, {"zorv::CancelOperation"}, kRoot})},
      {"the runner's operation is the commit", {true, false, Op::None, true, true},
       join({kAlways, kRepo, kRemote, {"zorv::CancelCommit"}, kRoot})},
      {"an operation running, without a repository shown", {false, false, Op::None, false, true},
       join({kAlways, kRoot})},
  };
  for (const Case& c : cases) {
    // Adds the case's description to a failure reported in this pass, which the compared lists
    // alone would not tell.
    SCOPED_TRACE(c.what);
    auto bound = names(c.state);
    // EXPECT_EQ lets the test go on after a mismatch, so the check for repeats and the remaining
    // cases still run.
    EXPECT_EQ(bound, c.expected);
    EXPECT_EQ(std::set<std::string>(bound.begin(), bound.end()).size(), bound.size());  // none twice
  }
}

}  // namespace
}  // namespace zorv_app::shell
