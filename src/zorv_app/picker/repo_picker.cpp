/*
 * Runs the repository picker: it keeps the state of one opening, turns the active profile and the
 * loaded repositories into rows, moves a highlight over them and draws the popover. Rows are made
 * in two stages, a sort that is cached in open_->sorted and a filter by the query text; changed
 * profiles or repositories drop the cache, while typing reuses it. Keyboard and mouse lead to
 * activate() or open_row(), which close the picker before they change the open repository or ask
 * for a dialog. An empty open_ means closed: the input handlers check it, but observe_loaded(),
 * row_element(), repo_list() and profile_list() need it set.
 */
#include "zorv_app/picker/repo_picker.h"

#include <chrono>

#include <fmt/format.h>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/open_in/known_apps.h"
#include "zorv_app/open_in/open_in_run.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_app/settings/models.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/icon_tile.h"
#include "zorv_ui/components/picker.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::repo_picker {

namespace {

namespace a = commands;
using zorv_ui::components::picker::PickerItem;
using zorv_ui::components::picker::Popover;
using zorv_ui::components::rows::IconTile;
using zorv_ui::text_field::TextField;
using PK = PickerTarget::Kind;

// Converts the stored RGB accent to HSL, with alpha fixed at fully opaque.
frame::Hsla accent_of(const zorv_store::profile::Profile& profile) {
  Hsl hsl = rgb_to_hsl(profile.accent.red, profile.accent.green, profile.accent.blue);
  return frame::Hsla{hsl.h, hsl.s, hsl.l, 1};
}

frame::AnyElement profile_tile(const zorv_store::profile::Profile& profile) {
  IconTile tile = IconTile::initial(profile.name);
  tile.color = accent_of(profile);
  tile.small = true;
  return frame::into_element(std::move(tile));
}

// rows() returns a reference, so the closed picker needs a lasting empty object to refer to.
const ShownRows kNoRows;

}  // namespace

// Prefers the branch name and falls back to the short id of the head commit when there is no
// branch. Gives nothing while the history is not there, or when the head is not among its rows.
std::optional<std::string> head_text(const repo::OpenRepo& repo) {
  const zorv_git::loader::History* history = repo.history();
  if (!history) return std::nullopt;
  if (history->current_branch) return history->current_branch;
  // head_row is an index into rows and is checked against their number before use; the id lookup
  // may still give nothing.
  if (history->head_row && *history->head_row < history->rows.size()) {
    if (auto id = history->id_of(history->rows[*history->head_row])) return std::string(repo::short_id(*id).view());
  }
  return std::nullopt;
}

RepoPicker::RepoPicker(frame::Entity<profiles::Profiles> profiles, Cx& cx) : profiles_(std::move(profiles)) {
  filter_ = cx.new_entity<TextField>([](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder("Find a repository");
    return field;
  });
  // The two sources take different paths. A changed query only filters again, while a changed
  // profile model can alter which repositories are listed and what their rows say, so the cached
  // sort has to go.
  subscriptions_.push_back(
      cx.observe(filter_, [](RepoPicker& self, const frame::Entity<TextField>&, Cx& c) { self.filter_changed(c); }));
  subscriptions_.push_back(cx.observe(
      profiles_, [](RepoPicker& self, const frame::Entity<profiles::Profiles>&, Cx& c) { self.rebuild_rows(c); }));
}

// The reference points into open_ and is no longer valid once the picker closes, so callers must
// not keep it.
const ShownRows& RepoPicker::rows() const { return open_ ? open_->rows : kNoRows; }

// Sorting puts an unlisted current repository first, so looking at row 0 is enough. When the query
// hides that row, row 0 belongs to the profile and this turns false.
bool RepoPicker::first_row_apart() const { return open_ && !open_->rows.empty() && !open_->rows[0].in_profile; }

// Computed afresh from the present state on each call, so the result matches the rows as last
// filtered. The entry for adding the current repository depends on the sort, not on the filter,
// and stays when the query hides that repository's row.
std::vector<PickerTarget> RepoPicker::targets(frame::App& app) const {
  const auto& snapshot = profiles_.read(app).snapshot();
  size_t profiles = snapshot ? snapshot->profiles.size() : 0;
  const bool unlisted = open_ && open_->sorted && open_->current_in_no_profile;
  return repo_picker::targets(profiles, open_ && open_->profile_list_open, open_ ? open_->rows.size() : 0, unlisted);
}

