/*
 * Looks for a newer version in a feed, prepares it in the background and starts an install script
 * on request or when the app quits. Updater::init creates the entity, the hourly task, the quit
 * hook and the two actions. check asks the feed on a worker, on_check_result turns the answer into
 * a state, and where the app can be replaced it starts a preparation that ends in on_prepared. The
 * prompts and the banner are drawn from that state, and task_ keeps a second check from starting
 * while one is under way.
 */
#include "zorv_app/updates/updater.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "frame/div.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/updates/can_write_beside.h"
#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/theme/theme.h"
#include "zorv_update/net/curl.h"

namespace zorv_app::updates {

namespace {

constexpr std::string_view kTarget = "zorv_app::update";
constexpr std::string_view kProductName = "Lorvandel";
using zorv_base::log::display;
using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;

// Gives the entity a type of its own, by which Updater::global finds it among the app's globals.
struct UpdaterGlobal {
  frame::Entity<Updater> entity;
};

// Seconds from `then` to `now`, exactly (the difference of two 64-bit times fits 64 unsigned
// bits when `then` is not later); none when `then` lies in the future.
std::optional<uint64_t> elapsed(int64_t now, int64_t then) {
  if (then > now) return std::nullopt;
  // Subtracting as unsigned gives the right distance across zero: for now 5 and then -3 the result
  // wraps round to 8, where a signed difference of far-apart times could overflow.
  return static_cast<uint64_t>(now) - static_cast<uint64_t>(then);
}

// With no recorded time there is nothing to wait for. A time in the future also counts as waited,
// so a clock that was set back can't hold up the checks until it catches up. The limit itself is
// enough: with 100, a gap of 99 still waits and 100 does not.
bool waited(int64_t now, std::optional<int64_t> then, uint64_t limit) {
  if (!then) return true;
  auto gone = elapsed(now, *then);
  return !gone || *gone >= limit;
}

int64_t wall_clock_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void window_prompt(const PromptText& text, frame::App& app) {
  std::vector<frame::WindowHandle> windows = app.windows();
  if (windows.empty()) return;
  // The first window stands in when none is active. With no window at all the prompt is dropped.
  frame::WindowId target = windows.front().id();
  for (const auto& handle : windows) {
    bool active = false;
    app.update_window(handle.id(), [&](frame::Window& w, frame::App&) { active = w.is_window_active(); });
    if (active) {
      target = handle.id();
      break;
    }
  }
  app.update_window(target, [&](frame::Window& w, frame::App& a) {
    auto answer = w.prompt(frame::PromptLevel::Info, frame::SharedString(text.message),
                           frame::SharedString(text.detail), {frame::SharedString("OK")});
    // The answer is awaited and ignored.
    a.spawn([answer = std::move(answer)](frame::AsyncApp) mutable -> frame::Task<void> { (void)co_await answer; })
        .detach();
  });
}

std::string version_text(const UpdateState& state) {
  return std::visit(
      [](const auto& s) -> std::string {
        // The branch has to be chosen at compile time, because Idle has no version and s.version
        // would not compile for it.
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, Idle>) {
          return {};
        } else {
          return s.version.text();
        }
      },
      state);
}

}  // namespace

// Both waits must be over: a recent failure holds back the next check even when the last good one
// is long past. A good check clears the failure time, so after it just the normal interval counts.
bool automatic_check_due(int64_t now, const UpdateChecks& checks) {
  return waited(now, checks.failed, kRetryAfterFailure) && waited(now, checks.checked, kCheckInterval);
}

// An address that is unset, empty or not valid UTF-8 gives the built-in feed.
std::string feed_address(const char* from_env) {
  if (from_env && *from_env && zorv_base::is_valid_utf8(from_env)) return from_env;
  return std::string(kDefaultFeed);
}

// Blocks on the network, so it runs on a worker. Each way to fail comes back as text that can be
// shown to the user as it is.
std::expected<CheckOutcome, std::string> check_feed(const std::string& address, const Version& running) {
  namespace net = zorv_update::net;
  auto response = net::run(net::command(address, "15"), address);
  if (!response) return std::unexpected(response.error().message());
  if (response->status != 200) return std::unexpected(fmt::format("the update feed answered {}", response->status));
  auto feed = zorv_update::parse_feed(response->body, address);
  if (!feed) return std::unexpected(feed.error().message());
  // Strictly newer: a feed with the running version or an older one counts as up to date, so the
  // app never goes back a version.
  if (feed->version > running) return CheckOutcome{*feed};
  return CheckOutcome{UpToDate{}};
}

