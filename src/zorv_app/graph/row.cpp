/*
 * Turns one row of the commit graph into a list row element. commit_row puts the Branch/Tag cell
 * first, then sends ordinary commits to painted_cells, which makes a single PaintedCells element,
 * and folds and undecodable commits to laid_out_cells, which nests flex boxes. Both routes take
 * widths, margins and text colours from the same look templates, which keeps their columns
 * aligned. In a painted row, prepaint works out where the texts go and paint draws them at the
 * saved places. Lane strokes, short texts and click handlers are moved out of the row on the way,
 * so a GraphRow is good for one build. The last author's badge and the last set of looks are kept
 * per thread between rows.
 */
#include "zorv_app/graph/row.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "frame/canvas.h"
#include "frame/div.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/graph/labels.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_ui/components/avatar.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/shown_name.h"

namespace zorv_app::graph::row {

using frame::px;

// One takes the singular; zero reads "0 commits".
std::string fold_count_text(uint32_t count) {
  return count == 1 ? std::string("1 commit") : fmt::format("{} commits", count);
}

// What the pane has left after the graph and the shown columns, clamped at 0 for a narrow pane.
// With a pane of 1200, a graph extent of 200, refs of 160 and an author column of 120, it gives
// 720. The message cell's own margin and padding are not taken off, so this bounds how much text
// is worth shaping and is not the cell's exact width.
float message_visible_width(const columns::ColumnLayout& layout) {
  float w = layout.pane_width - layout.graph_extent();
  if (layout.refs_shown) w -= layout.refs_width;
  if (layout.author_shown) w -= layout.author_width;
  if (layout.date_shown) w -= layout.date_width;
  if (layout.sha_shown) w -= layout.sha_width;
  return std::max(0.0f, w);
}

frame::Text message_line(std::string_view summary, std::string_view body, const RowContext& cx) {
  // One text shaped once, and of a long message only as far as the cell shows it. A message's
  // bidirectional controls would reorder the row: they are drawn as escapes.
  const float visible = message_visible_width(cx.layout);
  // Offsets for the highlight must be taken from the converted text, since escapes can make it
  // longer than the raw summary.
  std::string line = zorv_ui::components::shown_name(summary);
  if (body.empty()) return frame::text(frame::SharedString(std::move(line))).visible_width(visible);
  // The muted range is in bytes and runs from the end of the summary to the end of the line,
  // including the two separating spaces. Summary "Fix" and body "More" give "Fix  More" with the
  // range 3 to 9.
  const size_t head = line.size();
  line.append("  ").append(zorv_ui::components::shown_name(body));
  const size_t size = line.size();
  return frame::text(frame::SharedString(std::move(line)))
      .highlight(head, size, cx.theme.text_muted)
      .visible_width(visible);
}

frame::AnyElement message_text(std::string_view summary, std::string_view body, const RowContext& cx) {
  return frame::into_element(message_line(summary, body, cx));
}

// Moves the strokes and dashes out of the row's model, so a second call for the same row would
// find them gone. The other model fields are copied and stay readable afterwards.
LanePaint lane_paint(GraphRow& row, const RowContext& cx, bool connector) {
  LanePaint paint;
  paint.strokes = std::move(row.model.strokes);
  paint.dashed = std::move(row.model.dashed);
  paint.wip = row.model.wip;
  paint.band_start = lane_x(row.model.node_lane);
  // Measured from the right edge of the Branch/Tag cell, where the lanes start: a pane of 1200
  // with a refs cell of 160 ends the band at 1040, beyond the graph column itself.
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
  // Per thread, so no lock is needed. Callers get a copy, which node_avatar then marks with a ring
  // without changing the kept badge.
  thread_local std::optional<Last> last;
  if (!last || last->author != author) last = Last{std::string(author), Avatar(author)};
  return last->avatar;
}

}  // namespace

