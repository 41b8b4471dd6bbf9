#include "zorv_app/graph/row.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "frame/canvas.h"
#include "frame/text.h"
#include "frame/div.h"
#include "frame/window.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/graph/labels.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_ui/components/avatar.h"
#include "zorv_ui/components/icon.h"

namespace zorv_app::graph::row {

using frame::px;

std::string fold_count_text(uint32_t count) {
  return count == 1 ? std::string("1 commit") : fmt::format("{} commits", count);
}

float message_visible_width(const columns::ColumnLayout& layout) {
  float w = layout.pane_width - layout.graph_extent();
  if (layout.refs_shown) w -= layout.refs_width;
  if (layout.author_shown) w -= layout.author_width;
  if (layout.date_shown) w -= layout.date_width;
  if (layout.sha_shown) w -= layout.sha_width;
  return std::max(0.0f, w);
}

frame::AnyElement message_text(std::string_view summary, std::string_view body, const RowContext& cx) {
  // One text shaped once, and of a long message only as far as the cell shows it.
  const float visible = message_visible_width(cx.layout);
  if (body.empty()) return frame::into_element(frame::text(frame::SharedString(summary)).visible_width(visible));
  std::string line;
  line.reserve(summary.size() + 2 + body.size());
  line.append(summary).append("  ").append(body);
  const size_t size = line.size();
  return frame::into_element(frame::text(frame::SharedString(std::move(line)))
                                 .highlight(summary.size(), size, cx.theme.text_muted)
                                 .visible_width(visible));
}

LanePaint lane_paint(GraphRow& row, const RowContext& cx, bool connector) {
  LanePaint paint;
  paint.strokes = std::move(row.model.strokes);
  paint.dashed = std::move(row.model.dashed);
  paint.wip = row.model.wip;
  paint.band_start = lane_x(row.model.node_lane);
  paint.band_end = cx.layout.pane_width - (cx.layout.refs_shown ? cx.layout.refs_width : 0);
  paint.slot = lane_slot(row.model.colour);
  paint.connector = connector;
  return paint;
}

namespace {

// The author's badge. Neighbouring rows mostly share an author: the last badge is kept.
zorv_ui::components::avatar::Avatar author_avatar(std::string_view author) {
  using zorv_ui::components::avatar::Avatar;
  struct Last {
    std::string author;
    Avatar avatar;
  };
  thread_local std::optional<Last> last;
  if (!last || last->author != author) last = Last{std::string(author), Avatar(author)};
  return last->avatar;
}

}  // namespace

frame::Div row_cells() { return frame::h_flex().flex_1().min_w(px(0)).h_full().relative(); }

frame::AnyElement list_row(frame::ElementId id, bool selected, bool marked, ClickFn on_click, frame::Div cells) {
  auto out = zorv_ui::components::rows::ListRow(std::move(id))
                 .selected(selected)
                 .flags(zorv_ui::components::rows::RowFlags{.active = marked});
  if (on_click) out = std::move(out).on_click(std::move(on_click));
  return frame::into_element(std::move(out).child(std::move(cells)));
}

frame::AnyElement commit_row(GraphRow row, const RowContext& cx) {
  const auto& m = row.model;
  const auto& layout = cx.layout;
  const auto& theme = cx.theme;
  const uint8_t slot = lane_slot(m.colour);
  std::string_view summary, body, author;
  if (row.details) {
    summary = row.details->summary;
    body = row.details->body_line;
    author = row.details->author;
  }

  auto out = row_cells();
  if (!layout.graph_shown()) out = std::move(out).child(lane_tint(layout, theme.lanes, slot, theme.lane_tint_alpha));
  if (layout.refs_shown) {
    auto pane = cx.pane;
    const uint32_t r = m.row;
    HoverFn hover = [pane, r](bool over, frame::Window&, frame::App& app) {
      if (over) (void)pane.update(app, [&](GraphView& self, GraphView::Cx& pcx) { self.set_hovered_row(r, pcx); });
    };
    out = std::move(out).child(labels::label_cell(cx, m.row, slot, std::move(hover), layout.refs_width));
  }
  if (layout.graph_shown()) {
    const bool connector =
        layout.refs_shown && cx.history.row_refs.count(m.row) != 0 && labels::visible_count(cx, m.row) != 0;
    const LaneColours lanes = theme.lanes;
    const float tint = theme.lane_tint_alpha;
    const float node = m.dot_node ? 12.0f : 24.0f;
    const float band_start = lane_x(m.node_lane);
    // The author's initials once the details are decoded; a plain dot on rows that want one.
    using zorv_ui::components::avatar::Avatar;
    Avatar avatar = row.details && !m.dot_node ? author_avatar(author) : Avatar();
    if (m.dot_node) {
      avatar.dot = slot;
    } else {
      avatar.ring = slot;
    }
    out = std::move(out).child(
        frame::div()
            .relative()
            .w(px(layout.graph_width))
            .h_full()
            .flex_none()
            .child(frame::canvas([paint = lane_paint(row, cx, connector), lanes, tint](
                                     const frame::Bounds& bounds, frame::Window& w, frame::App&) {
                     paint_lanes(paint, bounds, lanes, tint, w);
                   }).size_full())
            .child(frame::div()
                       .id(frame::ElementId("node", m.row))
                       .absolute()
                       .left(px(band_start - node * 0.5f))
                       .top(px((kRowHeight - node) * 0.5f))
                       .child(std::move(avatar))));
  }
  if (layout.graph_state == columns::GraphState::Narrowed) {
    auto gutter = frame::h_flex().w(px(columns::kGutter)).flex_none().text_size(px(11)).text_color(theme.text_muted);
    if (m.hidden_lanes != 0) gutter = std::move(gutter).child(frame::SharedString(fmt::format("+{}", m.hidden_lanes)));
    out = std::move(out).child(std::move(gutter));
  }

  auto message = frame::h_flex().flex_1().min_w(px(0)).mr(px(8)).overflow_hidden().whitespace_nowrap();
  if (!layout.graph_shown()) message = std::move(message).pl(px(8));
  if (m.fold) {
    auto fold = frame::h_flex()
                    .id(frame::ElementId("fold", m.row))
                    .w(px(20))
                    .h(px(20))
                    .flex_none()
                    .justify_center()
                    .rounded(4)
                    .cursor_pointer()
                    .child(zorv_ui::components::Icon(
                        m.fold->open ? zorv_ui::IconName::ChevronDown : zorv_ui::IconName::ChevronRight, 13,
                        theme.text_muted));
    if (row.on_fold) fold = std::move(fold).on_click(std::move(row.on_fold));
    message = std::move(message)
                  .gap(px(4))
                  .child(std::move(fold))
                  .child(frame::div().flex_shrink(1).min_w(px(0)).overflow_hidden().child(message_text(summary, body, cx)))
                  .child(frame::div().flex_none().pl(px(4)).text_size(px(11)).text_color(theme.text_muted).child(
                      frame::SharedString(fold_count_text(m.fold->count))));
  } else if (row.unreadable && !row.details) {
    message = std::move(message).child(frame::div()
                                           .id(frame::ElementId("unreadable", m.row))
                                           .text_color(theme.danger)
                                           .child(frame::SharedString(kUnreadableCommit)));
  } else {
    message = std::move(message).child(message_text(summary, body, cx));
  }
  out = std::move(out).child(std::move(message));

  if (layout.author_shown) {
    out = std::move(out).child(frame::div()
                                   .w(px(layout.author_width))
                                   .flex_none()
                                   .pr(px(8))
                                   .overflow_hidden()
                                   .whitespace_nowrap()
                                   .text_color(theme.text_muted)
                                   .child(frame::SharedString(author)));
  }
  if (layout.date_shown) {
    auto date = frame::h_flex().w(px(layout.date_width)).flex_none().justify_end().overflow_hidden().whitespace_nowrap();
    if (m.date.kind != DateKind::None) {
      date = std::move(date)
                 .text_color(m.date.kind == DateKind::DayLabel ? theme.text_muted : theme.text_faint)
                 .child(frame::SharedString(m.date.text));
    }
    out = std::move(out).child(std::move(date));
  }
  if (layout.sha_shown) {
    auto sha = frame::h_flex()
                   .w(px(layout.sha_width))
                   .flex_none()
                   .justify_end()
                   .overflow_hidden()
                   .font_family("Geist Mono")
                   .text_size(px(12))
                   .text_color(theme.text_muted);
    if (auto id = commit_at(cx.history, m.row)) sha = std::move(sha).child(repo::short_id(*id));
    out = std::move(out).child(std::move(sha));
  }
  if (cx.hovered_row == m.row) out = std::move(out).child(labels::label_strip(cx, m.row, slot));
  return list_row(frame::ElementId("commit", m.row), row.selected, row.search_hit, std::move(row.on_click),
                  std::move(out));
}

}  // namespace zorv_app::graph::row
