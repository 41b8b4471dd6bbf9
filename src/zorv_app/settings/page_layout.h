#pragma once

// The layout pieces every pane of the Settings page is built from, so that all panes share
// one look: a scrolling pane root, its content column, the pane's header, groups of rows in a
// bordered box, settings rows and section headings. Stateless: built anew on every render
// from the values given, drawn with the installed Theme.

#include <string_view>
#include <vector>

#include "frame/div.h"
#include "frame/element.h"

namespace zorv_app::settings::layout {

// The pane's root: fills the content area, scrolls vertically; its id keeps the scroll.
frame::Div pane(frame::ElementId id);
// The column inside a pane root: header and groups, 24 px apart, at most 760 px, centred.
frame::Div body();
// Title (22 px, weight 600) and the description in muted text; an empty description draws nothing.
frame::AnyElement header(std::string_view title, std::string_view description, frame::App& app);
// One settings row: label and description on the left, the control on the right.
frame::AnyElement row(frame::AnyElement label, std::string_view description, frame::AnyElement control,
                      frame::App& app);
frame::AnyElement row(std::string_view label, std::string_view description, frame::AnyElement control,
                      frame::App& app);

}  // namespace zorv_app::settings::layout

namespace zorv_app::settings {

// A heading over a group or section: 15 px title of weight 600, 12 px muted description.
frame::AnyElement section_heading(std::string_view title, std::string_view description, frame::App& app);

// Rows in one box with a 1 px border and 12 px corners, separated by single lines, under an
// optional heading.
struct Group {
  std::string title;        // empty: no heading
  std::string description;  // empty: none
  std::vector<frame::AnyElement> rows;

  frame::AnyElement render(frame::App& app) &&;
};

// A column that fills the content area, at most 800 px and centred: a header, then the view.
frame::AnyElement pane_frame(std::string_view title, std::string_view description, frame::AnyElement view,
                             frame::App& app);

}  // namespace zorv_app::settings