void RepoPicker::observe_loaded(Cx& cx) {
  // Clearing first drops the observers of the previous list; otherwise a repository that is no
  // longer loaded would keep its observer and a kept one would gain a second.
  open_->loaded_observers.clear();
  for (const auto& entry : open_->loaded) {
    open_->loaded_observers.push_back(cx.observe(
        entry.repo, [](RepoPicker& self, const frame::Entity<repo::OpenRepo>&, Cx& c) { self.rebuild_rows(c); }));
  }
}

// For changes in anything the sort reads: profiles, loaded repositories, their heads or their
// status. Resetting the cache is what makes arrange() read them again.
void RepoPicker::rebuild_rows(Cx& cx) {
  if (!open_) return;
  open_->sorted.reset();
  arrange(cx);
}

// Sorts only when the cache is empty, then filters in any case and puts the highlight back on a
// valid target. Because of this, typing does not collect heads, status and probes again.
void RepoPicker::arrange(Cx& cx) {
  if (!open_) return;
  if (!open_->sorted) {
    const profiles::Profiles& model = profiles_.read(cx.app());
    std::vector<std::filesystem::path> repos;
    if (const auto& snapshot = model.snapshot(); snapshot && !snapshot->profiles.empty()) {
      auto active = model.active();
      // With no active profile the first one stands in. render() makes the same choice for the
      // switcher, so the rows belong to the profile named above them.
      if (!active) active = snapshot->profiles.front();
      repos = active->repos;
    }
    RowContext context;
    for (const auto& entry : open_->loaded) {
      const repo::OpenRepo& repo = entry.repo.read(cx.app());
      const auto& status = repo.status();
      // A status that is absent or not loaded yet counts as unchanged, so the dot appears only
      // once entries are known.
      context.loaded.push_back(
          LoadedInfo{entry.path, head_text(repo), status && status->loaded && !status->entries.empty()});
    }
    context.current = model.current_repo();
    // The callback borrows model, so it must not be kept beyond the life of that reference.
    context.probe = [&model](const std::filesystem::path& p) { return model.probe_of(p); };
    context.home = open_in::home_folder();
    // Shared and const, so filter_rows can be handed the sorted rows for each new query without
    // copying them or altering their order.
    open_->sorted = std::make_shared<const SortedRows>(sort_rows(repos, context));
    // Both fields are reset with each sort, since they describe the current repository of that
    // sort. They exclude each other: if the repository is in the profile "Work" while "Home" is
    // active, current_elsewhere becomes "Work" and no add entry is offered; if no profile has it,
    // the flag is set instead.
    open_->current_in_no_profile = false;
    open_->current_elsewhere.clear();
    if (open_->sorted->current_unlisted()) {
      for (const auto& profile : model.sorted()) {
        // Reading *context.current relies on current_unlisted() being false when there is no
        // current repository. The first profile in sorted order that has it supplies the name.
        if (profile->repo_position(*context.current)) {
          open_->current_elsewhere = profile->name;
          break;
        }
      }
      open_->current_in_no_profile = open_->current_elsewhere.empty();
    }
  }
  // The rows must be replaced before the highlight is checked, because targets() counts
  // open_->rows. If the highlight was on row 5 and two rows are left, it moves to row 1.
  open_->rows = filter_rows(open_->sorted, filter_.read(cx.app()).text());
  open_->selection = checked_selection(open_->selection, targets(cx.app()), open_->rows.size());
  cx.notify();
}

// Passes the loaded paths in the order the caller gave them. It reads open_->rows, so it has to
// run after arrange().
void RepoPicker::select_default() {
  if (!open_) return;
  std::vector<std::filesystem::path> loaded;
  for (const auto& entry : open_->loaded) loaded.push_back(entry.path);
  open_->selection = repo_picker::select_default(open_->rows, loaded);
}

