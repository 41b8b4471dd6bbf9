#pragma once

// The command palette: a filter field over the window's commands and contextual entries,
// ranked by a fuzzy match with recently run entries first. Enter runs the highlighted entry,
// a click runs the clicked one, escape closes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/app.h"
#include "frame/div.h"
#include "frame/focus.h"
#include "frame/shared_string.h"
#include "zorv_app/commands/table.h"
#include "zorv_store/store/store.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/virtual_list.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::palette {

inline constexpr size_t kMaxRecent = 20;
inline constexpr float kRowHeight = 32;
inline constexpr size_t kVisibleRows = 10;

struct CommandAction {
  frame::Action (*make)();
};
using zorv_ui::components::menu::FlatMenuItem;

struct MenuItemAction {
  std::shared_ptr<const FlatMenuItem> item;
};
struct CallbackAction {
  std::shared_ptr<const std::function<void(frame::Window&, frame::App&)>> callback;
};
using PaletteAction = std::variant<CommandAction, MenuItemAction, CallbackAction>;

struct PaletteEntry {
  PaletteAction action;
  frame::SharedString id;  // the command id, else the title: what the recent list records
  frame::SharedString title;
  std::optional<frame::SharedString> key_hint;
  std::optional<frame::SharedString> disabled_reason;  // present: disabled (may be empty)
  std::string_view group_name;

  static PaletteEntry from_command(const commands::Command& command, frame::App& app);
  static PaletteEntry in_group(commands::CommandGroup group, std::shared_ptr<const FlatMenuItem> item);
  bool is_menu_item() const { return std::holds_alternative<MenuItemAction>(action); }
};

// The table's palette commands, in table order, whose action the window can carry out now.
std::vector<PaletteEntry> command_entries(frame::Window& window, frame::App& app);

// The entry indexes that match `query`, best first: menu items last while the query is
// empty, then by score, by recency and by entry order.
std::vector<size_t> rank_entries(std::span<const PaletteEntry> entries, std::span<const std::string> recent,
                                 std::string_view query);

class Palette {
 public:
  using Cx = frame::Context<Palette>;

  // Closed; the recent ids come from the store's UI state (none without a store).
  Palette(Cx& cx, std::optional<zorv_store::store::Store> store);

  bool is_open() const { return entries_.has_value(); }
  void open(std::vector<PaletteEntry> entries, frame::Window& window, Cx& cx);
  void close(frame::Window& window, Cx& cx);
  void run(size_t row, frame::Window& window, Cx& cx);
  void select_next(Cx& cx);
  void select_previous(Cx& cx);
  // Ranks the entries again for the filter field's text.
  void refilter(Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);

  const std::vector<std::string>& recent_ids() const { return recent_; }
  const std::vector<size_t>& matches() const { return matches_; }
  size_t highlighted() const { return highlighted_; }
  const std::optional<std::vector<PaletteEntry>>& entries() const { return entries_; }
  const frame::Entity<zorv_ui::text_field::TextField>& filter_field() const { return filter_; }
  const zorv_ui::components::virtual_list::VirtualListState& list_state() const { return list_; }

 private:
  frame::AnyElement render_row(size_t row, frame::Window& window, Cx& cx);

  std::vector<std::string> recent_;
  std::optional<std::vector<PaletteEntry>> entries_;
  std::vector<size_t> matches_;
  size_t highlighted_ = 0;
  std::optional<frame::FocusHandle> previous_focus_;
  frame::Entity<zorv_ui::text_field::TextField> filter_;
  zorv_ui::components::virtual_list::VirtualListState list_;
  std::optional<zorv_store::store::Store> store_;
  std::string filtered_text_;
  frame::Subscription filter_changes_;
};

}  // namespace zorv_app::palette
