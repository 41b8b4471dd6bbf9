/*
 * Builds the header parts and the row area that views of a single file share. A view either hands
 * all its parts to mode_bar, or starts with header_row, adds its own items and closes with
 * end_header_row; both ways use the same mode choice and close button. Segment clicks go through
 * the callback in FileViewModes, which head_modes fills for working-tree files, while closing goes
 * through a dispatched action. Nothing is kept between calls beyond what the click handlers
 * capture.
 */
#include "zorv_app/file_view/file_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/segmented_control.h"
#include "zorv_ui/components/shown_name.h"

namespace zorv_app::file_view {

using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::controls::SegmentedControl;
using zorv_ui::components::shown_name;

// `src/ui/a.rs` gives `src/ui/` and `a.rs`; a path without a slash gives an empty folder part.
// Both views point into the caller's text.
std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view{}, path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Takes the header by value because its title, actions and modes are moved into the bar. The
// height is a minimum, not fixed, so the bar can grow when its items wrap onto a second line.
frame::Div mode_bar(FileViewHeader header, frame::App& app) {
  const auto& theme = zorv_ui::theme::Theme::global(app);
  auto bar = frame::div()
                 .flex()
                 .flex_row()
                 .flex_wrap()
                 .flex_none()
                 .items_center()
                 .content_center()
                 .gap_x(frame::px(16))
                 .gap_y(frame::px(4))
                 .min_h(frame::px(48))
                 .px(frame::px(16))
                 .py(frame::px(4))
                 .border_b(1)
                 .border_b_color(theme.border);
  bar = std::move(bar).child(frame::h_flex()
                                 .flex_1()
                                 .min_w(frame::px(160))
                                 .gap(frame::px(8))
                                 .overflow_hidden()
                                 .child(std::move(header.title)));
  // The actions sit in a group of their own that does not shrink; the title takes the free width
  // and clips its overflow.
  auto actions = frame::h_flex().flex_none().gap(frame::px(8));
  for (auto& action : header.actions) actions = std::move(actions).child(std::move(action));
  bar = std::move(bar).child(std::move(actions));
  if (header.modes) bar = std::move(bar).child(mode_choice(std::move(*header.modes)));
  if (header.closable) bar = std::move(bar).child(close_button());
  return bar;
}

// Segment positions double as FileViewMode values, so the labels must stay in the order of the
// enum: Diff 0, History 1, Blame 2.
frame::Div mode_choice(FileViewModes modes) {
  std::vector<size_t> disabled;
  for (FileViewMode mode : modes.disabled) disabled.push_back(static_cast<size_t>(mode));
  auto control = SegmentedControl("file-view", {"Diff", "History", "Blame"}, static_cast<size_t>(modes.current))
                     .disabled_segments(std::move(disabled))
                     .on_select([select = std::move(modes.select)](size_t index, frame::Window& window, frame::App& a) {
                       // Both the pointer and the function it holds may be empty; head_modes
                       // leaves the pointer null when it disables History and Blame.
                       if (select && *select) (*select)(index, window, a);
                     });
  return frame::div().flex_none().child(std::move(control));
}

std::optional<FileViewModes> head_modes(const HeadExplore& explore, const std::optional<std::string>& head_path,
                                        frame::App& app) {
  if (!explore.open) return std::nullopt;
  FileViewModes modes;
  // The order matters: `available` is tested before it is called, as calling an empty
  // std::function throws.
  if (!head_path || !explore.available || !explore.available(app)) {
    modes.disabled = {FileViewMode::History, FileViewMode::Blame};
    return modes;
  }
  // Diff is the view itself: choosing it changes nothing.
  modes.select = std::make_shared<const std::function<void(size_t, frame::Window&, frame::App&)>>(
      [open = explore.open, path = *head_path](size_t index, frame::Window&, frame::App& a) {
        if (index == 1 || index == 2) open(static_cast<FileViewMode>(index), path, a);
      });
  return modes;
}

// Only the file name refuses to shrink. The previous path and the folder may go down to zero width
// and are truncated, so a long folder does not push the name out.
frame::Div path_label(std::string_view path, std::optional<std::string_view> previous,
                      const zorv_ui::theme::Theme& theme) {
  const auto [folder, name] = split_path(path);
  auto faint = [&](std::string text) {
    return frame::div().flex_shrink(1).min_w(frame::px(0)).truncate().text_color(theme.text_faint).child(
        frame::text(frame::SharedString(std::move(text))));
  };
  auto label = frame::h_flex().flex_shrink(1).min_w(frame::px(0)).overflow_hidden();
  if (previous) label = std::move(label).child(faint(fmt::format("{} \u2192 ", shown_name(*previous))));
  label = std::move(label).child(faint(shown_name(folder)));
  return std::move(label).child(frame::div()
                                    .flex_none()
                                    .whitespace_nowrap()
                                    .font_weight(frame::FontWeight::Semibold)
                                    .child(frame::text(frame::SharedString(shown_name(name)))));
}

frame::Div header_row(std::string_view path, const zorv_ui::theme::Theme& theme) {
  return frame::div()
      .flex()
      .flex_row()
      .flex_none()
      .items_center()
      .gap(frame::px(8))
      .h(frame::px(48))
      .px(frame::px(16))
      .border_b(1)
      .border_b_color(theme.border)
      .child(path_label(path, std::nullopt, theme));
}

// Call it last, since the close button has to follow the view's own items. Unlike mode_bar, where
// `closable` decides, it adds that button every time.
frame::AnyElement end_header_row(frame::Div row, std::optional<FileViewModes> modes) {
  if (modes) row = std::move(row).child(mode_choice(std::move(*modes)));
  return frame::into_element(std::move(row).child(close_button()));
}

// The zero minimum height lets the column become smaller than its content instead of stretching
// the view.
frame::Div body() { return frame::div().flex().flex_col().flex_1().min_h(frame::px(0)); }

frame::Div rows_area(frame::ElementId id) {
  return body().id(std::move(id)).font_family("Geist Mono").text_size(frame::px(12));
}

frame::Div close_button() {
  return frame::div().flex_none().child(
      Button("close-file", "")
          .icon(zorv_ui::IconName::Close)
          .size(ButtonSize::Small)
          .style(ButtonStyle::Ghost)
          .on_click([](const frame::ClickEvent&, frame::Window& window, frame::App& app) {
            // The handler captures nothing and names no view, which is why one button serves every
            // header here.
            window.dispatch_action(commands::zorv::CloseFileView{}, app);
          }));
}

// Keeps its full width on one line, unlike the faint parts of path_label.
frame::Div muted_label(frame::SharedString text, const zorv_ui::theme::Theme& theme) {
  return frame::div().flex_none().whitespace_nowrap().text_color(theme.text_muted).child(frame::text(std::move(text)));
}

}  // namespace zorv_app::file_view
