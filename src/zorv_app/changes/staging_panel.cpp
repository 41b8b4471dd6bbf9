/*
 * Draws the working changes as an unstaged list over a staged one and turns clicks and keys into
 * calls on the staging actions. The model keeps one row list for both sections; the staged list is
 * the part of it from the staged header on. Selection and folder input goes to the model, which
 * answers with an intent, and `apply` carries that out by scrolling, opening or staging. Rendering
 * and the key handlers rebuild the rows from the current status first, whereas clicks carry the
 * entry or node index of the row they were made on. The panel changes neither index nor work tree
 * itself.
 */
#include "zorv_app/changes/staging_panel.h"

#include <fmt/format.h>

#include <algorithm>

#include "frame/div.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/layout/layout.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/file_row.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::changes {

namespace act = zorv_app::commands;
using zorv_git::status::StatusKind;
using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::menu::MenuItem;
using zorv_ui::components::rows::ChangeKind;
using zorv_ui::components::rows::FileEntry;
using zorv_ui::components::rows::FileRow;
using zorv_ui::components::rows::FolderEntry;

namespace {

// One of two fixed texts.
frame::SharedString either(bool first, frame::SharedString a, frame::SharedString b) { return first ? a : b; }

// Used where a row no longer has anything to show. It keeps the full row height, because the
// virtual list works with one fixed height for its rows.
frame::AnyElement empty_row() { return frame::into_element(frame::div().h(frame::px(kPanelRowHeight)).w_full()); }

// The line over the lists while the status cannot be read.
frame::AnyElement failure_line(const std::string& failure, const zorv_ui::theme::Theme& theme) {
  // Does not shrink or grow, so the two lists share only the height that is left under it.
  return frame::into_element(frame::div()
                                 .id("status-error")
                                 .flex_none()
                                 .pb(frame::px(8))
                                 .text_size(frame::px(11))
                                 .text_color(theme.danger)
                                 .child(frame::SharedString(fmt::format("{}: {}", kUnreadableChanges, failure))));
}

}  // namespace

// The stored size is in thousandths. Without one the split is even (500 gives 0.5), and a stored
// 950 is drawn as 0.8 and 100 as 0.2, so neither list can be squeezed out of sight.
float unstaged_share(std::optional<uint32_t> per_mille) {
  return static_cast<float>(std::clamp<uint32_t>(per_mille.value_or(500), 200, 800)) / 1000.0f;
}

StagingPanel::StagingPanel(frame::Entity<repo::OpenRepo> repo, frame::Entity<StagingActions> staging,
                           frame::FocusHandle focus)
    : focus_(std::move(focus)), repo_(std::move(repo)), staging_(std::move(staging)) {}

frame::Entity<StagingPanel> StagingPanel::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                                 frame::Entity<StagingActions> staging) {
  // The panel draws state owned by others: the status comes from the repository and the file shown
  // in the diff from the staging actions. It watches both, since a change in either can alter the
  // rows, and keeps the observations as long as it lives.
  return app.new_entity<StagingPanel>([&](Cx& cx) {
    StagingPanel panel(repo, staging, cx.app().focus_handle());
    panel.observations_.push_back(cx.observe(repo, [](StagingPanel&, const auto&, Cx& c) { c.notify(); }));
    panel.observations_.push_back(cx.observe(staging, [](StagingPanel&, const auto&, Cx& c) { c.notify(); }));
    return panel;
  });
}

// Until this is called, `render` leaves the commit box out and the lists take the whole height.
void StagingPanel::set_commit_box(frame::AnyView view, Cx& cx) {
  commit_box_ = std::move(view);
  cx.notify();
}

// Row and node indices only mean something for the status and the tree setting they were built
// from. The key handlers therefore call this before they move or act, as the status may have
// changed since the last draw.
void StagingPanel::rebuild_rows(frame::App& app) {
  model_.rebuild(repo_.read(app).status(), layout::Shared::current(app).files_as_tree);
}

