/*
 * Keeps pane sizes and hidden panels in one application global and decides when they go to the
 * store. The setters edit the record through change, which marks it dirty and redraws only if the
 * layout really differs, and most then call save_if_changed, which waits while a drag is running.
 * A divider built by split takes a snapshot of the layout when its drag starts; resize_slot
 * measures against that snapshot, and save_if_changed drops it once the drag is over.
 */
#include "zorv_app/layout/layout.h"

#include <algorithm>
#include <cmath>

#include "frame/app.h"
#include "frame/window.h"
#include "zorv_ui/components/splitter.h"

namespace zorv_app::layout {

namespace {

using Slot = LayoutSlot;

constexpr std::string_view kSidebarHidden = "sidebar_hidden";
constexpr std::string_view kInspectorHidden = "inspector_hidden";
// Stored the other way round from the field command_log_hidden: the log is hidden by default, so
// naming the open state lets every flag in the table mean a departure from the default.
constexpr std::string_view kCommandLogOpen = "command_log_open";
constexpr std::string_view kFilesAsTree = "files_as_tree";

// The enum value is the index into both sizes and kSlots, so the three must keep the same order.
size_t index(Slot slot) { return static_cast<size_t>(slot); }

// Null means that the slot cannot be hidden, and resize_slot uses that to tell collapsible panels
// from other panes. The pointer leads into the given layout. The cases must match those of
// WindowLayout::panel_hidden.
bool* panel_flag(WindowLayout& layout, Slot slot) {
  switch (slot) {
    case Slot::Sidebar:
      return &layout.sidebar_hidden;
    case Slot::Inspector:
      return &layout.inspector_hidden;
    case Slot::CommandLog:
      return &layout.command_log_hidden;
    default:
      return nullptr;
  }
}

// Halves go up for the positive values passed here: 260.5 becomes 261. The cast needs a finite
// value that is not negative, which the callers ensure by clamping first.
uint32_t round_half_away(float value) { return static_cast<uint32_t>(std::round(value)); }

void redraw_windows(frame::App& app) {
  for (const auto& handle : app.windows()) {
    if (frame::Window* window = app.window(handle.id())) window->refresh();
  }
}

// Runs `change` on the record, then marks it dirty and redraws when anything differs.
template <class F>
void change(frame::App& app, F&& fn) {
  Shared& shared = app.default_global<Shared>();
  // The copy has to be taken before fn runs. Only the layout is compared, so setting a value it
  // already has causes no redraw and no save, and leaves an earlier dirty mark in place.
  WindowLayout before = shared.layout;
  fn(shared);
  if (shared.layout == before) return;
  shared.dirty = true;
  redraw_windows(app);
}

// The drag preview: nothing under the pointer.
struct NoPreview {
  frame::AnyElement render(frame::Window&, frame::Context<NoPreview>&) { return frame::into_element(frame::div()); }
};

}  // namespace

bool WindowLayout::panel_hidden(LayoutSlot slot) const {
  switch (slot) {
    case Slot::Sidebar:
      return sidebar_hidden;
    case Slot::Inspector:
      return inspector_hidden;
    case Slot::CommandLog:
      return command_log_hidden;
    default:
      return false;
  }
}

WindowLayout WindowLayout::from_table(const LayoutTable& table) {
  WindowLayout out;
  // Walks the known slots rather than the table, so unknown keys are never looked at.
  for (const SlotInfo& info : kSlots) {
    if (auto it = table.sizes.find(std::string(info.key)); it != table.sizes.end()) out.sizes[index(info.slot)] = it->second;
  }
  // Keeps a missing key apart from a stored false, so that a missing one leaves the field's
  // default alone.
  auto flag = [&](std::string_view key) -> std::optional<bool> {
    auto it = table.flags.find(std::string(key));
    if (it == table.flags.end()) return std::nullopt;
    return it->second;
  };
  if (auto v = flag(kSidebarHidden)) out.sidebar_hidden = *v;
  if (auto v = flag(kInspectorHidden)) out.inspector_hidden = *v;
  if (auto v = flag(kCommandLogOpen)) out.command_log_hidden = !*v;
  if (auto v = flag(kFilesAsTree)) out.files_as_tree = *v;
  return out;
}

LayoutTable WindowLayout::to_table() const {
  LayoutTable out;
  for (const SlotInfo& info : kSlots) {
    if (auto size = sizes[index(info.slot)]) out.sizes.emplace(info.key, *size);
  }
  // A false flag is the default and is never written.
  if (sidebar_hidden) out.flags.emplace(kSidebarHidden, true);
  if (inspector_hidden) out.flags.emplace(kInspectorHidden, true);
  if (!command_log_hidden) out.flags.emplace(kCommandLogOpen, true);
  if (files_as_tree) out.flags.emplace(kFilesAsTree, true);
  return out;
}

void Shared::load(const LayoutTable& table, std::optional<zorv_store::store::Store> store, frame::App& app) {
  Shared shared;
  shared.store = std::move(store);
  shared.layout = WindowLayout::from_table(table);
  app.set_global(std::move(shared));
}

WindowLayout Shared::current(frame::App& app) {
  // Reading does not install a record, unlike the setters, which create one through
  // default_global.
  const Shared* shared = app.try_global<Shared>();
  return shared ? shared->layout : WindowLayout{};
}

void Shared::set_shown(uint8_t panel, bool hidden, frame::App& app) {
  change(app, [&](Shared& s) {
    // Panel numbers equal the first three slot values. Stopping above 2 also ensures that
    // panel_flag below does not return null.
    if (panel > index(Slot::CommandLog)) return;
    *panel_flag(s.layout, static_cast<Slot>(panel)) = hidden;
  });
  save_if_changed(app);
}

void Shared::set_files_as_tree(bool as_tree, frame::App& app) {
  change(app, [&](Shared& s) { s.layout.files_as_tree = as_tree; });
  save_if_changed(app);
}

void Shared::set_fraction(LayoutSlot slot, float fraction, float margin, frame::App& app) {
  if (!std::isfinite(fraction) || !slot_info(slot).fraction) return;
  // A margin that is not a number keeps the least one.
  margin = std::isnan(margin) ? kFractionMargin : std::clamp(margin, kFractionMargin, 0.5f);
  // The margin's cap of 0.5 keeps the lower bound from passing the upper one, which std::clamp
  // requires. With a margin of 0.28 a fraction of 0.1 becomes 0.28 and is stored as 280.
  fraction = std::clamp(fraction, margin, 1.0f - margin);
  change(app, [&](Shared& s) { s.layout.sizes[index(slot)] = round_half_away(fraction * 1000.0f); });
  save_if_changed(app);
}

void Shared::resize_slot(LayoutSlot slot, float size, float limit, frame::App& app) {
  const SlotInfo& info = slot_info(slot);
  // A size that is not a number has no pixel to store.
  if (info.fraction || !std::isfinite(size)) return;
  change(app, [&](Shared& s) {
    std::optional<uint32_t>& stored = s.layout.sizes[index(slot)];
    if (bool* hidden = panel_flag(s.layout, slot)) {
      const WindowLayout* baseline = s.drag ? &s.drag->second : nullptr;
      // For the sidebar, with a minimum of 200, 99 hides it while 100 shows it at 200.
      if (size < static_cast<float>(info.min) / 2) {
        *hidden = true;
        // Collapsing keeps the size the panel had before the drag.
        if (baseline) stored = baseline->sizes[index(slot)];
        return;
      }
      *hidden = false;
      // The snapshot does not change during the drag, so the pointer sets no size until the next
      // one.
      if (baseline && baseline->panel_hidden(slot)) {
        // A hidden panel comes back at its former size, not at the pointer.
        stored = baseline->sizes[index(slot)];
        return;
      }
    }
    // The minimum is applied last and so wins over the limit: 300 with a limit of 150 gives 200.
    // Nothing is saved here; that is left to save_if_changed.
    float v = size;
    if (v > limit) v = limit;
    if (v > static_cast<float>(info.max)) v = static_cast<float>(info.max);
    if (v < static_cast<float>(info.min)) v = static_cast<float>(info.min);
    stored = round_half_away(v);
  });
}

void Shared::reset_slot(LayoutSlot slot, frame::App& app) {
  change(app, [&](Shared& s) { s.layout.sizes[index(slot)].reset(); });
  save_if_changed(app);
}

void Shared::begin_drag(LayoutSlot slot, frame::App& app) {
  Shared& shared = app.default_global<Shared>();
  // A copy, not a reference, because the moves that follow change the layout. It replaces any
  // snapshot left from before.
  shared.drag.emplace(slot, shared.layout);
}

void Shared::save_if_changed(frame::App& app) {
  if (app.has_active_drag()) return;
  // A snapshot kept past its drag would serve as the baseline for later resizes.
  app.default_global<Shared>().drag.reset();
  save_at_quit(app);
}

void Shared::save_at_quit(frame::App& app) {
  Shared* shared = app.try_global<Shared>();
  if (!shared || !shared->dirty) return;
  // Cleared even without a store, so the change then counts as dealt with.
  shared->dirty = false;
  if (shared->store) shared->store->update_ui_state(shared->layout.to_table());
}

frame::Div split(LayoutSlot slot, bool idle_line, frame::Window& window, frame::App& app) {
  const SlotInfo& info = slot_info(slot);
  const Shared* shared = app.try_global<Shared>();
  // The snapshot can outlast its drag until the next save_if_changed, so the framework is asked as
  // well; the slot picks out the one divider being dragged.
  bool active = app.has_active_drag() && shared && shared->drag && shared->drag->first == slot;
  zorv_ui::components::splitter::Splitter splitter;
  splitter.id = frame::ElementId(frame::SharedString(info.key));
  splitter.stacked = info.stacked;
  splitter.line_at_rest = idle_line;
  splitter.active = active;
  return std::move(splitter)
      .render(window, app)
      .on_drag(SlotDrag{slot},
               [](const SlotDrag& drag, frame::Point<float>, frame::Window&, frame::App& a) {
                 Shared::begin_drag(drag.slot, a);
                 return frame::AnyView::from(a.new_entity<NoPreview>([](auto&) { return NoPreview{}; }));
               })
      .on_click([slot](const frame::ClickEvent& click, frame::Window&, frame::App& a) {
        if (click.click_count() >= 2) Shared::reset_slot(slot, a);
      });
}

}  // namespace zorv_app::layout