namespace {

// The looks of the cells, shared by the boxes of a fold row and the painted cells of the others.
template <class B>
void message_look(B& b, bool graph_shown) {
  // The cell grows into the free width. A zero minimum lets it shrink below its text's width, so a
  // long message is clipped and does not push the later columns out.
  b.flex_1().min_w(px(0)).mr(px(8)).overflow_hidden().whitespace_nowrap();
  // Without the graph nothing separates the message from the cell before it, so it brings its own
  // left padding.
  if (!graph_shown) b.pl(px(8));
}
template <class B>
void gutter_look(B& b, const zorv_ui::theme::Theme& theme) {
  b.w(px(columns::kGutter)).flex_none().text_size(px(11)).text_color(theme.text_muted);
}
template <class B>
void author_look(B& b, const zorv_ui::theme::Theme& theme, float width) {
  b.w(px(width)).flex_none().pr(px(8)).overflow_hidden().whitespace_nowrap().text_color(theme.text_muted);
}
template <class B>
void date_look(B& b, const zorv_ui::theme::Theme& theme, float width, DateKind kind) {
  // Right-aligned here for the flex boxes. A painted cell does not read this from the style and is
  // told through CellText's to_right flag, so the two must be changed together.
  b.w(px(width)).flex_none().justify_end().overflow_hidden().whitespace_nowrap();
  // Day labels are muted and times of day faint; a cell without a date has no text to colour.
  if (kind != DateKind::None) b.text_color(kind == DateKind::DayLabel ? theme.text_muted : theme.text_faint);
}
template <class B>
void sha_look(B& b, const zorv_ui::theme::Theme& theme, float width) {
  b.w(px(width)).flex_none().justify_end().overflow_hidden().font_family("Geist Mono").text_size(px(12)).text_color(
      theme.text_muted);
}

// Runs a look template on a bare style refinement and keeps the resulting style, so painted cells
// and real boxes share one definition.
frame::Style look_of(auto&& apply) {
  frame::StyleRefinement r;
  apply(r);
  return std::move(r.style);
}

// The looks of the painted cells for one theme and column layout, made once for the rows
// that share them.
struct CellLooks {
  frame::Hsla muted, faint;
  bool graph_shown = false;
  float author_width = 0, date_width = 0, sha_width = 0;
  frame::Style gutter, message, author, sha;
  std::array<frame::Style, 3> date;  // by DateKind

  // Compares each input the looks are built from. A look that starts to read another theme colour
  // or layout field must have it stored and compared here, or rows would keep a stale style after
  // that value changes.
  bool made_for(const zorv_ui::theme::Theme& theme, const columns::ColumnLayout& layout) const {
    return muted == theme.text_muted && faint == theme.text_faint && graph_shown == layout.graph_shown() &&
           author_width == layout.author_width && date_width == layout.date_width && sha_width == layout.sha_width;
  }
};

// Returns the kept looks while theme and layout match, else builds a new set. Elements made
// earlier hold their own shared reference, so replacing the kept set leaves their style pointers
// valid.
std::shared_ptr<const CellLooks> cell_looks(const zorv_ui::theme::Theme& theme, const columns::ColumnLayout& layout) {
  thread_local std::shared_ptr<const CellLooks> last;
  if (last && last->made_for(theme, layout)) return last;
  auto looks = std::make_shared<CellLooks>();
  looks->muted = theme.text_muted;
  looks->faint = theme.text_faint;
  looks->graph_shown = layout.graph_shown();
  looks->author_width = layout.author_width;
  looks->date_width = layout.date_width;
  looks->sha_width = layout.sha_width;
  looks->gutter = look_of([&](auto& b) { gutter_look(b, theme); });
  looks->message = look_of([&](auto& b) { message_look(b, layout.graph_shown()); });
  looks->author = look_of([&](auto& b) { author_look(b, theme, layout.author_width); });
  for (DateKind kind : {DateKind::TimeOfDay, DateKind::DayLabel, DateKind::None}) {
    // The kind's enum value is the index, so the array needs one slot for each kind, and
    // painted_cells looks it up the same way.
    looks->date[static_cast<size_t>(kind)] = look_of([&](auto& b) { date_look(b, theme, layout.date_width, kind); });
  }
  looks->sha = look_of([&](auto& b) { sha_look(b, theme, layout.sha_width); });
  last = std::move(looks);
  return last;
}

// One text of a painted cell: the cell's look, where its box starts and how wide it is.
struct CellText {
  std::optional<frame::Text> text;  // none: an empty cell
  // Points into a CellLooks that this struct does not own; whoever holds the cell must keep the
  // looks alive.
  const frame::TextStyleRefinement* style;
  float width = 0;  // the cell's width; negative: it takes the width the fixed cells leave
  float margin_right = 0;
  float pad_left = 0;
  float pad_right = 0;
  bool clip = false;
  bool right = false;  // pushed to the cell's right edge
  frame::Bounds cell;  // where the cell's box was put, after prepaint
  frame::Bounds at;    // where the text was put, after prepaint

