/*
 * Keeps the text field as the source of the search: pills and dismissal rewrite its text, and the
 * field's observer hands the result to CommitSearch as the query. Changes in the repository, the
 * search or the integrate actions only ask for a redraw, and rendering reads their state afresh.
 * While the field has the focus, a panel hangs below it with author suggestions, the date menu or
 * the chips, whichever applies first in that order. Profiles, the trailing view and the integrate
 * actions are optional and arrive through setters after construction.
 */
#include "zorv_app/top_bar/top_bar.h"

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/overlay.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/integrate/banners.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/field_box.h"
#include "zorv_ui/components/controls/pill.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/tooltip.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::top_bar {

using frame::px;
using search::chips::SearchChip;
using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::controls::FieldBox;
using zorv_ui::components::controls::Pill;
using zorv_ui::components::controls::PillKind;
using zorv_ui::text_field::TextField;
using zorv_ui::theme::Theme;
namespace actions = commands;

TopBar::TopBar(frame::Entity<repo::OpenRepo> repo, frame::Entity<search::CommitSearch> search, Cx& cx)
    : repo_(std::move(repo)), search_(std::move(search)) {
  repo_observer_ = cx.observe(repo_, [](TopBar&, const auto&, Cx& cx) { cx.notify(); });
  search_observer_ = cx.observe(search_, [](TopBar&, const auto&, Cx& cx) { cx.notify(); });
  field_ = cx.new_entity<TextField>([](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder("Search commits");
    return field;
  });
  // Created with the bar but not drawn by its render; others reach it through notice().
  notice_ = cx.new_entity<zorv_ui::components::notice::Notice>(
      [](auto&) { return zorv_ui::components::notice::Notice(); });
  // The one place where text becomes a query, whether it was typed or set by a pill. It also
  // closes the date menu, so typing while the menu is open brings back the chips or the author
  // suggestions.
  field_observer_ = cx.observe(field_, [](TopBar& self, const frame::Entity<TextField>& field, Cx& cx) {
    // Copies the text out first, so that the update of the search below does not rely on a
    // reference into the field.
    std::string text = field.read(cx.app()).text();
    self.date_menu_open_ = false;
    self.search_.update(cx.app(), [&](search::CommitSearch& s, auto& scx) { s.set_query(text, scx); });
  });
}

void TopBar::set_sidebar_hidden(bool hidden, Cx& cx) {
  // An unchanged value asks for no redraw, so the setter can be called freely with the current
  // state.
  if (sidebar_hidden_ == hidden) return;
  sidebar_hidden_ = hidden;
  cx.notify();
}

void TopBar::focus_search(frame::Window& window, Cx& cx) {
  const auto& handle = field_.read(cx.app()).focus_handle();
  // A field that already has the focus is not focused a second time, which matters because the
  // pill handlers call this after each edit.
  if (!handle.is_focused(window)) handle.focus(window);
}

bool TopBar::search_has_focus(const frame::Window& window, frame::App& app) const {
  return field_.read(app).focus_handle().is_focused(window);
}

// Changes only the field; the query follows through the field's observer, so callers need not
// touch the search themselves.
void TopBar::set_text(std::string_view text, Cx& cx) {
  field_.update(cx.app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(text, fcx); });
}

void TopBar::append_term(std::string_view term, Cx& cx) {
  set_text(search::chips::append_term(field_.read(cx.app()).text(), term), cx);
  // Closed here directly, so the menu goes whether or not the edit makes the field notify.
  date_menu_open_ = false;
  cx.notify();
}

// Author and Path append a term without its value, which the user then types. Date leaves the text
// alone and only switches the panel to its menu. Mine appends a finished term.
void TopBar::apply_chip(SearchChip chip, frame::Window& window, Cx& cx) {
  switch (chip) {
    case SearchChip::Author:
      append_term("author:", cx);
      break;
    case SearchChip::Path:
      append_term("path:", cx);
      break;
    case SearchChip::Date:
      date_menu_open_ = true;
      cx.notify();
      break;
    case SearchChip::Mine:
      // The name is looked up again at the click, since it may have changed after the pill was
      // drawn. Without one the query stays as it is and only the focus moves.
      if (auto name = own_author_name(cx.app())) append_term("author:" + search::chips::quote_value(*name), cx);
      break;
  }
  // The panel is drawn only while the field has the focus. If a click left the focus elsewhere,
  // the date menu just opened would not be seen and the user could not go on typing the term.
  focus_search(window, cx);
}