// The one place where the model's answers take effect. The parts of an intent are independent, so
// one key press can scroll to a row and open its file as well.
void StagingPanel::apply(PanelIntent intent, Cx& cx) {
  if (intent.reveal) {
    auto& list = intent.reveal->staged_list ? staged_list_ : unstaged_list_;
    // The two sections have separate scroll states, and the row is handed over without an offset,
    // so for the staged list it has to be counted from that list's own first row and not from the
    // start of the shared rows.
    list.reveal_row(intent.reveal->row);
  }
  if (intent.open)
    staging_.update(cx, [&](StagingActions& s, frame::Context<StagingActions>& c) { s.open_file(*intent.open, c); });
  if (intent.stage)
    staging_.update(cx, [&](StagingActions& s, frame::Context<StagingActions>& c) { s.stage_entry(*intent.stage, c); });
  if (intent.stage_folder)
    staging_.update(cx, [&](StagingActions& s, frame::Context<StagingActions>& c) {
      s.stage_entries(intent.stage_folder->second, c);
    });
  // Scrolling alone also needs a redraw, even when the model did not ask for one. Opening and
  // staging ask for none here: what the staging actions announce comes back through the
  // observation set up in `create`.
  if (intent.redraw || intent.reveal) cx.notify();
}

void StagingPanel::select_row(size_t row, Cx& cx) { apply(model_.select_row(row), cx); }
void StagingPanel::select_change(const StatusEntry& entry, Cx& cx) { apply(model_.select_change(entry), cx); }

void StagingPanel::toggle_staged(Cx& cx) {
  rebuild_rows(cx.app());
  apply(model_.toggle_staged(), cx);
}

// Takes the node index of the row whose button was pressed and does not rebuild first, since a
// rebuild could make the same index stand for another folder.
void StagingPanel::toggle_folder_staged(uint8_t section, size_t node, Cx& cx) {
  apply(model_.toggle_folder_staged(section, node), cx);
}

void StagingPanel::select_next(Cx& cx) {
  rebuild_rows(cx.app());
  apply(model_.select_next(), cx);
}

void StagingPanel::select_previous(Cx& cx) {
  rebuild_rows(cx.app());
  apply(model_.select_previous(), cx);
}

// `open` is true for the OpenFolder key action and false for CloseFolder; what that means for the
// selected row is left to the model.
void StagingPanel::folder_key(bool open, Cx& cx) {
  rebuild_rows(cx.app());
  apply(model_.folder_key(open), cx);
}

void StagingPanel::click_folder(const std::string& key, uint8_t section, size_t node, bool alt, frame::Window& window,
                                Cx& cx) {
  // Focus moves to the lists before the model acts, so that the arrow and staging keys work on
  // from the clicked row.
  focus_.focus(window);
  apply(model_.click_folder(key, section, node, alt), cx);
}

void StagingPanel::click_change(const StatusEntry& entry, bool shown, frame::Window& window, Cx& cx) {
  focus_.focus(window);
  // `shown` says whether the diff showed this file when the row was drawn. A click on such a row
  // works as a toggle: it closes the diff and returns early, as selecting the entry again could
  // open it anew.
  if (shown) {
    staging_.update(cx, [](StagingActions& s, frame::Context<StagingActions>& c) { s.close_diff(c); });
    return;
  }
  select_change(entry, cx);
}

void StagingPanel::show_more(Cx& cx) {
  repo_.update(cx, [](repo::OpenRepo& r, frame::Context<repo::OpenRepo>&) {
    // Reads the status without a null check, which holds because the button sits in a row built
    // from a status. When there is no higher limit to go to, nothing happens.
    if (auto limit = next_status_limit(*r.status(), r.status_limit())) r.raise_status_limit(*limit);
  });
}