void RepoPicker::filter_changed(Cx& cx) {
  std::string text = filter_.read(cx.app()).text();
  // The field can notify without new text. Returning here keeps such a notification from throwing
  // the highlight back to the first row.
  if (text == last_query_) return;
  last_query_ = text;
  arrange(cx);
  if (open_) {
    // While there is a query the first match is highlighted, so confirming opens it, and without
    // matches the add entry is. Clearing the query brings back the default highlight. arrange()
    // has to come first, since this reads the new rows.
    open_->selection = open_->rows.empty() ? PickerTarget::add() : PickerTarget::repo(0);
    list_state_.scroll_to_row(0);
    if (text.empty()) select_default();
    cx.notify();
  }
}

// Does nothing when already open, so a second call neither replaces the loaded list nor loses the
// saved focus; refresh_open_repos() is the way to change the list.
void RepoPicker::open(std::vector<LoadedRepo> loaded, frame::Window& window, Cx& cx) {
  if (open_) return;
  // render() puts this number into an element id, so each opening gets an id of its own.
  ++open_count_;
  open_ = Open{};
  open_->loaded = std::move(loaded);
  observe_loaded(cx);
  // Has to be read before the filter field takes the focus at the end, or closing would give the
  // keyboard back to the field itself.
  if (auto focused = window.focused()) open_->saved_focus = focused;
  open_->selection = PickerTarget::add();
  filter_.update(cx.app(), [](TextField& f, TextField::Cx& fcx) { f.set_text("", fcx); });
  // Matches the text just set, so a later notification from the field finds nothing new and leaves
  // the default highlight alone.
  last_query_.clear();
  rebuild_rows(cx);
  // Replaces the placeholder highlight set above, which was needed only so that rebuild_rows() had
  // a target to check.
  select_default();
  list_state_.scroll_to_row(0);
  filter_.read(cx.app()).focus_handle().focus(window);
  cx.notify();
}

// Swaps the loaded repositories under an open picker. Query, focus and profile list stay as they
// are, and arrange() corrects the highlight if it no longer fits.
void RepoPicker::refresh_open_repos(std::vector<LoadedRepo> loaded, frame::Window&, Cx& cx) {
  if (!open_) return;
  open_->loaded = std::move(loaded);
  observe_loaded(cx);
  rebuild_rows(cx);
}

void RepoPicker::focus(frame::Window& window, Cx& cx) {
  if (!open_) return;
  // An open row menu comes before the filter field, so the keyboard goes to the menu while it is
  // showing.
  if (auto menu = menu_.menu()) {
    menu->read(cx.app()).focus_handle().focus(window);
  } else {
    filter_.read(cx.app()).focus_handle().focus(window);
  }
}

// With restore_focus the keyboard goes back to where it was before opening. open_row() passes
// false when it is about to open another repository, and then focus is neither moved nor reported.
void RepoPicker::close(bool restore_focus, frame::Window& window, Cx& cx) {
  if (!open_) return;
  // The state is moved out and open_ emptied before anything else is called, so code that reaches
  // the picker from the menu or from a focus change already finds it closed. The moved copy keeps
  // the saved focus for use below.
  Open closing = std::move(*open_);
  open_.reset();
  hover_task_ = {};
  if (auto menu = menu_.menu()) {
    menu->update(cx.app(), [](auto& m, auto& mcx) { m.cancel(mcx); });
  }
  if (restore_focus) {
    // After a profile switch the old focus is not used even if there is one. The event leaves it
    // to the listener to place the keyboard.
    if (!closing.saved_focus || closing.profile_switched) {
      cx.emit(RepoPickerEvent::Dismissed);
    } else {
      closing.saved_focus->focus(window);
    }
  }
  cx.notify();
}

