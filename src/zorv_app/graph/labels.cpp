/*
 * Builds the elements that show a row's labels: the cell with its leading chip, a count of the
 * others and a line, and the strip with a chip for each label that fits. Both read the shown
 * labels from the cache in the row context and the refs from the history, and pair the two by
 * index, so they must be for the same row. `ref_chip` makes the chip for both and attaches the
 * checkout, menu and drag hooks that the context supplies.
 */
#include "zorv_app/graph/labels.h"

#include <fmt/format.h>

#include <algorithm>

#include "frame/div.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_ui/components/ref_label.h"

namespace zorv_app::graph::labels {

using frame::px;
using zorv_ui::components::ref_label::RefLabel;
using zorv_ui::components::ref_label::RefLabelKind;

namespace {

// The chip's icon: the classes share the kit's numbers; a plain chip has none.
std::optional<RefLabelKind> chip_kind(LabelClass c) {
  if (c == LabelClass::Plain) return std::nullopt;
  // The number is cast as it is, so a change to the values of `LabelClass` has to be matched in
  // `RefLabelKind`.
  return static_cast<RefLabelKind>(c);
}

}  // namespace

size_t strip_chips_in_view(float pane_width) {
  // The strip starts 4 px in, the pill's border and padding add 5; each chip and its gap
  // take kMinChipWidth + 4 at least.
  const float room = std::max(0.0f, pane_width - 9);
  // Chip i starts at 9 + 34 * i at the earliest. A pane of 200 px gives 191 / 34, so 5, plus one:
  // chip 5 can start at 179, while chip 6 would start at 213. A pane under 9 px still gets one
  // chip.
  return static_cast<size_t>(room / (kMinChipWidth + 4)) + 1;
}

size_t visible_count(const RowContext& cx, uint32_t row) { return cx.labels.of(cx.history, row).count(); }

frame::AnyElement ref_chip(const RowContext& cx, const ClassifiedLabel& label, size_t index, bool primary,
                           float width, uint8_t slot) {
  auto wrapper = frame::h_flex().id(frame::ElementId("ref-label", index)).min_w(px(0)).cursor_pointer();
  // The current branch and HEAD are what the commit's own menu and a checkout already stand for.
  const bool acts = label.label_class == LabelClass::Local || label.label_class == LabelClass::Remote ||
                    label.label_class == LabelClass::Tag;
  if (acts && cx.checkout_ref) {
    // The handlers run after the label passed in is gone, as callers pass a temporary, so they
    // capture their own copies of kind and name.
    wrapper = std::move(wrapper).on_click([checkout = cx.checkout_ref, kind = label.kind, name = label.name](
                                              const frame::ClickEvent& e, frame::Window&, frame::App& app) {
      // A single click does nothing here; checkout takes a double click.
      if (e.click_count() >= 2) checkout(kind, name, app);
    });
    // The row's menu, which opens next, is the menu of this ref.
    wrapper = std::move(wrapper).on_mouse_down(
        frame::MouseButton::Right, [pressed = cx.pressed_label, kind = label.kind, name = label.name](
                                       const frame::MouseDownEvent&, frame::Window&, frame::App&) {
          if (pressed) *pressed = PressedLabel{kind, name};
        });
  }
  wrapper = primary ? std::move(wrapper).flex_shrink(1) : std::move(wrapper).flex_none();
  std::optional<float> max_width;
  // `width` counts only for the primary chip, which may shrink to fit its cell. The strip passes
  // 0, and its chips keep their size.
  if (primary) max_width = width;
  auto chip = frame::into_element(std::move(wrapper).child(RefLabel{.max_width = max_width,
                                                                     .label = frame::SharedString(label.name),
                                                                     .on_remote = label.sync == 1,
                                                                     .outlined = true,
                                                                     .kind = chip_kind(label.label_class),
                                                                     .lane = slot}));
  // Dragging does not depend on `acts`: with a drag hook set, the current branch and HEAD are
  // wrapped too.
  if (!cx.drag_label) return chip;
  return cx.drag_label(frame::ElementId("ref-drag", index), label.kind, label.name, std::move(chip));
}

frame::AnyElement label_cell(const RowContext& cx, uint32_t row, uint8_t slot, HoverFn hover, float width) {
  auto cell = frame::h_flex()
                  .id(frame::ElementId("labels", row))
                  .w(px(width))
                  .flex_none()
                  .h_full()
                  .pl(px(8))
                  .gap(px(4));
  const auto refs = refs_of(cx.history, row);
  if (refs.empty()) return frame::into_element(std::move(cell));
  const RowLabels& labels = cx.labels.of(cx.history, row);
  // This covers a row whose labels are all hidden. It also keeps the subtraction below from
  // wrapping, since `first` is set whenever at least one label is shown.
  if (!labels.first) return frame::into_element(std::move(cell));
  cell = std::move(cell).child(ref_chip(cx, labels.label(refs, *labels.first), 0, true, width, slot));
  const size_t others = labels.count() - 1;
  if (others > 0) {
    // With three labels shown this reads "+2". The hover handler is attached only here, so a cell
    // with a single chip does not report the pointer.
    cell = std::move(cell)
               .child(RefLabel{.label = frame::SharedString(fmt::format("+{}", others)), .lane = slot})
               .on_hover(std::move(hover));
  }
  return frame::into_element(std::move(cell).child(
      frame::div().flex_1().min_w(px(4)).h(px(1)).bg(cx.theme.lane(slot).alpha_scaled(0.45f))));
}

frame::AnyElement label_strip(const RowContext& cx, uint32_t row, uint8_t slot) {
  const auto refs = refs_of(cx.history, row);
  const RowLabels& labels = cx.labels.of(cx.history, row);
  auto pill = frame::h_flex()
                  .h(px(28))
                  .px(px(4))
                  .gap(px(4))
                  .rounded(8)
                  .bg(cx.theme.elevated)
                  .border(1)
                  .border_color(cx.theme.overlay_border)
                  .shadow(frame::BoxShadow{cx.theme.shadow.alpha_scaled(0.14f), {0, 1}, 2, 0, false});
  // The chips past the pane's right edge are cut away unseen: a row may carry thousands.
  const size_t chips = std::min(labels.count(), strip_chips_in_view(cx.layout.pane_width));
  // The chips follow the row's order, so the current branch is not moved to the front as it is in
  // the cell.
  for (size_t i = 0; i < chips; ++i) pill = std::move(pill).child(ref_chip(cx, labels.label(refs, i), i, false, 0, slot));
  return frame::into_element(frame::h_flex()
                                 .id(frame::ElementId("label-strip", row))
                                 .absolute()
                                 .left(px(4))
                                 .top(px(0))
                                 .h_full()
                                 .child(std::move(pill)));
}

}  // namespace zorv_app::graph::labels