void StagingPanel::deploy_menu(const StatusEntry& change, frame::Point<float> position, frame::Window& window,
                               Cx& cx) {
  // The menu stays open while the lists may be rebuilt beneath it, so its actions hold their own
  // copies of the handle and of the entry and refer to no row.
  auto staging = staging_;
  std::vector<MenuItem> items;
  using Action = ChangeMenuEntry::Action;
  const auto& conflicts = staging.read(cx).conflicts();
  // The two flags tell which helpers exist. The cases below dereference `conflicts` and `open_in_`
  // unchecked, so they rely on a merge tool entry being offered only with conflict actions, and
  // the editor and file manager entries only with an open-in context.
  for (const ChangeMenuEntry& entry : change_menu(change, conflicts.has_value(), open_in_.has_value())) {
    if (entry.action == Action::Separator) {
      items.push_back(MenuItem::separator());
      continue;
    }
    zorv_ui::components::menu::MenuAction action;
    switch (entry.action) {
      case Action::Open:
        action = [staging, change](frame::Window&, frame::App& app) {
          staging.update(app, [&](StagingActions& s, frame::Context<StagingActions>& c) { s.open_file(change, c); });
        };
        break;
      case Action::MergeTool:
        action = [merge = *conflicts, path = change.path](frame::Window&, frame::App& app) {
          merge.update(app, [&](conflicts::ConflictActions& c, conflicts::ConflictActions::Cx& ccx) {
            c.open_merge_tool(path, ccx);
          });
        };
        break;
      case Action::Stage:
        // The same call serves both sides: for an entry from the staged list it unstages.
        action = [staging, change](frame::Window&, frame::App& app) {
          staging.update(app, [&](StagingActions& s, frame::Context<StagingActions>& c) { s.stage_entry(change, c); });
        };
        break;
      case Action::Discard:
        // Only puts the question. The files stay untouched until the confirmation is answered with
        // yes.
        action = [staging, change](frame::Window&, frame::App& app) {
          staging.update(app,
                         [&](StagingActions& s, frame::Context<StagingActions>& c) { s.ask_discard({change}, c); });
        };
        break;
      case Action::OpenInEditor:
      case Action::ShowInFileManager: {
        const open_in::OpenInKind kind =
            entry.action == Action::OpenInEditor ? open_in::OpenInKind::Editor : open_in::OpenInKind::FileManager;
        action = [context = *open_in_, kind, path = change.path](frame::Window&, frame::App& app) {
          open_in::open_repo_folder(context, kind, path, app);
        };
        break;
      }
      case Action::CopyPath:
        // Copies the path as the status gives it, without putting the repository's folder in
        // front.
        action = [change](frame::Window&, frame::App& app) {
          app.write_to_clipboard(frame::ClipboardItem::plain(change.path));
        };
        break;
      default: break;
    }
    MenuItem item = MenuItem::make_action(frame::SharedString(entry.label), std::move(action));
    // An entry that cannot be used now stays in the menu, greyed out with its reason, instead of
    // vanishing without an explanation.
    if (entry.disabled_reason) {
      item.disabled = true;
      item.detail = frame::SharedString(*entry.disabled_reason);
    }
    items.push_back(std::move(item));
  }
  // Marks the row the menu belongs to. No intent is applied here, so a right click does not open
  // the file in the diff.
  model_.mark_selected(change);
  menu_.open_at(std::move(items), position, window, cx.app(), cx.entity_id());
  cx.notify();
}

frame::Elements StagingPanel::render_rows(size_t start, size_t end, frame::Window& window, Cx& cx) {
  frame::Elements out;
  const auto& rows = model_.rows();
  // The range was worked out from an earlier row count, so it is cut to the rows there are now.
  // With 10 rows, a request for 8 to 12 gives rows 8 and 9, and one that starts at 11 gives none.
  end = std::min(end, rows.size());
  // The rows are copied so that drawing them does not depend on the model's vector staying
  // unchanged meanwhile.
  std::vector<PanelRow> range(rows.begin() + static_cast<ptrdiff_t>(std::min(start, end)),
                              rows.begin() + static_cast<ptrdiff_t>(end));
  for (const PanelRow& row : range) out.push_back(render_row(row, window, cx));
  return out;
}

