/*
 * Draws the sidebar (repository card, filter field, foldable list of refs, settings button) and
 * turns keys and clicks on it into selections, folds and menus. Changes to the profiles, the shown
 * repository, its refs or the filter text reach rebuild_rows through observers; it recomputes the
 * card and splices only the changed rows into the list. Rendering then reads the stored card and
 * rows. Input mostly flows the other way: a fold is written to the profiles, a chosen entry to the
 * graph's selection, typed text to the filter field, and the rows follow from the notifications.
 * The selection is a plain row index, so it has to be reseated whenever the rows change.
 */
#include "zorv_app/sidebar/sidebar_view.h"

#include <fmt/format.h>

#include "frame/canvas.h"
#include "frame/div.h"
#include "frame/input_handler.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/open_in/open_in_run.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_app/sidebar/keys.h"
#include "zorv_app/updates/updater.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/rows.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::sidebar {

namespace {

namespace act = zorv_app::commands;
using frame::px;
using zorv_ui::components::rows::Disclosure;
using zorv_ui::components::rows::RepoRow;
using zorv_ui::components::rows::SectionHeader;
using zorv_ui::components::rows::SidebarRow;
using zorv_ui::text_field::TextField;
using zorv_ui::theme::Theme;

// Unpacks 0xRRGGBB into channels from 0 to 1 with full opacity: 0xFF8000 gives red 1.0, green
// about 0.502 and blue 0. Bits above the lowest 24 are masked away.
frame::Hsla accent_colour(uint32_t rgb) {
  frame::Rgba c{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
  return frame::Hsla::from_rgba(c);
}

// Packs in the order accent_colour unpacks, so the two must change together. Red 0x12, green 0x34
// and blue 0x56 become 0x123456.
uint32_t rgb_of(const zorv_store::profile::Rgb& c) {
  return (static_cast<uint32_t>(c.red) << 16) | (static_cast<uint32_t>(c.green) << 8) | c.blue;
}

// Falls back in steps: the branch name, then the short id of the commit on the head row for a
// history without a current branch, then an empty string when neither is known.
std::string head_of(const zorv_git::loader::History& history) {
  if (history.current_branch) return *history.current_branch;
  if (history.head_row) {
    if (auto id = history.id_of(history.rows[*history.head_row])) return std::string(repo::short_id(*id).view());
  }
  return {};
}

// While the list holds the keyboard it takes text input, so that the platform reports the
// text a key press types; the key-down listener turns that into the filter. Text that reaches
// the handler itself (typed on before the filter field drew its own) goes to the field's end.
class ListTyping final : public frame::InputHandler {
 public:
  explicit ListTyping(frame::Entity<TextField> filter) : filter_(std::move(filter)) {}
  // The list has no text of its own, so the queries below answer with empty or absent values; only
  // replace_text_in_range changes anything.
  std::optional<frame::Utf16Selection> selected_text_range(bool, frame::Window&, frame::App&) override {
    return frame::Utf16Selection{};
  }
  std::optional<frame::Utf16Range> marked_text_range(frame::Window&, frame::App&) override { return std::nullopt; }
  std::optional<std::string> text_for_range(frame::Utf16Range, std::optional<frame::Utf16Range>& adjusted,
                                            frame::Window&, frame::App&) override {
    adjusted = frame::Utf16Range{};
    return std::string();
  }
  // The range is ignored because it cannot refer to text in the list. The new text is appended to
  // what the field holds by now: "fe" followed by "a" gives "fea".
  void replace_text_in_range(std::optional<frame::Utf16Range>, std::string_view text, frame::Window&,
                             frame::App& app) override {
    filter_.update(app, [&](TextField& f, TextField::Cx& fcx) { f.set_text(f.text() + std::string(text), fcx); });
  }
  // Text still being composed is dropped; it enters the filter only when it comes in through
  // replace_text_in_range.
  void replace_and_mark_text_in_range(std::optional<frame::Utf16Range>, std::string_view,
                                      std::optional<frame::Utf16Range>, frame::Window&, frame::App&) override {}
  void unmark_text(frame::Window&, frame::App&) override {}
  std::optional<frame::Bounds> bounds_for_range(frame::Utf16Range, frame::Window&, frame::App&) override {
    return std::nullopt;
  }
  std::optional<size_t> character_index_for_point(frame::Point<float>, frame::Window&, frame::App&) override {
    return std::nullopt;
  }

 private:
  frame::Entity<TextField> filter_;
};

}  // namespace

// The load number stands for the whole history, and no history counts as a state of its own. Going
// from load 4 to load 5 empties the maps and returns true; a second call with load 5 returns false
// and keeps them. Nothing is filled here, so a load in which no ref is looked up costs no walk
// over its refs.
bool RefRowMaps::refresh(const zorv_git::loader::History* h) {
  const std::optional<uint64_t> id = h ? std::optional<uint64_t>(h->load_number) : std::nullopt;
  if (history == id) return false;
  local.clear();
  remote.clear();
  tags.clear();
  history = id;
  filled = false;
  return true;
}

// The first lookup after a refresh fills all three maps, later ones reuse them. The history passed
// in must therefore be the one last given to refresh: the filled flag does not notice a different
// one, and rows of the old load would be returned. select_target compares the load numbers before
// calling. Separate maps keep a tag and a branch of the same name apart.
std::optional<uint32_t> RefRowMaps::find(RefKind kind, const std::string& name, const zorv_git::loader::History& h) {
  if (kind == RefKind::Head) return std::nullopt;
  if (!filled) {
    // Set before the walk and regardless of what it finds, so a history without refs is not walked
    // again on each lookup.
    filled = true;
    for (const auto& [row, refs] : h.row_refs) {
      for (const auto& ref : refs) {
        switch (ref.kind) {
          case RefKind::LocalBranch: local[ref.name] = row; break;
          case RefKind::RemoteBranch: remote[ref.name] = row; break;
          case RefKind::Tag: tags[ref.name] = row; break;
          case RefKind::Head: break;
        }
      }
    }
  }
  // Head has already returned above; otherwise it would fall through to the tags.
  const auto* map = kind == RefKind::LocalBranch ? &local : kind == RefKind::RemoteBranch ? &remote : &tags;
  auto found = map->find(name);
  if (found == map->end()) return std::nullopt;
  return found->second;
}

// The filter field is created first because the subscriptions and the final rebuild_rows read it.
// The callbacks registered on the window hold the sidebar weakly, so they neither keep it alive
// nor act on it once it is gone.
Sidebar::Sidebar(frame::Entity<profiles::Profiles> profiles, frame::Window& window, Cx& cx)
    : profiles_(std::move(profiles)), focus_(cx.focus_handle()) {
  filter_ = cx.new_entity<TextField>([](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder("Filter");
    return field;
  });
  subscriptions_.push_back(cx.observe(profiles_, [](Sidebar& s, const auto&, Cx& c) { s.rebuild_rows(c); }));
  // Fires for both gaining and losing activation; only gaining it refreshes the probes, from which
  // the card takes its recorded head.
  subscriptions_.push_back(window.observe_activation([weak = cx.weak_entity(), profiles = profiles_](
                                                         frame::Window& w, frame::App& app) {
    if (!w.is_window_active() || !weak.upgrade()) return;
    profiles.update(app, [](profiles::Profiles& p, profiles::Profiles::Cx& pcx) { p.refresh_probes(pcx); });
  }));
  subscriptions_.push_back(cx.observe(filter_, [](Sidebar& s, const auto&, Cx& c) { s.on_filter_changed(c); }));
  // Whether the field is drawn depends on its focus, and losing focus changes neither its text nor
  // the rows. Without this repaint an empty field would stay on screen after the focus had left.
  subscriptions_.push_back(
      window.on_blur(filter_.read(cx.app()).focus_handle(), [weak = cx.weak_entity()](frame::Window&, frame::App& app) {
        (void)weak.update(app, [](Sidebar&, Cx& c) { c.notify(); });
      }));
  // The banner follows the updater's state; the launch creates the updater before any window.
  if (auto updater = updates::Updater::global(cx.app()))
    subscriptions_.push_back(cx.observe(*updater, [](Sidebar&, const auto&, Cx& c) { c.notify(); }));
  // The observers report later changes only, so the first rows and card have to be built here.
  rebuild_rows(cx);
}

// Passing no repository empties the view. The old observers go first, so that a late change in the
// previous repository cannot rebuild rows for the new one, and the maps are reset because load
// numbers of two repositories are not comparable.
void Sidebar::show_repo(std::optional<SidebarRepo> repo, Cx& cx) {
  repo_observers_.clear();
  maps_ = RefRowMaps{};
  repo_ = std::move(repo);
  if (repo_) {
    repo_observers_.push_back(cx.observe(repo_->repo, [](Sidebar& s, const auto&, Cx& c) { s.on_repo_changed(c); }));
    repo_observers_.push_back(cx.observe(repo_->refs, [](Sidebar& s, const auto&, Cx& c) { s.rebuild_rows(c); }));
    // Records the load already shown, so the next notification with the same history is not taken
    // for a new load by on_repo_changed.
    maps_.refresh(repo_->repo.read(cx.app()).history());
  }
  rebuild_rows(cx);
}

// An empty field stays visible while it has the focus, and a filled one stays visible without it.
// render uses this to draw the field and dismiss to choose between clearing the filter and
// leaving.
bool Sidebar::filter_active(const frame::Window& window, frame::App& app) const {
  const TextField& field = filter_.read(app);
  return field.focus_handle().is_focused(window) || !field.text().empty();
}

// The notify is what brings the field on screen: it is drawn only while filter_active holds, which
// the new focus has just made true.
void Sidebar::focus_filter(frame::Window& window, Cx& cx) {
  const frame::FocusHandle& handle = filter_.read(cx.app()).focus_handle();
  if (!handle.is_focused(window)) handle.focus(window);
  cx.notify();
}

void Sidebar::on_filter_changed(Cx& cx) {
  const std::string& text = filter_.read(cx.app()).text();
  // The field can notify without a change of text. Such a call only repaints; going on would throw
  // away the selection the user has made since.
  if (text == filter_text_) {
    cx.notify();
    return;
  }
  filter_text_ = text;
  rebuild_rows(cx);
  // Prefers the first entry, so that activating right after typing acts on a match and not on the
  // header above it. For header, folder, entry this picks row 2; with headers alone the second
  // loop picks row 0.
  selected_.reset();
  for (size_t i = 0; i < rows().size() && !selected_; ++i)
    if (rows().is_entry(i)) selected_ = i;
  for (size_t i = 0; i < rows().size() && !selected_; ++i)
    if (rows().selectable(i)) selected_ = i;
  // With nothing selected the list goes back to its top; reveal ignores row 0 when the list is
  // empty.
  reveal(selected_ ? selected_ : std::optional<size_t>(0));
  cx.notify();
}

void Sidebar::take_keyboard(frame::Window& window) const {
  if (!focus_.is_focused(window)) focus_.focus(window);
}

void Sidebar::reveal(std::optional<size_t> row) {
  if (row && *row < list_.item_count()) list_.scroll_to_reveal_item(*row);
}

// When no row can be selected the old selection is left as it is and nothing is redrawn.
void Sidebar::move_selection(bool forward, Cx& cx) {
  auto next = step_selection(rows(), selected_, forward);
  if (!next) return;
  selected_ = next;
  reveal(next);
  cx.notify();
}

// fold_step decides and this carries it out. Collapsing an open folder toggles it, collapsing an
// entry inside it selects the folder, and a step that holds neither changes nothing. The toggle
// branch needs no notify here, because the change comes back through the observer of the profiles.
void Sidebar::expand_or_collapse(bool open, Cx& cx) {
  FoldStep step = fold_step(rows(), selected_, open);
  if (const auto* toggle = std::get_if<ToggleFold>(&step)) {
    toggle_fold(toggle->key, cx);
  } else if (const auto* select = std::get_if<SelectRow>(&step)) {
    selected_ = select->row;
    reveal(selected_);
    cx.notify();
  }
}

void Sidebar::activate(Cx& cx) {
  if (!selected_ || *selected_ >= rows().size()) return;
  // A copy, so the key or target used below does not point into rows_, which a fold causes to be
  // rebuilt.
  const SidebarItem row = rows().row(*selected_);
  if (const auto* header = std::get_if<item::Header>(&row)) {
    toggle_fold(header->key, cx);
  } else if (const auto* folder = std::get_if<item::Folder>(&row)) {
    toggle_fold(folder->key, cx);
  } else if (const auto* entry = std::get_if<item::Entry>(&row)) {
    // An entry without a target can be selected but does nothing when activated.
    if (!std::holds_alternative<std::monostate>(entry->target)) select_target(EntryTarget(entry->target), cx);
  }
}

// Works in two stages. With "feat" in the field the first call empties it and gives the keyboard
// back to the list; filter_active is then false, so a second call emits LeaveSidebar.
void Sidebar::dismiss(frame::Window& window, Cx& cx) {
  if (!filter_active(window, cx.app())) {
    cx.emit(SidebarEvent::LeaveSidebar);
    return;
  }
  filter_.update(cx.app(), [](TextField& f, TextField::Cx& fcx) { f.set_text("", fcx); });
  if (!focus_.is_focused(window)) focus_.focus(window);
  cx.notify();
}

// Acts only while the list itself has the focus. The typed text replaces the old filter: with
// "feat" still in the field, typing "m" on the list leaves "m". Focus then moves to the field so
// that further typing goes there. A true result makes the key listener in render stop the event.
bool Sidebar::type_on_list(const frame::KeyDownEvent& event, frame::Window& window, Cx& cx) {
  if (!focus_.is_focused(window)) return false;
  auto typed = typed_filter(event.keystroke);
  if (!typed) return false;
  filter_.update(cx.app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(*typed, fcx); });
  filter_.read(cx.app()).focus_handle().focus(window);
  cx.notify();
  return true;
}