  // The looks set their spaces in pixels: no rem size is needed to read them.
  CellText(std::optional<frame::Text> t, const frame::Style& look, float w, bool to_right)
      : text(std::move(t)),
        style(&look.text),
        width(w),
        margin_right(look.margin.right.resolve_or_zero(std::nullopt, 16)),
        pad_left(look.padding.left.resolve_or_zero(std::nullopt, 16)),
        pad_right(look.padding.right.resolve_or_zero(std::nullopt, 16)),
        clip(look.overflow.x != frame::Overflow::Visible || look.overflow.y != frame::Overflow::Visible),
        right(to_right) {}

  // Where a box of one line sits in a row it is centred in, as the row's flex box puts it.
  void prepaint(const frame::Bounds& row, float x, float w, frame::Window& window, frame::App& app) {
    if (!text) return;
    // Placing the text and reading the line height both depend on the current text style, so they
    // have to happen inside this scope.
    window.with_text_style(style, [&] {
      const float inner = std::max(0.0f, w - pad_left - pad_right);
      const frame::Size<float> size = text->place(window, inner);
      const float line = window.text_style().line_height_px(window.rem_size());
      // The box is one line high and centred: in a row 28 high with a line of 20 it starts 4 below
      // the row's top.
      cell = {{row.origin.x + x, row.origin.y + (row.size.height - line) * 0.5f}, {w, line}};
      // Right-aligned text is placed back from the cell's right edge: in an 80 wide cell without
      // padding, a text 50 wide starts 30 in.
      const float left = right ? cell.origin.x + w - pad_right - size.width : cell.origin.x + pad_left;
      at = {{left, cell.origin.y}, size};
      if (clip) {
        window.with_content_mask(cell, [&] { text->prepaint(at, window, app); });
      } else {
        text->prepaint(at, window, app);
      }
    });
  }
  void paint(frame::Window& window, frame::App& app) {
    // Relies on the bounds saved by prepaint, and repeats the same style and clip mask because
    // neither outlasts the scope it was set in.
    if (!text) return;
    window.with_text_style(style, [&] {
      if (clip) {
        window.with_content_mask(cell, [&] { text->paint(at, window, app); });
      } else {
        text->paint(at, window, app);
      }
    });
  }
};

// The cells of an ordinary commit row right of its Branch/Tag cell, painted by one element
// rather than laid out as a box each: the lanes, the node, the gutter's count and the texts.
class PaintedCells final : public frame::Element {
 public:
  PaintedCells(const columns::ColumnLayout& layout, std::optional<LanePaint> lanes, const LaneColours& colours,
               float tint, std::optional<zorv_ui::components::avatar::AvatarPaint> node, frame::Point<float> node_at,
               uint32_t row, float start, std::shared_ptr<const CellLooks> looks)
      : looks_(std::move(looks)),
        lanes_(std::move(lanes)),
        colours_(colours),
        tint_(tint),
        graph_width_(layout.graph_width),
        node_(std::move(node)),
        node_at_(node_at),
        node_id_("node", row),
        start_(start) {
    // At most five cells are added: gutter, message, author, date and short id.
    cells_.reserve(5);
  }

