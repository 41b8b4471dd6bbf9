// The desktop portals against a small fake portal on a private session bus: the colour scheme
// read at start and followed, the file chooser's answers (chosen, cancelled, gone, silent),
// opening addresses and folders, and desktops without the portals or without a bus.
#include "frame/desktop/portal.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "frame/sdl/platform.h"
#include "testing/services.h"
#include "testing/temp_dir.h"

namespace frame::desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInterfaces = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenURI"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="OpenDirectory"><arg type="s" direction="in"/><arg type="h" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
</node>)";

// A portal of the test's own on the bus at `address`, owning the portal's name. It offers the
// interfaces its configuration asks for and records what it is asked.
class FakePortal {
 public:
  struct Config {
    bool settings = true;
    bool read_one = true;  // older portals offer only Read, wrapping the value twice
    uint32_t scheme = 0;
    bool file_chooser = true;
    bool open_uri = true;
    bool silent = false;  // takes calls and never answers
  };

  FakePortal(const std::string& address, Config config) : config_(config) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return ready_; });
  }
  ~FakePortal() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void set_scheme(uint32_t scheme) {
    GError* error = nullptr;
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), &error);
    g_clear_error(&error);
  }
  // Answers the last file chooser request.
  void answer_chooser(uint32_t response, const std::vector<std::string>& uris) {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (!uris.empty()) {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
      for (const std::string& u : uris) g_variant_builder_add(&list, "s", u.c_str());
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&list));
    }
    std::string path = last_request();
    GError* error = nullptr;
    g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", response, &results), &error);
    g_clear_error(&error);
  }
  // The portal leaves the bus.
  void vanish() {
    GVariant* r = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", "org.freedesktop.portal.Desktop"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }

  // Waits (at most 5 s) until the portal has taken `n` calls.
  bool wait_for_calls(size_t n) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 5s, [&] { return calls_.size() >= n; });
  }
  std::vector<std::string> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  std::map<std::string, std::string> chooser_options() {
    std::lock_guard guard(lock_);
    return chooser_options_;
  }
  std::string last_request() {
    std::lock_guard guard(lock_);
    return request_;
  }

 private:
  void run(const std::string& address) {
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakePortal::method_call, nullptr, nullptr, {}};
    std::vector<guint> objects;
    for (int i = 0; node->interfaces[i]; ++i) {
      std::string name = node->interfaces[i]->name;
      bool offered = (name.ends_with("Settings") && config_.settings) ||
                     (name.ends_with("FileChooser") && config_.file_chooser) ||
                     (name.ends_with("OpenURI") && config_.open_uri);
      if (!offered) continue;
      objects.push_back(g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                          node->interfaces[i], &vtable, this, nullptr, nullptr));
    }
    GVariant* r = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    {
      std::lock_guard guard(lock_);
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* i : held_) {
      g_dbus_method_invocation_return_dbus_error(i, "org.freedesktop.DBus.Error.Failed", "ending");
    }
    for (guint id : objects) g_dbus_connection_unregister_object(connection_, id);
    g_dbus_node_info_unref(node);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  static void method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    std::string name = std::string(interface).substr(std::string(interface).rfind('.') + 1) + "." + method;
    if (name == "Settings.ReadOne" && !self->config_.read_one) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
      return;
    }
    std::string record = name;
    if (name == "Settings.ReadOne" || name == "Settings.Read") {
      self->record(record);
      GVariant* value = g_variant_new_uint32(self->config_.scheme);
      if (name == "Settings.Read") value = g_variant_new_variant(value);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else {
      if (name == "FileChooser.OpenFile") {
        GVariant* options = g_variant_get_child_value(parameters, 2);
        std::map<std::string, std::string> recorded;
        GVariantIter it;
        g_variant_iter_init(&it, options);
        const gchar* key;
        GVariant* v;
        while (g_variant_iter_next(&it, "{&sv}", &key, &v)) {
          gchar* text = g_variant_print(v, FALSE);
          recorded[key] = text;
          g_free(text);
          g_variant_unref(v);
        }
        g_variant_unref(options);
        std::string token = recorded.count("handle_token") ? recorded["handle_token"] : "'none'";
        token = token.substr(1, token.size() - 2);
        std::string who = std::string(sender).substr(1);
        for (char& c : who)
          if (c == '.') c = '_';
        std::lock_guard guard(self->lock_);
        self->chooser_options_ = recorded;
        self->request_ = "/org/freedesktop/portal/desktop/request/" + who + "/" + token;
      } else if (name == "OpenURI.OpenURI") {
        const gchar* uri = nullptr;
        g_variant_get_child(parameters, 1, "&s", &uri);
        record += " " + std::string(uri);
      } else if (name == "OpenURI.OpenDirectory") {
        gint32 index = 0;
        g_variant_get_child(parameters, 1, "h", &index);
        GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
        GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
        int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
        char target[4096] = {};
        if (fd >= 0 && ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1) > 0) {
          record += " " + std::string(target);
        }
        if (fd >= 0) ::close(fd);
      }
      // Recorded before the answer, so that a caller who has the answer finds the record.
      self->record(record);
      if (self->config_.silent) {
        self->held_.push_back(invocation);
      } else {
        std::string handle =
            name == "FileChooser.OpenFile" ? self->last_request() : "/org/freedesktop/portal/desktop/request/x/y";
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
      }
      return;
    }
  }

  void record(std::string call) {
    {
      std::lock_guard guard(lock_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  Config config_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> chooser_options_;
  std::string request_;
  std::vector<GDBusMethodInvocation*> held_;
};

// Awaits a portal's answer the way a UI task does.
template <class T>
std::optional<std::optional<T>> await_answer(OneshotReceiver<T> receiver, std::chrono::milliseconds timeout = 5s) {
  headless::TestApp t;
  std::optional<std::optional<T>> out;
  Task<void> task =
      t.app().spawn([&out, rx = std::move(receiver)](AsyncApp) mutable -> Task<void> { out = co_await rx; });
  t.run_until([&] { return out.has_value(); }, timeout);
  return out;
}

// Appearances as the portal reports them, one after another.
struct Appearances {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<WindowAppearance> seen;
  std::function<void(WindowAppearance)> callback() {
    return [this](WindowAppearance a) {
      {
        std::lock_guard guard(lock);
        seen.push_back(a);
      }
      changed.notify_all();
    };
  }
  bool wait_for(size_t n) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 5s, [&] { return seen.size() >= n; });
  }
};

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
  for (Case c : {Case{1, true, WindowAppearance::Dark}, Case{2, true, WindowAppearance::Light},
                 Case{0, true, WindowAppearance::Light}, Case{1, false, WindowAppearance::Dark}}) {
    SCOPED_TRACE(c.scheme * 10 + c.read_one);
    zorv_testing::DbusSession bus;
    FakePortal::Config config;
    config.scheme = c.scheme;
    config.read_one = c.read_one;
    FakePortal fake(bus.address(), config);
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
  EXPECT_EQ(seen.seen, (std::vector<WindowAppearance>{WindowAppearance::Dark, WindowAppearance::Light}));
  EXPECT_EQ(portal->appearance(), WindowAppearance::Light);
}

