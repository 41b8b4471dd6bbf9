#include "zorv_app/shell/shell.h"

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/paths/paths.h"
#include "zorv_app/shell/panel_layout.h"
#include "zorv_base/log.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::shell {

namespace {

constexpr std::string_view kTarget = "zorv_app::shell";
constexpr std::string_view kProductName = "Lorvandel";
namespace actions = commands;

// The launch options of a repository opened after start-up: no repository named, no
// benchmark, started now.
startup::Args later_args() {
  startup::Args args;
  args.started = startup::Clock::now();
  return args;
}

bool failed_to_load(const OpenRepo& repo) { return !repo.history_loaded() && repo.history_error() != nullptr; }

}  // namespace

Shell::Shell(Cx& cx, frame::Window& window, frame::Entity<Profiles> profiles, std::optional<PendingRepo> early,
             const startup::Args& args)
    : window_id_(window.id()), profiles_(std::move(profiles)), focus_(cx.focus_handle()) {
  subscriptions_.push_back(cx.subscribe<CurrentRepoChanged>(
      profiles_, [](Shell& self, const frame::Entity<Profiles>&, const CurrentRepoChanged&, Cx& scx) {
        scx.app().update_window(self.window_id_, [&](frame::Window& w, frame::App&) {
          self.activate(std::nullopt, later_args(), w, scx);
        });
      }));
  std::optional<zorv_store::store::Store> store = profiles_.read(cx.app()).store();
  palette_ = cx.new_entity<palette::Palette>(
      [&](palette::Palette::Cx& pcx) { return palette::Palette(pcx, store); });
  activate(std::move(early), args, window, cx);
}

void Shell::activate(std::optional<PendingRepo> early, const startup::Args& args, frame::Window& window, Cx& cx) {
  std::optional<std::filesystem::path> current = profiles_.read(cx.app()).current_repo();
  repo_shown_ = false;
  if (current) {
    auto at = repos_.find(*current);
    if (at && !failed_to_load(repos_[*at].value.repo.read(cx.app()))) {
      repos_.move_to_front(*at);
      early.reset();
    } else {
      RepoViews views = open_repo_views(*current, std::move(early), args, window, cx);
      std::filesystem::path path = views.repo.read(cx.app()).path();
      if (auto displaced = repos_.insert(std::move(path), std::move(views))) {
        ZORV_DEBUG(kTarget, "repo no longer kept loaded",
                   zorv_base::log::display("repo", displaced->repo.read(cx.app()).name().str()));
      }
    }
    repo_shown_ = true;
  }
  if (const RepoViews* views = shown()) {
    if (views->repo.update(cx.app(), [](OpenRepo& r, auto&) { return r.refresh_if_unwatched(); })) {
      // The refs model rereads its refs here once the window has one.
    }
    views->focus_main_pane(window, cx.app());
    window.set_title(views->repo.read(cx.app()).name().view());
  } else {
    if (window.is_window_active()) focus_.focus(window);
    window.set_title(kProductName);
  }
  cx.notify();
}

RepoViews Shell::open_repo_views(const std::filesystem::path& path, std::optional<PendingRepo> early,
                                 const startup::Args& args, frame::Window& window, Cx& cx) {
  const Profiles& profiles = profiles_.read(cx.app());
  if (!early || !same_path(early->path, path)) {
    SavedRepo saved = saved_repo_state(profiles.store(), path);
    std::filesystem::path opened = profiles.store() ? saved.path : paths::canonicalize_or_keep(path);
    early = OpenRepo::open(profiles.workers(), opened, std::move(saved));
  }
  RepoViews views;
  views.repo = OpenRepo::create(cx.app(), std::move(*early));
  views.selection = cx.new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
  views.graph = cx.new_entity<HistoryListStandIn>(
      [&](HistoryListStandIn::Cx& gcx) { return HistoryListStandIn(gcx, views.repo, args); });
  (void)window;
  return views;
}

std::optional<std::pair<std::filesystem::path, frame::Entity<OpenRepo>>> Shell::repo_for_path(
    const std::filesystem::path& path) const {
  auto at = repos_.find(path);
  if (!at) return std::nullopt;
  return std::pair{repos_[*at].path, repos_[*at].value.repo};
}

void Shell::focus_root_if_idle(frame::Window& window, Cx& cx) {
  if (const RepoViews* views = shown()) {
    views->focus_main_pane(window, cx.app());
    return;
  }
  if (window.is_window_active() && !focus_.is_focused(window)) {
    focus_.focus(window);
    cx.notify();
  }
}

void Shell::toggle_palette(frame::Window& window, Cx& cx) {
  palette_.update(cx.app(), [&](palette::Palette& p, palette::Palette::Cx& pcx) {
    if (!p.is_open()) p.open(palette::command_entries(window, cx.app()), window, pcx);
  });
}

frame::AnyElement Shell::render(frame::Window& window, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const RepoViews* views = shown();
  PanelInputs inputs;
  inputs.repo_shown = views != nullptr;
  inputs.width = window.viewport_size().width;
  inputs.height = window.viewport_size().height;
  PanelSizes sizes = panel_sizes(inputs);

  auto root = frame::div()
                  .id("window-root")
                  .key_context("ZorvWindow")
                  .size_full()
                  .flex()
                  .flex_row()
                  .on_action<actions::zorv::TogglePalette>(
                      cx.listener([](Shell& self, const auto&, frame::Window& w, Cx& scx) { self.toggle_palette(w, scx); }))
                  .on_action<actions::zorv::CloseMainWindow>([](const auto&, frame::Window& w, frame::App& app) {
                    app.defer([id = w.id()](frame::App& a) { a.close_window(id); });
                  })
                  .child(frame::div().id("shell-focus").absolute().track_focus(focus_));

  if (sizes.sidebar_visible) {
    root = std::move(root).child(frame::div()
                                     .id("sidebar")
                                     .w(frame::px(sizes.sidebar_width))
                                     .h_full()
                                     .flex_none()
                                     .bg(theme.sidebar)
                                     .border_r(1)
                                     .border_r_color(theme.border));
  }

  auto centre = frame::div().id("centre").flex_1().min_w(frame::px(0)).h_full().flex().flex_col();
  if (views) {
    auto row = frame::div().flex_1().min_h(frame::px(0)).w_full().flex().flex_row().child(
        frame::div().id("centre-pane").flex_1().min_w(frame::px(0)).h_full().child(views->graph));
    if (sizes.inspector_shown) {
      row = std::move(row).child(frame::div()
                                     .id("inspector")
                                     .w(frame::px(sizes.inspector_width))
                                     .h_full()
                                     .flex_none()
                                     .bg(theme.panel)
                                     .border_l(1)
                                     .border_l_color(theme.border));
    }
    centre = std::move(centre)
                 .child(frame::div()
                            .id("top-bar")
                            .h(frame::px(kTopBarHeight))
                            .w_full()
                            .flex_none()
                            .border_b(1)
                            .border_b_color(theme.border))
                 .child(std::move(row));
  } else {
    centre = std::move(centre).child(frame::div().id("welcome").flex_1().w_full());
  }
  root = std::move(root).child(std::move(centre));

  return frame::into_element(frame::div()
                                 .id("shell")
                                 .size_full()
                                 .font_family("Geist")
                                 .text_size(frame::px(13))
                                 .line_height(frame::px(20))
                                 .text_color(theme.text)
                                 .bg(theme.background)
                                 .child(std::move(root))
                                 .child(palette_));
}

}  // namespace zorv_app::shell
