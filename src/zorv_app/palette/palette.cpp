/*
 * Runs the command palette, from gathering and ranking entries to drawing them and running the
 * chosen one. Opening stores the entries and moves focus to the filter field; a change of its text
 * leads to refilter, which rebuilds matches_, a list of indexes into entries_. Rows and the
 * highlight are positions in matches_, so each lookup takes two steps. Running an entry records
 * its id as recent, closes the palette and only then performs the action. The presence of entries_
 * is what marks the palette as open.
 */
#include "zorv_app/palette/palette.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/fuzzy/score.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/rows.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::palette {

using zorv_ui::text_field::TextField;

PaletteEntry PaletteEntry::from_command(const commands::Command& command, frame::App& app) {
  PaletteEntry entry{CommandAction{command.make_action}, command.id, command.title, std::nullopt, std::nullopt,
                     commands::group_name(command.group)};
  if (auto hint = commands::shortcut_text(command.id, app)) entry.key_hint = frame::SharedString(*hint);
  return entry;
}

PaletteEntry PaletteEntry::in_group(commands::CommandGroup group, std::shared_ptr<const FlatMenuItem> item) {
  // The label serves as the id too, so two menu items with the same label share one place in the
  // recent list.
  PaletteEntry entry{MenuItemAction{item}, item->label, item->label, std::nullopt, std::nullopt,
                     commands::group_name(group)};
  // An item disabled without a detail gets an empty reason, not a missing one, since the mere
  // presence of a reason is what disables the entry.
  if (item->disabled) entry.disabled_reason = item->detail.value_or(frame::SharedString());
  return entry;
}

std::vector<PaletteEntry> command_entries(frame::Window& window, frame::App& app) {
  std::vector<PaletteEntry> out;
  for (const auto& command : commands::all_commands()) {
    if (command.palette != 1) continue;
    // The action is built just to ask the window about it; the entry keeps the factory and makes a
    // fresh action when it runs.
    if (!window.is_action_available(command.make_action(), app)) continue;
    out.push_back(PaletteEntry::from_command(command, app));
  }
  return out;
}

std::vector<size_t> rank_entries(std::span<const PaletteEntry> entries, std::span<const std::string> recent,
                                 std::string_view query) {
  struct Match {
    size_t recent;
    uint32_t score;
    uint8_t tail;
    size_t index;
  };
  std::vector<Match> kept;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto score = fuzzy::score(query, entries[i].title.view());
    if (!score) continue;
    auto at = std::find(recent.begin(), recent.end(), entries[i].id.view());
    // Entries that were never run get the largest position, so they sort after all recent ones of
    // equal score.
    size_t position = at == recent.end() ? std::numeric_limits<size_t>::max() : size_t(at - recent.begin());
    // The tail flag holds menu items back only while nothing is typed; with a query they compete
    // with commands on score.
    uint8_t tail = query.empty() && entries[i].is_menu_item() ? 1 : 0;
    kept.push_back({position, *score, tail, i});
  }
  std::sort(kept.begin(), kept.end(), [](const Match& a, const Match& b) {
    // The score is swapped between the two sides so that higher scores come first while the other
    // keys ascend. With equal scores and tails, recent ids [b, a] and entries a, b, c, the
    // positions are 1, 0 and the maximum, giving the order b, a, c. The index comes last, so no
    // two matches tie and the result is repeatable although std::sort is not stable.
    return std::tuple(a.tail, b.score, a.recent, a.index) < std::tuple(b.tail, a.score, b.recent, b.index);
  });
  std::vector<size_t> out;
  out.reserve(kept.size());
  for (const auto& m : kept) out.push_back(m.index);
  return out;
}

Palette::Palette(Cx& cx, std::optional<zorv_store::store::Store> store) : store_(std::move(store)) {
  if (store_) recent_ = store_->snapshot()->ui.recent_commands;
  filter_ = cx.new_entity<TextField>([](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder("Run a command");
    return field;
  });
  filter_changes_ = cx.observe(filter_, [](Palette& self, const frame::Entity<TextField>& field, Cx& cx) {
    // The field can notify without its text having changed, so the text is compared with the one
    // last ranked. This also avoids a second ranking after open, which calls refilter itself.
    if (field.read(cx.app()).text() != self.filtered_text_) self.refilter(cx);
  });
}

void Palette::open(std::vector<PaletteEntry> entries, frame::Window& window, Cx& cx) {
  // A second open is ignored; otherwise the filter field could be saved as the focus to return to.
  if (is_open()) return;
  if (auto focused = window.focused()) {
    previous_focus_ = focused;
  } else {
    previous_focus_.reset();
  }
  entries_ = std::move(entries);
  matches_.clear();
  // Reset here because refilter resets the highlight only when the ranking differs, and an empty
  // ranking equals the matches just cleared.
  highlighted_ = 0;
  filter_.update(cx.app(), [](TextField& f, TextField::Cx& fcx) { f.set_text("", fcx); });
  // The entries must be stored and the field emptied before this call: refilter does nothing
  // without entries and ranks by the field's current text.
  refilter(cx);
  filter_.read(cx.app()).focus_handle().focus(window);
}

