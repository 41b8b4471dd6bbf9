#pragma once

// The staging panel: the unstaged and the staged changes of an open repository as two lists
// of file or folder rows, with their Stage, Unstage and Discard buttons, a change's context
// menu, and the commit box below. It changes nothing itself: every request goes to the
// staging actions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/focus.h"
#include "zorv_app/changes/panel_model.h"
#include "zorv_app/changes/staging_actions.h"
#include "zorv_app/changes/staging_texts.h"
#include "zorv_app/open_in/open_in_run.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::changes {

inline constexpr float kPanelRowHeight = 28;

// The staging side's share of the lists area: the layout record's per-mille, 500 unset,
// held within 200..800.
float unstaged_share(std::optional<uint32_t> per_mille);

class StagingPanel {
 public:
  using Cx = frame::Context<StagingPanel>;

  static frame::Entity<StagingPanel> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                            frame::Entity<StagingActions> staging);

  // Drawn below the lists; none until the commit box exists.
  void set_commit_box(frame::AnyView view, Cx& cx);
  // The change menu's "Open in editor" and "Show in file manager" open through it.
  void set_open_in(open_in::OpenInContext context) { open_in_ = std::move(context); }

  const PanelModel& model() const { return model_; }
  const frame::FocusHandle& focus_handle() const { return focus_; }
  const zorv_ui::components::menu::MenuAtPointer& menu() const { return menu_; }

  void rebuild_rows(frame::App& app);
  void select_row(size_t row, Cx& cx);
  void select_change(const StatusEntry& entry, Cx& cx);
  void toggle_staged(Cx& cx);
  void toggle_folder_staged(uint8_t section, size_t node, Cx& cx);
  void select_next(Cx& cx);
  void select_previous(Cx& cx);
  void folder_key(bool open, Cx& cx);
  void click_folder(const std::string& key, uint8_t section, size_t node, bool alt, frame::Window& window, Cx& cx);
  void click_change(const StatusEntry& entry, bool shown, frame::Window& window, Cx& cx);
  void show_more(Cx& cx);
  void deploy_menu(const StatusEntry& change, frame::Point<float> position, frame::Window& window, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  StagingPanel(frame::Entity<repo::OpenRepo> repo, frame::Entity<StagingActions> staging, frame::FocusHandle focus);

  void apply(PanelIntent intent, Cx& cx);
  frame::Elements render_rows(size_t start, size_t end, frame::Window& window, Cx& cx);
  frame::AnyElement render_row(const PanelRow& row, frame::Window& window, Cx& cx);
  frame::AnyElement header_row(uint8_t section, frame::Window& window, Cx& cx);
  frame::AnyElement entry_row(const PanelRow& row, frame::Window& window, Cx& cx);
  frame::AnyElement more_changes_row(Cx& cx);

  PanelModel model_;
  frame::FocusHandle focus_;
  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<StagingActions> staging_;
  std::optional<frame::AnyView> commit_box_;
  zorv_ui::components::virtual_list::VirtualListState unstaged_list_;
  zorv_ui::components::virtual_list::VirtualListState staged_list_;
  zorv_ui::components::menu::MenuAtPointer menu_;
  std::optional<open_in::OpenInContext> open_in_;
  std::vector<frame::Subscription> observations_;
};

}  // namespace zorv_app::changes