  template <class... Args>
  void add(Args&&... args) {
    cells_.emplace_back(std::forward<Args>(args)...);
  }

  frame::LayoutId request_layout(frame::Window& window, frame::App&) override {
    // Depends on no theme or layout value, so one style serves all rows. The element has no layout
    // children; it takes the width left beside the Branch/Tag cell and the row's full height.
    static const frame::Style style = look_of([](frame::StyleRefinement& r) { r.flex_1().min_w(px(0)).h_full(); });
    return window.request_layout(style, {});
  }

  void prepaint(const frame::Bounds& bounds, frame::Window& window, frame::App& app) override {
    if (node_) {
      const frame::Point<float> at = bounds.origin + node_at_;
      const frame::Bounds box{at, {node_->size(), node_->size()}};
      // Prepaint and paint enter the same id scope, so the node has one identity in both passes.
      // It includes the row number to keep rows apart.
      window.with_element_id(&node_id_, [&] {
        window.with_element_record(node_id_, box, [&] { node_->prepaint(at, window, app); });
      });
    }
    // Left to right from the fixed cells before the texts; the growing cell takes what the
    // fixed cells after it leave, never less than its padding, as the row's flex box does.
    float after = 0;
    // Sums all fixed widths and margins first; the growing cell's width of -1 counts as 0, but its
    // margin counts.
    for (const CellText& c : cells_) after += std::max(0.0f, c.width) + c.margin_right;
    float x = start_;
    for (CellText& c : cells_) {
      // Leaves in "after" only what lies to the right of this cell. With a width of 1000, a start
      // of 200, a message with margin 8, an author of 120 and a date of 80, the sum is 208 and
      // becomes 200 at the message. The message gets 1000 - 200 - 8 - 200 = 592, the author starts
      // at 800 and the date at 920.
      after -= std::max(0.0f, c.width) + c.margin_right;
      const float w = c.width >= 0 ? c.width
                                   : std::max(c.pad_left + c.pad_right, bounds.size.width - x - c.margin_right - after);
      c.prepaint(bounds, x, w, window, app);
      x += w + c.margin_right;
    }
  }

  void paint(const frame::Bounds& bounds, frame::Window& window, frame::App& app) override {
    if (lanes_) {
      // Lanes are painted first, then the node and the texts, so the node covers the lines that
      // run through it.
      paint_lanes(*lanes_, {bounds.origin, {graph_width_, bounds.size.height}}, colours_, tint_, window);
    }
    if (node_) {
      window.with_element_id(&node_id_, [&] { node_->paint(bounds.origin + node_at_, window, app); });
    }
    for (CellText& c : cells_) c.paint(window, app);
  }