// Safe to call for any change, since it compares with what is shown and repaints only on a
// difference. The card is settled before the rows because of the early return for unchanged rows.
void Sidebar::rebuild_rows(Cx& cx) {
  const profiles::Profiles& profiles = profiles_.read(cx.app());
  // Holds the snapshot alive while the raw refs pointer is in use, and is handed to rows_ at the
  // end. Until a first read has been published it stays null, so the inputs carry no refs.
  std::shared_ptr<const RefsSnapshot> owned;
  const RefsSnapshot* refs = nullptr;
  const zorv_git::loader::History* history = nullptr;
  if (repo_) {
    const RepoRefs& r = repo_->refs.read(cx.app());
    if (r.loaded()) owned = r.state()->snapshot;
    refs = owned.get();
    history = repo_->repo.read(cx.app()).history();
  }
  SidebarInputs in;
  in.filter = filter_.read(cx.app()).text();
  in.refs = refs;
  in.collapsed = &profiles.collapsed_sections();
  in.notice = profiles.notice();

  CardInputs card;
  card.path = profiles.current_repo();
  if (card.path) {
    const auto active = profiles.active();
    auto shown = active;
    // Without an active profile the first one stands in, so the card still gets an accent and a
    // listed state. With no profiles at all both keep their defaults.
    if (!shown && profiles.snapshot() && !profiles.snapshot()->profiles.empty())
      shown = profiles.snapshot()->profiles.front();
    if (shown) {
      card.profile_accent = rgb_of(shown->accent);
      card.listed = shown->repo_position(*card.path).has_value();
    }
    // The refs and the history are the shown repository's only when it is the current one.
    const bool ours = repo_ && zorv_git::refs_view::same_path(repo_->repo.read(cx.app()).path(), *card.path);
    if (ours) {
      card.refs = refs;
      if (history) card.history_head = head_of(*history);
    }
    // A detached head is cut to seven characters, "0123456789ab" to "0123456"; a branch name is
    // kept whole.
    if (auto probe = profiles.probe_of(*card.path); probe && probe->head) {
      const auto& head = *probe->head;
      card.recorded_head = head.detached ? head.name.substr(0, 7) : head.name;
    }
    if (auto owner = profiles.owner_elsewhere(*card.path)) card.owner_elsewhere = owner->name;
  }
  RepoCard next_card = repo_card(card);
  // Repaints on its own account: a new accent or head can change the card while the rows stay the
  // same, and the return below would then skip the last notify.
  if (!(next_card == card_)) {
    card_ = std::move(next_card);
    cx.notify();
  }
  const Splice splice = rows_.update(in, std::move(owned));
  // The splice replaces old rows from begin up to, not including, end with count new ones. Equal
  // bounds with a count above zero are an insertion, so both conditions are needed to mean no
  // change.
  if (splice.begin == splice.end && splice.count == 0) return;  // the same rows
  // Read before the splice, which can move the scroll position. A list that was at its top is put
  // back there, so rows inserted at the start come into view.
  const bool at_top = list_.logical_scroll_top() == frame::ListOffset{};
  // The list wants a length and not an end: begin 3, end 5 and count 4 become 3, 2, 4.
  list_.splice(splice.begin, splice.end - splice.begin, splice.count);
  if (at_top) list_.scroll_to({});
  // rows() is already the new set while selected_ is still an index into the old one, so this has
  // to follow the update.
  selected_ = reseat_selection(rows(), selected_);
  cx.notify();
}

