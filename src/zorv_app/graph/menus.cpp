/*
 * Assembles menu lists from the injected builders, the filter choices and the loaded history, and
 * shows them in the pane's one menu. A right click becomes a MenuTarget in open_row_menu,
 * row_menu_items turns the target into entries, and open_menu displays them; the palette reuses
 * the same pieces without opening anything. Sections are joined through with_section, so an empty
 * one leaves no stray separator. Rows are indices into one loaded history, so a stored row has to
 * be checked against the current load before use.
 */
#include "zorv_app/graph/menus.h"

#include <algorithm>
#include <utility>

#include "zorv_app/actions/deferred_handler.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/repo/short_id.h"

namespace zorv_app::graph {

// The builder is tested first because calling an empty std::function throws; the other wrappers do
// the same.
std::vector<MenuItem> MenuBuilders::commit(const zorv_git::Oid& id, const std::optional<zorv_git::Oid>& previous) const {
  return commit_menu ? commit_menu(id, previous) : std::vector<MenuItem>();
}

// `extra` is moved only when the builder is called, so the other branch still has it to return.
std::vector<MenuItem> MenuBuilders::ref(RefKind kind, const std::string& name, std::vector<MenuItem> extra) const {
  // Without the ref's own actions only what the graph adds remains.
  return ref_menu ? ref_menu(kind, name, std::move(extra)) : extra;
}

std::vector<MenuItem> MenuBuilders::stash(const zorv_git::Oid& id) const {
  return stash_menu ? stash_menu(id) : std::vector<MenuItem>();
}

std::optional<MenuItem> MenuBuilders::undo() const { return undo_item ? undo_item() : std::nullopt; }

// An empty side adds no separator, so calls can be chained without checking which sections hold
// anything.
std::vector<MenuItem> with_section(std::vector<MenuItem> list, std::vector<MenuItem> section) {
  if (!list.empty() && !section.empty()) list = zorv_ui::components::menu::with_separator(std::move(list));
  for (auto& item : section) list.push_back(std::move(item));
  return list;
}

// A submenu counts as one entry whatever it contains, since it takes one line in the list.
size_t entry_count(const std::vector<MenuItem>& items) {
  size_t n = 0;
  for (const auto& item : items) n += item.is_separator() ? 0 : 1;
  return n;
}

std::vector<MenuItem> fold_extra_refs(std::vector<MenuItem> items, size_t room) {
  constexpr size_t kMaxRefs = 4;
  if (items.size() <= std::min(room, kMaxRefs)) return items;
  // One place is given up for the submenu itself. Seven refs with room 5 keep 4 and fold 3; five
  // refs with room 3 keep 2 and fold 3. With room 0 or 1 the whole list is folded, and testing for
  // that first keeps room - 1 from wrapping around at 0.
  const size_t kept = room <= 1 ? 0 : std::min(room - 1, kMaxRefs);
  std::vector<MenuItem> rest(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(kept)),
                             std::make_move_iterator(items.end()));
  // The tail was moved from above, so these are emptied items being dropped.
  items.resize(kept);
  items.push_back(MenuItem::submenu("More refs", std::move(rest)));
  return items;
}

MenuItem filter_menu_item(frame::WeakEntity<GraphView> pane, std::string label, HistoryFilter filter) {
  // The action owns a copy of the filter taken when the menu is built, and a weak handle, so an
  // open menu does not keep the pane alive.
  return MenuItem::make_action(frame::SharedString(label), [pane, filter](frame::Window&, frame::App& app) {
    (void)pane.update(app, [&](GraphView& g, GraphView::Cx& cx) { g.apply_filter(filter, cx); });
  });
}

std::vector<MenuItem> filter_items(frame::WeakEntity<GraphView> pane, const std::vector<FilterChoice>& choices) {
  std::vector<MenuItem> out;
  out.reserve(choices.size());
  for (const FilterChoice& choice : choices) {
    // A choice that is no separator must hold a filter, as it is dereferenced unchecked.
    out.push_back(choice.is_separator() ? MenuItem::separator() : filter_menu_item(pane, choice.label, *choice.filter));
  }
  return out;
}

std::optional<MenuItem> ref_submenu(const MenuBuilders& builders, frame::WeakEntity<GraphView> pane,
                                    const HistoryFilter& filter, RefKind kind, const std::string& name) {
  // The filter choices travel as the builder's `extra`, so a ref still gets a submenu of them when
  // no ref builder is set.
  auto entries = builders.ref(kind, name, filter_items(pane, ref_filter_choices(filter, kind, name)));
  if (entries.empty()) return std::nullopt;
  MenuItem item = MenuItem::submenu(frame::SharedString(name), std::move(entries));
  // Every kind has its icon, so that the names of all the ref rows start at one edge.
  if (kind == RefKind::LocalBranch) item.icon = zorv_ui::IconName::Branch;
  if (kind == RefKind::RemoteBranch) item.icon = zorv_ui::IconName::Remote;
  if (kind == RefKind::Tag) item.icon = zorv_ui::IconName::Tag;
  return item;
}

}  // namespace zorv_app::graph

