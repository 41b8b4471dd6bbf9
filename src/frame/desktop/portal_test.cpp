// The desktop portals against a small fake portal on a private session bus: the colour scheme
// read at start and followed, the file chooser's answers (chosen, cancelled, gone, silent),
// opening addresses and folders, and desktops without the portals or without a bus.
#include "frame/desktop/portal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "frame/sdl/platform.h"
#include "testing/fake_portal.h"
#include "testing/services.h"
#include "testing/temp_dir.h"

namespace frame::desktop {
namespace {

using namespace std::chrono_literals;

using zorv_testing::FakePortal;

// Awaits a portal's answer the way a UI task does.
template <class T>
std::optional<std::optional<T>> await_answer(OneshotReceiver<T> receiver, std::chrono::milliseconds timeout = 5s) {
  // A headless app of its own drives the coroutine, so the test needs no window or running event
  // loop. The outer optional of the result is empty when the time ran out; the inner one is what
  // awaiting the receiver gave.
  headless::TestApp t;
  std::optional<std::optional<T>> out;
  // The task writes to `out` by reference, so `out` is declared before it and outlives it.
  Task<void> task =
      t.app().spawn([&out, rx = std::move(receiver)](AsyncApp) mutable -> Task<void> { out = co_await rx; });
  t.run_until([&] { return out.has_value(); }, timeout);
  return out;
}

// Appearances as the portal reports them, one after another.
struct Appearances {
  // The callback runs on the portal's thread while the test waits on its own, so `seen` is filled
  // under this lock.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<WindowAppearance> seen;
  std::function<void(WindowAppearance)> callback() {
    // Holds a pointer to this object, which therefore has to outlive the portal. The tests declare
    // it first, so it is destroyed last.
    return [this](WindowAppearance a) {
      {
        std::lock_guard guard(lock);
        seen.push_back(a);
      }
      changed.notify_all();
    };
  }
  // True once at least n appearances have arrived, false after 5 s without them.
  bool wait_for(size_t n) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 5s, [&] { return seen.size() >= n; });
  }
};

// Options that keep a test on its private bus, away from the session bus of the machine it runs
// on.
Portal::Options on(const zorv_testing::DbusSession& bus) {
  Portal::Options options;
  options.bus_address = bus.address();
  return options;
}

TEST(Portal, ReadsTheColourSchemeAtStartAndFollowsIt) {
  struct Case {
    uint32_t scheme;
    bool read_one;
    WindowAppearance appearance;
  };
  // read_one is switched off with scheme 1 because Dark is the one result that proves a read: a
  // failed read leaves Light, which the other schemes give too.
  for (Case c : {Case{1, true, WindowAppearance::Dark}, Case{2, true, WindowAppearance::Light},
                 Case{0, true, WindowAppearance::Light}, Case{1, false, WindowAppearance::Dark}}) {
    // Gives each case its own number, such as 11 for scheme 1 with read_one and 10 without it.
    SCOPED_TRACE(c.scheme * 10 + c.read_one);
    zorv_testing::DbusSession bus;
    FakePortal::Config config;
    config.scheme = c.scheme;
    config.read_one = c.read_one;
    FakePortal fake(bus.address(), config);
    // A null callback is allowed; the appearance is still kept up to date.
    auto portal = Portal::start(on(bus), nullptr);
    EXPECT_EQ(portal->appearance(), c.appearance);
  }

  zorv_testing::DbusSession bus;
  FakePortal fake(bus.address(), {});
  Appearances seen;
  auto portal = Portal::start(on(bus), seen.callback());
  EXPECT_EQ(portal->appearance(), WindowAppearance::Light);
  fake.set_scheme(1);
  ASSERT_TRUE(seen.wait_for(1));
  fake.set_scheme(1);  // no change: not reported again
  fake.set_scheme(2);
  ASSERT_TRUE(seen.wait_for(2));
  // Signals from one sender arrive in order, so once Light is here the repeated Dark has been
  // handled. A list of exactly two shows that it was dropped.
  EXPECT_EQ(seen.seen, (std::vector<WindowAppearance>{WindowAppearance::Dark, WindowAppearance::Light}));
  EXPECT_EQ(portal->appearance(), WindowAppearance::Light);
}