// A notification with the same load number ends here, which keeps other repository changes from
// causing a refs read. After a new load the rows and card are rebuilt at once with the refs at
// hand; the requested read arrives later through the refs observer and rebuilds them again.
void Sidebar::on_repo_changed(Cx& cx) {
  if (!repo_) return;
  if (!maps_.refresh(repo_->repo.read(cx.app()).history())) return;
  repo_->refs.read(cx.app()).request(1);
  rebuild_rows(cx);
}

// The fold is stored in the profiles and the rows change only when their observer runs. The stamp
// is set before that update, so the redraw it causes already finds the animation. The generation
// grows with each toggle, which tells two quick turns of one section apart.
void Sidebar::toggle_fold(const SectionKey& key, Cx& cx) {
  std::string id = key.fold_id();
  ++fold_generation_;
  last_fold_ = LastFold{id, cx.app().clock().now(), fold_generation_};
  profiles_.update(cx.app(), [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) {
    p.toggle_collapsed_section(id, pcx);
  });
}

// Only the latest fold is remembered, so folding a second section ends the animation of the first.
// An elapsed time equal to kFoldAnimation already counts as over.
std::optional<uint64_t> Sidebar::fold_animation(const SectionKey& key, frame::App& app) const {
  // The app's clock, which also times the turn itself.
  if (!last_fold_ || app.clock().now() - last_fold_->at >= kFoldAnimation) return std::nullopt;
  if (last_fold_->id != key.fold_id()) return std::nullopt;
  return last_fold_->generation;
}

