#pragma once

// An updater over a temporary installed "Lorvandel.app" (version 0.11.0), a feed served on
// 127.0.0.1, the stand-in macOS tools and a worker queue the test drains itself, so that a job
// stays in flight until it is run. Header-only, for the tests of the updater and of the views
// that show its banner.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "frame/headless/headless.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_app/updates/updater.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_update/update_testing.h"

namespace zorv_app::updates::testing {

inline constexpr int64_t kNow = 1'800'000'000;

struct Options {
  bool bundle = true;
  bool writable = true;  // the folder that holds the installed app
  std::string feed = "latest.json";
  bool shell_log = false;  // the install script's shell only logs its relaunch argument
};

// The updater and what it works on; `start` creates it, `settle` runs its jobs to the end.
struct UpdaterFixture {
  zorv_ui::testing::KitApp kit;
  zorv_testing::TempDir dir;
  bool site = std::filesystem::create_directories(dir / "site") && std::filesystem::create_directories(dir / "state");
  zorv_update::testing::LocalHttpServer server{dir / "site"};
  zorv_update::testing::StandInTools stand_ins;
  std::pair<zorv_git::RepoWorkers, zorv_git::TaskReceiver> pool = zorv_git::RepoWorkers::channel();
  int64_t now = kNow;
  std::vector<PromptText> prompts;
  std::optional<zorv_update::testing::ScopedEnv> feed;
  std::optional<frame::Entity<Updater>> updater;

  std::filesystem::path bundle_path(bool writable) const {
    return writable ? dir / "Applications/Lorvandel.app" : dir / "gone/Lorvandel.app";
  }
  std::filesystem::path checks_file() const { return dir / "state/updates.toml"; }
  std::filesystem::path shell_log() const { return dir / "shell.log"; }

  void start(Options options = Options()) {
    EXPECT_TRUE(server.running());
    zorv_update::testing::make_app(dir / "Applications/Lorvandel.app", "TEAM1", "0.11.0");
    feed.emplace("ZORV_UPDATE_FEED", options.feed.find("://") == std::string::npos ? server.url(options.feed) : options.feed);
    UpdaterHooks hooks;
    std::optional<std::filesystem::path> bundle;
    if (options.bundle) bundle = bundle_path(options.writable);
    hooks.bundle = [bundle] { return bundle; };
    hooks.now = [this] { return now; };
    hooks.prompt = [this](const PromptText& text, frame::App&) { prompts.push_back(text); };
    hooks.tools = stand_ins.tools();
    if (options.shell_log) {
      zorv_update::testing::write_script(dir / "shell", "echo \"$5\" >> '" + shell_log().string() + "'\n");
      hooks.tools.shell = (dir / "shell").string();
    }
    hooks.schedule = false;
    zorv_store::store::Dirs dirs{dir / "config", dir / "state", dir.path()};
    updater = Updater::init(dirs, pool.first, kit.app(), hooks);
  }

  // The feed names `version`, whose image holds an app of that version (signed by the same
  // team unless told otherwise).
  void publish(std::string_view version, std::string_view team = "TEAM1") {
    const std::string name = fmt::format("releases/Lorvandel-{}.dmg", version);
    std::filesystem::remove_all(dir / "image");
    zorv_update::testing::make_app(dir / "image/Lorvandel.app", team, version);
    std::filesystem::create_directories(dir / "site/releases");
    EXPECT_TRUE(zorv_testing::run({"tar", "-cf", (dir / "site" / name).string(), "-C", (dir / "image").string(), "."}).ok());
    zorv_testing::write_file(
        dir / "site/latest.json",
        fmt::format(R"({{"version": "{}", "date": "2026-12-01", "mac": {{"url": "{}", "size": {}, "sha256": "{}"}}}})",
                    version, server.url(name), std::filesystem::file_size(dir / "site" / name),
                    zorv_update::testing::sha256_hex(dir / "site" / name)));
  }

  frame::App& app() { return kit.app(); }
  const Updater& get() { return updater->read(app()); }
  void check(bool manual) {
    updater->update(app(), [&](Updater& u, Updater::Cx& cx) { u.check(manual, cx); });
  }
  size_t queued() const { return pool.second.queued(); }
  // Runs the jobs and the tasks that await them until nothing is left in flight.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      pool.second.run_until_idle();
      kit.t.run_until_parked();
      if (!get().task_in_flight() && queued() == 0) return;
    }
    ADD_FAILURE() << "the updater did not settle";
  }
  std::string saved() const {
    return std::filesystem::exists(checks_file()) ? zorv_testing::read_file(checks_file()) : std::string("(none)");
  }
  std::string last_prompt() const { return prompts.empty() ? std::string() : prompts.back().message; }
};

// Waits for the stand-in shell's log to hold `lines` lines.
inline std::string wait_for_lines(const std::filesystem::path& log, size_t lines) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = std::filesystem::exists(log) ? zorv_testing::read_file(log) : "";
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

}  // namespace zorv_app::updates::testing