void RepoPicker::activate(PickerTarget target, frame::Window& window, Cx& cx) {
  if (!open_) return;
  switch (target.kind) {
    case PK::ProfileSwitcher:
      // Confirming or clicking the switcher toggles the list, and the highlight stays on the
      // switcher either way.
      open_->profile_list_open = !open_->profile_list_open;
      open_->selection = PickerTarget::switcher();
      cx.notify();
      return;
    case PK::ProfileItem: {
      // The index refers to the sorted() order that profile_list() draws. It is checked again
      // because the profiles may have changed since that drawing.
      auto sorted = profiles_.read(cx.app()).sorted();
      if (target.index >= sorted.size()) return;
      open_->profile_list_open = false;
      auto active = profiles_.read(cx.app()).active();
      const auto& chosen = sorted[target.index];
      // Choosing the profile that is already active skips the switch but still closes the list and
      // clears the query.
      if (!active || active->id != chosen->id) {
        // Makes close() send Dismissed instead of returning to the saved focus.
        open_->profile_switched = true;
        // Copied so that the id does not refer into a profile while the update changes the model.
        std::string id = chosen->id;
        profiles_.update(cx.app(), [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) { p.switch_profile(id, pcx); });
      }
      // The same reset as in open(): emptying last_query_ with the field keeps filter_changed()
      // from treating it as typing, and the rows are rebuilt before a default is chosen from them.
      last_query_.clear();
      filter_.update(cx.app(), [](TextField& f, TextField::Cx& fcx) { f.set_text("", fcx); });
      rebuild_rows(cx);
      select_default();
      list_state_.scroll_to_row(0);
      cx.notify();
      return;
    }
    case PK::ManageProfiles:
      close(true, window, cx);
      // After this update: the page takes the keyboard the close just gave back.
      cx.defer([](frame::App& app) { settings::open(settings::SettingsPane::Profiles, app); });
      return;
    case PK::RepoItem:
      open_row(target.index, window, cx);
      return;
    case PK::AddCurrentEntry: {
      // The repository is open already: no folder needs choosing.
      std::optional<std::filesystem::path> current = profiles_.read(cx.app()).current_repo();
      close(true, window, cx);
      if (current) {
        profiles_.update(cx.app(),
                         [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) { p.add_repos({*current}, pcx); });
      }
      return;
    }
    case PK::AddEntry:
      // Closing first gives the keyboard back before a listener opens anything that wants it. If
      // there is no focus to restore, the listener gets Dismissed before AddRequested.
      close(true, window, cx);
      cx.emit(RepoPickerEvent::AddRequested);
      return;
    case PK::CloneEntry:
      close(true, window, cx);
      cx.emit(RepoPickerEvent::CloneRequested);
      return;
  }
}

// Reached by clicks, by confirming and by the numbered shortcuts, which may ask for a row that
// does not exist; such an index is ignored.
void RepoPicker::open_row(size_t index, frame::Window& window, Cx& cx) {
  if (!open_ || index >= open_->rows.size()) return;
  // A copy is needed: close() destroys open_ together with its rows, and the path is used after
  // that.
  const PickerRow row = open_->rows[index];
  // Rows that cannot be opened are still listed, but choosing one leaves the picker open and
  // changes nothing.
  if (!row.usable) return;
  // Choosing the current repository only closes the picker and restores the focus, since there is
  // nothing to switch to.
  close(row.current, window, cx);
  if (!row.current) {
    profiles_.update(cx.app(), [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) { p.set_open_repo(row.path, pcx); });
  }
}

void RepoPicker::hover(PickerTarget target, Cx& cx) {
  if (!open_) return;
  // Resting on the switcher opens the profile list after a delay, so that merely passing over it
  // on the way elsewhere does not.
  if (target.kind == PK::ProfileSwitcher && !open_->profile_list_open) {
    hover_task_ = cx.spawn([](frame::WeakEntity<RepoPicker> weak, frame::AsyncApp app) -> frame::Task<void> {
      co_await app.timer(std::chrono::milliseconds(150));
      (void)weak.update(app, [](RepoPicker& self, Cx& c) {
        // Checked when the time is up: if the picker has closed, or the highlight has moved to a
        // row within the 150 ms, the list stays shut. The highlight itself is set further down in
        // hover(), before the timer can end.
        if (!self.open_ || self.open_->selection != PickerTarget::switcher()) return;
        self.open_->profile_list_open = true;
        c.notify();
      });
    });
  }
  // Moving onto a repository or a bottom entry closes the profile list. Profile entries and the
  // manage entry are left out because they lie inside that list.
  if ((target.kind == PK::RepoItem || target.kind == PK::AddCurrentEntry || target.kind == PK::AddEntry ||
       target.kind == PK::CloneEntry) &&
      open_->profile_list_open) {
    open_->profile_list_open = false;
    cx.notify();
  }
  // Redraws only when the highlight really moves, not for repeated hovers over the same target.
  if (target != open_->selection) {
    open_->selection = target;
    cx.notify();
  }
}