// Whatever the kind, the result is exactly `kPanelRowHeight` tall, the height the virtual list is
// told; a new kind of row has to keep to that or the rows would no longer line up with their
// scroll positions.
frame::AnyElement StagingPanel::render_row(const PanelRow& row, frame::Window& window, Cx& cx) {
  switch (row.kind) {
    case PanelRowKind::Header: return header_row(row.section, window, cx);
    case PanelRowKind::Entry: return entry_row(row, window, cx);
    case PanelRowKind::MoreChanges: return more_changes_row(cx);
  }
  return empty_row();
}

// Section 0 is the unstaged list and 1 the staged one, which is why the number can be used as a
// condition for the labels and icons.
frame::AnyElement StagingPanel::header_row(uint8_t section, frame::Window&, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const StatusPtr& status = repo_.read(cx).status();
  const uint64_t count = section_total(*status, section);
  auto row = frame::div()
                 .flex()
                 .flex_row()
                 .flex_none()
                 .w_full()
                 .h(frame::px(kPanelRowHeight))
                 .items_center()
                 .gap(frame::px(8))
                 .pl(frame::px(8))
                 .child(frame::div().font_weight(frame::FontWeight::Semibold).child(frame::text(either(section, "Staged", "Unstaged"))))
                 .child(frame::div()
                            .text_size(frame::px(11))
                            .text_color(theme.text_faint)
                            .child(frame::text(fmt::format("{}", count))))
                 .child(frame::div().flex_1());
  auto staging = staging_;
  auto small = [](Button b) { return std::move(b).style(ButtonStyle::Ghost).size(ButtonSize::Small); };
  // Conflicted files do not count as discardable here: with 3 changes that are all conflicted the
  // button is missing, and a fourth, ordinary change brings it back.
  if (section == 0 && count > status->conflicted) {
    // Collected while drawing and copied into the handler, so the question is about the files as
    // they were when this header was drawn, not about ones that turned up later.
    std::vector<StatusEntry> discard = discardable(*status);
    row = std::move(row).child(small(Button("discard-all", frame::SharedString()))
                                   .icon(zorv_ui::IconName::Discard)
                                   .tooltip("Discard all")
                                   .on_click([staging, discard](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                     staging.update(app, [&](StagingActions& s, frame::Context<StagingActions>& c) {
                                       s.ask_discard(discard, c);
                                     });
                                   }));
  }
  // Stashing is not a staging action. The button sends the application's Stash action through the
  // window, the same action type a key or menu could send.
  if (section == 0 && count > 0) {
    row = std::move(row).child(small(Button("stash-changes", frame::SharedString()))
                                   .icon(zorv_ui::IconName::Stash)
                                   .tooltip("Stash")
                                   .on_click([](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                                     w.dispatch_action(frame::Action(act::zorv::Stash{}), app);
                                   }));
  }
  if (count > 0) {
    row = std::move(row).child(small(Button(either(section, "unstage-all", "stage-all"), frame::SharedString()))
                                   .icon(section ? zorv_ui::IconName::Minus : zorv_ui::IconName::Plus)
                                   .tooltip(either(section, "Unstage all", "Stage all"))
                                   .on_click([staging, section](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                     staging.update(app, [&](StagingActions& s, frame::Context<StagingActions>& c) {
                                       // The argument names the list the button sits on, not the
                                       // wanted result: true, from the staged header, unstages
                                       // everything.
                                       s.stage_all(section == 1, c);
                                     });
                                   }));
  }
  return frame::into_element(std::move(row));
}