// Idle gives no prompt. A manual check made while a first check is still waiting for its answer
// therefore shows nothing.
std::optional<PromptText> status_prompt(const UpdateState& state) {
  const std::string version = version_text(state);
  if (std::holds_alternative<Downloading>(state)) {
    return PromptText{fmt::format("{} {} is downloading", kProductName, version),
                      "When it's ready, Restart to update appears in the sidebar."};
  }
  if (std::holds_alternative<Ready>(state)) {
    return PromptText{fmt::format("{} {} is ready", kProductName, version),
                      "Choose Restart to update in the sidebar, or quit to install it."};
  }
  if (std::holds_alternative<Available>(state)) {
    return PromptText{
        fmt::format("{} {} is out", kProductName, version),
        fmt::format("{} can't replace itself where it is installed. Download the new version from the sidebar.",
                    kProductName)};
  }
  return std::nullopt;
}

UpdaterHooks default_hooks() {
  UpdaterHooks hooks;
  hooks.bundle = [] { return zorv_update::install::app_bundle(); };
  hooks.now = wall_clock_seconds;
  hooks.prompt = window_prompt;
  return hooks;
}

frame::Entity<Updater> Updater::init(std::optional<zorv_store::store::Dirs> dirs, zorv_git::RepoWorkers workers,
                                     frame::App& app, UpdaterHooks hooks) {
  std::optional<std::filesystem::path> bundle;
  // Without folders for its files the bundle isn't looked up either. app_ then stays empty, and
  // check ends at its first test. This has to come before the hooks are moved into the entity
  // below.
  if (dirs && hooks.bundle) bundle = hooks.bundle();
  std::string feed = feed_address(std::getenv("ZORV_UPDATE_FEED"));
  auto entity = app.new_entity<Updater>([&](Cx&) {
    Updater updater(std::move(workers), std::move(hooks));
    updater.app_ = std::move(bundle);
    updater.feed_url_ = std::move(feed);
    if (dirs) {
      updater.checks_path_ = dirs->state / "updates.toml";
      updater.updates_dir_ = dirs->state / "updates";
      updater.checks_ = zorv_update::read_checks(*updater.checks_path_);
    }
    return updater;
  });
  // A second step, because the task and the quit hook need weak handles to the finished entity.
  entity.update(app, [](Updater& u, Cx& cx) {
    if (u.app_ && u.hooks_.schedule) {
      u.schedule_ = cx.spawn([](frame::WeakEntity<Updater> weak, frame::AsyncApp async) -> frame::Task<void> {
        // The first check comes at once and then one each hour, but a tick is just a question:
        // automatic_check_due decides whether the feed is read. The loop ends when the entity is
        // gone.
        while (true) {
          if (!weak.update(async, [](Updater& s, Cx& c) { s.check(false, c); })) co_return;
          co_await async.timer(std::chrono::seconds(3600));
        }
      });
    }
    // An update that is ready gets installed when the app quits for any reason, without starting
    // the app again.
    u.quit_ = cx.app().on_quit([weak = cx.weak_entity()](frame::App& a) -> frame::Task<void> {
      (void)weak.update(a, [](Updater& s, Cx&) { s.start_installer(false); });
      // The installer has been started by now. The inner coroutine holds nothing and merely
      // supplies the finished task the hook has to return.
      return [](frame::App&) -> frame::Task<void> { co_return; }(a);
    });
  });
  app.set_global(UpdaterGlobal{entity});
  app.on_action<commands::zorv::CheckForUpdates>([](const auto&, frame::App& a) {
    if (auto updater = Updater::global(a)) updater->update(a, [](Updater& u, Cx& cx) { u.check(true, cx); });
  });
  app.on_action<commands::zorv::RestartToUpdate>([](const auto&, frame::App& a) {
    auto updater = Updater::global(a);
    if (!updater) return;
    bool started = false;
    updater->update(a, [&](Updater& u, Cx&) { started = u.start_installer(true); });
    // The app quits after the update of the entity has returned, because the quit hook updates the
    // same entity. Its start_installer(false) then finds the installer started, so the choice to
    // relaunch stands. If the installer couldn't start, the app stays open.
    if (started) a.quit();
  });
  return entity;
}