void RepoPicker::move_selection(bool forward, Cx& cx) {
  if (!open_) return;
  open_->selection = moved(targets(cx.app()), open_->selection, forward);
  if (open_->selection.kind == PK::RepoItem) {
    // The list holds the profile's rows; a repository in no profile stands above it.
    const bool unlisted = first_row_apart();
    // List positions leave out the row drawn above the list. With such a row, index 3 is list row
    // 2, and index 0 is outside the list, so there is nothing to scroll to and the subtraction
    // cannot go below zero.
    if (!unlisted || open_->selection.index > 0) list_state_.reveal_row(open_->selection.index - (unlisted ? 1 : 0));
  }
  cx.notify();
}

void RepoPicker::show_profile_list(Cx& cx) {
  // Without profiles there would be no profile(0) to highlight.
  if (!open_ || profiles_.read(cx.app()).sorted().empty()) return;
  open_->profile_list_open = true;
  open_->selection = PickerTarget::profile(0);
  cx.notify();
}

// Works in two steps: an open profile list closes first, with the highlight back on the switcher,
// and only the next call closes the picker.
void RepoPicker::escape(frame::Window& window, Cx& cx) {
  if (open_ && open_->profile_list_open) {
    open_->profile_list_open = false;
    open_->selection = PickerTarget::switcher();
    cx.notify();
    return;
  }
  close(true, window, cx);
}

// Does not look at the usable flag, so a row whose folder is gone can still have a menu. No menu
// opens when repo_menu_items() gives no items.
void RepoPicker::open_row_menu(size_t index, frame::Point<float> position, frame::Window& window, Cx& cx) {
  if (!open_ || index >= open_->rows.size()) return;
  const PickerRow& row = open_->rows[index];
  auto items = open_in::repo_menu_items(profiles_, row.path, row.in_profile, cx.app());
  if (!items) return;
  menu_.open_at(std::move(*items), position, window, cx.app(), cx.entity_id());
  cx.notify();
}

// Builds an entry that is not a repository row. Hover and click carry the target itself, so mouse
// and keyboard end in the same hover() and activate() branches.
frame::AnyElement RepoPicker::fixed_item(frame::ElementId id, frame::SharedString label, zorv_ui::IconName icon,
                                         PickerTarget target, std::optional<frame::SharedString> hint, Cx& cx) {
  PickerItem item = PickerItem(std::move(id), std::move(label)).icon(icon);
  // The returned value is dropped, so this relies on key_hint() changing the item in place.
  if (hint) std::move(item).key_hint(std::move(*hint));
  bool highlighted = open_ && target.kind != PK::RepoItem && open_->selection == target;
  // The callbacks outlast this call, so they hold a weak handle, which does nothing once the
  // picker is gone.
  auto weak = cx.weak_entity();
  return std::move(item)
      .highlighted(highlighted)
      .on_hover([weak, target](bool hovered, frame::Window&, frame::App& app) {
        if (hovered) (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.hover(target, c); });
      })
      .on_click([weak, target](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
        (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.activate(target, w, c); });
      })
      .to_element();
}

// The index counts all shown rows, including one drawn apart, and must be in range, as it is not
// checked here.
frame::AnyElement RepoPicker::row_element(size_t index, frame::Window& window, Cx& cx) {
  const PickerRow& row = open_->rows[index];
  const profiles::Profiles& model = profiles_.read(cx.app());
  IconTile tile = IconTile::initial(row.name);
  tile.small = true;
  // Only rows of the profile take its accent; a repository standing apart keeps the tile's default
  // colour.
  if (auto active = model.active(); active && row.in_profile) tile.color = accent_of(*active);
  auto weak = cx.weak_entity();
  PickerItem item = PickerItem(frame::ElementId("repo", index), frame::SharedString(row.name))
                        .leading(frame::into_element(std::move(tile)))
                        .detail(frame::SharedString(row.parent));
  if (row.detail) std::move(item).key_hint(frame::SharedString(*row.detail));
  PickerTarget target = PickerTarget::repo(index);
  frame::Div div = std::move(item)
                       .highlighted(open_->selection == target)
                       .dot(row.changed)
                       .checked(row.current)
                       .on_hover([weak, target](bool hovered, frame::Window&, frame::App& app) {
                         if (hovered) (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.hover(target, c); });
                       })
                       .on_click([weak, index](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                         (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.open_row(index, w, c); });
                       })
                       .render(window, cx.app());
  // Fades a row that open_row() would refuse to open.
  if (!row.usable) div = std::move(div).opacity(0.45f);
  return frame::into_element(std::move(div).on_mouse_down(
      frame::MouseButton::Right, [weak, index](const frame::MouseDownEvent& e, frame::Window& w, frame::App& app) {
        (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.open_row_menu(index, e.position, w, c); });
      }));
}