// Takes the author's name as the search knows it, not the form shown on the pill, and lets
// complete_author work it into the current text.
void TopBar::accept_author(std::string_view name, frame::Window& window, Cx& cx) {
  set_text(search::chips::complete_author(field_.read(cx.app()).text(), name), cx);
  focus_search(window, cx);
}

void TopBar::dismiss(Cx& cx) { set_text("", cx); }

void TopBar::step(search::Direction direction, Cx& cx) {
  search_.update(cx.app(), [&](search::CommitSearch& s, auto& scx) { s.step(direction, scx); });
}

frame::AnyElement TopBar::panel(const std::string& text, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const search::CommitSearch& search = search_.read(cx.app());
  auto pills = frame::h_flex().gap(px(4)).flex_wrap();
  std::vector<std::string> lines;
  // The click handlers are stored in the elements and can run after this method has returned, so
  // they hold a weak handle, which does not keep the bar alive. The result of the update is
  // dropped: a click for a bar that is gone has nothing to do.
  auto weak = cx.weak_entity();
  // An author term in the text wins over an open date menu, so the suggestions show even while
  // date_menu_open_ is set.
  if (auto term = search::chips::author_term(text)) {
    auto names = search::chips::author_suggestions(search.authors(), term->partial, kSuggestions);
    // The index goes into the element id to tell the pills apart, and the handler captures its own
    // copy of the name because `names` ends with this block.
    for (size_t i = 0; i < names.size(); ++i) {
      pills = std::move(pills).child(
          Pill(frame::SharedString(zorv_ui::components::shown_name(names[i])), PillKind::Chip)
              .on_click(frame::ElementId("author", i),
                        [weak, name = names[i]](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                          (void)weak.update(app, [&](TopBar& self, Cx& c) { self.accept_author(name, w, c); });
                        })
              .to_element());
    }
    // Explains a panel that would otherwise have no pills. The suggestions come only from the
    // authors the search holds, so a name missing here may still exist in the history.
    if (names.empty()) lines.emplace_back("No author like that among the commits seen");
  } else if (date_menu_open_) {
    // The year is read at each draw, so the terms on offer follow the calendar while the program
    // runs.
    const auto chips = search::chips::date_chips(search::chips::current_year());
    for (size_t i = 0; i < chips.size(); ++i) {
      pills = std::move(pills).child(
          Pill(frame::SharedString(chips[i].label), PillKind::Chip)
              .on_click(frame::ElementId("date", i),
                        [weak, term = chips[i].term](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                          (void)weak.update(app, [&](TopBar& self, Cx& c) {
                            // Appending also closes the menu, so the next draw leaves this branch.
                            self.append_term(term, c);
                            self.focus_search(w, c);
                          });
                        })
              .to_element());
    }
  } else {
    // Looked up once for all chips. Mine stays visible without a name but is disabled, so the row
    // of chips keeps its layout.
    const bool own_name = own_author_name(cx.app()).has_value();
    for (SearchChip chip : search::chips::kSearchChips) {
      pills = std::move(pills).child(
          Pill(frame::SharedString(search::chips::chip_label(chip)), PillKind::Chip)
              .disabled(chip == SearchChip::Mine && !own_name)
              .on_click(frame::ElementId("chip", static_cast<uint64_t>(chip)),
                        [weak, chip](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                          (void)weak.update(app, [&](TopBar& self, Cx& c) { self.apply_chip(chip, w, c); });
                        })
              .to_element());
    }
  }
  // Applies to all three kinds of panel: terms the query could not read are named below the pills,
  // whatever those are. Two such terms a and b give "Not understood: a, b".
  if (search.query() && !search.query()->unreadable.empty()) {
    std::string joined;
    for (const auto& term : search.query()->unreadable) joined += (joined.empty() ? "" : ", ") + term;
    lines.push_back("Not understood: " + joined);
  }
  // A dark theme gets nearly twice the shadow strength, and the same factor scales both the wide,
  // soft shadow and the narrow one.
  const float shadow = theme.dark ? 0.5f : 0.26f;
  // Positioned absolutely against the "commit-search" box, so opening it does not change the bar's
  // height. The offset of 36 px leaves 4 px below the 32 px row of the field, and the relative
  // minimum width makes the panel at least as wide as the field.
  auto column = frame::v_flex()
                    .id("search-panel")
                    .absolute()
                    .top(px(36))
                    .left(px(0))
                    .min_w(frame::relative(1))
                    .gap(px(4))
                    .p(px(4))
                    .rounded(10)
                    .border(1)
                    .border_color(theme.overlay_border)
                    .bg(theme.elevated)
                    .shadow(frame::BoxShadow{theme.shadow.alpha_scaled(shadow), {0, 4}, 12, 0, false})
                    .shadow(frame::BoxShadow{theme.shadow.alpha_scaled(shadow), {0, 1}, 2, 0, false})
                    .block_mouse()
                    .child(std::move(pills));
  for (auto& line : lines) {
    column = std::move(column).child(
        frame::div().px(px(4)).text_size(px(11)).text_color(theme.text_faint).child(frame::SharedString(line)));
  }
  // Deferred so that the panel, which reaches below the bar, is painted over the content there.
  return frame::into_element(frame::deferred(std::move(column)).priority(1));
}