// ---- The pane's menus

namespace zorv_app::graph {

namespace {

// A row without refs is simply missing from the map; find leaves the shared history untouched and
// the caller gets an empty list.
std::vector<RowRef> row_refs(const History& history, uint32_t row) {
  auto it = history.row_refs.find(row);
  return it == history.row_refs.end() ? std::vector<RowRef>() : it->second;
}

}  // namespace

std::vector<MenuItem> GraphView::row_ref_items(const History& history, uint32_t row, frame::App& app) const {
  const HistoryFilter& filter = repo_.read(app).filter();
  std::vector<MenuItem> out;
  for (const RowRef& ref : row_refs(history, row)) {
    // A detached HEAD is no ref with entries of its own.
    if (ref.kind == RefKind::Head) continue;
    // Refs whose submenu came back empty are dropped here, so the later folding counts only
    // entries that will be shown.
    if (auto item = ref_submenu(builders_, this_, filter, ref.kind, ref.name)) out.push_back(std::move(*item));
  }
  return out;
}

MenuItem GraphView::view_submenu(std::vector<FilterChoice> extra, frame::App& app) const {
  // `extra` comes first, above a separator and the general choices; with no extra the general
  // choices stand alone.
  auto entries = with_section(filter_items(this_, extra),
                              filter_items(this_, filter_choices(repo_.read(app).filter(), {})));
  return MenuItem::submenu("View", std::move(entries));
}

std::vector<MenuItem> GraphView::row_menu_items(const MenuTarget& target, const History& history,
                                                const std::optional<Oid>& previous, frame::App& app) const {
  // The closing section shared by the targets other than a ref: Undo when there is one, then View,
  // so it is never empty.
  auto tail = [&] {
    std::vector<MenuItem> out;
    if (auto undo = builders_.undo()) out.push_back(std::move(*undo));
    out.push_back(view_submenu({}, app));
    return out;
  };
  if (const auto* c = std::get_if<CommitTarget>(&target)) {
    std::vector<MenuItem> items;
    if (auto id = commit_at(history, c->row)) items = builders_.commit(*id, previous);
    // Counts what is fixed in the menu: the commit's entries, Undo if offered, and 1 for View.
    // Refs may fill the rest up to 12, separators not counted. Six commit entries without Undo
    // make 7 and leave room 5.
    const size_t used = entry_count(items) + (builders_.undo() ? 1 : 0) + 1;
    // Both values are unsigned, so a menu already over 12 must give 0 rather than a wrapped
    // difference.
    const size_t room = used > 12 ? 0 : 12 - used;
    items = with_section(std::move(items), fold_extra_refs(row_ref_items(history, c->row, app), room));
    return with_section(std::move(items), tail());
  }
  if (const auto* r = std::get_if<RefTarget>(&target)) {
    std::vector<MenuItem> extra;
    if (auto id = commit_at(history, r->row)) {
      auto commit = builders_.commit(*id, previous);
      if (!commit.empty()) {
        extra.push_back(MenuItem::submenu(frame::SharedString("Commit " + std::string(repo::short_id(*id).view())),
                                          std::move(commit)));
      }
    }
    // View goes into the ref's extra section, led by the choices for this very ref. The tail is
    // not added here, so a ref menu gets Undo only if its builder supplies it.
    extra.push_back(view_submenu(ref_filter_choices(repo_.read(app).filter(), r->kind, r->name), app));
    return builders_.ref(r->kind, r->name, std::move(extra));
  }
  if (const auto* s = std::get_if<StashTarget>(&target)) return with_section(builders_.stash(s->id), tail());
  // Reached for the work-in-progress row and for a click that hit no item.
  return tail();
}

void GraphView::open_menu(std::vector<MenuItem> items, std::optional<size_t> submenu, frame::Point<float> position,
                          frame::Window& window, Cx& cx) {
  menu_.open_at(std::move(items), position, window, cx.app(), cx.entity_id());
  if (submenu) {
    // The path can be set only after open_at, since it applies to the menu just opened; `submenu`
    // is an index into the items passed in.
    if (auto menu = menu_.menu()) {
      menu->update(cx.app(), [&](zorv_ui::components::menu::ContextMenu& m, auto&) { m.set_open_path(0, true, *submenu); });
    }
  }
  cx.notify();
}

void GraphView::open_row_menu(frame::Window& window, frame::Point<float> position, Cx& cx) {
  auto history = current_history(cx.app());
  if (!history) return;
  std::optional<Oid> previous;
  // Read before select_item below replaces the selection, otherwise the commit menu would be given
  // the clicked commit as its own predecessor.
  if (const auto* c = std::get_if<SelectedCommit>(&selection_.read(cx.app()).value())) previous = c->id;
  const GraphListModel model = list_model(*history);
  std::optional<GraphItem> hit;
  if (auto index = list_.row_at(position)) hit = model.item_at(*index);
  if (hit) select_item(*hit, cx);
  // Taken and cleared whatever was hit, so an old press cannot turn a later right click into a ref
  // menu.
  std::optional<PressedLabel> pressed = std::exchange(*pressed_label_, std::nullopt);
  MenuTarget target;
  if (hit) {
    if (const auto* c = std::get_if<CommitItem>(&*hit)) {
      target = CommitTarget{c->row};
      if (pressed) {
        for (const RowRef& ref : row_refs(*history, c->row)) {
          // The pressed label counts only if this row carries a ref of the same kind and name;
          // otherwise the target stays the commit.
          if (ref.kind == pressed->kind && ref.name == pressed->name) target = RefTarget{ref.name, ref.kind, c->row};
        }
      }
    } else if (const auto* s = std::get_if<StashItem>(&*hit)) {
      // An index beyond the stashes leaves the target unset, which yields just the closing
      // section.
      if (s->index < model.stashes().size()) target = StashTarget{s->index, model.stashes()[s->index].id};
    } else {
      target = WipTarget{};
    }
  }
  open_menu(row_menu_items(target, *history, previous, cx.app()), std::nullopt, position, window, cx);
}

std::vector<MenuItem> GraphView::palette_items(frame::App& app) const {
  auto history = current_history(app);
  if (!history) return {};
  std::vector<MenuItem> commit;
  if (const auto* c = std::get_if<SelectedCommit>(&selection_.read(app).value());
      c && c->generation == history->load_number) {
    if (auto id = commit_at(*history, c->row)) commit = builders_.commit(*id, std::nullopt);
    commit = with_section(std::move(commit), row_ref_items(*history, c->row, app));
  }
  const HistoryFilter& filter = repo_.read(app).filter();
  // The graph's four filter commands are in the palette already.
  auto choices = drop_duplicate_choices(filter_choices(filter, {}),
                                        {show_everything(filter), toggle_current_branch(filter),
                                         toggle_remote_branches(filter), toggle_tags(filter)});
  return with_section(std::move(commit), filter_items(this_, choices));
}

// Returns false only while no history is loaded; true does not promise that a menu opened.
bool GraphView::show_ref_menu(bool ref_menu, frame::Window& window, Cx& cx) {
  auto history = current_history(cx.app());
  if (!history) return false;
  // The search for a labelled row stops after the first 1000 rows.
  const uint64_t rows = std::min<uint64_t>(history->row_count, 1000);
  for (uint32_t row = 0; row < rows; ++row) {
    auto refs = row_refs(*history, row);
    if (refs.empty()) continue;
    auto branch = std::find_if(refs.begin(), refs.end(), [](const RowRef& r) {
      return r.kind == RefKind::LocalBranch || r.kind == RefKind::RemoteBranch;
    });
    // The first row with refs decides: if it has no branch, later rows are not tried.
    if (branch == refs.end()) return true;
    MenuTarget target = CommitTarget{row};
    // The label of the submenu to open, which must match the text row_menu_items produces: the
    // branch name in a commit menu, "Commit" and the short id in a ref menu.
    std::string title = branch->name;
    if (ref_menu) {
      target = RefTarget{branch->name, branch->kind, row};
      if (auto id = commit_at(*history, row)) title = "Commit " + std::string(repo::short_id(*id).view());
    }
    auto items = row_menu_items(target, *history, std::nullopt, cx.app());
    // Stays empty when no top-level label matches, for example when the branch was folded into
    // "More refs"; the menu then opens without a submenu.
    std::optional<size_t> open;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].label.view() == title) open = i;
    }
    open_menu(std::move(items), open, {420, 140}, window, cx);
    return true;
  }
  return true;
}