void Palette::refilter(Cx& cx) {
  if (!entries_) return;
  filtered_text_ = filter_.read(cx.app()).text();
  auto ranked = rank_entries(*entries_, recent_, filtered_text_);
  // When more typing leaves the same matches in the same order, the highlight and the scroll
  // position stay where the user put them.
  if (ranked != matches_) {
    matches_ = std::move(ranked);
    highlighted_ = 0;
    list_.scroll_to_row(0);
  }
  cx.notify();
}

void Palette::select_next(Cx& cx) {
  if (matches_.empty()) return;
  // Wraps from the last row to the first: with 5 matches, row 4 gives 5 % 5 = 0. Disabled rows can
  // be highlighted too; run refuses them.
  highlighted_ = (highlighted_ + 1) % matches_.size();
  list_.reveal_row(highlighted_);
  cx.notify();
}

void Palette::select_previous(Cx& cx) {
  if (matches_.empty()) return;
  // The size is added before 1 is taken away because the index is unsigned and would wrap below
  // zero. With 5 matches, row 0 gives (0 + 5 - 1) % 5 = 4.
  highlighted_ = (highlighted_ + matches_.size() - 1) % matches_.size();
  list_.reveal_row(highlighted_);
  cx.notify();
}

void Palette::close(frame::Window& window, Cx& cx) {
  if (!entries_) return;
  // Makes is_open false, and invalidates every reference into the entries. The highlight is left
  // as it is, since open resets it.
  entries_.reset();
  if (previous_focus_) previous_focus_->focus(window);
  previous_focus_.reset();
  matches_.clear();
  cx.notify();
}

void Palette::run(size_t row, frame::Window& window, Cx& cx) {
  // The row counts within the filtered matches, not the entries, so both levels are checked before
  // indexing.
  if (!entries_ || row >= matches_.size() || matches_[row] >= entries_->size()) return;
  const PaletteEntry& entry = (*entries_)[matches_[row]];
  if (entry.disabled_reason) return;
  // Action and id are copied because close destroys the entries while both are still needed. For a
  // menu item or a callback the copy shares ownership, which keeps the target alive through the
  // call.
  PaletteAction action = entry.action;
  std::string id(entry.id.view());

  // Erasing first keeps each id in the list once: running b with recent [a, b] gives [b, a]. A new
  // id on a full list of 20 makes 21, and the oldest is cut.
  std::erase(recent_, id);
  recent_.insert(recent_.begin(), id);
  if (recent_.size() > kMaxRecent) recent_.resize(kMaxRecent);
  if (store_) store_->update_ui_state(zorv_store::store::ui_change::SetRecentCommands{recent_});

  // Closing comes before the action so that focus is back where it was when the action is
  // dispatched, and so that an action may open the palette again, which open would refuse while
  // entries are set.
  close(window, cx);
  frame::App& app = cx.app();
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, CommandAction>) {
          window.dispatch_action(a.make(), app);
        } else if constexpr (std::is_same_v<A, MenuItemAction>) {
          // A menu item may carry no action; the palette has then closed and nothing more happens.
          if (a.item->action) (*a.item->action)(window, app);
        } else {
          (*a.callback)(window, app);
        }
      },
      action);
}