// A stash is selected by its id alone, even before a history is loaded. Refs and worktrees have to
// be resolved to a row of the current history; when that fails the graph's selection stays as it
// was.
void Sidebar::select_target(const EntryTarget& target, Cx& cx) {
  if (!repo_) return;
  auto set = [&](graph::SelectionValue value) {
    repo_->selection.update(cx.app(), [&](graph::Selection& s, auto& scx) { s.set(std::move(value), scx); });
  };
  if (const auto* stash = std::get_if<StashTarget>(&target)) {
    set(graph::SelectedStash{stash->id});
    return;
  }
  const zorv_git::loader::History* history = repo_->repo.read(cx.app()).history();
  if (history == nullptr) return;
  // The history can be newer than the maps until on_repo_changed has run. The name lookup is then
  // skipped and the row is found by commit id.
  const bool maps_fit = maps_.history == history->load_number;
  std::optional<uint32_t> row;
  if (const auto* ref = std::get_if<RefTarget>(&target)) {
    if (maps_fit) row = maps_.find(ref->kind, ref->name, *history);
    if (!row) row = history->row_of(ref->id);
  } else if (const auto* worktree = std::get_if<WorktreeTarget>(&target)) {
    // A worktree without a branch selects nothing, although it has a tip.
    if (!worktree->branch) return;
    if (maps_fit) row = maps_.find(RefKind::LocalBranch, *worktree->branch, *history);
    if (!row) row = history->row_of(worktree->tip);
  } else {
    return;
  }
  // A row at or beyond row_count is not selected, even if a lookup returned it.
  if (!row || *row >= history->row_count) return;
  auto id = history->id_of(history->rows[*row]);
  if (!id) return;
  set(graph::SelectedCommit{history->load_number, *id, *row});
}

