#pragma once

// What one build of the visible rows hands the row painters: the context shared by every row
// of the build and the record of each commit, stash and work-in-progress row.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/shared_string.h"
#include "zorv_app/graph/columns.h"
#include "zorv_app/graph/label_rules.h"
#include "zorv_app/graph/lane_stroke.h"
#include "zorv_app/graph/row_model.h"
#include "zorv_ui/components/rows.h"
#include "zorv_git/history/row_details.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/loader/refs.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::graph {

class GraphView;
struct PressedLabel;

using HoverFn = std::function<void(bool, frame::Window&, frame::App&)>;
// Wraps a ref label so that it drags onto other refs: the wrapper's id, the ref, the label.
using LabelDragFn = std::function<frame::AnyElement(frame::ElementId id, zorv_git::loader::RefKind kind,
                                                    const std::string& name, frame::AnyElement label)>;
// The same with the application, as the repository's view set hands it to the pane.
using RefDragFn = std::function<frame::AnyElement(frame::ElementId id, zorv_git::loader::RefKind kind,
                                                  const std::string& name, frame::AnyElement label, frame::App& app)>;
using ClickFn = zorv_ui::components::rows::ClickHandler;

struct RowContext {
  std::optional<uint32_t> hovered_row;
  const zorv_git::loader::History& history;
  const zorv_ui::theme::Theme& theme;
  frame::WeakEntity<GraphView> pane;
  int64_t now = 0;  // wall-clock seconds
  const columns::ColumnLayout& layout;
  std::shared_ptr<std::optional<PressedLabel>> pressed_label;
  LabelDragFn drag_label;  // empty: labels do not drag
  labels::LabelCache& labels;
  // Checks a ref out; empty: chips neither check out nor record presses.
  std::function<void(zorv_git::loader::RefKind kind, const std::string& name, frame::App& app)> checkout_ref;
};

struct GraphRow {
  CommitRowModel model;
  const zorv_git::history::RowDetail* details = nullptr;
  bool unreadable = false;  // the commit's object could not be read: no details will come
  ClickFn on_click;
  ClickFn on_fold;  // fold rows only
  bool selected = false;
  bool search_hit = false;
};

struct StashGraphRow {
  StashRowModel model;
  frame::SharedString message;
  uint64_t number = 0;
  frame::SharedString short_id;
  bool selected = false;
  ClickFn on_click;
};

// Chip kinds of the work-in-progress row.
enum class WipChip : uint8_t { Branch = 0, Detached = 1, None = 2 };

struct WipRow {
  uint64_t staged = 0, changed = 0, untracked = 0, conflicted = 0;
  bool unreadable = false;  // the latest status read failed: the counts say nothing
  bool reading = false;     // no status read has come in yet: neither do they
  WipChip chip = WipChip::None;
  frame::SharedString chip_text;
  std::optional<HeadLine> head;  // HEAD's row, node lane and colour
  bool selected = false;
  ClickFn on_click;
  ClickFn on_chip;  // the branch chip; none leaves a click to the row
};

}  // namespace zorv_app::graph