frame::AnyElement Palette::render(frame::Window&, Cx& cx) {
  if (!entries_) return frame::into_element(frame::div());
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());

  auto input_row = frame::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .h(frame::px(40))
                       .px(frame::px(16))
                       .gap(frame::px(8))
                       .child(zorv_ui::components::Icon(zorv_ui::IconName::Search, 15, theme.text_faint))
                       .child(frame::div().flex_grow(1).min_w(frame::px(0)).h_full().child(filter_));

  frame::AnyElement body;
  if (matches_.empty()) {
    body = frame::into_element(frame::div()
                                   .flex()
                                   .flex_row()
                                   .items_center()
                                   .h(frame::px(kRowHeight))
                                   .px(frame::px(16))
                                   .text_color(theme.text_faint)
                                   .child(frame::text("No matching commands")));
  } else {
    // The list is as tall as its matches up to ten rows and scrolls beyond that: 3 matches give 96
    // pixels, 25 give 320.
    size_t shown = std::min(matches_.size(), kVisibleRows);
    // The row builder holds a weak handle, so the list does not keep the palette alive; if the
    // palette is gone, it yields no rows.
    auto weak = cx.weak_entity();
    body = frame::into_element(
        zorv_ui::components::virtual_list::virtual_list(
            "palette-commands", list_, matches_.size(), kRowHeight,
            [weak](frame::RowRange range, frame::Window& w, frame::App& app) {
              frame::Elements rows;
              (void)weak.update(app, [&](Palette& self, Cx& pcx) {
                for (size_t r = range.start; r < range.end; ++r) rows.push_back(self.render_row(r, w, pcx));
              });
              return rows;
            })
            .w_full()
            .h(frame::px(kRowHeight * static_cast<float>(shown))));
  }

  // The panel stops left presses from reaching the backdrop around it, whose own handler closes
  // the palette.
  auto panel = zorv_ui::components::surfaces::raised(theme, 12)
                   .flex()
                   .flex_col()
                   .w(frame::px(580))
                   .max_w(frame::pct(90))
                   .pb(frame::px(8))
                   .overflow_hidden()
                   .text_color(theme.text)
                   .on_mouse_down(frame::MouseButton::Left,
                                  [](const frame::MouseDownEvent&, frame::Window&, frame::App& app) { app.stop_propagation(); })
                   .child(std::move(input_row))
                   .child(frame::div().h(frame::px(1)).w_full().bg(theme.border))
                   .child(std::move(body));

  return frame::into_element(
      frame::div()
          .id("palette")
          .absolute()
          .inset(frame::px(0))
          .flex()
          .flex_col()
          .items_center()
          .pt(frame::px(52))
          .bg(theme.scrim)
          .block_mouse()
          .key_context("CommandPalette")
          .on_action<commands::palette::SelectNext>(
              cx.listener([](Palette& self, const auto&, frame::Window&, Cx& pcx) { self.select_next(pcx); }))
          .on_action<commands::palette::SelectPrevious>(
              cx.listener([](Palette& self, const auto&, frame::Window&, Cx& pcx) { self.select_previous(pcx); }))
          .on_action<commands::palette::Run>(cx.listener([](Palette& self, const auto&, frame::Window& w, Cx& pcx) {
            if (self.is_open()) self.run(self.highlighted_, w, pcx);
          }))
          .on_action<commands::palette::Close>(
              cx.listener([](Palette& self, const auto&, frame::Window& w, Cx& pcx) { self.close(w, pcx); }))
          .on_action<commands::zorv::TogglePalette>(
              cx.listener([](Palette& self, const auto&, frame::Window& w, Cx& pcx) { self.close(w, pcx); }))
          .on_mouse_down(frame::MouseButton::Left,
                         cx.listener([](Palette& self, const auto&, frame::Window& w, Cx& pcx) { self.close(w, pcx); }))
          .child(std::move(panel)));
}

frame::AnyElement Palette::render_row(size_t row, frame::Window&, Cx& cx) {
  // Makes the same checks as run, so a row that no longer has a match is drawn as an empty box
  // instead of reading out of range.
  if (!entries_ || row >= matches_.size() || matches_[row] >= entries_->size()) return frame::into_element(frame::div());
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const PaletteEntry& entry = (*entries_)[matches_[row]];
  bool disabled = entry.disabled_reason.has_value();

  // Menu entries carry branch and file names.
  auto title = frame::div().child(frame::text(zorv_ui::components::shown_label(entry.title)));
  if (disabled) title = std::move(title).text_color(theme.text_faint);
  auto block = frame::div()
                   .flex()
                   .flex_row()
                   .items_baseline()
                   .flex_grow(1)
                   .min_w(frame::px(0))
                   .gap(frame::px(8))
                   .child(std::move(title));
  // An empty reason still dims the title, but adds no text beside it.
  if (disabled && !entry.disabled_reason->empty()) {
    block = std::move(block).child(
        frame::div().text_size(frame::px(11)).text_color(theme.text_faint).child(
            frame::text(zorv_ui::components::shown_label(*entry.disabled_reason))));
  }
  auto content = frame::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .w_full()
                     .h_full()
                     .min_w(frame::px(0))
                     .pl(frame::px(16))
                     .gap(frame::px(12))
                     .child(std::move(block))
                     .child(frame::div()
                                .flex_none()
                                .text_size(frame::px(11))
                                .text_color(theme.text_faint)
                                .child(frame::text(frame::SharedString(entry.group_name))));
  if (entry.key_hint) {
    // A key hint is shown whole: the title gives way first.
    content = std::move(content).child(frame::div()
                                           .flex_none()
                                           .whitespace_nowrap()
                                           .text_size(frame::px(12))
                                           .text_color(theme.text_muted)
                                           .child(frame::text(*entry.key_hint)));
  }
  // The element id and the click handler both use the row's position in the matches, so a click
  // runs whichever entry holds that position at that moment, regardless of the highlight.
  auto row_box = zorv_ui::components::rows::ListRow(frame::ElementId("command", row))
                     .selected(row == highlighted_)
                     .on_click(cx.listener([row](Palette& self, const frame::ClickEvent&, frame::Window& w, Cx& pcx) {
                       self.run(row, w, pcx);
                     }))
                     .child(std::move(content));
  return frame::into_element(std::move(row_box));
}

}  // namespace zorv_app::palette
