/*
 * Draws the right-hand panel from the current selection: the staging view for working changes,
 * otherwise a back row above a commit's details and files. Entity changes call notify, and the
 * next render reads the state afresh. While a loaded commit is drawn, its paths become tree_,
 * closed_ filters that into visible_, and the virtual list asks file_rows for the part in view.
 * Clicks, keys and menu actions go back through the inspection or the selection. Three kinds of
 * index are in use: a position in visible_, a row in tree_->rows, and a file's index in the
 * commit's changes.
 */
#include "zorv_app/details_panel/details_panel.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_base/error.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/details_panel/details_model.h"
#include "zorv_app/integrate/banners.h"
#include "zorv_app/layout/layout.h"
#include "zorv_ui/components/controls/segmented_control.h"
#include "zorv_ui/components/file_row.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/spinner.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::details_panel {
namespace {

using zorv_ui::components::Icon;
using zorv_ui::components::controls::SegmentedControl;
using zorv_ui::components::menu::MenuItem;
using zorv_ui::components::rows::FileEntry;
using zorv_ui::components::rows::FileRow;
using zorv_ui::components::rows::FolderEntry;
using zorv_ui::components::rows::RowFocus;
using zorv_ui::components::spinner::Spinner;
using zorv_ui::components::surfaces::EmptyState;
using zorv_ui::theme::Theme;

// The virtual list works with this height and file_rows gives it to each file's box, so both uses
// have to stay the same or rows and scroll positions drift apart.
constexpr float kFileRowHeight = 28;
// What the files list below the details keeps when they would take more (the splitter's bound too).
constexpr float kFilesMinHeight = 240;

frame::Div centred_spinner() {
  return frame::h_flex().flex_1().size_full().justify_center().child(Spinner{.size = 16});
}

// The detail line is added just when there is text for it, so callers with a title alone get no
// blank second line.
frame::Div empty(std::string title, std::string detail = {}) {
  EmptyState state{frame::SharedString(std::move(title))};
  if (!detail.empty()) state = std::move(state).detail(frame::SharedString(std::move(detail)));
  return frame::div().flex().flex_col().flex_1().size_full().child(std::move(state));
}

// Compares both sides' ids as well as the path, so the same path changed differently in another
// commit does not count as the file that is open.
bool same_file(const selected_commit::ChangedFile& a, const selected_commit::ChangedFile& b) {
  return a.path == b.path && a.old == b.old && a.new_ == b.new_;
}

}  // namespace

// The handles are captured by reference and moved inside the callback, because the constructor
// needs the context that new_entity supplies.
frame::Entity<Inspector> Inspector::create(frame::App& app, DetailsHandles handles, OpenIn open_in) {
  return app.new_entity<Inspector>([&](Cx& cx) { return Inspector(std::move(handles), std::move(open_in), cx); });
}

Inspector::Inspector(DetailsHandles handles, OpenIn open_in, Cx& cx)
    : handles_(std::move(handles)), open_in_(std::move(open_in)), focus_(cx.focus_handle()) {
  // The three observers do nothing but ask for a redraw. No state is copied from the entities
  // here, so render and its helpers must read them again each time.
  observers_.push_back(cx.observe(handles_.inspection, [](Inspector&, const auto&, Cx& icx) { icx.notify(); }));
  observers_.push_back(cx.observe(handles_.repo, [](Inspector&, const auto&, Cx& icx) { icx.notify(); }));
  observers_.push_back(cx.observe(handles_.selection, [](Inspector&, const auto&, Cx& icx) { icx.notify(); }));
}

