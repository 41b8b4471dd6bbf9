/*
 * Tests the updater from its pure rules (when a check is due, which feed address counts) up to a
 * started install script. The tests that need a feed share one fixture: publish puts a release on
 * a local server, start creates the updater, check asks for a read and settle runs the queued jobs
 * and the tasks awaiting them. Since a job runs when the test drains the queue, states that last
 * only while work is pending can be observed. The clock is a plain field of the fixture, so saved
 * times are compared exactly.
 */
#include "zorv_app/updates/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <climits>
#include <thread>

#include "frame/headless/headless.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/updates/updater_testing.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_update/update_testing.h"

namespace zorv_app::updates {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

using testing::kNow;
using testing::Options;
using testing::UpdaterFixture;
using testing::wait_for_lines;

TEST(UpdateLimits, AnHourAfterAFailureADayAfterASuccessAndNoOverflow) {
  constexpr int64_t kMin = INT64_MIN;
  constexpr int64_t kMax = INT64_MAX;
  struct Case {
    int64_t now;
    std::optional<int64_t> checked;
    std::optional<int64_t> failed;
    bool due;
  };
  // The limits are inclusive: a failure 3600 seconds old or a success 86400 seconds old no longer
  // blocks, while one second less does. Both must have passed, so a success a full day old with a
  // failure 3599 seconds old is still not due. The rows with kMin and kMax are those where a plain
  // now - checked would overflow, for instance kMax - kMin.
  const Case cases[] = {
      {kNow, {}, {}, true},
      {kNow, {}, kNow - 59 * 60, false},
      {kNow, {}, kNow - 60 * 60, true},
      {kNow, kNow - 86399, {}, false},
      {kNow, kNow - 86400, {}, true},
      {kNow, kNow - 86400, kNow - 3599, false},
      {kNow, kMin, {}, true},
      {kNow, {}, kMin, true},
      {kMax, kMin, kMin, true},
      {kMin, kMin, {}, false},
      {kMax, kMax - 100, {}, false},
      // A time later than now was left by a clock once wrong: it does not block.
      {kNow, kMax, {}, true},
      {kNow, {}, kMax, true},
      {kNow, kNow + 10, kNow + 10, true},
      {kMin, kMax, kMax, true},
      {kMin, {}, kMin + 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(automatic_check_due(c.now, {c.checked, c.failed}), c.due)
        << c.now << " " << c.checked.value_or(0) << " " << c.failed.value_or(0);
  }
}

TEST(UpdateFeedAddress, FromTheEnvironmentWhenUsable) {
  EXPECT_EQ(feed_address("http://127.0.0.1:9/latest.json"), "http://127.0.0.1:9/latest.json");
  EXPECT_EQ(feed_address(""), kDefaultFeed);
  EXPECT_EQ(feed_address(nullptr), kDefaultFeed);
  // The byte 0xff cannot occur in UTF-8, so this value is set and not empty yet still gives way to
  // the default.
  EXPECT_EQ(feed_address("\xff\xfe"), kDefaultFeed);
}

TEST(UpdateFeedRead, ThroughCurlOnlyOverHttpsOrLoopback) {
  UpdaterFixture f;
  ASSERT_TRUE(f.server.running());
  const Version running{0, 11, 0};
  auto read = [&](const std::string& address) { return check_feed(address, running); };

  f.publish("0.12.0");
  auto newer = read(f.server.url("latest.json"));
  ASSERT_TRUE(newer) << newer.error();
  ASSERT_TRUE(std::holds_alternative<UpdateFeed>(*newer));
  EXPECT_EQ(std::get<UpdateFeed>(*newer).version, (Version{0, 12, 0}));
  // An equal version counts as up to date just like an older one: the feed must be strictly newer
  // than 0.11.0 to be offered.
  for (std::string_view same_or_older : {"0.11.0", "0.10.9"}) {
    f.publish(same_or_older);
    auto answer = read(f.server.url("latest.json"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(std::holds_alternative<UpToDate>(*answer)) << same_or_older;
  }

  EXPECT_EQ(read(f.server.url("missing.json")).error(), "the update feed answered 404");
  zorv_testing::write_file(f.dir / "site/not.json", "<html>");
  EXPECT_FALSE(read(f.server.url("not.json")).has_value());
  // The feed itself is served by the fixture's server and its fields are filled in, with a digest
  // of the usual 64 hex digits, but the download address points to port 9 instead of that server.
  // The doubled braces are fmt's escapes for literal ones.
  zorv_testing::write_file(
      f.dir / "site/outside.json",
      fmt::format(R"({{"version": "0.12.0", "date": "2026-12-01", "mac": {{"url": "{}", "size": 1, "sha256": "{}"}}}})",
                  "http://127.0.0.1:9/elsewhere/x.dmg", std::string(64, 'a')));
  auto outside = read(f.server.url("outside.json"));
  EXPECT_FALSE(outside.has_value());
}

TEST(UpdaterCheck, ByBundleManualTaskInFlightAndState) {
  // The situation before the check under test, reached through real checks and not by setting
  // fields. RecentSuccess publishes the installed version 0.11.0, so a read is recorded and the
  // state stays idle; the others publish 0.12.0.
  enum class Setup { Idle, RecentSuccess, InFlight, Ready, Available };
  struct Case {
    std::string name;
    bool bundle;
    bool manual;
    Setup setup;
    bool reads;
    std::string prompt;  // the message of the prompt it shows, empty for none
  };
  const Case cases[] = {
      {"no bundle, manual", false, true, Setup::Idle, false, "Updates aren't available for this build"},
      {"no bundle, automatic", false, false, Setup::Idle, false, ""},
      {"first automatic", true, false, Setup::Idle, true, ""},
      {"automatic within a day", true, false, Setup::RecentSuccess, false, ""},
      {"manual within a day", true, true, Setup::RecentSuccess, true, "Lorvandel is up to date"},
      {"manual while a read is in flight", true, true, Setup::InFlight, false, ""},
      {"automatic while a read is in flight", true, false, Setup::InFlight, false, ""},
      {"manual while ready", true, true, Setup::Ready, false, "Lorvandel 0.12.0 is ready"},
      {"automatic while ready", true, false, Setup::Ready, false, ""},
      {"manual while available", true, true, Setup::Available, true, "Lorvandel 0.12.0 is out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterFixture f;
    f.publish(c.setup == Setup::RecentSuccess ? "0.11.0" : "0.12.0");
    // With writable off, the bundle path lies in a folder the fixture doesn't create, so the new
    // release can't be installed in place and the state becomes Available instead of Ready.
    f.start({.bundle = c.bundle, .writable = c.setup != Setup::Available});
    if (c.setup == Setup::InFlight) {
      // Left unsettled on purpose: the read stays in the queue, so the next check meets a task in
      // flight.
      f.check(false);
    } else if (c.setup != Setup::Idle) {
      f.check(true);
      f.settle();
    }
    // The setup's manual check has already shown a prompt of its own, so the counts below are
    // differences from here.
    const size_t prompts_before = f.prompts.size();
    const size_t queued_before = f.queued();
    const std::string saved_before = f.saved();
    f.check(c.manual);
    // Must be measured before settle, which empties the queue. In the in-flight cases one job is
    // already queued and the difference has to stay 0.
    EXPECT_EQ(f.queued() - queued_before, c.reads ? 1u : 0u);
    f.settle();
    // For a manual check during a read this also shows that the automatic read in progress
    // finishes silently: the later request doesn't turn it into a manual one.
    ASSERT_EQ(f.prompts.size(), prompts_before + (c.prompt.empty() ? 0 : 1));
    if (!c.prompt.empty()) {
      EXPECT_EQ(f.last_prompt(), c.prompt);
    }
    if (!c.bundle) {
      EXPECT_EQ(f.saved(), "(none)") << "nothing is written";
      if (c.manual) {
        EXPECT_EQ(f.prompts.back().detail, "Only an installed Lorvandel updates itself.");
      }
    } else if (c.reads) {
      EXPECT_EQ(f.saved(), fmt::format("checked = {}\n", kNow));
    } else if (c.setup != Setup::InFlight) {
      // The in-flight cases are left out because saved_before was taken before their first read
      // ran, and settle has since let that read finish and record its time.
      EXPECT_EQ(f.saved(), saved_before);
    }
  }
}

TEST(UpdaterCheck, OutcomesOfTheFeedAndThePreparation) {
  // A newer release in a writable place is downloaded and prepared; the banner follows.
  {
    UpdaterFixture f;
    f.publish("0.12.0");
    f.start();
    EXPECT_FALSE(Updater::render_banner(f.app()));
    f.check(true);
    // Drains the queue once instead of calling settle, which would go on to Ready. The preparation
    // is queued after the awaiting task has handled the feed's answer, so stopping here catches
    // Downloading.
    f.pool.second.run_until_idle();  // the feed read
    f.kit.t.run_until_parked();
    EXPECT_EQ(f.get().state(), UpdateState(Downloading{{0, 12, 0}}));
    EXPECT_EQ(f.prompts.back(), (PromptText{"Lorvandel 0.12.0 is downloading",
                                            "When it's ready, Restart to update appears in the sidebar."}));
    EXPECT_TRUE(Updater::render_banner(f.app()));
    f.settle();
    ASSERT_TRUE(std::holds_alternative<Ready>(f.get().state()));
    EXPECT_EQ(std::get<Ready>(f.get().state()).app, f.dir / "state/updates/0.12.0/Lorvandel.app");
    EXPECT_TRUE(Updater::render_banner(f.app()));
  }
  // 404, then an up-to-date answer that clears the failure.
  {
    UpdaterFixture f;
    // Written before start so that the updater finds it as its earlier record.
    zorv_testing::write_file(f.dir / "state/updates.toml", "checked = 1700000000\n");
    f.start({.feed = "missing.json"});
    f.check(true);
    f.settle();
    EXPECT_EQ(f.prompts.back(), (PromptText{"Couldn't check for updates", "the update feed answered 404"}));
    // A failure sets its own time and leaves the last success as it was, here 1700000000 from the
    // file.
    EXPECT_EQ(f.get().checks(), (UpdateChecks{1700000000, kNow}));
    EXPECT_EQ(f.saved(), fmt::format("checked = 1700000000\nfailed = {}\n", kNow));
  }
  {
    UpdaterFixture f;
    zorv_testing::write_file(f.dir / "state/updates.toml", "failed = 1700000000\n");
    f.publish("0.11.0");
    f.start();
    // Moved after start, so the saved kNow + 5 shows that the clock is read for the check and not
    // kept from the start.
    f.now = kNow + 5;
    f.check(true);
    f.settle();
    EXPECT_EQ(f.prompts.back(), (PromptText{"Lorvandel is up to date", "You have version 0.11.0, the newest."}));
    EXPECT_EQ(f.saved(), fmt::format("checked = {}\n", kNow + 5));
    EXPECT_EQ(f.get().state(), UpdateState(Idle{}));
  }
  // Not writable: offered for download, and the same answer again draws nothing new.
  {
    UpdaterFixture f;
    f.publish("0.12.0");
    f.start({.writable = false});
    f.check(false);
    f.settle();
    ASSERT_TRUE(std::holds_alternative<Available>(f.get().state()));
    EXPECT_EQ(std::get<Available>(f.get().state()).url, f.server.url("releases/Lorvandel-0.12.0.dmg"));
    EXPECT_TRUE(f.prompts.empty()) << "an automatic check tells nobody";
    EXPECT_TRUE(Updater::render_banner(f.app()));
  }
  // A preparation that fails (another signing team) leaves no banner and counts as a failure.
  {
    UpdaterFixture f;
    // The installed app is signed by TEAM1, so this release is read and downloaded like any other
    // and is refused while being prepared.
    f.publish("0.12.0", "OTHER");
    f.start();
    f.check(false);
    f.settle();
    EXPECT_EQ(f.get().state(), UpdateState(Idle{}));
    EXPECT_FALSE(Updater::render_banner(f.app()));
    // Both times are set: the feed read succeeded, then the preparation failed. The success blocks
    // automatic checks longer, for 86400 seconds against 3600.
    EXPECT_EQ(f.get().checks(), (UpdateChecks{kNow, kNow}));
  }
}

TEST(UpdaterCheck, AFeedOnAnotherHostOrPlainHttpElsewhereFails) {
  // The second host begins with "localhost" but is another machine's name, so a test of the prefix
  // alone would wrongly take it for loopback.
  for (std::string address : {"http://example.invalid/latest.json", "http://localhost.example.net/latest.json"}) {
    SCOPED_TRACE(address);
    UpdaterFixture f;
    f.start({.feed = address});
    f.check(true);
    f.settle();
    ASSERT_FALSE(f.prompts.empty());
    EXPECT_EQ(f.prompts.back().message, "Couldn't check for updates");
    EXPECT_THAT(f.prompts.back().detail, HasSubstr("curl"));
    EXPECT_EQ(f.get().checks().failed, kNow);
  }
}

TEST(UpdaterInstall, TheScriptStartsOnceByRestartOrAtQuit) {
  // Outside Ready a restart does nothing and does not quit.
  {
    UpdaterFixture f;
    f.start({.shell_log = true});
    // The quit is requested inside run, which then returns, so the effects of quitting can be
    // checked below.
    f.app().run([](frame::App& a) {
      a.dispatch_menu_action(frame::Action(commands::zorv::RestartToUpdate::action_type()));
      a.quit();
    });
    EXPECT_FALSE(f.get().installer_started());
    EXPECT_FALSE(fs::exists(f.shell_log()));
  }
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart, then quit" : "quit");
    UpdaterFixture f;
    f.publish("0.12.0");
    f.start({.shell_log = true});
    f.check(false);
    f.settle();
    ASSERT_TRUE(std::holds_alternative<Ready>(f.get().state()));
    // Reaching Ready doesn't start the installer by itself; it waits for a restart or a quit.
    EXPECT_FALSE(f.get().installer_started());
    f.app().run([restart](frame::App& a) {
      if (restart) {
        auto updater = Updater::global(a);
        updater->update(a, [](Updater& u, Updater::Cx&) { EXPECT_TRUE(u.start_installer(true)); });
      }
      a.quit();
    });
    EXPECT_TRUE(f.get().installer_started());
    // The script runs apart from the test, so its log is polled. Each start appends its relaunch
    // argument: 1 for a restart, 0 for a plain quit. After a restart the quit must not start it
    // again, which would add a second line, "0".
    EXPECT_EQ(wait_for_lines(f.shell_log(), 1), restart ? "1\n" : "0\n");
    EXPECT_TRUE(fs::exists(f.dir / "state/updates/install.sh"));
  }
}

}  // namespace
}  // namespace zorv_app::updates
