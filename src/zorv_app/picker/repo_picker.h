#pragma once

// The repository picker: the window's switcher between the active profile's repositories and
// between profiles. One entity, made by the main window, drawn over it while open; closing
// keeps the entity and drops only what that opening held.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "frame/app.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/subscription.h"
#include "zorv_app/picker/picker_model.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/virtual_list.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::repo_picker {

inline constexpr float kRowHeight = 32;
inline constexpr size_t kVisibleRows = 10;

struct LoadedRepo {
  std::filesystem::path path;
  frame::Entity<repo::OpenRepo> repo;
};

enum class RepoPickerEvent : uint8_t { AddRequested = 0, CloneRequested = 1, Dismissed = 2 };

// The branch of a loaded repository, else the short id of its detached HEAD when the history
// holds it.
std::optional<std::string> head_text(const repo::OpenRepo& repo);

class RepoPicker {
 public:
  using Cx = frame::Context<RepoPicker>;

  RepoPicker(frame::Entity<profiles::Profiles> profiles, Cx& cx);

  bool is_open() const { return open_.has_value(); }
  void open(std::vector<LoadedRepo> loaded, frame::Window& window, Cx& cx);
  void refresh_open_repos(std::vector<LoadedRepo> loaded, frame::Window& window, Cx& cx);
  void focus(frame::Window& window, Cx& cx);
  void close(bool restore_focus, frame::Window& window, Cx& cx);
  void activate(PickerTarget target, frame::Window& window, Cx& cx);
  void hover(PickerTarget target, Cx& cx);
  void open_row(size_t index, frame::Window& window, Cx& cx);
  void open_row_menu(size_t index, frame::Point<float> position, frame::Window& window, Cx& cx);
  void move_selection(bool forward, Cx& cx);
  // The profile list open with its first profile highlighted (the "profiles" start screen).
  void show_profile_list(Cx& cx);
  // Escape: closes the profile list when it is open, else the picker.
  void escape(frame::Window& window, Cx& cx);
  std::vector<PickerTarget> targets(frame::App& app) const;

  // Only while open.
  std::optional<PickerTarget> selection() const { return open_ ? std::optional(open_->selection) : std::nullopt; }
  const ShownRows& rows() const;
  bool profile_list_open() const { return open_ && open_->profile_list_open; }
  const frame::Entity<zorv_ui::text_field::TextField>& filter() const { return filter_; }
  uint64_t open_count() const { return open_count_; }

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  struct Open {
    PickerTarget selection;
    std::vector<LoadedRepo> loaded;
    std::vector<frame::Subscription> loaded_observers;
    ShownRows rows;
    // The rows before the filter, while nothing they are built from has notified since.
    std::shared_ptr<const SortedRows> sorted;
    // With `sorted`: the current repository is one that no profile lists; when the active one
    // does not but another does, the first such profile's name.
    bool current_in_no_profile = false;
    std::string current_elsewhere;
    std::optional<frame::FocusHandle> saved_focus;
    bool profile_list_open = false;
    bool profile_switched = false;
  };

  // The sorted rows' sources changed: built again, then filtered.
  void rebuild_rows(Cx& cx);
  // The filter's text changed: the kept sorted rows filtered again.
  void arrange(Cx& cx);
  void filter_changed(Cx& cx);
  void select_default();
  void observe_loaded(Cx& cx);
  // What render is built of: the list of repositories (or what says there are none), the profile
  // list beside the picker, and the layer over the window that holds them and takes its keys.
  // The rows from `first` on.
  frame::AnyElement repo_list(size_t first, Cx& cx);
  // The first row is the current repository, which the active profile does not list: it is
  // drawn apart, above the profile's.
  bool first_row_apart() const;
  frame::AnyElement profile_list(const profiles::Profiles& model, Cx& cx);
  frame::Div picker_layer(Cx& cx);
  frame::AnyElement row_element(size_t index, frame::Window& window, Cx& cx);
  frame::AnyElement fixed_item(frame::ElementId id, frame::SharedString label, zorv_ui::IconName icon,
                               PickerTarget target, std::optional<frame::SharedString> hint, Cx& cx);

  frame::Entity<profiles::Profiles> profiles_;
  frame::Entity<zorv_ui::text_field::TextField> filter_;
  zorv_ui::components::virtual_list::VirtualListState list_state_;
  zorv_ui::components::menu::MenuAtPointer menu_;
  std::optional<Open> open_;
  std::string last_query_;
  frame::Task<void> hover_task_;
  uint64_t open_count_ = 0;
  std::vector<frame::Subscription> subscriptions_;
};

}  // namespace zorv_app::repo_picker