// Called on each draw of a loaded commit, so it must be cheap when nothing changed: the tree is
// rebuilt only if the commit, the compared parent or the list/tree setting differs from the last
// key.
void Inspector::ensure_rows(const selected_commit::CommitChanges& commit, frame::App& app) {
  const ModelKey key{commit.id, commit.parent, layout::Shared::current(app).files_as_tree};
  if (key_ && *key_ == key) return;
  std::vector<std::string> paths;
  paths.reserve(commit.changes.size());
  // Paths go in the order of commit.changes, because a file row's count_or_index is later used as
  // an index into that same vector.
  for (const auto& f : commit.changes) paths.push_back(f.path);
  tree_ = std::make_shared<const file_tree::FileTree>(key.tree ? file_tree::FileTree::build(paths)
                                                                : file_tree::flat_rows(paths));
  key_ = key;
  // The keyboard row is an index into the old tree and would point at an unrelated row in the new
  // one. The closed folders are kept by commit id instead, so they outlast the rebuild.
  keyboard_row_.reset();
  refresh_visible();
}

// Must run after each change to tree_ or closed_, since visible_ holds row indices worked out from
// both. It puts a new vector in place and leaves the old one untouched for whoever still shares
// it.
void Inspector::refresh_visible() {
  if (!key_ || !tree_) return;
  // Stands in for a commit with no closed folders, so that looking one up adds no entry to
  // closed_.
  static const std::set<std::string> kNone;
  auto it = closed_.find(key_->id);
  visible_ = std::make_shared<const std::vector<uint64_t>>(tree_->visible_rows(it == closed_.end() ? kNone : it->second));
}

void Inspector::toggle_folder(size_t row, bool recursive, Cx& cx) {
  if (!key_ || !tree_) return;
  // Here operator[] is wanted: the first toggle in a commit creates its set. The keyboard row is
  // left alone even if closing hides it, and step_row copes with that.
  file_tree::toggle_folder(closed_[key_->id], *tree_, row, recursive);
  refresh_visible();
  cx.notify();
}

// Takes a row of the tree, while the list scrolls by position among the visible rows. With row 0 a
// closed folder holding row 1, visible_ is {0, 2}, so selecting row 2 reveals position 1. A hidden
// row is remembered but not scrolled to.
void Inspector::select_row(size_t row) {
  keyboard_row_ = row;
  if (!visible_) return;
  auto it = std::find(visible_->begin(), visible_->end(), row);
  if (it != visible_->end()) list_.reveal_row(static_cast<size_t>(it - visible_->begin()));
}

// Moves through the visible rows, not the tree's. With visible_ {0, 2, 3} and row 2 selected, its
// position is 1, so next gives position 2, which is row 3, and previous gives row 0.
void Inspector::step_row(bool next, Cx& cx) {
  if (!key_ || !visible_ || !tree_) return;
  // Stays 0 when no row is selected or the selected one is hidden, so the first key press in
  // either direction lands on the top row.
  size_t target = 0;
  if (keyboard_row_) {
    auto it = std::find(visible_->begin(), visible_->end(), *keyboard_row_);
    if (it != visible_->end()) {
      const auto i = static_cast<size_t>(it - visible_->begin());
      target = next ? i + 1 : (i == 0 ? 0 : i - 1);
    }
  }
  // Stops at the end without wrapping, and also covers an empty list, where even position 0 is out
  // of range.
  if (target >= visible_->size()) return;
  const size_t row = (*visible_)[target];
  select_row(row);
  cx.notify();
  const auto& r = tree_->rows[row];
  // Files open as the keys walk over them; a folder is merely selected, and opening or closing it
  // is left to folder_key and open_row.
  if (!r.is_folder()) {
    handles_.inspection.update(cx.app(), [&](selected_commit::Inspection& i, selected_commit::Inspection::Cx& icx) {
      i.open_index(r.count_or_index, icx);
    });
  }
}

