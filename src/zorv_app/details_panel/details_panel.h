#pragma once

// Inspector: the right-hand panel. For a commit (a commit row or a stash) it shows the commit's
// details above its changed files as a list or a folder tree; for the working changes, the
// staging panel. A back row above a commit leads back to the working changes. It loads
// nothing: the Inspection does, and the pane draws whatever state that load is in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/focus.h"
#include "zorv_app/details_panel/commit_details.h"
#include "zorv_app/file_tree/file_tree.h"
#include "zorv_app/integrate/integrate_actions.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::details_panel {

class Inspector {
 public:
  using Cx = frame::Context<Inspector>;
  // Opens a repository-relative path in the editor (kind 0) or shows it in the file manager (2).
  using OpenIn = std::function<void(uint8_t kind, const std::string& path, frame::App& app)>;

  static frame::Entity<Inspector> create(frame::App& app, DetailsHandles handles, OpenIn open_in = {});
  Inspector(DetailsHandles handles, OpenIn open_in, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);

  void set_staging_view(frame::AnyView view) { staging_ = std::move(view); }
  // The operation in progress names the back row and brings the bisect banner.
  void set_integrate(frame::Entity<integrate::IntegrateActions> integrate, Cx& cx);
  void set_explore_alive(std::function<bool(frame::App&)> alive) { explore_alive_ = std::move(alive); }
  // Opens a file's history (mode 1) or blame (2) at a commit in the explore view.
  using ExploreOpen = std::function<void(uint8_t mode, const zorv_git::Oid& commit, const std::string& path, frame::App&)>;
  void set_explore_open(ExploreOpen open) { explore_open_ = std::move(open); }

  void toggle_folder(size_t row, bool recursive, Cx& cx);
  void step_row(bool next, Cx& cx);
  void folder_key(bool open, Cx& cx);
  void open_row(Cx& cx);
  void file_menu(size_t index, frame::Point<float> position, frame::Window& window, Cx& cx);
  std::optional<std::pair<selected_commit::ChangedFile, size_t>> menu_target_file(frame::App& app) const;
  void open_in(uint8_t kind, frame::App& app) const;

  const DetailsHandles& handles() const { return handles_; }
  const frame::FocusHandle& focus_handle() const { return focus_; }
  std::optional<size_t> keyboard_row() const { return keyboard_row_; }
  const std::shared_ptr<const std::vector<uint64_t>>& visible_rows() const { return visible_; }
  const std::shared_ptr<const file_tree::FileTree>& rows() const { return tree_; }
  bool menu_open() const { return menu_.is_open(); }
  const ListedBody& listed_body() const { return listed_body_; }

 private:
  struct ModelKey {
    zorv_git::Oid id;
    uint64_t parent = 0;
    bool tree = false;
    bool operator==(const ModelKey&) const = default;
  };
  void ensure_rows(const selected_commit::CommitChanges& commit, frame::App& app);
  void refresh_visible();
  void select_row(size_t row);
  void click_row(size_t row, bool recursive_toggle, frame::Window& window, Cx& cx);
  frame::Elements file_rows(frame::RowRange range, frame::Window& window, Cx& cx);
  frame::AnyElement files_header(const selected_commit::CommitChanges& commit, frame::Window& window, Cx& cx);
  frame::AnyElement back_row(frame::Window& window, Cx& cx);
  // The details block in its box: the stored height, else its own as far as the files leave room.
  frame::Div details_box(const selected_commit::CommitChanges& commit, Cx& cx);
  frame::AnyElement commit_body(frame::Window& window, Cx& cx);

  DetailsHandles handles_;
  OpenIn open_in_;
  frame::FocusHandle focus_;
  zorv_ui::components::virtual_list::VirtualListState list_;
  std::optional<ModelKey> key_;  // none: no row model
  std::shared_ptr<const file_tree::FileTree> tree_;
  std::shared_ptr<const std::vector<uint64_t>> visible_;
  std::optional<size_t> keyboard_row_;
  std::map<zorv_git::Oid, std::set<std::string>> closed_;
  ListedBody listed_body_;
  std::optional<size_t> menu_target_;
  zorv_ui::components::menu::MenuAtPointer menu_;
  frame::AnyView staging_;
  std::optional<frame::Entity<integrate::IntegrateActions>> integrate_;
  frame::Subscription integrate_observer_;
  std::function<bool(frame::App&)> explore_alive_;
  ExploreOpen explore_open_;
  std::vector<frame::Subscription> observers_;
};

}  // namespace zorv_app::details_panel