frame::AnyElement TopBar::search_field(frame::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  // Decides both the look of the field box and whether the panel exists at all.
  const bool focused = search_has_focus(window, cx.app());
  const std::string text = field_.read(cx.app()).text();
  auto label = search::match_count_label(search_.read(cx.app()).match_status(cx.app()));
  auto row = frame::h_flex()
                 .h(px(32))
                 .px(px(8))
                 .gap(px(8))
                 .child(zorv_ui::components::Icon(zorv_ui::IconName::Search, 15, theme.text_faint))
                 .child(frame::div().flex_1().min_w(px(0)).h_full().child(field_));
  // No label means no counter element, and the field takes up the room.
  if (label) {
    row = std::move(row).child(frame::div()
                                   .id("match-count")
                                   .flex_none()
                                   .text_size(px(11))
                                   .text_color(theme.text_muted)
                                   .child(frame::SharedString(*label)));
  }
  // The box is relative to anchor the panel, and it carries the search actions so that they apply
  // within the search's own key context. Its width flexes between 180 and 480 px.
  auto out = frame::div()
                 .id("commit-search")
                 .relative()
                 .flex_1()
                 .min_w(px(180))
                 .max_w(px(480))
                 .key_context(frame::KeyContext::parse("CommitSearch").value())
                 .on_action<actions::commit_search::SelectNextMatch>(
                     cx.listener([](TopBar& s, const auto&, frame::Window&, Cx& c) { s.step(search::Direction::Next, c); }))
                 .on_action<actions::commit_search::SelectPreviousMatch>(cx.listener(
                     [](TopBar& s, const auto&, frame::Window&, Cx& c) { s.step(search::Direction::Previous, c); }))
                 .on_action<actions::commit_search::Dismiss>(
                     cx.listener([](TopBar& s, const auto&, frame::Window&, Cx& c) {
                       s.dismiss(c);
                       // The window gives the keyboard back to the view in the centre.
                       c.app().propagate();
                     }))
                 .child(FieldBox().focused(focused).child(std::move(row)).to_element());
  // Losing the focus removes the panel but does not reset date_menu_open_, so an open date menu is
  // back when the focus returns, unless the text has changed meanwhile.
  if (focused) out = std::move(out).child(panel(text, cx));
  return frame::into_element(std::move(out));
}