// folder_step decides what the key means for the current row. On a file inside a folder, closing
// moves to the folder; a second press there closes it. Any answer other than a toggle or a move
// leaves things as they are.
void Inspector::folder_key(bool open, Cx& cx) {
  if (!keyboard_row_ || !tree_ || !key_) return;
  static const std::set<std::string> kNone;
  auto it = closed_.find(key_->id);
  const auto step = file_tree::folder_step(*tree_, it == closed_.end() ? kNone : it->second, *keyboard_row_, open);
  if (std::holds_alternative<file_tree::Toggle>(step)) {
    toggle_folder(*keyboard_row_, false, cx);
  } else if (const auto* move = std::get_if<file_tree::MoveTo>(&step)) {
    // A move is followed only to a row that is shown, so the selection cannot jump to one the list
    // does not draw.
    if (visible_ && std::find(visible_->begin(), visible_->end(), move->row) != visible_->end()) {
      select_row(move->row);
      cx.notify();
    }
  }
}

// Toggles a folder or opens a file. Unlike a click, it does not close a file that is already open.
void Inspector::open_row(Cx& cx) {
  if (!keyboard_row_ || !tree_ || *keyboard_row_ >= tree_->rows.size()) return;
  const auto& r = tree_->rows[*keyboard_row_];
  if (r.is_folder()) {
    toggle_folder(*keyboard_row_, false, cx);
    return;
  }
  handles_.inspection.update(cx.app(), [&](selected_commit::Inspection& i, selected_commit::Inspection::Cx& icx) {
    i.open_index(r.count_or_index, icx);
  });
}

void Inspector::click_row(size_t row, bool recursive_toggle, frame::Window& window, Cx& cx) {
  if (!tree_ || row >= tree_->rows.size()) return;
  // Focus goes to the file list, which carries the row actions, so the arrow keys carry on from
  // the clicked row.
  focus_.focus(window);
  select_row(row);
  cx.notify();
  const auto& r = tree_->rows[row];
  if (r.is_folder()) {
    toggle_folder(row, recursive_toggle, cx);
    return;
  }
  handles_.inspection.update(cx.app(), [&](selected_commit::Inspection& i, selected_commit::Inspection::Cx& icx) {
    // The changes are read again at the time of the click, and the index is checked against them,
    // because the row was built during an earlier draw.
    const auto* changes = i.final_changes();
    if (!changes || r.count_or_index >= changes->changes.size()) return;
    const auto* open = i.open();
    // A click on the file already open closes it, so the row acts as a switch. Any other file
    // takes its place.
    if (open && same_file(open->file, changes->changes[r.count_or_index])) {
      i.close_file(icx);
    } else {
      i.open_index(r.count_or_index, icx);
    }
  });
}

// The menu remembers an index, not a file, so the file is looked up when an action runs. The
// result is a copy, and it is none if no menu was opened yet, the changes are not there, or the
// index is past their end.
std::optional<std::pair<selected_commit::ChangedFile, size_t>> Inspector::menu_target_file(frame::App& app) const {
  if (!menu_target_) return std::nullopt;
  const auto* changes = handles_.inspection.read(app).final_changes();
  if (!changes || *menu_target_ >= changes->changes.size()) return std::nullopt;
  return std::pair{changes->changes[*menu_target_], *menu_target_};
}

// The kind is handed on unread. Without a callback, which create allows, this does nothing.
void Inspector::open_in(uint8_t kind, frame::App& app) const {
  auto target = menu_target_file(app);
  if (!target || !open_in_) return;
  open_in_(kind, target->first.path, app);
}