 private:
  // Shared ownership keeps the style pointers valid even after cell_looks has moved on to another
  // theme or layout. The looks live on the heap, so moving this element does not disturb the
  // pointers either.
  std::shared_ptr<const CellLooks> looks_;  // the cells' texts point into it
  std::optional<LanePaint> lanes_;
  LaneColours colours_;
  float tint_ = 0;
  float graph_width_ = 0;
  std::optional<zorv_ui::components::avatar::AvatarPaint> node_;
  frame::Point<float> node_at_;
  frame::ElementId node_id_;
  float start_ = 0;  // where the first text's cell begins
  frame::ArenaVec<CellText> cells_;
};

// What a commit row shows of its decoded details: none until they are decoded.
struct RowTexts {
  // Views into the row's details, so they must not outlive the row. The element builders turn them
  // into strings of their own.
  std::string_view summary, body, author;
};

// The texts of a row's optional cells, moved out.
std::optional<frame::Text> text_of(std::optional<frame::SharedString>& t) {
  // No text still makes a cell, which is empty but takes its width, so the columns after it stay
  // in place.
  if (!t) return std::nullopt;
  return frame::text(std::move(*t));
}

// The node: the author's initials once the details are decoded; a plain dot on rows that want one.
zorv_ui::components::avatar::Avatar node_avatar(const GraphRow& row, uint8_t slot, std::string_view author) {
  using zorv_ui::components::avatar::Avatar;
  const auto& m = row.model;
  // Before the details are decoded the author is unknown, so the node is a blank avatar with the
  // lane's ring.
  Avatar avatar = row.details && !m.dot_node ? author_avatar(author) : Avatar();
  if (m.dot_node) {
    avatar.dot = slot;
  } else {
    avatar.ring = slot;
  }
  return avatar;
}

// The row's lanes, joined to its labels when its Branch/Tag cell shows some.
LanePaint row_lanes(GraphRow& row, const RowContext& cx) {
  const auto& m = row.model;
  // The connector needs a shown refs cell, refs on this row and at least one label that is
  // visible. The map lookup comes first, so rows without refs skip counting labels.
  const bool connector =
      cx.layout.refs_shown && cx.history.row_refs.count(m.row) != 0 && labels::visible_count(cx, m.row) != 0;
  return lane_paint(row, cx, connector);
}

// An ordinary row: everything right of the Branch/Tag cell is painted by one element.
PaintedCells painted_cells(GraphRow& row, const RowContext& cx, const RowTexts& texts, frame::Point<float> node_at,
                           std::optional<frame::SharedString>& short_id, std::optional<frame::SharedString>& hidden) {
  const auto& m = row.model;
  const auto& layout = cx.layout;
  const auto& theme = cx.theme;
  std::optional<LanePaint> paint;
  std::optional<zorv_ui::components::avatar::AvatarPaint> avatar;
  if (layout.graph_shown()) {
    // This empties the strokes in the row's model; only its other fields are used from here on.
    paint = row_lanes(row, cx);
    avatar.emplace(node_avatar(row, lane_slot(m.colour), texts.author), theme);
  }
  auto looks = cell_looks(theme, layout);
  // The reference stays good after looks is moved below, because the move hands over ownership and
  // the object itself stays put.
  const CellLooks& look = *looks;
  PaintedCells cells(layout, std::move(paint), theme.lanes, theme.lane_tint_alpha, std::move(avatar), node_at, m.row,
                     layout.graph_shown() ? layout.graph_width : 0.0f, std::move(looks));
  // Added even when no lane is hidden, so that messages start at the same x in all rows of a
  // narrowed graph.
  if (layout.graph_state == columns::GraphState::Narrowed) {
    cells.add(text_of(hidden), look.gutter, columns::kGutter, false);
  }
  // The negative width marks the one growing cell. Cells are placed in the order they are added,
  // which must match the order in laid_out_cells.
  cells.add(message_line(texts.summary, texts.body, cx), look.message, -1, false);
  if (layout.author_shown) {
    cells.add(frame::text(frame::SharedString(zorv_ui::components::shown_name(texts.author))), look.author,
              layout.author_width, false);
  }
  if (layout.date_shown) {
    std::optional<frame::Text> date;
    // A row without a date still adds its cell, to hold the column's width.
    if (m.date.kind != DateKind::None) date = frame::text(frame::SharedString(m.date.text));
    cells.add(std::move(date), look.date[static_cast<size_t>(m.date.kind)], layout.date_width, true);
  }
  if (layout.sha_shown) cells.add(text_of(short_id), look.sha, layout.sha_width, true);
  return cells;
}

// A fold row, or a commit that cannot be read: its cells are laid out as a box each.
frame::Div laid_out_cells(frame::Div out, GraphRow& row, const RowContext& cx, const RowTexts& texts,
                          frame::Point<float> node_at, std::optional<frame::SharedString>& short_id,
                          std::optional<frame::SharedString>& hidden) {
  const auto& m = row.model;
  const auto& layout = cx.layout;
  const auto& theme = cx.theme;
  if (layout.graph_shown()) {
    // Copied by value because the canvas callback runs at paint time, after this function's
    // references to the theme may be gone.
    const LaneColours colours = theme.lanes;
    const float tint = theme.lane_tint_alpha;
    out =
        std::move(out).child(frame::div()
                                 .relative()
                                 .w(px(layout.graph_width))
                                 .h_full()
                                 .flex_none()
                                 .child(frame::canvas([paint = row_lanes(row, cx), colours, tint](
                                                          const frame::Bounds& bounds, frame::Window& w, frame::App&) {
                                          paint_lanes(paint, bounds, colours, tint, w);
                                        }).size_full())
                                 .child(frame::div()
                                            .id(frame::ElementId("node", m.row))
                                            .absolute()
                                            .left(px(node_at.x))
                                            .top(px(node_at.y))
                                            .child(node_avatar(row, lane_slot(m.colour), texts.author))));
  }
  if (layout.graph_state == columns::GraphState::Narrowed) {
    auto gutter = frame::h_flex();
    gutter_look(gutter, theme);
    // The gutter box is added with or without a count, to keep its width.
    if (hidden) gutter = std::move(gutter).child(std::move(*hidden));
    out = std::move(out).child(std::move(gutter));
  }

  auto message = frame::h_flex();
  message_look(message, layout.graph_shown());
  if (m.fold) {
    auto fold =
        frame::h_flex()
            .id(frame::ElementId("fold", m.row))
            .w(px(20))
            .h(px(20))
            .flex_none()
            .justify_center()
            .rounded(4)
            .cursor_pointer()
            .child(zorv_ui::components::Icon(
                m.fold->open ? zorv_ui::IconName::ChevronDown : zorv_ui::IconName::ChevronRight, 13, theme.text_muted));
    // Without a handler the chevron is still drawn, but a click on it does nothing of its own.
    if (row.on_fold) fold = std::move(fold).on_click(std::move(row.on_fold));
    // The message box can shrink and clips, while the chevron and the count cannot, so a long
    // message never hides the number of folded commits.
    message = std::move(message)
                  .gap(px(4))
                  .child(std::move(fold))
                  .child(frame::div().flex_shrink(1).min_w(px(0)).overflow_hidden().child(
                      message_text(texts.summary, texts.body, cx)))
                  .child(frame::div()
                             .flex_none()
                             .pl(px(4))
                             .text_size(px(11))
                             .text_color(theme.text_muted)
                             .child(frame::SharedString(fold_count_text(m.fold->count))));
  } else {
    // commit_row sends nothing but folds and unreadable commits here, so a row without a fold has
    // no message to show.
    message = std::move(message).child(frame::div()
                                           .id(frame::ElementId("unreadable", m.row))
                                           .text_color(theme.danger)
                                           .child(frame::SharedString(kUnreadableCommit)));
  }
  out = std::move(out).child(std::move(message));

  if (layout.author_shown) {
    auto cell = frame::div();
    author_look(cell, theme, layout.author_width);
    out =
        std::move(out).child(std::move(cell).child(frame::SharedString(zorv_ui::components::shown_name(texts.author))));
  }
  if (layout.date_shown) {
    auto date = frame::h_flex();
    date_look(date, theme, layout.date_width, m.date.kind);
    if (m.date.kind != DateKind::None) date = std::move(date).child(frame::SharedString(m.date.text));
    out = std::move(out).child(std::move(date));
  }
  if (layout.sha_shown) {
    auto sha = frame::h_flex();
    sha_look(sha, theme, layout.sha_width);
    if (short_id) sha = std::move(sha).child(std::move(*short_id));
    out = std::move(out).child(std::move(sha));
  }
  return out;
}

}  // namespace