TEST(Portal, TheFileChooserAnswersWithPathsNothingOrAnError) {
  zorv_testing::DbusSession bus;
  FakePortal fake(bus.address(), {});
  auto portal = Portal::start(on(bus), nullptr);

  // Folders without files, so the request's directory option comes out true.
  PathPromptOptions folders{false, true, true, "Add"};
  auto chosen = portal->choose_paths(folders);
  ASSERT_TRUE(fake.wait_for_calls(2));  // the colour scheme, then the chooser
  auto options = fake.chooser_options();
  EXPECT_EQ(options["directory"], "true");
  EXPECT_EQ(options["multiple"], "true");
  EXPECT_EQ(options["accept_label"], "'Add'");
  // The second address checks that URI escapes are decoded: %20 must come back as a space.
  fake.answer_chooser(0, {"file:///work/one", "file:///tmp/two%20words"});
  auto answer = await_answer(std::move(chosen));
  ASSERT_TRUE(answer && *answer && (*answer)->has_value());
  // The stars take off the timeout, the receiver's optional and the expected, leaving the optional
  // list of paths.
  EXPECT_EQ(***answer, (std::vector<std::string>{"/work/one", "/tmp/two words"}));

  // Each non-zero response counts as a cancellation, which is a successful answer holding no paths
  // rather than an error.
  for (uint32_t response : {1u, 2u}) {
    SCOPED_TRACE(response);
    // Counted before the request, so the wait below is for this chooser's call and not an earlier
    // one.
    size_t calls = fake.calls().size();
    auto cancelled = portal->choose_paths(PathPromptOptions{});
    ASSERT_TRUE(fake.wait_for_calls(calls + 1));
    EXPECT_EQ(fake.chooser_options()["directory"], "false");
    fake.answer_chooser(response, {});
    auto none = await_answer(std::move(cancelled));
    ASSERT_TRUE(none && *none && (*none)->has_value());
    EXPECT_FALSE(***none);
  }

  // Answers set up in advance come back in order, without the test waiting for the request.
  fake.queue_chooser_answer({"/tmp/queued one"});
  // An empty answer stands for a cancelled chooser, as the second check below expects.
  fake.queue_chooser_answer({});
  auto first = await_answer(portal->choose_paths(folders));
  auto second = await_answer(portal->choose_paths(folders));
  ASSERT_TRUE(first && *first && (*first)->has_value() && second && *second && (*second)->has_value());
  EXPECT_EQ(***first, (std::vector<std::string>{"/tmp/queued one"}));
  EXPECT_FALSE(***second);

  // A chooser whose portal leaves the bus answers as if cancelled, at once.
  auto orphan = portal->choose_paths(folders);
  // One colour scheme read and six choosers: the chosen one, two cancelled, two queued and this
  // one.
  ASSERT_TRUE(fake.wait_for_calls(7));
  fake.vanish();
  // The answer has to come from the name watch: await_answer() gives up after 5 s, before the 10 s
  // call timeout could end anything.
  auto gone = await_answer(std::move(orphan));
  ASSERT_TRUE(gone && *gone && (*gone)->has_value());
  EXPECT_FALSE(***gone);
}

TEST(Portal, OpensAddressesAndTheFolderOfAFile) {
  zorv_testing::DbusSession bus;
  FakePortal fake(bus.address(), {});
  auto portal = Portal::start(on(bus), nullptr);
  zorv_testing::TempDir dir;
  // The file has to exist, since open_directory() opens it before calling the portal.
  zorv_testing::write_file(dir / "report.crash", "x");

  // The space and the quotes must reach the portal exactly as given, which the recorded call shows
  // below.
  auto opened = await_answer(portal->open_uri("https://example.com/pulls?q=a b&x=\"1\""));
  ASSERT_TRUE(opened && *opened);
  EXPECT_TRUE((*opened)->has_value());
  auto revealed = await_answer(portal->open_directory((dir / "report.crash").string()));
  ASSERT_TRUE(revealed && *revealed);
  EXPECT_TRUE((*revealed)->has_value());
  std::vector<std::string> calls = fake.calls();
  // The colour scheme read at start comes first, so the two requests are at 1 and 2.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "OpenURI.OpenURI https://example.com/pulls?q=a b&x=\"1\"");
  // The portal is sent only a descriptor, so the path recorded here was worked out from it and
  // shows that the right file was passed.
  EXPECT_EQ(calls[2], "OpenURI.OpenDirectory " + (dir / "report.crash").string());

  auto missing = await_answer(portal->open_directory((dir / "nothing").string()));
  ASSERT_TRUE(missing && *missing && !(*missing)->has_value());
  EXPECT_EQ((*missing)->error().kind, DesktopError::Kind::Failed);
  EXPECT_EQ((*missing)->error().message(), "the desktop portal failed: \"" + (dir / "nothing").string() +
                                               "\" cannot be opened: No such file or directory");
  // Still three: a file that cannot be opened is answered before any call goes out on the bus.
  EXPECT_EQ(fake.calls().size(), 3u);
}