std::optional<frame::Entity<Updater>> Updater::global(frame::App& app) {
  const auto* held = app.try_global<UpdaterGlobal>();
  if (!held) return std::nullopt;
  return held->entity;
}

void Updater::show(const PromptText& text, frame::App& app) const {
  if (hooks_.prompt) hooks_.prompt(text, app);
}

void Updater::check(bool manual, Cx& cx) {
  if (!app_) {
    if (manual) {
      show(PromptText{"Updates aren't available for this build",
                      fmt::format("Only an installed {} updates itself.", kProductName)},
           cx.app());
    }
    return;
  }
  // A check, a download or a finished update makes another check pointless. Someone who asked is
  // told how far it has come, while the hourly tick passes in silence.
  if (task_ || std::holds_alternative<Ready>(state_)) {
    if (manual) {
      if (auto text = status_prompt(state_)) show(*text, cx.app());
    }
    return;
  }
  // A manual check skips both waits.
  if (!manual && !automatic_check_due(hooks_.now(), checks_)) return;
  // The job takes a copy of the address and doesn't touch the entity. The running version must be
  // one that parse_version accepts, since its result is used without a test.
  auto answer = actions::on_workers<std::expected<CheckOutcome, std::string>>(
      workers_, [url = feed_url_] { return check_feed(url, *zorv_update::parse_version(zorv_update::kRunningVersion)); });
  // The bundle path and the manual flag travel with the task, so the answer is handled the way the
  // check was started.
  task_ = cx.spawn([answer = std::move(answer), manual, app = app_](frame::WeakEntity<Updater> weak,
                                                                     frame::AsyncApp async) mutable -> frame::Task<void> {
    auto result = co_await answer;
    (void)weak.update(async, [&](Updater& u, Cx& c) {
      u.on_check_result(manual, app,
                        result ? std::move(*result)
                               : std::expected<CheckOutcome, std::string>(std::unexpected("the check did not run")),
                        c);
    });
  });
}

void Updater::on_check_result(bool manual, std::optional<std::filesystem::path> app,
                              std::expected<CheckOutcome, std::string> result, Cx& cx) {
  task_.reset();  // the handle of the task running this, which ends once it returns
  const int64_t now = hooks_.now();
  if (!result) {
    ZORV_INFO(kTarget, "the update feed could not be read", display("error", result.error()));
    // Just the failure time changes. The state stays as it was, so a version already shown as
    // available remains in the banner.
    checks_.failed = now;
    save_checks();
    if (manual) show(PromptText{"Couldn't check for updates", result.error()}, cx.app());
    return;
  }
  // Reading the feed counts as a good check whatever it says, and it ends the wait after an
  // earlier failure.
  checks_.checked = now;
  checks_.failed.reset();
  save_checks();
  if (std::holds_alternative<UpToDate>(*result)) {
    // Takes away a banner left by an earlier Available, for a feed that no longer offers anything
    // newer.
    set_state(Idle{}, cx);
    if (manual) {
      show(PromptText{fmt::format("{} is up to date", kProductName),
                      fmt::format("You have version {}, the newest.", zorv_update::kRunningVersion)},
           cx.app());
    }
    return;
  }
  const UpdateFeed feed = std::get<UpdateFeed>(*result);
  // The app can be replaced when its bundle is known, there is a folder to prepare in, and files
  // can be created next to the bundle. Otherwise the state becomes Available, with an address for
  // a download by hand.
  if (app && updates_dir_ && can_write_beside(*app)) {
    // Set before the prompt, whose words are made from state_.
    set_state(Downloading{feed.version}, cx);
    if (manual) {
      if (auto text = status_prompt(state_)) show(*text, cx.app());
    }
    auto prepared = actions::on_workers<std::expected<std::filesystem::path, std::string>>(
        workers_, [feed, dir = *updates_dir_, bundle = *app, tools = hooks_.tools] {
          return zorv_update::install::prepare_update(feed, dir, bundle, tools);
        });
    // The preparation takes the place of the finished check in task_, so check sees it as work
    // under way until on_prepared clears it.
    task_ = cx.spawn([prepared = std::move(prepared), version = feed.version](
                         frame::WeakEntity<Updater> weak, frame::AsyncApp async) mutable -> frame::Task<void> {
      auto result = co_await prepared;
      (void)weak.update(async, [&](Updater& u, Cx& c) {
        u.on_prepared(version,
                      result ? std::move(*result)
                             : std::expected<std::filesystem::path, std::string>(std::unexpected("the preparation did not run")),
                      c);
      });
    });
    return;
  }
  set_state(Available{feed.version, feed.url}, cx);
  if (manual) {
    if (auto text = status_prompt(state_)) show(*text, cx.app());
  }
}