void TopBar::set_profiles(frame::Entity<profiles::Profiles> profiles, Cx& cx) {
  // Only the handle is kept; own_author_name reads the model at each use.
  profiles_ = std::move(profiles);
  cx.notify();
}

std::optional<std::string> TopBar::own_author_name(frame::App& app) const {
  if (!profiles_) return std::nullopt;
  zorv_store::store::ProfilePtr owner = profiles_->read(app).owner(repo_.read(app).path());
  // An empty name counts as none, otherwise Mine would append an author term without a value.
  if (!owner || !owner->identity.name || owner->identity.name->empty()) return std::nullopt;
  return owner->identity.name;
}

void TopBar::set_trailing(frame::AnyView view, Cx& cx) {
  trailing_ = std::move(view);
  cx.notify();
}

frame::AnyElement TopBar::render(frame::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  // The left part takes the width that the right part leaves, and its zero minimum lets it shrink
  // in a narrow window.
  auto left = frame::h_flex()
                  .flex_1()
                  .min_w(px(0))
                  .gap(px(8))
                  .child(Button("toggle-sidebar", "")
                             .icon(zorv_ui::IconName::Sidebar)
                             .style(ButtonStyle::Ghost)
                             .on_click([](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                               // The bar only dispatches the action. Its own sidebar_hidden_
                               // changes through set_sidebar_hidden, so whoever handles the action
                               // has to report the new state back.
                               w.dispatch_action(frame::Action(actions::zorv::ToggleSidebar::action_type()), app);
                             })
                             .to_element());
  // A spacer that does not shrink moves the search field right while the sidebar is hidden. With
  // the extra 8 px gap the field starts 68 px further along than otherwise.
  if (sidebar_hidden_) left = std::move(left).child(frame::div().w(px(60)).flex_none());
  left = std::move(left).child(search_field(window, cx));

  std::string tip = "New branch";
  // Looked up at each draw, so the tip shows the current shortcut; an action without one gets the
  // plain tip.
  if (auto keys = commands::shortcut_text("branch.new", cx.app())) tip += "  " + *keys;
  auto right = frame::h_flex().flex_none().gap(px(8)).child(
      frame::div()
          .id("new-branch-tip")
          .tooltip(zorv_ui::components::Tooltip::builder(frame::SharedString(tip)))
          .child(Button("new-branch", "Branch")
                     .icon(zorv_ui::IconName::Plus)
                     .style(ButtonStyle::Secondary)
                     .on_click([](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                       w.dispatch_action(frame::Action(actions::zorv::NewBranch::action_type()), app);
                     })
                     .to_element()));
  // Passed as a copy, not moved, because the member must serve later renders too.
  if (trailing_) right = std::move(right).child(*trailing_);

  auto bar = frame::h_flex()
                                 .id("top-bar")
                                 .flex_none()
                                 .w_full()
                                 .h(px(kBarHeight))
                                 .px(px(16))
                                 .gap(px(16))
                                 .border_b(1)
                                 .border_color(theme.border)
                                 .bg(theme.panel)
                                 .child(std::move(left))
                                 .child(std::move(right));
  std::optional<frame::AnyElement> banner;
  if (integrate_) banner = integrate::top_bar_banner(*integrate_, cx.app());
  // Without a banner the bar is returned alone at its fixed height. With one, a column that does
  // not shrink stacks the banner below, so the whole takes more room above the graph.
  if (!banner) return frame::into_element(std::move(bar));
  return frame::into_element(
      frame::div().flex().flex_col().flex_none().w_full().child(std::move(bar)).child(std::move(*banner)));
}

void TopBar::set_integrate(frame::Entity<integrate::IntegrateActions> actions, Cx& cx) {
  // Must come before the move on the next line, which gives the handle away. Assigning the
  // subscription replaces the one for any earlier actions entity.
  integrate_observation_ = cx.observe(actions, [](TopBar&, const auto&, Cx& c) { c.notify(); });
  integrate_ = std::move(actions);
  cx.notify();
}

}  // namespace zorv_app::top_bar