// Builds the entries for one file and opens the menu at the pointer. The actions carry no path:
// they go through menu_target_file when chosen, so the index stored at the end has to belong to
// the menu that is open.
void Inspector::file_menu(size_t index, frame::Point<float> position, frame::Window& window, Cx& cx) {
  const auto& inspection = handles_.inspection.read(cx.app());
  const auto* changes = inspection.final_changes();
  const bool valid = changes && index < changes->changes.size();
  const bool explore = valid && explore_alive_ && explore_alive_(cx.app());
  bool in_work_tree = true;
  selected_commit::ChangedFile file;
  if (valid) {
    file = changes->changes[index];
    // The error_code overload does not throw. If the file system cannot answer, the result is
    // false and the file is treated as absent from the work tree.
    std::error_code ec;
    in_work_tree = std::filesystem::exists(handles_.repo.read(cx.app()).path() / file.path, ec);
  }
  auto weak = cx.weak_entity();
  // Wraps a handler so that it reaches the inspector through a weak handle, and an open menu does
  // not keep the panel alive. The result of the update is dropped on purpose.
  auto run = [weak](auto fn) {
    return [weak, fn](frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](Inspector& self, Cx& icx) { fn(self, w, icx); });
    };
  };
  std::vector<MenuItem> items;
  for (const auto& entry : file_menu_entries(file, explore, in_work_tree)) {
    // An entry with an empty label stands for a separator, so it must be handled before the labels
    // are compared.
    if (entry.label.empty()) {
      items.push_back(MenuItem::separator());
      continue;
    }
    zorv_ui::components::menu::MenuAction action;
    // Entries are tied to actions by their exact label. A label changed in file_menu_entries has
    // to change here too, or its item gets an empty action.
    if (entry.label == "Open diff") {
      action = run([](Inspector& self, frame::Window&, Cx& icx) {
        if (auto t = self.menu_target_file(icx.app())) {
          self.handles_.inspection.update(
              icx.app(),
              [&](selected_commit::Inspection& i, selected_commit::Inspection::Cx& c) { i.open_index(t->second, c); });
        }
      });
    } else if (entry.label == "File history" || entry.label == "Blame") {
      // The numbers are the modes ExploreOpen expects: 1 for history, 2 for blame.
      const uint8_t mode = entry.label == "Blame" ? 2 : 1;
      action = run([mode](Inspector& self, frame::Window&, Cx& icx) {
        auto t = self.menu_target_file(icx.app());
        const auto& subject = self.handles_.inspection.read(icx.app()).subject();
        if (t && subject && self.explore_open_) self.explore_open_(mode, subject->id, t->first.path, icx.app());
      });
    } else if (entry.label == "Open in editor") {
      action = run([](Inspector& self, frame::Window&, Cx& icx) { self.open_in(0, icx.app()); });
    } else if (entry.label == "Show in file manager") {
      action = run([](Inspector& self, frame::Window&, Cx& icx) { self.open_in(2, icx.app()); });
    } else if (entry.label == "Copy path") {
      action = run([](Inspector& self, frame::Window&, Cx& icx) {
        if (auto t = self.menu_target_file(icx.app()))
          icx.app().write_to_clipboard(frame::ClipboardItem::plain(t->first.path));
      });
    }
    MenuItem item = MenuItem::make_action(frame::SharedString(entry.label), std::move(action));
    // A disabled entry stays in the menu with its reason as the detail text, so the user can see
    // why it is not available.
    if (entry.disabled_reason) {
      item.disabled = true;
      item.detail = frame::SharedString(*entry.disabled_reason);
    }
    items.push_back(std::move(item));
  }
  menu_target_ = index;
  menu_.open_at(std::move(items), position, window, cx.app(), cx.entity_id());
  cx.notify();
}

