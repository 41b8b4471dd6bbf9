/*
 * Talks to the desktop portals over D-Bus from one thread that runs its own GLib main loop. The
 * public methods hand their work to that thread with post(), and answers come back through
 * one-shot senders, so little of the state needs locking. run() connects before it starts the
 * loop, so posted work finds either a connection or connect_error, which refuse() turns into an
 * answer. A file chooser answers in two steps: the call returns a request object, and a later
 * Response signal carries the paths. The destructor posts the quit, joins the thread and then
 * releases the context.
 */
#include "frame/desktop/portal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "zorv_base/log.h"
#include "zorv_base/thread.h"

namespace frame::desktop {

namespace {

constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kOpenUri = "org.freedesktop.portal.OpenURI";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// What a failed call means for the caller.
DesktopError error_of(const GError* error, const char* portal) {
  // These codes mean that nobody on the bus serves the interface, as against a portal that took
  // the call and failed. The kind carries just the portal's name, from which the message is built.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) {
    return DesktopError{DesktopError::Kind::NoPortal, portal};
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)) {
    return DesktopError{DesktopError::Kind::Failed, std::string("the ") + portal + " portal did not answer in time"};
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
    return DesktopError{DesktopError::Kind::NoSessionBus, "the connection to the session bus was closed"};
  }
  std::string text = error ? error->message : "unknown error";
  if (error && g_dbus_error_is_remote_error(error)) {
    // A remote error's message starts with its D-Bus error name. Stripping that edits the error in
    // place, so it is done on a copy of the caller's const one.
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    text = copy->message;
    g_error_free(copy);
  }
  return DesktopError{DesktopError::Kind::Failed, text};
}

// A variant inside variants (the old settings call wraps the value twice).
GVariant* unwrap(GVariant* v) {
  // The result is a reference of its own that the caller must release; the argument stays the
  // caller's. Each turn of the loop trades the outer reference for the inner one. ReadOne's value
  // takes one turn to reach the number, Read's takes two.
  g_variant_ref(v);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  return v;
}

// Empty when the unwrapped value is not a uint32, so an answer of another type leaves the
// appearance as it was.
std::optional<uint32_t> color_scheme_of(GVariant* value) {
  GVariant* v = unwrap(value);
  std::optional<uint32_t> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
  g_variant_unref(v);
  return out;
}

// The request object a portal call with `token` answers on (its path is known in advance, so
// the answer can be listened for before the call is made).
std::string request_path(GDBusConnection* connection, const std::string& token) {
  // A connection named ":1.42" with token "frame7" gives
  // /org/freedesktop/portal/desktop/request/1_42/frame7.
  std::string sender = g_dbus_connection_get_unique_name(connection);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kObjectPath) + "/request/" + sender + "/" + token;
}

}  // namespace

// Any value other than 1, unknown ones included, counts as light.
WindowAppearance appearance_of_color_scheme(uint32_t value) {
  return value == 1 ? WindowAppearance::Dark : WindowAppearance::Light;
}

struct Portal::State {
  Options options;
  // May be empty. Called on the portal's thread.
  std::function<void(WindowAppearance)> appearance_changed;
  // Written on the portal's thread and read by appearance() from whichever thread asks, hence
  // atomic.
  std::atomic<WindowAppearance> appearance{WindowAppearance::Light};

  // Set on the portal's thread before `ready`, read-only afterwards.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  // Set when connect() failed, in which case `connection` stays null.
  std::optional<DesktopError> connect_error;

  // Guards `ready` alone, for the wait in start().
  std::mutex lock;
  std::condition_variable woken;
  bool ready = false;

  // Portal thread only.
  GCancellable* cancellable = nullptr;
  guint settings_signal = 0;
  guint name_watch = 0;
  bool scheme_read = false;  // since the portal last appeared
  // Counts calls whose callback has not run yet. run() waits for it to reach zero, because each
  // callback holds a pointer to this state.
  int calls_in_flight = 0;
  // Numbers the choosers. The same number is the chooser's id and the end of its token, so two
  // choosers never share a request path.
  uint64_t next_token = 0;
  struct Chooser {
    uint64_t id = 0;
    OneshotSender<PathPromptResult> reply;
    // Zero while there is no subscription.
    guint signal = 0;
    std::string path;  // of the request object that answers
  };
  // A list, so that adding or erasing one chooser leaves iterators to the others valid.
  std::list<Chooser> choosers;
  // Joined before the state is released, since run() works through a raw pointer to it.
  std::thread thread;

