/*
 * Serves a StatusNotifierWatcher object on the session bus over a private connection, from a
 * thread with its own main context. The constructor connects, starts the thread and waits until
 * the request for the bus name has succeeded or failed. From then on on_method and on_get_property
 * answer bus clients on the loop's thread, while tests call has_item, set_host_registered and call
 * from theirs; mutex_ guards the item list and the host flag between them. Without a bus address
 * or a connection the constructor returns early and ready() stays false.
 */
#include "fake_watcher.h"

#include <condition_variable>

namespace tabrelle::apptest {
namespace {

// GDBus checks incoming calls against this description, so a method must be declared here to reach
// on_method. The constructor registers the first interface of the node.
constexpr const char* kXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)XML";

}  // namespace

FakeWatcher::FakeWatcher() {
  const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return;
  GError* error = nullptr;
  // A private connection, not the process's shared one, so the destructor can close it without
  // cutting off other users of the bus.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ == nullptr) {
    g_clear_error(&error);
    return;
  }
  info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);

  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  thread_ = std::thread([&, this] {
    // GDBus delivers an object's calls in the context that is the thread's default when the object
    // is registered, so the push has to come before the registration.
    g_main_context_push_thread_default(context_);
    static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
    // The object is exported before the name is requested, so a client that sees the name appear
    // already finds the object behind it.
    g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /*do not queue*/),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      // RequestName answers 1 when the caller became the name's primary owner. If another process
      // holds the name, or no reply comes within 5000 ms, owned_ stays false and the constructor
      // still goes on.
      owned_ = result == 1;
      g_variant_unref(reply);
    }
    {
      std::lock_guard lock(m);
      started = true;
    }
    cv.notify_all();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return started; });
}

FakeWatcher::~FakeWatcher() {
  if (loop_) {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  // The thread must have ended before the connection, loop and context it uses are released. The
  // null checks cover a constructor that returned early.
  if (thread_.joinable()) thread_.join();
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
  if (info_) g_dbus_node_info_unref(info_);
}

void FakeWatcher::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* method, GVariant* params,
                            GDBusMethodInvocation* invocation, gpointer self) {
  auto* watcher = static_cast<FakeWatcher*>(self);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // `&s` borrows the string from params; the list keeps its own copy, which outlives the call.
    g_variant_get(params, "(&s)", &service);
    std::lock_guard lock(watcher->mutex_);
    watcher->items_.emplace_back(service);
  }
  // Sent after the item is stored, so once a client has its reply, has_item already finds it.
  // Registering a host gets the same empty reply but leaves no record.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeWatcher::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* property, GError**, gpointer self) {
  auto* watcher = static_cast<FakeWatcher*>(self);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") != 0) return nullptr;
  std::lock_guard lock(watcher->mutex_);
  return g_variant_new_boolean(watcher->host_registered_);
}

void FakeWatcher::set_host_registered(bool registered) {
  {
    // The flag changes before the signal goes out, so a client that reads the property on hearing
    // the signal gets the new value. Without a connection only the flag changes.
    std::lock_guard lock(mutex_);
    host_registered_ = registered;
  }
  if (connection_ == nullptr) return;
  g_dbus_connection_emit_signal(
      connection_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
      registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
      nullptr);
  // Emitting only queues the signal; the flush waits until it has been written to the bus.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

FakeWatcher& shared_watcher() {
  // Built on the first call, which is when the bus address is read, so the environment must point
  // at the test's bus by then.
  static FakeWatcher watcher;
  return watcher;
}

bool FakeWatcher::has_item(const std::string& service) const {
  std::lock_guard lock(mutex_);
  // Compares with the exact text the item sent when it registered; an item that registers twice is
  // listed twice, which does not change the answer.
  for (const auto& item : items_)
    if (item == service) return true;
  return false;
}

std::string FakeWatcher::call(const std::string& service, const char* path, const char* iface,
                              const char* method, GVariant* params, GVariant** reply) {
  // An empty string means success. The call blocks for up to 10000 ms, and the watcher's own
  // thread keeps serving the item meanwhile. On success a caller that passed `reply` owns the
  // result and must unref it; on failure `reply` is left untouched.
  GError* error = nullptr;
  GVariant* result =
      g_dbus_connection_call_sync(connection_, service.c_str(), path, iface, method, params,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (result == nullptr) {
    std::string text = error ? error->message : "call failed";
    g_clear_error(&error);
    return text;
  }
  if (reply)
    *reply = result;
  else
    g_variant_unref(result);
  return {};
}

}  // namespace tabrelle::apptest
