/*
 * Lets one process signal another over the D-Bus session bus. The serving side exports an object
 * and then claims a name built from its own process id; the calling side builds the same name from
 * the pid it is given and makes a blocking call. Both sides share the path, interface and name
 * format, so these must change together.
 */
#include "desktop/instance_channel.h"

#include <fmt/format.h>

#include "util/log.h"

namespace tabrelle::desktop {
namespace {

constexpr const char* kLogTarget = "tabrelle::desktop::instance";
constexpr const char* kPath = "/com/tabrelle/desktop/Instance";
constexpr const char* kInterface = "com.tabrelle.desktop.Instance";
constexpr const char* kXml = R"XML(
<node>
  <interface name="com.tabrelle.desktop.Instance">
    <method name="Activate"/>
    <method name="Quit"/>
  </interface>
</node>)XML";

// A second start waits this long for the running instance's answer; its main
// loop may be busy drawing a large workbook.
constexpr int kCallTimeoutMs = 20000;

}  // namespace

// For pid 4242 this gives "com.tabrelle.desktop.Instance.pid4242". The letters before the number
// are needed: no element of a bus name may begin with a digit.
std::string instance_bus_name(std::uint32_t pid) {
  return fmt::format("com.tabrelle.desktop.Instance.pid{}", pid);
}

InstanceChannel::InstanceChannel(std::function<void()> on_activate, std::function<void()> on_quit)
    : on_activate_(std::move(on_activate)), on_quit_(std::move(on_quit)) {}

// Members are destroyed in reverse order of declaration, so bus_ goes before the callbacks that
// on_method reads.
InstanceChannel::~InstanceChannel() = default;

void InstanceChannel::start() {
  if (auto connected = bus_.connect(); !connected) {
    log::info(kLogTarget, "no session bus: a second start is refused instead of showing this one");
    return;
  }
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  // The object is exported before the name is claimed, so a caller that finds the name finds the
  // object too.
  if (auto exported = bus_.export_object(kPath, kXml, &vtable, this); !exported) {
    log::warn(kLogTarget, "could not export the instance object: {}", exported.error());
    return;
  }
  bus_.own_name(instance_bus_name(static_cast<std::uint32_t>(getpid())));
}

// Neither method has arguments or results, so one null reply serves both. Replying also gives up
// the invocation, which must not be used afterwards.
void InstanceChannel::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                                gpointer self) {
  auto* channel = static_cast<InstanceChannel*>(self);
  // Answer first: the caller only waits to know it was heard.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0) {
    log::info(kLogTarget, "a second start asked for this window");
    if (channel->on_activate_) channel->on_activate_();
  } else if (g_strcmp0(method, "Quit") == 0) {
    log::info(kLogTarget, "another process asked this instance to quit");
    if (channel->on_quit_) channel->on_quit_();
  }
}

std::expected<void, std::string> call_running_instance(std::uint32_t pid, const char* method) {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    std::string text = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  // Blocks the calling thread for at most kCallTimeoutMs, 20 seconds. The flag keeps the bus from
  // trying to start a service when nobody owns the name.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, instance_bus_name(pid).c_str(), kPath, kInterface, method, nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  g_object_unref(connection);
  if (reply == nullptr) {
    std::string text = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  // A reply carries no data. It means the request was heard, not that the callback has finished,
  // since on_method answers first.
  g_variant_unref(reply);
  return {};
}

}  // namespace tabrelle::desktop