// Builds the elements for positions start up to, but not including, end. Each position is turned
// into a tree row through visible_, and a file row then into its change.
frame::Elements Inspector::file_rows(frame::RowRange range, frame::Window&, Cx& cx) {
  frame::Elements out;
  const auto& inspection = handles_.inspection.read(cx.app());
  const auto* changes = inspection.final_changes();
  if (!changes || !tree_ || !visible_) return out;
  static const std::set<std::string> kNone;
  auto closed_it = key_ ? closed_.find(key_->id) : closed_.end();
  const auto& closed = closed_it == closed_.end() ? kNone : closed_it->second;
  const bool tree_mode = key_ && key_->tree;
  const auto* open = inspection.open();
  // The range is also held to the present size of visible_, because the list asked for it with a
  // count taken earlier.
  for (size_t pos = range.start; pos < range.end && pos < visible_->size(); ++pos) {
    const size_t row = (*visible_)[pos];
    const auto& r = tree_->rows[row];
    const bool selected = keyboard_row_ == row;
    // Alt with a mouse click toggles a folder with everything below it. A keyboard click is ruled
    // out first, as it has no mouse press whose modifiers could be read.
    auto click = cx.listener([row](Inspector& self, const frame::ClickEvent& e, frame::Window& w, Cx& icx) {
      self.click_row(row, !e.is_keyboard() && e.down.modifiers.alt, w, icx);
    });
    if (r.is_folder()) {
      FileRow fr;
      fr.id = frame::ElementId("folder", row);
      fr.name = frame::SharedString(r.label);
      fr.depth = r.depth;
      fr.kind = FolderEntry{r.count_or_index, !closed.contains(r.full_path)};
      fr.flags.focus = selected ? RowFocus::Focused : RowFocus::Unfocused;
      out.push_back(frame::into_element(std::move(fr).on_click(std::move(click))));
      continue;
    }
    // Guards the lookup below: the tree and the changes are held separately, so an index is not
    // trusted to fit.
    if (r.count_or_index >= changes->changes.size()) continue;
    const auto& file = changes->changes[r.count_or_index];
    FileRow fr;
    fr.id = frame::ElementId("file", r.count_or_index);
    fr.name = frame::SharedString(r.label);
    // The two layouts show the folder differently: the tree by indentation, the flat list by the
    // directory text set further down.
    if (tree_mode) fr.depth = r.depth;
    fr.kind = FileEntry{row_status(file.kind)};
    std::tie(fr.additions, fr.deletions) = row_counts(file.counts);
    if (!tree_mode && r.directory) fr.dir = frame::SharedString(*r.directory);
    if (file.old_path) fr.previous_path = frame::SharedString(*file.old_path);
    fr.flags.active = open && same_file(open->file, file);
    fr.flags.focus = selected ? RowFocus::Focused : RowFocus::Unfocused;
    // Copied out because the mouse handler runs after this call, when the tree that r refers to
    // may have been replaced.
    const size_t index = r.count_or_index;
    out.push_back(frame::into_element(
        frame::div()
            .id(frame::ElementId(frame::SharedString("file-" + file.path)))
            .w_full()
            .h(frame::px(kFileRowHeight))
            .on_mouse_down(frame::MouseButton::Right,
                           cx.listener([index](Inspector& self, const frame::MouseDownEvent& e, frame::Window& w, Cx& icx) {
                             // Keeps the right click from also reaching the elements around the
                             // row.
                             icx.app().stop_propagation();
                             self.file_menu(index, e.position, w, icx);
                           }))
            .child(std::move(fr).on_click(std::move(click)))));
  }
  return out;
}

frame::AnyElement Inspector::files_header(const selected_commit::CommitChanges& commit, frame::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  frame::Div counts = file_counts(commit.changes, commit.counts_ready, theme);
  const bool tree = layout::Shared::current(cx.app()).files_as_tree;
  return frame::into_element(
      frame::h_flex()
          .id("files-header")
          .relative()
          .flex_none()
          .gap(frame::px(8))
          .pt(frame::px(16))
          .pr(frame::px(20))
          .pb(frame::px(8))
          .pl(frame::px(20))
          .child(frame::div().font_weight(frame::FontWeight::Semibold).child(frame::text("Files")))
          .child(std::move(counts))
          .child(frame::div().flex_1())
          .child(frame::div().flex_none().child(
              SegmentedControl("arrangement", {"List", "Tree"}, tree ? 1 : 0)
                  .on_select([](size_t index, frame::Window&, frame::App& app) {
                    // Segment 1 is Tree. Nothing is rebuilt here: the setting is part of the row
                    // model's key, so ensure_rows sees the difference at the next draw.
                    layout::Shared::set_files_as_tree(index == 1, app);
                  })))
          .child(layout::split(layout::LayoutSlot::Details, false, window, cx.app())
                     .absolute()
                     .top(frame::px(-4))
                     .left(frame::px(0))
                     .right(frame::px(0))));
}