TEST(Portal, WithoutPortalsOrABusEveryRequestFailsClearly) {
  // One row for each way a desktop can lack portals. The expected messages are null for the
  // missing bus, where only the kind of error is compared.
  struct Case {
    const char* name;
    bool start_fake;
    FakePortal::Config config;
    bool bad_bus;
    const char* chooser;
    const char* opener;
  };
  // The fake is on the bus but offers neither of the two interfaces, so its name has an owner and
  // the calls themselves must fail.
  FakePortal::Config settings_only;
  settings_only.file_chooser = false;
  settings_only.open_uri = false;
  const char* no_chooser = "the desktop offers no file chooser portal";
  const char* no_opener = "the desktop offers no open-URI portal";
  for (const Case& c : {Case{"no portal on the bus", false, {}, false, no_chooser, no_opener},
                        Case{"a portal without those interfaces", true, settings_only, false, no_chooser, no_opener},
                        Case{"no bus", false, {}, true, nullptr, nullptr}}) {
    SCOPED_TRACE(c.name);
    zorv_testing::DbusSession bus;
    std::optional<FakePortal> fake;
    if (c.start_fake) fake.emplace(bus.address(), c.config);
    Portal::Options options = on(bus);
    // An address where no bus listens, so connecting fails and requests are refused with the
    // stored connect error.
    if (c.bad_bus) options.bus_address = "unix:path=" + (zorv_testing::test_home() / "no-bus").string();
    auto started = std::chrono::steady_clock::now();
    auto portal = Portal::start(options, nullptr);
    // The limit lies below the default first_read_timeout of 1000 ms, so a start that sat out the
    // colour scheme read would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);  // no waiting for a timeout
    EXPECT_EQ(portal->appearance(), WindowAppearance::Light);

    auto chooser = await_answer(portal->choose_paths(PathPromptOptions{}));
    auto opener = await_answer(portal->open_uri("https://example.com"));
    // The root folder can always be opened, so the error comes from the portal call and not from
    // opening the path.
    auto revealer = await_answer(portal->open_directory("/"));
    ASSERT_TRUE(chooser && *chooser && !(*chooser)->has_value());
    ASSERT_TRUE(opener && *opener && !(*opener)->has_value());
    ASSERT_TRUE(revealer && *revealer && !(*revealer)->has_value());
    if (c.bad_bus) {
      EXPECT_EQ((*chooser)->error().kind, DesktopError::Kind::NoSessionBus);
      EXPECT_EQ((*opener)->error().kind, DesktopError::Kind::NoSessionBus);
    } else {
      EXPECT_EQ((*chooser)->error().message(), c.chooser);
      EXPECT_EQ((*opener)->error().message(), c.opener);
      EXPECT_EQ((*revealer)->error().message(), c.opener);
    }
  }
}

TEST(Portal, APortalThatNeverAnswersFailsAfterTheTimeout) {
  zorv_testing::DbusSession bus;
  FakePortal::Config config;
  config.silent = true;
  FakePortal fake(bus.address(), config);
  Portal::Options options = on(bus);
  // Well inside the 5 s that await_answer() waits. With the default of 10 s the test would give up
  // before the call failed.
  options.call_timeout = 300ms;
  auto portal = Portal::start(options, nullptr);
  auto chooser = await_answer(portal->choose_paths(PathPromptOptions{}));
  auto opener = await_answer(portal->open_uri("https://example.com"));
  ASSERT_TRUE(chooser && *chooser && !(*chooser)->has_value());
  ASSERT_TRUE(opener && *opener && !(*opener)->has_value());
  // A timeout is a Failed error that names the portal, unlike the NoPortal message for a desktop
  // without one.
  EXPECT_EQ((*chooser)->error().message(), "the desktop portal failed: the file chooser portal did not answer in time");
  EXPECT_EQ((*opener)->error().message(), "the desktop portal failed: the open-URI portal did not answer in time");
}

TEST(Portal, RealWindowsFollowTheDesktopsColourScheme) {
  zorv_testing::x_display();
  zorv_testing::DbusSession bus;
  FakePortal::Config config;
  // Starts as dark, so the first check cannot pass on the Light default, and the later switch to 2
  // is a real change.
  config.scheme = 1;
  FakePortal fake(bus.address(), config);
  sdl::SdlPlatform::Options options;
  options.portal = on(bus);
  auto platform = sdl::SdlPlatform::create(std::move(options));
  ASSERT_TRUE(platform.has_value()) << platform.error().message();
  {
    App app(**platform);
    EXPECT_EQ(app.window_appearance(), WindowAppearance::Dark);
    auto h = app.open_window(WindowOptions{}, [](Window&, App& a) {
      return AnyView::from(a.new_entity<headless::FnView>([](Context<headless::FnView>&) {
        return headless::FnView{[](Window&, App&) { return into_element(div()); }};
      }));
    });
    ASSERT_TRUE(h.has_value());
    // Declared before the subscription, whose callback writes to it.
    std::vector<WindowAppearance> seen;
    Subscription s = app.window(h->id())->observe_appearance([&](Window& w, App&) { seen.push_back(w.appearance()); });
    fake.set_scheme(2);
    auto end = std::chrono::steady_clock::now() + 5s;
    // The change arrives on the portal's thread, while windows hear of it through the app and the
    // platform's events. The loop drives both by hand, each poll ending after 20 ms at most so
    // that the 5 s limit is kept.
    while (seen.empty() && std::chrono::steady_clock::now() < end) {
      app.run_once();
      (*platform)->poll_events(std::chrono::steady_clock::now() + 20ms);
    }
    // Exactly one report: the dark scheme read at start is the window's first appearance, not a
    // change.
    EXPECT_EQ(seen, (std::vector<WindowAppearance>{WindowAppearance::Light}));
  }
}

}  // namespace
}  // namespace frame::desktop