  void run();
  void connect();
  void set_color_scheme(uint32_t value);
  void read_color_scheme_sync();
  void read_color_scheme_async();
  // Runs `fn` on the portal's thread.
  void post(std::function<void(State&)> fn);

  // Calls a portal method without blocking. `done` runs later on the portal's thread with either a
  // result or an error, both valid only while it runs. A floating `parameters` is taken over by
  // the call; `fds` may be null.
  void call(const char* interface, const char* method, GVariant* parameters, GUnixFDList* fds,
            std::function<void(GVariant* result, const GError* error)> done);
  // Sends the answer, ends the subscription and erases the chooser, so `it` is invalid afterwards.
  void answer_chooser(std::list<Chooser>::iterator it, PathPromptResult result);
  // A call of the open-URI portal, answered once the portal took it.
  void open(const char* method, GVariant* parameters, GUnixFDList* fds,
            std::shared_ptr<OneshotSender<DesktopResult>> reply);
  // Without a bus every request fails at once.
  template <class T>
  bool refuse(OneshotSender<T>& reply) {
    // Has to come first in each posted request, before anything touches `connection`, which is
    // null when this returns true.
    if (!connect_error) return false;
    reply.send(std::unexpected(*connect_error));
    return true;
  }
  void listen_for_response(Chooser& chooser, const std::string& path);
};

void Portal::State::set_color_scheme(uint32_t value) {
  WindowAppearance next = appearance_of_color_scheme(value);
  // The exchange stores the new value and yields the old one in a single step, so a repeated value
  // is not reported. As the appearance starts as Light, a first read of 1 does call back, and that
  // can happen before start() returns.
  if (appearance.exchange(next) != next && appearance_changed) appearance_changed(next);
}

void Portal::State::read_color_scheme_sync() {
  // Blocks the portal's thread while start() is waiting. There is no cancellable, so this timeout
  // is what bounds each call.
  auto timeout = static_cast<int>(options.first_read_timeout.count());
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection, kBusName, kObjectPath, kSettings, "ReadOne",
                                  g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &error);
  if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    // Older portals have only the call that wraps the value once more.
    g_clear_error(&error);
    reply = g_dbus_connection_call_sync(connection, kBusName, kObjectPath, kSettings, "Read",
                                        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &error);
  }
  // Not a failure for the application: the appearance keeps its value and scheme_read stays false,
  // so the name watch asks again once the portal is on the bus.
  if (!reply) {
    ZORV_DEBUG("frame::desktop", "the colour scheme could not be read",
               zorv_base::log::field("error", error_of(error, "settings").message()));
    g_clear_error(&error);
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  if (auto scheme = color_scheme_of(value)) {
    set_color_scheme(*scheme);
    scheme_read = true;
  }
  g_variant_unref(value);
  g_variant_unref(reply);
}

void Portal::State::read_color_scheme_async() {
  call(kSettings, "ReadOne", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
       [this](GVariant* result, const GError*) {
         // A failed read changes nothing, and scheme_read stays false.
         if (!result) return;
         GVariant* value = g_variant_get_child_value(result, 0);
         if (auto scheme = color_scheme_of(value)) {
           set_color_scheme(*scheme);
           scheme_read = true;
         }
         g_variant_unref(value);
       });
}

