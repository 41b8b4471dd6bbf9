/*
 * Serves portal calls on a thread with its own GLib main context, while the test steers and
 * questions it from another thread. run() connects, registers the interfaces, takes the name and
 * loops; method_call() then handles calls on that same thread. What both threads touch after the
 * start (the calls, the chooser's options, the request path, the queued answers) is guarded by
 * `lock_`, and `changed_` signals readiness and new calls. `held_` belongs to the portal's thread
 * and needs no lock.
 */
#include "testing/fake_portal.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace zorv_testing {

namespace {

// GDBus checks incoming calls against these signatures before method_call() runs, which is why the
// handler takes arguments by position without testing their types.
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

// Sends the Response signal from the request's object path, which is how a client tells its own
// request from others. With no uris the "uris" key is left out altogether.
void emit_response(GDBusConnection* connection, const std::string& path, uint32_t response,
                   const std::vector<std::string>& uris) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (!uris.empty()) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& u : uris) g_variant_builder_add(&list, "s", u.c_str());
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&list));
  }
  GError* error = nullptr;
  g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", response, &results), &error);
  g_clear_error(&error);
}

std::string file_uri(const std::string& path) {
  // g_filename_to_uri returns null for a path that is not absolute, and the result is then an
  // empty string.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

FakePortal::FakePortal(const std::string& address, Config config) : config_(config) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, address] { run(address); });
  std::unique_lock guard(lock_);
  // Waiting here means that `connection_` is set and the name has been asked for before the test
  // can call any other method.
  changed_.wait(guard, [&] { return ready_; });
}

FakePortal::~FakePortal() {
  // The quit is queued as a source in the context, not called directly. The portal's thread sets
  // `ready_` before it enters the loop, and a direct quit landing in between would be lost; a
  // queued one waits until the loop runs.
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The thread still uses the loop and the context while it cleans up, so both are released after
  // the join.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void FakePortal::set_scheme(uint32_t scheme) {
  GError* error = nullptr;
  g_dbus_connection_emit_signal(
      connection_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), &error);
  g_clear_error(&error);
}

void FakePortal::answer_chooser(uint32_t response, const std::vector<std::string>& uris) {
  // Needs an OpenFile call to have arrived, since `request_` is empty until then and no valid
  // object path. The path is stored before the call is recorded, so wait_for_calls() is enough to
  // wait for it.
  emit_response(connection_, last_request(), response, uris);
}

void FakePortal::queue_chooser_answer(std::vector<std::string> paths) {
  std::lock_guard guard(lock_);
  queued_answers_.push_back(std::move(paths));
}

