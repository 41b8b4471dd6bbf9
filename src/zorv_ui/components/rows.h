#pragma once

// The kit's list rows: sidebar entries, collapsible section headers, full-width list rows that
// the view fills with its own cells, and repository cards. Rows are plain values built anew
// every frame; whether one is active, open or current is the view's to say each time. They
// paint their states through interactive_surface and read the Theme when rendered.
//
// Names used elsewhere: a sidebar row that is "selected" sets `flags.active`; a "closed"
// disclosure is `!open`; a list row that is "marked" sets `flags.active`.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "frame/color.h"
#include "frame/div.h"
#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/input.h"
#include "frame/shared_string.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/components/row_surface.h"

namespace zorv_ui::theme {
struct Theme;
}

namespace zorv_ui::components::rows {

// What a click on a row does; an empty function is no handler.
using ClickHandler = std::function<void(const frame::ClickEvent&, frame::Window&, frame::App&)>;

// A disclosure chevron before a sidebar row's label; with an animation key it turns.
struct Disclosure {
  std::optional<uint64_t> animation = std::nullopt;
  bool open = false;
};
struct NoLeading {};
using RowLeading = std::variant<NoLeading, IconName, Disclosure>;

// The chevron-right icon, 13 px in a 16 px box, turned down when open. With a key the turn
// animates over 120 ms, once per key.
frame::AnyElement disclosure_chevron(bool open, std::optional<uint64_t> animation, frame::Hsla color);
// A count in tabular mono figures, muted.
frame::AnyElement count_badge(frame::SharedString count, const theme::Theme& theme);

struct SidebarRow {
  RowLeading leading = NoLeading{};
  frame::ElementId id = {};
  frame::SharedString label = {};
  std::optional<frame::SharedString> count = std::nullopt;
  std::optional<frame::SharedString> tooltip = std::nullopt;
  size_t depth = 0;  // 16 px of indentation per level
  ClickHandler click = {};
  RowFlags flags = {};
  bool current = false;  // accent colours, medium weight and a check mark
  // A label that does not fit loses its middle (a ref's name keeps its start and end); a
  // sentence (a stash's message) loses its end instead.
  bool cut_at_end = false;

  template <class F>
  SidebarRow&& on_click(F handler) && {
    click = ClickHandler(std::move(handler));
    return std::move(*this);
  }
  frame::Div render(frame::Window& window, frame::App& app) &&;
};

struct SectionHeader {
  std::optional<uint64_t> animation = std::nullopt;  // the chevron's turn
  frame::ElementId id = {};
  frame::SharedString label = {};
  std::optional<frame::SharedString> count_text = std::nullopt;  // the badge at the right end
  ClickHandler click = {};
  bool open = false;
  RowFlags flags = {};

  // The number's decimal text becomes the badge, replacing an earlier one.
  SectionHeader&& count(uint64_t n) &&;
  template <class F>
  SectionHeader&& on_click(F handler) && {
    click = ClickHandler(std::move(handler));
    return std::move(*this);
  }
  frame::Div render(frame::Window& window, frame::App& app) &&;
};

class ListRow {
 public:
  explicit ListRow(frame::ElementId id) : id_(std::move(id)) {}

  template <class X>
  ListRow&& child(X&& x) && {
    children_.push_back(frame::into_element(std::forward<X>(x)));
    return std::move(*this);
  }
  template <class F>
  ListRow&& on_click(F handler) && {
    click_ = ClickHandler(std::move(handler));
    return std::move(*this);
  }
  ListRow&& flags(RowFlags f) && {
    flags_ = f;
    return std::move(*this);
  }
  // The row belongs to the selection.
  ListRow&& selected(bool on) && {
    selected_ = on;
    return std::move(*this);
  }

  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  std::vector<frame::AnyElement> children_;
  frame::ElementId id_;
  ClickHandler click_;
  RowFlags flags_;
  bool selected_ = false;
};

struct RepoRow {
  std::optional<size_t> badge = std::nullopt;
  frame::ElementId id = {};
  frame::SharedString name = {};  // also gives the tile's initial
  std::optional<frame::SharedString> detail = std::nullopt;
  ClickHandler click = {};  // a clickable row also shows a chooser mark
  std::optional<frame::Hsla> accent = std::nullopt;
  bool small_tile = false;
  bool add = false;  // the entry that adds a repository

  template <class F>
  RepoRow&& on_click(F handler) && {
    click = ClickHandler(std::move(handler));
    return std::move(*this);
  }
  frame::Div render(frame::Window& window, frame::App& app) &&;
};

}  // namespace zorv_ui::components::rows