// On failure this sets connect_error and returns with no connection and no subscriptions. run()
// enters its loop all the same, so that requests posted later are still answered.
void Portal::State::connect() {
  GError* error = nullptr;
  std::string address;
  if (options.bus_address) {
    address = *options.bus_address;
  } else {
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!found) {
      connect_error = DesktopError{DesktopError::Kind::NoSessionBus, error ? error->message : "no address"};
      g_clear_error(&error);
      return;
    }
    address = found;
    g_free(found);
  }
  // The message-bus flag makes the connection register with the bus and receive the unique name
  // that request_path() is built from.
  connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    connect_error = DesktopError{DesktopError::Kind::NoSessionBus, error ? error->message : "cannot connect"};
    g_clear_error(&error);
    return;
  }
  // A portal that quits must not take the application with it.
  g_dbus_connection_set_exit_on_close(connection, FALSE);

  // Subscribed before the first read, so a change that arrives during the read is queued and
  // handled once the loop runs. The last argument matches the signal's first one, which limits it
  // to the appearance namespace; other keys of that namespace still arrive.
  settings_signal = g_dbus_connection_signal_subscribe(
      connection, kBusName, kSettings, "SettingChanged", kObjectPath, "org.freedesktop.appearance",
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        auto* self = static_cast<State*>(data);
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        // The two strings are borrowed from `parameters`, while `value` is a new reference that
        // has to be released.
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (std::strcmp(key, "color-scheme") == 0) {
          if (auto scheme = color_scheme_of(value)) self->set_color_scheme(*scheme);
        }
        g_variant_unref(value);
      },
      this, nullptr);

  // GIO also calls one of the two handlers once after the watch is set up, to tell whether the
  // name has an owner at that time, so both must cope with nothing having changed.
  name_watch = g_bus_watch_name_on_connection(
      connection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        // A portal that started after the application (or again) tells its colour scheme.
        auto* self = static_cast<State*>(data);
        // After a first read that worked there is nothing to ask. The flag is cleared when the
        // name vanishes, so a restarted portal is read again.
        if (!self->scheme_read) self->read_color_scheme_async();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        // The portal went away: its choosers will never answer.
        auto* self = static_cast<State*>(data);
        self->scheme_read = false;
        while (!self->choosers.empty()) self->answer_chooser(self->choosers.begin(), std::nullopt);
      },
      this, nullptr);

  read_color_scheme_sync();
}

void Portal::State::run() {
  zorv_base::set_thread_name("frame-portal");
  // GIO delivers signals and asynchronous results to the context that is the thread's default when
  // they are asked for, so this must come before connect().
  g_main_context_push_thread_default(context);
  cancellable = g_cancellable_new();
  connect();
  {
    // Set under the lock so that start() cannot check the flag, miss the notification and then
    // sleep through its whole wait.
    std::lock_guard guard(lock);
    ready = true;
  }
  woken.notify_all();

  g_main_loop_run(loop);

  // Ending: calls still in flight finish as cancelled; choosers answer nothing.
  g_cancellable_cancel(cancellable);
  while (calls_in_flight > 0) g_main_context_iteration(context, TRUE);
  while (!choosers.empty()) answer_chooser(choosers.begin(), std::nullopt);
  // Comes after the choosers are answered, because answer_chooser() still unsubscribes on this
  // connection.
  if (connection) {
    if (settings_signal) g_dbus_connection_signal_unsubscribe(connection, settings_signal);
    if (name_watch) g_bus_unwatch_name(name_watch);
    g_object_unref(connection);
    connection = nullptr;
  }
  // Runs what is still queued on the context, without blocking, while the state its callbacks
  // point to is alive.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
}

// Work from other threads is queued and runs in the order posted. Called on the portal's own
// thread, which already owns the context, `fn` runs at once, before post() returns.
void Portal::State::post(std::function<void(State&)> fn) {
  // GLib passes the callback one plain pointer, so the function and its state are boxed in a Job.
  // The last callback frees both, and GLib calls it whenever the source goes, whether or not the
  // job ran.
  auto* boxed = new std::function<void(State&)>(std::move(fn));
  struct Job {
    State* state;
    std::function<void(State&)>* fn;
  };
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        (*job->fn)(*job->state);
        return G_SOURCE_REMOVE;
      },
      new Job{this, boxed},
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        delete job->fn;
        delete job;
      });
}