void FakePortal::vanish() {
  // Gives up the name alone; the connection and its objects stay until the destructor. The call is
  // synchronous, so the bus has handled it on a normal return.
  GVariant* r = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", "org.freedesktop.portal.Desktop"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

bool FakePortal::wait_for_calls(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  // `n` counts from the portal's start, as `calls_` is never cleared: after two calls, wait for 3
  // to see the next one. Returns false if the time runs out first.
  return changed_.wait_for(guard, timeout, [&] { return calls_.size() >= n; });
}

std::vector<std::string> FakePortal::calls() {
  std::lock_guard guard(lock_);
  return calls_;
}

std::map<std::string, std::string> FakePortal::chooser_options() {
  std::lock_guard guard(lock_);
  return chooser_options_;
}

std::string FakePortal::last_request() {
  std::lock_guard guard(lock_);
  return request_;
}

void FakePortal::run(const std::string& address) {
  // Must come before the registrations: GDBus delivers an object's calls to the context that was
  // the thread's default when it was registered.
  g_main_context_push_thread_default(context_);
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  static const GDBusInterfaceVTable vtable = {&FakePortal::method_call, nullptr, nullptr, {}};
  std::vector<guint> objects;
  // Objects are registered before the name is requested, so a client that sees the name appear
  // already finds the interfaces.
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
  // Every invocation must be answered once, and the answer also releases it. The calls kept back
  // in silent mode get theirs here, while the connection still stands.
  for (GDBusMethodInvocation* i : held_) {
    g_dbus_method_invocation_return_dbus_error(i, "org.freedesktop.DBus.Error.Failed", "ending");
  }
  for (guint id : objects) g_dbus_connection_unregister_object(connection_, id);
  g_dbus_node_info_unref(node);
  // Sends the replies still queued before this reference to the connection goes.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  // Runs what is already pending in the context, without blocking, before it stops being the
  // thread's default.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

void FakePortal::method_call(GDBusConnection*, const char* sender, const char*, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             void* data) {
  auto* self = static_cast<FakePortal*>(data);
  // Keeps the interface's last part: "org.freedesktop.portal.Settings" and "ReadOne" give
  // "Settings.ReadOne".
  std::string name = std::string(interface).substr(std::string(interface).rfind('.') + 1) + "." + method;
  // A refused ReadOne is not recorded, so calls() shows just the Read a client may fall back to.
  if (name == "Settings.ReadOne" && !self->config_.read_one) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
    return;
  }
  std::string record = name;
  if (name == "Settings.ReadOne" || name == "Settings.Read") {
    self->record(record);
    GVariant* value = g_variant_new_uint32(self->config_.scheme);
    // The reply's "(v)" wraps the number once; this adds the second wrapping for Read.
    if (name == "Settings.Read") value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    return;
  }
  // Unset leaves the answer to answer_chooser(), an empty list cancels, and paths are chosen.
  std::optional<std::vector<std::string>> answer;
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
    // g_variant_print puts quotes around a string, so 'tok1' becomes tok1 here. The fallback above
    // carries quotes for the same cut.
    token = token.substr(1, token.size() - 2);
    // Builds the path a client can work out beforehand: sender ":1.42" and token "tok1" end in
    // "request/1_42/tok1".
    std::string who = std::string(sender).substr(1);
    for (char& c : who)
      if (c == '.') c = '_';
    // The guard ends with this branch, and has to: record() and last_request() below take the same
    // mutex, which is not recursive.
    std::lock_guard guard(self->lock_);
    self->chooser_options_ = recorded;
    self->request_ = "/org/freedesktop/portal/desktop/request/" + who + "/" + token;
    if (!self->queued_answers_.empty()) {
      answer = std::move(self->queued_answers_.front());
      self->queued_answers_.pop_front();
    }
  } else if (name == "OpenURI.OpenURI") {
    const gchar* uri = nullptr;
    g_variant_get_child(parameters, 1, "&s", &uri);
    record += " " + std::string(uri);
  } else if (name == "OpenURI.OpenDirectory") {
    gint32 index = 0;
    // The argument is an index into the descriptors sent along with the message, not a descriptor
    // itself.
    g_variant_get_child(parameters, 1, "h", &index);
    GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
    // g_unix_fd_list_get returns a duplicate, which is ours to close below.
    int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
    char target[4096] = {};
    // The link in /proc names the folder behind the descriptor. One byte of the zeroed buffer is
    // left over to end the string.
    if (fd >= 0 && ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1) > 0) {
      record += " " + std::string(target);
    }
    if (fd >= 0) ::close(fd);
  }
  // Recorded before the answer, so that a caller who has the answer finds the record.
  self->record(record);
  if (self->config_.silent) {
    self->held_.push_back(invocation);
    return;
  }
  std::string handle =
      name == "FileChooser.OpenFile" ? self->last_request() : "/org/freedesktop/portal/desktop/request/x/y";
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
  if (answer) {
    std::vector<std::string> uris;
    for (const std::string& path : *answer) uris.push_back(file_uri(path));
    emit_response(self->connection_, handle, answer->empty() ? 1 : 0, uris);
  }
}

void FakePortal::record(std::string call) {
  {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
  }
  changed_.notify_all();
}

}  // namespace zorv_testing