void Inspector::set_integrate(frame::Entity<integrate::IntegrateActions> integrate, Cx& cx) {
  // Observes before the handle is moved into the member, since it is empty for use afterwards.
  // Assigning the subscription replaces the one for an earlier entity.
  integrate_observer_ = cx.observe(integrate, [](Inspector&, const auto&, Cx& c) { c.notify(); });
  integrate_ = std::move(integrate);
  cx.notify();
}

frame::AnyElement Inspector::back_row(frame::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const auto& status = handles_.repo.read(cx.app()).status();
  // Adds the four kinds of change, so 2 staged, 1 unstaged and 3 untracked with no conflicts give
  // 6. With no status yet it is 0, and status_read below tells back_row whether that number means
  // anything.
  const uint64_t n = status ? status->staged + status->unstaged + status->untracked + status->conflicted : 0;
  std::optional<Progress> progress;
  if (integrate_) {
    if (auto label = integrate::progress_label(*integrate_, cx.app())) progress = Progress{label->first, label->second};
  }
  const BackRow row = details_panel::back_row(n, progress, repo::status_read(status.get()));
  frame::Hsla dot = theme.text_faint;
  switch (row.dot) {
    case Dot::Faint: dot = theme.text_faint; break;
    case Dot::Warning: dot = theme.warning; break;
    case Dot::Danger: dot = theme.danger; break;
    case Dot::Success: dot = theme.success; break;
  }
  // The click handler holds its own copy of the selection handle, so it needs no reference to the
  // inspector. Setting the working changes there notifies the inspector, which then draws the
  // staging branch.
  auto selection = handles_.selection;
  auto el = frame::h_flex()
                .id("back-to-changes")
                .flex_none()
                .gap(frame::px(8))
                .h(frame::px(28))
                .px(frame::px(16))
                .border_b(1)
                .border_b_color(theme.border)
                .text_size(frame::px(12))
                .cursor_pointer()
                .hover([hover = theme.hover](frame::StyleRefinement s) { return std::move(s).bg(hover); })
                .on_click([selection](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                  selection.update(app, [](graph::Selection& s, frame::Context<graph::Selection>& scx) {
                    s.set(graph::WorkingChanges{}, scx);
                  });
                })
                .child(frame::div().flex_none().w(frame::px(13)).h(frame::px(13)).rounded(9999).border(1).border_dashed().border_color(dot))
                .child(frame::div().text_color(theme.text).font_weight(frame::FontWeight::Medium).child(
                    frame::text(frame::SharedString(row.title))));
  if (row.detail)
    el = std::move(el).child(frame::div().text_color(theme.text_muted).child(frame::text(frame::SharedString(*row.detail))));
  return frame::into_element(std::move(el)
                                 .child(frame::div().flex_1())
                                 .child(frame::h_flex()
                                            .flex_none()
                                            .h(frame::px(16))
                                            .px(frame::px(4))
                                            .rounded(6)
                                            .border(1)
                                            .border_color(theme.border_strong)
                                            .bg(theme.fill)
                                            .text_size(frame::px(11))
                                            .font_weight(frame::FontWeight::Medium)
                                            .text_color(theme.text_muted)
                                            .child(frame::text("Esc")))
                                 .child(Icon(zorv_ui::IconName::ChevronRight, 13, theme.text_faint)));
}

// Needs listed_body_ to be up to date already, since commit_details is given a pointer to it;
// commit_body sees to that first.
frame::Div Inspector::details_box(const selected_commit::CommitChanges& commit, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  auto details = frame::div()
                     .id("commit-details")
                     .border_b(1)
                     .border_b_color(theme.border)
                     .overflow_y_scroll()
                     .child(commit_details(commit, handles_, theme, cx.app(), &listed_body_));
  // A height set with the splitter is kept exactly, neither growing nor shrinking, and longer
  // details scroll inside it.
  if (auto height = details_height(layout::Shared::current(cx.app()).size(layout::LayoutSlot::Details)))
    return std::move(details).flex_none().h(frame::px(*height));
  // Its natural height, unless that leaves the files too little: a commit's labels can fill
  // screens, and a long message body too.
  return std::move(details).flex_grow(0).flex_shrink(1).min_h(frame::px(0));
}