void Updater::on_prepared(Version version, std::expected<std::filesystem::path, std::string> result, Cx& cx) {
  task_.reset();  // the handle of the task running this, which ends once it returns
  if (!result) {
    ZORV_WARN(kTarget, "the update was not installed", display("version", version.text()),
              display("error", result.error()));
    // The feed was read, so checks_.checked is already set. With the failure time added, the next
    // automatic try has to sit out both waits. No prompt appears, even after a manual check; the
    // banner just goes away.
    checks_.failed = hooks_.now();
    save_checks();
    set_state(Idle{}, cx);
    return;
  }
  ZORV_INFO(kTarget, "an update is ready", display("version", version.text()));
  set_state(Ready{version, std::move(*result)}, cx);
}

// The worker writes a copy, so later changes to checks_ can't mix with it. A failed write is
// logged and the times live on in memory for this run.
void Updater::save_checks() {
  if (!checks_path_) return;
  (void)workers_.send(zorv_git::Task([checks = checks_, path = *checks_path_] {
    if (auto written = zorv_update::write_checks(checks, path); !written) {
      ZORV_WARN(kTarget, "the update checks could not be saved", display("error", written.error().message()));
    }
  }));
}

void Updater::set_state(UpdateState state, Cx& cx) {
  // Observers are told about real changes only, so an hourly answer of "up to date" causes no
  // redraw.
  if (state == state_) return;
  state_ = std::move(state);
  cx.notify();
}

bool Updater::start_installer(bool relaunch) {
  const auto* ready = std::get_if<Ready>(&state_);
  if (!ready || !app_ || !updates_dir_) return false;
  // A second call reports success without starting another script, so the relaunch choice of the
  // first call wins.
  if (installer_started_) return true;
  auto started = zorv_update::install::start_install_script(*app_, ready->app, *updates_dir_, relaunch, hooks_.tools);
  if (!started) {
    ZORV_WARN(kTarget, "the update's installer could not start", display("error", started.error().message()));
    // The flag stays unset after a failure, so a later restart or the quit hook can try once more.
    return false;
  }
  installer_started_ = true;
  return true;
}

std::optional<frame::AnyElement> Updater::render_banner(frame::App& app) {
  auto updater = global(app);
  if (!updater) return std::nullopt;
  const UpdateState& state = updater->read(app).state();
  if (std::holds_alternative<Idle>(state)) return std::nullopt;
  const auto& theme = zorv_ui::theme::Theme::global(app);
  const std::string version = version_text(state);
  auto box = frame::div().flex().flex_col().gap(frame::px(8)).text_size(frame::px(11)).text_color(theme.text_muted);
  if (std::holds_alternative<Downloading>(state)) {
    box = std::move(box).child(frame::text(frame::SharedString(fmt::format("Downloading {} {}…", kProductName, version))));
  } else if (std::holds_alternative<Ready>(state)) {
    box = std::move(box)
              .child(frame::text(frame::SharedString(fmt::format("{} {} is ready", kProductName, version))))
              .child(Button("restart-to-update", "Restart to update")
                         .style(ButtonStyle::Primary)
                         .size(ButtonSize::Medium)
                         .on_click([](const frame::ClickEvent&, frame::Window& w, frame::App& a) {
                           // Sends the action instead of calling the updater, so the click goes
                           // through the handler that init registered and the app quits after the
                           // installer starts.
                           w.dispatch_action(frame::Action(commands::zorv::RestartToUpdate::action_type()), a);
                         }));
  } else {
    // Copied, because the click comes long after this reference to the state may have stopped
    // being valid. Available is the one state left in this branch, so the get can't throw.
    const std::string url = std::get<Available>(state).url;
    box = std::move(box)
              .child(frame::text(frame::SharedString(fmt::format("{} {} is out", kProductName, version))))
              .child(Button("download-update", "Download")
                         .style(ButtonStyle::Secondary)
                         .size(ButtonSize::Medium)
                         .on_click([url](const frame::ClickEvent&, frame::Window&, frame::App& a) {
                           (void)a.open_url(url);
                         }));
  }
  return frame::into_element(std::move(box));
}

}  // namespace zorv_app::updates