frame::AnyElement StagingPanel::entry_row(const PanelRow& row, frame::Window& window, Cx& cx) {
  // A row refers to its node by index; if the model has none for it, the blank row keeps the
  // list's spacing.
  const TreeRow* node = model_.node_of(row);
  if (!node) return empty_row();
  const bool as_tree = layout::Shared::current(cx.app()).files_as_tree;
  auto weak = cx.weak_entity();
  auto staging = staging_;
  const uint8_t section = row.section;
  FileRow file;
  file.name = frame::SharedString(node->label);
  if (node->is_folder()) {
    // The path and the index serve different ends: the path names the folder in the model's closed
    // and selected folders, where it still fits after a rebuild, while the index finds the node
    // among the current rows.
    const std::string key = node->full_path;
    const size_t index = row.node;
    // The section is part of the id because the lists can hold folders under equal indices; the
    // plain index would not tell them apart by itself.
    file.id = frame::ElementId(either(section, "staged-folder", "folder"), index);
    file.depth = node->depth;
    // The model records closed folders, not open ones, so a folder that was never touched is drawn
    // open.
    file.kind = FolderEntry{node->count_or_index, !model_.closed_folders_of(section).contains(key)};
    // Path and section are compared together, since the same folder can have both staged and
    // unstaged files and only one of its two rows is selected.
    file.flags.active = model_.selected_folder() && *model_.selected_folder() == std::pair(key, section);
    file.actions = frame::into_element(
        Button(frame::ElementId(either(section, "unstage-folder", "stage-folder"), index),
               either(section, "Unstage", "Stage"))
            .style(ButtonStyle::Secondary)
            .size(ButtonSize::Small)
            .on_click([weak, section, index](const frame::ClickEvent&, frame::Window&, frame::App& app) {
              (void)weak.update(app, [&](StagingPanel& p, Cx& c) { p.toggle_folder_staged(section, index, c); });
            }));
    file.click = [weak, key, section, index](const frame::ClickEvent& e, frame::Window& w, frame::App& app) {
      // A click made from the keyboard has no mouse press whose modifiers could be read, so it
      // counts as one without alt.
      const bool alt = !e.is_keyboard() && e.down.modifiers.alt;
      (void)weak.update(app, [&](StagingPanel& p, Cx& c) { p.click_folder(key, section, index, alt, w, c); });
    };
    return frame::into_element(
        frame::div().flex().flex_row().flex_none().w_full().h(frame::px(kPanelRowHeight)).items_center().child(
            frame::div().flex_1().min_w(frame::px(0)).child(std::move(file))));
  }
  const StatusEntry* found = model_.entry_of(row);
  const StatusPtr& status = repo_.read(cx).status();
  // `found` points into the entries of the status the rows were built from. If the repository
  // holds another one by now, the pointer subtraction below would span two different arrays and
  // give a meaningless index, so the row stays blank until the next rebuild.
  if (!found || model_.built_from() != status) return empty_row();
  // Copied because the handlers below are run later, when the status that owns the entry may have
  // been replaced.
  const StatusEntry entry = *found;
  const size_t index = static_cast<size_t>(found - status->entries.data());
  // A file can be changed on both sides and then has two rows; asking for path and side lights up
  // only the one whose diff is open.
  const bool shown = staging_.read(cx).diff().shows(entry.path, entry.staged);
  file.id = frame::ElementId("change", index);
  // The cast goes by number, so `ChangeKind` and the result type of `row_status` must keep their
  // values in step; reordering either would show wrong marks.
  file.kind = FileEntry{static_cast<ChangeKind>(row_status(entry.kind))};
  if (node->directory) file.dir = frame::SharedString(*node->directory);
  if (as_tree) file.depth = node->depth;
  if (entry.source_path) file.previous_path = frame::SharedString(*entry.source_path);
  // The file in the diff stays marked even while a folder is selected. Otherwise the selected
  // change is marked, but only if no folder is, so the selection is never shown on a folder and a
  // file at once.
  file.flags.active = shown || (!model_.selected_folder() && model_.selected_change() &&
                                *model_.selected_change() == std::pair(entry.path, entry.staged));
  file.actions = frame::into_element(
      Button(frame::ElementId("staged", index), either(section, "Unstage", "Stage"))
          .style(ButtonStyle::Secondary)
          .size(ButtonSize::Small)
          .on_click([staging, entry](const frame::ClickEvent&, frame::Window&, frame::App& app) {
            staging.update(app, [&](StagingActions& s, frame::Context<StagingActions>& c) { s.stage_entry(entry, c); });
          }));
  file.click = [weak, entry, shown](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
    (void)weak.update(app, [&](StagingPanel& p, Cx& c) { p.click_change(entry, shown, w, c); });
  };
  (void)window;
  // The right click is taken by the outer element, so the menu opens from anywhere on the row.
  return frame::into_element(
      frame::div()
          .flex()
          .flex_row()
          .flex_none()
          .w_full()
          .h(frame::px(kPanelRowHeight))
          .items_center()
          .on_mouse_down(frame::MouseButton::Right,
                         [weak, entry](const frame::MouseDownEvent& e, frame::Window& w, frame::App& app) {
                           (void)weak.update(app, [&](StagingPanel& p, Cx& c) { p.deploy_menu(entry, e.position, w, c); });
                         })
          .child(frame::div().flex_1().min_w(frame::px(0)).child(std::move(file))));
}

