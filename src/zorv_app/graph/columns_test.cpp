#include "zorv_app/graph/columns.h"

#include <gtest/gtest.h>

namespace zorv_app::graph::columns {
namespace {

Choices stored(Column column, std::optional<bool> shown, std::optional<uint32_t> width) {
  Choices c;
  *c.choice(column) = ColumnChoice{shown, width};
  return c;
}

TEST(ColumnLayout, DefaultColumnsFollowThePaneWidth) {
  struct Case {
    float pane;
    bool author, date, sha;
  };
  for (const Case& c : {Case{699, false, false, false}, Case{700, true, false, false}, Case{900, true, true, false}}) {
    ColumnLayout l = ColumnLayout::compute({}, 1, c.pane);
    EXPECT_EQ(l.author_shown, c.author) << c.pane;
    EXPECT_EQ(l.date_shown, c.date) << c.pane;
    EXPECT_EQ(l.sha_shown, c.sha) << c.pane;
    EXPECT_TRUE(l.refs_shown);
  }
}

TEST(ColumnLayout, LaneAreaFromLanesCapAndStoredWidth) {
  struct Case {
    const char* what;
    Choices choices;
    uint16_t needed;
    float pane;
    float graph_width;
    uint16_t lanes;
    GraphState state;
  };
  const Case cases[] = {
      {"30 lanes capped at 30 %", {}, 30, 1000, 300, 9, GraphState::Narrowed},
      {"two lanes", {}, 2, 1000, 76, 2, GraphState::Shown},
      {"one lane", {}, 1, 1000, 48, 1, GraphState::Shown},
      {"no lane", {}, 0, 1000, 48, 0, GraphState::Shown},
      {"stored width 200", stored(Column::Graph, {}, 200), 3, 1400, 188, 3, GraphState::Shown},
      {"stored width 0", stored(Column::Graph, {}, 0), 4, 1400, 132, 4, GraphState::Shown},
      {"stored width 0, more lanes", stored(Column::Graph, {}, 0), 5, 1400, 132, 3, GraphState::Narrowed},
      {"hidden", stored(Column::Graph, false, {}), 5, 1400, 0, 0, GraphState::Hidden},
  };
  for (const Case& c : cases) {
    ColumnLayout l = ColumnLayout::compute(c.choices, c.needed, c.pane);
    EXPECT_EQ(l.graph_width, c.graph_width) << c.what;
    EXPECT_EQ(l.lanes, c.lanes) << c.what;
    EXPECT_EQ(l.graph_state, c.state) << c.what;
  }
}

TEST(ColumnLayout, NarrowPanesNarrowTheOptionalColumns) {
  ColumnLayout l = ColumnLayout::compute({}, 1, 300);
  EXPECT_EQ(l.graph_width, 48);
  EXPECT_EQ(l.refs_width, 76);

  // A stored width below the minimum is drawn at the minimum.
  l = ColumnLayout::compute(stored(Column::Author, true, 20), 1, 1200);
  EXPECT_EQ(l.author_width, 48);
}

TEST(ColumnLayout, EdgesOfLeftAndRightColumns) {
  Choices c = stored(Column::Sha, true, {});
  ColumnLayout l = ColumnLayout::compute(c, 30, 1000);
  // refs 176, lane area 48 + 28 * (k - 1) with the gutter; author 128, date 72, sha 72.
  EXPECT_EQ(l.edge_x(Column::Refs), 176);
  EXPECT_EQ(l.edge_x(Column::Graph), 176 + l.graph_width + 32);
  EXPECT_EQ(l.edge_x(Column::Message), std::nullopt);
  EXPECT_EQ(l.edge_x(Column::Author), 1000 - 16 - (128 + 72 + 72));
  EXPECT_EQ(l.edge_x(Column::Date), 1000 - 16 - (72 + 72));
  EXPECT_EQ(l.edge_x(Column::Sha), 1000 - 16 - 72);

  ColumnLayout hidden = ColumnLayout::compute(stored(Column::Graph, false, {}), 3, 1000);
  EXPECT_EQ(hidden.edge_x(Column::Graph), std::nullopt);
  EXPECT_EQ(hidden.graph_extent(), 0);
}

TEST(ColumnChoices, DragsStoreWidthsWithTheirMinimums) {
  ColumnLayout l = ColumnLayout::compute({}, 3, 1200);  // refs, graph, author, date shown
  // Branch / Tag: the pointer's x, at least 48.
  EXPECT_EQ(dragged_width(l, Column::Refs, 30), 48u);
  EXPECT_EQ(dragged_width(l, Column::Refs, 200.5f), 201u);
  // Graph: left of the Branch / Tag column stores 0.
  EXPECT_EQ(dragged_width(l, Column::Graph, 100), 0u);
  EXPECT_EQ(dragged_width(l, Column::Graph, 300), 124u);
  // Author: dragged far right it keeps the minimum.
  EXPECT_EQ(dragged_width(l, Column::Author, 5000), 48u);
  EXPECT_EQ(dragged_width(l, Column::Author, 1200 - 16 - 72 - 100), 100u);
  EXPECT_EQ(dragged_width(l, Column::Sha, 1000), std::nullopt);
  EXPECT_EQ(dragged_width(l, Column::Message, 500), std::nullopt);
}

TEST(ColumnChoices, MenuChangesAndResets) {
  // Author hidden through the menu stays hidden at every width.
  Choices c = with_column_shown({}, Column::Author, true);
  for (float pane : {700.f, 1200.f, 3000.f}) EXPECT_FALSE(ColumnLayout::compute(c, 1, pane).author_shown);
  EXPECT_TRUE(c.any_stored());
  // Resetting brings the default back.
  Choices reset = reset_all(c);
  EXPECT_FALSE(reset.any_stored());
  EXPECT_TRUE(ColumnLayout::compute(reset, 1, 700).author_shown);
  // Nothing to reset, nothing to clear: the copy is unchanged.
  EXPECT_EQ(reset_all({}), Choices{});
  EXPECT_EQ(without_width({}, Column::Date), Choices{});
  // Message cannot change.
  EXPECT_EQ(with_column_shown({}, Column::Message, true), Choices{});
  EXPECT_EQ(with_width({}, Column::Message, 10), Choices{});
  // The header menu's check follows the stored choice, else the default.
  EXPECT_FALSE(Choices{}.shown_in(Column::Date, 899));
  EXPECT_TRUE(Choices{}.shown_in(Column::Date, 900));
  EXPECT_TRUE(stored(Column::Sha, true, {}).shown_in(Column::Sha, 100));
}

TEST(ColumnLayout, SameAsIgnoresWidthsOfHiddenColumns) {
  ColumnLayout a = ColumnLayout::compute({}, 2, 800);
  ColumnLayout b = a;
  b.date_width = 99;  // hidden at 800 px
  EXPECT_TRUE(a.same_as(b));
  b.refs_width = 100;
  EXPECT_FALSE(a.same_as(b));
}

}  // namespace
}  // namespace zorv_app::graph::columns