TEST(Portal, TheFileChooserAnswersWithPathsNothingOrAnError) {
  zorv_testing::DbusSession bus;
  FakePortal fake(bus.address(), {});
  auto portal = Portal::start(on(bus), nullptr);

  PathPromptOptions folders{false, true, true, "Add"};
  auto chosen = portal->choose_paths(folders);
  ASSERT_TRUE(fake.wait_for_calls(2));  // the colour scheme, then the chooser
  auto options = fake.chooser_options();
  EXPECT_EQ(options["directory"], "true");
  EXPECT_EQ(options["multiple"], "true");
  EXPECT_EQ(options["accept_label"], "'Add'");
  fake.answer_chooser(0, {"file:///work/one", "file:///tmp/two%20words"});
  auto answer = await_answer(std::move(chosen));
  ASSERT_TRUE(answer && *answer && (*answer)->has_value());
  EXPECT_EQ(***answer, (std::vector<std::string>{"/work/one", "/tmp/two words"}));

  for (uint32_t response : {1u, 2u}) {
    SCOPED_TRACE(response);
    size_t calls = fake.calls().size();
    auto cancelled = portal->choose_paths(PathPromptOptions{});
    ASSERT_TRUE(fake.wait_for_calls(calls + 1));
    EXPECT_EQ(fake.chooser_options()["directory"], "false");
    fake.answer_chooser(response, {});
    auto none = await_answer(std::move(cancelled));
    ASSERT_TRUE(none && *none && (*none)->has_value());
    EXPECT_FALSE(***none);
  }

  // A chooser whose portal leaves the bus answers as if cancelled, at once.
  auto orphan = portal->choose_paths(folders);
  ASSERT_TRUE(fake.wait_for_calls(5));
  fake.vanish();
  auto gone = await_answer(std::move(orphan));
  ASSERT_TRUE(gone && *gone && (*gone)->has_value());
  EXPECT_FALSE(***gone);
}