// The index was captured when the row was drawn, so the rows may have changed since; an index past
// the end or one that now holds another kind of row is ignored.
void Sidebar::click_entry(size_t index, uint32_t clicks, frame::Window& window, Cx& cx) {
  if (index >= rows().size()) return;
  const SidebarItem row = rows().row(index);
  const auto* entry = std::get_if<item::Entry>(&row);
  if (entry == nullptr) return;
  selected_ = index;
  take_keyboard(window);
  const EntryTarget target = entry->target;
  if (!std::holds_alternative<std::monostate>(target)) select_target(target, cx);
  // Checkout comes on top of the selection already made, from the second click on, and for refs
  // only. A double click on a stash or worktree just selects it again.
  if (clicks >= 2 && repo_ && repo_->actions.checkout_ref) {
    if (const auto* ref = std::get_if<RefTarget>(&target)) repo_->actions.checkout_ref(ref->kind, ref->name, window, cx.app());
  }
  cx.notify();
}

void Sidebar::show_entry_menu(const EntryTarget& target, frame::Point<float> position, frame::Window& window, Cx& cx) {
  if (!repo_) return;
  std::vector<MenuItem> items;
  const SidebarActions& actions = repo_->actions;
  // The menu providers are optional. With none set for the target the list stays empty and no menu
  // opens.
  if (const auto* ref = std::get_if<RefTarget>(&target)) {
    if (actions.ref_menu) items = actions.ref_menu(ref->kind, ref->name, cx.app());
  } else if (const auto* stash = std::get_if<StashTarget>(&target)) {
    if (actions.stash_menu) items = actions.stash_menu(stash->id, cx.app());
  } else if (const auto* worktree = std::get_if<WorktreeTarget>(&target)) {
    const auto& current = profiles_.read(cx.app()).current_repo();
    const bool open_now = current && zorv_git::refs_view::same_path(*current, worktree->path);
    // The action owns its path and profiles handle, so it still works if the rows change while the
    // menu is open. A repository already in the profiles is opened; an unknown one is added.
    MenuItem open = MenuItem::make_action(
        "Open worktree", [profiles = profiles_, path = worktree->path](frame::Window&, frame::App& app) {
          profiles.update(app, [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) {
            if (p.has_repo(path))
              p.set_open_repo(path, pcx);
            else
              p.add_repos({path}, pcx);
          });
        });
    // The worktree that is already open keeps its item, but greyed out and without an action.
    if (open_now) {
      open.disabled = true;
      open.action = nullptr;
    }
    items.push_back(std::move(open));
    if (actions.worktree_menu)
      for (auto& item : actions.worktree_menu(worktree->path, cx.app())) items.push_back(std::move(item));
  }
  if (items.empty()) return;
  open_menu(std::move(items), position, window, cx);
}

