#include "zorv_app/shell/panel_handles.h"

#include <gtest/gtest.h>

namespace zorv_app::shell {
namespace {

TEST(PanelHandles, InsetsFollowThePanels) {
  PanelInputs in;
  in.repo_shown = true;
  in.width = 1440;
  in.height = 900;
  in.command_log_open = true;
  auto places = handle_places(panel_sizes(in), true, false);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].left, 256);  // the 260 px sidebar's edge, less 4
  EXPECT_EQ(places[0].top, 0);
  EXPECT_EQ(places[0].bottom, 0);
  EXPECT_EQ(places[1].right, 386);
  EXPECT_EQ(places[1].top, 52);
  EXPECT_EQ(places[1].bottom, 260);
  EXPECT_EQ(places[2].left, 260);
  EXPECT_EQ(places[2].right, 0);
  EXPECT_EQ(places[2].bottom, 256);
  EXPECT_FALSE(places[2].top.has_value());

  // Hidden panels leave their handles at the window's edges; without the log none for it.
  in.sidebar_hidden = true;
  in.inspector_hidden = true;
  in.command_log_open = false;
  places = handle_places(panel_sizes(in), true, false);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].left, 0);
  EXPECT_EQ(places[1].right, 0);
  EXPECT_EQ(places[1].bottom, 0);

  // Comparing two revisions has no inspector handle; no repository neither.
  EXPECT_EQ(handle_places(panel_sizes(in), true, true).size(), 1u);
  EXPECT_EQ(handle_places(panel_sizes(in), false, false).size(), 1u);
}

}  // namespace
}  // namespace zorv_app::shell