// first is the number of leading rows drawn elsewhere: 1 when row 0 stands apart, otherwise 0.
frame::AnyElement RepoPicker::repo_list(size_t first, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  if (open_->rows.size() <= first) {
    bool blank = true;
    // A query of nothing but white space filters nothing out, so an empty list then means the
    // profile has no repositories, not that the search failed.
    for (char c : filter_.read(cx.app()).text()) blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    return frame::into_element(
        frame::div()
            .flex()
            .flex_row()
            .items_center()
            .h(frame::px(kRowHeight))
            .px(frame::px(12))
            .text_color(theme.text_faint)
            .child(frame::text(frame::SharedString(blank ? std::string_view("No repositories in this profile yet")
                                                         : std::string_view("No matching repositories")))));
  }
  auto weak = cx.weak_entity();
  const size_t count = open_->rows.size() - first;
  // The list is as tall as its rows up to kVisibleRows, and scrolls beyond that.
  size_t shown = std::min(count, kVisibleRows);
  return frame::into_element(zorv_ui::components::virtual_list::virtual_list(
                                 "picker-repos", list_state_, count, kRowHeight,
                                 [weak, first](frame::RowRange range, frame::Window& w, frame::App& app) {
                                   frame::Elements rows;
                                   (void)weak.update(app, [&](RepoPicker& self, Cx& c) {
                                     // The list counts from 0 while rows count from first: with
                                     // first at 1, the range 0 to 3 draws rows 1, 2 and 3. The
                                     // state is checked at each step because the callback runs
                                     // later than this function, when the picker may have closed
                                     // or have fewer rows.
                                     for (size_t r = range.start + first;
                                          r < range.end + first && self.open_ && r < self.open_->rows.size(); ++r) {
                                       rows.push_back(self.row_element(r, w, c));
                                     }
                                   });
                                   return rows;
                                 })
                                 .w_full()
                                 .h(frame::px(kRowHeight * static_cast<float>(shown))));
}

frame::AnyElement RepoPicker::profile_list(const profiles::Profiles& model, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  auto weak = cx.weak_entity();
  Popover list_surface("picker-profiles", 220);
  auto section = frame::div().p(frame::px(4)).flex().flex_col();
  auto sorted = model.sorted();
  // i becomes the target's index and activate() looks it up in sorted() again, so both must use
  // the same order.
  for (size_t i = 0; i < sorted.size(); ++i) {
    PickerTarget target = PickerTarget::profile(i);
    section = std::move(section).child(
        PickerItem(frame::ElementId("profile", i), frame::SharedString(sorted[i]->name))
            .leading(profile_tile(*sorted[i]))
            .highlighted(open_->selection == target)
            .on_hover([weak, target](bool hovered, frame::Window&, frame::App& app) {
              if (hovered) (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.hover(target, c); });
            })
            .on_click([weak, target](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
              (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.activate(target, w, c); });
            })
            .to_element());
  }
  std::move(list_surface)
      .child(std::move(section))
      .child(frame::div().h(frame::px(1)).w_full().bg(theme.border))
      .child(frame::div()
                 .p(frame::px(4))
                 .child(fixed_item("manage", "Manage profiles…", zorv_ui::IconName::Sliders, PickerTarget::manage(),
                                   std::nullopt, cx)));
  return std::move(list_surface).to_element();
}

