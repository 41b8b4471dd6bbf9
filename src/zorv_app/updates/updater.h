#pragma once

// The updater: an application global that reads the update feed (at start-up and then hourly,
// at most once a day and not within an hour of a failed read), has a newer release downloaded
// and prepared on a worker, shows the banner and starts the installer on "Restart to update"
// or at quit. It only works when the program runs from an application bundle; otherwise a
// check asked for by the user answers "Updates aren't available for this build".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/executor.h"
#include "frame/subscription.h"
#include "zorv_git/workers.h"
#include "zorv_store/store/dirs.h"
#include "zorv_update/checks.h"
#include "zorv_update/feed.h"
#include "zorv_update/install/install.h"
#include "zorv_update/version.h"

namespace zorv_app::updates {

using zorv_update::UpdateChecks;
using zorv_update::UpdateFeed;
using zorv_update::Version;

inline constexpr int64_t kRetryAfterFailure = 3600;
inline constexpr int64_t kCheckInterval = 86400;
inline constexpr std::string_view kDefaultFeed = "https://downloads.lorvandel.io/lorvandel/latest.json";

struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Downloading {
  Version version;
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Ready {
  Version version;
  std::filesystem::path app;  // the prepared app
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Available {
  Version version;
  std::string url;  // the download
  friend bool operator==(const Available&, const Available&) = default;
};
using UpdateState = std::variant<Idle, Downloading, Ready, Available>;

struct UpToDate {};
using CheckOutcome = std::variant<UpToDate, UpdateFeed>;

// Whether an automatic check may read the feed at `now` (seconds since the epoch): not within
// an hour of a failure, and at most once a day. A recorded time later than now (a clock that
// was once wrong) counts as absent; no value of either time can overflow the comparison.
bool automatic_check_due(int64_t now, const UpdateChecks& checks);

// ZORV_UPDATE_FEED when set, valid UTF-8 and not empty; else the built-in address.
std::string feed_address(const char* from_env);

// Reads the feed at `address` through curl (which refuses plain HTTP but to loopback) and
// compares its version with `running`: the outcome, or the error's text.
std::expected<CheckOutcome, std::string> check_feed(const std::string& address, const Version& running);

// What the prompts say for a state: none while idle.
struct PromptText {
  std::string message;
  std::string detail;
  friend bool operator==(const PromptText&, const PromptText&) = default;
};
std::optional<PromptText> status_prompt(const UpdateState& state);

// What the updater takes from its surroundings; tests replace them.
struct UpdaterHooks {
  std::function<std::optional<std::filesystem::path>()> bundle;  // install::app_bundle
  std::function<int64_t()> now;                                   // the wall clock, in seconds
  // Shows an information prompt with one answer "OK" on the active (else the first) window.
  std::function<void(const PromptText&, frame::App&)> prompt;
  zorv_update::install::Tools tools = zorv_update::install::Tools::installed();
  // Runs the hourly schedule (off in tests that step the checks themselves).
  bool schedule = true;
};
UpdaterHooks default_hooks();

class Updater {
 public:
  using Cx = frame::Context<Updater>;

  // Creates the updater, starts its schedule when there is a bundle, registers the quit
  // observer and the actions, and installs it as an application global.
  static frame::Entity<Updater> init(std::optional<zorv_store::store::Dirs> dirs, zorv_git::RepoWorkers workers,
                                     frame::App& app, UpdaterHooks hooks = default_hooks());
  // The global, when there is one.
  static std::optional<frame::Entity<Updater>> global(frame::App& app);

  Updater(zorv_git::RepoWorkers workers, UpdaterHooks hooks) : workers_(std::move(workers)), hooks_(std::move(hooks)) {}

  void check(bool manual, Cx& cx);
  bool start_installer(bool relaunch);
  // The sidebar's banner; none while idle or without the global.
  static std::optional<frame::AnyElement> render_banner(frame::App& app);

  const UpdateState& state() const { return state_; }
  const UpdateChecks& checks() const { return checks_; }
  const std::optional<std::filesystem::path>& app_path() const { return app_; }
  bool task_in_flight() const { return task_.has_value(); }
  bool installer_started() const { return installer_started_; }
  const std::string& feed_url() const { return feed_url_; }

 private:
  void on_check_result(bool manual, std::optional<std::filesystem::path> app,
                       std::expected<CheckOutcome, std::string> result, Cx& cx);
  void on_prepared(Version version, std::expected<std::filesystem::path, std::string> result, Cx& cx);
  void save_checks();
  void set_state(UpdateState state, Cx& cx);
  void show(const PromptText& text, frame::App& app) const;

  UpdateChecks checks_;
  zorv_git::RepoWorkers workers_;
  UpdaterHooks hooks_;
  std::string feed_url_;
  std::optional<std::filesystem::path> app_;
  std::optional<std::filesystem::path> updates_dir_;
  std::optional<std::filesystem::path> checks_path_;
  UpdateState state_ = Idle{};
  std::optional<frame::Task<void>> task_;
  std::optional<frame::Task<void>> schedule_;
  frame::Subscription quit_;
  bool installer_started_ = false;
};

}  // namespace zorv_app::updates