TEST(Portal, OpensAddressesAndTheFolderOfAFile) {
  zorv_testing::DbusSession bus;
  FakePortal fake(bus.address(), {});
  auto portal = Portal::start(on(bus), nullptr);
  zorv_testing::TempDir dir;
  zorv_testing::write_file(dir / "report.crash", "x");

  auto opened = await_answer(portal->open_uri("https://example.com/pulls?q=a b&x=\"1\""));
  ASSERT_TRUE(opened && *opened);
  EXPECT_TRUE((*opened)->has_value());
  auto revealed = await_answer(portal->open_directory((dir / "report.crash").string()));
  ASSERT_TRUE(revealed && *revealed);
  EXPECT_TRUE((*revealed)->has_value());
  std::vector<std::string> calls = fake.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "OpenURI.OpenURI https://example.com/pulls?q=a b&x=\"1\"");
  EXPECT_EQ(calls[2], "OpenURI.OpenDirectory " + (dir / "report.crash").string());

  auto missing = await_answer(portal->open_directory((dir / "nothing").string()));
  ASSERT_TRUE(missing && *missing && !(*missing)->has_value());
  EXPECT_EQ((*missing)->error().kind, DesktopError::Kind::Failed);
  EXPECT_EQ((*missing)->error().message(), "the desktop portal failed: \"" + (dir / "nothing").string() +
                                               "\" cannot be opened: No such file or directory");
  EXPECT_EQ(fake.calls().size(), 3u);
}

TEST(Portal, WithoutPortalsOrABusEveryRequestFailsClearly) {
  struct Case {
    const char* name;
    bool start_fake;
    FakePortal::Config config;
    bool bad_bus;
    const char* chooser;
    const char* opener;
  };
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
    if (c.bad_bus) options.bus_address = "unix:path=" + (zorv_testing::test_home() / "no-bus").string();
    auto started = std::chrono::steady_clock::now();
    auto portal = Portal::start(options, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);  // no waiting for a timeout
    EXPECT_EQ(portal->appearance(), WindowAppearance::Light);

    auto chooser = await_answer(portal->choose_paths(PathPromptOptions{}));
    auto opener = await_answer(portal->open_uri("https://example.com"));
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
  options.call_timeout = 300ms;
  auto portal = Portal::start(options, nullptr);
  auto chooser = await_answer(portal->choose_paths(PathPromptOptions{}));
  auto opener = await_answer(portal->open_uri("https://example.com"));
  ASSERT_TRUE(chooser && *chooser && !(*chooser)->has_value());
  ASSERT_TRUE(opener && *opener && !(*opener)->has_value());
  EXPECT_EQ((*chooser)->error().message(), "the desktop portal failed: the file chooser portal did not answer in time");
  EXPECT_EQ((*opener)->error().message(), "the desktop portal failed: the open-URI portal did not answer in time");
}

TEST(Portal, RealWindowsFollowTheDesktopsColourScheme) {
  zorv_testing::x_display();
  zorv_testing::DbusSession bus;
  FakePortal::Config config;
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
    std::vector<WindowAppearance> seen;
    Subscription s = app.window(h->id())->observe_appearance([&](Window& w, App&) { seen.push_back(w.appearance()); });
    fake.set_scheme(2);
    auto end = std::chrono::steady_clock::now() + 5s;
    while (seen.empty() && std::chrono::steady_clock::now() < end) {
      app.run_once();
      (*platform)->poll_events(std::chrono::steady_clock::now() + 20ms);
    }
    EXPECT_EQ(seen, (std::vector<WindowAppearance>{WindowAppearance::Light}));
  }
}

}  // namespace
}  // namespace frame::desktop
