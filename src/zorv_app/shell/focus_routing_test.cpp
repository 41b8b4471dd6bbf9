/*
 * Checks the window's keyboard and centre pane rules as plain functions over small state structs,
 * without a window. Two tests are tables of states and expected answers. The third feeds each
 * close step back into the state, the way repeated key presses would, and compares the whole
 * sequence.
 */
#include "zorv_app/shell/focus_routing.h"

#include <gtest/gtest.h>

#include "zorv_app/shell/centre_commands.h"
#include "zorv_app/shell/repo_views.h"

namespace zorv_app::shell {
namespace {

TEST(FocusRouting, TheMainPaneTakesTheKeyboardUnlessTheUserIsBusyElsewhere) {
  struct Case {
    const char* what;
    FocusBusy busy;
    FocusAt at;
    bool moves;
  };
  // The search, picker and menu rows use a place that would take the focus by itself, so their
  // false comes from the busy flag alone.
  const Case cases[] = {
      {"the root", {}, FocusAt::Root, true},
      {"nowhere", {}, FocusAt::Nowhere, true},
      {"a main pane", {}, FocusAt::MainPane, true},
      {"another element", {}, FocusAt::Elsewhere, false},
      {"the search field, nothing focused", {.search_has_focus = true}, FocusAt::Nowhere, false},
      {"the inspector", {.inspector_focused = true}, FocusAt::Elsewhere, false},
      {"the sidebar", {.sidebar_contains_focus = true}, FocusAt::Elsewhere, false},
      {"the picker open", {.picker_open = true}, FocusAt::Root, false},
      {"a context menu open", {.menu_open = true}, FocusAt::Nowhere, false},
      {"a menu open over a main pane", {.menu_open = true}, FocusAt::MainPane, false},
  };
  for (const Case& c : cases) EXPECT_EQ(moves_to_main_pane(c.at, is_busy(c.busy)), c.moves) << c.what;
}

TEST(FocusRouting, TheCentrePaneByPriority) {
  struct Case {
    CentreState state;
    CentrePane pane;
  };
  // From the third row on, a lower-priority flag is set as well, so a swapped test in centre_pane
  // would show.
  const Case cases[] = {
      {{}, CentrePane::Graph},
      {{.file_open = true}, CentrePane::Diff},
      {{.explore_open = true, .file_open = true}, CentrePane::Explore},
      {{.working_diff_open = true, .explore_open = true}, CentrePane::WorkingDiff},
      {{.conflict_open = true, .working_diff_open = true, .file_open = true}, CentrePane::Conflict},
  };
  for (const Case& c : cases) EXPECT_EQ(centre_pane(c.state), c.pane);
}

TEST(CloseFileView, OneThingClosesPerPressInPriorityOrder) {
  CloseState state{.repo_shown = true, .conflict_open = true, .working_diff_open = true, .explore_open = true,
                   .file_open_or_pending = true};
  std::vector<CloseStep> steps;
  // Ends because each step before Propagate clears the flag that caused it or sets
  // changes_selected; a case that left the state alone would repeat forever.
  for (;;) {
    CloseStep step = close_view_step(state);
    steps.push_back(step);
    if (step == CloseStep::Propagate) break;
    switch (step) {
      case CloseStep::CloseConflict: state.conflict_open = false; break;
      case CloseStep::CloseWorkingDiff: state.working_diff_open = false; break;
      case CloseStep::CloseExplore: state.explore_open = false; break;
      case CloseStep::CloseFile: state.file_open_or_pending = false; break;
      case CloseStep::SelectChanges: state.changes_selected = true; break;
      case CloseStep::Propagate: break;
    }
  }
  EXPECT_EQ(steps, (std::vector<CloseStep>{CloseStep::CloseConflict, CloseStep::CloseWorkingDiff,
                                           CloseStep::CloseExplore, CloseStep::CloseFile, CloseStep::SelectChanges,
                                           CloseStep::Propagate}));
  // changes_selected is false here too, so without the repo_shown test the answer would be
  // SelectChanges.
  EXPECT_EQ(close_view_step(CloseState{}), CloseStep::Propagate);  // no repository
}

}  // namespace
}  // namespace zorv_app::shell