// Positioned relative, so that absolutely placed children are measured from the row's cells. The
// zero minimum width lets the cells shrink with the pane.
frame::Div row_cells() { return frame::h_flex().flex_1().min_w(px(0)).h_full().relative(); }

frame::AnyElement list_row(frame::ElementId id, bool selected, bool marked, ClickFn on_click, frame::Div cells) {
  auto out = zorv_ui::components::rows::ListRow(std::move(id))
                 .selected(selected)
                 .flags(zorv_ui::components::rows::RowFlags{.active = marked});
  // An empty handler is not attached, since calling an empty function would fail.
  if (on_click) out = std::move(out).on_click(std::move(on_click));
  return frame::into_element(std::move(out).child(std::move(cells)));
}

// Takes the row by value, so the text views and the references into its model stay valid until the
// element is built.
frame::AnyElement commit_row(GraphRow row, const RowContext& cx) {
  const auto& m = row.model;
  const auto& layout = cx.layout;
  const auto& theme = cx.theme;
  const uint8_t slot = lane_slot(m.colour);
  RowTexts texts;
  // Until the details are decoded the views stay empty, and the row is drawn with its lanes, date
  // and id but no message or author.
  if (row.details) texts = {row.details->summary, row.details->body_line, row.details->author};

  auto out = row_cells();
  // With the graph hidden no lanes are painted, so the lane colour is handed to a separate tint,
  // added before the other cells.
  if (!layout.graph_shown()) out = std::move(out).child(lane_tint(layout, theme.lanes, slot, theme.lane_tint_alpha));
  if (layout.refs_shown) {
    auto pane = cx.pane;
    const uint32_t r = m.row;
    // Captures the pane handle and row number by value, as it runs long after this call. It acts
    // when the pointer enters; leaving does not clear the hovered row here.
    HoverFn hover = [pane, r](bool over, frame::Window&, frame::App& app) {
      if (over) (void)pane.update(app, [&](GraphView& self, GraphView::Cx& pcx) { self.set_hovered_row(r, pcx); });
    };
    out = std::move(out).child(labels::label_cell(cx, m.row, slot, std::move(hover), layout.refs_width));
  }

  const float node = m.dot_node ? 12.0f : 24.0f;
  // The node's top left corner, half a node back from the lane's centre: with the lane at x 20, a
  // 24 wide node starts at 8. The sizes above must match what the avatar draws, or it would sit
  // off its lane.
  const frame::Point<float> node_at{lane_x(m.node_lane) - node * 0.5f, (kRowHeight - node) * 0.5f};
  std::optional<frame::SharedString> short_id;
  if (layout.sha_shown) {
    // When no id is found for the row, the cell stays blank but keeps its width.
    if (auto id = commit_at(cx.history, m.row)) short_id = repo::short_id(*id);
  }
  std::optional<frame::SharedString> hidden;
  if (layout.graph_state == columns::GraphState::Narrowed && m.hidden_lanes != 0) {
    // Three hidden lanes read "+3"; zero leaves the gutter blank.
    hidden = frame::SharedString(fmt::format("+{}", m.hidden_lanes));
  }

  // A row marked unreadable that still has details is painted normally, and so is one whose
  // details are yet to come; the error text needs both the mark and no details.
  if (!m.fold && !(row.unreadable && !row.details)) {
    out = std::move(out).child(painted_cells(row, cx, texts, node_at, short_id, hidden));
  } else {
    out = laid_out_cells(std::move(out), row, cx, texts, node_at, short_id, hidden);
  }
  // Added after all cells, and for the hovered row alone.
  if (cx.hovered_row == m.row) out = std::move(out).child(labels::label_strip(cx, m.row, slot));
  // The click handler is moved out last, when nothing else reads the row.
  return list_row(frame::ElementId("commit", m.row), row.selected, row.search_hit, std::move(row.on_click),
                  std::move(out));
}

}  // namespace zorv_app::graph::row
