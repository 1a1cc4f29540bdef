/*
 * Publishes objects on the session bus and withdraws them on destruction. Call connect first, then
 * export_object for each object, and own_name last, so that clients who see the name find the
 * objects in place.
 */
#include "desktop/session_bus_export.h"

namespace tabrelle::desktop {
namespace {

// Takes ownership of the error and frees it after copying its text.
std::string taken_message(GError* error, const char* otherwise) {
  std::string text = error ? error->message : otherwise;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

SessionBusExport::~SessionBusExport() {
  // The name goes first, so the objects are not withdrawn while it is still owned; zero means none
  // was requested.
  if (name_owner_) g_bus_unown_name(name_owner_);
  if (connection_) {
    for (guint registration : registrations_)
      g_dbus_connection_unregister_object(connection_, registration);
    g_object_unref(connection_);
  }
  for (GDBusNodeInfo* info : infos_) g_dbus_node_info_unref(info);
}

std::expected<void, std::string> SessionBusExport::connect() {
  GError* error = nullptr;
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection_ == nullptr) return std::unexpected(taken_message(error, "no session bus"));
  return {};
}

std::expected<void, std::string> SessionBusExport::export_object(const char* path, const char* xml,
                                                                 const GDBusInterfaceVTable* vtable,
                                                                 gpointer data) {
  if (connection_ == nullptr) return std::unexpected(std::string("not connected"));
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &error);
  if (info == nullptr) return std::unexpected(taken_message(error, "unreadable interface"));
  // Stored before registering, so the destructor releases it even if registration fails.
  infos_.push_back(info);
  // The description must hold at least one interface. The data pointer must stay valid until the
  // object is unregistered.
  const guint registration = g_dbus_connection_register_object(
      connection_, path, info->interfaces[0], vtable, data, nullptr, &error);
  if (registration == 0) return std::unexpected(taken_message(error, "unknown error"));
  registrations_.push_back(registration);
  return {};
}

// Needs a successful connect. No callbacks are passed, so losing the name goes unreported.
void SessionBusExport::own_name(const std::string& name) {
  name_owner_ = g_bus_own_name_on_connection(connection_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                             nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tabrelle::desktop