void Portal::State::call(const char* interface, const char* method, GVariant* parameters, GUnixFDList* fds,
                         std::function<void(GVariant* result, const GError* error)> done) {
  struct Call {
    State* state;
    std::function<void(GVariant*, const GError*)> done;
  };
  // Paired with the decrement in the callback, which GIO runs exactly once for success, error,
  // timeout and cancellation alike.
  ++calls_in_flight;
  auto* c = new Call{this, std::move(done)};
  g_dbus_connection_call_with_unix_fd_list(
      connection, kBusName, kObjectPath, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(options.call_timeout.count()), fds, cancellable,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* c = static_cast<Call*>(data);
        GError* error = nullptr;
        GVariant* result =
            g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, res, &error);
        --c->state->calls_in_flight;
        c->done(result, error);
        if (result) g_variant_unref(result);
        g_clear_error(&error);
        delete c;
      },
      c);
}

void Portal::State::open(const char* method, GVariant* parameters, GUnixFDList* fds,
                         std::shared_ptr<OneshotSender<DesktopResult>> reply) {
  // Taking the call counts as success; the portal's later Response signal is not listened for.
  call(kOpenUri, method, parameters, fds, [reply](GVariant* result, const GError* error) {
    if (result) {
      reply->send(DesktopResult{});
    } else {
      reply->send(std::unexpected(error_of(error, "open-URI")));
    }
  });
}

void Portal::State::answer_chooser(std::list<Chooser>::iterator it, PathPromptResult result) {
  if (it->signal) g_dbus_connection_signal_unsubscribe(connection, it->signal);
  it->reply.send(std::move(result));
  choosers.erase(it);
}

void Portal::State::listen_for_response(Chooser& chooser, const std::string& path) {
  // Replaces an earlier subscription, so a chooser listens on one path at a time and has one
  // subscription to end.
  if (chooser.signal) g_dbus_connection_signal_unsubscribe(connection, chooser.signal);
  chooser.path = path;
  chooser.signal = g_dbus_connection_signal_subscribe(
      connection, kBusName, kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* object, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        auto* self = static_cast<State*>(data);
        // The callback gets the whole state, not a Chooser that might have been erased, and finds
        // its chooser by the object the signal came from. No match means it has been answered
        // already.
        auto it = self->choosers.begin();
        while (it != self->choosers.end() && it->path != object) ++it;
        if (it == self->choosers.end()) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
          self->answer_chooser(it, std::unexpected(DesktopError{DesktopError::Kind::Failed,
                                                                "the file chooser answered in an unknown form"}));
          return;
        }
        guint32 response = 0;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        // Stays empty for a response other than 0, which is the cancelled answer. Response 0
        // without any uris gives an empty list instead.
        std::optional<std::vector<std::string>> paths;
        if (response == 0) {
          paths.emplace();
          const gchar** uris = nullptr;
          // The array is new but its strings belong to `results`, so only the array is freed, and
          // `results` must outlive the loop.
          if (g_variant_lookup(results, "uris", "^a&s", &uris)) {
            for (const gchar** u = uris; *u; ++u) {
              GFile* file = g_file_new_for_uri(*u);
              if (gchar* path = g_file_get_path(file)) {
                paths->emplace_back(path);
                g_free(path);
              }
              g_object_unref(file);
            }
            g_free(uris);
          }
        }
        g_variant_unref(results);
        self->answer_chooser(it, std::move(paths));
      },
      this, nullptr);
}

// ---- Portal

std::unique_ptr<Portal> Portal::start(Options options, std::function<void(WindowAppearance)> appearance_changed) {
  // The constructor is private, which std::make_unique could not call.
  std::unique_ptr<Portal> portal(new Portal());
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->appearance_changed = std::move(appearance_changed);
  state->context = g_main_context_new();
  state->loop = g_main_loop_new(state->context, FALSE);
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->run(); });
  {
    std::unique_lock guard(state->lock);
    // Waits 2 s with the default options. When the time runs out the portal is returned anyway,
    // with its thread still connecting, and requests made meanwhile queue up until the loop runs.
    state->woken.wait_for(guard, state->options.first_read_timeout + std::chrono::seconds(1),
                          [&] { return state->ready; });
  }
  portal->state_ = std::move(state);
  return portal;
}