void Sidebar::open_menu(std::vector<MenuItem> items, frame::Point<float> position, frame::Window& window, Cx& cx) {
  menu_.open_at(std::move(items), position, window, cx.app(), cx.entity_id());
  cx.notify();
}

frame::AnyElement Sidebar::render_row(size_t index, frame::Window& window, Cx& cx) {
  if (index >= rows().size()) return frame::into_element(frame::div());
  const SidebarItem row = rows().row(index);
  const bool keyboard = focus_.is_focused(window);
  // The selection survives a loss of focus but is highlighted only while the list has the
  // keyboard.
  const bool chosen = selected_ == index && keyboard;
  auto weak = cx.weak_entity();
  // Builds the click handler for headers and folders. The key is copied, so the section drawn is
  // the one folded even if its index has shifted. The row is selected before the fold, so that the
  // rebuild can carry the selection over to the new rows.
  auto fold_click = [weak, index](const SectionKey& key) {
    return [weak, index, key](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](Sidebar& s, Cx& c) {
        s.selected_ = index;
        s.take_keyboard(w);
        s.toggle_fold(key, c);
        c.notify();
      });
    };
  };
  if (const auto* header = std::get_if<item::Header>(&row)) {
    SectionHeader h;
    h.id = frame::ElementId("header", index);
    h.label = header->title;
    h.open = header->open;
    h.animation = fold_animation(header->key, cx.app());
    h.flags.active = chosen;
    return frame::into_element(std::move(h).count(header->count).on_click(fold_click(header->key)).render(window, cx.app()));
  }
  if (const auto* folder = std::get_if<item::Folder>(&row)) {
    SidebarRow r;
    r.id = frame::ElementId("folder", index);
    r.leading = Disclosure{fold_animation(folder->key, cx.app()), folder->open};
    r.label = folder->label;
    r.count = frame::SharedString(std::to_string(folder->count));
    r.depth = folder->depth;
    r.flags.active = chosen;
    return frame::into_element(std::move(r).on_click(fold_click(folder->key)).render(window, cx.app()));
  }
  if (const auto* entry = std::get_if<item::Entry>(&row)) {
    SidebarRow r;
    r.id = frame::ElementId("entry", index);
    r.leading = entry->icon;
    r.label = entry->label;
    r.tooltip = entry->title;
    r.count = entry->detail;
    r.depth = entry->depth;
    r.current = entry->current;
    r.cut_at_end = std::holds_alternative<StashTarget>(entry->target);
    r.flags.active = chosen;
    auto element = std::move(r)
                       .on_click([weak, index](const frame::ClickEvent& e, frame::Window& w, frame::App& app) {
                         (void)weak.update(app, [&](Sidebar& s, Cx& c) { s.click_entry(index, e.click_count(), w, c); });
                       })
                       .render(window, cx.app());
    // Entries without a target, and rows drawn with no repository, get no context menu.
    if (!std::holds_alternative<std::monostate>(entry->target) && repo_) {
      element = std::move(element).on_mouse_down(
          frame::MouseButton::Right,
          [weak, target = entry->target](const frame::MouseDownEvent& e, frame::Window& w, frame::App& app) {
            (void)weak.update(app, [&](Sidebar& s, Cx& c) { s.show_entry_menu(target, e.position, w, c); });
          });
    }
    // The drag wrapper goes around the finished row, so the click and right-click handlers above
    // are part of what it wraps.
    const auto* ref = std::get_if<RefTarget>(&entry->target);
    if (ref && repo_ && repo_->actions.drag_ref)
      return repo_->actions.drag_ref(frame::ElementId("branch-drag", index), ref->kind, ref->name,
                                     frame::into_element(std::move(element)), cx.app());
    return frame::into_element(std::move(element));
  }
  if (std::holds_alternative<item::Gap>(row)) return frame::into_element(frame::div().h(px(8)).flex_none());
  const Theme& theme = Theme::global(cx.app());
  auto line = frame::div().px(px(8)).py(px(6)).text_size(px(12)).text_color(theme.text_faint);
  if (const auto* hint = std::get_if<item::Hint>(&row)) return frame::into_element(std::move(line).child(hint->text));
  // The other kinds of row have returned by now. A new kind must be handled above this line, or
  // std::get throws.
  const auto& notice = std::get<item::Notice>(row);
  return frame::into_element(std::move(line).id("notice").child(notice.text).on_click(
      [profiles = profiles_](const frame::ClickEvent&, frame::Window&, frame::App& app) {
        profiles.update(app, [](profiles::Profiles& p, profiles::Profiles::Cx& pcx) { p.clear_notice(pcx); });
      }));
}