void GraphView::open_header_menu(frame::Point<float> position, frame::Window& window, Cx& cx) {
  const columns::Choices& choices = cx.app().global<columns::Choices>();
  // Whether a column is shown depends on the pane's width as well as on the choices, so the check
  // marks need the current width.
  const float width = list_.viewport_size().width;
  std::vector<MenuItem> items;
  for (columns::Column column : columns::kColumns) {
    if (column == columns::Column::Message) {
      // Message keeps its place in the column order but gets no handler, since it cannot be
      // hidden.
      MenuItem message = MenuItem::make_action("Message");
      message.checked = true;
      message.detail = frame::SharedString("Always shown");
      items.push_back(std::move(message));
      continue;
    }
    const bool shown = choices.shown_in(column, width);
    MenuItem item = MenuItem::make_action(
        frame::SharedString(columns::header_label(column)),
        actions::deferred_menu_action(
            this_, [](GraphView& g, Cx& c, columns::Column col, bool on) { g.set_column_shown(col, on, c); }, column,
            shown));
    item.checked = shown;
    items.push_back(std::move(item));
  }
  items.push_back(MenuItem::separator());
  MenuItem reset = MenuItem::make_action(
      "Reset columns", actions::deferred_menu_action(this_, [](GraphView& g, Cx& c) { g.reset_columns(c); }));
  // Without a stored choice there is nothing to reset.
  reset.disabled = !choices.any_stored();
  items.push_back(std::move(reset));
  open_menu(std::move(items), std::nullopt, position, window, cx);
}

}  // namespace zorv_app::graph