Portal::~Portal() {
  if (!state_) return;
  GMainLoop* loop = state_->loop;
  // Posted rather than called from here: a quit made before g_main_loop_run() would be lost, while
  // a queued one waits for the loop. Requests posted earlier run before it.
  state_->post([loop](State&) { g_main_loop_quit(loop); });
  // Everything run() uses must last until here; the loop and context are released after it.
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

WindowAppearance Portal::appearance() const { return state_->appearance.load(); }

OneshotReceiver<DesktopResult> Portal::open_uri(std::string uri) {
  auto [reply, receiver] = oneshot<DesktopResult>();
  // std::function needs a callable that can be copied, so the sender is held through a shared
  // pointer.
  auto shared = std::make_shared<OneshotSender<DesktopResult>>(std::move(reply));
  state_->post([uri = std::move(uri), shared](State& s) {
    if (s.refuse(*shared)) return;
    GVariantBuilder options;
    // g_variant_new() consumes the builder and copies the strings, so nothing here has to outlive
    // the job.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    s.open("OpenURI", g_variant_new("(ssa{sv})", "", uri.c_str(), &options), nullptr, shared);
  });
  return std::move(receiver);
}

OneshotReceiver<DesktopResult> Portal::open_directory(std::string path) {
  auto [reply, receiver] = oneshot<DesktopResult>();
  auto shared = std::make_shared<OneshotSender<DesktopResult>>(std::move(reply));
  state_->post([path = std::move(path), shared](State& s) {
    if (s.refuse(*shared)) return;
    // The portal is handed the file itself, never a path it would have to trust.
    int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    // Answered without calling the portal, so a missing file is reported with the system's reason.
    if (fd < 0) {
      shared->send(std::unexpected(
          DesktopError{DesktopError::Kind::Failed, "\"" + path + "\" cannot be opened: " + std::strerror(errno)}));
      return;
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // The 0 is the index of the descriptor in `fds`, not a descriptor number.
    s.open("OpenDirectory", g_variant_new("(sha{sv})", "", 0, &options), fds, shared);
    // The pending message holds its own reference to the list.
    g_object_unref(fds);
  });
  return std::move(receiver);
}

OneshotReceiver<PathPromptResult> Portal::choose_paths(PathPromptOptions options) {
  auto [reply, receiver] = oneshot<PathPromptResult>();
  auto shared = std::make_shared<OneshotSender<PathPromptResult>>(std::move(reply));
  state_->post([options = std::move(options), shared](State& s) {
    if (s.refuse(*shared)) return;
    uint64_t id = ++s.next_token;
    std::string token = "frame" + std::to_string(id);
    // The sender moves into the chooser, and from here on every answer goes through
    // answer_chooser().
    s.choosers.push_back(State::Chooser{id, std::move(*shared), 0, {}});
    auto it = std::prev(s.choosers.end());
    s.listen_for_response(*it, request_path(s.connection, token));

    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    // Must be the token that request_path() was given above, or the portal would answer on a path
    // nobody listens to.
    g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&opts, "{sv}", "multiple", g_variant_new_boolean(options.multiple));
    // Asking for both files and folders gives a file chooser; folders are offered only when files
    // are not wanted.
    g_variant_builder_add(&opts, "{sv}", "directory", g_variant_new_boolean(options.directories && !options.files));
    g_variant_builder_add(&opts, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (!options.accept_label.empty()) {
      g_variant_builder_add(&opts, "{sv}", "accept_label",
                            g_variant_new_string(std::string(options.accept_label.view()).c_str()));
    }
    s.call(kFileChooser, "OpenFile", g_variant_new("(ssa{sv})", "", "", &opts), nullptr,
           [&s, id](GVariant* result, const GError* error) {
             // Looked up by id, as the chooser may have been answered and erased since the call
             // was made, which would leave a captured iterator dangling.
             auto it = s.choosers.begin();
             while (it != s.choosers.end() && it->id != id) ++it;
             if (it == s.choosers.end()) return;  // answered already (the portal went away)
             if (!result) {
               s.answer_chooser(it, std::unexpected(error_of(error, "file chooser")));
               return;
             }
             // Older portals answer on a request object of their own choosing.
             const gchar* handle = nullptr;
             g_variant_get(result, "(&o)", &handle);
             // The handle is borrowed from `result`; listen_for_response() stores a copy. When the
             // portal used the expected path, the subscription made before the call stays.
             if (handle && it->path != handle) s.listen_for_response(*it, handle);
           });
  });
  return std::move(receiver);
}

}  // namespace frame::desktop