frame::AnyElement Sidebar::render_card(frame::Window& window, Cx& cx) {
  auto weak = cx.weak_entity();
  RepoRow row;
  row.id = "repo-card";
  if (!card_.path) {
    row.name = "Open a repository";
  } else {
    row.name = frame::SharedString(card_.title);
    if (card_.detail) row.detail = frame::SharedString(*card_.detail);
    if (card_.accent) row.accent = accent_colour(*card_.accent);
  }
  row.click = [weak](const frame::ClickEvent&, frame::Window&, frame::App& app) {
    (void)weak.update(app, [](Sidebar&, Cx& c) { c.emit(SidebarEvent::OpenRepoPicker); });
  };
  auto area = frame::div().id("repo-card-area").flex_none().px(px(8)).child(std::move(row).render(window, cx.app()));
  // Added only with a path, which is why the handler can dereference it. The card is copied, so
  // the menu is about the repository that was drawn and not one that became current since.
  if (card_.path) {
    area = std::move(area).on_mouse_down(
        frame::MouseButton::Right,
        [weak, profiles = profiles_, card = card_](const frame::MouseDownEvent& e, frame::Window& w, frame::App& app) {
          auto items = open_in::repo_menu_items(profiles, *card.path, card.listed, app);
          if (!items || items->empty()) return;
          (void)weak.update(app, [&](Sidebar& s, Cx& c) { s.open_menu(std::move(*items), e.position, w, c); });
        });
  }
  return frame::into_element(std::move(area));
}