// A layer over the whole area that holds the key bindings' context and keeps the mouse from what
// lies below. The action that opens the picker closes it here, so the same shortcut works as a
// toggle.
frame::Div RepoPicker::picker_layer(Cx& cx) {
  auto layer =
      frame::div()
          .id("repo-picker-layer")
          .absolute()
          .inset(frame::px(0))
          .flex()
          .flex_col()
          .items_center()
          .pt(frame::px(52))
          .block_mouse()
          .key_context("RepoPicker")
          .on_action<a::repo_picker::SelectNext>(
              cx.listener([](RepoPicker& self, const auto&, frame::Window&, Cx& c) { self.move_selection(true, c); }))
          .on_action<a::repo_picker::SelectPrevious>(
              cx.listener([](RepoPicker& self, const auto&, frame::Window&, Cx& c) { self.move_selection(false, c); }))
          .on_action<a::repo_picker::Confirm>(cx.listener([](RepoPicker& self, const auto&, frame::Window& w, Cx& c) {
            // The target is passed by value, so it stays valid when activate() closes the picker
            // and clears open_.
            if (self.open_) self.activate(self.open_->selection, w, c);
          }))
          .on_action<a::repo_picker::Close>(
              cx.listener([](RepoPicker& self, const auto&, frame::Window& w, Cx& c) { self.escape(w, c); }))
          .on_action<a::zorv::OpenRepoPicker>(
              cx.listener([](RepoPicker& self, const auto&, frame::Window& w, Cx& c) { self.close(true, w, c); }))
          .on_action<a::zorv::AddRepo>(cx.listener([](RepoPicker& self, const auto&, frame::Window& w, Cx& c) {
            self.close(true, w, c);
            c.emit(RepoPickerEvent::AddRequested);
          }))
          .on_action<a::zorv::CloneRepo>(cx.listener([](RepoPicker& self, const auto&, frame::Window& w, Cx& c) {
            self.close(true, w, c);
            c.emit(RepoPickerEvent::CloneRequested);
          }));
  // The tag object serves only to give the action's type; its value is not used.
  auto open_nth = [&](auto action_tag, size_t n) {
    using A = decltype(action_tag);
    layer = std::move(layer).on_action<A>(
        cx.listener([n](RepoPicker& self, const auto&, frame::Window& w, Cx& c) { self.open_row(n, w, c); }));
  };
  // The numbers follow the rows as shown. With a repository standing apart, the first shortcut
  // opens that one, and with a query they pick among the matches.
  open_nth(a::repo_picker::OpenFirst{}, 0);
  open_nth(a::repo_picker::OpenSecond{}, 1);
  open_nth(a::repo_picker::OpenThird{}, 2);
  open_nth(a::repo_picker::OpenFourth{}, 3);
  open_nth(a::repo_picker::OpenFifth{}, 4);
  open_nth(a::repo_picker::OpenSixth{}, 5);
  open_nth(a::repo_picker::OpenSeventh{}, 6);
  open_nth(a::repo_picker::OpenEighth{}, 7);
  open_nth(a::repo_picker::OpenNinth{}, 8);
  // Pressing either button on the layer closes the picker and gives the focus back.
  for (frame::MouseButton button : {frame::MouseButton::Left, frame::MouseButton::Right}) {
    layer = std::move(layer).on_mouse_down(
        button, cx.listener([](RepoPicker& self, const auto&, frame::Window& w, Cx& c) { self.close(true, w, c); }));
  }
  return layer;
}

