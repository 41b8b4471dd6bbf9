#pragma once

// Sidebar: the view down the main window's left side. One per window; the shell attaches it to
// the shown repository's entities. It owns the filter field, the keyboard selection, the rows
// (made by `sections`), the repository card and the open context menu, answers the keys of the
// context "Sidebar", turns typing on the list into filter text, and asks the shell through
// SidebarEvent to open the repository picker or to take the keyboard back.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/app.h"
#include "frame/focus.h"
#include "frame/list.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/items.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::sidebar {

using zorv_ui::components::menu::MenuItem;

enum class SidebarEvent : uint8_t { OpenRepoPicker, LeaveSidebar };

// Ref names to the graph rows that carry them, from one loaded history. The maps are filled
// at the first look-up, so that a history of many labels costs nothing here until an entry
// is clicked.
struct RefRowMaps {
  std::optional<uint64_t> history;  // the load number the maps are for
  bool filled = false;              // the maps hold that history's labels
  std::unordered_map<std::string, uint32_t> local;
  std::unordered_map<std::string, uint32_t> remote;
  std::unordered_map<std::string, uint32_t> tags;

  // Makes the maps for `history` (or none); false when they were already for it.
  bool refresh(const zorv_git::loader::History* history);
  // The row of a ref in `history`, the one the maps are for.
  std::optional<uint32_t> find(RefKind kind, const std::string& name, const zorv_git::loader::History& history);
};

// What the rows of an attached repository call: its ref, stash and worktree menus and the
// checkout of a ref by a double click. An empty function offers nothing.
struct SidebarActions {
  std::function<std::vector<MenuItem>(RefKind kind, const std::string& name, frame::App& app)> ref_menu;
  std::function<std::vector<MenuItem>(const zorv_git::Oid& stash, frame::App& app)> stash_menu;
  std::function<std::vector<MenuItem>(const std::filesystem::path& worktree, frame::App& app)> worktree_menu;
  std::function<void(RefKind kind, const std::string& name, frame::Window& window, frame::App& app)> checkout_ref;
  // A ref row wrapped so that it drags onto other refs and takes their drops.
  std::function<frame::AnyElement(frame::ElementId id, RefKind kind, const std::string& name, frame::AnyElement row,
                                  frame::App& app)>
      drag_ref;
};

struct SidebarRepo {
  frame::Entity<repo::OpenRepo> repo;
  frame::Entity<graph::Selection> selection;
  frame::Entity<RepoRefs> refs;
  SidebarActions actions;
};

class Sidebar {
 public:
  using Cx = frame::Context<Sidebar>;
  static constexpr float kRowHeight = 28;
  static constexpr std::chrono::milliseconds kFoldAnimation{240};

  Sidebar(frame::Entity<profiles::Profiles> profiles, frame::Window& window, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);

  // Attaches the shown repository, or detaches with none.
  void show_repo(std::optional<SidebarRepo> repo, Cx& cx);
  void focus_filter(frame::Window& window, Cx& cx);
  // The filter field holds the keyboard or any text (spaces count).
  bool filter_active(const frame::Window& window, frame::App& app) const;

  // ---- Keys
  void move_selection(bool forward, Cx& cx);
  void expand_or_collapse(bool open, Cx& cx);
  void activate(Cx& cx);
  void dismiss(frame::Window& window, Cx& cx);
  // A key press on the list; true when it typed into the filter.
  bool type_on_list(const frame::KeyDownEvent& event, frame::Window& window, Cx& cx);

  // ---- Rows
  void rebuild_rows(Cx& cx);
  void toggle_fold(const SectionKey& key, Cx& cx);
  void select_target(const EntryTarget& target, Cx& cx);
  void click_entry(size_t index, uint32_t clicks, frame::Window& window, Cx& cx);
  void show_entry_menu(const EntryTarget& target, frame::Point<float> position, frame::Window& window, Cx& cx);
  void open_menu(std::vector<MenuItem> items, frame::Point<float> position, frame::Window& window, Cx& cx);

  const SidebarRows& rows() const { return rows_; }
  std::optional<size_t> selected() const { return selected_; }
  const RepoCard& card() const { return card_; }
  const frame::FocusHandle& focus_handle() const { return focus_; }
  const frame::Entity<zorv_ui::text_field::TextField>& filter() const { return filter_; }
  const frame::ListState& list_state() const { return list_; }
  const zorv_ui::components::menu::MenuAtPointer& menu() const { return menu_; }
  const std::optional<SidebarRepo>& repo() const { return repo_; }

 private:
  struct LastFold {
    std::string id;
    std::chrono::steady_clock::time_point at;
    uint64_t generation = 0;
  };

  void on_filter_changed(Cx& cx);
  void on_repo_changed(Cx& cx);
  frame::AnyElement render_row(size_t index, frame::Window& window, Cx& cx);
  frame::AnyElement render_card(frame::Window& window, Cx& cx);
  std::optional<uint64_t> fold_animation(const SectionKey& key, frame::App& app) const;
  void reveal(std::optional<size_t> row);
  // A click on a row gives the list the keyboard.
  void take_keyboard(frame::Window& window) const;

  frame::Entity<profiles::Profiles> profiles_;
  frame::Entity<zorv_ui::text_field::TextField> filter_;
  std::string filter_text_;
  frame::FocusHandle focus_;
  std::optional<size_t> selected_;
  SidebarRows rows_;
  frame::ListState list_{0};
  RepoCard card_;
  std::optional<LastFold> last_fold_;
  uint64_t fold_generation_ = 0;
  zorv_ui::components::menu::MenuAtPointer menu_;
  std::optional<SidebarRepo> repo_;
  RefRowMaps maps_;
  std::vector<frame::Subscription> repo_observers_;
  std::vector<frame::Subscription> subscriptions_;
};

}  // namespace zorv_app::sidebar
