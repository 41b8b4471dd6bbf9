#pragma once

// The graph pane's six columns: the user's choices (an application global shared by every
// open repository), the layout computed from them and the pane's width, and the changes the
// header menu and the resize edges make to the choices.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zorv_store/store/ui_state.h"

namespace zorv_app::graph::columns {

enum class Column : uint8_t { Refs = 0, Graph = 1, Message = 2, Author = 3, Date = 4, Sha = 5 };
inline constexpr std::array<Column, 6> kColumns = {Column::Refs,   Column::Graph, Column::Message,
                                                   Column::Author, Column::Date,  Column::Sha};

std::string_view header_label(Column column);

inline constexpr float kMinWidth = 48;
inline constexpr float kMessageMin = 160;
inline constexpr float kRightSpace = 16;
inline constexpr float kGutter = 32;
inline constexpr float kLanePitch = 28;
inline constexpr float kFirstLane = 24;
inline constexpr float kOneLane = 48;

using ColumnChoice = zorv_store::store::ColumnChoice;

struct Choices {
  zorv_store::store::GraphColumns columns;

  // The choice of a column with a key; nothing for Message.
  const ColumnChoice* choice(Column column) const;
  ColumnChoice* choice(Column column);
  // Whether any column has a stored width or visibility.
  bool any_stored() const;
  // Whether the column is shown now in a pane of that width: its stored choice, else its default.
  bool shown_in(Column column, float pane_width) const;

  bool operator==(const Choices&) const = default;
};

enum class GraphState : uint8_t { Shown = 0, Narrowed = 1, Hidden = 2 };

struct ColumnLayout {
  bool refs_shown = false;
  float refs_width = 0;
  bool author_shown = false;
  float author_width = 0;
  bool date_shown = false;
  float date_width = 0;
  bool sha_shown = false;
  float sha_width = 0;
  float graph_width = 0;
  uint16_t lanes = 0;
  GraphState graph_state = GraphState::Shown;
  float pane_width = 0;

  static ColumnLayout compute(const Choices& choices, uint16_t lanes_needed, float pane_width);

  // The x of the column's resize edge from the pane's left edge; nothing when it has none.
  std::optional<float> edge_x(Column column) const;
  // The lane area plus its gutter; 0 when the Graph column is hidden.
  float graph_extent() const;
  bool graph_shown() const { return graph_state != GraphState::Hidden; }
  // The lanes the rows may draw: 0 when the Graph column is hidden.
  uint16_t lane_limit() const { return graph_shown() ? lanes : 0; }

  // Equal in every field, a column's width counting only while the column is shown.
  bool same_as(const ColumnLayout& other) const;
};

// The changes of the choices. Each returns the changed copy; the caller installs it when it
// differs from the current one.
Choices with_column_shown(Choices choices, Column column, bool shown_now);
Choices reset_all(Choices choices);
Choices without_width(Choices choices, Column column);
// The width a drag of the column's edge to `x` (from the pane's left edge) stores; nothing
// for a column without an edge in `layout`.
std::optional<uint32_t> dragged_width(const ColumnLayout& layout, Column column, float x);
Choices with_width(Choices choices, Column column, uint32_t width);

}  // namespace zorv_app::graph::columns
