/*
 * Checks the panel arithmetic with worked sizes: side panels giving way to the centre, clamping of
 * stored sizes, the command log's height limit, and the request and cap of a drag. Each test
 * starts from default inputs and changes just the fields it is about, so unset sizes take their
 * slot's fallback.
 */
#include "zorv_app/shell/panel_layout.h"

#include <gtest/gtest.h>

namespace zorv_app::shell {
namespace {

PanelInputs shown(float width, float height = 800) {
  PanelInputs in;
  in.repo_shown = true;
  in.width = width;
  in.height = height;
  return in;
}

TEST(PanelLayout, SidePanelsGiveWayToKeepTheCentre) {
  struct Case {
    float width;
    float sidebar, inspector, centre;
  } cases[] = {
      {1000, 220, 300, 480},
      {900, 200, 300, 400},
      {1400, 260, 390, 750},
  };
  // At 900 the shortfall is 230; the inspector gives 90 and the sidebar 60, both reaching their
  // minimum, so the centre is left with 400. At 1400 nothing is short.
  for (const Case& c : cases) {
    PanelSizes s = panel_sizes(shown(c.width));
    EXPECT_EQ(s.sidebar_width, c.sidebar) << c.width;
    EXPECT_EQ(s.inspector_width, c.inspector) << c.width;
    EXPECT_EQ(c.width - s.sidebar_width - s.inspector_width, c.centre) << c.width;
  }
}

TEST(PanelLayout, StoredSizesAreClamped) {
  struct Case {
    std::optional<float> stored;
    float drawn;
  } cases[] = {{500.f, 420}, {150.f, 200}, {std::nullopt, 260}};
  for (const Case& c : cases) {
    // A width of 2000 leaves room for both panels, so only the clamping can change the result.
    PanelInputs in = shown(2000);
    in.sidebar = c.stored;
    EXPECT_EQ(panel_sizes(in).sidebar_width, c.drawn);
  }
}

TEST(PanelLayout, WithoutARepositoryTheSidebarAlwaysShowsAtItsOwnWidth) {
  PanelInputs in = shown(900);
  in.repo_shown = false;
  in.sidebar_hidden = true;
  // With a repository shown, 380 would be narrowed to 200 at this width.
  in.sidebar = 380;
  PanelSizes s = panel_sizes(in);
  EXPECT_TRUE(s.sidebar_visible);
  EXPECT_EQ(s.sidebar_width, 380);
  EXPECT_FALSE(s.inspector_shown);
  in.repo_shown = true;
  EXPECT_FALSE(panel_sizes(in).sidebar_visible);
}

TEST(PanelLayout, CompareModeDropsTheInspectorButItStillCounts) {
  PanelInputs in = shown(1000);
  in.compare_mode = true;
  PanelSizes s = panel_sizes(in);
  EXPECT_FALSE(s.inspector_shown);
  // The sidebar alone would fit at 260; it is 220 because the undrawn inspector still takes part.
  EXPECT_EQ(s.sidebar_width, 220);
}

TEST(PanelLayout, CommandLogHeight) {
  struct Case {
    float height;
    std::optional<float> stored;
    float drawn;
  } cases[] = {{900, std::nullopt, 260}, {150, std::nullopt, 120}, {1000, 800.f, 600}};
  for (const Case& c : cases) {
    PanelInputs in = shown(1400, c.height);
    in.command_log = c.stored;
    // A closed log has no height, whatever size is stored.
    EXPECT_FALSE(panel_sizes(in).command_log_height.has_value());
    in.command_log_open = true;
    EXPECT_EQ(panel_sizes(in).command_log_height, c.drawn) << c.height;
  }
}

TEST(PanelLayout, DragRequestsAndCaps) {
  frame::Bounds area{{0, 0}, {1000, 700}};
  PanelInputs record;
  DragRequest side = drag_request(LayoutSlot::Sidebar, {90, 300}, area, record);
  // The request is the raw pointer distance: 90 is below the sidebar's minimum of 200 and is not
  // clamped.
  EXPECT_EQ(side.requested, 90);
  EXPECT_EQ(side.cap, 1000 - 300 - 480);
  EXPECT_EQ(side.former, 220);
  DragRequest insp = drag_request(LayoutSlot::Inspector, {600, 300}, area, record);
  EXPECT_EQ(insp.requested, 400);
  EXPECT_EQ(insp.cap, 1000 - 220 - 480);
  EXPECT_EQ(insp.former, 300);
  DragRequest log = drag_request(LayoutSlot::CommandLog, {500, 100}, area, record);
  EXPECT_EQ(log.requested, 600);
  EXPECT_FLOAT_EQ(log.cap, 420);
  EXPECT_EQ(log.former, 260);
  record.sidebar_hidden = true;
  // A hidden sidebar counts as 0, so the inspector may be dragged over its share too.
  EXPECT_EQ(drag_request(LayoutSlot::Inspector, {600, 300}, area, record).cap, 1000 - 480);
}

}  // namespace
}  // namespace zorv_app::shell
