/*
 * Turns stored column choices and a pane width into column widths, and header actions back into
 * choices. ColumnLayout::compute lays out a Choices value, edge_x places the resize edges of that
 * layout, dragged_width turns a pointer position into a width, and with_width puts it in a copy of
 * the choices for the next compute. Message takes no stored choice: Choices::choice gives null for
 * it, so changes leave it alone.
 */
#include "zorv_app/graph/columns.h"

#include <algorithm>
#include <cmath>

namespace zorv_app::graph::columns {

std::string_view header_label(Column column) {
  switch (column) {
    case Column::Refs:
      return "Branch / Tag";
    case Column::Graph:
      return "Graph";
    case Column::Message:
      return "Message";
    case Column::Author:
      return "Author";
    case Column::Date:
      return "Date";
    case Column::Sha:
      return "SHA";
  }
  return "";
}

const ColumnChoice* Choices::choice(Column column) const {
  switch (column) {
    case Column::Refs:
      return &columns.refs;
    case Column::Graph:
      return &columns.graph;
    case Column::Author:
      return &columns.author;
    case Column::Date:
      return &columns.date;
    case Column::Sha:
      return &columns.sha;
    case Column::Message:
      break;
  }
  return nullptr;
}

ColumnChoice* Choices::choice(Column column) {
  return const_cast<ColumnChoice*>(static_cast<const Choices&>(*this).choice(column));
}

bool Choices::any_stored() const {
  for (Column c : kColumns) {
    const ColumnChoice* ch = choice(c);
    // Both tests ask whether the optional holds a value, so a stored false or a stored width of 0
    // counts too.
    if (ch && (ch->shown || ch->width)) return true;
  }
  return false;
}

// The defaults of 700 and 900 are repeated in ColumnLayout::compute; change both together, or this
// answer and the layout disagree.
bool Choices::shown_in(Column column, float pane_width) const {
  const ColumnChoice* ch = choice(column);
  if (!ch) return true;
  if (ch->shown) return *ch->shown;
  switch (column) {
    case Column::Author:
      return pane_width >= 700;
    case Column::Date:
      return pane_width >= 900;
    case Column::Sha:
      return false;
    default:
      return true;
  }
}

namespace {

float width_or(const ColumnChoice& c, float fallback) {
  return std::max(c.width ? static_cast<float>(*c.width) : fallback, kMinWidth);
}

// floor((cap - 48) / 28) + 1 with the quotient's floor clamped to 0..65535, the sum
// saturating, and at least 4.
uint16_t lanes_that_fit(float cap) {
  double q = std::floor((static_cast<double>(cap) - kOneLane) / kLanePitch);
  // A cap below 48 makes the quotient negative, so the clamp has to come before the unsigned cast.
  // A cap of 300 gives floor(252 / 28) + 1 = 10 lanes.
  q = std::clamp(q, 0.0, 65535.0);
  uint32_t k = static_cast<uint32_t>(q) + 1;
  k = std::min<uint32_t>(k, 65535);
  return static_cast<uint16_t>(std::max<uint32_t>(k, 4));
}

// Needs at least one lane, since the unsigned subtraction wraps at 0.
float lane_area(uint32_t lanes) { return kOneLane + kLanePitch * static_cast<float>(lanes - 1); }

}  // namespace

ColumnLayout ColumnLayout::compute(const Choices& choices, uint16_t n, float pane) {
  const auto& c = choices.columns;
  ColumnLayout l;
  l.pane_width = pane;
  l.author_shown = c.author.shown ? *c.author.shown : pane >= 700;
  if (l.author_shown) l.author_width = width_or(c.author, 128);
  l.refs_shown = c.refs.shown.value_or(true);
  if (l.refs_shown) l.refs_width = width_or(c.refs, 176);
  l.date_shown = c.date.shown ? *c.date.shown : pane >= 900;
  if (l.date_shown) l.date_width = width_or(c.date, 72);
  l.sha_shown = c.sha.shown.value_or(false);
  if (l.sha_shown) l.sha_width = width_or(c.sha, 72);

  const float fixed = l.author_width + l.refs_width + l.date_width + l.sha_width;
  float total = fixed + kRightSpace + kMessageMin;
  // An unset choice does not equal false, so only a stored false hides the graph; its width and
  // lanes then stay 0.
  if (c.graph.shown == false) {
    l.graph_state = GraphState::Hidden;
  } else {
    const float budget = pane - fixed - kRightSpace - kMessageMin - kGutter;
    const float cap = c.graph.width ? std::min(budget, static_cast<float>(*c.graph.width)) : std::min(budget, 0.3f * pane);
    const uint16_t k = lanes_that_fit(cap);
    // For 30 lanes in a 1000 px pane with default columns, the cap is min(416, 300) and k is 10.
    // The lane area is 300 wide, but only 9 lanes are granted, and the gutter is added after it.
    if (n > k) {
      l.lanes = static_cast<uint16_t>(k - 1);
      l.graph_width = lane_area(k);
      l.graph_state = GraphState::Narrowed;
      total += l.graph_width + kGutter;
    } else {
      l.lanes = n;
      // A stored width fixes the area in whole lanes, whatever n is: 200 gives k = 6 and an area
      // of 188.
      l.graph_width = c.graph.width ? lane_area(k) : lane_area(std::max<uint32_t>(n, 1));
      total += l.graph_width;
    }
  }

  // Takes the excess from the side columns in the order author, refs, date, SHA, each down to 48
  // at most. At 300 px with one lane the total is 176 + 16 + 160 + 48 = 400, so refs gives up 100
  // and ends at 76. Any excess left after the last column remains.
  float overflow = total - pane;
  for (auto [shown, width] : {std::pair{l.author_shown, &l.author_width}, std::pair{l.refs_shown, &l.refs_width},
                              std::pair{l.date_shown, &l.date_width}, std::pair{l.sha_shown, &l.sha_width}}) {
    if (overflow <= 0) break;
    if (!shown) continue;
    float give = std::min(overflow, *width - kMinWidth);
    if (give <= 0) continue;
    *width -= give;
    overflow -= give;
  }
  return l;
}

float ColumnLayout::graph_extent() const {
  switch (graph_state) {
    case GraphState::Shown:
      return graph_width;
    case GraphState::Narrowed:
      return graph_width + kGutter;
    case GraphState::Hidden:
      break;
  }
  return 0;
}

// Refs and Graph have their edge on the right side, measured from the pane's left; Author, Date
// and SHA have it on the left side, measured back from the right space and the shown columns
// beyond them.
std::optional<float> ColumnLayout::edge_x(Column column) const {
  const float right = pane_width - kRightSpace;
  const float sha = sha_shown ? sha_width : 0;
  const float date = date_shown ? date_width : 0;
  switch (column) {
    case Column::Refs:
      if (refs_shown) return refs_width;
      break;
    case Column::Graph:
      if (graph_shown()) return (refs_shown ? refs_width : 0) + graph_extent();
      break;
    case Column::Message:
      break;
    case Column::Author:
      if (author_shown) return right - (author_width + date + sha);
      break;
    case Column::Date:
      if (date_shown) return right - (date_width + sha);
      break;
    case Column::Sha:
      if (sha_shown) return right - sha_width;
      break;
  }
  return std::nullopt;
}

bool ColumnLayout::same_as(const ColumnLayout& o) const {
  auto column = [](bool shown_a, float width_a, bool shown_b, float width_b) {
    return shown_a == shown_b && (!shown_a || width_a == width_b);
  };
  bool graph = graph_state == o.graph_state && (graph_state == GraphState::Hidden || graph_width == o.graph_width);
  return column(refs_shown, refs_width, o.refs_shown, o.refs_width) &&
         column(author_shown, author_width, o.author_shown, o.author_width) &&
         column(date_shown, date_width, o.date_shown, o.date_width) &&
         column(sha_shown, sha_width, o.sha_shown, o.sha_width) && graph && lanes == o.lanes &&
         pane_width == o.pane_width;
}

Choices with_column_shown(Choices choices, Column column, bool shown_now) {
  // `shown_now` is the visibility before the change, so its opposite is stored.
  if (ColumnChoice* c = choices.choice(column)) c->shown = !shown_now;
  return choices;
}

Choices reset_all(Choices choices) {
  if (!choices.any_stored()) return choices;
  return Choices{};
}

Choices without_width(Choices choices, Column column) {
  if (ColumnChoice* c = choices.choice(column)) c->width.reset();
  return choices;
}

Choices with_width(Choices choices, Column column, uint32_t width) {
  if (ColumnChoice* c = choices.choice(column)) c->width = width;
  return choices;
}

// Inverts edge_x: with refs at 176 and no gutter, a Graph edge at 300 gives 124. The other columns
// stop at 48, while Graph may go down to 0, which compute still turns into room for 4 lanes.
std::optional<uint32_t> dragged_width(const ColumnLayout& l, Column column, float x) {
  const float right = l.pane_width - kRightSpace;
  float w = 0;
  switch (column) {
    case Column::Refs:
      if (!l.refs_shown) return std::nullopt;
      w = std::max(x, kMinWidth);
      break;
    case Column::Graph:
      if (!l.graph_shown()) return std::nullopt;
      w = x - (l.refs_shown ? l.refs_width : 0) - (l.graph_state == GraphState::Narrowed ? kGutter : 0);
      break;
    case Column::Message:
      return std::nullopt;
    case Column::Author:
      if (!l.author_shown) return std::nullopt;
      w = right - (l.date_shown ? l.date_width : 0) - (l.sha_shown ? l.sha_width : 0) - x;
      w = std::max(w, kMinWidth);
      break;
    case Column::Date:
      if (!l.date_shown) return std::nullopt;
      w = std::max(right - (l.sha_shown ? l.sha_width : 0) - x, kMinWidth);
      break;
    case Column::Sha:
      if (!l.sha_shown) return std::nullopt;
      w = std::max(right - x, kMinWidth);
      break;
  }
  // Halves round away from zero, so 200.5 stores 201. The limits apply before the cast, in double
  // because float cannot hold 4294967295 exactly.
  double rounded = std::round(static_cast<double>(w));
  if (rounded <= 0) return 0u;
  return static_cast<uint32_t>(std::min(rounded, 4294967295.0));
}

}  // namespace zorv_app::graph::columns