// Stands for the changes beyond the status limit. With 500 entries read out of 1200 it says
// "Showing the first 500 of 1200 changes", and its button asks for a higher limit.
frame::AnyElement StagingPanel::more_changes_row(Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const StatusPtr& status = repo_.read(cx).status();
  auto weak = cx.weak_entity();
  return frame::into_element(
      frame::div()
          .flex()
          .flex_row()
          .flex_none()
          .items_center()
          .justify_between()
          .h(frame::px(kPanelRowHeight))
          .px(frame::px(8))
          .text_size(frame::px(11))
          .text_color(theme.text_faint)
          .child(frame::text(
              fmt::format("Showing the first {} of {} changes", status->entries.size(), status_total(*status))))
          .child(Button("more-changes", "Show more")
                     .style(ButtonStyle::Secondary)
                     .size(ButtonSize::Small)
                     .on_click([weak](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                       (void)weak.update(app, [](StagingPanel& p, Cx& c) { p.show_more(c); });
                     })));
}

frame::AnyElement StagingPanel::render(frame::Window& window, Cx& cx) {
  rebuild_rows(cx.app());
  // The index of the staged header in the shared rows, where 0 selects the single list below. With
  // 7 rows and the header at 4, the upper list shows rows 0 to 3 and the lower one has 3 rows, its
  // row 0 being shared row 4.
  const size_t header = model_.staged_header();
  auto weak = cx.weak_entity();
  // Builds one of the two lists over the shared rows. The virtual list counts from 0 and asks only
  // for the rows it needs; `offset` moves its range to the right part of the model's rows.
  auto list = [weak](frame::SharedString id, zorv_ui::components::virtual_list::VirtualListState state, size_t count,
                     size_t offset) {
    return zorv_ui::components::virtual_list::virtual_list(
               id, std::move(state), count, kPanelRowHeight,
               [weak, offset](frame::RowRange range, frame::Window& w, frame::App& app) {
                 // Filled from inside the update through a reference; if the update does not run,
                 // the list simply gets no rows.
                 frame::Elements rows;
                 (void)weak.update(app, [&](StagingPanel& p, Cx& c) {
                   rows = p.render_rows(range.start + offset, range.end + offset, w, c);
                 });
                 return rows;
               })
        .size_full();
  };
  // The key actions are bound on the element that tracks the focus and carries the key context, so
  // they apply while the lists have the keyboard and not while the commit box below does.
  auto lists = frame::div()
                   .id("changed-files")
                   .track_focus(focus_)
                   .key_context("StagingPanel")
                   .on_action<act::staging_panel::ToggleStaged>(
                       cx.listener([](StagingPanel& p, const auto&, frame::Window&, Cx& c) { p.toggle_staged(c); }))
                   .on_action<act::staging_panel::SelectNext>(
                       cx.listener([](StagingPanel& p, const auto&, frame::Window&, Cx& c) { p.select_next(c); }))
                   .on_action<act::staging_panel::SelectPrevious>(
                       cx.listener([](StagingPanel& p, const auto&, frame::Window&, Cx& c) { p.select_previous(c); }))
                   .on_action<act::staging_panel::CloseFolder>(
                       cx.listener([](StagingPanel& p, const auto&, frame::Window&, Cx& c) { p.folder_key(false, c); }))
                   .on_action<act::staging_panel::OpenFolder>(
                       cx.listener([](StagingPanel& p, const auto&, frame::Window&, Cx& c) { p.folder_key(true, c); }))
                   .flex()
                   .flex_col()
                   .flex_1()
                   .min_h(frame::px(0))
                   .px(frame::px(8))
                   .pt(frame::px(8));
  // The branches go from least to most known: not read yet, failed without ever having been read,
  // and then real rows. The first two must come before the lists, and a failure after an earlier
  // good read keeps the old rows on screen.
  const StatusPtr& status = repo_.read(cx).status();
  const std::optional<std::string> failure = status ? status_failure(*status) : std::nullopt;
  if (repo::status_read(status.get()) == repo::StatusRead::Reading) {
    // Not read yet: empty lists would say the work tree is clean too.
    lists = std::move(lists).child(frame::div()
                                       .id("status-reading")
                                       .flex_1()
                                       .min_h(frame::px(0))
                                       .child(zorv_ui::components::surfaces::EmptyState(repo::kReadingChanges)));
  } else if (failure && !status->loaded) {
    // Never read: empty lists would say the work tree is clean.
    lists = std::move(lists).child(
        frame::div()
            .id("status-error")
            .flex_1()
            .min_h(frame::px(0))
            .child(zorv_ui::components::surfaces::EmptyState(std::string_view(kUnreadableChanges))
                       .detail(frame::SharedString(*failure))));
  } else if (header > 0) {
    // The changes of the last read that worked, under what stops them being read now.
    if (failure) lists = std::move(lists).child(failure_line(*failure, zorv_ui::theme::Theme::global(cx.app())));
    // Read anew on each draw, so a drag that stores another fraction shows up as soon as the panel
    // is drawn again.
    const float share = unstaged_share(layout::Shared::current(cx.app()).size(layout::LayoutSlot::Staging));
    lists = std::move(lists)
                .on_drag_move<layout::SlotDrag>(
                    [](const frame::DragMoveEvent<layout::SlotDrag>& e, frame::Window&, frame::App& app) {
                      // Other dividers drag the same payload type, so the slot has to be checked.
                      // The height check keeps the division below from dividing by zero before the
                      // area has a size.
                      if (e.payload.slot != layout::LayoutSlot::Staging || e.bounds.size.height <= 0) return;
                      // The pointer's place within the area as a fraction: at y 300 in an area
                      // that starts at 100 and is 400 high, this gives 0.5.
                      const float y = (e.event.position.y - e.bounds.origin.y) / e.bounds.size.height;
                      layout::Shared::set_fraction(layout::LayoutSlot::Staging, y, layout::kFractionMargin, app);
                    })
                .child(frame::div()
                           .flex()
                           .flex_col()
                           .flex_none()
                           .min_h(frame::px(0))
                           .h(frame::pct(share * 100))
                           .child(list("changes", unstaged_list_, header, 0)))
                .child(frame::div()
                           .relative()
                           .flex()
                           .flex_col()
                           .flex_1()
                           .min_h(frame::px(0))
                           .pt(frame::px(8))
                           .child(list("staged-changes", staged_list_, model_.rows().size() - header, header))
                           .child(layout::split(layout::LayoutSlot::Staging, false, window, cx.app())
                                      .absolute()
                                      .left(frame::px(0))
                                      .right(frame::px(0))
                                      .top(frame::px(-4))));
  } else {
    // Without a separate staged part all rows go into the upper list's scroll state, with no
    // divider and no offset.
    lists = std::move(lists).child(list("changes", unstaged_list_, model_.rows().size(), 0));
  }
  // The lists grow and shrink with the window, so the commit box below them keeps its own height.
  // The menu comes last, after the content it opens over.
  auto root = frame::div().size_full().flex().flex_col().child(std::move(lists));
  if (commit_box_) root = std::move(root).child(commit_box_->into_element());
  if (auto overlay = menu_.render()) root = std::move(root).child(std::move(*overlay));
  return frame::into_element(std::move(root));
}

}  // namespace zorv_app::changes