// Draws the part below the back row according to the pane state. The states without a loaded
// commit return from the switch, so the code after it can rely on having one.
frame::AnyElement Inspector::commit_body(frame::Window& window, Cx& cx) {
  const auto& inspection = handles_.inspection.read(cx.app());
  const PaneState state = pane_state(handles_.selection.read(cx.app()).value(), inspection);
  // A long body is kept as a list only while its commit is shown.
  if (state == PaneState::DetailsOnly || state == PaneState::Loaded) {
    listed_body_.show(inspection.commit_changes());
  } else {
    listed_body_.clear();
  }
  switch (state) {
    case PaneState::WorkingChanges:
    case PaneState::NoCommit: return frame::into_element(empty("No commit selected"));
    case PaneState::Loading: return frame::into_element(centred_spinner());
    case PaneState::Failed:
      // With its cause: which object could not be read, and why.
      return frame::into_element(
          empty("Could not read the commit", zorv_base::message_chain((*inspection.commit_changes())->outcome.error())));
    // The details are there but the files are not. The spinner takes the files' place with the
    // same minimum height, which limits how far the layout jumps when they arrive.
    case PaneState::DetailsOnly:
      return frame::into_element(frame::v_flex()
                                     .size_full()
                                     .child(details_box(*selected_commit::loaded(**inspection.commit_changes()), cx))
                                     .child(centred_spinner().min_h(frame::px(kFilesMinHeight))));
    case PaneState::Loaded: break;
  }
  // Keep the loaded value alive for this frame: the rows read it.
  const auto value = inspection.commit_changes();
  const selected_commit::CommitChanges& commit = *selected_commit::loaded(*value);
  // Has to come before the list is built below, which takes its row count from visible_.
  ensure_rows(commit, cx.app());

  frame::Div details = details_box(commit, cx);
  auto column = frame::v_flex()
                    .id("inspector-commit")
                    .size_full()
                    .on_drag_move<layout::SlotDrag>([](const frame::DragMoveEvent<layout::SlotDrag>& e, frame::Window&,
                                                       frame::App& app) {
                      // Drags of other splitters arrive with the same payload type and must not
                      // change this one's height.
                      if (e.payload.slot != layout::LayoutSlot::Details) return;
                      // The new height is the pointer's distance from the column's top, and the
                      // bound leaves 240 for the files, equal to kFilesMinHeight. With the top at
                      // 100, the pointer at 350 and a column 700 high, it asks for 250 with a
                      // bound of 460.
                      layout::Shared::resize_slot(layout::LayoutSlot::Details, e.event.position.y - e.bounds.top(),
                                                  e.bounds.size.height - 240, app);
                    })
                    .child(std::move(details))
                    .child(files_header(commit, window, cx));
  if (commit.changes.empty())
    return frame::into_element(std::move(column).child(empty("No changes").min_h(frame::px(kFilesMinHeight))));

  auto weak = cx.weak_entity();
  // The list calls back for rows after this function has returned, hence the weak handle. If the
  // update does not run, the callback returns no rows.
  auto list = zorv_ui::components::virtual_list::virtual_list(
                  "files", list_, visible_ ? visible_->size() : 0, kFileRowHeight,
                  [weak](frame::RowRange range, frame::Window& w, frame::App& app) {
                    frame::Elements rows;
                    (void)weak.update(app, [&](Inspector& self, Cx& icx) { rows = self.file_rows(range, w, icx); });
                    return rows;
                  })
                  .flex_1()
                  .w_full();
  // Focus and key context sit on this box, so the row keys belong to the file list and not to the
  // whole panel. It is not built for a commit without changes.
  auto file_list =
      frame::div()
          .id("file-list")
          .track_focus(focus_)
          .key_context("FileList")
          .flex()
          .flex_col()
          .flex_1()
          .min_h(frame::px(kFilesMinHeight))
          .px(frame::px(8))
          .on_action<commands::inspector::NextRow>(
              cx.listener([](Inspector& self, const auto&, frame::Window&, Cx& icx) { self.step_row(true, icx); }))
          .on_action<commands::inspector::PreviousRow>(
              cx.listener([](Inspector& self, const auto&, frame::Window&, Cx& icx) { self.step_row(false, icx); }))
          .on_action<commands::inspector::OpenFolder>(
              cx.listener([](Inspector& self, const auto&, frame::Window&, Cx& icx) { self.folder_key(true, icx); }))
          .on_action<commands::inspector::CloseFolder>(
              cx.listener([](Inspector& self, const auto&, frame::Window&, Cx& icx) { self.folder_key(false, icx); }))
          .on_action<commands::inspector::OpenRow>(
              cx.listener([](Inspector& self, const auto&, frame::Window&, Cx& icx) { self.open_row(icx); }))
          .child(std::move(list));
  return frame::into_element(std::move(column).child(std::move(file_list)));
}