frame::AnyElement RepoPicker::render(frame::Window& window, Cx& cx) {
  if (!open_) return frame::into_element(frame::div());
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const profiles::Profiles& model = profiles_.read(cx.app());
  auto weak = cx.weak_entity();

  // The builders below hand back the popover itself; assigning that back would move it onto
  // itself, which empties its list of children.
  Popover picker("repo-picker", 320);
  auto active = model.active();
  // The same fallback as in arrange(), so the switcher names the profile whose rows are listed.
  if (!active && model.snapshot() && !model.snapshot()->profiles.empty()) active = model.snapshot()->profiles.front();
  if (active) {
    PickerTarget target = PickerTarget::switcher();
    // While the list is open the highlight may be on one of its entries; the switcher stays lit to
    // show where the list belongs.
    bool highlighted = open_->selection == target || open_->profile_list_open;
    std::move(picker).child(
        frame::div()
            .flex()
            .flex_col()
            .child(frame::div().p(frame::px(4)).child(
                PickerItem("profile", frame::SharedString(active->name))
                    .leading(profile_tile(*active))
                    .highlighted(highlighted)
                    .on_hover([weak, target](bool hovered, frame::Window&, frame::App& app) {
                      if (hovered) (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.hover(target, c); });
                    })
                    .on_click([weak, target](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                      (void)weak.update(app, [&](RepoPicker& self, Cx& c) { self.activate(target, w, c); });
                    })
                    .to_element()))
            .child(frame::div().h(frame::px(1)).w_full().bg(theme.border)));
  }
  std::move(picker).child(frame::div()
                                       .flex()
                                       .flex_row()
                                       .items_center()
                                       .h(frame::px(40))
                                       .px(frame::px(12))
                                       .gap(frame::px(8))
                                       .child(zorv_ui::components::Icon(zorv_ui::IconName::Search, 15, theme.text_faint))
                                       .child(frame::div().flex_grow(1).min_w(frame::px(0)).h_full().child(filter_)));
  std::move(picker).child(frame::div().h(frame::px(1)).w_full().bg(theme.border));
  // The open repository that no profile lists stands apart from the profile's, said so.
  const bool unlisted = first_row_apart();
  // Row 0 is drawn here, and the list below starts at 1 under the same flag, so the row appears
  // exactly once.
  if (unlisted) {
    std::move(picker).child(frame::div()
                                .id("picker-unlisted")
                                .p(frame::px(4))
                                .flex()
                                .flex_col()
                                .child(frame::div()
                                           .px(frame::px(8))
                                           .pt(frame::px(4))
                                           .pb(frame::px(2))
                                           .text_size(frame::px(11))
                                           .text_color(theme.text_faint)
                                           .child(frame::text(
                                               open_->current_elsewhere.empty()
                                                   ? frame::SharedString("Open, in no profile")
                                                   : frame::SharedString("Open, in " + open_->current_elsewhere))))
                                .child(row_element(0, window, cx)));
    std::move(picker).child(frame::div().h(frame::px(1)).w_full().bg(theme.border));
  }
  std::move(picker).child(frame::div().p(frame::px(4)).child(repo_list(unlisted ? 1 : 0, cx)));
  std::move(picker).child(frame::div().h(frame::px(1)).w_full().bg(theme.border));
  // Gives no hint when the command has no shortcut text, and the entry is then drawn without one.
  auto hint = [&](std::string_view id) -> std::optional<frame::SharedString> {
    if (auto text = commands::shortcut_text(id, cx.app())) return frame::SharedString(*text);
    return std::nullopt;
  };
  frame::Div actions = frame::div().p(frame::px(4)).flex().flex_col();
  if (open_->sorted && open_->current_in_no_profile && active) {
    // Takes the name from the sorted rows, not the shown ones: the current repository is first
    // there even when the query hides it or leaves no rows at all.
    const std::string label = fmt::format("Add \u201c{}\u201d to {}", open_->sorted->rows.front().name, active->name);
    actions = std::move(actions).child(fixed_item("add-current", frame::SharedString(label), zorv_ui::IconName::Plus,
                                                  PickerTarget::add_current(), std::nullopt, cx));
  }
  std::move(picker).child(
      std::move(actions)
          .child(fixed_item("add", "Add repository…", zorv_ui::IconName::Plus, PickerTarget::add(), hint("repo.add"), cx))
          .child(fixed_item("clone", "Clone repository…", zorv_ui::IconName::Download, PickerTarget::clone(),
                            hint("repo.clone"), cx)));

  auto surfaces = frame::div()
                      .id(frame::ElementId("picker-opening", open_count_))
                      .flex()
                      .flex_row()
                      .items_start()
                      .gap(frame::px(8))
                      .child(std::move(picker).to_element());
  // The profile list is a second surface beside the picker in the same row, so opening it does not
  // push the repositories down.
  if (open_->profile_list_open) surfaces = std::move(surfaces).child(profile_list(model, cx));

  auto layer = picker_layer(cx).child(std::move(surfaces));
  // Added after the surfaces as a child of the layer, so the row menu is not confined to the
  // popover.
  if (auto menu = menu_.render()) layer = std::move(layer).child(std::move(*menu));
  return frame::into_element(std::move(layer));
}

}  // namespace zorv_app::repo_picker