// Stacks the card, the key-handling area with filter and list, an optional update banner and the
// settings row. Only the middle part grows; min_h(0) lets it shrink below its content so the list
// scrolls and does not push the rest out.
frame::AnyElement Sidebar::render(frame::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  auto weak = cx.weak_entity();
  auto hint = commands::shortcut_text("settings.open", cx.app());
  frame::SharedString tooltip(hint ? fmt::format("Settings ({})", *hint) : std::string("Settings"));

  auto keyboard = frame::div()
                      .id("sidebar-rows")
                      .flex()
                      .flex_col()
                      .flex_1()
                      .min_h(px(0))
                      .key_context("Sidebar")
                      .track_focus(focus_)
                      .on_action<act::sidebar::SelectNext>(
                          cx.listener([](Sidebar& s, const auto&, frame::Window&, Cx& c) { s.move_selection(true, c); }))
                      .on_action<act::sidebar::SelectPrevious>(
                          cx.listener([](Sidebar& s, const auto&, frame::Window&, Cx& c) { s.move_selection(false, c); }))
                      .on_action<act::sidebar::Expand>(
                          cx.listener([](Sidebar& s, const auto&, frame::Window&, Cx& c) { s.expand_or_collapse(true, c); }))
                      .on_action<act::sidebar::Collapse>(cx.listener(
                          [](Sidebar& s, const auto&, frame::Window&, Cx& c) { s.expand_or_collapse(false, c); }))
                      .on_action<act::sidebar::Dismiss>(
                          cx.listener([](Sidebar& s, const auto&, frame::Window& w, Cx& c) { s.dismiss(w, c); }))
                      .on_action<act::sidebar::Activate>(
                          cx.listener([](Sidebar& s, const auto&, frame::Window&, Cx& c) { s.activate(c); }))
                      .on_key_down([weak](const frame::KeyDownEvent& e, frame::Window& w, frame::App& app) {
                        // Stays false if the sidebar is gone, and the event then travels on.
                        bool typed = false;
                        (void)weak.update(app, [&](Sidebar& s, Cx& c) { typed = s.type_on_list(e, w, c); });
                        if (typed) app.stop_propagation();
                      })
                      .child(frame::canvas([focus = focus_, filter = filter_](const frame::Bounds&, frame::Window& w,
                                                                              frame::App&) {
                               // Offered only while the list has the focus, so it does not stand
                               // in for the filter field's own input handling.
                               if (focus.is_focused(w))
                                 w.handle_input(focus, frame::ArenaBox<frame::InputHandler>::make<ListTyping>(filter));
                             }).absolute().size(px(0)));
  if (filter_active(window, cx.app())) {
    keyboard = std::move(keyboard).child(
        frame::div().id("sidebar-filter").flex_none().px(px(8)).pt(px(8)).child(
            frame::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(px(8))
                .h(px(28))
                .px(px(8))
                .rounded(6)
                .border(1)
                .border_color(theme.border_strong)
                .bg(theme.field)
                .child(zorv_ui::components::Icon(zorv_ui::IconName::Search, 15, theme.text_faint))
                .child(frame::div().flex_1().min_w(px(0)).h_full().child(filter_))));
  }
  keyboard = std::move(keyboard).child(
      frame::div().flex_1().min_h(px(0)).px(px(8)).pt(px(8)).child(
          frame::list(list_, [weak](size_t index, frame::Window& w, frame::App& app) {
            // An empty element is returned if the sidebar no longer exists, since the list needs
            // one for each index.
            frame::AnyElement out = frame::into_element(frame::div());
            (void)weak.update(app, [&](Sidebar& s, Cx& c) { out = s.render_row(index, w, c); });
            return out;
          }).size_full()));

  auto settings = zorv_ui::components::controls::Button("open-settings", "")
                      .icon(zorv_ui::IconName::Sliders)
                      .tooltip(std::move(tooltip))
                      .on_click([](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                        w.dispatch_action(frame::Action(act::zorv::OpenSettings::action_type()), app);
                      })
                      .to_element();
  auto root = frame::div()
                  .id("sidebar-view")
                  .flex()
                  .flex_col()
                  .size_full()
                  .pt(px(44))
                  .child(render_card(window, cx))
                  .child(std::move(keyboard));
  if (auto banner = updates::Updater::render_banner(cx.app()))
    root = std::move(root).child(frame::div().id("update-banner").flex_none().px(px(16)).pt(px(12)).child(std::move(*banner)));
  root = std::move(root).child(frame::div()
                             .flex()
                             .flex_row()
                             .items_center()
                             .gap(px(8))
                             .flex_none()
                             .px(px(16))
                             .py(px(12))
                             .child(frame::div().flex_1().min_w(px(0)))
                             .child(std::move(settings)));
  // Added last, after the content it belongs over.
  if (auto overlay = menu_.render()) root = std::move(root).child(std::move(*overlay));
  return frame::into_element(std::move(root));
}

}  // namespace zorv_app::sidebar