frame::AnyElement Inspector::render(frame::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const bool working = std::holds_alternative<graph::WorkingChanges>(handles_.selection.read(cx.app()).value());
  // The file actions on the root work on the file whose menu was opened last, not on the keyboard
  // row, and do nothing before a menu has set one.
  auto root =
      frame::v_flex()
          .id("inspector")
          .size_full()
          .bg(theme.panel)
          .border_l(1)
          .border_l_color(theme.border)
          .on_action<commands::inspector::OpenDiff>(cx.listener([](Inspector& self, const auto&, frame::Window&,
                                                                   Cx& icx) {
            if (auto t = self.menu_target_file(icx.app()))
              self.handles_.inspection.update(icx.app(),
                                              [&](selected_commit::Inspection& i, selected_commit::Inspection::Cx& c) {
                                                i.open_index(t->second, c);
                                              });
          }))
          .on_action<commands::inspector::CopyPath>(
              cx.listener([](Inspector& self, const auto&, frame::Window&, Cx& icx) {
                if (auto t = self.menu_target_file(icx.app()))
                  icx.app().write_to_clipboard(frame::ClipboardItem::plain(t->first.path));
              }))
          .on_action<commands::inspector::OpenInEditor>(
              cx.listener([](Inspector& self, const auto&, frame::Window&, Cx& icx) { self.open_in(0, icx.app()); }))
          .on_action<commands::inspector::ShowInFinder>(
              cx.listener([](Inspector& self, const auto&, frame::Window&, Cx& icx) { self.open_in(2, icx.app()); }));
  if (working) {
    // commit_body is not called in this branch, so a long body from the commit shown before has to
    // be let go here.
    listed_body_.clear();
    auto body = frame::div().flex().flex_col().flex_1().min_h(frame::px(0));
    // An operation's banner goes above the staging view, and is shown even when no staging view
    // has been set.
    if (integrate_) {
      if (auto banner = integrate::inspector_banner(*integrate_, cx.app())) body = std::move(body).child(std::move(*banner));
    }
    if (staging_) {
      body = std::move(body).child(staging_.into_element());
    } else {
      body = std::move(body).child(empty("No uncommitted changes"));
    }
    root = std::move(root).child(std::move(body));
  } else {
    root = std::move(root)
               .child(back_row(window, cx))
               .child(frame::div().flex().flex_col().flex_1().min_h(frame::px(0)).child(commit_body(window, cx)));
  }
  // Added as the last child, after the content of either branch, so it comes on top in the drawing
  // order.
  if (auto overlay = menu_.render()) root = std::move(root).child(std::move(*overlay));
  return frame::into_element(std::move(root));
}

}  // namespace zorv_app::details_panel
